//! The heartbeat's Up phase: beats, missed acks, probes, checkpoints after a wake, and what the
//! beat server sends once the session stands.

use tokio::time::Instant;

use super::task::{lower, whole_seconds, Attempt, PendingProbe, Phase, Task, PENDING_ACK_AGE, PUNCHES_PER_WINDOW,
                  PUNCH_WINDOW};
use super::wire;

impl Task {
    pub(super) fn up_work(&mut self, att: &mut Attempt, now: Instant, wake_at: &mut Instant) -> bool {
        let t = self.p.timing.clone();
        // Checkpoints that have come force a beat from every target.
        let (due, later): (Vec<_>, Vec<_>) = att.checkpoints.iter().partition(|(at, _)| *at <= now);
        att.checkpoints = later;
        for (_, ask) in due {
            for target in &mut att.targets {
                target.next_beat = now;
                target.ask |= ask;
            }
        }
        if let Some(at) = att.checkpoints.iter().map(|(at, _)| *at).min() {
            lower(wake_at, at);
        }
        // Missed acks: at once after the first, a second later after the second, dead at the third.
        for target in &mut att.targets {
            if let Some(since) = target.awaiting {
                if now.duration_since(since) >= t.ack_timeout {
                    target.awaiting = None;
                    target.misses += 1;
                    if target.misses >= 3 {
                        target.dead = true;
                        target.misses = 0;
                    } else if target.misses == 1 {
                        target.next_beat = target.next_beat.min(now);
                    } else {
                        let retry = t.second_retry.saturating_sub(t.ack_timeout * 2);
                        target.next_beat = target.next_beat.min(now + retry);
                    }
                }
            }
        }
        if att.targets.iter().all(|x| x.dead) {
            return false;
        }
        let suspended = matches!(self.suspended_until, Some(until) if until > now);
        let mut probing_open = !(att.targets.iter().any(|x| x.probe.is_some()) || !att.checkpoints.is_empty() || att.stale
                                 || suspended);
        for target in &mut att.targets {
            if let Some(probe) = &target.probe {
                if now < probe.deadline {
                    // Silent towards this target while its probe runs.
                    lower(wake_at, probe.deadline);
                    continue;
                }
                // Lost: the router forgot the mapping sooner; rest probing for a while, same rung.
                target.probe = None;
                target.next_probe = now + t.probe_suspension;
                self.suspended_until = Some(now + t.probe_suspension);
                target.next_beat = now;
                target.ask = true;
            } else if !target.probes_done && !target.dead && target.awaiting.is_none() && target.misses == 0
                && probing_open && now >= target.next_probe && target.probe_step < t.probe_ladder.len()
            {
                let silence = t.probe_ladder[target.probe_step];
                let d = wire::build_probe(&mut self.client, whole_seconds(silence), whole_seconds(target.interval));
                target.sock.send(target.addr, &d);
                let deadline = now + silence + t.probe_grace;
                target.probe = Some(PendingProbe { deadline, seq: self.client.sequence, silence });
                target.last_sent = now;
                lower(wake_at, deadline);
                probing_open = false;
                continue;
            }
            if now >= target.next_beat {
                let ask = target.ask || target.misses > 0 || att.stale
                    || now.duration_since(target.last_sent) > t.send_gap_limit
                    || now.duration_since(target.last_heard) >= t.quiet_limit;
                let d = wire::build_beat(&mut self.client, ask, None);
                target.sock.send(target.addr, &d);
                if ask {
                    att.pending_acks.push_back((self.client.sequence, now));
                    target.awaiting = Some(now);
                }
                target.ask = false;
                target.last_sent = now;
                target.next_beat = now + target.interval;
            }
            lower(wake_at, target.next_beat);
            if let Some(since) = target.awaiting {
                lower(wake_at, since + t.ack_timeout);
            }
            // A probe time that has come while probing is held back needs no wake of its own:
            // whatever lifts the hold (an ack, a deadline, a checkpoint) brings a pass.
            if !target.probes_done && target.next_probe > now {
                lower(wake_at, target.next_probe);
            }
        }
        while matches!(att.pending_acks.front(), Some((_, at)) if now.duration_since(*at) > PENDING_ACK_AGE) {
            att.pending_acks.pop_front();
        }
        true
    }

    pub(super) fn on_wake(&mut self, att: &mut Attempt, now: Instant) {
        let t = &self.p.timing;
        match &mut att.phase {
            Phase::Hello { next, .. } => *next = now,
            Phase::Handshake { .. } => {}
            Phase::Up => {
                let probe_from = now + t.checkpoints[3] + self.p.interval;
                let probe_from = probe_from.max(self.suspended_until.unwrap_or(now));
                for target in &mut att.targets {
                    target.next_beat = now;
                    target.ask = true;
                    target.probe = None;
                    target.probe_step = 0;
                    target.probes_done = false;
                    target.interval = self.p.interval;
                    target.next_probe = probe_from;
                }
                att.checkpoints = t.checkpoints.iter().enumerate().map(|(i, d)| (now + *d, i == 0)).collect();
            }
        }
    }

    pub(super) fn become_up(&mut self, att: &mut Attempt, now: Instant) {
        let t = &self.p.timing;
        let primary = match att.phase {
            Phase::Handshake { target, .. } => target,
            _ => 0,
        };
        att.phase = Phase::Up;
        att.stale = false;
        att.last_punch = 0;
        for (i, target) in att.targets.iter_mut().enumerate() {
            target.next_beat = now + t.first_beat;
            target.ask = i == primary;
            target.awaiting = None;
            target.misses = 0;
            target.dead = false;
            target.last_heard = now;
            target.last_sent = now;
            target.next_probe = now + t.first_beat * 2 + target.interval;
            target.probe = None;
        }
    }

    pub(super) fn up_datagram(&mut self, att: &mut Attempt, index: usize, d: &[u8], now: Instant) {
        let t = self.p.timing.clone();
        match d[0] {
            wire::ACK => {
                let waiting: Vec<u64> = att.pending_acks.iter().map(|(s, _)| *s).collect();
                if let Some(seq) = wire::check_ack(&self.client, d, &waiting) {
                    // An ack counts once: a copy of it proves nothing new.
                    att.pending_acks.retain(|(s, _)| *s != seq);
                    let target = &mut att.targets[index];
                    target.last_heard = now;
                    target.awaiting = None;
                    target.misses = 0;
                    target.dead = false;
                    att.stale = false;
                }
            }
            wire::ECHO_REQUEST => {
                if let Some(value) = wire::check_echo_request(&self.client, d) {
                    let target = &mut att.targets[index];
                    target.probe = None;
                    target.last_heard = now;
                    let beat = wire::build_beat(&mut self.client, true, Some(value));
                    target.sock.send(target.addr, &beat);
                    att.pending_acks.push_back((self.client.sequence, now));
                    target.last_sent = now;
                    target.awaiting = Some(now);
                    target.ask = true;
                    target.next_beat = now + t.first_beat;
                }
            }
            wire::STALE_SESSION => {
                // Untagged, so it only hastens a check: one beat at once asking for an ack. Only
                // the ordinary misses of tagged acks end the session; further notices change nothing.
                if wire::check_stale_session(&self.client, d) && !att.stale {
                    att.stale = true;
                    let target = &mut att.targets[index];
                    target.probe = None;
                    target.next_beat = now;
                }
            }
            wire::PUNCH_ORDER => {
                if let Some((dest, counter)) = wire::check_punch_order(&self.client, d, att.last_punch) {
                    att.last_punch = counter;
                    att.targets[index].last_heard = now;
                    while matches!(att.punch_window.front(), Some(at) if now.duration_since(*at) > PUNCH_WINDOW) {
                        att.punch_window.pop_front();
                    }
                    let leg = if dest.is_ipv4() { 0 } else { 1 };
                    let allowed = wire::is_public_punch_target(&dest)
                        || (t.loopback_punch_targets && dest.ip().is_loopback() && dest.port() >= 1024);
                    if let Some(target) = att.targets.iter().find(|x| x.leg == leg) {
                        if allowed && att.punch_window.len() < PUNCHES_PER_WINDOW {
                            att.punch_window.push_back(now);
                            target.sock.punch(dest);
                        }
                    }
                }
            }
            wire::PROBE_ANSWER => {
                let target = &mut att.targets[index];
                let (seq, silence) = match &target.probe {
                    Some(p) => (p.seq, p.silence),
                    None => return,
                };
                if wire::check_probe_answer(&self.client, d, seq) {
                    target.interval = (silence * 3 / 4).clamp(t.interval_floor, t.interval_ceiling);
                    target.probe_step += 1;
                    target.probes_done = target.probe_step >= t.probe_ladder.len();
                    target.probe = None;
                    target.last_heard = now;
                    target.next_beat = now;
                    target.next_probe = now + target.interval * 2;
                }
            }
            _ => {}
        }
    }
}
