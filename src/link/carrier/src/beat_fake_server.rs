//! A small beat server of the tests' own for the heartbeat task on tokio's paused clock: it
//! answers hellos with cookies, checks the device's signature, completes the handshake, acks
//! beats that ask and answers probes after the silence asked, each as the test switches it.

use std::net::SocketAddr;
use std::sync::atomic::{AtomicU64, AtomicU8, Ordering};
use std::sync::{Arc, Mutex};
use std::time::Duration;

use ring::agreement::{agree_ephemeral, EphemeralPrivateKey, UnparsedPublicKey, X25519};
use ring::rand::SystemRandom;
use ring::signature::{self, Ed25519KeyPair, KeyPair};
use tokio::sync::{mpsc, watch};
use tokio::time::{sleep, Instant};

use super::keys::{confirmation_tag, datagram_tag, derive_session_keys, SessionKeys, HELLO_LABEL};
use super::task::{counted_beat_task, BeatLeg, BeatLegs, BeatParams};
use super::timing::beat_timing_defaults;
use super::wire::reply_transcript;

pub(super) const SESSION: u64 = 0x5e55_1011;
pub(super) const SERVER_SEED: [u8; 32] = [0x77; 32];
pub(super) const DEVICE_SEED: [u8; 32] = [0x11; 32];

/// The beat server's switches and its side of the one session.
pub(super) struct Server {
    pub(super) cookies: bool,
    pub(super) replies: bool,
    pub(super) answer_probes: bool,
    pub(super) keys: Option<SessionKeys>,
    pub(super) bad_signatures: usize,
}

/// What one leg sent, when (ms since the test began), to whom.
#[derive(Clone, Debug)]
pub(super) struct Sent {
    pub(super) at: u64,
    pub(super) to: SocketAddr,
    pub(super) bytes: Vec<u8>,
}

pub(super) struct FakeLeg {
    pub(super) start: Instant,
    pub(super) server: Arc<Mutex<Server>>,
    pub(super) acks: Mutex<bool>,
    pub(super) sent: Mutex<Vec<Sent>>,
    pub(super) punches: Mutex<Vec<(u64, SocketAddr)>>,
    pub(super) tap: Mutex<Option<(SocketAddr, u8, mpsc::UnboundedSender<(u8, Vec<u8>)>)>>,
}

pub(super) fn ms_since(start: Instant) -> u64 {
    Instant::now().duration_since(start).as_millis() as u64
}

pub(super) fn server_public() -> [u8; 32] {
    let pair = Ed25519KeyPair::from_seed_unchecked(&SERVER_SEED).unwrap();
    pair.public_key().as_ref().try_into().unwrap()
}

impl FakeLeg {
    pub(super) fn new(start: Instant, server: Arc<Mutex<Server>>) -> Arc<FakeLeg> {
        Arc::new(FakeLeg {
            start,
            server,
            acks: Mutex::new(true),
            sent: Mutex::new(Vec::new()),
            punches: Mutex::new(Vec::new()),
            tap: Mutex::new(None),
        })
    }

    /// As the carrier socket's tap would: only while a tap is installed.
    pub(super) fn deliver(&self, bytes: Vec<u8>) {
        if let Some((_, leg, tx)) = self.tap.lock().unwrap().as_ref() {
            let _ = tx.send((*leg, bytes));
        }
    }

    pub(super) fn deliver_later(self: &Arc<Self>, after: Duration, bytes: Vec<u8>) {
        let me = self.clone();
        tokio::spawn(async move {
            sleep(after).await;
            me.deliver(bytes);
        });
    }

    pub(super) fn tagged(&self, kind: u8, body: &[u8]) -> Vec<u8> {
        let mac = self.server.lock().unwrap().keys.as_ref().expect("no session yet").mac;
        let mut d = vec![kind];
        d.extend_from_slice(&SESSION.to_be_bytes());
        d.extend_from_slice(body);
        let t = datagram_tag(&mac, &d);
        d.extend_from_slice(&t);
        d
    }

    pub(super) fn sent_of(&self, kind: u8) -> Vec<Sent> {
        self.sent.lock().unwrap().iter().filter(|s| s.bytes[0] == kind).cloned().collect()
    }

    /// Beats from `from` ms on: (ms, flags).
    pub(super) fn beats_from(&self, from: u64) -> Vec<(u64, u8)> {
        self.sent_of(21).iter().filter(|s| s.at >= from).map(|s| (s.at, s.bytes[17])).collect()
    }

    /// Probes: (ms, interval s, silence s).
    pub(super) fn probes(&self) -> Vec<(u64, u16, u16)> {
        self.sent_of(25)
            .iter()
            .map(|s| (s.at, u16::from_be_bytes([s.bytes[17], s.bytes[18]]), u16::from_be_bytes([s.bytes[19], s.bytes[20]])))
            .collect()
    }

    pub(super) fn answer(self: &Arc<Self>, d: &[u8]) {
        match (d[0], d.len()) {
            (16, 20) => {
                if self.server.lock().unwrap().cookies {
                    let mut c = vec![18u8];
                    c.extend_from_slice(&[0x33; 16]);
                    self.deliver(c);
                }
            }
            (17, 182) => self.handshake(d),
            (21, 34) | (21, 42) | (25, 37) => {
                let mac = match self.server.lock().unwrap().keys.as_ref() {
                    Some(k) => k.mac,
                    None => return,
                };
                let n = d.len() - 16;
                assert_eq!(datagram_tag(&mac, &d[..n]).to_vec(), d[n..].to_vec(), "a tag the server refuses");
                assert_eq!(&d[1..9], &SESSION.to_be_bytes());
                let seq = &d[9..17];
                if d[0] == 21 && d[17] & 1 == 1 && *self.acks.lock().unwrap() {
                    let mut body = seq.to_vec();
                    body.push(0);
                    let ack = self.tagged(19, &body);
                    self.deliver(ack);
                }
                if d[0] == 25 && self.server.lock().unwrap().answer_probes {
                    let silence = u16::from_be_bytes([d[19], d[20]]);
                    let answer = self.tagged(26, seq);
                    self.deliver_later(Duration::from_secs(silence.into()), answer);
                }
            }
            _ => panic!("the client sent a datagram of kind {} and {} bytes", d[0], d.len()),
        }
    }

    /// Checks the device's signature and answers with a signed reply, as the beat server does.
    pub(super) fn handshake(&self, d: &[u8]) {
        if !request_signature_ok(d) {
            self.server.lock().unwrap().bad_signatures += 1;
            return;
        }
        if !self.server.lock().unwrap().replies {
            return;
        }
        let (reply, keys) = server_reply(d);
        self.server.lock().unwrap().keys = Some(keys);
        self.deliver(reply);
    }
}

pub(super) fn request_signature_ok(d: &[u8]) -> bool {
    let mut signed = HELLO_LABEL.to_vec();
    signed.extend_from_slice(&d[..118]);
    signature::UnparsedPublicKey::new(&signature::ED25519, &d[17..49]).verify(&signed, &d[118..]).is_ok()
}

/// The beat server's signed reply to a handshake request, with the session keys it derived.
pub(super) fn server_reply(d: &[u8]) -> (Vec<u8>, SessionKeys) {
    server_reply_spoiled(d, false)
}

/// As `server_reply`; `spoil` signs a wrong confirmation tag.
pub(super) fn server_reply_spoiled(d: &[u8], spoil: bool) -> (Vec<u8>, SessionKeys) {
    let rng = SystemRandom::new();
    let private = EphemeralPrivateKey::generate(&X25519, &rng).unwrap();
    let server_x: [u8; 32] = private.compute_public_key().unwrap().as_ref().try_into().unwrap();
    let client_key: [u8; 32] = d[17..49].try_into().unwrap();
    let client_x: [u8; 32] = d[65..97].try_into().unwrap();
    let beat_id = u64::from_be_bytes(d[49..57].try_into().unwrap());
    let keys = agree_ephemeral(private, &UnparsedPublicKey::new(&X25519, client_x), (), |secret| {
        Ok(derive_session_keys(secret, &client_key, &client_x, &server_x, beat_id))
    })
    .unwrap();
    let mut r = vec![20u8];
    r.extend_from_slice(&SESSION.to_be_bytes());
    r.extend_from_slice(&server_x);
    r.extend_from_slice(&d[57..65]);
    let mut confirmation = confirmation_tag(&keys.confirm, &SESSION.to_be_bytes(), &d[57..65]);
    if spoil {
        confirmation[0] ^= 1;
    }
    r.extend_from_slice(&confirmation);
    let pair = Ed25519KeyPair::from_seed_unchecked(&SERVER_SEED).unwrap();
    let sig = pair.sign(&reply_transcript(&r, &client_key, &client_x));
    r.extend_from_slice(sig.as_ref());
    (r, keys)
}

impl BeatLeg for Arc<FakeLeg> {
    fn send(&self, to: SocketAddr, bytes: &[u8]) {
        assert!(bytes.len() <= 182);
        self.sent.lock().unwrap().push(Sent { at: ms_since(self.start), to, bytes: bytes.to_vec() });
        self.answer(bytes);
    }

    fn set_tap(&self, server: SocketAddr, leg: u8, tx: mpsc::UnboundedSender<(u8, Vec<u8>)>) {
        *self.tap.lock().unwrap() = Some((server, leg, tx));
    }

    fn clear_tap(&self) {
        *self.tap.lock().unwrap() = None;
    }

    fn punch(&self, to: SocketAddr) {
        self.punches.lock().unwrap().push((ms_since(self.start), to));
    }
}

pub(super) struct Run {
    pub(super) start: Instant,
    pub(super) server: Arc<Mutex<Server>>,
    pub(super) v4: Arc<FakeLeg>,
    pub(super) v6: Arc<FakeLeg>,
    pub(super) wake: watch::Sender<()>,
    pub(super) state: Arc<AtomicU8>,
    pub(super) passes: Arc<AtomicU64>,
    pub(super) task: tokio::task::JoinHandle<()>,
}

impl Run {
    /// The heartbeat to `hosts` (literals only: no name look-ups on the paused clock); `v6`
    /// gives it an IPv6 leg.
    pub(super) fn start(hosts: &str, v6: bool) -> Run {
        Run::start_with(hosts, v6, |_| {})
    }

    pub(super) fn start_with(hosts: &str, with_v6: bool, tune: impl FnOnce(&mut Server)) -> Run {
        let start = Instant::now();
        let mut s = Server { cookies: true, replies: true, answer_probes: true, keys: None, bad_signatures: 0 };
        tune(&mut s);
        let server = Arc::new(Mutex::new(s));
        let v4 = FakeLeg::new(start, server.clone());
        let v6 = FakeLeg::new(start, server.clone());
        let (wake, wake_rx) = watch::channel(());
        let state = Arc::new(AtomicU8::new(9));
        let params = BeatParams {
            hosts: hosts.to_string(),
            port: 8753,
            server_keys: vec![[0x01; 32], server_public()],
            device_key: DEVICE_SEED,
            beat_id: 7,
            interval: Duration::from_secs(25),
            flags: 0,
            timing: beat_timing_defaults(),
        };
        let legs = BeatLegs {
            v4: Arc::new(v4.clone()),
            v6: if with_v6 { Some(Arc::new(v6.clone()) as Arc<dyn BeatLeg>) } else { None },
        };
        let passes = Arc::new(AtomicU64::new(0));
        let task = tokio::spawn(counted_beat_task(params, legs, wake_rx, state.clone(), Some(passes.clone())));
        Run { start, server, v4, v6, wake, state, passes, task }
    }

    pub(super) fn state(&self) -> u8 {
        self.state.load(Ordering::Relaxed)
    }

    pub(super) fn now(&self) -> u64 {
        ms_since(self.start)
    }

    /// Sleeps until `ms` after the start.
    pub(super) async fn until(&self, ms: u64) {
        let at = self.start + Duration::from_millis(ms);
        tokio::time::sleep_until(at).await;
    }

    pub(super) fn wake(&self) {
        self.wake.send_modify(|_| {});
    }
}

pub(super) fn times(sent: &[Sent]) -> Vec<u64> {
    sent.iter().map(|s| s.at).collect()
}
