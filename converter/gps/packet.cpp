// SPDX-License-Identifier: MIT
// Garmin packet layer: framing, DLE stuffing, checksums, NAKs, re-sends after
// a silence, the trace log.
#include "converter/gps/packet.h"
#include "converter/gps/packet_testing.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <chrono>

#include "converter/core/format.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "platform/converter/clock.h"
#include "platform/converter/console.h"
#include "platform/converter/serial.h"
#include "platform/converter/usb.h"

PacketLayer packet;
PacketTestHooks packet_test_hooks;

namespace {

// Consecutive bad packets after which receive_packet stops NAKing and hands
// the failure to its caller, whose own retry limit then applies.
constexpr int kMaxBadPackets = 8;
// A good packet has at least DLE, id, size, checksum, DLE, ETX.
constexpr size_t kShortestPacket = 6;
// Waiting for the rest of a packet: twice its time at 9600 bit/s, plus slack.
constexpr int kLineMsPerByte = 2;
constexpr int kLineSlackMs = 20;

int64_t now_seconds() { return packet_test_hooks.now ? packet_test_hooks.now() : clock_seconds(); }

constexpr uint8_t kAckId = 0x06;
constexpr uint8_t kNakId = 0x15;
// A USB receiver silent this long is as silent as a serial one after its
// re-sends: none are made, since USB loses no packet.
constexpr int kUsbSilenceMs = kSilenceSeconds * 1000 * (kMaxResends + 1);

void trace_usb(const char* title, const std::vector<uint8_t>& bytes) {
    if (!run.trace_log) return;
    trace_text(title);
    trace_hex(bytes.data(), bytes.size());
    trace_text("\n");
}

// The USB link failed: a receiver that left the bus counts as silent (code
// 5), a packet or transfer that cannot be used as a bad record (code 6).
[[noreturn]] void usb_failed(const UsbResult& r) {
    switch (r.status) {
    case UsbIo::gone:
        trace_text("\nUSB: the receiver left the bus\n");
        packet.gps_no_response = 1;
        link_failed(5);
    case UsbIo::timeout:
        packet.gps_no_response = 1;
        link_failed(5);
    case UsbIo::stalled:
        packet.usb_failure = fmt("USB endpoint %02xh stalled again after its halt was cleared\n", r.endpoint);
        break;
    case UsbIo::short_packet:
        packet.usb_failure = r.bytes < kUsbHeaderSize
            ? fmt("Short USB packet: %d bytes, less than its %d-byte header\n", static_cast<int>(r.bytes),
                  static_cast<int>(kUsbHeaderSize))
            : fmt("Short USB packet: %d bytes where its header asks for %lu\n", static_cast<int>(r.bytes),
                  static_cast<unsigned long>(kUsbHeaderSize + r.size));
        break;
    case UsbIo::oversize:
        packet.usb_failure = fmt("Oversize USB packet: %lu data bytes, more than the %d of a record\n",
                                 static_cast<unsigned long>(r.size), static_cast<int>(kPacketBuffer - kShortestPacket));
        break;
    case UsbIo::ok:
    case UsbIo::failed:
        packet.usb_failure = "USB transfer failed: " + r.detail + "\n";
        break;
    }
    link_failed(6, packet.usb_failure.c_str());
}

void send_packet_usb(const std::vector<uint8_t>& record, const char* description) {
    const uint8_t id = record.empty() ? 0 : record[0];
    const uint8_t* data = record.size() > 2 ? record.data() + 2 : nullptr;
    const size_t size = record.size() > 2 ? record.size() - 2 : 0;
    if (run.trace_log) {
        trace_text(fmt("\nSending: %s\n", description));
        if (id == kAckId || id == kNakId) {
            trace_text("(not sent: USB has no acknowledgements)\n");
        } else {
            const std::vector<uint8_t> bytes = usb_packet_bytes(kUsbApplicationLayer, id, data, size);
            trace_hex(bytes.data(), bytes.size());
            trace_text("\n");
        }
    }
    if (id == 0x2B) {
        err_printf("Error 141, aborting...\n");
        finish(0);
    }
    packet.last_sent_record = record;
    if (id == kAckId || id == kNakId) return;
    UsbResult r = usb_send(kUsbApplicationLayer, id, data, size);
    if (r.status != UsbIo::ok) usb_failed(r);
    packet.usb_ack_for = id;
}

int64_t monotonic_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Receives the next record a USB receiver sends into packet_buffer, waiting
// up to timeout_ms. Packets of the USB layer itself and records whose id does
// not fit a byte are passed over. False when nothing came in the time.
bool usb_next_record(int timeout_ms) {
    const int64_t deadline = monotonic_ms() + timeout_ms;
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) return false;
        UsbPacket p;
        UsbResult r = usb_receive(p, static_cast<int>(left));
        if (r.status == UsbIo::timeout) return false;
        if (r.status != UsbIo::ok) {
            packet.last_packet_ok = 0;
            packet.packet_valid = false;
            usb_failed(r);
        }
        const std::vector<uint8_t> bytes = usb_packet_bytes(p.type, p.id, p.data.data(), p.data.size());
        packet.bytes_received += static_cast<long>(bytes.size());
        if (p.type != kUsbApplicationLayer || p.id > 0xFF) {
            trace_usb("\nReceived and passed over:\n", bytes);
            continue;
        }
        trace_usb("\nReceived:\n", bytes);
        if (p.data.size() > kPacketBuffer - kShortestPacket) {
            UsbResult over;
            over.status = UsbIo::oversize;
            over.size = static_cast<uint32_t>(p.data.size());
            packet.last_packet_ok = 0;
            packet.packet_valid = false;
            usb_failed(over);
        }
        std::vector<uint8_t> record = {static_cast<uint8_t>(p.id), static_cast<uint8_t>(p.data.size())};
        record.insert(record.end(), p.data.begin(), p.data.end());
        load_packet_buffer(record);
        packet.frames_received += 1;
        return true;
    }
}

// receive_packet on a USB receiver: first the acknowledgement of the record
// sent last, then what the receiver sends.
int receive_packet_usb(int fatal) {
    packet.bad_packets = 0;
    packet.gps_no_response = 0;
    if (packet.usb_ahead) {
        packet.usb_ahead = false;
        return packet.last_packet_length;
    }
    if (packet.usb_ack_for >= 0) {
        load_packet_buffer({kAckId, 2, static_cast<uint8_t>(packet.usb_ack_for), 0});
        packet.usb_ack_for = -1;
        if (run.trace_log) trace_text("\nReceived: (the acknowledgement USB stands for)\n");
        return packet.last_packet_length;
    }
    packet.packet_valid = false;
    if (usb_next_record(kUsbSilenceMs)) return packet.last_packet_length;
    packet.gps_no_response = 1;
    packet.last_packet_ok = 0;
    if (fatal) link_failed(5);
    return 0;
}

}  // namespace

std::string hex_pairs(const uint8_t* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 4);
    for (size_t i = 0; i < n; ++i) {
        // "%02x  "
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
        out += "  ";
    }
    return out;
}

namespace {
bool trace_failed = false;

// The log's first write error is reported and ends the log; the run goes on.
void trace_failure(int error) {
    std::FILE* log = run.trace_log;
    run.trace_log = nullptr;
    trace_failed = true;
    std::fclose(log);   // what it could not write is already reported
    err_printf("Error writing packet log '%s': %s\n", run.trace_log_name.c_str(),
               std::strerror(error != 0 ? error : EIO));
}

void trace_write(std::string_view text) {
    if (!run.trace_log || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), run.trace_log) != text.size() || std::ferror(run.trace_log))
        trace_failure(errno);
}
}  // namespace

void trace_text(const std::string& text) { trace_write(text); }

void trace_hex(const uint8_t* bytes, size_t n) {
    if (run.trace_log) trace_write(hex_pairs(bytes, n));
}

bool trace_log_close() {
    if (run.trace_log) {
        std::FILE* log = run.trace_log;
        errno = 0;
        bool flushed = std::fflush(log) == 0 && !std::ferror(log);
        if (!flushed) {
            trace_failure(errno);
        } else {
            run.trace_log = nullptr;
            if (std::fclose(log) != 0) {
                trace_failed = true;
                err_printf("Error writing packet log '%s': %s\n", run.trace_log_name.c_str(),
                           std::strerror(errno != 0 ? errno : EIO));
            }
        }
    }
    return !trace_failed;
}

std::vector<uint8_t> frame_record(const uint8_t* record, size_t length) {
    std::vector<uint8_t> frame;
    frame.reserve(2 * length + 5);
    frame.push_back(kDLE);
    uint8_t checksum = 0;
    for (size_t i = 0; i < length; ++i) {
        frame.push_back(record[i]);
        if (record[i] == kDLE) frame.push_back(kDLE);
        checksum = static_cast<uint8_t>(checksum - record[i]);
    }
    frame.push_back(checksum);
    if (checksum == kDLE) frame.push_back(kDLE);
    frame.push_back(kDLE);
    frame.push_back(kETX);
    return frame;
}

bool stored_packet_ok(const uint8_t* stored, size_t n) {
    if (n < kShortestPacket) return false;
    uint8_t sum = 0;
    for (size_t i = 1; i <= n - 3; ++i) sum = static_cast<uint8_t>(sum + stored[i]);
    return sum == 0;
}

void print_interface_hint() {
    // A USB receiver has no interface setting to get wrong.
    if (packet.usb) return;
    if (packet.bytes_received > 0 && packet.frames_received == 0)
        console_err("No Garmin packet in the bytes received: the receiver's interface must be set "
                    "to Garmin (GRMN/GRMN) at 9600 bit/s\n");
}

void print_port_line() {
    if (!packet.port_line.empty()) console_err(packet.port_line);
    if (packet.device_gone != 0) {
        // A hang-up reads as EIO or as the poll's hang-up, whichever comes first.
        const std::string why =
            packet.device_gone > 0 && packet.device_gone != EIO ? std::strerror(packet.device_gone) : "hang-up";
        console_err(fmt("The device went away (%s): the receiver or its cable was unplugged or switched off\n",
                        why.c_str()));
    }
}

void link_failed(int code, const char* message, bool hint) {
    if (packet.keep_received) {
        packet.failure_code = code;
        packet.failure_message = message;
        packet.failure_hint = hint;
        throw LinkFailed{code};
    }
    if (hint) print_interface_hint();
    if (message) {
        console_err(message);
        print_port_line();
    }
    finish(code);
}

std::vector<uint8_t> nak_record() { return {0x15, 0x02, packet.expected_record_id, 0x00}; }

void send_packet(const uint8_t* record, size_t length, const char* description) {
    packet.ack_state = 0xFF;
    // A copy first: a re-send passes last_sent_record itself.
    std::vector<uint8_t> copy(record, record + length);
    if (packet.usb) {
        send_packet_usb(copy, description);
        return;
    }
    std::vector<uint8_t> frame = frame_record(copy);
    if (run.trace_log) {
        trace_text(fmt("\nSending: %s\n", description));
        trace_hex(frame.data(), frame.size());
        trace_text("\n");
    }
    if (frame[1] == 0x2B) {
        err_printf("Error 141, aborting...\n");
        finish(0);
    }
    packet.last_sent_record = std::move(copy);
    const bool stalled = packet_test_hooks.sends_before_stall == 0;
    if (packet_test_hooks.sends_before_stall > 0) --packet_test_hooks.sends_before_stall;
    bool queued = true;
    if (stalled) {
        queued = false;
    } else if (run.windows_nt) {
        for (uint8_t b : frame) {
            clock_delay_ms(kNtPacingMs);
            if (!(queued = com_put_byte(b))) break;
        }
    } else {
        queued = com_put_bytes(frame.data(), frame.size());
    }
    if (!queued) {
        // The device has taken nothing for seconds: as good as silent.
        packet.tx_stalled = true;
        packet.gps_no_response = 1;
        link_failed(5);
    }
}

bool packet_wait(int timeout_ms) {
    if (!packet.usb) return com_wait_rx(timeout_ms, 1);
    if (packet.usb_ahead || packet.usb_ack_for >= 0) return true;
    packet.usb_ahead = usb_next_record(timeout_ms);
    return packet.usb_ahead;
}

void packet_drain(int timeout_ms) {
    if (!packet.usb) com_wait_tx_empty(timeout_ms);
}

int receive_packet(int fatal) {
    if (packet.usb) return receive_packet_usb(fatal);
    uint8_t* buf = packet.packet_buffer.data();
    packet.bad_packets = 0;
restart:
    size_t n = 0;
    uint8_t prev = 0;
    int64_t t0 = now_seconds();
    int retries = 0;
    packet.gps_no_response = 0;
    packet.packet_valid = false;
    for (;;) {
        if (now_seconds() - t0 > kSilenceSeconds) {
            retries += 1;
            if (retries > kMaxResends) {
                packet.gps_no_response = 1;
                packet.last_packet_ok = 0;
                if (fatal) link_failed(5);
                return 0;
            }
            t0 = now_seconds();
            send_packet(packet.last_sent_record, "Re-send");
        }
        packet.gps_no_response = 0;
        while (com_rx_count() != 0) {
            if (n >= kPacketLimit) {
                err_printf("GPS communication protocol error length:%d\n", static_cast<int>(n));
                console_err(hex_pairs(buf, n));
                console_err("\n");
                print_port_line();
                packet.last_packet_ok = 0;
                packet.bad_packets += 1;
                return 0;
            }
            uint8_t b = com_get_byte();
            packet.bytes_received += 1;
            t0 = now_seconds();
            bool end = b == kETX && prev == kDLE;
            if (b == kDLE && prev == kDLE) {
                prev = 0;   // the doubled half of a DLE pair
            } else {
                buf[n++] = b;
                prev = b;
            }
            if (end && n >= 2 && buf[n - 2] == kDLE && buf[n - 1] == kETX) {
                if (run.trace_log) {
                    trace_text("\nReceived:\n");
                    trace_hex(buf, n);
                    trace_text("\n");
                }
                packet.last_packet_ok = stored_packet_ok(buf, n) ? 1 : 0;
                if (packet.last_packet_ok) {
                    // Whatever an earlier, longer packet left behind reads as 0.
                    std::fill(buf + n, buf + kPacketBuffer, 0);
                    packet.last_packet_length = static_cast<int>(n);
                    packet.packet_valid = true;
                    packet.frames_received += 1;
                    return static_cast<int>(n);
                }
                if (++packet.bad_packets >= kMaxBadPackets) return 0;
                send_packet(nak_record(), "NAK");
                goto restart;
            }
        }
        // A device that is gone sends nothing more: no waiting, no re-sends.
        if (int gone = com_line_gone(); gone != 0) {
            packet.device_gone = gone;
            packet.gps_no_response = 1;
            packet.last_packet_ok = 0;
            if (fatal) link_failed(5);
            return 0;
        }
        // Once the size byte is in, the rest of the packet is at least
        // size + 6 stored bytes: wait for them all at once, but not much
        // longer than they take on the line, in case one was lost.
        int wanted = n < 3 ? static_cast<int>(3 - n) : 1;   // DLE, id and size first
        int slice = packet_test_hooks.wait_slice_ms;
        if (n >= 3 && buf[0] == kDLE) {
            int rest = static_cast<int>(buf[2]) + static_cast<int>(kShortestPacket) - static_cast<int>(n);
            if (rest > 1) {
                wanted = rest;
                int line_ms = rest * kLineMsPerByte + kLineSlackMs;
                if (line_ms < slice) slice = line_ms;
            }
        }
        com_wait_rx(slice, wanted);
    }
}

uint8_t received_id() { return packet.packet_valid ? packet.packet_buffer[1] : 0; }

Bytes received_data() {
    if (!packet.packet_valid) return {};
    size_t stored = static_cast<size_t>(packet.last_packet_length);
    size_t available = stored >= kShortestPacket ? stored - kShortestPacket : 0;
    size_t size = packet.packet_buffer[2];
    return Bytes(packet.packet_buffer.data() + 3, size < available ? size : available);
}

void load_packet_buffer(const std::vector<uint8_t>& record) {
    packet.packet_buffer.fill(0);
    size_t n = 0;
    packet.packet_buffer[n++] = kDLE;
    uint8_t checksum = 0;
    for (uint8_t b : record) {
        if (n + 3 >= kPacketBuffer) break;
        packet.packet_buffer[n++] = b;
        checksum = static_cast<uint8_t>(checksum - b);
    }
    packet.packet_buffer[n++] = checksum;
    packet.packet_buffer[n++] = kDLE;
    packet.packet_buffer[n++] = kETX;
    packet.last_packet_length = static_cast<int>(n);
    packet.last_packet_ok = 1;
    packet.packet_valid = true;
}
