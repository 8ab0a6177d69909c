// SPDX-License-Identifier: MIT
// Opening the receiver port and the pieces of the link that the run
// sequence and finish use directly.
#include "converter/gps/gps.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/messages.h"
#include "converter/core/settings.h"
#include "converter/gps/link.h"
#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "converter/gps/upload.h"
#include "platform/converter/console.h"
#include "platform/converter/serial.h"
#include "platform/converter/signals.h"
#include "platform/converter/usb.h"

namespace {

struct StandardPort {
    unsigned io_address;
    int irq;
};
// Indexed by the zero-based port number, so COM3 is entry 2: address 0x3E8, IRQ 4. The values are
// only recorded in run; the device itself comes from com_device_path.
constexpr StandardPort kStandardPorts[4] = {{0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3}};

bool receiver_silent() { return packet.gps_no_response != 0; }

// getpwuid_r also returns 0 when the uid has no entry and then leaves found null, so both are
// tested and the bare number stands in for the name. The name points into buffer, so it has to
// leave as a std::string copy.
std::string user_name(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    return std::to_string(uid);
}

std::string group_name(gid_t gid) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

// The effective group is compared first because POSIX leaves open whether getgroups lists it. The
// first getgroups call only asks for the count.
bool in_group(gid_t gid) {
    if (getegid() == gid) return true;
    int n = getgroups(0, nullptr);
    if (n <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    n = getgroups(n, groups.data());
    // If the second getgroups call fails, n is -1 and the loop body never runs, so the answer is
    // false.
    for (int i = 0; i < n; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

// What the user can do about a device the process may not open: join the
// dialout group when the device is that group's and the group may read and
// write it; otherwise who owns the device and its mode. Nothing when the
// device cannot even be looked at (a folder on its path is closed).
std::string permission_advice(const std::string& device) {
    struct stat st{};
    if (stat(device.c_str(), &st) != 0) return {};
    const std::string group = group_name(st.st_gid);
    // Both bits must be set: mode 0640 leaves only the read bit (040) of the 060 asked for, so
    // joining the group would not be enough.
    const bool group_rw = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // A process already in dialout is not told to join it; it gets the owner and mode line
    // instead.
    if (group == "dialout" && group_rw && !in_group(st.st_gid))
        return "The user must be in the dialout group to use it: sudo adduser $USER dialout, "
               "then log in again\n";
    // The mask drops the file type bits: a character device with st_mode 020660 prints as 0660.
    return fmt("%s belongs to %s:%s, mode %04o\n", device.c_str(), user_name(st.st_uid).c_str(), group.c_str(),
               static_cast<unsigned>(st.st_mode & 07777));
}

// Closes whichever link is open.
void close_link() {
    com_close();
    usb_close();
}

// Session Started is awaited this long after each Start Session.
constexpr int kSessionWaitMs = 1000;

void open_usb_port(int port, int index) {
    UsbOpenResult r = usb_open(index, kSessionWaitMs);
    if (r.status != UsbOpen::ok) {
        console_err(usb_open_failure(port, r));
        finish(9);
    }
    // From here on send_packet, receive_packet, packet_wait and packet_drain take their USB paths,
    // so this must be set before the first record is exchanged.
    packet.usb = true;
    packet.port_line = fmt("USB receiver: %s, %s, unit ID %lu\n", com_device_origin(port).c_str(), r.where.c_str(),
                           static_cast<unsigned long>(usb_unit_id()));
    trace_text(fmt("\nUSB session started: %s, unit ID %lu\n", r.where.c_str(),
                   static_cast<unsigned long>(usb_unit_id())));
    run.port_open = 1;
}

}  // namespace

// Does nothing when the port is already open. Otherwise it checks the port number, installs the
// finish hooks, then opens either a USB or a serial device; port_open is set only after that
// succeeded.
void open_gps_port() {
    if (run.port_open) return;
    // -1 stands for no port chosen and becomes COM1; 0 to 3 are COM1 to COM4, the range that
    // kStandardPorts can be indexed with.
    int port = run.com_port == -1 ? 0 : run.com_port;
    if (port < 0 || port > 3) {
        ErrorsFatalScope fatal(1);
        report_error(15);
    }
    // The signal catcher was installed at the start of the run; here the
    // port joins what finish and the fault handler put back in order.
    finish_hooks.print_port_stats = print_port_stats;
    // The hooks are in place before either open is tried, so the finish(9) of a failed open
    // already runs with them.
    finish_hooks.com_close = close_link;
    finish_hooks.gps_no_response = receiver_silent;
    finish_hooks.print_link_hint = print_interface_hint;
    finish_hooks.print_port_line = print_port_line;
    finish_hooks.kept_link_failure = report_kept_link_failure;
    // With a custom port, the address and IRQ already in run are kept.
    if (!run.custom_port) {
        run.port_io_address = kStandardPorts[port].io_address;
        run.port_irq = kStandardPorts[port].irq;
    }
    // The address and IRQ name a UART of the PC; here the port number alone
    // selects the device. No palmtop BIOS exists to switch serial power.
    const std::string device = com_device_path(port);
    // A USB name leaves here, so the serial line settings and the emergency restore below apply to
    // serial devices only.
    if (int index = 0; usb_device_name(device, &index)) {
        open_usb_port(port, index);
        return;
    }
    pid_t holder = 0;
    if (int err = com_open(device, &holder); err != 0) {
        console_err(port_open_failure(port, device, err, holder));
        finish(9);
    }
    packet.port_line = "Serial port: " + com_device_origin(port) + "\n";
    // Registered once the device is open but before com_set_line changes its settings, so the
    // restore is in place when there is something to put back.
    signals_set_emergency_restore(com_emergency_restore);
    // The waiting times in packet.cpp are reckoned for 9600 bit/s (kLineMsPerByte), so a change of
    // speed here must be carried over there.
    com_set_line(9600, 3);
    run.port_open = 1;
}

// The parts add up: EWOULDBLOCK with holder 1234 on port 0 gives the COM1 line, "in use by process
// 1234", then the advice on finding the usual holders. Without a holder the second line carries
// the error text instead.
std::string port_open_failure(int port, const std::string& device, int err, long holder) {
    std::string text = fmt("Error opening COM%d port: UART not found\n", port + 1);
    if (err == EWOULDBLOCK && holder > 0)
        text += fmt("%s: in use by process %ld\n", device.c_str(), holder);
    else
        text += device + ": " + com_open_error_text(err) + "\n";
    if (err == EACCES || err == EPERM) text += permission_advice(device);
    if (err == EBUSY || err == EWOULDBLOCK)
        text += "Another program holds it, most often ModemManager, gpsd or another qarn: sudo fuser -v " + device +
                " shows which\n";
    return text;
}

std::string usb_open_failure(int port, const UsbOpenResult& r) {
    std::string text = fmt("Error opening COM%d port: UART not found\n", port + 1);
    // "usb: (QARN_COM1, bus 001 device 004)"
    std::string origin = com_device_origin(port);
    // Inserts the bus position before the closing parenthesis; an origin that does not end in one
    // stays as it is, and the position is left out.
    if (!r.where.empty() && !origin.empty() && origin.back() == ')') origin.insert(origin.size() - 1, ", " + r.where);
    const std::string at = origin;
    switch (r.status) {
    case UsbOpen::ok: break;
    case UsbOpen::no_library:
        text += at + ": the USB library (libusb) could not start\n";
        break;
    case UsbOpen::missing:
        // Receivers count from usb:0, so with two connected a request for usb:2 is answered with
        // "usb:0 to usb:1".
        if (r.found == 0)
            text += at + ": no Garmin USB receiver (091e:0003) is connected\n";
        else
            text += fmt("%s: %d Garmin USB receiver%s connected, usb:0 to usb:%d\n", at.c_str(), r.found,
                        r.found == 1 ? " is" : "s are", r.found - 1);
        break;
    case UsbOpen::access:
        text += at + ": Permission denied\n"
                "The udev rule installed with qarn (60-qarn.rules: SUBSYSTEM==\"usb\", ATTR{idVendor}==\"091e\", "
                "ATTR{idProduct}==\"0003\", TAG+=\"uaccess\") gives the logged-in user the receiver: "
                "install it (to /etc/udev/rules.d when qarn was built by hand), then unplug the receiver "
                "and plug it in again\n";
        break;
    case UsbOpen::kernel_driver:
        text += at + ": held by the kernel's garmin_gps module\n"
                "The module shows the receiver as a serial port (QARN_COM1=/dev/ttyUSB0 reads it that way); "
                "to reach it over USB, unload the module (sudo modprobe -r garmin_gps) or blacklist it "
                "(echo blacklist garmin_gps | sudo tee /etc/modprobe.d/garmin_gps.conf)\n";
        break;
    case UsbOpen::busy:
        text += at + ": in use by another program (gpsbabel, another qarn)\n";
        break;
    case UsbOpen::endpoints:
        text += at + ": not a Garmin USB receiver (no interrupt-in, bulk-in and bulk-out endpoints)\n";
        break;
    case UsbOpen::no_session:
        text += at + ": the receiver did not answer Start Session" + (r.detail.empty() ? "" : " (" + r.detail + ")") +
                "\n";
        break;
    case UsbOpen::failed:
        text += at + ": " + r.detail + "\n";
        break;
    }
    return text;
}

// The reference is to the global receiver state, so reset_gps_link changes the text under a caller
// that kept it.
const std::string& receiver_description() { return receiver.description; }

void print_port_stats() {
    // These are the serial layer's counters, whichever link is in use.
    PortStats s = com_stats();
    out_printf(" Rcvr Ints: %5lu, Rcvr HiWtr: %3d, Rcvr Overruns: %d\n",
               static_cast<unsigned long>(s.rx_interrupts), s.rx_high_water, s.rx_overruns);
    out_printf(" Xmtr Ints: %5lu, Xmtr HiWtr: %3d, Xmtr Overruns: %d\n",
               static_cast<unsigned long>(s.tx_interrupts), s.tx_high_water, s.tx_overruns);
    std::fflush(stdout);
}

// Closes the link before its state is wiped. Replacing packet also clears the USB flag and any
// pending USB acknowledgement, and port_open at 0 lets open_gps_port open again. The finish hooks
// and the chosen port stay.
void reset_gps_link() {
    close_link();
    signals_set_emergency_restore(nullptr);
    run.port_open = 0;
    run.receiver_identified = 0;
    packet = PacketLayer{};
    receiver = ReceiverState{};
    reset_upload_state();
}
