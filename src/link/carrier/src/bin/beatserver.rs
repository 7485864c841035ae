//! The tests' beat server: the heartbeat engine on a UDP port (8753 unless told otherwise), with
//! the signing key made from the seed on its command line. It prints "listening <address> key
//! <public key>" once bound, then takes one command a line on its standard input:
//!   introduce <home key> <address> <port>   punch notices to that home's live paths
//!   lookup <home key>                        "paths" and the live paths as address:port
//!   counters                                 "counters" and name=value pairs
//!   quit                                     (or the end of the input) stops it
//! Every answer is one line. The program itself never runs this.

use std::io::{BufRead, Write};
use std::net::{IpAddr, SocketAddr, UdpSocket};
use std::sync::mpsc;
use std::time::{Duration, Instant};

use velmora_link::engine::{self, wire, Addr16, EngineConfig};

// The tests' client, written from the datagram layout; it finds the engine's names here.
#[cfg(test)]
use velmora_link::engine::*;
#[cfg(test)]
#[path = "../engine/testrig.rs"]
#[allow(dead_code)]
mod testrig;

const USAGE: &str = "usage: beatserver --seed <64 hex digits> [--port N] [--bind ADDRESS] [--own ADDRESS:PORT]...";

struct Options {
    seed: engine::Key32,
    port: u16,
    bind: Option<IpAddr>,
    own: Vec<SocketAddr>,
}

fn parse_options(args: &[String]) -> Result<Options, String> {
    let mut seed = None;
    let (mut port, mut bind, mut own) = (8753u16, None, Vec::new());
    let mut it = args.iter();
    while let Some(a) = it.next() {
        let mut value = || it.next().ok_or_else(|| format!("{} needs a value", a));
        match a.as_str() {
            "--seed" => seed = Some(engine::parse_hex32(value()?).ok_or("the seed is 64 hexadecimal digits")?),
            "--port" => port = value()?.parse().map_err(|_| "the port is a number from 0 to 65535")?,
            "--bind" => bind = Some(value()?.parse().map_err(|_| "--bind takes an address")?),
            "--own" => own.push(value()?.parse().map_err(|_| "--own takes address:port")?),
            _ => return Err(format!("unknown option {}", a)),
        }
    }
    Ok(Options { seed: seed.ok_or("--seed is needed")?, port, bind, own })
}

fn hex(b: &[u8]) -> String {
    b.iter().map(|x| format!("{:02x}", x)).collect()
}

fn to_addr16(s: &SocketAddr) -> Addr16 {
    match s.ip() {
        IpAddr::V6(v6) => match v6.to_ipv4_mapped() {
            Some(v4) => wire::addr16(IpAddr::V4(v4)),
            None => v6.octets(),
        },
        ip => wire::addr16(ip),
    }
}

/// Where to send on this socket: an IPv4 socket reaches IPv4 only, an IPv6 one both.
fn destination(socket_v6: bool, a: &Addr16, port: u16) -> Option<SocketAddr> {
    match (wire::ip_of(a), socket_v6) {
        (IpAddr::V4(v4), true) => Some(SocketAddr::new(IpAddr::V6(v4.to_ipv6_mapped()), port)),
        (IpAddr::V6(_), false) => None,
        (ip, _) => Some(SocketAddr::new(ip, port)),
    }
}

/// The service: datagrams in and out, timers and the sweep between them, commands from `commands`
/// answered on `out`. The clock is milliseconds since the start.
fn serve(socket: UdpSocket, mut e: engine::Engine, commands: mpsc::Receiver<String>, out: &mut dyn Write) {
    let start = Instant::now();
    let v6 = socket.local_addr().map(|a| a.is_ipv6()).unwrap_or(false);
    let send = |a: &Addr16, port: u16, d: &[u8]| {
        if let Some(to) = destination(v6, a, port) {
            let _ = socket.send_to(d, to);
        }
    };
    let mut buf = [0u8; 2048];
    let mut reply = [0u8; 129];
    loop {
        let now = start.elapsed().as_millis() as u64;
        // Wait for a datagram until the next probe is due; commands and the sweep wait at most 50 ms.
        let wait = engine::engine_next_deadline(&e).map_or(50, |d| d.saturating_sub(now).clamp(1, 50));
        let _ = socket.set_read_timeout(Some(Duration::from_millis(wait)));
        match socket.recv_from(&mut buf) {
            Ok((n, from)) => {
                let a = to_addr16(&from);
                if let Some(len) = engine::engine_handle_datagram(&mut e, &a, from.port(), &buf[..n], now, &mut reply) {
                    send(&a, from.port(), &reply[..len]);
                }
            }
            Err(err) if matches!(err.kind(), std::io::ErrorKind::WouldBlock | std::io::ErrorKind::TimedOut) => {}
            Err(err) if err.kind() == std::io::ErrorKind::ConnectionRefused => {}
            Err(err) => {
                let _ = writeln!(out, "error {}", err);
                return;
            }
        }
        for (a, port, d) in engine::engine_fire_timers(&mut e, now) {
            send(&a, port, &d);
        }
        engine::engine_sweep(&mut e, now);
        loop {
            let line = match commands.try_recv() {
                Ok(l) => l,
                Err(mpsc::TryRecvError::Empty) => break,
                Err(mpsc::TryRecvError::Disconnected) => return,
            };
            let words: Vec<&str> = line.split_whitespace().collect();
            let answer = match words.as_slice() {
                ["quit"] => return,
                ["counters"] => {
                    let pairs = engine::engine_counters(&e).pairs();
                    let texts: Vec<String> = pairs.iter().map(|(k, v)| format!("{}={}", k, v)).collect();
                    format!("counters {}", texts.join(" "))
                }
                ["lookup", home] => match engine::parse_hex32(home) {
                    Some(h) => {
                        let paths = engine::engine_lookup(&e, &h, now);
                        let texts: Vec<String> =
                            paths.iter().map(|(a, p)| SocketAddr::new(wire::ip_of(a), *p).to_string()).collect();
                        format!("paths {}", texts.join(" ")).trim_end().to_string()
                    }
                    None => "error the home key is 64 hexadecimal digits".to_string(),
                },
                ["introduce", home, addr, port] => {
                    match (engine::parse_hex32(home), addr.parse::<IpAddr>(), port.parse::<u16>()) {
                        (Some(h), Ok(ip), Ok(p)) => {
                            let notices = engine::engine_introduce(&mut e, &h, &wire::addr16(ip), p, now);
                            for (a, port, d) in &notices {
                                send(a, *port, d);
                            }
                            format!("introduced {}", notices.len())
                        }
                        _ => "error introduce takes a home key, an address and a port".to_string(),
                    }
                }
                [] => continue,
                _ => format!("error unknown command {:?}", line),
            };
            let _ = writeln!(out, "{}", answer);
            let _ = out.flush();
        }
    }
}

fn config_for(own: &[SocketAddr]) -> EngineConfig {
    EngineConfig { own_addresses: own.iter().map(|s| (to_addr16(s), s.port())).collect(), ..EngineConfig::default() }
}

fn bind(options: &Options) -> std::io::Result<UdpSocket> {
    match options.bind {
        Some(ip) => UdpSocket::bind(SocketAddr::new(ip, options.port)),
        // Both families where the host has IPv6, IPv4 alone otherwise.
        None => UdpSocket::bind(("::", options.port)).or_else(|_| UdpSocket::bind(("0.0.0.0", options.port))),
    }
}

fn main() {
    let args: Vec<String> = std::env::args().skip(1).collect();
    let options = match parse_options(&args) {
        Ok(o) => o,
        Err(why) => {
            eprintln!("beatserver: {}\n{}", why, USAGE);
            std::process::exit(2);
        }
    };
    let socket = match bind(&options) {
        Ok(s) => s,
        Err(err) => {
            eprintln!("beatserver: cannot bind port {}: {}", options.port, err);
            std::process::exit(1);
        }
    };
    let e = match engine::engine_new(config_for(&options.own), &options.seed) {
        Some(e) => e,
        None => {
            eprintln!("beatserver: the system's random source gave nothing");
            std::process::exit(1);
        }
    };
    let mut out = std::io::stdout();
    let local = socket.local_addr().map(|a| a.to_string()).unwrap_or_default();
    let _ = writeln!(out, "listening {} key {}", local, hex(&engine::engine_public_key(&e)));
    let _ = out.flush();
    let (tx, rx) = mpsc::channel();
    std::thread::spawn(move || {
        for line in std::io::stdin().lock().lines() {
            let sent = line.map(|l| tx.send(l).is_ok()).unwrap_or(false);
            if !sent {
                break;
            }
        }
    });
    serve(socket, e, rx, &mut out);
}

#[cfg(test)]
mod tests {
    use super::*;

    struct Lines(std::sync::Arc<std::sync::Mutex<Vec<u8>>>);
    impl Write for Lines {
        fn write(&mut self, b: &[u8]) -> std::io::Result<usize> {
            self.0.lock().unwrap().extend_from_slice(b);
            Ok(b.len())
        }
        fn flush(&mut self) -> std::io::Result<()> {
            Ok(())
        }
    }

    type Output = std::sync::Arc<std::sync::Mutex<Vec<u8>>>;

    /// The service on a loopback port of its own, and a client socket to reach it.
    fn start(config: EngineConfig)
             -> (UdpSocket, u16, engine::Key32, mpsc::Sender<String>, Output, std::thread::JoinHandle<()>) {
        let socket = UdpSocket::bind("127.0.0.1:0").unwrap();
        let port = socket.local_addr().unwrap().port();
        let e = engine::engine_new(config, &[0x77; 32]).unwrap();
        let key = engine::engine_public_key(&e);
        let (tx, rx) = mpsc::channel();
        let text = std::sync::Arc::new(std::sync::Mutex::new(Vec::new()));
        let sink = text.clone();
        let server = std::thread::spawn(move || serve(socket, e, rx, &mut Lines(sink)));
        let client = UdpSocket::bind("127.0.0.1:0").unwrap();
        client.set_read_timeout(Some(Duration::from_secs(5))).unwrap();
        (client, port, key, tx, text, server)
    }

    fn exchange(client: &UdpSocket, port: u16, d: &[u8]) -> Vec<u8> {
        client.send_to(d, ("127.0.0.1", port)).unwrap();
        let mut buf = [0u8; 256];
        let (n, _) = client.recv_from(&mut buf).expect("an answer");
        buf[..n].to_vec()
    }

    #[test]
    fn a_client_registers_probes_and_is_introduced_through_the_service() {
        let config = EngineConfig { probe_delay_min: 0, ..EngineConfig::default() };
        let (client, port, key, tx, text, server) = start(config);
        let mut c = testrig::Client::new(1, 1);
        let cookie = exchange(&client, port, &testrig::Client::hello());
        let hs = c.handshake(&cookie[1..], 25, 0, (testrig::v4(127, 0, 0, 1), port));
        let reply = exchange(&client, port, &hs);
        assert!(c.accept(&reply, &key), "a reply signed by the key of the command line");
        let ack = exchange(&client, port, &c.beat(1, None));
        assert!(ack[0] == 19 && c.tag_ok(&ack));
        let echo = exchange(&client, port, &c.probe(25, 0));
        assert!(echo[0] == 26 && wire::be64(&echo[9..17]) == c.seq && c.tag_ok(&echo));
        let home = hex(&c.home);
        tx.send(format!("lookup {}", home)).unwrap();
        tx.send(format!("introduce {} 100.129.0.1 40000", home)).unwrap();
        tx.send(format!("introduce {} 192.168.1.7 40000", home)).unwrap();
        tx.send("quit".to_string()).unwrap();
        server.join().unwrap();
        let mut buf = [0u8; 256];
        let (n, _) = client.recv_from(&mut buf).expect("a punch notice");
        let notice = &buf[..n];
        assert!(n == 51 && notice[0] == 24 && c.tag_ok(notice));
        assert_eq!((&notice[17..33], wire::be16(&notice[33..35])), (&testrig::v4(100, 129, 0, 1)[..], 40000));
        let me = client.local_addr().unwrap();
        let lines = String::from_utf8(text.lock().unwrap().clone()).unwrap();
        assert_eq!(lines, format!("paths {}\nintroduced 1\nintroduced 0\n", me));
    }

    #[test]
    fn options_need_a_seed_and_take_the_rest() {
        let s = |v: &[&str]| v.iter().map(|x| x.to_string()).collect::<Vec<_>>();
        let seed = "77".repeat(32);
        let o = parse_options(&s(&["--seed", &seed, "--port", "9000", "--own", "198.51.100.1:8753"])).unwrap();
        assert_eq!((o.seed, o.port, o.own.len()), ([0x77; 32], 9000, 1));
        assert_eq!(parse_options(&s(&["--seed", &seed])).unwrap().port, 8753);
        for bad in [&["--port", "9000"][..], &["--seed", "77"], &["--seed"], &["--seed", &seed, "--port", "70000"],
                    &["--seed", &seed, "--what"]] {
            assert!(parse_options(&s(bad)).is_err(), "{:?}", bad);
        }
    }

    #[test]
    fn the_service_answers_datagrams_and_commands() {
        let (client, port, _, tx, text, server) = start(EngineConfig::default());
        let mut hello = [0u8; 20];
        hello[0] = 16;
        client.send_to(&hello, ("127.0.0.1", port)).unwrap();
        let mut buf = [0u8; 256];
        let (n, _) = client.recv_from(&mut buf).expect("a cookie");
        assert_eq!((n, buf[0]), (17, 18));
        // A beat for a session nobody holds, asking for an ack.
        let mut beat = [0u8; 34];
        beat[0] = 21;
        beat[1..9].copy_from_slice(&42u64.to_be_bytes());
        beat[17] = 1;
        client.send_to(&beat, ("127.0.0.1", port)).unwrap();
        let (n, _) = client.recv_from(&mut buf).expect("an unknown-session notice");
        assert_eq!(&buf[..n], &[23, 0, 0, 0, 0, 0, 0, 0, 42]);
        let home = "ab".repeat(32);
        for c in ["counters", &format!("lookup {}", home), &format!("introduce {} 100.129.0.1 40000", home),
                  "lookup nothing", "frobnicate"] {
            tx.send(c.to_string()).unwrap();
        }
        tx.send("quit".to_string()).unwrap();
        server.join().unwrap();
        let lines = String::from_utf8(text.lock().unwrap().clone()).unwrap();
        let lines: Vec<&str> = lines.lines().collect();
        assert_eq!(lines.len(), 5, "{:?}", lines);
        assert!(lines[0].starts_with("counters ") && lines[0].contains(" cookies=1 "));
        assert!(lines[0].contains(" unknown_replies=1 "));
        assert_eq!(&lines[1..4], &["paths", "introduced 0", "error the home key is 64 hexadecimal digits"]);
        assert!(lines[4].starts_with("error unknown command"));
    }
}
