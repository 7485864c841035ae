//! The carrier and the dialing side's configuration inside one runtime: the pinned check, the
//! handshake signature against the certificate's own key, ALPN, the close of an endpoint, a flood
//! of Initials and the bound on handshakes in progress.

use std::collections::HashMap;
use std::net::SocketAddr;
use std::sync::Arc;
use std::time::{Duration, Instant, SystemTime};

use quinn_proto::ConnectionHandle;

use rustls::client::ServerCertVerifier;
use rustls::{Certificate, ServerName, SignatureScheme};

use crate::certkey::{public_key, verify_tls13, KeyKind};
use crate::endpoint::{carrier_start, close_endpoint, dialer_endpoint};
use crate::magic::bind_magic_v4;
use crate::pinned::{build_client_config, PinnedCert};
use crate::streams::PortHook;

const CERT: &str = include_str!("../testdata/cert.pem");
const KEY: &str = include_str!("../testdata/key.pem");
const OTHER_CERT: &str = include_str!("../testdata/cert2.pem");

fn der(pem: &str) -> Vec<u8> {
    rustls_pemfile::certs(&mut pem.as_bytes()).unwrap().remove(0)
}

fn sha256(bytes: &[u8]) -> [u8; 32] {
    ring::digest::digest(&ring::digest::SHA256, bytes).as_ref().try_into().unwrap()
}

#[test]
fn only_the_end_entity_certificate_counts() {
    let end = Certificate(der(CERT));
    let second = Certificate(der(OTHER_CERT));
    // (pinned, end entity, intermediates, server name, accepted)
    let cases = vec![
        ("pinned end entity", sha256(&end.0), end.clone(), vec![], "velmora", true),
        ("another server name", sha256(&end.0), end.clone(), vec![], "example.org", true),
        ("with an unrelated chain", sha256(&end.0), end.clone(), vec![second.clone()], "velmora", true),
        ("the second certificate is the pinned one", sha256(&second.0), end.clone(), vec![second.clone()], "velmora",
         false),
        ("one bit off", { let mut f = sha256(&end.0); f[31] ^= 1; f }, end.clone(), vec![], "velmora", false),
    ];
    for (name, fp, end_entity, intermediates, server, accepted) in cases {
        let verifier = PinnedCert::new(fp);
        let server = ServerName::try_from(server).unwrap();
        let result = verifier.verify_server_cert(&end_entity, &intermediates, &server, &mut std::iter::empty(), &[],
                                                 SystemTime::UNIX_EPOCH);
        assert_eq!(result.is_ok(), accepted, "{}", name);
    }
}

#[test]
fn handshake_signature_checked_against_the_certificate_key() {
    let cert = der(CERT);
    assert_eq!(public_key(&cert).map(|(kind, key)| (kind, key.len())), Some((KeyKind::P256, 65)));
    let pkcs8 = match rustls_pemfile::read_one(&mut KEY.as_bytes()).unwrap() {
        Some(rustls_pemfile::Item::PKCS8Key(k)) => k,
        _ => panic!("test key is PKCS#8"),
    };
    let pair = ring::signature::EcdsaKeyPair::from_pkcs8(&ring::signature::ECDSA_P256_SHA256_ASN1_SIGNING, &pkcs8)
        .unwrap();
    let message = b"TLS 1.3, server CertificateVerify";
    let sig = pair.sign(&ring::rand::SystemRandom::new(), message).unwrap();
    // (certificate, scheme, message, verifies)
    let other = der(OTHER_CERT);
    let cases: Vec<(&str, &[u8], SignatureScheme, &[u8], bool)> = vec![
        ("its own key", &cert, SignatureScheme::ECDSA_NISTP256_SHA256, message, true),
        ("another message", &cert, SignatureScheme::ECDSA_NISTP256_SHA256, b"something else", false),
        ("scheme of another curve", &cert, SignatureScheme::ECDSA_NISTP384_SHA384, message, false),
        ("another certificate's key", &other, SignatureScheme::ECDSA_NISTP256_SHA256, message, false),
        ("not a certificate", b"\x30\x03\x02\x01\x01", SignatureScheme::ECDSA_NISTP256_SHA256, message, false),
    ];
    for (name, cert, scheme, msg, ok) in cases {
        assert_eq!(verify_tls13(cert, scheme, msg, sig.as_ref()), ok, "{}", name);
    }
    // Truncated certificates give no key, and are never read past their end.
    for len in 0..cert.len() {
        assert!(public_key(&cert[..len]).is_none(), "cut at {}", len);
    }
}

fn carrier() -> (crate::endpoint::CarrierParts, SocketAddr) {
    let parts = carrier_start(CERT, KEY, 9, PortHook::default()).unwrap();
    let at = SocketAddr::from(([127, 0, 0, 1], parts.v4.port));
    (parts, at)
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn peers_with_another_alpn_or_pin_fail_the_handshake() {
    let (_parts, at) = carrier();
    let fp = sha256(&der(CERT));
    let endpoint = dialer_endpoint(bind_magic_v4().unwrap()).unwrap();
    let right = endpoint.connect_with(build_client_config(fp).unwrap(), at, "velmora").unwrap().await;
    assert!(right.is_ok(), "{:?}", right.err());

    let wrong_pin = build_client_config(sha256(&der(OTHER_CERT))).unwrap();
    assert!(endpoint.connect_with(wrong_pin, at, "velmora").unwrap().await.is_err());

    let mut tls = rustls::ClientConfig::builder()
        .with_safe_defaults()
        .with_custom_certificate_verifier(Arc::new(PinnedCert::new(fp)))
        .with_no_client_auth();
    tls.alpn_protocols = vec![b"h3".to_vec()];
    let other_alpn = quinn::ClientConfig::new(Arc::new(tls));
    assert!(endpoint.connect_with(other_alpn, at, "velmora").unwrap().await.is_err());
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn closing_the_carrier_tells_its_peers() {
    let (parts, at) = carrier();
    let endpoint = dialer_endpoint(bind_magic_v4().unwrap()).unwrap();
    let connection = endpoint
        .connect_with(build_client_config(sha256(&der(CERT))).unwrap(), at, "velmora")
        .unwrap()
        .await
        .unwrap();
    close_endpoint(&parts.v4.endpoint);
    match tokio::time::timeout(std::time::Duration::from_secs(5), connection.closed()).await.unwrap() {
        quinn::ConnectionError::ApplicationClosed(close) => {
            assert_eq!(close.error_code, quinn::VarInt::from_u32(0));
            assert_eq!(&close.reason[..], b"closed");
        }
        other => panic!("closed otherwise: {:?}", other),
    }
}

/// Sends count Initials, each a new connection's, from a socket that never answers, and gives
/// back the first byte of every datagram that came back.
fn initial_flood(at: SocketAddr, count: usize) -> Vec<u8> {
    let client = quinn_proto::ClientConfig::new(Arc::new({
        let mut tls = rustls::ClientConfig::builder()
            .with_safe_defaults()
            .with_custom_certificate_verifier(Arc::new(PinnedCert::new([0; 32])))
            .with_no_client_auth();
        tls.alpn_protocols = vec![crate::ALPN.to_vec()];
        tls
    }));
    let socket = std::net::UdpSocket::bind("127.0.0.1:0").unwrap();
    socket.set_read_timeout(Some(std::time::Duration::from_millis(500))).unwrap();
    let mut endpoint = quinn_proto::Endpoint::new(Arc::new(quinn_proto::EndpointConfig::default()), None);
    let mut firsts = Vec::new();
    let mut buf = [0u8; 2048];
    for sent in 0..count {
        let (_, mut connection) = endpoint.connect(client.clone(), at, "velmora").unwrap();
        while let Some(t) = connection.poll_transmit(std::time::Instant::now(), 1) {
            socket.send_to(&t.contents, t.destination).unwrap();
        }
        // Read as it goes, so no answer is lost to a full receive buffer.
        if sent % 16 == 15 {
            while let Ok(n) = socket.recv(&mut buf) {
                firsts.push(if n > 0 { buf[0] } else { 0 });
                socket.set_read_timeout(Some(std::time::Duration::from_millis(1))).unwrap();
            }
            socket.set_read_timeout(Some(std::time::Duration::from_millis(500))).unwrap();
        }
    }
    while let Ok(n) = socket.recv(&mut buf) {
        firsts.push(if n > 0 { buf[0] } else { 0 });
    }
    firsts
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn initials_from_an_address_that_never_answers_cost_the_carrier_nothing() {
    let (_parts, at) = carrier();
    let flood = std::thread::spawn(move || initial_flood(at, 3000));
    // A phone's own handshake is answered while the flood goes on.
    let endpoint = dialer_endpoint(bind_magic_v4().unwrap()).unwrap();
    let phone = tokio::time::timeout(std::time::Duration::from_secs(20),
                                     endpoint.connect_with(build_client_config(sha256(&der(CERT))).unwrap(), at,
                                                           "velmora").unwrap())
        .await;
    assert!(matches!(phone, Ok(Ok(_))), "{:?}", phone.map(|r| r.err()));
    let firsts = tokio::task::spawn_blocking(move || flood.join().unwrap()).await.unwrap();
    // Each Initial is answered by a stateless retry (long header, type 3), never by the first
    // flight of a handshake the carrier would keep.
    assert!(firsts.len() > 1000, "only {} answers", firsts.len());
    let kept: Vec<&u8> = firsts.iter().filter(|b| **b & 0xf0 != 0xf0).collect();
    assert!(kept.is_empty(), "{} of {} answers began a handshake", kept.len(), firsts.len());
}

/// Clients below quinn from one source address. A stalled one is given only the carrier's retry,
/// so its handshake stays in progress at the carrier; a whole one is given everything.
struct Handshakes {
    endpoint: quinn_proto::Endpoint,
    socket: std::net::UdpSocket,
    at: SocketAddr,
    conns: HashMap<ConnectionHandle, Handshake>,
}

struct Handshake {
    conn: quinn_proto::Connection,
    whole: bool,
    connected: bool,
    lost: bool,
    /// A held handshake heard from the carrier past its retry: the carrier keeps it in progress.
    answered: bool,
}

impl Handshakes {
    fn new(source: [u8; 4], at: SocketAddr) -> Self {
        let socket = std::net::UdpSocket::bind(SocketAddr::from((source, 0))).unwrap();
        socket.set_read_timeout(Some(Duration::from_millis(5))).unwrap();
        let endpoint = quinn_proto::Endpoint::new(Arc::new(quinn_proto::EndpointConfig::default()), None);
        Handshakes { endpoint, socket, at, conns: HashMap::new() }
    }

    fn open(&mut self, whole: bool) -> ConnectionHandle {
        let config = build_client_config(sha256(&der(CERT))).unwrap();
        let (ch, conn) = self.endpoint.connect(config, self.at, "velmora").unwrap();
        self.conns.insert(ch, Handshake { conn, whole, connected: false, lost: false, answered: false });
        self.flush();
        ch
    }

    fn flush(&mut self) {
        let now = Instant::now();
        for (ch, h) in self.conns.iter_mut() {
            if h.conn.poll_timeout().map_or(false, |t| t <= now) {
                h.conn.handle_timeout(now);
            }
            while let Some(t) = h.conn.poll_transmit(now, 1) {
                let _ = self.socket.send_to(&t.contents, t.destination);
            }
            while let Some(ev) = h.conn.poll_endpoint_events() {
                if let Some(back) = self.endpoint.handle_event(*ch, ev) {
                    h.conn.handle_event(back);
                }
            }
            while let Some(ev) = h.conn.poll() {
                match ev {
                    quinn_proto::Event::Connected => h.connected = true,
                    quinn_proto::Event::ConnectionLost { .. } => h.lost = true,
                    _ => {}
                }
            }
        }
    }

    /// Moves datagrams both ways until done says so or the wait is over.
    fn pump(&mut self, wait: Duration, done: impl Fn(&Self) -> bool) {
        let end = Instant::now() + wait;
        let mut buf = [0u8; 65536];
        while Instant::now() < end && !done(self) {
            if let Ok((n, from)) = self.socket.recv_from(&mut buf) {
                let retry = n > 0 && buf[0] & 0xf0 == 0xf0;
                let data = bytes::BytesMut::from(&buf[..n]);
                if let Some((ch, quinn_proto::DatagramEvent::ConnectionEvent(ev))) =
                    self.endpoint.handle(Instant::now(), from, None, None, data)
                {
                    if let Some(h) = self.conns.get_mut(&ch) {
                        if h.whole || retry {
                            h.conn.handle_event(ev);
                        } else {
                            h.answered = true;
                        }
                    }
                }
            }
            self.flush();
        }
    }
}

/// One play of the bound: whether the fifth handshake was kept, or None when the play ran so long
/// that the held handshakes may have lapsed at the carrier's time limit and freed their places.
fn fifth_handshake_kept() -> Option<bool> {
    let (_parts, at) = carrier();
    let mut stranger = Handshakes::new([127, 0, 0, 2], at);
    let wait = Duration::from_secs(8);
    let began = Instant::now();
    // Three handshakes from one address stay in progress past the carrier's retry; a fourth from
    // there still gets through, and its place is free again once it is done.
    let mut stalled: Vec<ConnectionHandle> =
        (1..crate::streams::HANDSHAKES_PER_ADDRESS).map(|_| stranger.open(false)).collect();
    let fourth = stranger.open(true);
    stranger.pump(wait, |s| s.conns[&fourth].connected || s.conns[&fourth].lost);
    assert!(stranger.conns[&fourth].connected, "a fourth handshake from one address was not answered");
    // With the fourth place held again, a fifth handshake is closed: its client hears of it, or
    // never gets past its first flight when the close overtakes the carrier's answer...
    stalled.push(stranger.open(false));
    // Only once the carrier holds all four: on a busy machine a fixed pause may end before then.
    stranger.pump(wait, |s| stalled.iter().all(|ch| s.conns[ch].answered));
    assert!(stalled.iter().all(|ch| stranger.conns[ch].answered), "the carrier did not take up the held handshakes");
    let fifth = stranger.open(true);
    // ...while a phone from another address gets its own at once.
    let mut phone = Handshakes::new([127, 0, 0, 1], at);
    let own = phone.open(true);
    let end = Instant::now() + wait;
    while Instant::now() < end && !phone.conns[&own].connected {
        stranger.pump(Duration::from_millis(10), |_| false);
        phone.pump(Duration::from_millis(10), |_| false);
    }
    assert!(phone.conns[&own].connected && !phone.conns[&own].lost, "the phone's handshake was not answered");
    // A handshake on loopback takes milliseconds; the fifth has had a second more than the phone.
    stranger.pump(Duration::from_secs(1), |s| s.conns[&fifth].lost);
    if began.elapsed() >= crate::streams::HANDSHAKE_LIMIT {
        return None;
    }
    assert!(stalled.iter().all(|ch| !stranger.conns[ch].connected && !stranger.conns[ch].lost));
    Some(stranger.conns[&fifth].connected && !stranger.conns[&fifth].lost)
}

#[test]
fn handshakes_in_progress_are_bounded_by_address() {
    let runtime = tokio::runtime::Builder::new_multi_thread().worker_threads(2).enable_all().build().unwrap();
    let _guard = runtime.enter();
    // On a busy machine a play can run past the carrier's time limit, or the held fourth can reach
    // the carrier while the whole fourth still holds its place and be turned away, so the fifth
    // finds a place. Only the bound ever refuses a fifth, so one play that sees it refused shows it.
    let refused = (0..5).any(|_| fifth_handshake_kept() == Some(false));
    assert!(refused, "in five plays no fifth handshake from one address was refused");
}

#[tokio::test(flavor = "multi_thread", worker_threads = 2)]
async fn each_stream_is_reported_with_the_address_of_its_connection() {
    let seen: Arc<std::sync::Mutex<Vec<(u16, bool, String)>>> = Arc::default();
    let record = seen.clone();
    let hook = PortHook::new(Box::new(move |port, open, peer: &str| record.lock().unwrap().push((port, open, peer.into()))));
    let parts = carrier_start(CERT, KEY, 9, hook).unwrap();
    let at = SocketAddr::from(([127, 0, 0, 1], parts.v4.port));
    let mut connections = Vec::new();
    for source in [[127, 0, 0, 2], [127, 0, 0, 3]] {
        let socket = crate::magic::wrap_magic_socket(std::net::UdpSocket::bind(SocketAddr::from((source, 0))).unwrap()).unwrap();
        let endpoint = dialer_endpoint(socket).unwrap();
        let connection = endpoint
            .connect_with(build_client_config(sha256(&der(CERT))).unwrap(), at, "velmora")
            .unwrap()
            .await
            .unwrap();
        let (mut send, _recv) = connection.open_bi().await.unwrap();
        send.write_all(b"x").await.unwrap();
        connections.push((endpoint, connection, send));
    }
    // Nothing serves port 9: each stream opens and ends at once.
    let wanted = |peer: &str, open: bool| seen.lock().unwrap().iter().any(|(_, o, p)| p == peer && *o == open);
    for _ in 0..500 {
        if wanted("127.0.0.2", false) && wanted("127.0.0.3", false) {
            break;
        }
        tokio::time::sleep(Duration::from_millis(10)).await;
    }
    for peer in ["127.0.0.2", "127.0.0.3"] {
        assert!(wanted(peer, true) && wanted(peer, false), "{}: {:?}", peer, seen.lock().unwrap());
    }
    assert!(seen.lock().unwrap().iter().all(|(_, _, p)| p == "127.0.0.2" || p == "127.0.0.3"));
}
