//! Carrier streams: every bidirectional stream a peer opens becomes one TCP connection to the
//! remote server's TLS port on 127.0.0.1; the dialing side mirrors it, one local TCP connection
//! per new stream. Failures end the task that met them, silently.

use std::collections::HashMap;
use std::net::{IpAddr, SocketAddr};
use std::sync::{Arc, Mutex};
use std::time::Duration;

use quinn::{Connecting, Connection, Endpoint, RecvStream, SendStream};
use tokio::io::{AsyncReadExt, AsyncWriteExt};
use tokio::net::{TcpListener, TcpSocket, TcpStream};
use tokio::sync::{OwnedSemaphorePermit, Semaphore};

use crate::pinned::build_client_config;

pub const MAX_CONNECTIONS: usize = 64;
// Handshakes one address may have in progress at once, and how long one may take.
pub const HANDSHAKES_PER_ADDRESS: usize = 4;
pub const HANDSHAKE_LIMIT: Duration = Duration::from_secs(10);
const PUMP_BUFFER: usize = 8192;

/// A stream's local source port, whether it opens, and the address of the peer whose connection
/// carries it.
type PortReport = Box<dyn Fn(u16, bool, &str) + Send + Sync>;

/// Tells the owner each carrier stream's local source port before its TCP connection reaches the
/// remote server (true), and again when the stream ends (false), so that the server counts those
/// loopback connections as coming from outside. Shared by the accept loops and their tasks;
/// cleared when the handle is freed, after which nothing is reported.
#[derive(Clone, Default)]
pub struct PortHook(Arc<Mutex<Option<PortReport>>>);

impl PortHook {
    pub fn new(report: PortReport) -> Self {
        PortHook(Arc::new(Mutex::new(Some(report))))
    }

    fn report(&self, port: u16, open: bool, peer: &str) {
        if let Some(report) = self.0.lock().unwrap().as_ref() {
            report(port, open, peer);
        }
    }

    pub fn clear(&self) {
        let old = self.0.lock().unwrap().take();
        drop(old);
    }
}

/// Handshakes in progress by address; a place is given back when its handshake ends either way.
#[derive(Clone, Default)]
pub struct HandshakeBook(Arc<Mutex<HashMap<IpAddr, usize>>>);

pub struct HandshakePlace {
    book: HandshakeBook,
    address: IpAddr,
}

impl HandshakeBook {
    pub fn take(&self, address: IpAddr) -> Option<HandshakePlace> {
        let mut book = self.0.lock().unwrap();
        let count = book.entry(address).or_insert(0);
        if *count >= HANDSHAKES_PER_ADDRESS {
            return None;
        }
        *count += 1;
        Some(HandshakePlace { book: self.clone(), address })
    }
}

impl Drop for HandshakePlace {
    fn drop(&mut self) {
        let mut book = self.book.0.lock().unwrap();
        if let Some(count) = book.get_mut(&self.address) {
            *count -= 1;
            if *count == 0 {
                book.remove(&self.address);
            }
        }
    }
}

pub async fn accept_loop(endpoint: Endpoint, local_port: u16, hook: PortHook) {
    let permits = Arc::new(Semaphore::new(MAX_CONNECTIONS));
    let handshakes = HandshakeBook::default();
    while let Some(connecting) = endpoint.accept().await {
        let place = match handshakes.take(connecting.remote_address().ip()) {
            Some(place) => place,
            None => {
                refuse(connecting);
                continue;
            }
        };
        match permits.clone().try_acquire_owned() {
            Ok(permit) => {
                tokio::spawn(connection_task(connecting, local_port, permit, place, hook.clone()));
            }
            // Refused at once, never queued: dropping it closes the attempt.
            Err(_) => refuse(connecting),
        }
    }
}

fn refuse(connecting: Connecting) {
    drop(connecting);
}

async fn connection_task(connecting: Connecting, local_port: u16, _permit: OwnedSemaphorePermit, place: HandshakePlace,
                         hook: PortHook) {
    // A handshake past its limit is dropped, which closes it.
    let connection = match tokio::time::timeout(HANDSHAKE_LIMIT, connecting).await {
        Ok(Ok(c)) => c,
        _ => return,
    };
    drop(place);
    let peer = connection.remote_address().ip().to_string();
    while let Ok((send, recv)) = connection.accept_bi().await {
        tokio::spawn(stream_task(send, recv, local_port, peer.clone(), hook.clone()));
    }
}

async fn stream_task(send: SendStream, recv: RecvStream, local_port: u16, peer: String, hook: PortHook) {
    // Bound first so the source port is known, and reported, before the server sees the connection.
    let socket = match TcpSocket::new_v4() {
        Ok(s) => s,
        Err(_) => return,
    };
    let source = match socket.bind(SocketAddr::from(([127, 0, 0, 1], 0))).and_then(|_| socket.local_addr()) {
        Ok(a) => a.port(),
        Err(_) => return,
    };
    hook.report(source, true, &peer);
    // On failure dropping the halves finishes the peer's stream and stops its sending with code 0.
    if let Ok(tcp) = socket.connect(SocketAddr::from(([127, 0, 0, 1], local_port))).await {
        // A login is a few small messages each way: Nagle's wait for the delayed acknowledgement
        // would add some 40 ms to each of them.
        let _ = tcp.set_nodelay(true);
        pump_both_ways(recv, tcp, send).await;
    }
    hook.report(source, false, &peer);
}

/// Copies both ways until either direction ends; the other is abandoned at once. Release order:
/// the TCP write half (shuts the socket down for sending), the read half, then the QUIC halves
/// (the send half finishes, or resets with the peer's code; an unread receive half stops with 0).
pub async fn pump_both_ways(mut recv: RecvStream, tcp: TcpStream, mut send: SendStream) {
    let (mut tcp_read, mut tcp_write) = tcp.into_split();
    {
        let quic_to_tcp = async {
            let mut buf = vec![0u8; PUMP_BUFFER];
            loop {
                match recv.read(&mut buf).await {
                    Ok(Some(0)) => continue,
                    Ok(Some(n)) => {
                        if tcp_write.write_all(&buf[..n]).await.is_err() {
                            return;
                        }
                    }
                    Ok(None) => {
                        let _ = tcp_write.flush().await;
                        return;
                    }
                    Err(_) => return,
                }
            }
        };
        let tcp_to_quic = async {
            let mut buf = vec![0u8; PUMP_BUFFER];
            loop {
                match tcp_read.read(&mut buf).await {
                    Ok(0) => return,
                    Ok(n) => {
                        if send.write_all(&buf[..n]).await.is_err() {
                            return;
                        }
                    }
                    Err(_) => return,
                }
            }
        };
        tokio::select! {
            _ = quic_to_tcp => {}
            _ = tcp_to_quic => {}
        }
    }
    drop(tcp_write);
    drop(tcp_read);
    drop(recv);
    drop(send);
}

/// Connects to a carrier that must present the pinned certificate and exposes the connection as
/// a TCP listener on 127.0.0.1; returns the listener's port and its accept task.
pub async fn dial_and_expose(endpoint: &Endpoint, peer: SocketAddr, fp: [u8; 32])
                             -> Result<(u16, tokio::task::JoinHandle<()>), String> {
    let config = build_client_config(fp)?;
    let connecting = endpoint.connect_with(config, peer, "velmora").map_err(|e| e.to_string())?;
    let connection = connecting.await.map_err(|e| e.to_string())?;
    let listener = TcpListener::bind("127.0.0.1:0").await.map_err(|e| e.to_string())?;
    let port = listener.local_addr().map_err(|e| e.to_string())?.port();
    let task = tokio::spawn(local_accept_loop(listener, connection));
    Ok((port, task))
}

async fn local_accept_loop(listener: TcpListener, connection: Connection) {
    while let Ok((tcp, _)) = listener.accept().await {
        tokio::spawn(local_stream_task(tcp, connection.clone()));
    }
}

async fn local_stream_task(tcp: TcpStream, connection: Connection) {
    let _ = tcp.set_nodelay(true);
    // A 17th stream waits here until the carrier grants more credit.
    let (send, recv) = match connection.open_bi().await {
        Ok(s) => s,
        Err(_) => return,
    };
    pump_both_ways(recv, tcp, send).await;
}

/// Keeps a closed endpoint until its connections have finished closing, at most 2 seconds.
pub async fn linger_task(endpoint: Endpoint) {
    let _ = tokio::time::timeout(Duration::from_secs(2), endpoint.wait_idle()).await;
    drop(endpoint);
}
