// SPDX-License-Identifier: MIT
// The simulated receiver's side of the protocol: it answers the host's requests with
// whole transfers (each record waits for the host's ACK, a NAK repeats the last one),
// accepts uploads and device commands, and injects the faults asked for on the command
// line. Bytes in come from the pseudo-terminal loop (main.cpp); bytes out are queued in
// `out` for it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "data.h"
#include "link.h"
#include "models.h"

namespace gpssim {

// The n-th packet the receiver sends (counting from 1, repeats included), or the n-th
// packet with a given record id.
struct PacketSelector {
    int id = -1;         // -1: any record id
    unsigned n = 0;
};

struct Fault {
    // stall, short_packet and oversize are faults of the USB link only.
    enum class Kind { corrupt, drop, duplicate, silent, unknown_id, garbage, disappear, stall, short_packet, oversize };
    Kind kind = Kind::corrupt;
    PacketSelector at;
    std::string part = "data";  // corrupt: id, size, data or checksum
    long index = -1;            // drop: index of the frame byte; -1 the middle one
    std::uint8_t unknown_id = 0x99;
    Bytes garbage = {0x47, 0x41, 0x52};
    unsigned times = 1;         // stall: reads of the packet that stall in a row
    bool fired = false;
};

// A packet for the USB link's bulk-in endpoint, and what happens to it there.
struct UsbOut {
    Bytes bytes;              // 12-byte header and data
    unsigned stalls = 0;      // reads that stall before it is delivered
    bool unplug_after = false;   // the receiver leaves the bus once it is delivered
};

struct Receiver {
    Model model;
    ReceiverData data;       // what the receiver holds
    ReceiverData received;   // what the host uploaded in this session
    std::vector<Fault> faults;
    unsigned nak_commands = 0;   // NAK this many more command records
    unsigned nak_uploads = 0;    // NAK this many more upload records
    PacketSelector nak_uploads_from{-1, 1};   // the upload record the NAKs start with
    bool nak_uploads_started = false;
    unsigned uploads_received = 0;            // upload records taken, repeats included
    unsigned uploads_by_id[256] = {};
    std::FILE* log = nullptr;
    std::string save_path;

    // Transmit side.
    std::vector<Record> transfer;    // records of the current transfer
    std::size_t transfer_next = 0;   // next one to send when the host ACKs
    Record last_sent;
    bool have_last = false;
    unsigned packets_sent = 0;
    unsigned sent_by_id[256] = {};
    bool silent = false;
    unsigned silent_after = 0;       // silent once this many transfer records went out (0: never)
    unsigned records_sent = 0;       // records of transfers sent, repeats not counted
    bool switched_off = false;
    Bytes out;                       // frame bytes for the pseudo-terminal
    std::uint64_t queued_total = 0;  // bytes ever queued
    std::uint64_t close_at = 0;      // disappear when this many bytes are written (0: never)
    unsigned capabilities_delay_ms = 0;   // the capability record this late after its turn
    unsigned hold_ms = 0;            // set when it is queued: nothing goes out or is read for so long

    // Upload side.
    int route_open = -1;             // index into received.routes
    int route_open_held = -1;        // index into data.routes
    bool track_replacing = false;    // the first track point of an upload replaces the log
    bool track_part_pending = false; // a track header came: the next point starts a part
    unsigned almanac_count = 0;      // almanac records since the number of records

    Unframer unframer;

    // The USB link (usb.cpp): no frames, no ACK or NAK, a whole transfer at once.
    bool usb = false;
    std::deque<UsbOut> usb_out;      // application packets for bulk-in
    PacketSelector unplug_upload;    // the upload record before which the receiver leaves the bus (n 0: none)
    bool usb_unplugged = false;      // it has left
};

void receiver_log(Receiver& r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Feeds bytes the host sent.
void receiver_input(Receiver& r, const std::uint8_t* bytes, std::size_t n);
// A record the host sent over USB.
void receiver_usb_record(Receiver& r, const Record& rec);
// The host closed the port: forget the transfer in progress and the partial frame.
void receiver_hangup(Receiver& r);
// Writes the save file (what was uploaded) when one was asked for.
void receiver_save(Receiver& r);

}  // namespace gpssim
