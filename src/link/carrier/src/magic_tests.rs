use super::*;

use std::future::Future;
use std::pin::Pin;
use std::time::Instant;

fn addr(text: &str) -> SocketAddr {
    text.parse().unwrap()
}

fn beat(kind: u8, len: usize) -> Vec<u8> {
    let mut d = vec![0xabu8; len];
    d[0] = kind;
    d
}

/// The socket's tap with a fresh channel; the receiver shows what was tapped.
fn tapped_socket(server: SocketAddr, leg: u8) -> (Arc<MagicSocket>, mpsc::UnboundedReceiver<(u8, Vec<u8>)>) {
    let sock = bind_magic_v4().unwrap();
    let (tx, rx) = mpsc::unbounded_channel();
    sock.set_beat_tap(server, leg, tx);
    (sock, rx)
}

fn drain(rx: &mut mpsc::UnboundedReceiver<(u8, Vec<u8>)>) -> Vec<(u8, Vec<u8>)> {
    let mut out = Vec::new();
    while let Ok(item) = rx.try_recv() {
        out.push(item);
    }
    out
}

#[tokio::test]
async fn tap_takes_heartbeat_datagrams_only_by_size_kind_and_source() {
    let server = addr("198.51.100.7:8753");
    // (datagram, source, tapped)
    let cases: Vec<(&str, Vec<u8>, SocketAddr, bool)> = vec![
        ("200 bytes, kind 20", beat(20, 200), server, true),
        ("201 bytes", beat(20, 201), server, false),
        ("kind 18, the lowest", beat(18, 40), server, true),
        ("kind 26, the highest", beat(26, 40), server, true),
        ("kind 17", beat(17, 40), server, false),
        ("kind 27", beat(27, 40), server, false),
        ("one byte", vec![21], server, true),
        ("empty", vec![], server, false),
        ("same address, another port", beat(21, 34), addr("198.51.100.7:8754"), false),
        ("another address", beat(21, 34), addr("198.51.100.8:8753"), false),
    ];
    for (name, datagram, source, tapped) in cases {
        let (sock, mut rx) = tapped_socket(server, 1);
        sock.examine(&datagram, &source);
        let got = drain(&mut rx);
        if tapped {
            assert_eq!(got, vec![(1, datagram.clone())], "{}", name);
        } else {
            assert!(got.is_empty(), "{}", name);
        }
    }
}

#[tokio::test]
async fn tap_can_be_replaced_and_cleared() {
    let server = addr("198.51.100.7:8753");
    let (sock, mut first) = tapped_socket(server, 0);
    let (tx, mut second) = mpsc::unbounded_channel();
    sock.set_beat_tap(server, 1, tx);
    // The first channel lost its only sender.
    assert!(first.recv().await.is_none());
    sock.examine(&beat(19, 34), &server);
    assert_eq!(drain(&mut second).len(), 1);
    sock.clear_beat_tap();
    sock.examine(&beat(19, 34), &server);
    assert!(second.recv().await.is_none());
    // Without a tap nothing is kept and nothing fails.
    sock.examine(&beat(19, 34), &server);
}

#[tokio::test]
async fn observation_replies_from_the_expected_source() {
    let door = addr("203.0.113.5:8752");
    // (reply, source, observation running, address stored)
    let cases: Vec<(&str, &[u8], SocketAddr, bool, Option<&str>)> = vec![
        ("plain", b"VELM1 obs=100.128.0.9:40000", door, true, Some("100.128.0.9:40000")),
        ("spaces around", b"VELM1 obs=  100.128.0.9:40000  ", door, true, Some("100.128.0.9:40000")),
        ("trailing line feed", b"VELM1 obs=100.128.0.9:40000\n", door, true, Some("100.128.0.9:40000")),
        ("IPv6 with scope", b"VELM1 obs=[2001:db8::5%2]:7", door, true, Some("[2001:db8::5%2]:7")),
        ("junk text", b"VELM1 obs=nowhere", door, true, None),
        ("no text", b"VELM1 obs=", door, true, None),
        ("not UTF-8", b"VELM1 obs=\xff1.2.3.4:5", door, true, None),
        ("another port of the door", b"VELM1 obs=100.128.0.9:40000", addr("203.0.113.5:8753"), true, None),
        ("no observation running", b"VELM1 obs=100.128.0.9:40000", door, false, None),
        ("other prefix", b"VELM1 obs?100.128.0.9:40000", door, true, None),
    ];
    for (name, reply, source, running, stored) in cases {
        let sock = bind_magic_v4().unwrap();
        if running {
            *sock.expected.lock().unwrap() = Some(door);
        }
        let mut watcher = sock.observed.subscribe();
        sock.examine(reply, &source);
        assert_eq!(watcher.has_changed().unwrap(), stored.is_some(), "{}", name);
        assert_eq!(*watcher.borrow_and_update(), stored.map(addr), "{}", name);
    }
}

#[tokio::test]
async fn coalesced_datagrams_are_examined_one_by_one() {
    let server = addr("198.51.100.7:8753");
    let (sock, mut rx) = tapped_socket(server, 0);
    // Three 50-byte segments and a short last one, as a receive with segmentation offload fills.
    let mut buf = Vec::new();
    buf.extend(beat(20, 50));
    buf.extend(beat(0x40, 50)); // QUIC-looking: neither tapped nor an observation
    buf.extend(beat(21, 50));
    buf.extend(beat(22, 10));
    let mut room = buf.clone();
    room.extend(vec![0u8; 100]); // the buffer is larger than what was received
    sock.examine_buffer(&room, buf.len(), 50, &server);
    let got: Vec<u8> = drain(&mut rx).iter().map(|(_, d)| d[0]).collect();
    assert_eq!(got, vec![20, 21, 22]);
    // Without a segment size the buffer is one datagram: 160 bytes of kind 20.
    sock.examine_buffer(&buf, buf.len(), 0, &server);
    assert_eq!(drain(&mut rx).iter().map(|(_, d)| d.len()).collect::<Vec<_>>(), vec![160]);
    // A reported length beyond the buffer is cut to the buffer.
    sock.examine_buffer(&buf[..30], 1000, 0, &server);
    assert_eq!(drain(&mut rx).iter().map(|(_, d)| d.len()).collect::<Vec<_>>(), vec![30]);
}

/// Polls the QUIC side's receive once it is ready, as the endpoint's driver does.
struct Receive<'a> {
    side: &'a QuicSide,
    buf: &'a mut [u8],
    meta: &'a mut [RecvMeta],
}

impl Future for Receive<'_> {
    type Output = io::Result<usize>;
    fn poll(self: Pin<&mut Self>, cx: &mut Context<'_>) -> Poll<Self::Output> {
        let this = self.get_mut();
        let mut bufs = [IoSliceMut::new(this.buf)];
        this.side.poll_recv(cx, &mut bufs, this.meta)
    }
}

#[tokio::test]
async fn tapped_datagrams_still_reach_the_quic_endpoint() {
    let server = tokio::net::UdpSocket::bind("127.0.0.1:0").await.unwrap();
    let (sock, mut rx) = tapped_socket(server.local_addr().unwrap(), 0);
    let side = QuicSide::new(sock.clone());
    let port = sock.local_addr().unwrap().port();
    let datagram = beat(20, 64);
    server.send_to(&datagram, ("127.0.0.1", port)).await.unwrap();
    let mut buf = vec![0u8; 65536];
    let mut meta = [RecvMeta::default()];
    let n = Receive { side: &side, buf: &mut buf, meta: &mut meta }.await.unwrap();
    assert_eq!(n, 1);
    assert_eq!(&buf[..meta[0].len], &datagram[..]);
    assert_eq!(drain(&mut rx), vec![(0, datagram)]);
}

/// A rendezvous door on loopback that answers the first `answer_on`-th request after `delay`,
/// from `reply_from` (its own socket when None). Returns its address and the request count.
async fn door(answer_on: usize, delay: Duration, reply_from: Option<tokio::net::UdpSocket>, text: &'static str)
              -> (SocketAddr, Arc<std::sync::atomic::AtomicUsize>) {
    let sock = Arc::new(tokio::net::UdpSocket::bind("127.0.0.1:0").await.unwrap());
    let at = sock.local_addr().unwrap();
    let count = Arc::new(std::sync::atomic::AtomicUsize::new(0));
    let seen = count.clone();
    let replier = reply_from.map(Arc::new).unwrap_or_else(|| sock.clone());
    tokio::spawn(async move {
        let mut buf = [0u8; 64];
        while let Ok((n, from)) = sock.recv_from(&mut buf).await {
            if &buf[..n] != OBS_REQUEST {
                continue;
            }
            let k = seen.fetch_add(1, std::sync::atomic::Ordering::SeqCst) + 1;
            if k == answer_on {
                let replier = replier.clone();
                tokio::spawn(async move {
                    tokio::time::sleep(delay).await;
                    let reply = [&OBS_REPLY[..], text.replace("%s", &from.to_string()).as_bytes()].concat();
                    let _ = replier.send_to(&reply, from).await;
                });
            }
        }
    });
    (at, count)
}

/// A magic socket whose receive path runs, under a client-only endpoint as the dialer's does.
fn driven_socket() -> (Arc<MagicSocket>, quinn::Endpoint) {
    let sock = bind_magic_v4().unwrap();
    let endpoint = crate::endpoint::dialer_endpoint(sock.clone()).unwrap();
    (sock, endpoint)
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn reply_after_900_ms_ends_the_observation_in_the_second_attempt() {
    let (at, count) = door(1, Duration::from_millis(900), None, " %s\n").await;
    let (sock, _endpoint) = driven_socket();
    let started = Instant::now();
    let observed = observe_rendezvous(&sock, at).await.unwrap();
    let took = started.elapsed();
    assert_eq!(observed, sock.local_addr().map(|a| SocketAddr::from(([127, 0, 0, 1], a.port()))).unwrap());
    assert!(took >= Duration::from_millis(900) && took < Duration::from_millis(1400), "{:?}", took);
    assert_eq!(count.load(std::sync::atomic::Ordering::SeqCst), 2);
    // The observation is over: a late reply no longer counts.
    assert!(sock.expected.lock().unwrap().is_none());
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn ignored_replies_leave_the_observer_asking_five_times() {
    let other = tokio::net::UdpSocket::bind("127.0.0.1:0").await.unwrap();
    // (name, door): a reply from another port of the door's host, and a reply that is no address
    let doors = vec![
        ("another port", door(1, Duration::from_millis(10), Some(other), "%s").await),
        ("junk text", door(1, Duration::from_millis(10), None, "here, there").await),
    ];
    for (name, (at, count)) in doors {
        let (sock, _endpoint) = driven_socket();
        let started = Instant::now();
        assert_eq!(observe_rendezvous(&sock, at).await, Err(NO_ANSWER.to_string()), "{}", name);
        assert!(started.elapsed() >= Duration::from_millis(3500), "{}", name);
        assert_eq!(count.load(std::sync::atomic::Ordering::SeqCst), 5, "{}", name);
    }
}

/// Notes when each side packet leaves, on the runtime's clock.
#[derive(Default)]
struct Recorder(Mutex<Vec<(tokio::time::Instant, SocketAddr, Vec<u8>)>>);

impl SideSender for Recorder {
    fn send_side(&self, to: SocketAddr, bytes: &[u8]) {
        self.0.lock().unwrap().push((tokio::time::Instant::now(), to, bytes.to_vec()));
    }
}

#[tokio::test(start_paused = true)]
async fn punch_sends_exactly_ten_packets_250_ms_apart() {
    let recorder = Arc::new(Recorder::default());
    let target = addr("100.128.0.9:40000");
    let started = tokio::time::Instant::now();
    punch_task(recorder.clone(), target).await;
    let ended = tokio::time::Instant::now();
    let sent = recorder.0.lock().unwrap();
    assert_eq!(sent.len(), 10);
    for (i, (at, to, bytes)) in sent.iter().enumerate() {
        assert_eq!(*at - started, Duration::from_millis(250) * i as u32);
        assert_eq!((*to, bytes.as_slice()), (target, &PUNCH[..]));
    }
    assert_eq!(ended - sent[9].0, Duration::from_millis(250));
}
