//! The dialing side trusts exactly one server certificate: the one whose SHA-256 digest it was
//! given. No authority, host name or date plays a part; the handshake signature is still checked
//! against the key inside that certificate, so the peer must hold its private key.

use std::fmt;
use std::sync::Arc;
use std::time::{Duration, SystemTime};

use rustls::client::{HandshakeSignatureValid, ServerCertVerified, ServerCertVerifier};
use rustls::{Certificate, DigitallySignedStruct, Error, ServerName, SignatureScheme};

use crate::ALPN;

pub struct PinnedCert {
    pub fp: [u8; 32],
    // rustls 0.20 has one built-in provider (ring); its name stands in the debug form.
    provider: &'static str,
}

impl PinnedCert {
    pub fn new(fp: [u8; 32]) -> Self {
        PinnedCert { fp, provider: "ring" }
    }

    /// Only the end-entity certificate counts: intermediates, name, OCSP data and dates do not.
    pub fn check_pinned_fingerprint(&self, end_entity: &Certificate) -> Result<ServerCertVerified, Error> {
        let digest = ring::digest::digest(&ring::digest::SHA256, &end_entity.0);
        // Both sides are public values: no need for a constant-time comparison.
        if digest.as_ref() == self.fp {
            Ok(ServerCertVerified::assertion())
        } else {
            Err(Error::InvalidCertificateData("certificate does not match the pinned fingerprint".into()))
        }
    }
}

impl fmt::Debug for PinnedCert {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.debug_struct("PinnedCert").field("fp", &self.fp).field("provider", &self.provider).finish()
    }
}

impl ServerCertVerifier for PinnedCert {
    fn verify_server_cert(&self, end_entity: &Certificate, _intermediates: &[Certificate], _server_name: &ServerName,
                          _scts: &mut dyn Iterator<Item = &[u8]>, _ocsp: &[u8], _now: SystemTime)
                          -> Result<ServerCertVerified, Error> {
        self.check_pinned_fingerprint(end_entity)
    }

    // The peer must prove it holds the pinned certificate's key. TLS 1.2 is never negotiated.
    fn verify_tls12_signature(&self, _message: &[u8], _cert: &Certificate, _dss: &DigitallySignedStruct)
                              -> Result<HandshakeSignatureValid, Error> {
        Err(Error::PeerIncompatibleError("TLS 1.3 only".into()))
    }

    fn verify_tls13_signature(&self, message: &[u8], cert: &Certificate, dss: &DigitallySignedStruct)
                              -> Result<HandshakeSignatureValid, Error> {
        if crate::certkey::verify_tls13(&cert.0, dss.scheme, message, dss.signature()) {
            Ok(HandshakeSignatureValid::assertion())
        } else {
            Err(Error::InvalidCertificateSignature)
        }
    }

    fn supported_verify_schemes(&self) -> Vec<SignatureScheme> {
        crate::certkey::tls13_schemes()
    }

    fn request_scts(&self) -> bool {
        false
    }
}

/// The client configuration of one dialed connection: TLS 1.3 only, the pinned check, the
/// carrier's ALPN and a keep-alive every 10 seconds.
pub fn build_client_config(fp: [u8; 32]) -> Result<quinn::ClientConfig, String> {
    let mut tls = rustls::ClientConfig::builder()
        .with_safe_default_cipher_suites()
        .with_safe_default_kx_groups()
        .with_protocol_versions(&[&rustls::version::TLS13])
        .map_err(|e| e.to_string())?
        .with_custom_certificate_verifier(Arc::new(PinnedCert::new(fp)))
        .with_no_client_auth();
    tls.alpn_protocols = vec![ALPN.to_vec()];
    let mut config = quinn::ClientConfig::new(Arc::new(tls));
    let mut transport = quinn::TransportConfig::default();
    transport.keep_alive_interval(Some(Duration::from_secs(10)));
    // quinn's own default idle limit is 10 s, which a 10 s keep-alive would not beat; the
    // carrier's 30 s is what both sides agree on.
    transport.max_idle_timeout(Some(crate::endpoint::idle_timeout()));
    config.transport_config(Arc::new(transport));
    Ok(config)
}
