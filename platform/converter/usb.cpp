// SPDX-License-Identifier: MIT
// Garmin USB receivers through libusb-1.0: opening, the session, and the
// packet layer's reads and writes. Synchronous transfers with time-outs only;
// no thread of its own, no hot-plug callbacks.
#include "platform/converter/usb.h"

#include <libusb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace {

// Keeps at most one USB receiver open at a time and carries its packets, with the handle,
// endpoints, mode flag and packet queue shared by the functions here as plain globals without a
// lock. usb_open finds the device, claims its interface and starts the session through usb_send
// and usb_receive, the same calls used afterwards. Incoming bytes pass through transfer, then
// split_read, which cuts them into packets in `waiting`, from which usb_receive hands out one per
// call. usb_close drops the queue and the libusb context, so usb_open must come again before more
// packets can move.
constexpr int kWriteTimeoutMs = 3000;
constexpr int kSessionAttempts = 3;
constexpr int kBulkReadTimeoutMs = 3000;   // once "data available" came, the packets follow at once
// 12 + 4096 = 4108 bytes, room for the largest packet accepted, so one valid packet never needs
// two reads.
constexpr size_t kReadBuffer = kUsbHeaderSize + kUsbMaxData;

libusb_context* context = nullptr;
libusb_device_handle* handle = nullptr;
// -1 while no interface is claimed; usb_close releases only a number from 0 up.
int claimed_interface = -1;
uint8_t ep_interrupt_in = 0, ep_bulk_in = 0, ep_bulk_out = 0;
uint32_t unit_id = 0;
bool bulk_mode = false;                  // "data available" came: read bulk-in until a read of zero bytes
std::deque<UsbPacket> waiting;           // packets of a read that held more than one
// Running totals: neither usb_open nor usb_close sets them back.
UsbCounts counts;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. Bytes 2C 01 00 00 give 300.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The steady clock keeps deadlines right when the system time is changed.
int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string where_text(libusb_device* dev) {
    char text[64];
    std::snprintf(text, sizeof text, "bus %03u device %03u", libusb_get_bus_number(dev),
                  libusb_get_device_address(dev));
    return text;
}

// The endpoints of the first interface: interrupt-in, bulk-in, bulk-out.
bool find_endpoints(libusb_device* dev, int& interface_number) {
    libusb_config_descriptor* config = nullptr;
    // A device without an active configuration still has descriptors, so its first one is tried
    // before giving up.
    if (libusb_get_active_config_descriptor(dev, &config) != 0 &&
        libusb_get_config_descriptor(dev, 0, &config) != 0)
        return false;
    ep_interrupt_in = ep_bulk_in = ep_bulk_out = 0;
    bool found = false;
    for (int i = 0; i < config->bNumInterfaces && !found; ++i) {
        const libusb_interface& itf = config->interface[i];
        if (itf.num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        // Zero means not found yet: address 0 belongs to the control endpoint and cannot be an
        // interrupt or bulk one. The first match of each kind is kept.
        uint8_t intr = 0, bin = 0, bout = 0;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            const int type = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
            if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !intr) intr = ep.bEndpointAddress;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && in && !bin) bin = ep.bEndpointAddress;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && !bout) bout = ep.bEndpointAddress;
        }
        // The three must come from one interface, because only that one is claimed. The globals
        // stay zero when no interface has them all.
        if (intr && bin && bout) {
            ep_interrupt_in = intr;
            ep_bulk_in = bin;
            ep_bulk_out = bout;
            interface_number = alt.bInterfaceNumber;
            found = true;
        }
    }
    libusb_free_config_descriptor(config);
    return found;
}

// One transfer; a stall has the endpoint's halt cleared and the transfer
// made once more.
int transfer(uint8_t endpoint, uint8_t* buffer, int length, int* moved, int timeout_ms, bool interrupt) {
    int rc = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        *moved = 0;
        rc = interrupt ? libusb_interrupt_transfer(handle, endpoint, buffer, length, moved, timeout_ms)
                       : libusb_bulk_transfer(handle, endpoint, buffer, length, moved, timeout_ms);
        // Only a stall is worth a second try; success, time-outs and other errors go straight
        // back, with `moved` telling what did get across.
        if (rc != LIBUSB_ERROR_PIPE) return rc;
        if (libusb_clear_halt(handle, endpoint) != 0) return rc;
    }
    return rc;
}

// Turns a libusb code into the layer's status. Callers also pass codes of their own making, such
// as NO_DEVICE when nothing is open, so that every failure has the same form.
UsbResult io_failure(int rc, uint8_t endpoint) {
    UsbResult r;
    r.status = rc == LIBUSB_ERROR_TIMEOUT ? UsbIo::timeout
             : rc == LIBUSB_ERROR_NO_DEVICE ? UsbIo::gone
             : rc == LIBUSB_ERROR_PIPE ? UsbIo::stalled
             : UsbIo::failed;
    r.endpoint = endpoint;
    r.detail = libusb_error_name(rc);
    return r;
}

// The packets of one read, queued in `waiting`. A read shorter than its
// headers say is a short packet; a header over kUsbMaxData an oversize one.
UsbResult split_read(const uint8_t* bytes, size_t n) {
    size_t at = 0;
    while (at < n) {
        UsbResult r;
        // What is left cannot hold a header, so its size field must not be read. Packets already
        // queued from the same read stay queued and are delivered by later calls.
        if (n - at < kUsbHeaderSize) {
            r.status = UsbIo::short_packet;
            r.bytes = n - at;
            return r;
        }
        const uint32_t size = get32(bytes + at + 8);
        if (size > kUsbMaxData) {
            r.status = UsbIo::oversize;
            r.size = size;
            return r;
        }
        // The subtraction cannot wrap, as at least a header's length is known to be left.
        if (n - at - kUsbHeaderSize < size) {
            r.status = UsbIo::short_packet;
            r.bytes = n - at;
            r.size = size;
            return r;
        }
        UsbPacket p;
        p.type = bytes[at];
        p.id = get16(bytes + at + 4);
        p.data.assign(bytes + at + kUsbHeaderSize, bytes + at + kUsbHeaderSize + size);
        waiting.push_back(std::move(p));
        // In a read of 30 bytes, a first packet with 4 data bytes moves `at` to 16, and a second
        // with 2 moves it to 30, which ends the loop.
        at += kUsbHeaderSize + size;
    }
    return {};
}

}  // namespace

bool usb_device_name(const std::string& device, int* index) {
    if (device.rfind("usb:", 0) != 0) return false;
    const std::string rest = device.substr(4);
    int n = 0;
    // At most three digits, so the number stays within 999 and cannot overflow. No digits at all
    // leave 0: "usb:" gives 0, "usb:12" gives 12.
    if (rest.size() > 3) return false;
    for (char c : rest) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (index) *index = n;
    return true;
}

std::vector<uint8_t> usb_packet_bytes(uint8_t type, uint16_t id, const uint8_t* data, size_t n) {
    // Filled with zeros, so the header bytes not set below go out as zero.
    std::vector<uint8_t> out(kUsbHeaderSize + n, 0);
    out[0] = type;
    out[4] = static_cast<uint8_t>(id & 0xFF);
    out[5] = static_cast<uint8_t>(id >> 8);
    // Size in little-endian order: 300 data bytes are written as 2C 01 00 00. With n of 0 the
    // packet is the bare header and `data` may be null.
    for (int k = 0; k < 4; ++k) out[8 + static_cast<size_t>(k)] = static_cast<uint8_t>(n >> (8 * k));
    for (size_t k = 0; k < n; ++k) out[kUsbHeaderSize + k] = data[k];
    return out;
}

UsbOpenResult usb_open(int index, int session_wait_ms) {
    UsbOpenResult result;
    // Already open: the running session is left alone and the default status, ok, is returned.
    if (handle) return result;
    if (!context && libusb_init(&context) != 0) {
        context = nullptr;
        result.status = UsbOpen::no_library;
        return result;
    }
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context, &list);
    libusb_device* chosen = nullptr;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
        if (d.idVendor != kGarminVendor || d.idProduct != kGarminProduct) continue;
        // Counting goes on after the match, so `found` is the full number. With two receivers and
        // index 1 the second is chosen and `found` ends at 2.
        if (result.found++ == index) chosen = list[i];
    }
    // Undoes what has been done up to the failure. The list must still be held here; past the
    // point where it is freed, usb_close does the cleaning up.
    auto fail = [&](UsbOpen status, int rc) {
        result.status = status;
        if (rc != 0) result.detail = libusb_error_name(rc);
        if (handle) libusb_close(handle);
        handle = nullptr;
        if (list) libusb_free_device_list(list, 1);
        return result;
    };
    if (!chosen) return fail(UsbOpen::missing, 0);
    result.where = where_text(chosen);
    int interface_number = 0;
    if (!find_endpoints(chosen, interface_number)) return fail(UsbOpen::endpoints, 0);
    int rc = libusb_open(chosen, &handle);
    if (rc != 0) {
        handle = nullptr;
        return fail(rc == LIBUSB_ERROR_ACCESS ? UsbOpen::access : UsbOpen::failed, rc);
    }
    rc = libusb_claim_interface(handle, interface_number);
    // The driver query needs the open handle; it is evaluated as an argument, before `fail` closes
    // that handle.
    if (rc == LIBUSB_ERROR_BUSY)
        return fail(libusb_kernel_driver_active(handle, interface_number) == 1 ? UsbOpen::kernel_driver
                                                                                : UsbOpen::busy,
                    rc);
    if (rc != 0) return fail(rc == LIBUSB_ERROR_ACCESS ? UsbOpen::access : UsbOpen::failed, rc);
    claimed_interface = interface_number;
    // The open handle holds its own reference to the device, so the list can go.
    libusb_free_device_list(list, 1);
    list = nullptr;
    bulk_mode = false;
    waiting.clear();

    // Start Session, sent up to three times; the answer is Session Started
    // with the unit ID.
    UsbResult got;
    for (int attempt = 0; attempt < kSessionAttempts; ++attempt) {
        got = usb_send(kUsbProtocolLayer, kUsbStartSession, nullptr, 0);
        // A send that fails ends the attempts, even by a time-out; only a missing answer leads to
        // another Start Session.
        if (got.status != UsbIo::ok) break;
        const int64_t deadline = now_ms() + session_wait_ms;
        for (;;) {
            const int64_t left = deadline - now_ms();
            UsbPacket p;
            // Each attempt has one deadline for all its packets. Packets other than a Session
            // Started with at least 4 data bytes are dropped, and they do not extend the wait.
            got = left > 0 ? usb_receive(p, static_cast<int>(left)) : io_failure(LIBUSB_ERROR_TIMEOUT, 0);
            if (got.status != UsbIo::ok) break;
            if (p.type == kUsbProtocolLayer && p.id == kUsbSessionStarted && p.data.size() >= 4) {
                unit_id = get32(p.data.data());
                return result;
            }
        }
        if (got.status != UsbIo::timeout) break;
    }
    usb_close();
    result.status = UsbOpen::no_session;
    result.detail = got.detail;
    return result;
}

bool usb_is_open() { return handle != nullptr; }

uint32_t usb_unit_id() { return unit_id; }

void usb_close() {
    // A context left by an open that failed early is kept, and the next usb_open uses it again.
    if (!handle) return;
    if (claimed_interface >= 0) libusb_release_interface(handle, claimed_interface);
    claimed_interface = -1;
    libusb_close(handle);
    handle = nullptr;
    waiting.clear();
    bulk_mode = false;
    // The context goes last, after the handle that belongs to it.
    libusb_exit(context);
    context = nullptr;
}

UsbResult usb_send(uint8_t type, uint16_t id, const uint8_t* data, size_t n) {
    if (!handle) return io_failure(LIBUSB_ERROR_NO_DEVICE, ep_bulk_out);
    std::vector<uint8_t> bytes = usb_packet_bytes(type, id, data, n);
    int moved = 0;
    const int rc = transfer(ep_bulk_out, bytes.data(), static_cast<int>(bytes.size()), &moved, kWriteTimeoutMs,
                            false);
    // Counted before the result is checked, since a failed transfer may have moved part of the
    // packet.
    counts.out += static_cast<uint64_t>(moved);
    if (rc != 0) return io_failure(rc, ep_bulk_out);
    // A write cut short without an error code is still a failure, reported as an I/O error.
    if (static_cast<size_t>(moved) != bytes.size()) return io_failure(LIBUSB_ERROR_IO, ep_bulk_out);
    return {};
}

UsbResult usb_receive(UsbPacket& packet, int timeout_ms) {
    if (!handle) return io_failure(LIBUSB_ERROR_NO_DEVICE, ep_interrupt_in);
    std::vector<uint8_t> buffer(kReadBuffer);
    const int64_t deadline = now_ms() + (timeout_ms > 0 ? timeout_ms : 0);
    for (;;) {
        // Queued packets go first, which keeps the order of arrival. "Data available" is consumed
        // here: it switches the next read to bulk-in and never reaches the caller.
        while (!waiting.empty()) {
            UsbPacket p = std::move(waiting.front());
            waiting.pop_front();
            if (p.type == kUsbProtocolLayer && p.id == kUsbDataAvailable) {
                bulk_mode = true;
                continue;
            }
            packet = std::move(p);
            return {};
        }
        int moved = 0;
        int rc = 0;
        uint8_t endpoint = 0;
        if (bulk_mode) {
            endpoint = ep_bulk_in;
            rc = transfer(endpoint, buffer.data(), static_cast<int>(buffer.size()), &moved, kBulkReadTimeoutMs,
                          false);
        } else {
            const int64_t left = deadline - now_ms();
            // libusb takes a time-out of 0 as no limit, so a spent deadline must return here. A
            // timeout_ms of 0 or less therefore never reads the interrupt endpoint.
            if (left <= 0) return io_failure(LIBUSB_ERROR_TIMEOUT, ep_interrupt_in);
            endpoint = ep_interrupt_in;
            rc = transfer(endpoint, buffer.data(), static_cast<int>(buffer.size()), &moved, static_cast<int>(left),
                          true);
        }
        counts.in += static_cast<uint64_t>(moved);
        // A time-out that still moved bytes is not an error: those bytes are split below like a
        // full read.
        if (rc == LIBUSB_ERROR_TIMEOUT && moved == 0) {
            if (bulk_mode) {
                bulk_mode = false;   // "data available" with nothing after it
                continue;
            }
            return io_failure(rc, endpoint);
        }
        // The device sent more than the buffer holds; no header was parsed, so `size` carries the
        // buffer's 4108 bytes instead.
        if (rc == LIBUSB_ERROR_OVERFLOW) {
            UsbResult r;
            r.status = UsbIo::oversize;
            r.size = static_cast<uint32_t>(buffer.size());
            return r;
        }
        if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) return io_failure(rc, endpoint);
        if (moved == 0) {
            bulk_mode = false;   // the read of zero bytes ends what was available
            continue;
        }
        UsbResult split = split_read(buffer.data(), static_cast<size_t>(moved));
        if (split.status != UsbIo::ok) return split;
    }
}

UsbCounts usb_counts() { return counts; }
