// Expected bytes below were computed apart from this code, with Python's hmac and hashlib and the
// cryptography package's HKDF and Ed25519, from the datagram layout and the label values.

use super::testrig::*;
use super::*;

fn hex(b: &[u8]) -> String {
    b.iter().map(|x| format!("{:02x}", x)).collect()
}

#[test]
fn session_keys_follow_the_context_order() {
    let shared: Vec<u8> = (0u8..32).collect();
    let (ck, cx, sx) = ([0x11; 32], [0x22; 32], [0x33; 32]);
    let k = keys::derive_session_keys(&shared, &ck, &cx, &sx, 0x0102030405060708);
    assert_eq!(hex(&k.mac), "aa74b53e8e3b0e8f63723d9cdbc0a05bb8512605bf5fb571cab101c7ba81836a");
    assert_eq!(hex(&k.confirm), "4df089bd90e55dff3496d6cfbb2d87c96ec5c16bc96a8ffab23536afb28de248");
    // The two X25519 keys swapped: other keys, so the order of the context matters.
    let swapped = keys::derive_session_keys(&shared, &ck, &sx, &cx, 0x0102030405060708);
    assert_eq!(hex(&swapped.mac), "fe4f36d0f1948657fa2e47a7f3cf63cf3811c0108bee139da798453b609f93f0");
    assert_ne!(k.mac, k.confirm);
    assert_eq!(hex(&keys::confirmation_tag(&[0x44; 32], 5, 7)), "12383b12af1534441a3d82aa8ca750fa");
}

#[test]
fn server_datagrams_are_byte_exact() {
    let mac = ring::hmac::Key::new(ring::hmac::HMAC_SHA256, &[0x55; 32]);
    let s = 0x1122334455667788;
    let mut buf = [0u8; 129];
    let n = wire::write_beat_ack(&mut buf, &mac, s, 42);
    assert_eq!(hex(&buf[..n]), "131122334455667788000000000000002a007560a80ad9efcbcc4661b2e1db98944e");
    let n = wire::write_path_challenge(&mut buf, &mac, s, 0xdeadbeefcafef00d);
    assert_eq!(hex(&buf[..n]), "161122334455667788deadbeefcafef00d1fd8135f5a135e25c3cfda595546e0de");
    let n = wire::write_unknown_session(&mut buf, s);
    assert_eq!(hex(&buf[..n]), "171122334455667788");
    let notice = wire::punch_notice(&mac, s, 3, &v4(100, 128, 0, 9), 40000);
    assert_eq!(hex(&notice), concat!("181122334455667788000000000000000300000000000000000000ffff64800009",
                                     "9c404b19fe49fe2659082a4fe4fba41ad982"));
    let echo = wire::probe_echo(&mac, s, 9);
    assert_eq!(hex(&echo), "1a11223344556677880000000000000009fb37418e54b124ff9c05b1a58ab9dd14");
    let key = ring::hmac::Key::new(ring::hmac::HMAC_SHA256, &[0x66; 32]);
    assert_eq!(hex(&keys::cookie_mac(&key, &v4(100, 128, 0, 2), 5000, 1)), "de9a3bc07a0b282f832b39064e61f64b");
    assert_eq!(keys::path_token(&key, 5, &v4(100, 128, 0, 2), 5000, 1), 0x68388384413995fd);
    // Another session, another port: another token or cookie.
    assert_ne!(keys::path_token(&key, 6, &v4(100, 128, 0, 2), 5000, 1), 0x68388384413995fd);
    let here = v4(100, 128, 0, 2);
    assert_ne!(keys::cookie_mac(&key, &here, 5001, 1), keys::cookie_mac(&key, &here, 5000, 1));
}

#[test]
fn the_signed_reply_is_byte_exact_and_its_key_comes_from_the_seed() {
    let rig = Rig::new(loose_config());
    assert_eq!(hex(&rig.server_key), "c853ad0f0cd2b619aea92ceec4fd56a24d6499d584ce79257e45cfd8139b60a7");
    // The engine draws its X25519 key and the session id; given them, the reply is fixed.
    let signer = ring::signature::Ed25519KeyPair::from_seed_unchecked(&SERVER_SEED).unwrap();
    let mut buf = [0u8; 129];
    let n = wire::write_reply(&mut buf, &signer, 0x0a0b0c0d0e0f1011, &[0x33; 32], 42, &[0x44; 16], &[0x11; 32],
                              &[0x22; 32]);
    assert_eq!(hex(&buf[..n]), concat!(
        "140a0b0c0d0e0f10113333333333333333333333333333333333333333333333333333333333333333000000000000002a",
        "44444444444444444444444444444444e6b3cced147f0118acc88af68203ac87ccdc2bbadb00495b2913b3f30c242475",
        "32e612fee61bd972a714484e32095fe9d4c54680c1979530e7b95a925315750f"));
}

#[test]
fn parse_hex32_takes_exactly_64_digits() {
    let digits = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    let k = parse_hex32(digits).expect("64 digits of either case");
    assert_eq!((k[0], k[9], k[15], k[31]), (0x00, 0x99, 0xff, 0xff));
    let refused = [
        &digits[..63],
        &format!("{}0", digits)[..],
        "",
        &format!("{}g", &digits[..63])[..],
        &format!(" {}", &digits[..63])[..],
        &format!("{}-", &digits[..63])[..],
        // A two-byte character where a digit pair should be: 64 bytes, 63 characters.
        &format!("{}é", &digits[..62])[..],
        &format!("0x{}", &digits[..62])[..],
    ];
    for t in refused {
        assert_eq!(parse_hex32(t), None, "{:?}", t);
    }
}

#[test]
fn sources_outside_unicast_are_dropped() {
    let mut rig = Rig::new(loose_config());
    let refused = [
        (v4(100, 128, 0, 2), 1023),
        (v4(0, 0, 0, 0), 5000),
        (v4(224, 0, 0, 1), 5000),
        (v4(240, 0, 0, 1), 5000),
        (v6("ff02::1"), 5000),
        (v6("::"), 5000),
        (v4(100, 128, 0, 2), 0),
    ];
    for (i, (a, p)) in refused.iter().enumerate() {
        assert_eq!(rig.send(a, *p, &Client::hello(), 1000), None);
        assert_eq!(rig.counters().dropped, i as u64 + 1);
    }
    for (a, p) in [(v4(100, 128, 0, 2), 1024), (v4(127, 0, 0, 1), 40000), (v6("2a01:4f8::5"), 1024)] {
        assert!(rig.send(&a, p, &Client::hello(), 1000).is_some());
    }
    // What follows the kind byte of a hello is not looked at.
    let mut noisy = Client::hello();
    noisy[1..].fill(0xff);
    assert!(rig.send(&v4(100, 128, 0, 2), 1024, &noisy, 1000).is_some());
    assert_eq!(rig.counters().cookies, 4);
    let mut cfg = loose_config();
    cfg.hello_global = Rate::new(1.0, 2.0);
    let mut rig = Rig::new(cfg);
    let src = v4(100, 128, 0, 2);
    let answered: Vec<bool> =
        [1000, 1000, 1000, 1999, 2000].iter().map(|&t| rig.send(&src, 5000, &Client::hello(), t).is_some()).collect();
    assert_eq!(answered, [true, true, false, false, true], "one hello a second after the first two");
    assert_eq!(rig.counters().limited, 2);
}

#[test]
fn every_kind_at_every_wrong_length_is_dropped() {
    let mut rig = Rig::new(loose_config());
    let mut home = Client::new(1, 1);
    let src = v4(100, 128, 0, 2);
    rig.register(&mut home, &src, 5000, 1000);
    let before = rig.counters();
    let mut dropped = 0;
    for kind in 0u8..=255 {
        for len in 1..=200usize {
            let good = matches!((kind, len), (16, 20) | (17, 182) | (21, 34) | (21, 42) | (25, 37));
            if good {
                continue;
            }
            let mut d = vec![0u8; len];
            d[0] = kind;
            d[1..].iter_mut().enumerate().for_each(|(i, b)| *b = (i * 7) as u8);
            // Keep the session id of a live registration so nothing but the length is wrong.
            if len >= 9 {
                d[1..9].copy_from_slice(&home.session.to_be_bytes());
            }
            assert_eq!(rig.send(&src, 5000, &d, 2000), None, "kind {} length {}", kind, len);
            dropped += 1;
        }
    }
    assert_eq!(rig.send(&src, 5000, &[], 2000), None);
    // A beat whose length and token bit disagree.
    let mut b = home.beat(1, None);
    b[17] |= 2;
    assert_eq!(rig.send(&src, 5000, &b, 2000), None);
    let mut b = home.beat(1, Some(7));
    b[17] &= !2;
    assert_eq!(rig.send(&src, 5000, &b, 2000), None);
    let after = rig.counters();
    assert_eq!(after.dropped, before.dropped + dropped + 3);
    assert_eq!(Counters { dropped: before.dropped, ..after }, before, "only dropped may move");
}

#[test]
fn random_bytes_never_make_a_registration_or_a_crash() {
    let mut rig = Rig::new(loose_config());
    let mut home = Client::new(1, 1);
    let src = v4(100, 128, 0, 2);
    rig.register(&mut home, &src, 5000, 1000);
    let mut x: u64 = 0x9e3779b97f4a7c15;
    let mut next = || {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        x
    };
    let mut replies = 0;
    for i in 0..20_000u64 {
        let kinds = [16u8, 17, 21, 25, (next() & 0xff) as u8];
        let lens = [20usize, 182, 34, 42, 37, (next() % 300) as usize];
        let mut d: Vec<u8> = (0..lens[(next() % 6) as usize]).map(|_| next() as u8).collect();
        if let Some(k) = d.first_mut() {
            *k = kinds[(next() % 5) as usize];
        }
        if d.len() >= 9 && next() % 2 == 0 {
            d[1..9].copy_from_slice(&home.session.to_be_bytes());
        }
        let port = 1024 + (next() % 60000) as u16;
        if let Some(r) = rig.send(&v4(100, 128, (i % 200) as u8, 3), port, &d, 2000 + i) {
            // Random bytes earn at most a cookie, an unknown-session notice or a path challenge.
            assert!(matches!((r[0], r.len()), (18, 17) | (23, 9) | (22, 33)), "{:?}", r);
            replies += 1;
        }
        engine_fire_timers(&mut rig.e, 2000 + i);
        engine_sweep(&mut rig.e, 2000 + i);
    }
    let c = rig.counters();
    assert_eq!(engine_registrations(&rig.e), 1);
    assert_eq!((c.handshakes, c.beats, c.probes), (1, 1, 0));
    assert!(replies > 0 && c.bad_tags + c.bad_cookies + c.dropped + c.unknown_silent > 10_000);
}

#[test]
fn cookies_hold_for_their_minute_and_the_next_from_their_own_address_and_port() {
    let (here, there) = (v4(100, 128, 0, 2), v4(100, 128, 0, 3));
    // (hello at, handshake at, handshake from, accepted)
    let cases = [
        (59_999, 119_999, (here, 5000), true),
        (59_999, 120_000, (here, 5000), false),
        (0, 60_000, (here, 5000), true),
        (0, 59_999, (here, 5000), true),
        (30_000, 30_001, (here, 5001), false),
        (30_000, 30_001, (there, 5000), false),
        (30_000, 30_001, (v6("2a01:4f8::5"), 5000), false),
        (61_000, 179_000, (here, 5000), true),
        (61_000, 180_000, (here, 5000), false),
    ];
    for (hello_at, hs_at, (addr, port), accepted) in cases {
        let mut rig = Rig::new(loose_config());
        let cookie = rig.cookie(&here, 5000, hello_at);
        let mut c = Client::new(1, 1);
        let hs = c.handshake(&cookie, 25, 0, (v4(198, 51, 100, 1), 8753));
        let reply = rig.send(&addr, port, &hs, hs_at);
        let from = (wire::ip_of(&addr), port);
        assert_eq!(reply.is_some(), accepted, "cookie of {} at {} from {:?}", hello_at, hs_at, from);
        assert_eq!(rig.counters().bad_cookies, if accepted { 0 } else { 1 });
    }
}

#[test]
fn a_handshake_gets_a_signed_confirmed_reply() {
    let mut rig = Rig::new(loose_config());
    let src = v4(100, 128, 0, 2);
    let cookie = rig.cookie(&src, 5000, 1000);
    let mut c = Client::new(1, 77);
    c.seq = 41;
    let hs = c.handshake(&cookie, 25, 0, (v4(198, 51, 100, 1), 8753));
    let reply = rig.send(&src, 5000, &hs, 1000).expect("a reply");
    assert_eq!((reply.len(), reply[0]), (129, 20));
    assert_eq!(wire::be64(&reply[41..49]), 42, "the handshake's sequence echoed");
    assert_ne!(wire::be64(&reply[1..9]), 0);
    assert!(c.accept(&reply, &rig.server_key), "signature and confirmation tag check out");
    assert_eq!(engine_session_of(&rig.e, &c.home), Some(c.session));
    // A reply is not up before a beat: nothing to look up yet.
    assert!(engine_lookup(&rig.e, &c.home, 1000).is_empty());
    let mut bad = reply.clone();
    bad[50] ^= 1;
    let mut other = Client::new(1, 77);
    other.seq = 41;
    let _ = other.handshake(&cookie, 25, 0, (v4(198, 51, 100, 1), 8753));
    assert!(!other.accept(&bad, &rig.server_key));
}

#[test]
fn handshakes_are_refused_in_order_and_counted() {
    let src = v4(100, 128, 0, 2);
    let dest = (v4(198, 51, 100, 1), 8753);
    // A signature that does not verify.
    let mut rig = Rig::new(loose_config());
    let cookie = rig.cookie(&src, 5000, 1000);
    let mut c = Client::new(1, 1);
    let mut hs = c.handshake(&cookie, 25, 0, dest);
    hs[98] ^= 1;
    assert_eq!(rig.send(&src, 5000, &hs, 1000), None);
    assert_eq!(rig.counters().bad_signatures, 1);
    // A client X25519 key of all zeros, signed: the agreement fails.
    let cookie = rig.cookie(&src, 5000, 1000);
    let mut hs = c.handshake(&cookie, 25, 0, dest);
    hs[65..97].fill(0);
    c.sign(&mut hs);
    assert_eq!(rig.send(&src, 5000, &hs, 1000), None);
    assert_eq!((rig.counters().failed_agreements, rig.counters().handshakes), (1, 0));
    // A destination that is not the server's own.
    let mut cfg = loose_config();
    cfg.own_addresses = vec![dest];
    let mut rig = Rig::new(cfg);
    let cookie = rig.cookie(&src, 5000, 1000);
    let hs = c.handshake(&cookie, 25, 0, (v4(198, 51, 100, 1), 8754));
    assert_eq!(rig.send(&src, 5000, &hs, 1000), None);
    assert_eq!(rig.counters().wrong_destination, 1);
    let hs = c.handshake(&cookie, 25, 0, dest);
    assert!(rig.send(&src, 5000, &hs, 1000).is_some());
    // Buckets per address, then per prefix (only from prefix_limit_from on), then overall.
    let tries = |rig: &mut Rig, seed: u32, a: Addr16, now: u64| {
        let mut c = Client::new(seed, 1);
        rig.handshake(&mut c, &a, 5000, now)
    };
    let mut cfg = loose_config();
    cfg.hs_per_address = Rate::new(0.0, 2.0);
    let mut rig = Rig::new(cfg);
    assert!(tries(&mut rig, 1, v4(100, 128, 0, 2), 1000));
    assert!(tries(&mut rig, 2, v4(100, 128, 0, 2), 1000));
    assert!(!tries(&mut rig, 3, v4(100, 128, 0, 2), 1000));
    assert_eq!(rig.counters().hs_limited_address, 1);
    let mut cfg = loose_config();
    cfg.hs_per_prefix = Rate::new(0.0, 3.0);
    cfg.prefix_limit_from = 5000;
    cfg.bucket_count = 1 << 16;
    let mut rig = Rig::new(cfg);
    for seed in 4..8 {
        assert!(tries(&mut rig, seed, v4(100, 128, 0, seed as u8), 2000), "the prefix bucket is not consulted yet");
    }
    for seed in 8..11 {
        assert!(tries(&mut rig, seed, v4(100, 128, 0, seed as u8), 6000));
    }
    assert!(!tries(&mut rig, 11, v4(100, 128, 0, 11), 6000));
    assert!(tries(&mut rig, 12, v4(100, 129, 0, 12), 6000), "another prefix has its own bucket");
    assert_eq!(rig.counters().hs_limited_prefix, 1);
    // New homes and homes handshaking again draw on two buckets.
    let mut cfg = loose_config();
    cfg.new_global = Rate::new(0.0, 2.0);
    cfg.rehandshake_global = Rate::new(0.0, 1.0);
    let mut rig = Rig::new(cfg);
    assert!(tries(&mut rig, 1, v4(100, 128, 0, 2), 1000));
    let mut again = Client::new(1, 2);
    assert!(rig.handshake(&mut again, &v4(100, 128, 0, 2), 5000, 1000));
    let mut third = Client::new(1, 3);
    assert!(!rig.handshake(&mut third, &v4(100, 128, 0, 2), 5000, 1000));
    assert!(tries(&mut rig, 2, v4(100, 128, 0, 3), 1000));
    assert!(!tries(&mut rig, 3, v4(100, 128, 0, 4), 1000));
    assert_eq!(rig.counters().hs_limited_global, 2);
}

#[test]
fn a_newer_handshake_replaces_and_an_older_is_outdated() {
    let mut rig = Rig::new(loose_config());
    let src = v4(100, 128, 0, 2);
    let mut c = Client::new(1, 10);
    rig.register(&mut c, &src, 5000, 1000);
    let first = c.session;
    // Same beat id, same sequence: a replay of the handshake.
    let mut again = Client::new(1, 10);
    again.seq = c.seq - 1;
    assert!(!rig.handshake(&mut again, &src, 5000, 2000));
    // A lower beat id.
    let mut older = Client::new(1, 9);
    older.seq = 100;
    assert!(!rig.handshake(&mut older, &src, 5000, 2000));
    assert_eq!(rig.counters().outdated, 2);
    assert_eq!(engine_session_of(&rig.e, &c.home), Some(first));
    // A higher beat id replaces the registration; the old session is gone.
    let mut newer = Client::new(1, 11);
    assert!(rig.handshake(&mut newer, &src, 5000, 3000));
    assert_ne!(newer.session, first);
    assert_eq!(engine_registrations(&rig.e), 1);
    let stale = c.beat(1, None);
    let r = rig.send(&src, 5000, &stale, 3000).expect("unknown session");
    assert_eq!(r, [&[23u8][..], &first.to_be_bytes()[..]].concat());
    // A registration that died may be replaced by anything.
    let mut revived = Client::new(1, 1);
    assert!(rig.handshake(&mut revived, &src, 5000, 3000 + 31_000));
}

#[test]
fn admission_evicts_the_worst_candidate() {
    // With one registration per path, a second identity from the same path takes its place.
    let mut cfg = loose_config();
    cfg.max_per_path = 1;
    let mut rig = Rig::new(cfg);
    let src = v4(100, 128, 0, 2);
    let (mut a, mut b) = (Client::new(1, 1), Client::new(2, 1));
    rig.register(&mut a, &src, 5000, 1000);
    rig.register(&mut b, &src, 5000, 2000);
    assert_eq!(engine_session_of(&rig.e, &a.home), None);
    assert_eq!(rig.counters().evictions, 1);
    assert!(rig.handshake(&mut Client::new(3, 1), &src, 5001, 2000), "another port is another path");
    // Per address: the dead one goes before the live one whatever their order.
    let mut cfg = loose_config();
    cfg.max_per_address = 2;
    cfg.unconfirmed_grace = 5000;
    let mut rig = Rig::new(cfg);
    let (mut live, mut dead) = (Client::new(1, 1), Client::new(2, 1));
    assert!(rig.handshake(&mut dead, &src, 5000, 1000));
    rig.register(&mut live, &src, 5001, 1000);
    let mut third = Client::new(3, 1);
    assert!(rig.handshake(&mut third, &src, 5002, 10_000));
    assert_eq!(engine_session_of(&rig.e, &dead.home), None, "the never-up one past its grace goes");
    assert!(engine_session_of(&rig.e, &live.home).is_some());
    // In all: the table never grows past max_total.
    let mut cfg = loose_config();
    cfg.max_total = 2;
    let mut rig = Rig::new(cfg);
    for (seed, b) in [(1, 128), (2, 130), (3, 131), (4, 132)] {
        assert!(rig.handshake(&mut Client::new(seed, 1), &v4(100, b, 0, 2), 5000, 2000));
        assert!(engine_registrations(&rig.e) <= 2);
    }
    assert_eq!(rig.counters().evictions, 2);
}

#[test]
fn eviction_scores_rank_dead_and_young_above_live() {
    let mut rig = Rig::new(loose_config());
    let src = v4(100, 128, 0, 2);
    let (mut live, mut young, mut dead) = (Client::new(1, 1), Client::new(2, 1), Client::new(3, 1));
    rig.register(&mut live, &src, 5000, 1000);
    rig.register(&mut dead, &src, 5001, 1000);
    assert!(rig.handshake(&mut young, &src, 5002, 100_000));
    let b = live.beat(0, None);
    rig.send(&src, 5000, &b, 100_000);
    let now = 100_500;
    let grace = rig.e.config.unconfirmed_grace;
    let score = |c: &Client| rig.e.regs[&c.session].eviction_score(now, grace);
    assert!(score(&dead) == f64::MAX && score(&young) >= 1e12 && score(&live) < 1.0);
}

#[test]
fn limits_of_zero_refuse_without_hanging() {
    let zero = Rate::new(0.0, 0.0);
    let mut cfg = EngineConfig {
        hello_global: zero,
        bucket_count: 0,
        sweep_period: 0,
        probe_delay_min: 30,
        probe_delay_max: 5,
        ..loose_config()
    };
    let mut rig = Rig::new(cfg.clone());
    assert_eq!(rig.send(&v4(100, 128, 0, 2), 5000, &Client::hello(), 1000), None);
    assert_eq!(rig.counters().limited, 1);
    // No room at all: admission has nothing to evict and refuses.
    for limit in 0..4 {
        cfg.hello_global = Rate::new(1e6, 1e6);
        cfg.max_per_path = if limit == 0 { 0 } else { 1000 };
        cfg.max_per_address = if limit == 1 { 0 } else { 1000 };
        cfg.max_per_prefix = if limit == 2 { 0 } else { 1000 };
        cfg.max_total = if limit == 3 { 0 } else { 1000 };
        let mut rig = Rig::new(cfg.clone());
        assert!(!rig.handshake(&mut Client::new(1, 1), &v4(100, 128, 0, 2), 5000, 1000), "limit {}", limit);
        assert_eq!(engine_registrations(&rig.e), 0);
    }
    // A least delay above the most: the least wins, and one sweep with a period of 0 visits all.
    cfg.max_per_path = 1000;
    cfg.max_per_address = 1000;
    cfg.max_per_prefix = 1000;
    cfg.max_total = 1000;
    let mut rig = Rig::new(cfg);
    let mut c = Client::new(1, 1);
    rig.register(&mut c, &v4(100, 128, 0, 2), 5000, 1000);
    let p = c.probe(25, 1);
    rig.send(&v4(100, 128, 0, 2), 5000, &p, 1000);
    assert!(engine_fire_timers(&mut rig.e, 30_999).is_empty());
    assert_eq!(engine_fire_timers(&mut rig.e, 31_000).len(), 1);
    engine_sweep(&mut rig.e, 1_000_000);
    assert_eq!((engine_registrations(&rig.e), rig.counters().expirations), (0, 1));
}

/// The engine writes the server's datagrams of the client's own table byte for byte, and reads
/// the client's: the two sides are held to one set of vectors.
#[test]
fn the_engine_writes_and_reads_the_shared_vectors() {
    use crate::beat::vectors as v;
    let mac = ring::hmac::Key::new(ring::hmac::HMAC_SHA256, &v::hex(v::MAC));
    let mut out = [0u8; 512];
    let n = wire::write_beat_ack(&mut out, &mac, v::SESSION, 2);
    assert_eq!(out[..n].to_vec(), v::hex(v::ACK));
    let n = wire::write_path_challenge(&mut out, &mac, v::SESSION, v::VALUE);
    assert_eq!(out[..n].to_vec(), v::hex(v::ECHO));
    let n = wire::write_unknown_session(&mut out, v::SESSION);
    assert_eq!(out[..n].to_vec(), v::hex(v::STALE));
    let target = wire::addr16("100.128.0.9".parse().unwrap());
    assert_eq!(wire::punch_notice(&mac, v::SESSION, 1, &target, 40000), v::hex(v::PUNCH));
    assert_eq!(wire::probe_echo(&mac, v::SESSION, 4), v::hex(v::ANSWER));

    // The signed reply: the session keys of the table's X25519 pair, the confirmation tag, and
    // the server seed's signature over the client's keys.
    use ring::agreement;
    let fixed = ring::test::rand::FixedSliceRandom { bytes: &[0x24; 32] };
    let private = agreement::EphemeralPrivateKey::generate(&agreement::X25519, &fixed).unwrap();
    assert_eq!(private.compute_public_key().unwrap().as_ref(), &v::hex(v::SERVER_X_PUB)[..]);
    let peer_bytes = v::hex(v::CLIENT_X_PUB);
    let peer = agreement::UnparsedPublicKey::new(&agreement::X25519, &peer_bytes);
    let shared = agreement::agree_ephemeral(private, &peer, (), |s| Ok(s.to_vec())).unwrap();
    let device = key32(&v::hex(v::DEVICE_PUB));
    let client_x = key32(&v::hex(v::CLIENT_X_PUB));
    let server_x = key32(&v::hex(v::SERVER_X_PUB));
    let k = keys::derive_session_keys(&shared, &device, &client_x, &server_x, v::BEAT_ID);
    assert_eq!(k.mac.to_vec(), v::hex(v::MAC));
    assert_eq!(k.confirm.to_vec(), v::hex(v::CONFIRM));
    let seed: Vec<u8> = (v::SERVER_SEED_START..v::SERVER_SEED_START + 32).collect();
    let signer = ring::signature::Ed25519KeyPair::from_seed_unchecked(&seed).unwrap();
    let confirm = keys::confirmation_tag(&k.confirm, v::SESSION, 1);
    let n = wire::write_reply(&mut out, &signer, v::SESSION, &server_x, 1, &confirm, &device, &client_x);
    assert_eq!(out[..n].to_vec(), v::hex(v::REPLY));

    // The client's beats and probe: whole, and tagged under the session's key.
    for d in [v::BEAT_ASK, v::BEAT_VALUE, v::PROBE] {
        let d = v::hex(d);
        assert!(wire::parse_client(&d).is_some(), "{:02x?}", &d[..1]);
        assert!(wire::tag_good(&mac, &d), "{:02x?}", &d[..1]);
    }
}

fn key32(b: &[u8]) -> [u8; 32] {
    let mut k = [0u8; 32];
    k.copy_from_slice(b);
    k
}
