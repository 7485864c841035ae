//! The carrier and the dialing side's configuration inside one runtime: the pinned check, the
//! handshake signature against the certificate's own key, ALPN, and the close of an endpoint.

use std::net::SocketAddr;
use std::sync::Arc;
use std::time::SystemTime;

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
