//! The heartbeat with the meeting point's beat server is not built yet. Its slot exists so the
//! handle has its final shape; the entries that would drive it refuse or do nothing.

use std::os::raw::c_char;

use crate::VelmoraLink;

#[derive(Default)]
pub struct BeatSlot;

#[no_mangle]
pub extern "C" fn link_beat_start(_link: *const VelmoraLink, _hosts: *const c_char, _port: u16, _keys: *const u8,
                                  _count: usize, _seed: *const u8, _beat_id: u64, _interval: u16, _flags: u8)
                                  -> bool {
    false
}

#[no_mangle]
pub extern "C" fn link_beat_now(_link: *const VelmoraLink) {}

#[no_mangle]
pub extern "C" fn link_beat_stop(_link: *const VelmoraLink) {}

#[no_mangle]
pub extern "C" fn link_beat_state(_link: *const VelmoraLink) -> u8 {
    0
}
