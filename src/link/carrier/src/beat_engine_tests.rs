//! The heartbeat client's datagrams against the beat server's engine of this crate, in memory on
//! the engine's own clock: both sides of every exchange the client takes part in.

use std::net::SocketAddr;

use super::wire::*;
use crate::engine::{engine_fire_timers, engine_handle_datagram, engine_introduce, engine_new, engine_public_key,
                    Engine, EngineConfig};

const HOME_PORT: u16 = 40000;

fn home() -> [u8; 16] {
    address16(&"100.128.0.1".parse().unwrap())
}

fn send(e: &mut Engine, port: u16, d: &[u8], now: u64) -> Option<Vec<u8>> {
    let mut buf = [0u8; 512];
    engine_handle_datagram(e, &home(), port, d, now, &mut buf).map(|n| buf[..n].to_vec())
}

/// An engine and a client whose handshake with it completed at `now`.
fn session(now: u64) -> (Engine, BeatClient) {
    let mut e = engine_new(EngineConfig::default(), &[0x33; 32]).unwrap();
    let mut client = BeatClient::new(&[0x11; 32], 99);
    let cookie = send(&mut e, HOME_PORT, &build_hello(), now).expect("a cookie");
    assert_eq!((cookie.len(), cookie[0]), (COOKIE_LEN, COOKIE));
    let to: SocketAddr = "203.0.113.7:8753".parse().unwrap();
    let (request, keys) = build_request(&mut client, cookie[1..].try_into().unwrap(), 25, 0, &to).unwrap();
    let reply = send(&mut e, HOME_PORT, &request, now).expect("a signed reply");
    assert!(verify_signed_reply(&mut client, &reply, keys, &[engine_public_key(&e)]));
    (e, client)
}

#[test]
fn client_and_engine_complete_the_handshake_and_beat() {
    let now = 5_000_000;
    let (mut e, mut client) = session(now);
    let beat = build_beat(&mut client, true, None);
    let ack = send(&mut e, HOME_PORT, &beat, now + 3_000).expect("an ack");
    assert_eq!(check_ack(&client, &ack, &[client.sequence]), Some(client.sequence));
    // A beat that does not ask gets nothing back.
    let quiet = build_beat(&mut client, false, None);
    assert_eq!(send(&mut e, HOME_PORT, &quiet, now + 28_000), None);
}

#[test]
fn a_new_path_is_challenged_and_its_echo_acked() {
    let now = 5_000_000;
    let (mut e, mut client) = session(now);
    let beat = build_beat(&mut client, true, None);
    let challenge = send(&mut e, HOME_PORT + 1, &beat, now + 3_000).expect("a path challenge");
    let value = check_echo_request(&client, &challenge).expect("a good challenge");
    let echo = build_beat(&mut client, true, Some(value));
    let ack = send(&mut e, HOME_PORT + 1, &echo, now + 3_100).expect("the echo acked");
    assert_eq!(check_ack(&client, &ack, &[client.sequence]), Some(client.sequence));
}

#[test]
fn probe_answers_come_after_the_silence_asked() {
    let now = 5_000_000;
    let (mut e, mut client) = session(now);
    let probe = build_probe(&mut client, 40, 25);
    let seq = client.sequence;
    assert_eq!(send(&mut e, HOME_PORT, &probe, now + 31_000), None);
    assert!(engine_fire_timers(&mut e, now + 70_999).is_empty());
    let out = engine_fire_timers(&mut e, now + 71_000);
    assert_eq!(out.len(), 1);
    let (addr, port, answer) = &out[0];
    assert_eq!((*addr, *port), (home(), HOME_PORT));
    assert!(check_probe_answer(&client, answer, seq));
}

#[test]
fn introductions_become_punch_orders_with_rising_counters() {
    let now = 5_000_000;
    let (mut e, mut client) = session(now);
    let beat = build_beat(&mut client, true, None);
    send(&mut e, HOME_PORT, &beat, now + 3_000).expect("an ack");
    let phone = address16(&"100.128.0.9".parse().unwrap());
    let mut last = 0;
    for i in 0..2u64 {
        let out = engine_introduce(&mut e, &client.public_key, &phone, 50000, now + 4_000 + i);
        assert_eq!(out.len(), 1, "one order to the one live path");
        let (target, counter) = check_punch_order(&client, &out[0].2, last).expect("a good order");
        assert_eq!((target, counter), ("100.128.0.9:50000".parse().unwrap(), last + 1));
        assert!(is_public_punch_target(&target));
        last = counter;
    }
}

#[test]
fn an_engine_that_forgot_the_session_says_so() {
    let now = 5_000_000;
    let (_, mut client) = session(now);
    let mut fresh = engine_new(EngineConfig::default(), &[0x33; 32]).unwrap();
    let beat = build_beat(&mut client, true, None);
    let notice = send(&mut fresh, HOME_PORT, &beat, now + 3_000).expect("a stale-session notice");
    assert!(check_stale_session(&client, &notice));
}

#[test]
fn the_heartbeat_comes_up_against_the_engine_on_loopback() {
    use std::ffi::CString;
    use std::net::UdpSocket;
    use std::sync::atomic::{AtomicBool, Ordering};
    use std::sync::Arc;
    use std::time::{Duration, Instant};

    let sock = UdpSocket::bind("127.0.0.1:0").unwrap();
    sock.set_read_timeout(Some(Duration::from_millis(100))).unwrap();
    let port = sock.local_addr().unwrap().port();
    let mut e = engine_new(EngineConfig::default(), &[0x44; 32]).unwrap();
    let key = engine_public_key(&e);
    let stop = Arc::new(AtomicBool::new(false));
    let stop_server = stop.clone();
    let started = Instant::now();
    let server = std::thread::spawn(move || {
        let (mut buf, mut reply) = ([0u8; 512], [0u8; 512]);
        let mut kinds = Vec::new();
        while !stop_server.load(Ordering::Relaxed) {
            if let Ok((n, from)) = sock.recv_from(&mut buf) {
                kinds.push(buf[0]);
                let now = 1_000_000 + started.elapsed().as_millis() as u64;
                if let Some(m) = engine_handle_datagram(&mut e, &address16(&from.ip()), from.port(), &buf[..n], now,
                                                        &mut reply) {
                    let _ = sock.send_to(&reply[..m], from);
                }
            }
        }
        kinds
    });

    let cert = CString::new(include_str!("../testdata/cert.pem")).unwrap();
    let pem = CString::new(include_str!("../testdata/key.pem")).unwrap();
    let link = unsafe { crate::ffi::link_new(cert.as_ptr(), pem.as_ptr(), 9) };
    assert!(!link.is_null());
    let hosts = CString::new("127.0.0.1").unwrap();
    assert!(unsafe {
        super::link_beat_start(link, hosts.as_ptr(), port, key.as_ptr(), 1, [0x11u8; 32].as_ptr(), 7, 25, 0)
    });
    let until = Instant::now() + Duration::from_secs(10);
    while unsafe { super::link_beat_state(link) } != 3 && Instant::now() < until {
        std::thread::sleep(Duration::from_millis(20));
    }
    let state = unsafe { super::link_beat_state(link) };
    // The first beat, 3 s after the handshake, asks for an ack and gets it.
    std::thread::sleep(Duration::from_millis(3500));
    unsafe { crate::ffi::link_free(link) };
    stop.store(true, Ordering::Relaxed);
    let kinds = server.join().unwrap();
    assert_eq!(state, 3, "up within 10 s; the engine saw kinds {:?}", kinds);
    assert_eq!(&kinds[..2], &[HELLO, REQUEST]);
    assert!(kinds.contains(&BEAT));
}
