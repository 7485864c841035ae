//! The beat server's engine: one registration per client identity, kept up by the heartbeat's
//! datagrams and defended by address-bound cookies, token buckets and limits per path, address,
//! network and in all. It reads no clock and does no input or output: the caller hands it each
//! datagram with its source and the time in milliseconds, and sends what it returns. The program
//! links it but never runs it; the tests' beat server does.

use std::cmp::Reverse;
use std::collections::{BinaryHeap, HashMap};

use ring::hmac;
use ring::rand::{self, SystemRandom};
use ring::signature::{Ed25519KeyPair, KeyPair};

pub mod buckets;
mod handle;
pub mod keys;
mod upkeep;
pub mod wire;

pub use buckets::Rate;
pub use handle::engine_handle_datagram;
pub use keys::{parse_hex32, Addr16, Key32};
pub use upkeep::{engine_fire_timers, engine_introduce, engine_lookup, engine_sweep, is_public_target};

use buckets::TokenBuckets;

/// The engine's limits, kept unchanged for its life. Times are milliseconds.
#[derive(Clone, Debug)]
pub struct EngineConfig {
    pub own_addresses: Vec<(Addr16, u16)>,
    pub max_per_path: usize,
    pub max_per_address: usize,
    pub max_per_prefix: usize,
    pub max_total: usize,
    pub prefix_limit_from: u64,
    pub hs_per_address: Rate,
    pub hs_per_prefix: Rate,
    pub rehandshake_global: Rate,
    pub new_global: Rate,
    pub hello_global: Rate,
    pub unknown_per_address: Rate,
    pub unknown_global: Rate,
    pub unconfirmed_grace: u64,
    pub challenge_gap: u64,
    pub sweep_period: u64,
    pub max_probe_timers: usize,
    pub bucket_count: usize,
    pub intro_per_address: Rate,
    pub intro_per_prefix: Rate,
    pub intro_global: Rate,
    pub probe_delay_min: u16,
    pub probe_delay_max: u16,
}

impl Default for EngineConfig {
    fn default() -> EngineConfig {
        EngineConfig {
            own_addresses: Vec::new(),
            max_per_path: 4,
            max_per_address: 32,
            max_per_prefix: 1024,
            max_total: 1_000_000,
            prefix_limit_from: 0,
            hs_per_address: Rate::new(1.0, 10.0),
            hs_per_prefix: Rate::new(20.0, 200.0),
            rehandshake_global: Rate::new(2000.0, 10000.0),
            new_global: Rate::new(1000.0, 5000.0),
            hello_global: Rate::new(5000.0, 20000.0),
            unknown_per_address: Rate::new(1.0, 5.0),
            unknown_global: Rate::new(500.0, 2000.0),
            unconfirmed_grace: 30_000,
            challenge_gap: 1_000,
            sweep_period: 60_000,
            max_probe_timers: 200_000,
            bucket_count: 65_536,
            // Half a token a second on top of five: never more than ten in any ten seconds.
            intro_per_address: Rate::new(0.5, 5.0),
            intro_per_prefix: Rate::new(2.0, 20.0),
            intro_global: Rate::new(1000.0, 5000.0),
            probe_delay_min: 10,
            probe_delay_max: 300,
        }
    }
}

/// What the engine has seen and done; it only ever adds to them.
#[derive(Clone, Debug, Default, PartialEq, Eq)]
pub struct Counters {
    pub beats: u64,
    pub acks: u64,
    pub handshakes: u64,
    pub cookies: u64,
    pub bad_tags: u64,
    pub outdated: u64,
    pub bad_signatures: u64,
    pub failed_agreements: u64,
    pub bad_cookies: u64,
    pub challenges: u64,
    pub path_changes: u64,
    pub unknown_replies: u64,
    pub unknown_silent: u64,
    pub evictions: u64,
    pub expirations: u64,
    pub hs_limited_address: u64,
    pub hs_limited_prefix: u64,
    pub hs_limited_global: u64,
    pub limited: u64,
    pub dropped: u64,
    pub notices: u64,
    pub intro_limited: u64,
    pub probes: u64,
    pub echoes: u64,
    pub wrong_destination: u64,
}

impl Counters {
    /// Every counter by its name, for a service to publish.
    pub fn pairs(&self) -> [(&'static str, u64); 25] {
        [
            ("beats", self.beats),
            ("acks", self.acks),
            ("handshakes", self.handshakes),
            ("cookies", self.cookies),
            ("bad_tags", self.bad_tags),
            ("outdated", self.outdated),
            ("bad_signatures", self.bad_signatures),
            ("failed_agreements", self.failed_agreements),
            ("bad_cookies", self.bad_cookies),
            ("challenges", self.challenges),
            ("path_changes", self.path_changes),
            ("unknown_replies", self.unknown_replies),
            ("unknown_silent", self.unknown_silent),
            ("evictions", self.evictions),
            ("expirations", self.expirations),
            ("hs_limited_address", self.hs_limited_address),
            ("hs_limited_prefix", self.hs_limited_prefix),
            ("hs_limited_global", self.hs_limited_global),
            ("limited", self.limited),
            ("dropped", self.dropped),
            ("notices", self.notices),
            ("intro_limited", self.intro_limited),
            ("probes", self.probes),
            ("echoes", self.echoes),
            ("wrong_destination", self.wrong_destination),
        ]
    }
}

#[derive(Clone, Copy, Default)]
pub(crate) struct PathSlot {
    pub present: bool,
    pub sequence: u64,
    pub last_heard: u64,
    pub addr: Addr16,
    pub port: u16,
    pub last_challenge: u64,
}

#[derive(Clone, Copy, Default)]
pub(crate) struct Probe {
    pub pending: bool,
    pub deadline: u64,
    pub slot: usize,
    pub sequence: u64,
}

pub(crate) const V4: usize = 0;
pub(crate) const V6: usize = 1;
// Introductions a home takes in any ten seconds, whoever asks.
pub(crate) const INTROS_PER_WINDOW: usize = 10;
pub(crate) const INTRO_WINDOW_MS: u64 = 10_000;

pub(crate) struct Registration {
    pub home: Key32,
    pub beat_id: u64,
    pub latest_sequence: u64,
    pub interval: u64,
    pub made_at: u64,
    pub up: bool,
    pub slots: [PathSlot; 2],
    pub probe: Probe,
    // The MAC key, ready for HMAC; the confirmation key served the reply only and is not kept.
    pub mac: hmac::Key,
    pub notice_counter: u64,
    pub list_pos: usize,
    pub hs_addr: Addr16,
    pub hs_port: u16,
    // Times of the latest introductions, oldest overwritten first.
    pub intro_times: [u64; INTROS_PER_WINDOW],
    pub intro_next: usize,
}

impl Registration {
    pub fn last_heard(&self) -> u64 {
        self.slots.iter().filter(|s| s.present).map(|s| s.last_heard).fold(self.made_at, u64::max)
    }

    pub fn quiet_limit(&self) -> u64 {
        2 * self.interval + 20_000
    }

    pub fn live(&self, now: u64) -> bool {
        self.up && now.saturating_sub(self.last_heard()) <= self.quiet_limit()
    }

    pub fn live_path(&self, slot: &PathSlot, now: u64) -> bool {
        slot.present && now.saturating_sub(slot.last_heard) <= self.quiet_limit()
    }

    pub fn held(&self, now: u64) -> bool {
        self.probe.pending && now <= self.probe.deadline + 15_000
    }

    pub fn alive(&self, now: u64, grace: u64) -> bool {
        self.held(now) || self.live(now) || (!self.up && now.saturating_sub(self.made_at) <= grace)
    }

    /// Higher goes first when room must be made.
    pub fn eviction_score(&self, now: u64, grace: u64) -> f64 {
        let quiet = now.saturating_sub(self.last_heard()) as f64 / self.interval.min(240_000).max(1) as f64;
        let young = 1e12 + now.saturating_sub(self.made_at) as f64;
        if self.held(now) {
            return if self.up { quiet } else { young };
        }
        if self.up {
            if self.live(now) { quiet } else { f64::MAX }
        } else if now.saturating_sub(self.made_at) <= grace {
            young
        } else {
            f64::MAX
        }
    }
}

/// The engine's whole state. Its owner calls one operation at a time.
pub struct Engine {
    pub(crate) config: EngineConfig,
    pub(crate) regs: HashMap<u64, Registration>,
    pub(crate) list: Vec<u64>,
    pub(crate) homes: HashMap<Key32, u64>,
    pub(crate) paths: HashMap<(Addr16, u16), Vec<u64>>,
    // Sets of session ids kept as short vectors: admission bounds each to its limit.
    pub(crate) by_address: HashMap<u128, Vec<u64>>,
    pub(crate) by_prefix: HashMap<u128, Vec<u64>>,
    pub(crate) timers: BinaryHeap<Reverse<(u64, u64, u64)>>,
    pub(crate) hs_per_address: TokenBuckets,
    pub(crate) hs_per_prefix: TokenBuckets,
    pub(crate) unknown_per_address: TokenBuckets,
    pub(crate) intro_per_address: TokenBuckets,
    pub(crate) intro_per_prefix: TokenBuckets,
    pub(crate) rehandshake_global: TokenBuckets,
    pub(crate) new_global: TokenBuckets,
    pub(crate) hello_global: TokenBuckets,
    pub(crate) unknown_global: TokenBuckets,
    pub(crate) intro_global: TokenBuckets,
    pub(crate) cookie_key: hmac::Key,
    pub(crate) signer: Ed25519KeyPair,
    pub(crate) rng: SystemRandom,
    pub(crate) cursor: usize,
    pub(crate) last_sweep: u64,
    pub(crate) counters: Counters,
}

/// Makes an engine, or nothing when the random source gives nothing.
pub fn engine_new(config: EngineConfig, signing_seed: &Key32) -> Option<Engine> {
    let rng = SystemRandom::new();
    let cookie: [u8; 32] = rand::generate(&rng).ok()?.expose();
    let signer = Ed25519KeyPair::from_seed_unchecked(signing_seed).ok()?;
    let n = config.bucket_count.max(1);
    let table = |r: Rate, n: usize| TokenBuckets::new(&rng, n, r);
    Some(Engine {
        hs_per_address: table(config.hs_per_address, n)?,
        hs_per_prefix: table(config.hs_per_prefix, n)?,
        unknown_per_address: table(config.unknown_per_address, n)?,
        intro_per_address: table(config.intro_per_address, n)?,
        intro_per_prefix: table(config.intro_per_prefix, n)?,
        rehandshake_global: table(config.rehandshake_global, 1)?,
        new_global: table(config.new_global, 1)?,
        hello_global: table(config.hello_global, 1)?,
        unknown_global: table(config.unknown_global, 1)?,
        intro_global: table(config.intro_global, 1)?,
        cookie_key: hmac::Key::new(hmac::HMAC_SHA256, &cookie),
        signer,
        rng,
        config,
        regs: HashMap::new(),
        list: Vec::new(),
        homes: HashMap::new(),
        paths: HashMap::new(),
        by_address: HashMap::new(),
        by_prefix: HashMap::new(),
        timers: BinaryHeap::new(),
        cursor: 0,
        last_sweep: 0,
        counters: Counters::default(),
    })
}

pub fn engine_counters(e: &Engine) -> &Counters {
    &e.counters
}

pub fn engine_public_key(e: &Engine) -> Key32 {
    let mut k = [0u8; 32];
    k.copy_from_slice(e.signer.public_key().as_ref());
    k
}

pub fn engine_registrations(e: &Engine) -> usize {
    e.regs.len()
}

/// The earliest probe deadline still in the timers, so a service can sleep until then.
pub fn engine_next_deadline(e: &Engine) -> Option<u64> {
    e.timers.peek().map(|std::cmp::Reverse((deadline, _, _))| *deadline)
}

/// The session of a home key, when it has a registration.
pub fn engine_session_of(e: &Engine, home: &Key32) -> Option<u64> {
    e.homes.get(home).copied()
}

fn drop_from(set: &mut HashMap<u128, Vec<u64>>, key: u128, session: u64) {
    if let Some(ids) = set.get_mut(&key) {
        ids.retain(|&s| s != session);
        if ids.is_empty() {
            set.remove(&key);
        }
    }
}

/// Takes one registration out with all its index entries.
pub fn engine_remove(e: &mut Engine, session: u64) {
    let reg = match e.regs.remove(&session) {
        Some(r) => r,
        None => return,
    };
    let pos = reg.list_pos;
    e.list.swap_remove(pos);
    if let Some(&moved) = e.list.get(pos) {
        if let Some(m) = e.regs.get_mut(&moved) {
            m.list_pos = pos;
        }
    }
    if e.homes.get(&reg.home) == Some(&session) {
        e.homes.remove(&reg.home);
    }
    let path = (reg.hs_addr, reg.hs_port);
    if let Some(ids) = e.paths.get_mut(&path) {
        ids.retain(|&s| s != session);
        if ids.is_empty() {
            e.paths.remove(&path);
        }
    }
    drop_from(&mut e.by_address, buckets::address_key(&reg.hs_addr), session);
    drop_from(&mut e.by_prefix, buckets::prefix_key(&reg.hs_addr), session);
}

pub(crate) fn random_u64(e: &Engine) -> Option<u64> {
    let b: [u8; 8] = rand::generate(&e.rng).ok()?.expose();
    Some(u64::from_be_bytes(b))
}

/// The source check every datagram and every requester passes: a port from 1024, an IPv4 address
/// of the unicast classes, an IPv6 one neither unspecified nor multicast.
pub fn source_ok(addr: &Addr16, port: u16) -> bool {
    if port < 1024 {
        return false;
    }
    if wire::is_v4(addr) {
        (1..=223).contains(&addr[12])
    } else {
        addr.iter().any(|&b| b != 0) && addr[0] != 0xff
    }
}

#[cfg(test)]
mod testrig;
#[cfg(test)]
mod tests;
#[cfg(test)]
mod tests_paths;
#[cfg(test)]
mod tests_upkeep;
