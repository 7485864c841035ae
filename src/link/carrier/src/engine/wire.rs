//! The heartbeat's datagrams as the beat server reads and writes them: the kinds and lengths of
//! what clients send, and the replies and notices it makes. Every integer is big-endian.

use std::net::{IpAddr, Ipv4Addr, Ipv6Addr};

use ring::hmac;

use super::keys::Addr16;

pub const HELLO: u8 = 16;
pub const HANDSHAKE: u8 = 17;
pub const COOKIE: u8 = 18;
pub const BEAT_ACK: u8 = 19;
pub const HANDSHAKE_REPLY: u8 = 20;
pub const BEAT: u8 = 21;
pub const PATH_CHALLENGE: u8 = 22;
pub const UNKNOWN_SESSION: u8 = 23;
pub const PUNCH_NOTICE: u8 = 24;
pub const PROBE_REQUEST: u8 = 25;
pub const PROBE_ECHO: u8 = 26;

pub const HELLO_LEN: usize = 20;
pub const HANDSHAKE_LEN: usize = 182;
pub const COOKIE_LEN: usize = 17;
pub const BEAT_ACK_LEN: usize = 34;
pub const REPLY_LEN: usize = 129;
pub const BEAT_LEN: usize = 34;
pub const BEAT_TOKEN_LEN: usize = 42;
pub const PATH_CHALLENGE_LEN: usize = 33;
pub const UNKNOWN_SESSION_LEN: usize = 9;
pub const PUNCH_NOTICE_LEN: usize = 51;
pub const PROBE_REQUEST_LEN: usize = 37;
pub const PROBE_ECHO_LEN: usize = 33;

pub const BEAT_ASKS_ACK: u8 = 1;
pub const BEAT_HAS_TOKEN: u8 = 2;

/// A client datagram whose kind and length agree.
pub enum ClientDatagram<'a> {
    Hello,
    Handshake(&'a [u8]),
    Beat { session: u64, sequence: u64, flags: u8, token: Option<u64> },
    Probe { session: u64, sequence: u64, interval_s: u16, delay_s: u16 },
}

pub fn be64(b: &[u8]) -> u64 {
    let mut a = [0u8; 8];
    a.copy_from_slice(&b[..8]);
    u64::from_be_bytes(a)
}

pub fn be16(b: &[u8]) -> u16 {
    u16::from_be_bytes([b[0], b[1]])
}

pub fn parse_client(d: &[u8]) -> Option<ClientDatagram<'_>> {
    match (d.first().copied()?, d.len()) {
        (HELLO, HELLO_LEN) => Some(ClientDatagram::Hello),
        (HANDSHAKE, HANDSHAKE_LEN) => Some(ClientDatagram::Handshake(d)),
        (BEAT, n @ (BEAT_LEN | BEAT_TOKEN_LEN)) => {
            let flags = d[17];
            let has_token = flags & BEAT_HAS_TOKEN != 0;
            if has_token != (n == BEAT_TOKEN_LEN) {
                return None;
            }
            let token = if has_token { Some(be64(&d[18..26])) } else { None };
            Some(ClientDatagram::Beat { session: be64(&d[1..9]), sequence: be64(&d[9..17]), flags, token })
        }
        (PROBE_REQUEST, PROBE_REQUEST_LEN) => Some(ClientDatagram::Probe {
            session: be64(&d[1..9]),
            sequence: be64(&d[9..17]),
            interval_s: be16(&d[17..19]),
            delay_s: be16(&d[19..21]),
        }),
        _ => None,
    }
}

/// The tag of a client datagram: its last 16 bytes over all before them.
pub fn tag_good(mac: &hmac::Key, d: &[u8]) -> bool {
    let (body, tag) = d.split_at(d.len() - 16);
    let full = hmac::sign(mac, body);
    super::keys::constant_time_eq(&full.as_ref()[..16], tag)
}

fn tag_into(mac: &hmac::Key, out: &mut [u8]) {
    let n = out.len() - 16;
    let full = hmac::sign(mac, &out[..n]);
    out[n..].copy_from_slice(&full.as_ref()[..16]);
}

pub fn write_cookie(out: &mut [u8], cookie: &[u8; 16]) -> usize {
    out[0] = COOKIE;
    out[1..17].copy_from_slice(cookie);
    COOKIE_LEN
}

pub fn write_beat_ack(out: &mut [u8], mac: &hmac::Key, session: u64, sequence: u64) -> usize {
    let d = &mut out[..BEAT_ACK_LEN];
    d[0] = BEAT_ACK;
    d[1..9].copy_from_slice(&session.to_be_bytes());
    d[9..17].copy_from_slice(&sequence.to_be_bytes());
    d[17] = 0;
    tag_into(mac, d);
    BEAT_ACK_LEN
}

pub fn write_path_challenge(out: &mut [u8], mac: &hmac::Key, session: u64, token: u64) -> usize {
    let d = &mut out[..PATH_CHALLENGE_LEN];
    d[0] = PATH_CHALLENGE;
    d[1..9].copy_from_slice(&session.to_be_bytes());
    d[9..17].copy_from_slice(&token.to_be_bytes());
    tag_into(mac, d);
    PATH_CHALLENGE_LEN
}

pub fn write_unknown_session(out: &mut [u8], session: u64) -> usize {
    out[0] = UNKNOWN_SESSION;
    out[1..9].copy_from_slice(&session.to_be_bytes());
    UNKNOWN_SESSION_LEN
}

pub fn punch_notice(mac: &hmac::Key, session: u64, counter: u64, addr: &Addr16, port: u16) -> Vec<u8> {
    let mut d = vec![0u8; PUNCH_NOTICE_LEN];
    d[0] = PUNCH_NOTICE;
    d[1..9].copy_from_slice(&session.to_be_bytes());
    d[9..17].copy_from_slice(&counter.to_be_bytes());
    d[17..33].copy_from_slice(addr);
    d[33..35].copy_from_slice(&port.to_be_bytes());
    tag_into(mac, &mut d);
    d
}

pub fn probe_echo(mac: &hmac::Key, session: u64, sequence: u64) -> Vec<u8> {
    let mut d = vec![0u8; PROBE_ECHO_LEN];
    d[0] = PROBE_ECHO;
    d[1..9].copy_from_slice(&session.to_be_bytes());
    d[9..17].copy_from_slice(&sequence.to_be_bytes());
    tag_into(mac, &mut d);
    d
}

/// Builds the signed reply of a handshake. The signature covers the reply label, bytes 0 to 64,
/// the client's identity key and the client's X25519 key.
pub fn write_reply(out: &mut [u8], signer: &ring::signature::Ed25519KeyPair, session: u64, server_x: &[u8; 32],
                   sequence: u64, confirm_tag: &[u8; 16], client_key: &[u8], client_x: &[u8]) -> usize {
    let d = &mut out[..REPLY_LEN];
    d[0] = HANDSHAKE_REPLY;
    d[1..9].copy_from_slice(&session.to_be_bytes());
    d[9..41].copy_from_slice(server_x);
    d[41..49].copy_from_slice(&sequence.to_be_bytes());
    d[49..65].copy_from_slice(confirm_tag);
    let mut transcript = [0u8; 144];
    transcript[..15].copy_from_slice(super::keys::REPLY_LABEL);
    transcript[15..80].copy_from_slice(&d[..65]);
    transcript[80..112].copy_from_slice(client_key);
    transcript[112..].copy_from_slice(client_x);
    d[65..].copy_from_slice(signer.sign(&transcript).as_ref());
    REPLY_LEN
}

/// IPv6 form of an address: IPv4 as IPv4-mapped.
pub fn addr16(ip: IpAddr) -> Addr16 {
    match ip {
        IpAddr::V4(v4) => v4.to_ipv6_mapped().octets(),
        IpAddr::V6(v6) => v6.octets(),
    }
}

pub fn is_v4(a: &Addr16) -> bool {
    a[..10].iter().all(|&b| b == 0) && a[10] == 0xff && a[11] == 0xff
}

/// The address back from its IPv6 form, IPv4-mapped ones as IPv4.
pub fn ip_of(a: &Addr16) -> IpAddr {
    if is_v4(a) {
        IpAddr::V4(Ipv4Addr::new(a[12], a[13], a[14], a[15]))
    } else {
        IpAddr::V6(Ipv6Addr::from(*a))
    }
}
