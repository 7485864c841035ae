// Beats, path changes, unknown sessions and probes against one engine.

use super::testrig::*;
use super::*;

const HOME_PORT: u16 = 5000;

fn up_rig() -> (Rig, Client, Addr16) {
    let mut rig = Rig::new(loose_config());
    let mut c = Client::new(1, 1);
    let src = v4(100, 128, 0, 2);
    rig.register(&mut c, &src, HOME_PORT, 1000);
    (rig, c, src)
}

#[test]
fn beats_are_acked_only_when_asked_and_replays_are_outdated() {
    let (mut rig, mut c, src) = up_rig();
    let quiet = c.beat(0, None);
    assert_eq!(rig.send(&src, HOME_PORT, &quiet, 2000), None);
    let asked = c.beat(1, None);
    let ack = rig.send(&src, HOME_PORT, &asked, 2000).expect("an ack");
    assert_eq!(ack[..18], [&[19u8][..], &c.session.to_be_bytes(), &c.seq.to_be_bytes(), &[0]].concat()[..]);
    assert!(c.tag_ok(&ack));
    // Other flag bits ride along unread.
    let odd = c.beat(1 | 0x80, None);
    assert!(rig.send(&src, HOME_PORT, &odd, 2000).is_some());
    let before = rig.counters();
    // The latest beat again, and an older one: outdated though their tags are right.
    assert_eq!(rig.send(&src, HOME_PORT, &odd, 2001), None);
    assert_eq!(rig.send(&src, HOME_PORT, &c.beat_at(2, 1, None), 2001), None);
    // A new sequence with a wrong tag.
    let mut forged = c.beat(1, None);
    forged[30] ^= 1;
    assert_eq!(rig.send(&src, HOME_PORT, &forged, 2002), None);
    let after = rig.counters();
    assert_eq!((after.outdated - before.outdated, after.bad_tags - before.bad_tags), (2, 1));
    assert_eq!(after.beats, before.beats);
    // The forged one did not move the slot: the same sequence, tagged right, is still welcome.
    let real = c.beat_at(c.seq, 1, None);
    assert!(rig.send(&src, HOME_PORT, &real, 2003).is_some());
    assert_eq!(engine_lookup(&rig.e, &c.home, 2003), vec![(src, HOME_PORT)]);
}

#[test]
fn a_new_port_is_challenged_once_per_gap_and_moves_with_the_token() {
    let (mut rig, mut c, src) = up_rig();
    let new_port = 6000;
    let b = c.beat(1, None);
    let challenge = rig.send(&src, new_port, &b, 2000).expect("a path challenge");
    assert_eq!((challenge.len(), challenge[0]), (33, 22));
    assert!(c.tag_ok(&challenge));
    let token = wire::be64(&challenge[9..17]);
    // A second untokened beat inside the gap gets nothing.
    let b2 = c.beat(1, None);
    assert_eq!(rig.send(&src, new_port, &b2, 2500), None);
    assert_eq!(rig.counters().limited, 1);
    // A wrong token is challenged anew once the gap has passed.
    let wrong = c.beat(1, Some(token ^ 1));
    assert_eq!(rig.send(&src, new_port, &wrong, 3000).map(|r| r[0]), Some(22));
    // The token from another port of the same address is no good either.
    let elsewhere = c.beat(1, Some(token));
    assert_eq!(rig.send(&src, new_port + 1, &elsewhere, 4000).map(|r| r[0]), Some(22));
    let echoed = c.beat(1, Some(token));
    let ack = rig.send(&src, new_port, &echoed, 4000).expect("an ack once the path moves");
    assert_eq!((ack[0], wire::be64(&ack[9..17])), (19, c.seq));
    assert_eq!(engine_lookup(&rig.e, &c.home, 4000), vec![(src, new_port)]);
    let k = rig.counters();
    assert_eq!((k.challenges, k.path_changes), (3, 1));
    // Another session's token is no good for this one.
    let mut other = Client::new(2, 1);
    rig.register(&mut other, &src, HOME_PORT + 50, 4000);
    let foreign = other.beat(1, Some(token));
    assert_eq!(rig.send(&src, new_port, &foreign, 4000).map(|r| r[0]), Some(22));
    // The old port is now the new path: it is challenged in its turn.
    let back = c.beat(1, None);
    assert_eq!(rig.send(&src, HOME_PORT, &back, 6000).map(|r| r[0]), Some(22));
}

#[test]
fn path_tokens_hold_for_their_minute_and_the_next() {
    // (challenged at, echoed at, accepted)
    for (at, echo_at, accepted) in [(59_999, 119_999, true), (59_999, 120_000, false), (1000, 60_500, true)] {
        let mut rig = Rig::new(loose_config());
        let mut c = Client::new(1, 1);
        let src = v4(100, 128, 0, 2);
        rig.register(&mut c, &src, HOME_PORT, at - 1);
        let b = c.beat(1, None);
        let token = wire::be64(&rig.send(&src, 6000, &b, at).expect("a challenge")[9..17]);
        let echoed = c.beat(1, Some(token));
        let r = rig.send(&src, 6000, &echoed, echo_at).expect("an ack or a new challenge");
        assert_eq!(r[0] == 19, accepted, "token of {} echoed at {}", at, echo_at);
    }
}

#[test]
fn a_second_family_is_a_second_path() {
    let (mut rig, mut c, src) = up_rig();
    let six = v6("2a01:4f8::5");
    let b = c.beat(1, None);
    let token = wire::be64(&rig.send(&six, 7000, &b, 2000).expect("a challenge")[9..17]);
    let echoed = c.beat(1, Some(token));
    assert_eq!(rig.send(&six, 7000, &echoed, 2000).map(|r| r[0]), Some(19));
    assert_eq!(engine_lookup(&rig.e, &c.home, 2000), vec![(src, HOME_PORT), (six, 7000)]);
    // Each family keeps its own sequence: an IPv4 beat numbered below the IPv6 one still counts.
    let late_v4 = c.beat_at(c.seq - 1, 1, None);
    assert_eq!(rig.send(&src, HOME_PORT, &late_v4, 2100).map(|r| r[0]), Some(19));
}

#[test]
fn unknown_sessions_are_told_only_when_an_ack_is_asked_and_buckets_allow() {
    let mut cfg = loose_config();
    cfg.unknown_per_address = Rate::new(0.0, 3.0);
    cfg.unknown_global = Rate::new(0.0, 4.0);
    cfg.bucket_count = 1 << 16;
    let mut rig = Rig::new(cfg);
    let mut stranger = Client::new(9, 1);
    stranger.session = 0x0102030405060708;
    stranger.mac = Some(ring::hmac::Key::new(ring::hmac::HMAC_SHA256, &[1; 32]));
    let src = v4(100, 128, 0, 2);
    let silent = stranger.beat(0, None);
    assert_eq!(rig.send(&src, HOME_PORT, &silent, 1000), None);
    assert_eq!(rig.counters().unknown_silent, 1);
    let asked = stranger.beat(1, None);
    for _ in 0..3 {
        assert_eq!(rig.send(&src, HOME_PORT, &asked, 1000), Some(vec![23, 1, 2, 3, 4, 5, 6, 7, 8]));
    }
    assert_eq!(rig.send(&src, HOME_PORT, &asked, 1000), None, "this address's bucket is dry");
    assert!(rig.send(&v4(100, 140, 0, 2), HOME_PORT, &asked, 1000).is_some(), "the last global token");
    assert_eq!(rig.send(&v4(100, 150, 0, 2), HOME_PORT, &asked, 1000), None, "the global bucket is dry");
    let k = rig.counters();
    assert_eq!((k.unknown_replies, k.limited), (4, 2));
}

#[test]
fn a_probe_sets_the_interval_and_is_echoed_after_its_delay() {
    let mut cfg = loose_config();
    cfg.probe_delay_min = 10;
    cfg.probe_delay_max = 300;
    let mut rig = Rig::new(cfg);
    let mut c = Client::new(1, 1);
    let src = v4(100, 128, 0, 2);
    rig.register(&mut c, &src, HOME_PORT, 1000);
    // A delay of 0 s is raised to the least delay.
    let p = c.probe(20, 0);
    assert_eq!(rig.send(&src, HOME_PORT, &p, 2000), None, "a probe is never answered at once");
    let probe_seq = c.seq;
    assert!(engine_fire_timers(&mut rig.e, 11_999).is_empty());
    // A second probe while the first is pending changes nothing.
    let second = c.probe(240, 30);
    assert_eq!(rig.send(&src, HOME_PORT, &second, 3000), None);
    assert_eq!(rig.counters().limited, 1);
    let echoes = engine_fire_timers(&mut rig.e, 12_000);
    assert_eq!(echoes.len(), 1);
    let (a, port, echo) = &echoes[0];
    assert_eq!((*a, *port, echo.len(), echo[0], wire::be64(&echo[9..17])), (src, HOME_PORT, 33, 26, probe_seq));
    assert!(c.tag_ok(echo));
    assert!(engine_fire_timers(&mut rig.e, 100_000).is_empty(), "fired once");
    // The refused probe did not move the slot's sequence: a beat with its number is taken.
    let b = c.beat_at(c.seq, 0, None);
    assert_eq!(rig.send(&src, HOME_PORT, &b, 12_000), None);
    assert_eq!(rig.counters().beats, 2);
    // The interval is the first probe's 20 s: the quiet limit is 60 s, not 500 s.
    assert_eq!(engine_lookup(&rig.e, &c.home, 72_000).len(), 1);
    assert!(engine_lookup(&rig.e, &c.home, 72_001).is_empty());
    // A delay above the most is cut to it; an interval below 15 s is raised.
    let p = c.probe(1, 65535);
    rig.send(&src, HOME_PORT, &p, 80_000);
    assert!(engine_fire_timers(&mut rig.e, 379_999).is_empty());
    assert_eq!(engine_fire_timers(&mut rig.e, 380_000).len(), 1);
    assert_eq!(rig.e.regs[&c.session].interval, 15_000);
}

#[test]
fn probes_from_elsewhere_or_out_of_order_are_refused() {
    let mut cfg = loose_config();
    cfg.max_probe_timers = 1;
    let mut rig = Rig::new(cfg);
    let (mut c, mut d) = (Client::new(1, 1), Client::new(2, 1));
    let src = v4(100, 128, 0, 2);
    rig.register(&mut c, &src, HOME_PORT, 1000);
    rig.register(&mut d, &src, HOME_PORT + 1, 1000);
    let p = c.probe(25, 40);
    assert_eq!(rig.send(&src, HOME_PORT + 9, &p, 2000), None);
    assert_eq!(rig.counters().outdated, 1, "another port");
    let old = c.beat(0, None);
    let p = c.probe(25, 40);
    rig.send(&src, HOME_PORT, &old, 2000);
    let mut forged = p.clone();
    forged[20] ^= 1;
    rig.send(&src, HOME_PORT, &forged, 2000);
    assert_eq!(rig.counters().bad_tags, 1);
    assert_eq!(rig.send(&src, HOME_PORT, &p, 2000), None);
    assert_eq!(rig.counters().probes, 1);
    rig.send(&src, HOME_PORT, &p, 2001);
    assert_eq!(rig.counters().outdated, 2, "the same probe again");
    // An IPv6 probe for a session with no IPv6 path counts nothing.
    let p6 = c.probe(25, 40);
    rig.send(&v6("2a01:4f8::5"), HOME_PORT, &p6, 2002);
    // The heap is full: the other home's probe is refused.
    let q = d.probe(25, 40);
    rig.send(&src, HOME_PORT + 1, &q, 2002);
    let k = rig.counters();
    assert_eq!((k.probes, k.limited, k.outdated, k.unknown_silent), (1, 1, 2, 0));
    let mut ghost = Client::new(3, 1);
    ghost.session = 99;
    ghost.mac = Some(ring::hmac::Key::new(ring::hmac::HMAC_SHA256, &[1; 32]));
    let g = ghost.probe(25, 40);
    rig.send(&src, HOME_PORT, &g, 2003);
    assert_eq!(rig.counters().unknown_silent, 1);
}
