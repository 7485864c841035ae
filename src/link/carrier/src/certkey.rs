//! The public key inside a certificate, read straight from its DER bytes. webpki refuses
//! certificates without extensions, such as the link's own self-signed one, so the pinned check
//! verifies the handshake signature with ring against this key instead.

use ring::signature::{self, VerificationAlgorithm};
use rustls::SignatureScheme;

#[derive(Debug, PartialEq, Eq, Clone, Copy)]
pub enum KeyKind {
    P256,
    P384,
    Ed25519,
    Rsa,
}

/// One DER element: its tag, its contents and what follows it.
fn element(input: &[u8]) -> Option<(u8, &[u8], &[u8])> {
    let (&tag, rest) = input.split_first()?;
    let (&first, rest) = rest.split_first()?;
    let (len, rest) = if first < 0x80 {
        (first as usize, rest)
    } else {
        let n = (first & 0x7f) as usize;
        if n == 0 || n > 4 || rest.len() < n {
            return None;
        }
        (rest[..n].iter().fold(0usize, |acc, &b| (acc << 8) | b as usize), &rest[n..])
    };
    if rest.len() < len {
        return None;
    }
    Some((tag, &rest[..len], &rest[len..]))
}

const SEQUENCE: u8 = 0x30;
const OID_EC_PUBLIC_KEY: &[u8] = &[0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01];
const OID_P256: &[u8] = &[0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07];
const OID_P384: &[u8] = &[0x2b, 0x81, 0x04, 0x00, 0x22];
const OID_ED25519: &[u8] = &[0x2b, 0x65, 0x70];
const OID_RSA: &[u8] = &[0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01];

/// The kind and bytes of the certificate's subject public key.
pub fn public_key(der: &[u8]) -> Option<(KeyKind, &[u8])> {
    let (tag, cert, _) = element(der)?;
    if tag != SEQUENCE {
        return None;
    }
    let (tag, mut tbs, _) = element(cert)?;
    if tag != SEQUENCE {
        return None;
    }
    // The optional version, then serial, signature algorithm, issuer, validity and subject.
    if tbs.first() == Some(&0xa0) {
        tbs = element(tbs)?.2;
    }
    for _ in 0..5 {
        tbs = element(tbs)?.2;
    }
    let (tag, spki, _) = element(tbs)?;
    if tag != SEQUENCE {
        return None;
    }
    let (_, algorithm, rest) = element(spki)?;
    let (tag, bits, _) = element(rest)?;
    if tag != 0x03 || bits.first() != Some(&0) {
        return None;
    }
    let key = &bits[1..];
    let (_, oid, params) = element(algorithm)?;
    let kind = match oid {
        OID_EC_PUBLIC_KEY => match element(params)?.1 {
            OID_P256 => KeyKind::P256,
            OID_P384 => KeyKind::P384,
            _ => return None,
        },
        OID_ED25519 => KeyKind::Ed25519,
        OID_RSA => KeyKind::Rsa,
        _ => return None,
    };
    Some((kind, key))
}

/// The TLS 1.3 signature schemes ring checks here, most preferred first.
pub fn tls13_schemes() -> Vec<SignatureScheme> {
    vec![
        SignatureScheme::ECDSA_NISTP256_SHA256,
        SignatureScheme::ECDSA_NISTP384_SHA384,
        SignatureScheme::ED25519,
        SignatureScheme::RSA_PSS_SHA256,
        SignatureScheme::RSA_PSS_SHA384,
        SignatureScheme::RSA_PSS_SHA512,
    ]
}

/// Whether `sig` over `message` verifies under the certificate's key with the TLS 1.3 scheme;
/// the scheme must match the key (TLS 1.3 ties ECDSA schemes to their curve).
pub fn verify_tls13(cert_der: &[u8], scheme: SignatureScheme, message: &[u8], sig: &[u8]) -> bool {
    let (kind, key) = match public_key(cert_der) {
        Some(k) => k,
        None => return false,
    };
    let algorithm: &dyn VerificationAlgorithm = match (scheme, kind) {
        (SignatureScheme::ECDSA_NISTP256_SHA256, KeyKind::P256) => &signature::ECDSA_P256_SHA256_ASN1,
        (SignatureScheme::ECDSA_NISTP384_SHA384, KeyKind::P384) => &signature::ECDSA_P384_SHA384_ASN1,
        (SignatureScheme::ED25519, KeyKind::Ed25519) => &signature::ED25519,
        (SignatureScheme::RSA_PSS_SHA256, KeyKind::Rsa) => &signature::RSA_PSS_2048_8192_SHA256,
        (SignatureScheme::RSA_PSS_SHA384, KeyKind::Rsa) => &signature::RSA_PSS_2048_8192_SHA384,
        (SignatureScheme::RSA_PSS_SHA512, KeyKind::Rsa) => &signature::RSA_PSS_2048_8192_SHA512,
        _ => return false,
    };
    signature::UnparsedPublicKey::new(algorithm, key).verify(message, sig).is_ok()
}
