// SPDX-License-Identifier: MIT
// The simulator's USB mode: the receiver as a Garmin USB device (091e:0003) on
// an emulated bus (umockdev), served through the usbfs requests a host's libusb
// makes. The same receiver state machine answers as on the serial link; only
// the packets differ (12-byte header, no ACK or NAK, "data available" on
// interrupt-in, then bulk-in until a read of zero bytes).
#pragma once
#include <cstdint>
#include <string>

#include "receiver.h"

namespace gpssim {

struct UsbOptions {
    std::string kernel_driver;      // a kernel driver holding the interface ("garmin_gps"), none when empty
    bool denied = false;            // the device node may not be opened
    bool empty_bus = false;         // the root hub alone: no receiver on the bus
    bool no_session = false;        // Start Session goes unanswered
    std::uint32_t unit_id = 3456789012u;
};

// Prints the emulated system's folder (for UMOCKDEV_DIR) on the first line of
// standard output, then serves until a signal on sigfd: a host may close the
// device and open it again within one run (gpsbabel does), and umockdev does
// not tell when a host has gone. Returns the exit code.
int run_usb(Receiver& r, const UsbOptions& options, int sigfd);

}  // namespace gpssim
