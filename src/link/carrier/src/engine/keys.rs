//! The heartbeat's keys as the beat server needs them: the labels, session keys and tags it
//! shares with the client (the client's keys module, one definition for both sides), the server's
//! half of the agreement, and the address-bound cookies and path tokens only it makes.

use ring::{agreement, hmac, rand};

pub use crate::beat::keys::{constant_time_eq, derive_session_keys, parse_hex32, SessionKeys, CONFIRM_INFO,
                            MAC_INFO, REPLY_LABEL};
/// The handshake's label is the client's hello label.
pub use crate::beat::keys::HELLO_LABEL as HANDSHAKE_LABEL;
// Server-only: cookies and path tokens never leave the engine's own checks.
pub const COOKIE_LABEL: &[u8; 2] = b"ck";
pub const PATH_LABEL: &[u8; 2] = b"pt";

pub type Key32 = [u8; 32];
pub type Addr16 = [u8; 16];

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

pub fn confirmation_tag(confirm: &Key32, session: u64, sequence: u64) -> [u8; 16] {
    crate::beat::keys::confirmation_tag(confirm, &session.to_be_bytes(), &sequence.to_be_bytes())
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
