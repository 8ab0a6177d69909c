// SPDX-License-Identifier: MIT
// The packet layer's seams for the unit tests and the fuzz targets, which
// include this header beside packet.h; of the program only packet.cpp, which
// implements them, includes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Shorter waits: a clock of the test's own in place of the calendar clock,
// and the slice a silent receive waits before it looks at the clock again.
// The program never changes them.
struct PacketTestHooks {
    int64_t (*now)() = nullptr;   // null: the calendar clock in seconds
    int wait_slice_ms = 200;
    int sends_before_stall = -1;  // >= 0: the sends after this many find the device taking nothing
};
extern PacketTestHooks packet_test_hooks;

// The frame of a record: DLE, record bytes, checksum, DLE, ETX, where every
// 10h of the record and of the checksum is doubled.
std::vector<uint8_t> frame_record(const uint8_t* record, size_t length);
inline std::vector<uint8_t> frame_record(const std::vector<uint8_t>& record) {
    return frame_record(record.data(), record.size());
}
// Checksum test of n stored bytes: id, size, data and checksum sum to 0.
bool stored_packet_ok(const uint8_t* stored, size_t n);
// Places a record in packet_buffer as receive_packet stores a good packet.
void load_packet_buffer(const std::vector<uint8_t>& record);
