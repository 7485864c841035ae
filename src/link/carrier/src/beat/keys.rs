//! The heartbeat's keys and tags, shared by the client and the beat server's engine: the fixed
//! labels, the session keys from the X25519 secret, the 16-byte tags and their comparison. No
//! state of either side lives here.

use ring::{hkdf, hmac};

/// Signed before every handshake request, and the salt of the key derivation.
pub const HELLO_LABEL: &[u8; 13] = b"quillon-tr-k4";
/// Signed before every signed reply's transcript.
pub const REPLY_LABEL: &[u8; 15] = b"velmora/beat/r1";
/// Begin the two expansion infos; they differ, so the two keys of a session differ.
pub const MAC_INFO: &[u8; 3] = b"mac";
pub const CONFIRM_INFO: &[u8; 4] = b"conf";
/// First byte of the confirmation tag's input.
pub const CONFIRM_LABEL: u8 = b'c';

pub const TAG_LEN: usize = 16;

#[derive(Clone, PartialEq, Eq, Debug)]
pub struct SessionKeys {
    pub mac: [u8; 32],
    pub confirm: [u8; 32],
}

struct Len32;

impl hkdf::KeyType for Len32 {
    fn len(&self) -> usize {
        32
    }
}

/// HKDF-SHA256 over the X25519 secret; the context is the client's identity key, its X25519 key,
/// the server's X25519 key and the beat id, in that order.
pub fn derive_session_keys(secret: &[u8], client_key: &[u8; 32], client_x: &[u8; 32], server_x: &[u8; 32],
                           beat_id: u64) -> SessionKeys {
    let prk = hkdf::Salt::new(hkdf::HKDF_SHA256, HELLO_LABEL).extract(secret);
    let mut context = Vec::with_capacity(104);
    context.extend_from_slice(client_key);
    context.extend_from_slice(client_x);
    context.extend_from_slice(server_x);
    context.extend_from_slice(&beat_id.to_be_bytes());
    let expand = |label: &[u8]| {
        let mut out = [0u8; 32];
        // Only a length above 255 blocks can fail; 32 bytes cannot.
        prk.expand(&[label, &context], Len32).unwrap().fill(&mut out).unwrap();
        out
    };
    SessionKeys { mac: expand(MAC_INFO), confirm: expand(CONFIRM_INFO) }
}

/// The first 16 bytes of HMAC-SHA256 under `key` over the pieces joined.
pub fn reply_tag(key: &[u8; 32], pieces: &[&[u8]]) -> [u8; TAG_LEN] {
    let mut ctx = hmac::Context::with_key(&hmac::Key::new(hmac::HMAC_SHA256, key));
    for p in pieces {
        ctx.update(p);
    }
    let mut out = [0u8; TAG_LEN];
    out.copy_from_slice(&ctx.sign().as_ref()[..TAG_LEN]);
    out
}

/// The tag of a datagram: over every byte before it.
pub fn datagram_tag(mac: &[u8; 32], head: &[u8]) -> [u8; TAG_LEN] {
    reply_tag(mac, &[head])
}

/// What proves to the client that the server derived the same keys.
pub fn confirmation_tag(confirm: &[u8; 32], session: &[u8], echoed_seq: &[u8]) -> [u8; TAG_LEN] {
    reply_tag(confirm, &[&[CONFIRM_LABEL, 20], session, echoed_seq])
}

/// Same length and bytes; every byte is looked at before deciding (ring's constant-time compare).
pub fn constant_time_eq(a: &[u8], b: &[u8]) -> bool {
    ring::constant_time::verify_slices_are_equal(a, b).is_ok()
}

/// 32 bytes from exactly 64 hexadecimal digits of either case.
pub fn parse_hex32(text: &str) -> Option<[u8; 32]> {
    let b = text.as_bytes();
    if b.len() != 64 {
        return None;
    }
    let digit = |c: u8| -> Option<u8> {
        match c {
            b'0'..=b'9' => Some(c - b'0'),
            b'a'..=b'f' => Some(c - b'a' + 10),
            b'A'..=b'F' => Some(c - b'A' + 10),
            _ => None,
        }
    };
    let mut out = [0u8; 32];
    for (i, pair) in b.chunks(2).enumerate() {
        out[i] = digit(pair[0])? << 4 | digit(pair[1])?;
    }
    Some(out)
}
