//! The heartbeat's byte-exact vectors, one table for the client's tests and the beat server
//! engine's: computed apart from this crate (tests/link/beat_vectors.py, Python's own
//! cryptography) from the documented layout, for a device seed of 1..=32, a server seed of
//! 101..=132, X25519 keys of 0x42 (client) and 0x24 (server) bytes and the session 0x0102030405060708.

pub(crate) const DEVICE_PUB: &str = "79b5562e8fe654f94078b112e8a98ba7901f853ae695bed7e0e3910bad049664";
pub(crate) const SERVER_PUB: &str = "da29e95b02e00ffa15645775fb1d2ba222a1943395eea06b94e2c057b7be69d0";
pub(crate) const CLIENT_X_PUB: &str = "132c442be010fbd57e72603328aa76e71fccc1503aae219327d14d9c9993f472";
pub(crate) const SERVER_X_PUB: &str = "04bcd2e0d00f2cce5fe8f1c6c2fbec5c07fa56e3aa5c88a5689975d88b3fce05";
pub(crate) const MAC: &str = "c2b6941eabdc3d76255c3e7dfb6c2123734f56745ae52148fb38ae22ce7682e0";
pub(crate) const CONFIRM: &str = "098a16ffdbd3f66f6e0cd87658b36d62f2dd1a3d4885e5644262bac56006fb08";
pub(crate) const REQUEST: &str = "11a0a1a2a3a4a5a6a7a8a9aaabacadaeaf79b5562e8fe654f94078b112e8a98ba7901f853ae695bed7e0e3910bad0496640000002a000112340000000000000001132c442be010fbd57e72603328aa76e71fccc1503aae219327d14d9c9993f47200190000000000000000000000ffffcb0071072231d55d9fc68944f4080a53744556ebb28a5a0bd3fb34eaa669500312b3e8efd33963df218b087be382ba9bbd83d1aee3231f0653e984e97c08d26e9747962d700f";
pub(crate) const REPLY: &str = "14010203040506070804bcd2e0d00f2cce5fe8f1c6c2fbec5c07fa56e3aa5c88a5689975d88b3fce0500000000000000010e175ae9f34636a4bda023b7239343454c2a1f622c825407751af39b55e4fce7eeef26cba94276f532b4b41f65b45ee77b5bd05fd2a55e9589f5e96ffbf31275f6e3528894d6b940911cb7e167609007";
pub(crate) const BEAT_ASK: &str = "15010203040506070800000000000000020180b1d08032868731249bfa797e0154fb";
pub(crate) const BEAT_VALUE: &str = "150102030405060708000000000000000303112233445566778856506b64141390f7c56ab4f07b6a0aab";
pub(crate) const PROBE: &str = "1901020304050607080000000000000004001900283b9261e7c931157e33b46593cda4f585";
pub(crate) const ACK: &str = "1301020304050607080000000000000002002319b230664f47f1744c8c693bf1e217";
pub(crate) const ECHO: &str = "16010203040506070811223344556677888c349820143aab58fa2cc97a39931ee8";
pub(crate) const STALE: &str = "170102030405060708";
pub(crate) const PUNCH: &str = "180102030405060708000000000000000100000000000000000000ffff648000099c403addfb44ddda535082128e7ee33fc020";
pub(crate) const ANSWER: &str = "1a0102030405060708000000000000000422544c3c29157cd4af8d14b331382523";

pub(crate) const DEVICE_SEED: [u8; 32] = {
    let mut s = [0u8; 32];
    let mut i = 0;
    while i < 32 {
        s[i] = i as u8 + 1;
        i += 1;
    }
    s
};
pub(crate) const SERVER_SEED_START: u8 = 101;
pub(crate) const BEAT_ID: u64 = 42 * (1 << 32) + (1 << 16) + 0x1234;
pub(crate) const VALUE: u64 = 0x1122334455667788;

pub(crate) const SESSION: u64 = 0x0102030405060708;

pub(crate) fn hex(s: &str) -> Vec<u8> {
    (0..s.len()).step_by(2).map(|i| u8::from_str_radix(&s[i..i + 2], 16).unwrap()).collect()
}
