//! The heartbeat task on tokio's paused clock against the tests' own beat server
//! (beat_fake_server.rs): hellos, the handshake, beats, acks and misses, probes, stale notices,
//! punch orders, wakes, failures and junk.

use std::net::SocketAddr;
use std::sync::atomic::Ordering;
use std::time::Duration;

use ring::rand::SystemRandom;
use tokio::time::sleep;

use super::fake::*;

#[tokio::test(start_paused = true)]
async fn hellos_at_0_2_7_17_then_a_back_off() {
    let run = Run::start_with("100.128.0.1", false, |s| s.cookies = false);
    run.until(20_000).await;
    assert_eq!(run.state(), 1);
    let hellos = run.v4.sent_of(16);
    assert_eq!(times(&hellos), vec![0, 2000, 7000, 17000]);
    let mut hello = vec![0u8; 20];
    hello[0] = 16;
    assert!(hellos.iter().all(|h| h.to == "100.128.0.1:8753".parse().unwrap() && h.bytes == hello));
    // The attempt fails 47 to 107 s after the first hello; the next one starts after at most
    // 30 s of back-off, the state 0 in between.
    run.until(46_900).await;
    assert_eq!(run.v4.sent_of(16).len(), 4);
    let mut idle_seen = false;
    while run.v4.sent_of(16).len() == 4 {
        assert!(run.now() < 137_001, "no new attempt by {} ms", run.now());
        idle_seen |= run.state() == 0;
        sleep(Duration::from_millis(250)).await;
    }
    assert!(idle_seen, "state 0 during the back-off");
    let fifth = run.v4.sent_of(16)[4].at;
    assert!((47_000..=137_000).contains(&fifth), "fifth hello at {} ms", fifth);
    assert!(run.v4.tap.lock().unwrap().is_some(), "the new attempt taps again");
}

#[tokio::test(start_paused = true)]
async fn handshake_resends_until_45_s() {
    let run = Run::start_with("100.128.0.1", false, |s| s.replies = false);
    run.until(44_000).await;
    assert_eq!(run.state(), 2);
    let requests = run.v4.sent_of(17);
    assert_eq!(times(&requests), vec![0, 2000, 7000, 12000, 17000, 22000, 27000, 32000, 37000, 42000]);
    // A hello before every resend; one sequence counter, starting at 1; the cookie of the latest
    // hello, the interval and the address it goes to.
    assert_eq!(times(&run.v4.sent_of(16)), vec![0, 2000, 7000, 12000, 17000, 22000, 27000, 32000, 37000, 42000]);
    for (i, r) in requests.iter().enumerate() {
        assert_eq!(u64::from_be_bytes(r.bytes[57..65].try_into().unwrap()), i as u64 + 1);
        assert_eq!(&r.bytes[1..17], &[0x33; 16]);
        assert_eq!(&r.bytes[97..100], &[0, 25, 0]);
        assert_eq!(&r.bytes[100..118], &[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 100, 128, 0, 1, 0x22, 0x31]);
    }
    let keys: std::collections::HashSet<Vec<u8>> = requests.iter().map(|r| r.bytes[65..97].to_vec()).collect();
    assert_eq!(keys.len(), requests.len(), "every request has a new ephemeral key");
    assert_eq!(run.server.lock().unwrap().bad_signatures, 0);
    run.until(45_000).await;
    sleep(Duration::from_millis(1)).await;
    assert_eq!(run.state(), 0, "the attempt fails at 45 s");
    assert_eq!(run.v4.sent_of(17).len(), 10);
}

#[tokio::test(start_paused = true)]
async fn up_beats_ask_and_three_misses_end_the_attempt() {
    let run = Run::start_with("100.128.0.1", false, |s| s.answer_probes = false);
    run.until(1).await;
    assert_eq!(run.state(), 3, "up after one hello, cookie, request and reply");
    assert_eq!(run.v4.sent_of(17).len(), 1);
    // First beat 3 s after the handshake asks; with the ack the next (25 s on) does not.
    run.until(29_000).await;
    assert_eq!(run.v4.beats_from(0), vec![(3000, 1), (28000, 0)]);
    *run.v4.acks.lock().unwrap() = false;
    // The probe at 31 s goes unanswered until 76 s (no beat meanwhile, not even the one due at
    // 53 s): then a beat at once asking; its missed ack brings
    // another at once, the second miss one a second later, the third makes the only target dead
    // and the attempt fails at 83 s.
    run.until(82_999).await;
    assert_eq!(run.v4.probes().iter().map(|p| p.0).collect::<Vec<_>>(), vec![31_000]);
    assert_eq!(run.v4.beats_from(29_000), vec![(76000, 1), (78000, 1), (81000, 1)]);
    assert_eq!(run.state(), 3);
    run.until(83_001).await;
    assert_eq!(run.state(), 0);
    run.until(114_000).await;
    let hellos = run.v4.sent_of(16);
    assert_eq!(hellos.len(), 2, "one new attempt after at most 30 s of back-off");
    assert!((83_000..=113_000).contains(&hellos[1].at), "{}", hellos[1].at);
}

#[tokio::test(start_paused = true)]
async fn two_targets_one_dead_one_alive_and_an_ack_revives() {
    // Spaces and an empty piece around two literals; the IPv6 target first, on the IPv6 leg.
    let run = Run::start_with(" 100.128.0.1 , ,2a00::5 ,", true, |s| s.answer_probes = false);
    *run.v4.acks.lock().unwrap() = false;
    run.until(1).await;
    assert_eq!(run.v6.sent_of(16)[0].to, "[2a00::5]:8753".parse().unwrap());
    assert_eq!(run.v4.sent_of(16)[0].to, "100.128.0.1:8753".parse().unwrap());
    assert_eq!(run.state(), 3);
    // The handshake ran with the first target to answer: the IPv6 one.
    assert_eq!((run.v6.sent_of(17).len(), run.v4.sent_of(17).len()), (1, 0));
    run.until(3_001).await;
    assert_eq!(run.v6.beats_from(0), vec![(3000, 1)], "the primary asks");
    assert_eq!(run.v4.beats_from(0), vec![(3000, 0)], "the other does not");
    // Only the IPv6 target probes (probing is one at a time); its lost probe rests probing.
    run.until(210_001).await;
    assert_eq!(run.v6.probes().len(), 1);
    assert!(run.v4.probes().is_empty());
    // The IPv4 target asks once it went 180 s unheard; its misses make it dead at 210 s while
    // the IPv6 one keeps the attempt up.
    let asks: Vec<u64> = run.v4.beats_from(0).iter().filter(|b| b.1 & 1 == 1).map(|b| b.0).collect();
    assert_eq!(asks, vec![203_000, 205_000, 208_000]);
    assert_eq!(run.state(), 3);
    // Dead, it still beats at its interval and asks; an ack revives it.
    *run.v4.acks.lock().unwrap() = true;
    run.until(260_000).await;
    assert_eq!(run.v4.beats_from(210_001), vec![(233_000, 1), (258_000, 0)]);
    assert_eq!(run.state(), 3);
    assert_eq!(run.v4.sent_of(16).len(), 1, "no new attempt");
}

#[tokio::test(start_paused = true)]
async fn answered_probes_climb_the_ladder_to_180_s() {
    let run = Run::start("100.128.0.1", false);
    run.until(2_000_000).await;
    let probes = run.v4.probes();
    // (sent at, interval carried, silence asked): each answer sets three quarters of the
    // silence, the next probe comes two new intervals after the answer; six rungs, then none.
    let expect = [(31_000u64, 25u16, 40u16), (131_000, 30, 60), (281_000, 45, 90), (506_000, 67, 135),
                  (843_500, 101, 200), (1_343_500, 150, 240)];
    assert_eq!(probes, expect.to_vec());
    // While a probe runs its target gets no beat; the answer brings one at once.
    let beats = run.v4.beats_from(0);
    assert!(!beats.iter().any(|b| b.0 > 31_000 && b.0 < 71_000), "{:?}", beats);
    assert!(beats.iter().any(|b| b.0 == 71_000));
    // After the last answer (at 1,583.5 s) beats every 180 s.
    let last: Vec<u64> = beats.iter().map(|b| b.0).filter(|&t| t >= 1_583_500).collect();
    assert_eq!(last, vec![1_583_500, 1_763_500, 1_943_500]);
    assert_eq!(run.state(), 3);
}

#[tokio::test(start_paused = true)]
async fn an_unanswered_probe_rests_probing_for_a_day() {
    // Two targets: the IPv6 one probes first, the IPv4 one waits its turn, so its probe time
    // lies in the past for the whole day of rest.
    let run = Run::start_with("100.128.0.1, 2a00::5", true, |s| s.answer_probes = false);
    // Lost at 76 s; probing rests 86,400 s for every target, then the same rung is tried again.
    run.until(76_000 + 86_400_000 + 1).await;
    assert_eq!(run.v6.probes(), vec![(31_000, 25, 40), (76_000 + 86_400_000, 25, 40)]);
    assert!(run.v4.probes().is_empty());
    // Meanwhile both beat at their interval and nothing else; the probe took the last beat's turn.
    let beats = run.v6.beats_from(76_000);
    assert_eq!(beats.len() as u64, 86_400_000 / 25_000, "beats while resting");
    assert_eq!(beats[0], (76_000, 1), "the lost probe's beat asks");
    assert!(beats.windows(2).all(|w| w[1].0 - w[0].0 == 25_000));
    let v4 = run.v4.beats_from(0);
    assert!(v4.windows(2).all(|w| w[1].0 - w[0].0 == 25_000));
    // The loop ran for beats and acks only: a target held back from probing gives no wake-ups
    // of its own, however long the hold lasts.
    let sends = run.v4.sent.lock().unwrap().len() + run.v6.sent.lock().unwrap().len();
    let acks = run.v4.beats_from(0).iter().chain(beats.iter()).filter(|b| b.1 & 1 == 1).count();
    let passes = run.passes.load(Ordering::Relaxed) as usize;
    assert!(passes <= sends + acks + 20, "{} passes for {} datagrams sent and {} acks", passes, sends, acks);
    assert_eq!(run.state(), 3);
}

#[tokio::test(start_paused = true)]
async fn stale_notices_only_hasten_a_check() {
    let run = Run::start("100.128.0.1", false);
    run.until(10_000).await;
    let mut stale = vec![23u8];
    stale.extend_from_slice(&SESSION.to_be_bytes());
    // A notice: one beat at once asking for an ack; a second one before the ack changes nothing.
    *run.v4.acks.lock().unwrap() = false;
    run.v4.deliver(stale.clone());
    run.v4.deliver(stale.clone());
    run.until(10_001).await;
    assert_eq!(run.v4.beats_from(10_000), vec![(10_000, 1)]);
    // Many more notices cannot end the session: only missed acks can.
    *run.v4.acks.lock().unwrap() = true;
    run.until(11_000).await;
    for _ in 0..50 {
        run.v4.deliver(stale.clone());
    }
    run.until(12_500).await;
    assert_eq!(run.state(), 3);
    // They came while the flag was set: no beat for them. The missed ack of 10 s brought the
    // retry at 12 s, whose ack cleared the flag.
    let beats = run.v4.beats_from(10_001);
    assert_eq!(beats, vec![(12_000, 1)], "{:?}", beats);
    // A notice naming another session is nothing.
    let mut other = vec![23u8];
    other.extend_from_slice(&(SESSION + 1).to_be_bytes());
    run.v4.deliver(other);
    run.until(13_000).await;
    assert_eq!(run.v4.beats_from(12_001), vec![]);
    // Without acks a notice leads to the ordinary misses, and only they fail the attempt.
    *run.v4.acks.lock().unwrap() = false;
    run.v4.deliver(stale.clone());
    run.until(19_999).await;
    assert_eq!(run.state(), 3);
    run.until(20_001).await;
    assert_eq!(run.state(), 0);
    assert_eq!(run.v4.beats_from(13_000).iter().filter(|b| b.1 & 1 == 1).count(), 3);
}

fn punch_body(counter: u64, target: SocketAddr) -> Vec<u8> {
    let mut b = counter.to_be_bytes().to_vec();
    let ip = match target.ip() {
        std::net::IpAddr::V4(a) => a.to_ipv6_mapped(),
        std::net::IpAddr::V6(a) => a,
    };
    b.extend_from_slice(&ip.octets());
    b.extend_from_slice(&target.port().to_be_bytes());
    b
}

#[tokio::test(start_paused = true)]
async fn punch_orders_public_only_ten_in_ten_seconds() {
    let run = Run::start("100.128.0.1", false);
    run.until(5_000).await;
    let order = |counter: u64, target: &str| run.v4.tagged(24, &punch_body(counter, target.parse().unwrap()));
    // Refused targets still move the counter on; an old counter is nothing.
    run.v4.deliver(order(1, "192.168.1.5:40000"));
    run.v4.deliver(order(2, "100.128.0.9:1023"));
    run.v4.deliver(order(3, "127.0.0.1:40000"));
    run.v4.deliver(order(4, "[2a00::9]:40000")); // no IPv6 leg to punch from
    run.v4.deliver(order(4, "100.128.0.9:40000"));
    run.v4.deliver(order(2, "100.128.0.9:40001"));
    run.until(5_001).await;
    assert!(run.v4.punches.lock().unwrap().is_empty());
    // Eleven valid orders within 10 s: ten punches.
    for i in 0..11u64 {
        run.v4.deliver(order(10 + i, &format!("100.128.0.9:{}", 40000 + i)));
        sleep(Duration::from_millis(500)).await;
    }
    let punches = run.v4.punches.lock().unwrap().clone();
    assert_eq!(punches.len(), 10);
    assert_eq!(punches[0], (5_001, "100.128.0.9:40000".parse().unwrap()));
    assert_eq!(punches[9].1, "100.128.0.9:40009".parse().unwrap());
    // Once the first has left the window, one more.
    run.until(15_100).await;
    run.v4.deliver(order(30, "8.8.8.8:5000"));
    run.until(15_200).await;
    assert_eq!(run.v4.punches.lock().unwrap().len(), 11);
    // An order with a bad tag is nothing.
    let mut forged = order(31, "8.8.4.4:5000");
    forged[50] ^= 1;
    run.v4.deliver(forged);
    run.until(30_000).await;
    assert_eq!(run.v4.punches.lock().unwrap().len(), 11);
}

#[tokio::test(start_paused = true)]
async fn a_wake_beats_at_once_and_at_3_10_30_60_s() {
    let run = Run::start("100.128.0.1", false);
    run.until(200_000).await;
    run.wake();
    run.until(400_000).await;
    let beats = run.v4.beats_from(200_000);
    let at: Vec<(u64, u8)> = beats.iter().filter(|b| b.0 <= 260_000).cloned().collect();
    // Interval back to 25 s after the wake; the first and the 3 s one ask.
    assert_eq!(at, vec![(200_000, 1), (203_000, 1), (210_000, 0), (230_000, 0), (255_000, 0), (260_000, 0)]);
    // Probing starts again from the first rung no earlier than 60 s plus the interval later.
    let after: Vec<(u64, u16, u16)> = run.v4.probes().into_iter().filter(|p| p.0 >= 200_000).collect();
    assert_eq!(after[0], (285_000, 25, 40));
}

#[tokio::test(start_paused = true)]
async fn a_wake_brings_a_hello_or_ends_the_back_off_at_once() {
    let run = Run::start_with("100.128.0.1", false, |s| s.cookies = false);
    run.until(3_000).await;
    run.wake();
    run.until(3_001).await;
    assert_eq!(times(&run.v4.sent_of(16)), vec![0, 2000, 3000], "at once, the count unchanged");
    // The third hello came early, so the fourth follows 10 s after it; it is the last.
    run.until(18_000).await;
    assert_eq!(times(&run.v4.sent_of(16)), vec![0, 2000, 3000, 13000]);
    run.until(200_000).await;
    // In the back-off a wake starts a new attempt at once.
    while run.state() != 0 {
        sleep(Duration::from_millis(100)).await;
    }
    let count = run.v4.sent_of(16).len();
    run.wake();
    sleep(Duration::from_millis(1)).await;
    assert_eq!(run.v4.sent_of(16).len(), count + 1);
    assert_eq!(run.state(), 1);
}

#[tokio::test(start_paused = true)]
async fn no_usable_address_waits_and_closing_the_notifier_ends_the_task() {
    // An IPv6 literal without an IPv6 leg is no target.
    let run = Run::start(" , 2a00::5 ,", false);
    run.until(100_000).await;
    assert_eq!(run.state(), 0);
    assert!(run.v4.sent.lock().unwrap().is_empty());
    assert!(run.v4.tap.lock().unwrap().is_none());
    let Run { wake, task, .. } = run;
    drop(wake);
    tokio::time::timeout(Duration::from_secs(1), task).await.expect("the task ended").unwrap();
}

#[tokio::test(start_paused = true)]
async fn stopping_while_up_clears_the_tap() {
    let run = Run::start("100.128.0.1", false);
    run.until(5_000).await;
    assert_eq!(run.state(), 3);
    let Run { wake, task, v4, .. } = run;
    drop(wake);
    tokio::time::timeout(Duration::from_secs(1), task).await.expect("the task ended").unwrap();
    assert!(v4.tap.lock().unwrap().is_none());
}

#[tokio::test(start_paused = true)]
async fn failures_are_spaced_a_minute_apart_with_up_to_30_s_of_jitter() {
    let run = Run::start_with("100.128.0.1", false, |s| s.replies = false);
    run.until(1_200_000).await;
    // Each attempt sends its request at 0, 2, 7, ... 42 s after the cookie and fails at 45 s.
    let requests = times(&run.v4.sent_of(17));
    let firsts: Vec<u64> = requests.chunks(10).filter(|c| c.len() == 10).map(|c| c[0]).collect();
    for group in requests.chunks(10).filter(|c| c.len() == 10) {
        let offsets: Vec<u64> = group.iter().map(|t| t - group[0]).collect();
        assert_eq!(offsets, vec![0, 2000, 7000, 12000, 17000, 22000, 27000, 32000, 37000, 42000]);
    }
    assert!(firsts.len() >= 10, "{:?}", firsts);
    assert_eq!(firsts[0], 0);
    for i in 1..firsts.len() {
        let failed = firsts[i - 1] + 45_000;
        assert!(firsts[i] >= failed && firsts[i] - failed <= 30_000, "attempt {} at {}", i, firsts[i]);
        if i >= 2 {
            let failed_before = firsts[i - 2] + 45_000;
            assert!(firsts[i] >= failed_before + 60_000, "attempt {} at {} after failures at {} and {}", i,
                    firsts[i], failed_before, failed);
        }
    }
}

#[tokio::test(start_paused = true)]
async fn junk_of_every_kind_and_length_changes_nothing() {
    // In each phase: every kind 0 to 255 at every length 1 to 200, random bytes otherwise; not
    // a 17-byte cookie, the one datagram the client takes unauthenticated, by design.
    let rng = SystemRandom::new();
    let junk = || {
        let mut all = Vec::new();
        for kind in 0..=255u8 {
            for len in 1..=200usize {
                if (kind, len) == (18, 17) {
                    continue;
                }
                let mut d = vec![0u8; len];
                ring::rand::SecureRandom::fill(&rng, &mut d).unwrap();
                d[0] = kind;
                all.push(d);
            }
        }
        all
    };
    for phase in [1u8, 2, 3] {
        let run = Run::start_with("100.128.0.1", false, |s| {
            s.cookies = phase >= 2;
            s.replies = phase == 3;
        });
        run.until(1_000).await;
        assert_eq!(run.state(), phase);
        let sent = run.v4.sent.lock().unwrap().len();
        for d in junk() {
            run.v4.deliver(d);
        }
        run.until(1_500).await;
        assert_eq!(run.state(), phase, "phase {}", phase);
        assert_eq!(run.v4.sent.lock().unwrap().len(), sent, "nothing answered in phase {}", phase);
        assert!(run.v4.punches.lock().unwrap().is_empty());
        // And it goes on as before: in Up the first beat at 3 s asks and is acked.
        if phase == 3 {
            run.until(3_001).await;
            assert_eq!(run.v4.beats_from(0), vec![(3_000, 1)]);
        }
    }
}

#[tokio::test(start_paused = true)]
async fn handshake_takes_one_good_reply_from_its_target_to_the_newest_request() {
    let run = Run::start_with("100.128.0.1, 2a00::5", true, |s| s.replies = false);
    run.until(1).await;
    assert_eq!(run.state(), 2);
    // The handshake runs with the IPv6 target; only it got a request.
    let first = run.v6.sent_of(17)[0].bytes.clone();
    assert!(run.v4.sent_of(17).is_empty());
    // A good reply through the other target is nothing.
    run.v4.deliver(server_reply(&first).0);
    run.until(1_000).await;
    assert_eq!(run.state(), 2);
    // After the resend at 2 s, the reply to the first request is stale.
    run.until(2_001).await;
    let second = run.v6.sent_of(17)[1].bytes.clone();
    run.v6.deliver(server_reply(&first).0);
    run.until(2_500).await;
    assert_eq!(run.state(), 2);
    // A well-signed reply with a wrong confirmation spends the request's key: even the good
    // reply to the same request is then nothing, until the next resend brings a new key.
    run.v6.deliver(server_reply_spoiled(&second, true).0);
    run.v6.deliver(server_reply(&second).0);
    run.until(3_000).await;
    assert_eq!(run.state(), 2);
    run.until(7_001).await;
    let third = run.v6.sent_of(17)[2].bytes.clone();
    assert_ne!(&third[65..97], &second[65..97]);
    let (reply, keys) = server_reply(&third);
    run.server.lock().unwrap().keys = Some(keys);
    run.v6.deliver(reply);
    run.until(7_100).await;
    assert_eq!(run.state(), 3);
    // Up: the primary beats 3 s later asking, and gets its ack.
    run.until(10_100).await;
    assert_eq!(run.v6.beats_from(7_000), vec![(10_001, 1)]);
    assert_eq!(run.state(), 3);
}

#[tokio::test(start_paused = true)]
async fn punch_orders_go_out_through_the_leg_of_their_family() {
    let run = Run::start("100.128.0.1, 2a00::5", true);
    run.until(5_000).await;
    // The session came up through the IPv6 target; orders for either family may come on it.
    let order = |counter: u64, target: &str| run.v6.tagged(24, &punch_body(counter, target.parse().unwrap()));
    run.v6.deliver(order(1, "[2a00::9]:40000"));
    run.v6.deliver(order(2, "100.128.0.9:40000"));
    run.v6.deliver(order(3, "[fd00::9]:40000"));
    run.until(5_001).await;
    assert_eq!(run.v6.punches.lock().unwrap().clone(), vec![(5_000, "[2a00::9]:40000".parse().unwrap())]);
    assert_eq!(run.v4.punches.lock().unwrap().clone(), vec![(5_000, "100.128.0.9:40000".parse().unwrap())]);
}
