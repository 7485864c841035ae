// The tests' beat server as a program: its command line, its first line, a datagram answered,
// and its end when its input ends.

use std::io::{BufRead, BufReader, Write};
use std::net::UdpSocket;
use std::process::{Command, Stdio};
use std::time::Duration;

const PROGRAM: &str = env!("CARGO_BIN_EXE_beatserver");

#[test]
fn wrong_command_lines_are_refused_with_a_reason() {
    for args in [&[][..], &["--seed", "12"], &["--seed", &"77".repeat(32), "--port", "x"]] {
        let out = Command::new(PROGRAM).args(args).output().unwrap();
        assert_eq!(out.status.code(), Some(2), "{:?}", args);
        assert!(String::from_utf8_lossy(&out.stderr).starts_with("beatserver: "), "{:?}", args);
    }
}

#[test]
fn it_tells_its_port_and_key_answers_and_ends_with_its_input() {
    let mut child = Command::new(PROGRAM)
        .args(["--seed", &"77".repeat(32), "--port", "0", "--bind", "127.0.0.1"])
        .stdin(Stdio::piped())
        .stdout(Stdio::piped())
        .spawn()
        .unwrap();
    let mut lines = BufReader::new(child.stdout.take().unwrap()).lines();
    let first = lines.next().unwrap().unwrap();
    let words: Vec<&str> = first.split(' ').collect();
    assert_eq!(words.len(), 4, "{}", first);
    assert_eq!((words[0], words[2]), ("listening", "key"));
    // The public key of the seed 0x77 repeated.
    assert_eq!(words[3], "c853ad0f0cd2b619aea92ceec4fd56a24d6499d584ce79257e45cfd8139b60a7");
    let server: std::net::SocketAddr = words[1].parse().unwrap();
    let client = UdpSocket::bind("127.0.0.1:0").unwrap();
    client.set_read_timeout(Some(Duration::from_secs(5))).unwrap();
    let mut hello = [0u8; 20];
    hello[0] = 16;
    client.send_to(&hello, server).unwrap();
    let mut buf = [0u8; 64];
    let (n, from) = client.recv_from(&mut buf).expect("a cookie");
    assert_eq!((n, buf[0], from), (17, 18, server));
    let mut input = child.stdin.take().unwrap();
    writeln!(input, "counters").unwrap();
    let counters = lines.next().unwrap().unwrap();
    assert!(counters.starts_with("counters ") && counters.contains(" cookies=1 "), "{}", counters);
    drop(input);
    assert!(child.wait().unwrap().success());
}
