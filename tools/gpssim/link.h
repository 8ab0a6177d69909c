// SPDX-License-Identifier: MIT
// The Garmin serial link as the receiver sees it: records, their frames on the wire
// (DLE stuffing, checksum, DLE ETX) and the unframing of what the host sends.
// Used by the receiver state machine (receiver.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "bytes.h"

namespace gpssim {

constexpr std::uint8_t DLE = 0x10;
constexpr std::uint8_t ETX = 0x03;

// One record: id, then its data; the size byte on the wire is data.size().
struct Record {
    std::uint8_t id = 0;
    Bytes data;
};

// id, size, data: the record bytes the checksum covers.
Bytes record_bytes(const Record& r);
// Two's complement of the sum of the record bytes.
std::uint8_t record_checksum(const Bytes& record_bytes);
// DLE, the record bytes and the checksum with every 10h doubled, DLE, ETX.
Bytes frame_bytes(const Bytes& record_bytes, std::uint8_t checksum);

// One frame taken off the wire.
struct Frame {
    bool ok = false;        // checksum and size agree
    Record record;          // valid when ok; otherwise id holds the first byte seen
    Bytes raw;              // the unstuffed bytes between the DLEs (id .. checksum)
    std::string problem;    // why it is not ok
};

// Receiving state: waits for a DLE, collects to DLE ETX. Bytes outside frames are
// counted as junk. A DLE followed by anything but DLE or ETX ends the frame in error
// and starts a new one with that byte.
struct Unframer {
    enum class State { idle, in_frame, after_dle } state = State::idle;
    Bytes buf;
    std::size_t junk = 0;   // bytes seen outside frames since the last frame
};

void unframer_reset(Unframer& u);
// Feeds one byte; returns true when a frame (good or bad) is complete in `out`.
bool unframer_feed(Unframer& u, std::uint8_t b, Frame& out);

}  // namespace gpssim
