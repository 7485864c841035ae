//! The C interface: unmangled names, opaque handles freed only by their own free functions,
//! NUL-terminated UTF-8 texts in, texts out only when they fit whole. Bad arguments give the
//! failure result with no effect and no message.

use std::ffi::{CStr, CString};
use std::net::{SocketAddr, ToSocketAddrs};
use std::os::raw::{c_char, c_void};
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::sync::{Arc, Mutex};
use std::time::Duration;

use crate::endpoint::{carrier_start, close_endpoint, dialer_endpoint};
use crate::magic::{bind_magic_v4, bind_magic_v6, observe_rendezvous, spawn_punch, wrap_magic_socket, MagicSocket};
use crate::streams::{dial_and_expose, PortHook};
use crate::{blocking, link_runtime, VelmoraLink};

const DIAL_LIMIT: Duration = Duration::from_secs(8);

/// Called on the runtime's worker threads with a carrier stream's local source port: 1 before
/// its TCP connection is made, 0 when the stream has ended.
pub type StreamPortCallback = extern "C" fn(ctx: *mut c_void, port: u16, open: u8, peer: *const c_char);

/// The dialing side's handle; its state changes only under the mutex.
pub struct LinkDialer {
    v6: bool,
    state: Mutex<DialerState>,
}

enum DialerState {
    Ready { endpoint: quinn::Endpoint, socket: Arc<MagicSocket> },
    Connected { endpoint: quinn::Endpoint, accept: tokio::task::JoinHandle<()>, _port: u16 },
    Spent,
}

/// The entries that contain a fault of their body write one line and give their fall-back.
fn contained<T>(fallback: T, body: impl FnOnce() -> T) -> T {
    match catch_unwind(AssertUnwindSafe(body)) {
        Ok(v) => v,
        Err(_) => {
            eprintln!("velmora-link: caught a panic at the FFI boundary \u{2014} falling back");
            fallback
        }
    }
}

/// A caller's text: None when missing or not UTF-8.
unsafe fn text<'a>(p: *const c_char) -> Option<&'a str> {
    if p.is_null() {
        return None;
    }
    CStr::from_ptr(p).to_str().ok()
}

/// Socket address literals only: "1.2.3.4:5" or "[::1]:5"; host names are refused.
unsafe fn address(p: *const c_char) -> Option<SocketAddr> {
    text(p)?.parse().ok()
}

/// The observed address in the interface's text form (RFC 5952 inside brackets for IPv6).
pub fn address_text(addr: &SocketAddr) -> String {
    match addr {
        SocketAddr::V4(a) => a.to_string(),
        SocketAddr::V6(a) => format!("[{}]:{}", a.ip(), a.port()),
    }
}

/// Copies the text and a zero byte only when both fit.
unsafe fn write_out(text: &str, out: *mut c_char, size: usize) -> bool {
    if text.len() + 1 > size {
        return false;
    }
    std::ptr::copy_nonoverlapping(text.as_ptr(), out as *mut u8, text.len());
    *out.add(text.len()) = 0;
    true
}

/// Standard Base64 with padding, canonical (unused trailing bits zero).
pub fn decode_base64(s: &str) -> Option<Vec<u8>> {
    let b = s.as_bytes();
    if b.is_empty() || b.len() % 4 != 0 {
        return None;
    }
    let pad = b.iter().rev().take_while(|&&c| c == b'=').count();
    if pad > 2 {
        return None;
    }
    let value = |c: u8| -> Option<u32> {
        Some(match c {
            b'A'..=b'Z' => c - b'A',
            b'a'..=b'z' => c - b'a' + 26,
            b'0'..=b'9' => c - b'0' + 52,
            b'+' => 62,
            b'/' => 63,
            _ => return None,
        } as u32)
    };
    let mut out = Vec::with_capacity(b.len() / 4 * 3);
    for (i, chunk) in b.chunks(4).enumerate() {
        let last = i == b.len() / 4 - 1;
        let used = if last { 4 - pad } else { 4 };
        let mut acc = 0u32;
        for (j, &c) in chunk.iter().enumerate() {
            let v = if j < used { value(c)? } else { 0 };
            acc = (acc << 6) | v;
        }
        let bytes = [(acc >> 16) as u8, (acc >> 8) as u8, acc as u8];
        match used {
            4 => out.extend_from_slice(&bytes),
            3 if acc & 0xff == 0 => out.extend_from_slice(&bytes[..2]),
            2 if acc & 0xffff == 0 => out.push(bytes[0]),
            _ => return None,
        }
    }
    Some(out)
}

unsafe fn link_ref<'a>(link: *const VelmoraLink) -> Option<&'a VelmoraLink> {
    link.as_ref()
}

#[no_mangle]
pub unsafe extern "C" fn link_new(cert_pem: *const c_char, key_pem: *const c_char, local_port: u16) -> *mut VelmoraLink {
    link_new_reporting(cert_pem, key_pem, local_port, None, std::ptr::null_mut())
}

/// As `link_new`, with a callback told every carrier stream's local source port. `ctx` must stay
/// valid until `link_free` has returned; no call comes after that.
#[no_mangle]
pub unsafe extern "C" fn link_new_reporting(cert_pem: *const c_char, key_pem: *const c_char, local_port: u16,
                                            callback: Option<StreamPortCallback>, ctx: *mut c_void)
                                            -> *mut VelmoraLink {
    contained(std::ptr::null_mut(), || {
        let (cert, key) = match (text(cert_pem), text(key_pem)) {
            (Some(c), Some(k)) => (c, k),
            _ => return std::ptr::null_mut(),
        };
        let hook = match callback {
            Some(cb) => {
                let ctx = ctx as usize;
                PortHook::new(Box::new(move |port, open, peer| {
                    // An address's text never holds a NUL.
                    let peer = CString::new(peer).unwrap_or_default();
                    cb(ctx as *mut c_void, port, open as u8, peer.as_ptr())
                }))
            }
            None => PortHook::default(),
        };
        let task_hook = hook.clone();
        match blocking(async move { carrier_start(cert, key, local_port, task_hook) }) {
            Ok(parts) => Box::into_raw(Box::new(VelmoraLink { v4: parts.v4, v6: parts.v6, hook, beat: Default::default() })),
            Err(e) => {
                eprintln!("velmora-link: serve failed: {}", e);
                std::ptr::null_mut()
            }
        }
    })
}

#[no_mangle]
pub unsafe extern "C" fn link_free(link: *mut VelmoraLink) {
    if link.is_null() {
        return;
    }
    let record = Box::from_raw(link);
    let _context = link_runtime().enter();
    record.beat.stop();
    record.hook.clear();
    close_endpoint(&record.v4.endpoint);
    if let Some(v6) = &record.v6 {
        close_endpoint(&v6.endpoint);
    }
    drop(record);
}

#[no_mangle]
pub unsafe extern "C" fn link_port(link: *const VelmoraLink) -> u16 {
    link_ref(link).map_or(0, |l| l.v4.port)
}

#[no_mangle]
pub unsafe extern "C" fn link_port_v6(link: *const VelmoraLink) -> u16 {
    link_ref(link).and_then(|l| l.v6.as_ref()).map_or(0, |leg| leg.port)
}

/// Resolves host and port to the first address of the family, observes through `sock`, and
/// writes the answer. None of a socket: the body fails with its text.
unsafe fn observe_into(sock: Result<&Arc<MagicSocket>, &str>, v6: bool, host: *const c_char, port: u16,
                       out: *mut c_char, size: usize) -> bool {
    let host = match text(host) {
        Some(h) if !out.is_null() && size >= 2 => h,
        _ => return false,
    };
    let target = match (host, port).to_socket_addrs() {
        Ok(mut addrs) => addrs.find(|a| a.is_ipv6() == v6),
        Err(_) => None,
    };
    let target = match target {
        Some(t) => t,
        None => return false,
    };
    let result = match sock {
        Ok(sock) => blocking(observe_rendezvous(sock, target)),
        Err(e) => Err(e.to_string()),
    };
    match result {
        Ok(addr) => write_out(&address_text(&addr), out, size),
        Err(_) => false,
    }
}

#[no_mangle]
pub unsafe extern "C" fn link_observe(link: *const VelmoraLink, host: *const c_char, port: u16, out: *mut c_char,
                                      size: usize) -> bool {
    contained(false, || match link_ref(link) {
        Some(l) => observe_into(Ok(&l.v4.socket), false, host, port, out, size),
        None => false,
    })
}

#[no_mangle]
pub unsafe extern "C" fn link_observe_v6(link: *const VelmoraLink, host: *const c_char, port: u16, out: *mut c_char,
                                         size: usize) -> bool {
    contained(false, || match link_ref(link) {
        Some(l) => {
            let sock = l.v6.as_ref().map(|leg| &leg.socket).ok_or("no IPv6 leg on this host");
            observe_into(sock, true, host, port, out, size)
        }
        None => false,
    })
}

#[no_mangle]
pub unsafe extern "C" fn link_punch(link: *const VelmoraLink, target: *const c_char) {
    let (l, target) = match (link_ref(link), address(target)) {
        (Some(l), Some(t)) => (l, t),
        _ => return,
    };
    // An IPv6 target without an IPv6 leg goes to the IPv4 socket, whose sends to it fail.
    let sock = match (&l.v6, target.is_ipv6()) {
        (Some(v6), true) => v6.socket.clone(),
        _ => l.v4.socket.clone(),
    };
    let _context = link_runtime().enter();
    spawn_punch(sock, target);
}

fn dialer_new(v6: bool, at: Option<std::net::IpAddr>) -> *mut LinkDialer {
    contained(std::ptr::null_mut(), || {
        let bound = blocking(async move {
            let socket = match at {
                Some(ip) => std::net::UdpSocket::bind(SocketAddr::new(ip, 0)).and_then(wrap_magic_socket),
                None if v6 => bind_magic_v6(false),
                None => bind_magic_v4(),
            }
            .map_err(|e| e.to_string())?;
            let endpoint = dialer_endpoint(socket.clone())?;
            Ok::<_, String>((endpoint, socket))
        });
        match bound {
            Ok((endpoint, socket)) => {
                Box::into_raw(Box::new(LinkDialer { v6, state: Mutex::new(DialerState::Ready { endpoint, socket }) }))
            }
            Err(e) => {
                eprintln!("velmora-link: dialer bind failed: {}", e);
                std::ptr::null_mut()
            }
        }
    })
}

#[no_mangle]
pub extern "C" fn dialer_new_v4() -> *mut LinkDialer {
    dialer_new(false, None)
}

#[no_mangle]
pub extern "C" fn dialer_new_v6() -> *mut LinkDialer {
    dialer_new(true, None)
}

/// An IPv4 dialer whose socket is bound to this one local address, as a peer of its own.
#[no_mangle]
pub unsafe extern "C" fn dialer_new_v4_at(local: *const c_char) -> *mut LinkDialer {
    match text(local).and_then(|t| t.parse::<std::net::Ipv4Addr>().ok()) {
        Some(ip) => dialer_new(false, Some(ip.into())),
        None => std::ptr::null_mut(),
    }
}

/// Connects to the carrier at `peer`, which must present the certificate whose SHA-256 is the
/// 32 bytes of `fp_b64`; the local TCP port that carries it, or 0. A dialer connects once.
#[no_mangle]
pub unsafe extern "C" fn dialer_connect(dialer: *const LinkDialer, fp_b64: *const c_char, peer: *const c_char) -> u16 {
    contained(0, || {
        let dialer = match dialer.as_ref() {
            Some(d) => d,
            None => return 0,
        };
        let fp: [u8; 32] = match text(fp_b64).and_then(decode_base64).and_then(|v| v.try_into().ok()) {
            Some(fp) => fp,
            None => return 0,
        };
        let peer = match address(peer) {
            Some(p) => p,
            None => return 0,
        };
        let mut state = dialer.state.lock().unwrap();
        let endpoint = match std::mem::replace(&mut *state, DialerState::Spent) {
            DialerState::Ready { endpoint, .. } => endpoint,
            // A dialer connects once. A connected one keeps its connection, so that dialer_free
            // still closes it rather than leaving it to run unowned.
            connected @ DialerState::Connected { .. } => {
                *state = connected;
                return 0;
            }
            DialerState::Spent => return 0,
        };
        let dialed = blocking(async { tokio::time::timeout(DIAL_LIMIT, dial_and_expose(&endpoint, peer, fp)).await });
        match dialed {
            Ok(Ok((port, accept))) => {
                *state = DialerState::Connected { endpoint, accept, _port: port };
                port
            }
            _ => 0,
        }
    })
}

#[no_mangle]
pub unsafe extern "C" fn dialer_observe(dialer: *const LinkDialer, host: *const c_char, port: u16, out: *mut c_char,
                                        size: usize) -> bool {
    contained(false, || {
        let dialer = match dialer.as_ref() {
            Some(d) => d,
            None => return false,
        };
        let state = dialer.state.lock().unwrap();
        match &*state {
            DialerState::Ready { socket, .. } => observe_into(Ok(socket), dialer.v6, host, port, out, size),
            _ => false,
        }
    })
}

#[no_mangle]
pub unsafe extern "C" fn dialer_punch(dialer: *const LinkDialer, target: *const c_char) {
    let (dialer, target) = match (dialer.as_ref(), address(target)) {
        (Some(d), Some(t)) => (d, t),
        _ => return,
    };
    let state = dialer.state.lock().unwrap();
    if let DialerState::Ready { socket, .. } = &*state {
        let _context = link_runtime().enter();
        spawn_punch(socket.clone(), target);
    }
}

#[no_mangle]
pub unsafe extern "C" fn dialer_free(dialer: *mut LinkDialer) {
    if dialer.is_null() {
        return;
    }
    let dialer = Box::from_raw(dialer);
    let state = std::mem::replace(&mut *dialer.state.lock().unwrap(), DialerState::Spent);
    if let DialerState::Connected { endpoint, accept, .. } = state {
        let _context = link_runtime().enter();
        accept.abort();
        close_endpoint(&endpoint);
    }
}

/// A test's shorter idle limit, in milliseconds, for endpoints made after the call; 0 restores
/// the carrier's 30 seconds.
#[no_mangle]
pub extern "C" fn link_test_idle_ms(ms: u32) {
    crate::endpoint::set_idle_override_ms(ms as u64);
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn base64_must_be_padded_canonical_standard() {
        let cases: &[(&str, Option<&[u8]>)] = &[
            ("", None),
            ("AAAA", Some(&[0, 0, 0])),
            ("/+8=", Some(&[0xff, 0xef])),
            ("_-8=", None),
            ("AA==", Some(&[0])),
            ("AB==", None),
            ("AA", None),
            ("AAA=", Some(&[0, 0])),
            ("AAB=", None),
            ("A===", None),
            ("AA=A", None),
        ];
        for (text, want) in cases {
            assert_eq!(decode_base64(text).as_deref(), *want, "{:?}", text);
        }
    }

    #[test]
    fn blocking_entry_called_from_the_runtime_falls_back() {
        // A worker may not block on the runtime: the entry catches the refusal and gives null.
        let from_worker = link_runtime().block_on(async {
            tokio::spawn(async { dialer_new_v4() as usize }).await.unwrap()
        });
        assert_eq!(from_worker, 0);
        // The runtime is unharmed: the same call from an ordinary thread succeeds.
        let dialer = dialer_new_v4();
        assert!(!dialer.is_null());
        unsafe { dialer_free(dialer) };
    }

    #[test]
    fn observed_addresses_are_written_as_literals() {
        assert_eq!(address_text(&"1.2.3.4:5".parse().unwrap()), "1.2.3.4:5");
        assert_eq!(address_text(&"[2001:0db8:0:0:0:0:0:1%3]:443".parse().unwrap()), "[2001:db8::1]:443");
    }
}
