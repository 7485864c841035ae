//! The UDP socket under every carrier endpoint. Besides QUIC it carries the observation of this
//! host's public address, punches towards a peer and the heartbeat's datagrams; the receive path
//! looks at copies of what arrives and never takes anything away from the QUIC endpoint.

use std::io::{self, IoSliceMut};
use std::net::{SocketAddr, UdpSocket as StdUdpSocket};
use std::sync::{Arc, Mutex};
use std::task::{Context, Poll};
use std::time::Duration;

use quinn::AsyncUdpSocket;
use quinn_udp::{RecvMeta, UdpSockRef, UdpSocketState, UdpState};
use tokio::io::Interest;
use tokio::sync::{mpsc, watch};

// Readiness as `?`-able result: a pending poll leaves poll_send through the early return.
macro_rules! futures_ready {
    ($e:expr) => {
        match $e {
            Poll::Ready(r) => r,
            Poll::Pending => return Poll::Pending,
        }
    };
}

pub const OBS_REQUEST: &[u8; 10] = b"VELM1 obs?";
pub const OBS_REPLY: &[u8; 10] = b"VELM1 obs=";
pub const PUNCH: &[u8; 10] = b"VELM1 pnch";
pub const NO_ANSWER: &str = "the rendezvous did not answer the observation";

const OBS_TRIES: u32 = 5;
const OBS_WAIT: Duration = Duration::from_millis(700);
const PUNCH_COUNT: u32 = 10;
const PUNCH_GAP: Duration = Duration::from_millis(250);
const BEAT_MAX_LEN: usize = 200;

/// Where the heartbeat's datagrams go: only those from `server` are copied onto `tx`.
pub struct BeatTap {
    pub server: SocketAddr,
    pub leg: u8,
    pub tx: mpsc::UnboundedSender<(u8, Vec<u8>)>,
}

/// Shared by the QUIC endpoint, the link handle and the tasks that send through it; freed with
/// its last holder. The expected source and the tap have a mutex each, held only for a comparison
/// or a swap, never across a wait; the observed-address cell has one writer, the receive path.
pub struct MagicSocket {
    io: tokio::net::UdpSocket,
    // The same socket for the side packets, sent straight to the kernel: tokio's try_send_to
    // refuses until its reactor has seen the socket writable, which drops a fresh socket's first
    // observation request or punch on a busy machine.
    side: StdUdpSocket,
    observed: watch::Sender<Option<SocketAddr>>,
    expected: Mutex<Option<SocketAddr>>,
    tap: Mutex<Option<BeatTap>>,
}

impl std::fmt::Debug for MagicSocket {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("MagicSocket")
    }
}

/// A UDP socket on every IPv4 address, port chosen by the system. Needs the runtime's context.
pub fn bind_magic_v4() -> io::Result<Arc<MagicSocket>> {
    wrap_magic_socket(StdUdpSocket::bind("0.0.0.0:0")?)
}

/// An IPv6-only UDP socket on "::"; `prefer_public` asks for stable public source addresses.
pub fn bind_magic_v6(prefer_public: bool) -> io::Result<Arc<MagicSocket>> {
    use std::os::unix::io::FromRawFd;
    // SOCK_CLOEXEC so a child process never inherits the carrier's port.
    let fd = unsafe { libc::socket(libc::AF_INET6, libc::SOCK_DGRAM | libc::SOCK_CLOEXEC, 0) };
    if fd < 0 {
        return Err(io::Error::last_os_error());
    }
    // Owned from here: an early return closes it.
    let sock = unsafe { StdUdpSocket::from_raw_fd(fd) };
    set_int_option(fd, libc::IPPROTO_IPV6, libc::IPV6_V6ONLY, 1)?;
    if prefer_public {
        const IPV6_ADDR_PREFERENCES: libc::c_int = 72;
        const IPV6_PREFER_SRC_PUBLIC: libc::c_int = 2;
        let _ = set_int_option(fd, libc::IPPROTO_IPV6, IPV6_ADDR_PREFERENCES, IPV6_PREFER_SRC_PUBLIC);
    }
    let any: libc::sockaddr_in6 = unsafe { std::mem::zeroed() };
    let mut any = any;
    any.sin6_family = libc::AF_INET6 as libc::sa_family_t;
    let rc = unsafe {
        libc::bind(fd, &any as *const _ as *const libc::sockaddr,
                   std::mem::size_of::<libc::sockaddr_in6>() as libc::socklen_t)
    };
    if rc != 0 {
        return Err(io::Error::last_os_error());
    }
    wrap_magic_socket(sock)
}

fn set_int_option(fd: libc::c_int, level: libc::c_int, name: libc::c_int, value: libc::c_int) -> io::Result<()> {
    let rc = unsafe {
        libc::setsockopt(fd, level, name, &value as *const _ as *const libc::c_void,
                         std::mem::size_of::<libc::c_int>() as libc::socklen_t)
    };
    if rc == 0 { Ok(()) } else { Err(io::Error::last_os_error()) }
}

/// Prepares the bound socket as the QUIC implementation's adapter does (ECN, segment options)
/// and wraps it with no observation running and no tap.
pub fn wrap_magic_socket(sock: StdUdpSocket) -> io::Result<Arc<MagicSocket>> {
    UdpSocketState::configure((&sock).into())?;
    sock.set_nonblocking(true)?;
    let side = sock.try_clone()?;
    let io = tokio::net::UdpSocket::from_std(sock)?;
    let (observed, _) = watch::channel(None);
    Ok(Arc::new(MagicSocket { io, side, observed, expected: Mutex::new(None), tap: Mutex::new(None) }))
}

/// Whether two source addresses are the same peer: family, address and port, and for IPv6 also
/// the flow information and scope.
fn same_source(a: &SocketAddr, b: &SocketAddr) -> bool {
    match (a, b) {
        (SocketAddr::V4(x), SocketAddr::V4(y)) => x == y,
        (SocketAddr::V6(x), SocketAddr::V6(y)) => {
            x.ip() == y.ip() && x.port() == y.port() && x.flowinfo() == y.flowinfo() && x.scope_id() == y.scope_id()
        }
        _ => false,
    }
}

impl MagicSocket {
    pub fn local_addr(&self) -> io::Result<SocketAddr> {
        self.io.local_addr()
    }

    /// One datagram through the non-blocking send; lost when the socket cannot take it at once.
    pub fn send_side_packet(&self, to: SocketAddr, bytes: &[u8]) -> io::Result<usize> {
        self.side.send_to(bytes, to)
    }

    pub fn set_beat_tap(&self, server: SocketAddr, leg: u8, tx: mpsc::UnboundedSender<(u8, Vec<u8>)>) {
        // The old sender drops after the unlock; its channel closes when it was the last one.
        let old = self.tap.lock().unwrap().replace(BeatTap { server, leg, tx });
        drop(old);
    }

    pub fn clear_beat_tap(&self) {
        let old = self.tap.lock().unwrap().take();
        drop(old);
    }

    /// One received buffer: `len` bytes of datagrams `stride` bytes apart (0: a single one).
    pub(crate) fn examine_buffer(&self, buf: &[u8], len: usize, stride: usize, source: &SocketAddr) {
        let len = len.min(buf.len());
        let stride = if stride == 0 { len } else { stride };
        if stride == 0 {
            self.examine(&buf[..0], source);
            return;
        }
        for datagram in buf[..len].chunks(stride) {
            self.examine(datagram, source);
        }
    }

    /// One datagram on its own: a heartbeat datagram from the tap's server is copied onto the
    /// tap's channel; an observation reply from the expected source sets the observed address.
    pub(crate) fn examine(&self, datagram: &[u8], source: &SocketAddr) {
        if datagram.len() <= BEAT_MAX_LEN && !datagram.is_empty() && (18..=26).contains(&datagram[0]) {
            let tap = self.tap.lock().unwrap();
            if let Some(tap) = tap.as_ref() {
                if same_source(&tap.server, source) {
                    // A closed channel drops the copy.
                    let _ = tap.tx.send((tap.leg, datagram.to_vec()));
                }
            }
            return;
        }
        if datagram.len() < OBS_REPLY.len() || &datagram[..OBS_REPLY.len()] != OBS_REPLY {
            return;
        }
        let expected = *self.expected.lock().unwrap();
        match expected {
            Some(expected) if same_source(&expected, source) => {}
            _ => return,
        }
        if let Some(addr) = parse_observed(&datagram[OBS_REPLY.len()..]) {
            self.observed.send_replace(Some(addr));
        }
    }
}

/// The address text of an observation reply: UTF-8, white space allowed around it.
pub fn parse_observed(text: &[u8]) -> Option<SocketAddr> {
    std::str::from_utf8(text).ok()?.trim().parse().ok()
}

/// Asks the rendezvous host from which address it sees this socket's datagrams: up to five
/// requests, each followed by a wait of 700 ms for an answer (a late answer still counts).
pub async fn observe_rendezvous(sock: &MagicSocket, rendezvous: SocketAddr) -> Result<SocketAddr, String> {
    *sock.expected.lock().unwrap() = Some(rendezvous);
    let mut watcher = sock.observed.subscribe();
    let mut result = Err(NO_ANSWER.to_string());
    for _ in 0..OBS_TRIES {
        let _ = sock.send_side_packet(rendezvous, OBS_REQUEST);
        match tokio::time::timeout(OBS_WAIT, watcher.changed()).await {
            Ok(Ok(())) => {
                if let Some(addr) = *watcher.borrow_and_update() {
                    result = Ok(addr);
                    break;
                }
            }
            Ok(Err(_)) | Err(_) => {}
        }
    }
    *sock.expected.lock().unwrap() = None;
    result
}

/// Something a punch can go out through; the socket in the program, a recorder in the tests.
pub trait SideSender: Send + Sync + 'static {
    fn send_side(&self, to: SocketAddr, bytes: &[u8]);
}

impl SideSender for MagicSocket {
    fn send_side(&self, to: SocketAddr, bytes: &[u8]) {
        let _ = self.send_side_packet(to, bytes);
    }
}

pub async fn punch_task<S: SideSender + ?Sized>(sock: Arc<S>, target: SocketAddr) {
    for _ in 0..PUNCH_COUNT {
        sock.send_side(target, PUNCH);
        tokio::time::sleep(PUNCH_GAP).await;
    }
}

/// Starts a punch and lets it run on its own. Needs the runtime's context.
pub fn spawn_punch(sock: Arc<MagicSocket>, target: SocketAddr) {
    tokio::spawn(punch_task(sock, target));
}

/// What the QUIC endpoint holds: the shared socket and the send state of the adapter.
#[derive(Debug)]
pub struct QuicSide {
    sock: Arc<MagicSocket>,
    state: UdpSocketState,
}

impl QuicSide {
    pub fn new(sock: Arc<MagicSocket>) -> Self {
        QuicSide { sock, state: UdpSocketState::new() }
    }
}

impl AsyncUdpSocket for QuicSide {
    fn poll_send(&mut self, udp: &UdpState, cx: &mut Context, transmits: &[quinn::Transmit]) -> Poll<io::Result<usize>> {
        let io = &self.sock.io;
        let state = &mut self.state;
        loop {
            futures_ready!(io.poll_send_ready(cx))?;
            if let Ok(res) = io.try_io(Interest::WRITABLE, || state.send(UdpSockRef::from(io), udp, transmits)) {
                return Poll::Ready(Ok(res));
            }
        }
    }

    fn poll_recv(&self, cx: &mut Context, bufs: &mut [IoSliceMut<'_>], meta: &mut [RecvMeta]) -> Poll<io::Result<usize>> {
        let io = &self.sock.io;
        let count = loop {
            match io.poll_recv_ready(cx) {
                Poll::Pending => return Poll::Pending,
                Poll::Ready(Err(e)) => return Poll::Ready(Err(e)),
                Poll::Ready(Ok(())) => {}
            }
            if let Ok(res) = io.try_io(Interest::READABLE, || self.state.recv(UdpSockRef::from(io), bufs, meta)) {
                break res;
            }
        };
        for (buf, m) in bufs.iter().zip(meta.iter()).take(count) {
            self.sock.examine_buffer(buf, m.len, m.stride, &m.addr);
        }
        Poll::Ready(Ok(count))
    }

    fn local_addr(&self) -> io::Result<SocketAddr> {
        self.sock.io.local_addr()
    }
}


#[cfg(test)]
#[path = "magic_tests.rs"]
mod tests;
