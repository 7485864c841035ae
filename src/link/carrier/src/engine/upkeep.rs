//! What the beat server calls besides handing datagrams over: probe echoes whose delay has
//! passed, the paced sweep of dead registrations, look-ups and introductions.

use super::buckets::{address_key, prefix_key};
use super::keys::{Addr16, Key32};
use super::wire;
use super::{engine_remove, source_ok, Engine, INTROS_PER_WINDOW, INTRO_WINDOW_MS};

/// A datagram to send and where to.
pub type Outgoing = (Addr16, u16, Vec<u8>);

/// The echoes of every probe due by `now`. Entries of removed or replaced probes vanish.
pub fn engine_fire_timers(e: &mut Engine, now: u64) -> Vec<Outgoing> {
    let mut out = Vec::new();
    while let Some(&std::cmp::Reverse((deadline, session, sequence))) = e.timers.peek() {
        if deadline > now {
            break;
        }
        e.timers.pop();
        let reg = match e.regs.get_mut(&session) {
            Some(r) => r,
            None => continue,
        };
        if !reg.probe.pending || reg.probe.deadline != deadline || reg.probe.sequence != sequence {
            continue;
        }
        reg.probe.pending = false;
        let slot = reg.slots[reg.probe.slot];
        if slot.present {
            out.push((slot.addr, slot.port, wire::probe_echo(&reg.mac, session, sequence)));
            e.counters.echoes += 1;
        }
    }
    out
}

/// Removes dead registrations, visiting the whole list about once per sweep period however often
/// it is called.
pub fn engine_sweep(e: &mut Engine, now: u64) {
    if now <= e.last_sweep || e.list.is_empty() {
        e.last_sweep = now;
        return;
    }
    let n = e.list.len() as u128;
    let period = e.config.sweep_period.max(1) as u128;
    let elapsed = (now - e.last_sweep) as u128;
    let visits = ((elapsed * n / period).min(n) as usize).max(1);
    e.last_sweep = now;
    let grace = e.config.unconfirmed_grace;
    for _ in 0..visits {
        if e.list.is_empty() {
            break;
        }
        if e.cursor >= e.list.len() {
            e.cursor = 0;
        }
        let session = e.list[e.cursor];
        if e.regs[&session].alive(now, grace) {
            e.cursor += 1;
        } else {
            // The last id moves into this position and is the next one visited.
            engine_remove(e, session);
            e.counters.expirations += 1;
        }
    }
}

/// The live paths of a home's registration, IPv4 first; empty when it never came up.
pub fn engine_lookup(e: &Engine, home: &Key32, now: u64) -> Vec<(Addr16, u16)> {
    let reg = match e.homes.get(home).and_then(|s| e.regs.get(s)) {
        Some(r) if r.up => r,
        _ => return Vec::new(),
    };
    reg.slots.iter().filter(|s| reg.live_path(s, now)).map(|s| (s.addr, s.port)).collect()
}

/// A public address and a port from 1024: nothing else is ever named in a punch notice. The same
/// test the computer applies to the punch orders it takes.
pub fn is_public_target(a: &Addr16, port: u16) -> bool {
    let ip = if wire::is_v4(a) {
        std::net::IpAddr::V4(std::net::Ipv4Addr::new(a[12], a[13], a[14], a[15]))
    } else {
        std::net::IpAddr::V6(std::net::Ipv6Addr::from(*a))
    };
    crate::beat::wire::is_public_punch_target(&std::net::SocketAddr::new(ip, port))
}

/// Punch notices telling each live path of a home where the requester is. Refused, with nothing
/// made, for a requester that is not a public target, a home without a live path, a requester or
/// network over its budget, or a home that had its ten introductions in the last ten seconds.
pub fn engine_introduce(e: &mut Engine, home: &Key32, req_addr: &Addr16, req_port: u16, now: u64) -> Vec<Outgoing> {
    if !source_ok(req_addr, req_port) || !is_public_target(req_addr, req_port) {
        return Vec::new();
    }
    let session = match e.homes.get(home) {
        Some(&s) => s,
        None => return Vec::new(),
    };
    {
        let reg = &e.regs[&session];
        if !reg.up || !reg.slots.iter().any(|s| reg.live_path(s, now)) {
            return Vec::new();
        }
        // The oldest of the last ten introductions still inside the window: the home is full.
        let oldest = reg.intro_times[reg.intro_next];
        if oldest != 0 && now.saturating_sub(oldest) < INTRO_WINDOW_MS {
            e.counters.intro_limited += 1;
            return Vec::new();
        }
    }
    if !e.intro_per_address.take(address_key(req_addr), now)
        || !e.intro_per_prefix.take(prefix_key(req_addr), now)
        || !e.intro_global.take(0, now)
    {
        e.counters.intro_limited += 1;
        return Vec::new();
    }
    let reg = e.regs.get_mut(&session).expect("the home index names a registration");
    reg.intro_times[reg.intro_next] = now.max(1);
    reg.intro_next = (reg.intro_next + 1) % INTROS_PER_WINDOW;
    reg.notice_counter += 1;
    let counter = reg.notice_counter;
    let out: Vec<Outgoing> = reg
        .slots
        .iter()
        .filter(|s| reg.live_path(s, now))
        .map(|s| (s.addr, s.port, wire::punch_notice(&reg.mac, session, counter, req_addr, req_port)))
        .collect();
    e.counters.notices += out.len() as u64;
    out
}
