//! The beat server engine's speed and size: the heap it holds for 100,000 registrations and the
//! beats it handles a second on one thread. Clients are made and their datagrams built on other
//! threads beforehand; only the engine's own work is timed and counted. Prints one line a figure,
//! "name value", for bench/bench_beat.cpp to show beside its goal.

use std::alloc::{GlobalAlloc, Layout, System};
use std::sync::atomic::{AtomicIsize, Ordering};
use std::time::Instant;

use velmora_link::engine::{self, *};

// The tests' client, written from the datagram layout; it finds the engine's names here.
#[path = "../engine/testrig.rs"]
#[allow(dead_code)]
mod testrig;
use testrig::{v4, Client, SERVER_SEED};

/// Counts the bytes on the heap, so the engine's share can be told from the process's.
struct Counting;
static IN_USE: AtomicIsize = AtomicIsize::new(0);

unsafe impl GlobalAlloc for Counting {
    unsafe fn alloc(&self, l: Layout) -> *mut u8 {
        IN_USE.fetch_add(l.size() as isize, Ordering::Relaxed);
        System.alloc(l)
    }
    unsafe fn dealloc(&self, p: *mut u8, l: Layout) {
        IN_USE.fetch_sub(l.size() as isize, Ordering::Relaxed);
        System.dealloc(p, l)
    }
    unsafe fn realloc(&self, p: *mut u8, l: Layout, new: usize) -> *mut u8 {
        IN_USE.fetch_add(new as isize - l.size() as isize, Ordering::Relaxed);
        System.realloc(p, l, new)
    }
}

#[global_allocator]
static HEAP: Counting = Counting;

/// Registrations measured unless the command line names another count.
const DEFAULT_HOMES: usize = 100_000;
const BEATS_EACH: usize = 5;

fn source(i: usize) -> (engine::Addr16, u16) {
    (v4(100, 128 + (i >> 16) as u8, (i >> 8) as u8, i as u8), 20_000 + (i % 1000) as u16)
}

/// Runs `f` over the items on every core but one, in order-keeping chunks.
fn parallel<T: Send, R: Send>(items: Vec<T>, f: impl Fn(T) -> R + Sync) -> Vec<R> {
    let workers = std::thread::available_parallelism().map(|n| n.get()).unwrap_or(2).max(2) - 1;
    let chunk = (items.len() + workers - 1) / workers;
    let mut chunks: Vec<Vec<T>> = Vec::new();
    let mut items = items.into_iter().peekable();
    while items.peek().is_some() {
        chunks.push(items.by_ref().take(chunk.max(1)).collect());
    }
    std::thread::scope(|s| {
        let f = &f;
        let handles: Vec<_> =
            chunks.into_iter().map(|c| s.spawn(move || c.into_iter().map(f).collect::<Vec<R>>())).collect();
        handles.into_iter().flat_map(|h| h.join().expect("a worker")).collect()
    })
}

fn main() {
    let homes: usize = std::env::args().nth(1).and_then(|a| a.parse().ok()).filter(|&n| n > 0).unwrap_or(DEFAULT_HOMES);
    let plenty = Rate::new(1e9, 1e9);
    let config = EngineConfig {
        max_total: 2 * homes,
        max_per_path: 1000,
        max_per_address: 1000,
        max_per_prefix: 100_000,
        hs_per_address: plenty,
        hs_per_prefix: plenty,
        new_global: plenty,
        rehandshake_global: plenty,
        hello_global: plenty,
        ..EngineConfig::default()
    };
    let heap_before_engine = IN_USE.load(Ordering::Relaxed);
    let mut e = engine::engine_new(config, &SERVER_SEED).expect("an engine");
    let server_key = engine::engine_public_key(&e);
    let empty_engine = IN_USE.load(Ordering::Relaxed) - heap_before_engine;

    let now = 1000;
    let mut reply = [0u8; 129];
    let cookies: Vec<(usize, Vec<u8>)> = (0..homes)
        .map(|i| {
            let (a, p) = source(i);
            let n = engine::engine_handle_datagram(&mut e, &a, p, &Client::hello(), now, &mut reply).expect("a cookie");
            (i, reply[1..n].to_vec())
        })
        .collect();
    let built: Vec<(Client, Vec<u8>)> = parallel(cookies, |(i, cookie)| {
        let mut c = Client::new(i as u32, 1);
        let hs = c.handshake(&cookie, 25, 0, (v4(198, 51, 100, 1), 8753));
        (c, hs)
    });
    let mut replies: Vec<[u8; 129]> = Vec::with_capacity(homes);
    let heap_before = IN_USE.load(Ordering::Relaxed);
    let t = Instant::now();
    for (i, (_, hs)) in built.iter().enumerate() {
        let (a, p) = source(i);
        engine::engine_handle_datagram(&mut e, &a, p, hs, now, &mut reply).expect("a reply");
        replies.push(reply);
    }
    let handshake_s = t.elapsed().as_secs_f64();
    let held = IN_USE.load(Ordering::Relaxed) - heap_before + empty_engine;
    assert_eq!(engine::engine_registrations(&e), homes);

    let with_replies: Vec<(Client, [u8; 129])> = built.into_iter().map(|(c, _)| c).zip(replies).collect();
    let clients: Vec<Client> = parallel(with_replies, |(mut c, r)| {
        assert!(c.accept(&r, &server_key), "a reply the client takes");
        c
    });
    // Every beat asks for an ack: the engine checks one tag and makes one per beat.
    let beats: Vec<Vec<Vec<u8>>> = parallel(clients, |mut c| (0..BEATS_EACH).map(|_| c.beat(1, None)).collect());
    let t = Instant::now();
    let mut acks = 0usize;
    for round in 0..BEATS_EACH {
        for (i, b) in beats.iter().enumerate() {
            let (a, p) = source(i);
            if let Some(n) = engine::engine_handle_datagram(&mut e, &a, p, &b[round], 2000 + round as u64, &mut reply) {
                acks += (reply[0] == wire::BEAT_ACK && n == wire::BEAT_ACK_LEN) as usize;
            }
        }
    }
    let beat_s = t.elapsed().as_secs_f64();
    assert_eq!(acks, homes * BEATS_EACH, "every beat acknowledged");

    println!("registrations {}", homes);
    println!("heap_mib {:.1}", held as f64 / (1024.0 * 1024.0));
    println!("beats_per_second {:.0}", (homes * BEATS_EACH) as f64 / beat_s);
    println!("handshakes_per_second {:.0}", homes as f64 / handshake_s);
}
