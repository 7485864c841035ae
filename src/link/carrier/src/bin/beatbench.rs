//! The beat server engine's speed and size: the heap it holds for 100,000 registrations and the
//! beats it handles a second on one thread. Clients are made and their datagrams built on other
//! threads beforehand; only the engine's own work is timed and counted. With "--client-idle S" it
//! measures instead what a computer's heartbeat that is up costs between its beats, over S
//! seconds. Prints one line a figure, "name value", for bench/bench_beat.cpp to show beside its goal.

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

/// Processor time of the link library's runtime threads so far, in nanoseconds (their schedstat).
fn link_threads_ns() -> u64 {
    let mut total = 0;
    for task in std::fs::read_dir("/proc/self/task").into_iter().flatten().flatten() {
        let comm = std::fs::read_to_string(task.path().join("comm")).unwrap_or_default();
        if comm.trim() != "velmora-link" {
            continue;
        }
        let stat = std::fs::read_to_string(task.path().join("schedstat")).unwrap_or_default();
        total += stat.split_whitespace().next().and_then(|v| v.parse::<u64>().ok()).unwrap_or(0);
    }
    total
}

/// A heartbeat of the library against an engine on loopback: once it is up, the share of one core
/// its runtime threads take over `seconds` (its beats, acks and probes included).
fn client_idle(seconds: u64) {
    use std::ffi::CString;
    use std::net::UdpSocket;
    use std::sync::atomic::AtomicBool;
    use std::sync::Arc;
    use std::time::Duration;

    let sock = UdpSocket::bind("127.0.0.1:0").expect("a loopback socket");
    sock.set_read_timeout(Some(Duration::from_millis(500))).expect("a read timeout");
    let port = sock.local_addr().expect("its address").port();
    let mut e = engine_new(EngineConfig::default(), &SERVER_SEED).expect("an engine");
    let key = engine_public_key(&e);
    let stop = Arc::new(AtomicBool::new(false));
    let stop_server = stop.clone();
    let started = Instant::now();
    let server = std::thread::spawn(move || {
        let (mut buf, mut reply) = ([0u8; 512], [0u8; 512]);
        while !stop_server.load(Ordering::Relaxed) {
            if let Ok((n, from)) = sock.recv_from(&mut buf) {
                let now = 1_000_000 + started.elapsed().as_millis() as u64;
                let from16 = velmora_link::beat::wire::address16(&from.ip());
                if let Some(m) = engine_handle_datagram(&mut e, &from16, from.port(), &buf[..n], now, &mut reply) {
                    let _ = sock.send_to(&reply[..m], from);
                }
            }
        }
    });
    let cert = CString::new(include_str!("../../testdata/cert.pem")).expect("a certificate");
    let pem = CString::new(include_str!("../../testdata/key.pem")).expect("a key");
    let link = unsafe { velmora_link::ffi::link_new(cert.as_ptr(), pem.as_ptr(), 9) };
    assert!(!link.is_null(), "the carrier serves");
    let hosts = CString::new("127.0.0.1").expect("a host");
    assert!(unsafe {
        velmora_link::beat::link_beat_start(link, hosts.as_ptr(), port, key.as_ptr(), 1, [0x11u8; 32].as_ptr(), 7, 25, 0)
    });
    let until = Instant::now() + Duration::from_secs(10);
    while unsafe { velmora_link::beat::link_beat_state(link) } != 3 && Instant::now() < until {
        std::thread::sleep(Duration::from_millis(20));
    }
    assert_eq!(unsafe { velmora_link::beat::link_beat_state(link) }, 3, "the heartbeat came up");
    let (cpu0, wall0) = (link_threads_ns(), Instant::now());
    std::thread::sleep(Duration::from_secs(seconds));
    let (cpu, wall) = (link_threads_ns() - cpu0, wall0.elapsed());
    let up = unsafe { velmora_link::beat::link_beat_state(link) } == 3;
    unsafe { velmora_link::ffi::link_free(link) };
    stop.store(true, Ordering::Relaxed);
    let _ = server.join();
    println!("client_idle_seconds {}", wall.as_secs());
    println!("client_idle_percent {:.4}", cpu as f64 / wall.as_nanos() as f64 * 100.0);
    println!("client_still_up {}", if up { 1 } else { 0 });
}

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    if args.first().map(String::as_str) == Some("--client-idle") {
        client_idle(args.get(1).and_then(|a| a.parse().ok()).unwrap_or(60));
        return;
    }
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
