//! The serving carrier: a QUIC endpoint in the server role on an IPv4 magic socket and, where the
//! host can open one, a second on an IPv6-only socket; each bridges its peers' streams to the
//! remote server's local TLS port. Also the dialing side's client-only endpoint.

use std::io::BufReader;
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::Arc;
use std::time::Duration;

use quinn::{Endpoint, EndpointConfig, ServerConfig, TokioRuntime, TransportConfig, VarInt};

use crate::magic::{bind_magic_v4, bind_magic_v6, MagicSocket, QuicSide};
use crate::streams::{accept_loop, PortHook};
use crate::{CarrierLeg, ALPN};

const IDLE_TIMEOUT_MS: u64 = 30_000;
pub const CONCURRENT_CONNECTIONS: u32 = 2 * crate::streams::MAX_CONNECTIONS as u32;
// A test may shorten the idle limit of endpoints made after it changes (link_test_idle_ms).
static IDLE_OVERRIDE_MS: AtomicU64 = AtomicU64::new(0);

pub fn set_idle_override_ms(ms: u64) {
    IDLE_OVERRIDE_MS.store(ms, Ordering::Relaxed);
}

pub fn idle_timeout() -> quinn::IdleTimeout {
    let ms = match IDLE_OVERRIDE_MS.load(Ordering::Relaxed) {
        0 => IDLE_TIMEOUT_MS,
        ms => ms,
    };
    quinn::IdleTimeout::try_from(Duration::from_millis(ms)).expect("idle timeout within QUIC's range")
}

/// What `carrier_start` hands back: the IPv4 leg and, when it could be made, the IPv6 leg.
pub struct CarrierParts {
    pub v4: CarrierLeg,
    pub v6: Option<CarrierLeg>,
}

fn server_config(cert_pem: &str, key_pem: &str) -> Result<ServerConfig, String> {
    let chain = rustls_pemfile::certs(&mut BufReader::new(cert_pem.as_bytes())).map_err(|e| e.to_string())?;
    // rustls would take an empty chain and then fail every handshake.
    if chain.is_empty() {
        return Err("no certificate in PEM".into());
    }
    let key = first_private_key(key_pem)?;
    key_matches_certificate(&key, &chain[0])?;
    let mut tls = rustls::ServerConfig::builder()
        .with_safe_default_cipher_suites()
        .with_safe_default_kx_groups()
        .with_protocol_versions(&[&rustls::version::TLS13])
        .map_err(|e| e.to_string())?
        .with_no_client_auth()
        .with_single_cert(chain.into_iter().map(rustls::Certificate).collect(), rustls::PrivateKey(key))
        .map_err(|e| e.to_string())?;
    tls.alpn_protocols = vec![ALPN.to_vec()];
    let mut config = ServerConfig::with_crypto(Arc::new(tls));
    // An address must answer a retry before the carrier keeps anything for its handshake, so
    // Initials from addresses that never read an answer cost one stateless packet each.
    config.use_retry(true);
    // Handshakes in progress, connections being served and those still closing, all together:
    // past this the library refuses an Initial at once, statelessly.
    config.concurrent_connections(CONCURRENT_CONNECTIONS);
    let mut transport = TransportConfig::default();
    transport.max_concurrent_bidi_streams(VarInt::from_u32(16));
    transport.max_concurrent_uni_streams(VarInt::from_u32(0));
    transport.max_idle_timeout(Some(idle_timeout()));
    config.transport_config(Arc::new(transport));
    Ok(config)
}

/// rustls takes any key beside any certificate; a key that is not the certificate's would let
/// the carrier start and then fail every handshake, so a probe signature must verify first.
fn key_matches_certificate(key: &[u8], cert: &[u8]) -> Result<(), String> {
    let signing = rustls::sign::any_supported_type(&rustls::PrivateKey(key.to_vec())).map_err(|e| e.to_string())?;
    let signer = signing
        .choose_scheme(&crate::certkey::tls13_schemes())
        .ok_or("the private key has no TLS 1.3 signature scheme")?;
    let probe = b"velmora-link key check";
    let sig = signer.sign(probe).map_err(|e| e.to_string())?;
    if crate::certkey::verify_tls13(cert, signer.scheme(), probe, &sig) {
        Ok(())
    } else {
        Err("the private key does not belong to the certificate".into())
    }
}

fn first_private_key(key_pem: &str) -> Result<Vec<u8>, String> {
    use rustls_pemfile::Item;
    let mut reader = BufReader::new(key_pem.as_bytes());
    loop {
        match rustls_pemfile::read_one(&mut reader).map_err(|e| e.to_string())? {
            Some(Item::PKCS8Key(k)) | Some(Item::RSAKey(k)) | Some(Item::ECKey(k)) => return Ok(k),
            Some(_) => continue,
            None => return Err("no private key in PEM".into()),
        }
    }
}

fn carrier_endpoint(sock: Arc<MagicSocket>, config: ServerConfig) -> std::io::Result<Endpoint> {
    let mut settings = EndpointConfig::default();
    // Every packet a conforming peer sends to the carrier keeps the fixed bit set.
    settings.grease_quic_bit(false);
    Endpoint::new_with_abstract_socket(settings, Some(config), QuicSide::new(sock), TokioRuntime)
}

fn serve_leg(sock: Arc<MagicSocket>, config: ServerConfig, local_port: u16, hook: PortHook) -> std::io::Result<CarrierLeg> {
    let endpoint = carrier_endpoint(sock.clone(), config)?;
    let port = endpoint.local_addr()?.port();
    tokio::spawn(accept_loop(endpoint.clone(), local_port, hook));
    Ok(CarrierLeg { endpoint, socket: sock, port })
}

/// Runs inside the link runtime. The first failure ends the start with its text; the IPv6 leg's
/// failures only leave the carrier on IPv4.
pub fn carrier_start(cert_pem: &str, key_pem: &str, local_port: u16, hook: PortHook) -> Result<CarrierParts, String> {
    let config = server_config(cert_pem, key_pem)?;
    let v4_sock = bind_magic_v4().map_err(|e| e.to_string())?;
    let v4 = serve_leg(v4_sock, config.clone(), local_port, hook.clone()).map_err(|e| e.to_string())?;
    let v6 = bind_magic_v6(true).and_then(|sock| serve_leg(sock, config, local_port, hook)).ok();
    Ok(CarrierParts { v4, v6 })
}

/// The dialing side's endpoint: client role only, quinn's default endpoint settings.
pub fn dialer_endpoint(sock: Arc<MagicSocket>) -> Result<Endpoint, String> {
    Endpoint::new_with_abstract_socket(EndpointConfig::default(), None, QuicSide::new(sock), TokioRuntime)
        .map_err(|e| e.to_string())
}

/// Closes every connection with code 0 and "closed", then keeps the endpoint until it is idle,
/// at most 2 seconds, so the close can still reach the peers. Needs the runtime's context.
pub fn close_endpoint(endpoint: &Endpoint) {
    endpoint.close(VarInt::from_u32(0), b"closed");
    tokio::spawn(crate::streams::linger_task(endpoint.clone()));
}
