//! The heartbeat task: resolves the beat server, completes the signed handshake, beats at an
//! interval that probes tune, counts missed acks and obeys punch orders, starting over with a
//! back-off whenever an attempt fails. It sleeps until its next deadline, a datagram or a wake;
//! between those it costs nothing. Only the task touches its own state.

use std::collections::VecDeque;
use std::net::{IpAddr, SocketAddr, ToSocketAddrs};
use std::sync::atomic::{AtomicU64, AtomicU8, Ordering};
use std::sync::Arc;
use std::time::Duration;

use ring::rand::{SecureRandom, SystemRandom};
use tokio::sync::{mpsc, watch};
use tokio::time::{sleep_until, Instant};

use super::timing::BeatTiming;
use super::wire::{self, BeatClient, RequestKeys};

/// What the task sends and hears through: a carrier socket in the program, a fake in the tests.
pub trait BeatLeg: Send + Sync {
    fn send(&self, to: SocketAddr, bytes: &[u8]);
    /// Copies of datagrams of kinds 18 to 26 from `server` go to `tx`, tagged with `leg`.
    fn set_tap(&self, server: SocketAddr, leg: u8, tx: mpsc::UnboundedSender<(u8, Vec<u8>)>);
    fn clear_tap(&self);
    /// Ten "VELM1 pnch" datagrams towards `to`, 250 ms apart, on their own.
    fn punch(&self, to: SocketAddr);
}

pub struct BeatParams {
    /// Host names or literal addresses, separated by commas.
    pub hosts: String,
    pub port: u16,
    pub server_keys: Vec<[u8; 32]>,
    pub device_key: [u8; 32],
    pub beat_id: u64,
    /// 15 to 240 s.
    pub interval: Duration,
    pub flags: u8,
    pub timing: BeatTiming,
}

pub struct BeatLegs {
    pub v4: Arc<dyn BeatLeg>,
    pub v6: Option<Arc<dyn BeatLeg>>,
}

pub const IDLE: u8 = 0;
pub const HELLO_SENT: u8 = 1;
pub const HANDSHAKE_SENT: u8 = 2;
pub const UP: u8 = 3;

const LONGEST_SLEEP: Duration = Duration::from_secs(3600);
pub(super) const PENDING_ACK_AGE: Duration = Duration::from_secs(10);
pub(super) const PUNCH_WINDOW: Duration = Duration::from_secs(10);
pub(super) const PUNCHES_PER_WINDOW: usize = 10;

pub(super) struct PendingProbe {
    pub(super) deadline: Instant,
    pub(super) seq: u64,
    pub(super) silence: Duration,
}

/// One beat-server address and how the task stands with it.
pub(super) struct Target {
    pub(super) addr: SocketAddr,
    pub(super) leg: u8,
    pub(super) sock: Arc<dyn BeatLeg>,
    pub(super) interval: Duration,
    pub(super) next_beat: Instant,
    pub(super) last_sent: Instant,
    pub(super) last_heard: Instant,
    pub(super) awaiting: Option<Instant>,
    pub(super) misses: u8,
    pub(super) dead: bool,
    pub(super) ask: bool,
    pub(super) probe_step: usize,
    pub(super) probes_done: bool,
    pub(super) next_probe: Instant,
    pub(super) probe: Option<PendingProbe>,
}

pub(super) enum Phase {
    Hello { sent: usize, next: Instant },
    Handshake { request: Option<RequestKeys>, cookie: [u8; 16], target: usize, resend: Instant, first: Instant },
    Up,
}

/// Rebuilt whenever the task starts over.
pub(super) struct Attempt {
    pub(super) targets: Vec<Target>,
    pub(super) phase: Phase,
    pub(super) pending_acks: VecDeque<(u64, Instant)>,
    pub(super) checkpoints: Vec<(Instant, bool)>,
    pub(super) punch_window: VecDeque<Instant>,
    pub(super) last_punch: u64,
    pub(super) stale: bool,
}

enum End {
    Failed,
    Stopped,
}

enum Waited {
    Timer,
    Woken,
    Closed,
}

pub(super) struct Task {
    pub(super) p: BeatParams,
    pub(super) legs: BeatLegs,
    pub(super) client: BeatClient,
    pub(super) suspended_until: Option<Instant>,
    pub(super) last_failure: Option<Instant>,
    pub(super) state: Arc<AtomicU8>,
    pub(super) rng: SystemRandom,
    /// Counts the main loop's passes, for the tests that hold it to its own deadlines.
    pub(super) passes: Option<Arc<AtomicU64>>,
}

pub(super) fn lower(at: &mut Instant, candidate: Instant) {
    if candidate < *at {
        *at = candidate;
    }
}

pub(super) fn whole_seconds(d: Duration) -> u16 {
    d.as_secs().clamp(1, 65535) as u16
}

async fn wait_or_wake(deadline: Instant, wake: &mut watch::Receiver<()>) -> Waited {
    tokio::select! {
        _ = sleep_until(deadline) => Waited::Timer,
        r = wake.changed() => if r.is_ok() { Waited::Woken } else { Waited::Closed },
    }
}

/// Every piece of the host list in order: literals stand for themselves, names are looked up on
/// a blocking thread; a piece that does not resolve is skipped.
async fn resolve(hosts: &str, port: u16) -> Vec<SocketAddr> {
    let mut out = Vec::new();
    for piece in hosts.split(',').map(str::trim).filter(|p| !p.is_empty()) {
        if let Ok(ip) = piece.parse::<IpAddr>() {
            out.push(SocketAddr::new(ip, port));
            continue;
        }
        let name = piece.to_string();
        let found = tokio::task::spawn_blocking(move || {
            (name.as_str(), port).to_socket_addrs().map(|a| a.collect::<Vec<_>>()).unwrap_or_default()
        })
        .await
        .unwrap_or_default();
        out.extend(found);
    }
    out
}

/// Runs until the wake notifier or the datagram channel closes; `state` tells the phase.
pub async fn beat_task(p: BeatParams, legs: BeatLegs, wake: watch::Receiver<()>, state: Arc<AtomicU8>) {
    counted_beat_task(p, legs, wake, state, None).await;
}

pub(crate) async fn counted_beat_task(p: BeatParams, legs: BeatLegs, mut wake: watch::Receiver<()>,
                                      state: Arc<AtomicU8>, passes: Option<Arc<AtomicU64>>) {
    let client = BeatClient::new(&p.device_key, p.beat_id);
    let mut task =
        Task { p, legs, client, suspended_until: None, last_failure: None, state, rng: SystemRandom::new(), passes };
    task.run(&mut wake).await;
}

impl Task {
    fn random(&self, range: Duration) -> Duration {
        let ms = range.as_millis() as u64;
        if ms == 0 {
            return Duration::ZERO;
        }
        let mut b = [0u8; 8];
        // A failing random source leaves the jitter at its start.
        let _ = self.rng.fill(&mut b);
        Duration::from_millis(u64::from_be_bytes(b) % ms)
    }

    async fn run(&mut self, wake: &mut watch::Receiver<()>) {
        loop {
            self.state.store(IDLE, Ordering::Relaxed);
            let addrs = resolve(&self.p.hosts, self.p.port).await;
            // Stopped while resolving (or while a replacement starts): tap nothing, so no late
            // tap of ours can cover the new heartbeat's.
            if wake.has_changed().is_err() {
                return;
            }
            let (tx, mut rx) = mpsc::unbounded_channel();
            let targets = self.targets(&addrs, &tx);
            drop(tx);
            if targets.is_empty() {
                let t = &self.p.timing;
                let wait = t.no_address_wait + self.random(t.no_address_wait);
                if let Waited::Closed = wait_or_wake(Instant::now() + wait, wake).await {
                    return;
                }
                continue;
            }
            let now = Instant::now();
            let mut att = Attempt {
                targets,
                phase: Phase::Hello { sent: 0, next: now },
                pending_acks: VecDeque::new(),
                checkpoints: Vec::new(),
                punch_window: VecDeque::new(),
                last_punch: 0,
                stale: false,
            };
            let end = self.attempt(&mut att, &mut rx, wake).await;
            for t in &att.targets {
                t.sock.clear_tap();
            }
            drop(att);
            if let End::Stopped = end {
                return;
            }
            self.state.store(IDLE, Ordering::Relaxed);
            let now = Instant::now();
            let t = &self.p.timing;
            let floor = match self.last_failure {
                Some(last) if now.duration_since(last) < t.failure_spacing => t.failure_spacing - now.duration_since(last),
                _ => Duration::ZERO,
            };
            let delay = floor.max(self.random(t.failure_jitter));
            self.last_failure = Some(now);
            if let Waited::Closed = wait_or_wake(now + delay, wake).await {
                return;
            }
        }
    }

    /// The first IPv6 address on the IPv6 leg (when there is one) first, then the first IPv4
    /// address; each gets a tap.
    fn targets(&self, addrs: &[SocketAddr], tx: &mpsc::UnboundedSender<(u8, Vec<u8>)>) -> Vec<Target> {
        let now = Instant::now();
        let mut out = Vec::new();
        let mut add = |addr: SocketAddr, leg: u8, sock: &Arc<dyn BeatLeg>| {
            sock.set_tap(addr, leg, tx.clone());
            out.push(Target {
                addr,
                leg,
                sock: sock.clone(),
                interval: self.p.interval,
                next_beat: now,
                last_sent: now,
                last_heard: now,
                awaiting: None,
                misses: 0,
                dead: false,
                ask: false,
                probe_step: 0,
                probes_done: false,
                next_probe: now,
                probe: None,
            });
        };
        if let Some(v6) = &self.legs.v6 {
            if let Some(a) = addrs.iter().find(|a| a.is_ipv6()) {
                add(*a, 1, v6);
            }
        }
        if let Some(a) = addrs.iter().find(|a| a.is_ipv4()) {
            add(*a, 0, &self.legs.v4);
        }
        out
    }

    async fn attempt(&mut self, att: &mut Attempt, rx: &mut mpsc::UnboundedReceiver<(u8, Vec<u8>)>,
                     wake: &mut watch::Receiver<()>) -> End {
        loop {
            let code = match att.phase {
                Phase::Hello { .. } => HELLO_SENT,
                Phase::Handshake { .. } => HANDSHAKE_SENT,
                Phase::Up => UP,
            };
            self.state.store(code, Ordering::Relaxed);
            if let Some(p) = &self.passes {
                p.fetch_add(1, Ordering::Relaxed);
            }
            let now = Instant::now();
            let mut wake_at = now + LONGEST_SLEEP;
            let ok = match att.phase {
                Phase::Hello { .. } => self.hello_work(att, now, &mut wake_at),
                Phase::Handshake { .. } => self.handshake_work(att, now, &mut wake_at),
                Phase::Up => self.up_work(att, now, &mut wake_at),
            };
            if !ok {
                return End::Failed;
            }
            tokio::select! {
                _ = sleep_until(wake_at) => {}
                r = wake.changed() => match r {
                    Ok(()) => self.on_wake(att, Instant::now()),
                    Err(_) => return End::Stopped,
                },
                m = rx.recv() => match m {
                    Some((leg, d)) => self.on_datagram(att, leg, &d, Instant::now()),
                    None => return End::Stopped,
                },
            }
        }
    }

    fn hello_work(&mut self, att: &mut Attempt, now: Instant, wake_at: &mut Instant) -> bool {
        let t = &self.p.timing;
        let late = t.late_hello_spread / 2 + self.random(t.late_hello_spread);
        if let Phase::Hello { sent, next } = &mut att.phase {
            if now >= *next {
                if *sent >= 4 {
                    return false;
                }
                let hello = wire::build_hello();
                for target in &att.targets {
                    target.sock.send(target.addr, &hello);
                }
                let wait = if *sent < 3 { t.hello_gaps[*sent] } else { late };
                *sent += 1;
                *next = now + wait;
            }
            lower(wake_at, *next);
        }
        true
    }

    fn handshake_work(&mut self, att: &mut Attempt, now: Instant, wake_at: &mut Instant) -> bool {
        let t = &self.p.timing;
        let interval = whole_seconds(self.p.interval);
        if let Phase::Handshake { request, cookie, target, resend, first } = &mut att.phase {
            if now.duration_since(*first) >= t.handshake_limit {
                return false;
            }
            if now >= *resend {
                let target = &att.targets[*target];
                target.sock.send(target.addr, &wire::build_hello());
                if let Some((d, keys)) = wire::build_request(&mut self.client, cookie, interval, self.p.flags, &target.addr) {
                    target.sock.send(target.addr, &d);
                    *request = Some(keys);
                }
                *resend = now + t.resend;
            }
            lower(wake_at, *resend);
            lower(wake_at, *first + t.handshake_limit);
        }
        true
    }

    fn on_datagram(&mut self, att: &mut Attempt, leg: u8, d: &[u8], now: Instant) {
        let index = match att.targets.iter().position(|x| x.leg == leg) {
            Some(i) if !d.is_empty() => i,
            _ => return,
        };
        let interval = whole_seconds(self.p.interval);
        let mut up = false;
        match &mut att.phase {
            Phase::Hello { .. } => {
                if d.len() != wire::COOKIE_LEN || d[0] != wire::COOKIE {
                    return;
                }
                let mut cookie = [0u8; 16];
                cookie.copy_from_slice(&d[1..]);
                let target = &att.targets[index];
                let request = match wire::build_request(&mut self.client, &cookie, interval, self.p.flags, &target.addr) {
                    Some((req, keys)) => {
                        target.sock.send(target.addr, &req);
                        Some(keys)
                    }
                    None => None,
                };
                let resend = now + self.p.timing.first_resend;
                att.phase = Phase::Handshake { request, cookie, target: index, resend, first: now };
            }
            Phase::Handshake { request, cookie, target, .. } => {
                if index != *target {
                    return;
                }
                if d.len() == wire::COOKIE_LEN && d[0] == wire::COOKIE {
                    cookie.copy_from_slice(&d[1..]);
                    return;
                }
                if d.len() != wire::REPLY_LEN || d[0] != wire::REPLY {
                    return;
                }
                let mut echoed = [0u8; 8];
                echoed.copy_from_slice(&d[41..49]);
                if u64::from_be_bytes(echoed) != self.client.sequence {
                    return;
                }
                let passes = match request {
                    Some(keys) => wire::check_reply_signature(&self.client, d, &keys.public, &self.p.server_keys),
                    None => false,
                };
                if !passes {
                    return;
                }
                // One reply may spend the ephemeral key; a later good one waits for the resend.
                let keys = request.take().unwrap();
                if wire::verify_signed_reply(&mut self.client, d, keys, &self.p.server_keys) {
                    up = true;
                }
            }
            Phase::Up => self.up_datagram(att, index, d, now),
        }
        if up {
            self.become_up(att, now);
        }
    }

}
