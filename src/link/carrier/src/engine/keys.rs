//! The heartbeat's keys and tags as the beat server needs them: the session keys it agrees on,
//! tags, the confirmation tag, and the address-bound cookies and path tokens only it makes.
//! JOIN: the label values and the shared helpers here repeat those of the client's keys module
//! (docs/remote-protocol.md, "The heartbeat"); once both stand, this file keeps only the cookie and
//! path parts and calls the client's for the rest.

use ring::{agreement, hkdf, hmac, rand};

pub const HANDSHAKE_LABEL: &[u8; 13] = b"quillon-tr-k4";
pub const REPLY_LABEL: &[u8; 15] = b"velmora/beat/r1";
pub const MAC_INFO: &[u8; 3] = b"mac";
pub const CONFIRM_INFO: &[u8; 4] = b"conf";
pub const CONFIRM_LABEL: &[u8; 1] = b"c";
// Server-only: cookies and path tokens never leave the engine's own checks.
pub const COOKIE_LABEL: &[u8; 2] = b"ck";
pub const PATH_LABEL: &[u8; 2] = b"pt";

pub type Key32 = [u8; 32];
pub type Addr16 = [u8; 16];

#[derive(Clone, PartialEq, Eq)]
pub struct SessionKeys {
    pub mac: Key32,
    pub confirm: Key32,
}

impl std::fmt::Debug for SessionKeys {
    fn fmt(&self, f: &mut std::fmt::Formatter<'_>) -> std::fmt::Result {
        f.write_str("SessionKeys(..)")
    }
}

struct Len32;
impl hkdf::KeyType for Len32 {
    fn len(&self) -> usize {
        32
    }
}

fn expand(prk: &hkdf::Prk, label: &[u8], context: &[u8]) -> Key32 {
    let mut out = [0u8; 32];
    let info = [label, context];
    // Expanding 32 bytes of SHA-256 output cannot fail; the length is far below 255 blocks.
    prk.expand(&info, Len32).and_then(|okm| okm.fill(&mut out)).expect("HKDF expand of 32 bytes");
    out
}

/// HKDF-SHA256: salt the handshake label, context client key, client X25519, server X25519, beat id.
pub fn derive_session_keys(shared: &[u8], client_key: &Key32, client_x: &Key32, server_x: &Key32,
                           beat_id: u64) -> SessionKeys {
    let prk = hkdf::Salt::new(hkdf::HKDF_SHA256, HANDSHAKE_LABEL).extract(shared);
    let mut context = [0u8; 104];
    context[..32].copy_from_slice(client_key);
    context[32..64].copy_from_slice(client_x);
    context[64..96].copy_from_slice(server_x);
    context[96..].copy_from_slice(&beat_id.to_be_bytes());
    SessionKeys { mac: expand(&prk, MAC_INFO, &context), confirm: expand(&prk, CONFIRM_INFO, &context) }
}

/// The server's half of the agreement: a fresh X25519 pair, agreed with the client's key at once.
pub fn server_agree(rng: &dyn rand::SecureRandom, client_key: &Key32, client_x: &Key32, beat_id: u64)
                    -> Option<(Key32, SessionKeys)> {
    let private = agreement::EphemeralPrivateKey::generate(&agreement::X25519, rng).ok()?;
    let public = private.compute_public_key().ok()?;
    let mut server_x = [0u8; 32];
    server_x.copy_from_slice(public.as_ref());
    let peer = agreement::UnparsedPublicKey::new(&agreement::X25519, client_x);
    let keys = agreement::agree_ephemeral(private, &peer, (), |shared| {
        Ok(derive_session_keys(shared, client_key, client_x, &server_x, beat_id))
    })
    .ok()?;
    Some((server_x, keys))
}

/// The first 16 bytes of HMAC-SHA256 over the parts in order.
pub fn reply_tag(key: &[u8], parts: &[&[u8]]) -> [u8; 16] {
    let key = hmac::Key::new(hmac::HMAC_SHA256, key);
    let mut ctx = hmac::Context::with_key(&key);
    for p in parts {
        ctx.update(p);
    }
    let mut out = [0u8; 16];
    out.copy_from_slice(&ctx.sign().as_ref()[..16]);
    out
}

pub fn confirmation_tag(confirm: &Key32, session: u64, sequence: u64) -> [u8; 16] {
    reply_tag(confirm, &[CONFIRM_LABEL, &[20u8], &session.to_be_bytes(), &sequence.to_be_bytes()])
}

/// Minute number of a time in milliseconds, as the cookies and path tokens carry it.
pub fn minute(now_ms: u64) -> u32 {
    (now_ms / 60_000) as u32
}

pub fn cookie_mac(cookie_key: &hmac::Key, addr: &Addr16, port: u16, minute: u32) -> [u8; 16] {
    let mut ctx = hmac::Context::with_key(cookie_key);
    ctx.update(COOKIE_LABEL);
    ctx.update(addr);
    ctx.update(&port.to_be_bytes());
    ctx.update(&minute.to_be_bytes());
    let mut out = [0u8; 16];
    out.copy_from_slice(&ctx.sign().as_ref()[..16]);
    out
}

pub fn path_token(cookie_key: &hmac::Key, session: u64, addr: &Addr16, port: u16, minute: u32) -> u64 {
    let mut ctx = hmac::Context::with_key(cookie_key);
    ctx.update(PATH_LABEL);
    ctx.update(&session.to_be_bytes());
    ctx.update(addr);
    ctx.update(&port.to_be_bytes());
    ctx.update(&minute.to_be_bytes());
    let mut first = [0u8; 8];
    first.copy_from_slice(&ctx.sign().as_ref()[..8]);
    u64::from_be_bytes(first)
}

/// A cookie is good for the rest of its minute and the whole next one.
pub fn cookie_good(cookie_key: &hmac::Key, addr: &Addr16, port: u16, now_ms: u64, cookie: &[u8]) -> bool {
    let m = minute(now_ms);
    let now_ok = constant_time_eq(&cookie_mac(cookie_key, addr, port, m), cookie);
    let before = cookie_mac(cookie_key, addr, port, m.wrapping_sub(1));
    let before_ok = now_ms >= 60_000 && constant_time_eq(&before, cookie);
    now_ok | before_ok
}

pub fn path_token_good(cookie_key: &hmac::Key, session: u64, addr: &Addr16, port: u16, now_ms: u64,
                       token: u64) -> bool {
    let m = minute(now_ms);
    path_token(cookie_key, session, addr, port, m) == token
        || (now_ms >= 60_000 && path_token(cookie_key, session, addr, port, m.wrapping_sub(1)) == token)
}

/// Same length and same bytes; every byte is looked at before the answer.
pub fn constant_time_eq(a: &[u8], b: &[u8]) -> bool {
    if a.len() != b.len() {
        return false;
    }
    let mut diff = 0u8;
    for (x, y) in a.iter().zip(b) {
        diff |= x ^ y;
    }
    // A volatile read keeps the compiler from turning the loop into an early exit.
    unsafe { std::ptr::read_volatile(&diff) == 0 }
}

/// 32 bytes from exactly 64 hexadecimal digits of either case.
pub fn parse_hex32(text: &str) -> Option<Key32> {
    let digits = text.as_bytes();
    if digits.len() != 64 {
        return None;
    }
    let nibble = |c: u8| match c {
        b'0'..=b'9' => Some(c - b'0'),
        b'a'..=b'f' => Some(c - b'a' + 10),
        b'A'..=b'F' => Some(c - b'A' + 10),
        _ => None,
    };
    let mut out = [0u8; 32];
    for (i, pair) in digits.chunks(2).enumerate() {
        out[i] = nibble(pair[0])? << 4 | nibble(pair[1])?;
    }
    Some(out)
}
