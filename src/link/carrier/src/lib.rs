//! The link library: a QUIC carrier whose streams end at the remote server's local TLS port, the
//! observation of this host's public address, NAT punches, and a dialing side for tests. Reached
//! only through the C interface in `ffi`; everything asynchronous runs on one runtime per process.

use std::future::Future;
use std::sync::Arc;

use once_cell::sync::OnceCell;

pub mod beat;
pub mod certkey;
pub mod endpoint;
pub mod engine;
pub mod ffi;
pub mod magic;
pub mod pinned;
pub mod streams;

pub const ALPN: &[u8] = b"velmora-link/1";

/// One carrier socket with its QUIC endpoint and the UDP port it is bound to.
pub struct CarrierLeg {
    pub endpoint: quinn::Endpoint,
    pub socket: Arc<magic::MagicSocket>,
    pub port: u16,
}

/// What a serving handle owns. Only `link_free` drops it; every other call borrows it, from any
/// thread: endpoints and sockets are shared safely, the beat slot and the hook have mutexes.
pub struct VelmoraLink {
    pub v4: CarrierLeg,
    pub v6: Option<CarrierLeg>,
    pub hook: streams::PortHook,
    pub beat: beat::BeatSlot,
}

static RUNTIME: OnceCell<tokio::runtime::Runtime> = OnceCell::new();

/// The library's runtime, made on first use and never shut down: 2 workers named "velmora-link".
pub fn link_runtime() -> &'static tokio::runtime::Runtime {
    RUNTIME.get_or_init(|| {
        tokio::runtime::Builder::new_multi_thread()
            .worker_threads(2)
            .thread_name("velmora-link")
            .enable_all()
            .build()
            .expect("the link runtime could not be built")
    })
}

/// Runs a body to completion on the calling thread; its sockets and timers are served by the
/// runtime and the tasks it spawns go to the workers. Called from a worker it panics, which the
/// C interface catches.
pub fn blocking<F: Future>(body: F) -> F::Output {
    link_runtime().block_on(body)
}

#[cfg(test)]
mod carrier_tests;
