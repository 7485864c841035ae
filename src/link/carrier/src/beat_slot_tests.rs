//! The link_beat entries on a real link handle: their refusals, and a heartbeat through the
//! carrier's own socket to a beat server of the tests' own on loopback, started, replaced and
//! stopped.

use std::ffi::CString;
use std::net::UdpSocket;
use std::time::{Duration, Instant};

use super::fake::{request_signature_ok, server_public, server_reply};
use super::{link_beat_now, link_beat_start, link_beat_state, link_beat_stop};
use crate::ffi::{link_free, link_new};
use crate::VelmoraLink;

const CERT: &str = include_str!("../testdata/cert.pem");
const KEY: &str = include_str!("../testdata/key.pem");
const SEED: [u8; 32] = [0x11; 32];

struct Link(*mut VelmoraLink);

impl Drop for Link {
    fn drop(&mut self) {
        unsafe { link_free(self.0) };
    }
}

fn link() -> Link {
    let cert = CString::new(CERT).unwrap();
    let key = CString::new(KEY).unwrap();
    let l = unsafe { link_new(cert.as_ptr(), key.as_ptr(), 9) };
    assert!(!l.is_null());
    Link(l)
}

fn beat_server() -> UdpSocket {
    let s = UdpSocket::bind("127.0.0.1:0").unwrap();
    s.set_read_timeout(Some(Duration::from_secs(5))).unwrap();
    s
}

/// The next datagram of `kind` (0: any), with its source.
fn receive(s: &UdpSocket, kind: u8) -> Option<(Vec<u8>, std::net::SocketAddr)> {
    let mut buf = [0u8; 512];
    loop {
        match s.recv_from(&mut buf) {
            Ok((n, from)) if n > 0 && (kind == 0 || buf[0] == kind) => return Some((buf[..n].to_vec(), from)),
            Ok(_) => continue,
            Err(_) => return None,
        }
    }
}

fn start(l: &Link, server: &UdpSocket, interval: u16) -> bool {
    let hosts = CString::new("127.0.0.1").unwrap();
    let keys = server_public();
    let port = server.local_addr().unwrap().port();
    unsafe { link_beat_start(l.0, hosts.as_ptr(), port, keys.as_ptr(), 1, SEED.as_ptr(), 5, interval, 0) }
}

fn wait_state(l: &Link, want: u8) -> bool {
    let until = Instant::now() + Duration::from_secs(5);
    while Instant::now() < until {
        if unsafe { link_beat_state(l.0) } == want {
            return true;
        }
        std::thread::sleep(Duration::from_millis(10));
    }
    false
}

#[test]
fn start_refuses_bad_arguments_and_the_others_need_a_heartbeat() {
    let l = link();
    let host = CString::new("127.0.0.1").unwrap();
    let empty = CString::new("").unwrap();
    let not_utf8 = CString::new(vec![0xffu8, 0xfe]).unwrap();
    let keys = [7u8; 9 * 32];
    // (what, hosts, port, keys, count, seed)
    let cases: Vec<(&str, *const std::os::raw::c_char, u16, *const u8, usize, *const u8)> = vec![
        ("no hosts", std::ptr::null(), 8753, keys.as_ptr(), 1, SEED.as_ptr()),
        ("empty hosts", empty.as_ptr(), 8753, keys.as_ptr(), 1, SEED.as_ptr()),
        ("hosts not UTF-8", not_utf8.as_ptr(), 8753, keys.as_ptr(), 1, SEED.as_ptr()),
        ("port 0", host.as_ptr(), 0, keys.as_ptr(), 1, SEED.as_ptr()),
        ("no keys", host.as_ptr(), 8753, std::ptr::null(), 1, SEED.as_ptr()),
        ("count 0", host.as_ptr(), 8753, keys.as_ptr(), 0, SEED.as_ptr()),
        ("count 9", host.as_ptr(), 8753, keys.as_ptr(), 9, SEED.as_ptr()),
        ("no seed", host.as_ptr(), 8753, keys.as_ptr(), 1, std::ptr::null()),
    ];
    for (what, hosts, port, k, count, seed) in cases {
        assert!(!unsafe { link_beat_start(l.0, hosts, port, k, count, seed, 1, 25, 0) }, "{}", what);
        assert_eq!(unsafe { link_beat_state(l.0) }, 0, "{}", what);
    }
    assert!(!unsafe { link_beat_start(std::ptr::null(), host.as_ptr(), 8753, keys.as_ptr(), 1, SEED.as_ptr(), 1, 25, 0) });
    // Without a heartbeat (or a handle) these do nothing.
    unsafe {
        link_beat_now(l.0);
        link_beat_stop(l.0);
        link_beat_stop(l.0);
        link_beat_now(std::ptr::null());
        link_beat_stop(std::ptr::null());
        assert_eq!(link_beat_state(std::ptr::null()), 0);
        assert_eq!(link_beat_state(l.0), 0);
    }
    // Eight keys are enough to start.
    assert!(unsafe { link_beat_start(l.0, host.as_ptr(), 8753, keys.as_ptr(), 8, SEED.as_ptr(), 1, 25, 0) });
}

#[test]
fn heartbeat_comes_up_through_the_carrier_socket_and_stops() {
    let l = link();
    let server = beat_server();
    assert!(start(&l, &server, 0));
    let (hello, from) = receive(&server, 16).expect("a hello");
    assert_eq!(hello.len(), 20);
    assert_eq!(from.port(), unsafe { crate::ffi::link_port(l.0) }, "sent from the carrier's own port");
    assert!(wait_state(&l, 1));
    let mut cookie = vec![18u8];
    cookie.extend_from_slice(&[0x44; 16]);
    server.send_to(&cookie, from).unwrap();
    let (request, _) = receive(&server, 17).expect("a handshake request");
    assert!(request_signature_ok(&request));
    assert_eq!(&request[97..99], &15u16.to_be_bytes(), "an interval of 0 runs as 15 s");
    assert_eq!(&request[1..17], &[0x44; 16]);
    let (reply, _) = server_reply(&request);
    server.send_to(&reply, from).unwrap();
    assert!(wait_state(&l, 3));
    // The first beat 3 s later, asking for an ack.
    let (beat, _) = receive(&server, 21).expect("a beat");
    assert_eq!((beat.len(), beat[17]), (34, 1));
    unsafe { link_beat_stop(l.0) };
    assert_eq!(unsafe { link_beat_state(l.0) }, 0, "0 at once after a stop");
}

#[test]
fn a_second_start_replaces_the_first() {
    let l = link();
    let (a, b) = (beat_server(), beat_server());
    assert!(start(&l, &a, 25));
    let (_, from) = receive(&a, 16).expect("a hello to the first server");
    assert!(start(&l, &b, 1000));
    assert!(receive(&b, 16).is_some());
    // The first server's cookie no longer reaches any heartbeat: the new one stays at 1 and the
    // first one sends nothing more (its second hello would have come 2 s after its first).
    let mut cookie = vec![18u8];
    cookie.extend_from_slice(&[0x55; 16]);
    a.send_to(&cookie, from).unwrap();
    a.set_read_timeout(Some(Duration::from_millis(2500))).unwrap();
    assert_eq!(receive(&a, 0), None);
    assert_eq!(unsafe { link_beat_state(l.0) }, 1);
    // The second one takes its own server's cookie, with an interval of 1000 run as 240 s.
    b.send_to(&cookie, from).unwrap();
    let (request, _) = receive(&b, 17).expect("a request to the second server");
    assert_eq!(&request[97..99], &240u16.to_be_bytes());
    assert!(wait_state(&l, 2));
}

#[test]
fn host_names_are_looked_up_and_pieces_trimmed() {
    let l = link();
    let server = beat_server();
    // A slow resolver may take its time over the name that does not resolve.
    server.set_read_timeout(Some(Duration::from_secs(60))).unwrap();
    // A name that does not resolve is skipped; "localhost" gives the loopback server.
    let hosts = CString::new(" no-such-host.invalid , ,localhost ").unwrap();
    let keys = server_public();
    let port = server.local_addr().unwrap().port();
    assert!(unsafe { link_beat_start(l.0, hosts.as_ptr(), port, keys.as_ptr(), 1, SEED.as_ptr(), 5, 25, 0) });
    let (hello, from) = receive(&server, 16).expect("a hello to the name's address");
    assert_eq!(hello.len(), 20);
    assert_eq!(from.port(), unsafe { crate::ffi::link_port(l.0) });
    assert!(wait_state(&l, 1));
}
