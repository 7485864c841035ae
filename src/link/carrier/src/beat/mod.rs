//! The heartbeat with the meeting point's beat server: its datagrams (`wire`), keys (`keys`),
//! durations (`timing`) and task (`task`), and the slot of a link handle that holds the one
//! running heartbeat, with the C entries that start, wake, stop and read it.

pub mod keys;
pub mod task;
pub mod timing;
mod up;
pub mod wire;

use std::ffi::CStr;
use std::net::SocketAddr;
use std::os::raw::c_char;
use std::sync::atomic::{AtomicU8, Ordering};
use std::sync::{Arc, Mutex, MutexGuard};
use std::time::Duration;

use tokio::sync::{mpsc, watch};

use crate::magic::{spawn_punch, MagicSocket};
use crate::{link_runtime, VelmoraLink};
use task::{beat_task, BeatLeg, BeatLegs, BeatParams};
use timing::beat_timing_defaults;

/// A carrier socket as the heartbeat's leg.
pub struct SocketLeg(pub Arc<MagicSocket>);

impl BeatLeg for SocketLeg {
    fn send(&self, to: SocketAddr, bytes: &[u8]) {
        // A lost datagram is covered by resends, misses and probe deadlines.
        let _ = self.0.send_side_packet(to, bytes);
    }

    fn set_tap(&self, server: SocketAddr, leg: u8, tx: mpsc::UnboundedSender<(u8, Vec<u8>)>) {
        self.0.set_beat_tap(server, leg, tx);
    }

    fn clear_tap(&self) {
        self.0.clear_beat_tap();
    }

    fn punch(&self, to: SocketAddr) {
        spawn_punch(self.0.clone(), to);
    }
}

/// One running heartbeat: dropping it ends it.
pub struct BeatHandle {
    sockets: Vec<Arc<MagicSocket>>, // their taps have locks of their own
    wake: Option<watch::Sender<()>>, // bumped by link_beat_now under the slot's lock
    state: Arc<AtomicU8>,            // written by the task alone, read by link_beat_state
    task: tokio::task::JoinHandle<()>,
}

impl Drop for BeatHandle {
    fn drop(&mut self) {
        self.task.abort();
        // The notifier closes before the taps go: a task still inside a poll on another worker
        // sees it closed and installs no tap after they were cleared.
        self.wake.take();
        for s in &self.sockets {
            s.clear_beat_tap();
        }
    }
}

/// Empty, or the one heartbeat of a link. The lock is held only to start, wake, stop or read,
/// never across a wait; the sockets' tap locks are taken inside it, never the other way round.
#[derive(Default)]
pub struct BeatSlot {
    running: Mutex<Option<BeatHandle>>,
}

impl BeatSlot {
    fn lock(&self) -> MutexGuard<'_, Option<BeatHandle>> {
        // A holder that failed left nothing half-done that matters here.
        self.running.lock().unwrap_or_else(|e| e.into_inner())
    }

    /// Replaces a running heartbeat. Needs the runtime's context.
    pub fn start(&self, params: BeatParams, v4: Arc<MagicSocket>, v6: Option<Arc<MagicSocket>>) {
        let mut slot = self.lock();
        slot.take();
        let (wake, wake_rx) = watch::channel(());
        let state = Arc::new(AtomicU8::new(0));
        let mut sockets = vec![v4.clone()];
        sockets.extend(v6.iter().cloned());
        let legs = BeatLegs {
            v4: Arc::new(SocketLeg(v4)),
            v6: v6.map(|s| Arc::new(SocketLeg(s)) as Arc<dyn BeatLeg>),
        };
        let task = tokio::spawn(beat_task(params, legs, wake_rx, state.clone()));
        *slot = Some(BeatHandle { sockets, wake: Some(wake), state, task });
    }

    pub fn wake(&self) {
        if let Some(h) = self.lock().as_ref() {
            if let Some(w) = &h.wake {
                w.send_modify(|_| {});
            }
        }
    }

    pub fn stop(&self) {
        let old = self.lock().take();
        drop(old);
    }

    pub fn state(&self) -> u8 {
        match self.lock().as_ref() {
            Some(h) => match h.state.load(Ordering::Relaxed) {
                s @ 0..=3 => s,
                _ => 0,
            },
            None => 0,
        }
    }
}

/// Caught faults write one line and give the entry's fall-back.
fn contained<T>(fallback: T, body: impl FnOnce() -> T) -> T {
    match std::panic::catch_unwind(std::panic::AssertUnwindSafe(body)) {
        Ok(v) => v,
        Err(_) => {
            eprintln!("velmora-link: caught a panic at the FFI boundary \u{2014} falling back");
            fallback
        }
    }
}

/// The interval as the task takes it: 15 to 240 s.
pub fn clamp_interval(seconds: u16) -> Duration {
    Duration::from_secs(u64::from(seconds.clamp(15, 240)))
}

/// # Safety
/// `keys` holds `count` × 32 bytes, `seed` 32, `hosts` is NUL-terminated; all borrowed for the call.
#[no_mangle]
pub unsafe extern "C" fn link_beat_start(link: *const VelmoraLink, hosts: *const c_char, port: u16, keys: *const u8,
                                         count: usize, seed: *const u8, beat_id: u64, interval: u16, flags: u8)
                                         -> bool {
    contained(false, || {
        let link = match link.as_ref() {
            Some(l) => l,
            None => return false,
        };
        let hosts = if hosts.is_null() { None } else { CStr::from_ptr(hosts).to_str().ok() };
        let hosts = match hosts {
            Some(h) if !h.is_empty() => h.to_string(),
            _ => return false,
        };
        if seed.is_null() || keys.is_null() || !(1..=8).contains(&count) || port == 0 {
            return false;
        }
        let server_keys = std::slice::from_raw_parts(keys, count * 32)
            .chunks(32)
            .map(|c| {
                let mut k = [0u8; 32];
                k.copy_from_slice(c);
                k
            })
            .collect();
        let mut device_key = [0u8; 32];
        device_key.copy_from_slice(std::slice::from_raw_parts(seed, 32));
        let params = BeatParams {
            hosts,
            port,
            server_keys,
            device_key,
            beat_id,
            interval: clamp_interval(interval),
            flags,
            timing: beat_timing_defaults(),
        };
        let _context = link_runtime().enter();
        link.beat.start(params, link.v4.socket.clone(), link.v6.as_ref().map(|l| l.socket.clone()));
        true
    })
}

#[no_mangle]
pub unsafe extern "C" fn link_beat_now(link: *const VelmoraLink) {
    contained((), || {
        if let Some(l) = link.as_ref() {
            l.beat.wake();
        }
    })
}

#[no_mangle]
pub unsafe extern "C" fn link_beat_stop(link: *const VelmoraLink) {
    contained((), || {
        if let Some(l) = link.as_ref() {
            l.beat.stop();
        }
    })
}

#[no_mangle]
pub unsafe extern "C" fn link_beat_state(link: *const VelmoraLink) -> u8 {
    contained(0, || link.as_ref().map_or(0, |l| l.beat.state()))
}

#[cfg(test)]
#[path = "../beat_vectors.rs"]
pub(crate) mod vectors;
#[cfg(test)]
#[path = "../beat_wire_tests.rs"]
mod wire_tests;
#[cfg(test)]
#[path = "../beat_fake_server.rs"]
mod fake;
#[cfg(test)]
#[path = "../beat_task_tests.rs"]
mod task_tests;
#[cfg(test)]
#[path = "../beat_slot_tests.rs"]
mod slot_tests;
#[cfg(test)]
#[path = "../beat_engine_tests.rs"]
mod engine_tests;
