//! The heartbeat client's datagrams and keys against vectors computed apart from this crate
//! (tests/link/beat_vectors.py, Python's own cryptography), and the checks against every way a
//! datagram can be wrong.

use std::net::SocketAddr;

use ring::signature::{Ed25519KeyPair, KeyPair};
use ring::test::rand::FixedSliceRandom;

use super::keys::*;
// Named one by one: a name here stands before the kinds of the same name that wire's glob brings.
use super::vectors::{hex, ACK, ANSWER, BEAT_ASK, BEAT_ID, BEAT_VALUE, CLIENT_X_PUB, CONFIRM, DEVICE_PUB, DEVICE_SEED, ECHO,
                     MAC, PROBE, PUNCH, REPLY, REQUEST, SERVER_PUB, SERVER_SEED_START, SERVER_X_PUB, STALE, VALUE};
use super::wire::*;


fn key32(s: &str) -> [u8; 32] {
    let mut k = [0u8; 32];
    k.copy_from_slice(&hex(s));
    k
}

fn cookie() -> [u8; 16] {
    let mut c = [0u8; 16];
    for (i, b) in c.iter_mut().enumerate() {
        *b = 0xa0 + i as u8;
    }
    c
}

fn beat_server() -> SocketAddr {
    "203.0.113.7:8753".parse().unwrap()
}

fn server_pair() -> Ed25519KeyPair {
    let seed: Vec<u8> = (SERVER_SEED_START..SERVER_SEED_START + 32).collect();
    Ed25519KeyPair::from_seed_unchecked(&seed).unwrap()
}

/// The client's first request with the vectors' ephemeral key.
fn first_request(client: &mut BeatClient) -> (Vec<u8>, RequestKeys) {
    let x = [0x42u8; 32];
    build_request_with(client, &cookie(), 25, 0, &beat_server(), &FixedSliceRandom { bytes: &x }).unwrap()
}

/// A client whose handshake completed against the vectors' reply (sequence 1 used).
fn session_client() -> BeatClient {
    let mut client = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    let (_, keys) = first_request(&mut client);
    assert!(verify_signed_reply(&mut client, &hex(REPLY), keys, &[key32(SERVER_PUB)]));
    client
}

/// A reply of our own making: any confirmation tag, signed by the vectors' server key.
fn signed_reply(session: u64, seq: u64, confirmation: [u8; 16], device: &[u8; 32], request_x: &[u8; 32]) -> Vec<u8> {
    let mut d = vec![20u8];
    d.extend_from_slice(&session.to_be_bytes());
    d.extend_from_slice(&hex(SERVER_X_PUB));
    d.extend_from_slice(&seq.to_be_bytes());
    d.extend_from_slice(&confirmation);
    let sig = server_pair().sign(&reply_transcript(&d, device, request_x));
    d.extend_from_slice(sig.as_ref());
    d
}

#[test]
fn client_datagrams_match_the_independent_vectors() {
    let mut client = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    assert_eq!(client.public_key.to_vec(), hex(DEVICE_PUB));
    assert_eq!(build_hello().to_vec(), {
        let mut h = vec![0u8; 20];
        h[0] = 16;
        h
    });
    let (request, keys) = first_request(&mut client);
    assert_eq!(keys.public.to_vec(), hex(CLIENT_X_PUB));
    assert_eq!(request.len(), 182);
    assert_eq!(request, hex(REQUEST));
    // The address it is sent to, in the mapped form, and the port.
    assert_eq!(&request[100..118], &[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 203, 0, 113, 7, 0x22, 0x31]);
    assert_eq!(&request[57..65], &1u64.to_be_bytes());

    assert!(check_reply_signature(&client, &hex(REPLY), &keys.public, &[key32(SERVER_PUB)]));
    assert!(verify_signed_reply(&mut client, &hex(REPLY), keys, &[key32(SERVER_PUB)]));
    assert_eq!(client.session, 0x0102030405060708);
    let k = client.keys().unwrap();
    assert_eq!(k.mac.to_vec(), hex(MAC));
    assert_eq!(k.confirm.to_vec(), hex(CONFIRM));

    let ask = build_beat(&mut client, true, None);
    assert_eq!((ask.len(), ask[17]), (34, 1));
    assert_eq!(ask, hex(BEAT_ASK));
    let echo = build_beat(&mut client, true, Some(VALUE));
    assert_eq!((echo.len(), echo[17]), (42, 3));
    assert_eq!(&echo[18..26], &VALUE.to_be_bytes());
    assert_eq!(echo, hex(BEAT_VALUE));
    // The interval (25 s) at offset 17, the silence asked (40 s) at 19.
    let probe = build_probe(&mut client, 40, 25);
    assert_eq!(&probe[17..21], &[0x00, 0x19, 0x00, 0x28]);
    assert_eq!(probe, hex(PROBE));
    assert_eq!(client.sequence, 4);
}

#[test]
fn server_datagrams_of_the_vectors_pass_their_checks() {
    let client = session_client();
    assert_eq!(check_ack(&client, &hex(ACK), &[7, 2]), Some(2));
    assert_eq!(check_ack(&client, &hex(ACK), &[3]), None, "an ack of a beat not waiting");
    assert_eq!(check_echo_request(&client, &hex(ECHO)), Some(VALUE));
    assert!(check_stale_session(&client, &hex(STALE)));
    let target: SocketAddr = "100.128.0.9:40000".parse().unwrap();
    assert_eq!(check_punch_order(&client, &hex(PUNCH), 0), Some((target, 1)));
    assert_eq!(check_punch_order(&client, &hex(PUNCH), 1), None, "a counter equal to the last");
    assert!(check_probe_answer(&client, &hex(ANSWER), 4));
    assert!(!check_probe_answer(&client, &hex(ANSWER), 5));
}

#[test]
fn session_keys_follow_the_order_of_the_context() {
    let secret = [9u8; 32];
    let (a, b, c) = ([1u8; 32], [2u8; 32], [3u8; 32]);
    let keys = derive_session_keys(&secret, &a, &b, &c, 7);
    assert_ne!(keys.mac, keys.confirm);
    assert_ne!(keys, derive_session_keys(&secret, &a, &c, &b, 7), "client and server X25519 keys swapped");
    assert_ne!(keys, derive_session_keys(&secret, &b, &a, &c, 7));
    assert_ne!(keys, derive_session_keys(&secret, &a, &b, &c, 8));
    assert_ne!(keys, derive_session_keys(&[8u8; 32], &a, &b, &c, 7));
    assert_eq!(keys, derive_session_keys(&secret, &a, &b, &c, 7));
}

#[test]
fn every_wrong_length_and_every_changed_byte_is_refused() {
    let client = session_client();
    // (vector, check); the check says whether the datagram passes.
    let checks: Vec<(&str, Box<dyn Fn(&[u8]) -> bool>)> = vec![
        (ACK, Box::new(|d| check_ack(&client, d, &[2]).is_some())),
        (ECHO, Box::new(|d| check_echo_request(&client, d).is_some())),
        (PUNCH, Box::new(|d| check_punch_order(&client, d, 0).is_some())),
        (ANSWER, Box::new(|d| check_probe_answer(&client, d, 4))),
        (STALE, Box::new(|d| check_stale_session(&client, d))),
    ];
    for (vector, passes) in &checks {
        let good = hex(vector);
        assert!(passes(&good));
        for len in 0..=200 {
            if len == good.len() {
                continue;
            }
            let mut d = good.clone();
            d.resize(len, 0);
            assert!(!passes(&d), "{} bytes of kind {}", len, good[0]);
        }
        for i in 0..good.len() {
            let mut d = good.clone();
            d[i] ^= 0x01;
            assert!(!passes(&d), "kind {} with byte {} changed", good[0], i);
        }
    }
    // Without session keys nothing passes, the untagged notice included.
    let fresh = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    assert_eq!(check_ack(&fresh, &hex(ACK), &[2]), None);
    assert!(!check_stale_session(&fresh, &hex(STALE)));
    assert_eq!(check_echo_request(&fresh, &hex(ECHO)), None);
}

#[test]
fn handshake_refuses_stale_or_badly_confirmed_replies() {
    let device = key32(DEVICE_PUB);
    let server = [key32(SERVER_PUB)];
    // A resend made the newest request number 2: the reply to number 1 is refused.
    let mut client = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    let (_, first) = first_request(&mut client);
    let (_, second) = build_request(&mut client, &cookie(), 25, 0, &beat_server()).unwrap();
    assert_eq!(client.sequence, 2);
    assert!(!verify_signed_reply(&mut client, &hex(REPLY), first, &server));
    assert!(client.keys().is_none());
    drop(second);

    // A good signature over a wrong confirmation tag stores nothing.
    let mut client = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    let (_, keys) = first_request(&mut client);
    let mut tag = [0u8; 16];
    tag.copy_from_slice(&hex(REPLY)[49..65]);
    tag[15] ^= 0x80;
    let bad = signed_reply(0x0102030405060708, 1, tag, &device, &keys.public);
    assert!(check_reply_signature(&client, &bad, &keys.public, &server));
    assert!(!verify_signed_reply(&mut client, &bad, keys, &server));
    assert!((client.keys().is_none(), client.session) == (true, 0));

    // The same reply rebuilt with the right tag is the vector's reply, byte for byte.
    let mut client = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    let (_, keys) = first_request(&mut client);
    tag[15] ^= 0x80;
    assert_eq!(signed_reply(0x0102030405060708, 1, tag, &device, &keys.public), hex(REPLY));

    // Signed under the second of two server keys: accepted; under none of them: refused.
    let other = {
        let pair = Ed25519KeyPair::from_seed_unchecked(&[7u8; 32]).unwrap();
        let mut k = [0u8; 32];
        k.copy_from_slice(pair.public_key().as_ref());
        k
    };
    let (_, keys) = {
        let mut c = BeatClient::new(&DEVICE_SEED, BEAT_ID);
        let r = first_request(&mut c);
        client = c;
        r
    };
    assert!(!check_reply_signature(&client, &hex(REPLY), &keys.public, &[other]));
    assert!(verify_signed_reply(&mut client, &hex(REPLY), keys, &[other, server[0]]));
    let mut client = BeatClient::new(&DEVICE_SEED, BEAT_ID);
    let (_, keys) = first_request(&mut client);
    assert!(!verify_signed_reply(&mut client, &hex(REPLY), keys, &[other, other, other]));
    // A reply for another device's request (its key is in the transcript) is refused.
    let mut client = BeatClient::new(&[5u8; 32], BEAT_ID);
    let (_, keys) = first_request(&mut client);
    assert!(!check_reply_signature(&client, &hex(REPLY), &keys.public, &server));
}

#[test]
fn sequence_runs_through_requests_beats_and_probes() {
    let mut client = session_client();
    assert_eq!(client.sequence, 1);
    assert_eq!(&build_beat(&mut client, false, None)[9..17], &2u64.to_be_bytes());
    assert_eq!(&build_probe(&mut client, 60, 30)[9..17], &3u64.to_be_bytes());
    let plain = build_beat(&mut client, false, None);
    assert_eq!((plain.len(), plain[17]), (34, 0));
}

#[test]
fn punch_orders_name_their_family_and_counters_only_rise() {
    let client = session_client();
    let mac = client.keys().unwrap().mac;
    let order = |counter: u64, addr: [u8; 16], port: u16| {
        let mut d = vec![PUNCH_ORDER];
        d.extend_from_slice(&client.session.to_be_bytes());
        d.extend_from_slice(&counter.to_be_bytes());
        d.extend_from_slice(&addr);
        d.extend_from_slice(&port.to_be_bytes());
        let t = datagram_tag(&mac, &d);
        d.extend_from_slice(&t);
        d
    };
    let mapped = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 8, 8, 8, 8];
    let v6 = [0x2a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1];
    assert_eq!(check_punch_order(&client, &order(6, mapped, 5000), 5), Some(("8.8.8.8:5000".parse().unwrap(), 6)));
    assert_eq!(check_punch_order(&client, &order(6, v6, 5000), 5), Some(("[2a00::1]:5000".parse().unwrap(), 6)));
    assert_eq!(check_punch_order(&client, &order(5, v6, 5000), 5), None);
    assert_eq!(check_punch_order(&client, &order(u64::MAX, v6, 5000), u64::MAX - 1).map(|x| x.1), Some(u64::MAX));
}

#[test]
fn punch_targets_must_be_public_with_a_high_port() {
    let cases = [
        ("100.128.0.1:1024", true),
        ("100.128.0.1:1023", false),
        ("8.8.8.8:40000", true),
        ("223.255.255.255:5000", true),
        ("100.64.1.1:5000", false),
        ("172.20.0.1:5000", false),
        ("192.0.2.7:5000", false),
        ("198.19.0.1:5000", false),
        ("224.0.0.1:5000", false),
        ("255.255.255.255:5000", false),
        ("192.168.1.5:5000", false),
        ("10.1.2.3:5000", false),
        ("127.0.0.1:5000", false),
        ("169.254.9.9:5000", false),
        ("0.1.2.3:5000", false),
        ("192.0.0.9:5000", false),
        ("198.51.100.1:5000", false),
        ("203.0.113.9:5000", false),
        ("[2a00::1]:5000", true),
        ("[2a00::1]:80", false),
        ("[2002::1]:5000", false),
        ("[2001:db8::1]:5000", false),
        ("[fd00::1]:5000", false),
        ("[fe80::1]:5000", false),
        ("[ff02::1]:5000", false),
        ("[::1]:5000", false),
        ("[::]:5000", false),
        ("[::ffff:8.8.8.8]:5000", false),
        ("[64:ff9b::808:808]:5000", false),
        ("[3fff:ffff::1]:5000", true),
        ("[4000::1]:5000", false),
    ];
    for (text, public) in cases {
        let addr: SocketAddr = text.parse().unwrap();
        assert_eq!(is_public_punch_target(&addr), public, "{}", text);
    }
}

#[test]
fn hex_keys_and_comparisons() {
    let digits = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    let k = parse_hex32(digits).unwrap();
    assert_eq!((k[0], k[9], k[15], k[31]), (0x00, 0x99, 0xff, 0xff));
    for bad in [&digits[..63], &format!("{}0", digits)[..], &digits.replace('a', "g"), &format!(" {}", &digits[1..]),
                ""] {
        assert_eq!(parse_hex32(bad), None, "{:?}", bad);
    }
    assert!(constant_time_eq(b"abc", b"abc"));
    assert!(!constant_time_eq(b"abc", b"abd"));
    assert!(!constant_time_eq(b"abc", b"ab"));
}
