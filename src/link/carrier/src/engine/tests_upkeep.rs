// Probe timers, the sweep, look-ups and introductions.

use super::testrig::*;
use super::*;

#[test]
fn a_replaced_registration_s_probe_fires_into_nothing() {
    let mut cfg = loose_config();
    cfg.max_probe_timers = 1;
    let mut rig = Rig::new(cfg);
    let src = v4(100, 128, 0, 2);
    let mut c = Client::new(1, 1);
    rig.register(&mut c, &src, 5000, 1000);
    let p = c.probe(25, 10);
    rig.send(&src, 5000, &p, 1000);
    let mut again = Client::new(1, 2);
    rig.register(&mut again, &src, 5000, 2000);
    // The old entry still counts toward the timers until its deadline.
    let early = again.probe(25, 10);
    rig.send(&src, 5000, &early, 2000);
    assert_eq!((rig.counters().probes, rig.counters().limited), (1, 1));
    assert!(engine_fire_timers(&mut rig.e, 11_000).is_empty());
    assert_eq!(rig.counters().echoes, 0);
    assert!(rig.e.timers.is_empty());
    let later = again.probe(25, 10);
    rig.send(&src, 5000, &later, 11_000);
    assert_eq!(engine_fire_timers(&mut rig.e, 21_000).len(), 1);
}

fn dead_table(n: usize) -> Rig {
    let mut cfg = loose_config();
    cfg.unconfirmed_grace = 0;
    cfg.sweep_period = 60_000;
    let mut rig = Rig::new(cfg);
    for i in 0..n {
        let mut c = Client::new(i as u32, 1);
        assert!(rig.handshake(&mut c, &v4(100, 128 + (i / 250) as u8, (i % 250) as u8, 1), 5000, 1000));
    }
    // At their own millisecond they are still within their grace of 0: the first sweep keeps all.
    engine_sweep(&mut rig.e, 1000);
    assert_eq!(rig.counters().expirations, 0);
    rig
}

#[test]
fn the_sweep_visits_a_share_of_the_list_by_elapsed_time() {
    for (after, removed) in [(60, 1), (6000, 100), (120_000, 1000)] {
        let mut rig = dead_table(1000);
        engine_sweep(&mut rig.e, 1000 + after);
        assert_eq!(rig.counters().expirations, removed, "{} ms after", after);
        assert_eq!(engine_registrations(&rig.e), 1000 - removed as usize);
        if removed == 1000 {
            let e = &rig.e;
            assert!(e.list.is_empty() && e.homes.is_empty() && e.paths.is_empty());
            assert!(e.by_address.is_empty() && e.by_prefix.is_empty(), "no index keeps a removed id");
        }
    }
    // Not later than the last sweep: nothing happens.
    let mut rig = dead_table(10);
    engine_sweep(&mut rig.e, 900);
    engine_sweep(&mut rig.e, 900);
    assert_eq!(rig.counters().expirations, 0);
}

#[test]
fn the_last_id_moved_into_a_removed_place_is_visited_next() {
    let mut cfg = loose_config();
    cfg.unconfirmed_grace = 5000;
    let mut rig = Rig::new(cfg);
    let src = v4(100, 128, 0, 2);
    let mut clients: Vec<Client> = (1..=4).map(|i| Client::new(i, 1)).collect();
    // The first and the last never come up; the two between do.
    assert!(rig.handshake(&mut clients[0], &src, 5001, 1000));
    rig.register(&mut clients[1], &src, 5002, 1000);
    rig.register(&mut clients[2], &src, 5003, 1000);
    assert!(rig.handshake(&mut clients[3], &src, 5004, 1000));
    engine_sweep(&mut rig.e, 10_000);
    engine_sweep(&mut rig.e, 25_000);
    assert_eq!(rig.counters().expirations, 2);
    assert_eq!(engine_session_of(&rig.e, &clients[3].home), None, "the moved id was the next visited");
    assert!(engine_session_of(&rig.e, &clients[1].home).is_some());
}

#[test]
fn a_pending_probe_holds_a_silent_registration_until_after_its_deadline() {
    let mut cfg = loose_config();
    cfg.sweep_period = 1;
    cfg.probe_delay_max = 3000;
    let mut rig = Rig::new(cfg);
    let src = v4(100, 128, 0, 2);
    let mut c = Client::new(1, 1);
    rig.register(&mut c, &src, 5000, 1000);
    // Asking 15 s between beats and 1000 s of silence: quiet after 50 s, held until 1,016 s.
    let p = c.probe(15, 1000);
    rig.send(&src, 5000, &p, 1000);
    engine_sweep(&mut rig.e, 1_016_000);
    assert!(engine_session_of(&rig.e, &c.home).is_some());
    engine_sweep(&mut rig.e, 1_016_001);
    assert_eq!(engine_session_of(&rig.e, &c.home), None);
    // Once fired, the probe holds nothing.
    let mut d = Client::new(2, 1);
    rig.register(&mut d, &src, 5001, 2_000_000);
    let p = d.probe(15, 1000);
    rig.send(&src, 5001, &p, 2_000_000);
    assert_eq!(engine_fire_timers(&mut rig.e, 3_000_000).len(), 1);
    engine_sweep(&mut rig.e, 3_000_000);
    assert_eq!(engine_session_of(&rig.e, &d.home), None);
}

#[test]
fn lookups_name_live_paths_of_homes_that_came_up() {
    let mut rig = Rig::new(loose_config());
    let src = v4(100, 128, 0, 2);
    let mut never = Client::new(1, 1);
    assert!(rig.handshake(&mut never, &src, 5000, 1000));
    assert!(engine_lookup(&rig.e, &never.home, 1000).is_empty());
    let mut c = Client::new(2, 1);
    rig.register(&mut c, &src, 5001, 1000);
    assert_eq!(engine_lookup(&rig.e, &c.home, 71_000), vec![(src, 5001)]);
    assert!(engine_lookup(&rig.e, &c.home, 71_001).is_empty(), "quiet past 2 x 25 s + 20 s");
    assert!(engine_lookup(&rig.e, &[9; 32], 1000).is_empty());
    // The handshake's interval, clamped, or 600 s when its flag asks: quiet after twice it and 20 s.
    for (id, interval, flags, quiet) in [(3, 5, 0, 50_000), (4, 1000, 0, 500_000), (5, 25, 1, 1_220_000)] {
        let mut c = Client::new(id, 1);
        let port = 6000 + id as u16;
        let cookie = rig.cookie(&src, port, 1000);
        let hs = c.handshake(&cookie, interval, flags, (v4(198, 51, 100, 1), 8753));
        assert!(c.accept(&rig.send(&src, port, &hs, 1000).unwrap(), &rig.server_key));
        let b = c.beat(0, None);
        rig.send(&src, port, &b, 1000);
        assert_eq!(engine_lookup(&rig.e, &c.home, 1000 + quiet).len(), 1, "interval {} flags {}", interval, flags);
        assert!(engine_lookup(&rig.e, &c.home, 1001 + quiet).is_empty(), "interval {} flags {}", interval, flags);
    }
}

/// A home that is up on an IPv4 and an IPv6 path.
fn two_path_home(rig: &mut Rig) -> (Client, Addr16, Addr16) {
    let (four, six) = (v4(100, 128, 0, 2), v6("2a01:4f8::5"));
    let mut c = Client::new(1, 1);
    rig.register(&mut c, &four, 5000, 1000);
    let b = c.beat(1, None);
    let token = wire::be64(&rig.send(&six, 7000, &b, 1000).expect("a challenge")[9..17]);
    let echoed = c.beat(1, Some(token));
    assert_eq!(rig.send(&six, 7000, &echoed, 1000).map(|r| r[0]), Some(19));
    (c, four, six)
}

#[test]
fn an_introduction_tells_every_live_path_with_one_counter() {
    let mut rig = Rig::new(loose_config());
    let (c, four, six) = two_path_home(&mut rig);
    let phone = v4(100, 129, 7, 9);
    for counter in 1..=2u64 {
        let out = engine_introduce(&mut rig.e, &c.home, &phone, 40_000, 2000);
        assert_eq!(out.iter().map(|o| (o.0, o.1)).collect::<Vec<_>>(), vec![(four, 5000), (six, 7000)]);
        for (_, _, n) in &out {
            assert_eq!(n.len(), 51);
            assert_eq!(n[..9], [&[24u8][..], &c.session.to_be_bytes()].concat()[..]);
            assert_eq!(wire::be64(&n[9..17]), counter);
            assert_eq!((&n[17..33], wire::be16(&n[33..35])), (&phone[..], 40_000));
            assert!(c.tag_ok(n));
        }
    }
    assert_eq!(rig.counters().notices, 4);
}

#[test]
fn introductions_name_only_public_requesters_to_live_homes() {
    let mut cfg = loose_config();
    cfg.intro_per_address = Rate::new(0.0, 1.0);
    let mut rig = Rig::new(cfg);
    let (c, _, _) = two_path_home(&mut rig);
    let phone = v4(100, 129, 7, 9);
    let refused = [
        (phone, 80),
        (phone, 1023),
        (v4(192, 168, 1, 5), 40_000),
        (v4(10, 0, 0, 5), 40_000),
        (v4(127, 0, 0, 1), 40_000),
        (v4(100, 64, 0, 1), 40_000),
        (v4(224, 0, 0, 1), 40_000),
        (v4(203, 0, 113, 5), 40_000),
        (v6("fe80::1"), 40_000),
        (v6("fd00::1"), 40_000),
        (v6("::1"), 40_000),
        (v6("2001:db8::1"), 40_000),
        (v6("ff02::1"), 40_000),
    ];
    for (a, p) in refused {
        assert!(engine_introduce(&mut rig.e, &c.home, &a, p, 2000).is_empty(), "{:?} {}", wire::ip_of(&a), p);
    }
    // A home gone quiet, and a home nobody knows: nothing, and no token taken.
    assert!(engine_introduce(&mut rig.e, &c.home, &phone, 40_000, 1000 + 70_001).is_empty());
    assert!(engine_introduce(&mut rig.e, &[9; 32], &phone, 40_000, 2000).is_empty());
    assert_eq!(rig.counters().intro_limited, 0);
    // So the requester's single token is still there, and then gone.
    assert_eq!(engine_introduce(&mut rig.e, &c.home, &phone, 40_000, 2000).len(), 2);
    assert!(engine_introduce(&mut rig.e, &c.home, &phone, 40_000, 2000).is_empty());
    assert_eq!(rig.counters().intro_limited, 1);
}

#[test]
fn a_home_takes_at_most_ten_introductions_in_ten_seconds() {
    let mut rig = Rig::new(loose_config());
    let (c, _, _) = two_path_home(&mut rig);
    let ask = |rig: &mut Rig, i: u8, now: u64| {
        !engine_introduce(&mut rig.e, &c.home, &v4(100, 129, i, 9), 40_000, now).is_empty()
    };
    for i in 0..10 {
        assert!(ask(&mut rig, i, 2000 + i as u64 * 100));
    }
    assert!(!ask(&mut rig, 10, 3000), "the eleventh from another requester");
    assert!(!ask(&mut rig, 11, 11_999), "still within ten seconds of the first");
    assert!(ask(&mut rig, 12, 12_000));
    assert_eq!(rig.counters().intro_limited, 2);
}

#[test]
fn with_the_default_limits_no_ten_seconds_hold_more_than_ten_introductions() {
    let mut rig = Rig::new(EngineConfig::default());
    let (mut c, four, _) = two_path_home(&mut rig);
    let mut granted = Vec::new();
    for step in 0..600u64 {
        let now = 2000 + step * 50;
        // The home keeps beating, so its paths stay live.
        if step % 100 == 0 {
            let b = c.beat(0, None);
            rig.send(&four, 5000, &b, now);
        }
        let requester = v4(100, 129, (step % 3) as u8, 9);
        if !engine_introduce(&mut rig.e, &c.home, &requester, 40_000, now).is_empty() {
            granted.push(now);
        }
    }
    assert!(granted.len() >= 20, "introductions still pass: {}", granted.len());
    for (i, t) in granted.iter().enumerate() {
        let within = granted[i..].iter().take_while(|&&u| u < t + 10_000).count();
        assert!(within <= 10, "{} introductions in the ten seconds from {}", within, t);
    }
}
