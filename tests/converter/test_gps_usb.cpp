// SPDX-License-Identifier: MIT
// The USB link's pieces that need no device: which QARN_COMn values name a
// USB receiver, and a packet as it goes on the bus. The link itself is tested
// end to end against gpssim --usb (tests/gpslink/usb.py).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/converter/usb.h"

namespace {

TEST(GpsUsb, DeviceNames) {
    struct Row {
        const char* device;
        bool usb;
        int index;
    };
    const Row rows[] = {
        {"usb:", true, 0},     {"usb:0", true, 0},          {"usb:3", true, 3},   {"usb:999", true, 999},
        {"usb:1000", false, 0}, {"usb:x", false, 0},        {"usb:-1", false, 0}, {"usb", false, 0},
        {"USB:", false, 0},     {"/dev/ttyUSB0", false, 0}, {"usb:1 ", false, 0}, {"", false, 0},
    };
    for (const Row& row : rows) {
        int index = -1;
        EXPECT_EQ(usb_device_name(row.device, &index), row.usb) << row.device;
        if (row.usb) {
            EXPECT_EQ(index, row.index) << row.device;
        }
    }
}

TEST(GpsUsb, PacketBytes) {
    // Type, three reserved bytes, the id in 16 bits and two reserved, the size
    // in 32 bits, then the data; all little-endian.
    const uint8_t data[] = {0x07, 0x00, 0x10};
    EXPECT_EQ(usb_packet_bytes(20, 0x010a, data, 3),
              (std::vector<uint8_t>{20, 0, 0, 0, 0x0a, 0x01, 0, 0, 3, 0, 0, 0, 0x07, 0x00, 0x10}));
    EXPECT_EQ(usb_packet_bytes(0, 5, nullptr, 0), (std::vector<uint8_t>{0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
