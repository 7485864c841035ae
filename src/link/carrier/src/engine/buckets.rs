//! Token buckets in a fixed table: memory stays the same however many addresses are seen, and
//! keys that meet in one bucket share its tokens.

use std::hash::Hasher;

use ring::rand::{self, SecureRandom};

/// Tokens per second and the most a bucket holds.
#[derive(Clone, Copy, Debug, PartialEq)]
pub struct Rate {
    pub per_second: f32,
    pub capacity: f32,
}

impl Rate {
    pub const fn new(per_second: f32, capacity: f32) -> Rate {
        Rate { per_second, capacity }
    }
}

#[derive(Clone, Copy)]
struct Bucket {
    tokens: f32,
    time: u64,
}

pub struct TokenBuckets {
    buckets: Vec<Bucket>,
    per_ms: f32,
    capacity: f32,
    // Keys of the hash, drawn when the table is made, so nobody outside can aim at one bucket.
    k0: u64,
    k1: u64,
}

impl TokenBuckets {
    pub fn new(rng: &dyn SecureRandom, n: usize, rate: Rate) -> Option<TokenBuckets> {
        let keys: [u8; 16] = rand::generate(rng).ok()?.expose();
        let (a, b) = keys.split_at(8);
        Some(TokenBuckets {
            buckets: vec![Bucket { tokens: rate.capacity, time: 0 }; n.max(1)],
            per_ms: rate.per_second / 1000.0,
            capacity: rate.capacity,
            k0: u64::from_le_bytes(a.try_into().ok()?),
            k1: u64::from_le_bytes(b.try_into().ok()?),
        })
    }

    fn index(&self, key: u128) -> usize {
        if self.buckets.len() == 1 {
            return 0;
        }
        #[allow(deprecated)]
        let mut h = std::hash::SipHasher::new_with_keys(self.k0, self.k1);
        h.write_u128(key);
        (h.finish() % self.buckets.len() as u64) as usize
    }

    /// Refills the key's bucket for the time since its last use and takes one token when it can.
    pub fn take(&mut self, key: u128, now: u64) -> bool {
        let i = self.index(key);
        let (per_ms, capacity) = (self.per_ms, self.capacity);
        let b = &mut self.buckets[i];
        let elapsed = now.saturating_sub(b.time);
        b.tokens = capacity.min(b.tokens + elapsed as f32 * per_ms);
        b.time = now;
        if b.tokens >= 1.0 {
            b.tokens -= 1.0;
            true
        } else {
            false
        }
    }
}

/// Address key: the whole IPv4 address or the first 64 bits of an IPv6 one; the families carry
/// different markers so they never share a key.
pub fn address_key(a: &[u8; 16]) -> u128 {
    if super::wire::is_v4(a) {
        4u128 << 64 | u32::from_be_bytes([a[12], a[13], a[14], a[15]]) as u128
    } else {
        6u128 << 64 | super::wire::be64(&a[..8]) as u128
    }
}

/// Prefix key: the first three octets of an IPv4 address or the first 48 bits of an IPv6 one.
pub fn prefix_key(a: &[u8; 16]) -> u128 {
    if super::wire::is_v4(a) {
        4u128 << 64 | u32::from_be_bytes([0, a[12], a[13], a[14]]) as u128
    } else {
        6u128 << 64 | (super::wire::be64(&a[..8]) >> 16) as u128
    }
}
