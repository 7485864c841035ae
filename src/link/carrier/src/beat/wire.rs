//! The client's side of the heartbeat's datagrams: what it builds (hello, handshake request,
//! beat, interval probe) and how it checks what the beat server sends. Layout: kind byte first,
//! integers big-endian, exact lengths, tags last (docs/remote-protocol.md, "The heartbeat").

use std::net::{IpAddr, Ipv4Addr, Ipv6Addr, SocketAddr};

use ring::agreement::{self, EphemeralPrivateKey, UnparsedPublicKey, X25519};
use ring::rand::{SecureRandom, SystemRandom};
use ring::signature::{self, Ed25519KeyPair, KeyPair};

use super::keys::{self, constant_time_eq, datagram_tag, SessionKeys, HELLO_LABEL, REPLY_LABEL};

pub const HELLO: u8 = 16;
pub const REQUEST: u8 = 17;
pub const COOKIE: u8 = 18;
pub const ACK: u8 = 19;
pub const REPLY: u8 = 20;
pub const BEAT: u8 = 21;
pub const ECHO_REQUEST: u8 = 22;
pub const STALE_SESSION: u8 = 23;
pub const PUNCH_ORDER: u8 = 24;
pub const PROBE: u8 = 25;
pub const PROBE_ANSWER: u8 = 26;

pub const HELLO_LEN: usize = 20;
pub const REQUEST_LEN: usize = 182;
pub const COOKIE_LEN: usize = 17;
pub const ACK_LEN: usize = 34;
pub const REPLY_LEN: usize = 129;
pub const BEAT_LEN: usize = 34;
pub const BEAT_VALUE_LEN: usize = 42;
pub const ECHO_REQUEST_LEN: usize = 33;
pub const STALE_SESSION_LEN: usize = 9;
pub const PUNCH_ORDER_LEN: usize = 51;
pub const PROBE_LEN: usize = 37;
pub const PROBE_ANSWER_LEN: usize = 33;

pub const FLAG_ASK: u8 = 1;
pub const FLAG_VALUE: u8 = 2;

/// One heartbeat's side of the protocol. Owned by its task alone.
pub struct BeatClient {
    identity: Ed25519KeyPair,
    pub public_key: [u8; 32],
    pub beat_id: u64,
    /// Numbers every request, beat and probe; the first carries 1. Never reset.
    pub sequence: u64,
    /// 0 until the first handshake completes.
    pub session: u64,
    keys: Option<SessionKeys>,
}

/// The ephemeral half of a handshake request the client keeps until a reply comes.
pub struct RequestKeys {
    pub private: EphemeralPrivateKey,
    pub public: [u8; 32],
}

fn be64(b: &[u8]) -> u64 {
    let mut a = [0u8; 8];
    a.copy_from_slice(&b[..8]);
    u64::from_be_bytes(a)
}

/// An address in the 16-byte form: IPv6 unchanged, IPv4 as ::ffff:a.b.c.d.
pub fn address16(ip: &IpAddr) -> [u8; 16] {
    match ip {
        IpAddr::V4(a) => a.to_ipv6_mapped().octets(),
        IpAddr::V6(a) => a.octets(),
    }
}

impl BeatClient {
    /// From the device's 32-byte Ed25519 seed.
    pub fn new(seed: &[u8; 32], beat_id: u64) -> BeatClient {
        // Any 32 bytes are a valid seed.
        let identity = Ed25519KeyPair::from_seed_unchecked(seed).unwrap();
        let mut public_key = [0u8; 32];
        public_key.copy_from_slice(identity.public_key().as_ref());
        BeatClient { identity, public_key, beat_id, sequence: 0, session: 0, keys: None }
    }

    pub fn keys(&self) -> Option<&SessionKeys> {
        self.keys.as_ref()
    }

    fn next_sequence(&mut self) -> u64 {
        self.sequence = self.sequence.wrapping_add(1);
        self.sequence
    }

    fn mac(&self) -> &[u8; 32] {
        // Beats and probes are only built once a session is up.
        &self.keys.as_ref().expect("beat or probe without session keys").mac
    }

    /// A tagged server datagram: exact length, kind, keys present, our session, a good tag at
    /// `tag_at`. The checks run in that order.
    fn tagged_ok(&self, d: &[u8], kind: u8, len: usize, tag_at: usize) -> bool {
        if d.len() != len || d[0] != kind {
            return false;
        }
        let keys = match &self.keys {
            Some(k) => k,
            None => return false,
        };
        be64(&d[1..9]) == self.session && constant_time_eq(&datagram_tag(&keys.mac, &d[..tag_at]), &d[tag_at..])
    }
}

pub fn build_hello() -> [u8; HELLO_LEN] {
    let mut d = [0u8; HELLO_LEN];
    d[0] = HELLO;
    d
}

/// The handshake request to `to`, signed by the device key, with a new ephemeral X25519 key
/// from the system's random source.
pub fn build_request(client: &mut BeatClient, cookie: &[u8; 16], interval: u16, flags: u8, to: &SocketAddr)
                     -> Option<(Vec<u8>, RequestKeys)> {
    build_request_with(client, cookie, interval, flags, to, &SystemRandom::new())
}

/// As `build_request`, the ephemeral key drawn from `rng` (fixed in the byte-exact tests).
pub fn build_request_with(client: &mut BeatClient, cookie: &[u8; 16], interval: u16, flags: u8, to: &SocketAddr,
                          rng: &dyn SecureRandom) -> Option<(Vec<u8>, RequestKeys)> {
    let private = EphemeralPrivateKey::generate(&X25519, rng).ok()?;
    let mut public = [0u8; 32];
    public.copy_from_slice(private.compute_public_key().ok()?.as_ref());
    let seq = client.next_sequence();
    let mut d = vec![0u8; REQUEST_LEN];
    d[0] = REQUEST;
    d[1..17].copy_from_slice(cookie);
    d[17..49].copy_from_slice(&client.public_key);
    d[49..57].copy_from_slice(&client.beat_id.to_be_bytes());
    d[57..65].copy_from_slice(&seq.to_be_bytes());
    d[65..97].copy_from_slice(&public);
    d[97..99].copy_from_slice(&interval.to_be_bytes());
    d[99] = flags;
    d[100..116].copy_from_slice(&address16(&to.ip()));
    d[116..118].copy_from_slice(&to.port().to_be_bytes());
    let mut signed = Vec::with_capacity(HELLO_LABEL.len() + 118);
    signed.extend_from_slice(HELLO_LABEL);
    signed.extend_from_slice(&d[..118]);
    d[118..].copy_from_slice(client.identity.sign(&signed).as_ref());
    Some((d, RequestKeys { private, public }))
}

/// The reply's transcript: the reply label, bytes 0 to 64, the device key, the request's key.
pub fn reply_transcript(reply: &[u8], client_key: &[u8; 32], request_x: &[u8; 32]) -> Vec<u8> {
    let mut t = Vec::with_capacity(144);
    t.extend_from_slice(REPLY_LABEL);
    t.extend_from_slice(&reply[..65]);
    t.extend_from_slice(client_key);
    t.extend_from_slice(request_x);
    t
}

/// Index of the first server key under which the reply's signature verifies.
fn signing_key(client: &BeatClient, reply: &[u8], request_x: &[u8; 32], server_keys: &[[u8; 32]]) -> Option<usize> {
    if reply.len() != REPLY_LEN || reply[0] != REPLY {
        return None;
    }
    let transcript = reply_transcript(reply, &client.public_key, request_x);
    server_keys.iter().position(|k| {
        signature::UnparsedPublicKey::new(&signature::ED25519, k).verify(&transcript, &reply[65..]).is_ok()
    })
}

/// 129 bytes of kind 20 signed under one of the server keys; the echoed sequence is not read.
pub fn check_reply_signature(client: &BeatClient, reply: &[u8], request_x: &[u8; 32], server_keys: &[[u8; 32]])
                             -> bool {
    signing_key(client, reply, request_x, server_keys).is_some()
}

/// Completes the handshake: on success the session id and both keys are stored. The private
/// key is spent whatever the answer.
pub fn verify_signed_reply(client: &mut BeatClient, reply: &[u8], request: RequestKeys, server_keys: &[[u8; 32]])
                           -> bool {
    let key = match signing_key(client, reply, &request.public, server_keys) {
        Some(i) => server_keys[i],
        None => return false,
    };
    if be64(&reply[41..49]) != client.sequence {
        return false;
    }
    // Once more under the key kept: the answer of the first verifying key is final.
    let transcript = reply_transcript(reply, &client.public_key, &request.public);
    if signature::UnparsedPublicKey::new(&signature::ED25519, &key).verify(&transcript, &reply[65..]).is_err() {
        return false;
    }
    let mut server_x = [0u8; 32];
    server_x.copy_from_slice(&reply[9..41]);
    let (client_key, beat_id) = (client.public_key, client.beat_id);
    let keys = agreement::agree_ephemeral(request.private, &UnparsedPublicKey::new(&X25519, server_x), (), |secret| {
        Ok(keys::derive_session_keys(secret, &client_key, &request.public, &server_x, beat_id))
    });
    let keys = match keys {
        Ok(k) => k,
        Err(()) => return false,
    };
    let expected = keys::confirmation_tag(&keys.confirm, &reply[1..9], &reply[41..49]);
    if !constant_time_eq(&expected, &reply[49..65]) {
        return false;
    }
    client.session = be64(&reply[1..9]);
    client.keys = Some(keys);
    true
}

/// A beat: flags bit 0 asks for an ack, bit 1 says the value follows.
pub fn build_beat(client: &mut BeatClient, ask: bool, value: Option<u64>) -> Vec<u8> {
    let seq = client.next_sequence();
    let mut d = Vec::with_capacity(BEAT_VALUE_LEN);
    d.push(BEAT);
    d.extend_from_slice(&client.session.to_be_bytes());
    d.extend_from_slice(&seq.to_be_bytes());
    d.push(if ask { FLAG_ASK } else { 0 } | if value.is_some() { FLAG_VALUE } else { 0 });
    if let Some(v) = value {
        d.extend_from_slice(&v.to_be_bytes());
    }
    let tag = datagram_tag(client.mac(), &d);
    d.extend_from_slice(&tag);
    d
}

/// An interval probe: the current interval at offset 17, the silence asked at 19.
pub fn build_probe(client: &mut BeatClient, silence: u16, interval: u16) -> Vec<u8> {
    let seq = client.next_sequence();
    let mut d = Vec::with_capacity(PROBE_LEN);
    d.push(PROBE);
    d.extend_from_slice(&client.session.to_be_bytes());
    d.extend_from_slice(&seq.to_be_bytes());
    d.extend_from_slice(&interval.to_be_bytes());
    d.extend_from_slice(&silence.to_be_bytes());
    let tag = datagram_tag(client.mac(), &d);
    d.extend_from_slice(&tag);
    d
}

/// An ack of one of the beats still waiting for one; gives the sequence it names.
pub fn check_ack(client: &BeatClient, d: &[u8], waiting: &[u64]) -> Option<u64> {
    if !client.tagged_ok(d, ACK, ACK_LEN, 18) {
        return None;
    }
    let seq = be64(&d[9..17]);
    if waiting.contains(&seq) { Some(seq) } else { None }
}

/// The value to echo in a beat.
pub fn check_echo_request(client: &BeatClient, d: &[u8]) -> Option<u64> {
    if client.tagged_ok(d, ECHO_REQUEST, ECHO_REQUEST_LEN, 17) { Some(be64(&d[9..17])) } else { None }
}

/// Untagged: anyone who saw a beat can send it, so it may only hasten a check.
pub fn check_stale_session(client: &BeatClient, d: &[u8]) -> bool {
    d.len() == STALE_SESSION_LEN && d[0] == STALE_SESSION && client.keys.is_some() && be64(&d[1..9]) == client.session
}

/// A punch order newer than `last`: the target and the order's counter.
pub fn check_punch_order(client: &BeatClient, d: &[u8], last: u64) -> Option<(SocketAddr, u64)> {
    if !client.tagged_ok(d, PUNCH_ORDER, PUNCH_ORDER_LEN, 35) {
        return None;
    }
    let counter = be64(&d[9..17]);
    if counter <= last {
        return None;
    }
    let mut a = [0u8; 16];
    a.copy_from_slice(&d[17..33]);
    let v6 = Ipv6Addr::from(a);
    let port = u16::from_be_bytes([d[33], d[34]]);
    // Only the ::ffff:a.b.c.d form is IPv4; the old compatible form ::a.b.c.d stays IPv6.
    let ip = match a {
        [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, b0, b1, b2, b3] => IpAddr::V4(Ipv4Addr::new(b0, b1, b2, b3)),
        _ => IpAddr::V6(v6),
    };
    Some((SocketAddr::new(ip, port), counter))
}

/// The answer to the probe of sequence `probe_seq`.
pub fn check_probe_answer(client: &BeatClient, d: &[u8], probe_seq: u64) -> bool {
    client.tagged_ok(d, PROBE_ANSWER, PROBE_ANSWER_LEN, 17) && be64(&d[9..17]) == probe_seq
}

/// Whether the beat server may have this computer punch towards `addr`: a public address and a
/// port from 1024.
pub fn is_public_punch_target(addr: &SocketAddr) -> bool {
    if addr.port() < 1024 {
        return false;
    }
    match addr.ip() {
        IpAddr::V4(a) => public_v4(&a),
        IpAddr::V6(a) => public_v6(&a),
    }
}

fn in_v4(a: u32, net: [u8; 4], bits: u32) -> bool {
    let n = u32::from_be_bytes(net);
    let mask = if bits == 0 { 0 } else { u32::MAX << (32 - bits) };
    a & mask == n & mask
}

fn public_v4(a: &Ipv4Addr) -> bool {
    const REFUSED: [([u8; 4], u32); 12] = [
        ([0, 0, 0, 0], 8), ([10, 0, 0, 0], 8), ([100, 64, 0, 0], 10), ([127, 0, 0, 0], 8),
        ([169, 254, 0, 0], 16), ([172, 16, 0, 0], 12), ([192, 0, 0, 0], 24), ([192, 0, 2, 0], 24),
        ([192, 168, 0, 0], 16), ([198, 18, 0, 0], 15), ([198, 51, 100, 0], 24), ([203, 0, 113, 0], 24),
    ];
    let v = u32::from(*a);
    a.octets()[0] < 224 && !REFUSED.iter().any(|(net, bits)| in_v4(v, *net, *bits))
}

fn public_v6(a: &Ipv6Addr) -> bool {
    let s = a.segments();
    // 2000::/3 holds none of ::, ::1, mapped, fe80::/10, ff00::/8 or fc00::/7.
    s[0] & 0xe000 == 0x2000 && s[0] != 0x2002 && !(s[0] == 0x2001 && s[1] == 0x0db8)
}
