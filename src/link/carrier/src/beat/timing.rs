//! The heartbeat's durations, all whole seconds in their defaults.

use std::time::Duration;

#[derive(Clone, Debug)]
pub struct BeatTiming {
    /// Silent periods tried by interval probes, in this order.
    pub probe_ladder: [Duration; 6],
    pub first_resend: Duration,
    pub resend: Duration,
    pub handshake_limit: Duration,
    pub ack_timeout: Duration,
    /// With the ack timeout, sets the wait after a second miss.
    pub second_retry: Duration,
    /// A beat asks for an ack after this long without hearing from the target...
    pub quiet_limit: Duration,
    /// ...or after more than this without sending to it.
    pub send_gap_limit: Duration,
    pub first_beat: Duration,
    pub failure_spacing: Duration,
    pub failure_jitter: Duration,
    pub hello_gaps: [Duration; 3],
    pub late_hello_spread: Duration,
    pub no_address_wait: Duration,
    /// Forced beats after a wake in the Up phase; the last also delays probing.
    pub checkpoints: [Duration; 4],
    pub probe_grace: Duration,
    pub probe_suspension: Duration,
    pub interval_floor: Duration,
    pub interval_ceiling: Duration,
    /// Tests only: punch orders to loopback addresses are acted upon too.
    pub loopback_punch_targets: bool,
}

pub fn beat_timing_defaults() -> BeatTiming {
    let s = Duration::from_secs;
    BeatTiming {
        probe_ladder: [s(40), s(60), s(90), s(135), s(200), s(240)],
        first_resend: s(2),
        resend: s(5),
        handshake_limit: s(45),
        ack_timeout: s(2),
        second_retry: s(5),
        quiet_limit: s(180),
        send_gap_limit: s(110),
        first_beat: s(3),
        failure_spacing: s(60),
        failure_jitter: s(30),
        hello_gaps: [s(2), s(5), s(10)],
        late_hello_spread: s(60),
        no_address_wait: s(30),
        checkpoints: [s(3), s(10), s(30), s(60)],
        probe_grace: s(5),
        probe_suspension: s(86400),
        interval_floor: s(15),
        interval_ceiling: s(240),
        loopback_punch_targets: false,
    }
}
