// SPDX-License-Identifier: MIT
// Garmin receivers on USB (vendor 091e, product 0003) through libusb-1.0, and
// Garmin's USB packet layer: a 12-byte header (packet type, 16-bit id, 32-bit
// data size) before the data, no framing, no acknowledgements. The receiver
// says "data available" on its interrupt-in endpoint; the packets then come on
// bulk-in until a read of zero bytes. The host writes to bulk-out.
// Used by the GPS link (converter/gps) from the main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint16_t kGarminVendor = 0x091e;
constexpr uint16_t kGarminProduct = 0x0003;
constexpr size_t kUsbHeaderSize = 12;
constexpr uint8_t kUsbProtocolLayer = 0;      // packet type of the USB layer's own packets
constexpr uint8_t kUsbApplicationLayer = 20;  // packet type of the application protocols
constexpr uint16_t kUsbDataAvailable = 2;
constexpr uint16_t kUsbStartSession = 5;
constexpr uint16_t kUsbSessionStarted = 6;
// Data bytes of a packet the layer accepts; a header asking for more is an
// oversize packet (the receive buffer is never sized by what a device claims).
constexpr size_t kUsbMaxData = 4096;

// "usb:" is the first Garmin receiver on the bus, "usb:N" the N-th from 0.
// False when `device` names no USB receiver (then it is a serial device).
bool usb_device_name(const std::string& device, int* index);

enum class UsbOpen {
    ok,
    no_library,     // libusb could not start
    missing,        // fewer Garmin receivers on the bus than the index asks for
    access,         // the device node may not be opened (the udev rule is missing)
    kernel_driver,  // the kernel's garmin_gps module holds the interface
    busy,           // another program holds the interface
    endpoints,      // the interface lacks an interrupt-in, bulk-in or bulk-out endpoint
    no_session,     // the receiver did not answer Start Session
    failed,         // any other failure of libusb
};

struct UsbOpenResult {
    UsbOpen status = UsbOpen::ok;
    int found = 0;            // Garmin receivers on the bus
    std::string where;        // "bus 001 device 004" once the device is known
    std::string detail;       // libusb's name of the error, when it gave one
};

// Opens the index-th Garmin receiver, claims its interface, finds the three
// endpoints and starts the session: Start Session, sent up to three times,
// each awaiting Session Started (with the unit ID) up to session_wait_ms.
UsbOpenResult usb_open(int index, int session_wait_ms);
bool usb_is_open();
// The unit ID of Session Started.
uint32_t usb_unit_id();
// Releases the interface and closes the device; nothing when it is not open.
void usb_close();

// One packet of the USB layer.
struct UsbPacket {
    uint8_t type = 0;
    uint16_t id = 0;
    std::vector<uint8_t> data;
};

// The header and data of a packet as they go on the bus.
std::vector<uint8_t> usb_packet_bytes(uint8_t type, uint16_t id, const uint8_t* data, size_t n);

enum class UsbIo {
    ok,
    timeout,    // nothing came in the time
    gone,       // the device left the bus
    stalled,    // the endpoint stalled again after its halt was cleared
    short_packet,     // fewer bytes than a header, or than its data size
    oversize,   // a data size above kUsbMaxData
    failed,     // any other failure of libusb
};

struct UsbResult {
    UsbIo status = UsbIo::ok;
    size_t bytes = 0;       // bytes of the read that failed (short packets)
    uint32_t size = 0;      // data size its header gave (short and oversize packets)
    uint8_t endpoint = 0;   // the endpoint that stalled
    std::string detail;
};

// Writes one packet to bulk-out.
UsbResult usb_send(uint8_t type, uint16_t id, const uint8_t* data, size_t n);
// The next packet the receiver sends, waiting up to timeout_ms for it: the
// interrupt endpoint's packets, and after "data available" those of the bulk
// endpoint until its read of zero bytes. A stalled endpoint has its halt
// cleared and is read once more.
UsbResult usb_receive(UsbPacket& packet, int timeout_ms);
// Bytes moved in each direction, for the trace log.
struct UsbCounts {
    uint64_t in = 0, out = 0;
};
UsbCounts usb_counts();
