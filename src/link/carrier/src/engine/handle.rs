//! What the engine does with each datagram a client sends. Every refusal is silent and counted.

use std::cmp::Reverse;

use ring::hmac;
use ring::signature::{UnparsedPublicKey, ED25519};

use super::buckets::{address_key, prefix_key};
use super::keys::{self, Addr16};
use super::wire::{self, ClientDatagram};
use super::{engine_remove, random_u64, source_ok, Engine, PathSlot, Probe, Registration, INTROS_PER_WINDOW, V4, V6};

fn slot_of(addr: &Addr16) -> usize {
    if wire::is_v4(addr) { V4 } else { V6 }
}

/// Handles one datagram from `addr`:`port` at `now`; the reply, if any, is written to `reply`
/// (at least 129 bytes) and goes back to the source.
pub fn engine_handle_datagram(e: &mut Engine, addr: &Addr16, port: u16, datagram: &[u8], now: u64,
                              reply: &mut [u8]) -> Option<usize> {
    if !source_ok(addr, port) || reply.len() < wire::REPLY_LEN {
        e.counters.dropped += 1;
        return None;
    }
    match wire::parse_client(datagram) {
        None => {
            e.counters.dropped += 1;
            None
        }
        Some(ClientDatagram::Hello) => hello(e, addr, port, now, reply),
        Some(ClientDatagram::Handshake(d)) => handshake(e, addr, port, d, now, reply),
        Some(ClientDatagram::Beat { session, sequence, flags, token }) => {
            beat(e, addr, port, datagram, session, sequence, flags, token, now, reply)
        }
        Some(ClientDatagram::Probe { session, sequence, interval_s, delay_s }) => {
            probe(e, addr, port, datagram, session, sequence, interval_s, delay_s, now);
            None
        }
    }
}

fn hello(e: &mut Engine, addr: &Addr16, port: u16, now: u64, reply: &mut [u8]) -> Option<usize> {
    if !e.hello_global.take(0, now) {
        e.counters.limited += 1;
        return None;
    }
    e.counters.cookies += 1;
    let cookie = keys::cookie_mac(&e.cookie_key, addr, port, keys::minute(now));
    Some(wire::write_cookie(reply, &cookie))
}

fn handshake(e: &mut Engine, addr: &Addr16, port: u16, d: &[u8], now: u64, reply: &mut [u8]) -> Option<usize> {
    if !keys::cookie_good(&e.cookie_key, addr, port, now, &d[1..17]) {
        e.counters.bad_cookies += 1;
        return None;
    }
    if !e.hs_per_address.take(address_key(addr), now) {
        e.counters.hs_limited_address += 1;
        return None;
    }
    if now >= e.config.prefix_limit_from && !e.hs_per_prefix.take(prefix_key(addr), now) {
        e.counters.hs_limited_prefix += 1;
        return None;
    }
    let mut home = [0u8; 32];
    home.copy_from_slice(&d[17..49]);
    let beat_id = wire::be64(&d[49..57]);
    let sequence = wire::be64(&d[57..65]);
    let mut client_x = [0u8; 32];
    client_x.copy_from_slice(&d[65..97]);
    let grace = e.config.unconfirmed_grace;
    let alive = e.homes.get(&home).and_then(|s| e.regs.get(s)).filter(|r| r.alive(now, grace));
    match alive {
        Some(r) => {
            let older = beat_id < r.beat_id || (beat_id == r.beat_id && r.latest_sequence >= sequence);
            if !e.rehandshake_global.take(0, now) {
                e.counters.hs_limited_global += 1;
                return None;
            }
            if older {
                e.counters.outdated += 1;
                return None;
            }
        }
        None => {
            if !e.new_global.take(0, now) {
                e.counters.hs_limited_global += 1;
                return None;
            }
        }
    }
    let mut signed = [0u8; 131];
    signed[..13].copy_from_slice(keys::HANDSHAKE_LABEL);
    signed[13..].copy_from_slice(&d[..118]);
    if UnparsedPublicKey::new(&ED25519, &home).verify(&signed, &d[118..182]).is_err() {
        e.counters.bad_signatures += 1;
        return None;
    }
    if !e.config.own_addresses.is_empty() {
        let dest: (Addr16, u16) = (d[100..116].try_into().ok()?, wire::be16(&d[116..118]));
        if !e.config.own_addresses.contains(&dest) {
            e.counters.wrong_destination += 1;
            return None;
        }
    }
    let (server_x, session_keys) = match keys::server_agree(&e.rng, &home, &client_x, beat_id) {
        Some(k) => k,
        None => {
            e.counters.failed_agreements += 1;
            return None;
        }
    };
    if let Some(old) = e.homes.get(&home).copied() {
        engine_remove(e, old);
    }
    if !admit(e, addr, port, now) {
        return None;
    }
    // A random source that fails here refuses the handshake like a failed agreement.
    let session = loop {
        match random_u64(e) {
            Some(0) => continue,
            Some(s) if e.regs.contains_key(&s) => continue,
            Some(s) => break s,
            None => {
                e.counters.failed_agreements += 1;
                return None;
            }
        }
    };
    let interval_s = wire::be16(&d[97..99]) as u64;
    let interval = if d[99] & 1 != 0 { 600_000 } else { interval_s.clamp(15, 240) * 1000 };
    let mut slots = [PathSlot::default(); 2];
    slots[slot_of(addr)] =
        PathSlot { present: true, sequence, last_heard: now, addr: *addr, port, last_challenge: 0 };
    e.regs.insert(session, Registration {
        home,
        beat_id,
        latest_sequence: sequence,
        interval,
        made_at: now,
        up: false,
        slots,
        probe: Probe::default(),
        mac: hmac::Key::new(hmac::HMAC_SHA256, &session_keys.mac),
        notice_counter: 0,
        list_pos: e.list.len(),
        hs_addr: *addr,
        hs_port: port,
        intro_times: [0; INTROS_PER_WINDOW],
        intro_next: 0,
    });
    e.list.push(session);
    e.homes.insert(home, session);
    e.paths.entry((*addr, port)).or_default().push(session);
    e.by_address.entry(address_key(addr)).or_default().push(session);
    e.by_prefix.entry(prefix_key(addr)).or_default().push(session);
    e.counters.handshakes += 1;
    let confirm = keys::confirmation_tag(&session_keys.confirm, session, sequence);
    Some(wire::write_reply(reply, &e.signer, session, &server_x, sequence, &confirm, &home, &client_x))
}

/// Up to 32 members of a set in set order from a random starting point.
fn from_random_start(e: &Engine, ids: &[u64]) -> Vec<u64> {
    let start = random_u64(e).unwrap_or(0) % ids.len().max(1) as u64;
    (0..ids.len().min(32)).map(|i| ids[(start as usize + i) % ids.len()]).collect()
}

/// Evicts until the source's path, address and prefix and the whole table have room. False when
/// a limit leaves nothing to evict (a limit of 0), which refuses the handshake.
fn admit(e: &mut Engine, addr: &Addr16, port: u16, now: u64) -> bool {
    let c = &e.config;
    let (per_path, per_address, per_prefix, total) = (c.max_per_path, c.max_per_address, c.max_per_prefix, c.max_total);
    loop {
        let on_path = e.paths.get(&(*addr, port)).map(Vec::as_slice).unwrap_or(&[]);
        let on_address = e.by_address.get(&address_key(addr)).map(Vec::as_slice).unwrap_or(&[]);
        let on_prefix = e.by_prefix.get(&prefix_key(addr)).map(Vec::as_slice).unwrap_or(&[]);
        let candidates: Vec<u64> = if on_path.len() >= per_path {
            on_path.to_vec()
        } else if on_address.len() >= per_address {
            from_random_start(e, on_address)
        } else if on_prefix.len() >= per_prefix {
            from_random_start(e, on_prefix)
        } else if e.list.len() >= total {
            let n = e.list.len();
            (0..n.min(32)).map(|_| e.list[(random_u64(e).unwrap_or(0) % n as u64) as usize]).collect()
        } else {
            return true;
        };
        let grace = e.config.unconfirmed_grace;
        let mut worst: Option<(f64, u64)> = None;
        for s in candidates {
            let score = e.regs[&s].eviction_score(now, grace);
            if worst.map_or(true, |(w, _)| score >= w) {
                worst = Some((score, s));
            }
        }
        match worst {
            Some((_, s)) => {
                engine_remove(e, s);
                e.counters.evictions += 1;
            }
            None => return false,
        }
    }
}

#[allow(clippy::too_many_arguments)]
fn beat(e: &mut Engine, addr: &Addr16, port: u16, d: &[u8], session: u64, sequence: u64, flags: u8,
        token: Option<u64>, now: u64, reply: &mut [u8]) -> Option<usize> {
    let reg = match e.regs.get_mut(&session) {
        Some(r) => r,
        None => {
            if flags & wire::BEAT_ASKS_ACK == 0 {
                e.counters.unknown_silent += 1;
                return None;
            }
            if !e.unknown_per_address.take(address_key(addr), now) || !e.unknown_global.take(0, now) {
                e.counters.limited += 1;
                return None;
            }
            e.counters.unknown_replies += 1;
            return Some(wire::write_unknown_session(reply, session));
        }
    };
    let slot = &mut reg.slots[slot_of(addr)];
    let same_path = slot.present && slot.addr == *addr && slot.port == port;
    // A replay on the known path is outdated whatever its tag says.
    if same_path && sequence <= slot.sequence {
        e.counters.outdated += 1;
        return None;
    }
    if !wire::tag_good(&reg.mac, d) {
        e.counters.bad_tags += 1;
        return None;
    }
    let slot = &mut reg.slots[slot_of(addr)];
    if !same_path {
        let good = token.map_or(false, |t| keys::path_token_good(&e.cookie_key, session, addr, port, now, t));
        let accept = good && (!slot.present || slot.sequence < sequence);
        if !accept {
            if slot.last_challenge != 0 && now.saturating_sub(slot.last_challenge) < e.config.challenge_gap {
                e.counters.limited += 1;
                return None;
            }
            slot.last_challenge = now.max(1);
            e.counters.challenges += 1;
            let t = keys::path_token(&e.cookie_key, session, addr, port, keys::minute(now));
            return Some(wire::write_path_challenge(reply, &reg.mac, session, t));
        }
        slot.present = true;
        slot.addr = *addr;
        slot.port = port;
        e.counters.path_changes += 1;
    }
    slot.sequence = sequence;
    slot.last_heard = now;
    reg.latest_sequence = reg.latest_sequence.max(sequence);
    reg.up = true;
    e.counters.beats += 1;
    if flags & wire::BEAT_ASKS_ACK != 0 {
        e.counters.acks += 1;
        return Some(wire::write_beat_ack(reply, &reg.mac, session, sequence));
    }
    None
}

#[allow(clippy::too_many_arguments)]
fn probe(e: &mut Engine, addr: &Addr16, port: u16, d: &[u8], session: u64, sequence: u64, interval_s: u16,
         delay_s: u16, now: u64) {
    let reg = match e.regs.get_mut(&session) {
        Some(r) => r,
        None => {
            e.counters.unknown_silent += 1;
            return;
        }
    };
    let which = slot_of(addr);
    let slot = reg.slots[which];
    if !slot.present {
        return;
    }
    if slot.addr != *addr || slot.port != port || slot.sequence >= sequence {
        e.counters.outdated += 1;
        return;
    }
    if !wire::tag_good(&reg.mac, d) {
        e.counters.bad_tags += 1;
        return;
    }
    if reg.probe.pending || e.timers.len() >= e.config.max_probe_timers {
        e.counters.limited += 1;
        return;
    }
    let s = &mut reg.slots[which];
    s.sequence = sequence;
    s.last_heard = now;
    reg.latest_sequence = reg.latest_sequence.max(sequence);
    reg.up = true;
    reg.interval = interval_s.clamp(15, 240) as u64 * 1000;
    let (lo, hi) = (e.config.probe_delay_min, e.config.probe_delay_max.max(e.config.probe_delay_min));
    let delay = delay_s.clamp(lo, hi) as u64 * 1000;
    reg.probe = Probe { pending: true, deadline: now + delay, slot: which, sequence };
    e.timers.push(Reverse((now + delay, session, sequence)));
    e.counters.probes += 1;
}
