//! A small heartbeat client written from the datagram layout, and an engine to talk to: enough to
//! drive the engine the way a real computer would, and to check what it answers.

use ring::agreement::{self, EphemeralPrivateKey, UnparsedPublicKey};
use ring::hmac;
use ring::rand::SystemRandom;
use ring::signature::{self, Ed25519KeyPair, KeyPair};

use super::keys::{self, Addr16, Key32};
use super::*;

pub const SERVER_SEED: Key32 = [0x77; 32];

pub fn v4(a: u8, b: u8, c: u8, d: u8) -> Addr16 {
    wire::addr16(std::net::IpAddr::V4(std::net::Ipv4Addr::new(a, b, c, d)))
}

pub fn v6(text: &str) -> Addr16 {
    wire::addr16(std::net::IpAddr::V6(text.parse().unwrap()))
}

/// Limits loose enough that only the limit a test sets ever bites.
pub fn loose_config() -> EngineConfig {
    let plenty = Rate::new(1e6, 1e6);
    EngineConfig {
        max_per_path: 1000,
        max_per_address: 100_000,
        max_per_prefix: 100_000,
        hs_per_address: plenty,
        hs_per_prefix: plenty,
        rehandshake_global: plenty,
        new_global: plenty,
        hello_global: plenty,
        unknown_per_address: plenty,
        unknown_global: plenty,
        intro_per_address: plenty,
        intro_per_prefix: plenty,
        intro_global: plenty,
        bucket_count: 64,
        ..EngineConfig::default()
    }
}

pub struct Client {
    pair: Ed25519KeyPair,
    pub home: Key32,
    pub beat_id: u64,
    pub seq: u64,
    pub session: u64,
    pub mac: Option<hmac::Key>,
    x_private: Option<EphemeralPrivateKey>,
    x_public: Key32,
}

impl Client {
    /// A client whose identity is made from `id`: one id, one home key.
    pub fn new(id: u32, beat_id: u64) -> Client {
        let mut s = [0xc1; 32];
        s[..4].copy_from_slice(&id.to_be_bytes());
        let pair = Ed25519KeyPair::from_seed_unchecked(&s).unwrap();
        let home = pair.public_key().as_ref().try_into().unwrap();
        Client { pair, home, beat_id, seq: 0, session: 0, mac: None, x_private: None, x_public: [0; 32] }
    }

    pub fn hello() -> Vec<u8> {
        let mut d = vec![0u8; 20];
        d[0] = 16;
        d
    }

    pub fn handshake(&mut self, cookie: &[u8], interval: u16, flags: u8, dest: (Addr16, u16)) -> Vec<u8> {
        let rng = SystemRandom::new();
        let private = EphemeralPrivateKey::generate(&agreement::X25519, &rng).unwrap();
        self.x_public.copy_from_slice(private.compute_public_key().unwrap().as_ref());
        self.x_private = Some(private);
        self.seq += 1;
        let mut d = vec![0u8; 182];
        d[0] = 17;
        d[1..17].copy_from_slice(cookie);
        d[17..49].copy_from_slice(&self.home);
        d[49..57].copy_from_slice(&self.beat_id.to_be_bytes());
        d[57..65].copy_from_slice(&self.seq.to_be_bytes());
        d[65..97].copy_from_slice(&self.x_public);
        d[97..99].copy_from_slice(&interval.to_be_bytes());
        d[99] = flags;
        d[100..116].copy_from_slice(&dest.0);
        d[116..118].copy_from_slice(&dest.1.to_be_bytes());
        self.sign(&mut d);
        d
    }

    /// Signs a handshake's first 118 bytes again, after a test changed them.
    pub fn sign(&self, d: &mut [u8]) {
        let mut signed = keys::HANDSHAKE_LABEL.to_vec();
        signed.extend_from_slice(&d[..118]);
        let sig = self.pair.sign(&signed);
        d[118..182].copy_from_slice(sig.as_ref());
    }

    /// Checks a reply the way the client must: signature, agreement, confirmation tag.
    pub fn accept(&mut self, reply: &[u8], server_key: &Key32) -> bool {
        if reply.len() != 129 || reply[0] != 20 || wire::be64(&reply[41..49]) != self.seq {
            return false;
        }
        let mut transcript = keys::REPLY_LABEL.to_vec();
        transcript.extend_from_slice(&reply[..65]);
        transcript.extend_from_slice(&self.home);
        transcript.extend_from_slice(&self.x_public);
        let verifier = signature::UnparsedPublicKey::new(&signature::ED25519, server_key);
        if verifier.verify(&transcript, &reply[65..]).is_err() {
            return false;
        }
        let server_x: Key32 = reply[9..41].try_into().unwrap();
        let private = match self.x_private.take() {
            Some(p) => p,
            None => return false,
        };
        let (home, x_public, beat_id) = (self.home, self.x_public, self.beat_id);
        let peer = UnparsedPublicKey::new(&agreement::X25519, server_x);
        let derived = agreement::agree_ephemeral(private, &peer, (), |shared| {
            Ok(keys::derive_session_keys(shared, &home, &x_public, &server_x, beat_id))
        });
        let k = match derived {
            Ok(k) => k,
            Err(()) => return false,
        };
        let session = wire::be64(&reply[1..9]);
        if keys::confirmation_tag(&k.confirm, session, self.seq)[..] != reply[49..65] {
            return false;
        }
        self.session = session;
        self.mac = Some(hmac::Key::new(hmac::HMAC_SHA256, &k.mac));
        true
    }

    fn tagged(&self, mut d: Vec<u8>) -> Vec<u8> {
        let t = hmac::sign(self.mac.as_ref().expect("session up"), &d);
        d.extend_from_slice(&t.as_ref()[..16]);
        d
    }

    /// A beat with the given sequence; the counter is left alone.
    pub fn beat_at(&self, seq: u64, flags: u8, token: Option<u64>) -> Vec<u8> {
        let mut d = vec![21u8];
        d.extend_from_slice(&self.session.to_be_bytes());
        d.extend_from_slice(&seq.to_be_bytes());
        d.push(if token.is_some() { flags | 2 } else { flags });
        if let Some(t) = token {
            d.extend_from_slice(&t.to_be_bytes());
        }
        self.tagged(d)
    }

    pub fn beat(&mut self, flags: u8, token: Option<u64>) -> Vec<u8> {
        self.seq += 1;
        self.beat_at(self.seq, flags, token)
    }

    pub fn probe(&mut self, interval_s: u16, delay_s: u16) -> Vec<u8> {
        self.seq += 1;
        let mut d = vec![25u8];
        d.extend_from_slice(&self.session.to_be_bytes());
        d.extend_from_slice(&self.seq.to_be_bytes());
        d.extend_from_slice(&interval_s.to_be_bytes());
        d.extend_from_slice(&delay_s.to_be_bytes());
        self.tagged(d)
    }

    /// A server datagram whose session id is ours and whose tag is right.
    pub fn tag_ok(&self, d: &[u8]) -> bool {
        let mac = self.mac.as_ref().expect("session up");
        let n = d.len() - 16;
        d.len() > 25 && wire::be64(&d[1..9]) == self.session && hmac::sign(mac, &d[..n]).as_ref()[..16] == d[n..]
    }
}

pub struct Rig {
    pub e: Engine,
    pub server_key: Key32,
}

impl Rig {
    pub fn new(config: EngineConfig) -> Rig {
        let e = engine_new(config, &SERVER_SEED).unwrap();
        let server_key = engine_public_key(&e);
        Rig { e, server_key }
    }

    pub fn send(&mut self, addr: &Addr16, port: u16, d: &[u8], now: u64) -> Option<Vec<u8>> {
        let mut buf = [0u8; 129];
        engine_handle_datagram(&mut self.e, addr, port, d, now, &mut buf).map(|n| buf[..n].to_vec())
    }

    pub fn cookie(&mut self, addr: &Addr16, port: u16, now: u64) -> Vec<u8> {
        let c = self.send(addr, port, &Client::hello(), now).expect("a cookie");
        assert_eq!((c.len(), c[0]), (17, 18));
        c[1..].to_vec()
    }

    /// Hello, handshake and the accepted reply: the client holds a session, not yet up.
    pub fn handshake(&mut self, c: &mut Client, addr: &Addr16, port: u16, now: u64) -> bool {
        let cookie = self.cookie(addr, port, now);
        let hs = c.handshake(&cookie, 25, 0, (v4(198, 51, 100, 1), 8753));
        match self.send(addr, port, &hs, now) {
            Some(reply) => c.accept(&reply, &self.server_key),
            None => false,
        }
    }

    /// A session that is up: the handshake and one acknowledged beat.
    pub fn register(&mut self, c: &mut Client, addr: &Addr16, port: u16, now: u64) {
        assert!(self.handshake(c, addr, port, now), "handshake refused");
        let b = c.beat(1, None);
        let ack = self.send(addr, port, &b, now).expect("an ack");
        assert!(ack.len() == 34 && ack[0] == 19 && c.tag_ok(&ack));
    }

    pub fn counters(&self) -> Counters {
        engine_counters(&self.e).clone()
    }
}
