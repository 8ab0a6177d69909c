// SPDX-License-Identifier: MIT
// Garmin packet layer: frames records (DLE, id, size, data, checksum, DLE,
// ETX, with DLE stuffing), sends them through the serial driver, receives and
// unframes packets, NAKs bad ones and re-sends the last record when the
// receiver stays silent. Used by the record, download and upload modules.
//
// On a USB receiver the same calls carry the records in Garmin's USB packets
// (platform/converter/usb.h), which have no acknowledgements: the ACK and NAK
// records the host sends are not sent, and the acknowledgement of each other
// record sent is received at once, from the layer itself, since USB delivers
// every packet whole or fails. A packet that cannot be used (short, oversize,
// a stalled endpoint) cannot be asked for again: the link fails there.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The data bytes of a received packet.
using Bytes = std::span<const uint8_t>;

constexpr uint8_t kDLE = 0x10;
constexpr uint8_t kETX = 0x03;
constexpr size_t kPacketBuffer = 255;   // bytes of the receive buffer
constexpr size_t kPacketLimit = 254;    // stored bytes without an end: protocol error
constexpr int kSilenceSeconds = 2;      // more than this without a byte: re-send
constexpr int kMaxResends = 5;          // re-sends before the receiver counts as silent
constexpr int kNtPacingMs = 2;          // pause before each byte under Windows NT

struct PacketLayer {
    // The stored bytes of the last packet received: byte 0 the leading DLE,
    // 1 the id, 2 the size, 3.. the data, then checksum, DLE, ETX.
    std::array<uint8_t, kPacketBuffer> packet_buffer{};
    std::vector<uint8_t> last_sent_record;   // re-sent after a silence
    int last_packet_length = 0;              // stored bytes of the last good packet
    int last_packet_ok = 0;                  // checksum test of the last completed packet
    bool packet_valid = false;               // packet_buffer holds a good packet
    uint8_t ack_state = 0xFF;                // FFh sent, 1 ACK seen, 0 NAK seen
    int gps_no_response = 0;
    uint8_t expected_record_id = 0xFF;       // third byte of the NAK record
    bool tx_stalled = false;                 // the device took no byte for a long time
    int bad_packets = 0;                     // bad packets met by the last receive_packet
    long bytes_received = 0;                 // bytes taken from the port in this run
    long frames_received = 0;                // good packets among them
    // A link that fails part-way through a download (see link_failed).
    bool keep_received = false;              // a download is running
    int failure_code = 0;                    // 5 or 6 once it failed, and no request follows
    const char* failure_message = nullptr;   // its NAK message, printed at the end
    bool failure_hint = false;               // the interface hint goes before it
    std::string port_line;                   // "Serial port: ..." once the port is open
    int device_gone = 0;                     // com_line_gone() once the device went away
    // A USB receiver.
    bool usb = false;                        // the link is a USB receiver's
    int usb_ack_for = -1;                    // id of the record sent whose ACK is received next
    bool usb_ahead = false;                  // packet_wait received the next packet already
    std::string usb_failure;                 // the message of a failed USB transfer
};
extern PacketLayer packet;

// Thrown by link_failed during a download and caught where the download
// began (download.cpp); it never leaves the GPS link.
struct LinkFailed {
    int code;
};
// The link failed: the receiver is silent (code 5, no message: finish prints
// "GPS Receiver not responding.") or too many NAKs or bad records (code 6,
// with its message and, when `hint`, the interface hint before it). During
// a download the failure is kept for the end of the run and the download
// ends here; otherwise the lines are printed and the run ends.
[[noreturn]] void link_failed(int code, const char* message = nullptr, bool hint = false);

// Frames and queues one record; returns when every byte is in the transmit
// ring. `description` only names the frame in the trace log.
void send_packet(const uint8_t* record, size_t length, const char* description);
inline void send_packet(const std::vector<uint8_t>& record, const char* description) {
    send_packet(record.data(), record.size(), description);
}
// Receives one packet: its stored byte count when good, 0 after a protocol
// error, after eight bad packets in a row, or (fatal 0) when the receiver is
// silent. Bad packets are NAKed here and counted in packet.bad_packets, a
// protocol error counts as one; last_packet_ok is 1 exactly after a good one.
int receive_packet(int fatal);

// Waits up to timeout_ms for the receiver to send something: true when it has
// (receive_packet then takes it without waiting).
bool packet_wait(int timeout_ms);
// Waits up to timeout_ms for what was sent to have left for the receiver.
void packet_drain(int timeout_ms);

// When bytes arrived but never a good packet (a receiver set to NMEA, or
// to another bit rate), prints the line on standard error that says how the
// receiver must be set. Called just before a run ends for a receiver that
// NAKs everything or does not respond.
void print_interface_hint();

// The line that follows every message of a failed link and names the
// device: "Serial port: /dev/pts/5 (QARN_COM1)". Nothing before the port
// was opened. When the device went away, a line after it says so.
void print_port_line();

// The NAK record: 15h 02h expected_record_id 00h.
std::vector<uint8_t> nak_record();

// Id and data of the packet in packet_buffer. The data are bounded by the
// size byte and by the bytes actually stored.
uint8_t received_id();
Bytes received_data();

// Trace log (-z) writers; nothing when no log is open. The first write that
// fails is reported ("Error writing packet log 'NAME': reason") and closes
// the log; the run goes on without it.
void trace_text(const std::string& text);
void trace_hex(const uint8_t* bytes, size_t n);
// Flushes and closes the log (reporting a failure as above); false when any
// write to it failed.
bool trace_log_close();
// "%02x  " for each byte.
std::string hex_pairs(const uint8_t* bytes, size_t n);
