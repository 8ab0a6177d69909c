// SPDX-License-Identifier: MIT
// The receiver on an emulated USB bus: umockdev's testbed holds the sysfs
// entries of a root hub and of the Garmin device, and the device node's
// requests (usbfs ioctls) come to the handler here, on umockdev's own thread.
// The receiver's state is that thread's alone while the bus exists; the main
// thread only waits for a signal, then ends the bus before it saves.
#include "usb.h"

#include <umockdev.h>

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <ftw.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gpssim {

namespace {

constexpr std::uint8_t kInterruptIn = 0x81;
constexpr std::uint8_t kBulkIn = 0x82;
constexpr std::uint8_t kBulkOut = 0x02;
constexpr int kLargestTransfer = 1 << 16;   // a larger URB is refused

// A root hub, and the Garmin receiver on its first port: device descriptor
// (class ff, vendor-specific, as Garmin's), then its configuration (one
// interface: interrupt-in 81, bulk-in 82, bulk-out 02, 64-byte packets).
const char kHub[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1\n"
    "N: bus/usb/001/001\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=001\n"
    "E: DEVNAME=/dev/bus/usb/001/001\n"
    "A: busnum=1\\n\nA: devnum=1\\n\nA: bConfigurationValue=1\\n\nA: speed=480\\n\n"
    "A: idVendor=1d6b\\n\nA: idProduct=0002\\n\n"
    "H: descriptors=12010002090001406b1d020000060302010109021900010100e0000904000001090000000705810304000c\n";
const char kReceiver[] =
    "P: /devices/pci0000:00/0000:00:14.0/usb1/1-1\n"
    "N: bus/usb/001/002\n"
    "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=002\n"
    "E: DEVNAME=/dev/bus/usb/001/002\n"
    "A: busnum=1\\n\nA: devnum=2\\n\nA: bConfigurationValue=1\\n\nA: speed=12\\n\n"
    "A: idVendor=091e\\n\nA: idProduct=0003\\n\nA: manufacturer=Garmin International\\n\n"
    "H: descriptors=12010002ffffff401e090300000101020001"
    "09022700010100c032"
    "090400000" "3ffffff00"
    "07058103400001"
    "07058202400000"
    "07050202400000\n";
const char kDeviceNode[] = "/dev/bus/usb/001/002";

// A URB the host submitted and has not reaped.
struct Urb {
    UMockdevIoctlData* urb = nullptr;      // struct usbdevfs_urb, in the host's memory
    UMockdevIoctlData* buffer = nullptr;   // its buffer
    std::uint8_t endpoint = 0;
};

struct Bus {
    Receiver* r = nullptr;
    const UsbOptions* options = nullptr;
    std::deque<Urb> interrupt_urbs, bulk_urbs;   // waiting for data
    std::deque<Urb> done;                        // completed, to be reaped
    std::deque<Bytes> interrupt_packets;         // the USB layer's own packets for interrupt-in
    bool announced = false;     // "data available" went out for what bulk-in holds
    bool zero_due = false;      // bulk-in's queue emptied: its next read has zero bytes
    bool session = false;       // Start Session came
    bool gone = false;          // the receiver left the bus
    unsigned long empty_reaps = 0;
};

usbdevfs_urb* urb_of(const Urb& u) { return reinterpret_cast<usbdevfs_urb*>(u.urb->data); }

void release(Urb& u) {
    if (u.buffer) umockdev_ioctl_data_unref(u.buffer);
    if (u.urb) umockdev_ioctl_data_unref(u.urb);
    u.buffer = u.urb = nullptr;
}

void complete_urb(Bus& b, Urb u, int status, std::size_t length) {
    usbdevfs_urb* urb = urb_of(u);
    urb->status = status;
    urb->actual_length = static_cast<int>(length);
    b.done.push_back(u);
}

// Copies a packet into an IN URB; one larger than the buffer overflows it.
void deliver(Bus& b, Urb u, const Bytes& bytes) {
    const std::size_t room = static_cast<std::size_t>(urb_of(u)->buffer_length > 0 ? urb_of(u)->buffer_length : 0);
    const std::size_t n = bytes.size() < room ? bytes.size() : room;
    if (n) std::memcpy(u.buffer->data, bytes.data(), n);
    complete_urb(b, u, bytes.size() > room ? -EOVERFLOW : 0, n);
}

Bytes usb_packet(std::uint8_t type, std::uint16_t id, const Bytes& data) {
    Bytes p(12 + data.size(), 0);
    p[0] = type;
    put_u16(p, 4, id);
    put_u16(p, 8, static_cast<std::uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), p.begin() + 12);
    return p;
}

// What the host wrote to bulk-out: USB packets, one after another.
void host_wrote(Bus& b, const Bytes& bytes) {
    Receiver& r = *b.r;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < 12) {
            receiver_log(r, "usb recv: %zu bytes, less than a packet header", bytes.size() - at);
            return;
        }
        const std::uint8_t type = bytes[at];
        const std::uint16_t id = get_u16(bytes, at + 4);
        const std::uint32_t size = get_u32(bytes, at + 8);
        if (size > bytes.size() - at - 12) {
            receiver_log(r, "usb recv: a packet of %u data bytes in %zu bytes", size, bytes.size() - at - 12);
            return;
        }
        const Bytes data(bytes.begin() + static_cast<std::ptrdiff_t>(at + 12),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + 12 + size));
        at += 12 + size;
        if (type == 0 && id == 5 && b.options->no_session) {
            receiver_log(r, "usb recv: Start Session; no answer");
            continue;
        }
        if (type == 0 && id == 5) {
            receiver_log(r, "usb recv: Start Session; Session Started, unit ID %u", b.options->unit_id);
            b.session = true;
            Bytes unit(4, 0);
            put_u16(unit, 0, static_cast<std::uint16_t>(b.options->unit_id & 0xFFFF));
            put_u16(unit, 2, static_cast<std::uint16_t>(b.options->unit_id >> 16));
            b.interrupt_packets.push_back(usb_packet(0, 6, unit));
            continue;
        }
        if (type != 20 || id > 0xFF) {
            receiver_log(r, "usb recv: packet type %u id %u, not one this receiver knows; ignored", type, id);
            continue;
        }
        if (!b.session) {
            receiver_log(r, "usb recv: warning: record %02x before Start Session; ignored", id);
            continue;
        }
        receiver_usb_record(r, Record{static_cast<std::uint8_t>(id), data});
        if (r.usb_unplugged) {
            receiver_log(r, "usb: the receiver leaves the bus");
            b.gone = true;
            return;
        }
    }
}

// Completes what the receiver can answer now.
void serve(Bus& b) {
    Receiver& r = *b.r;
    if (b.gone) {
        for (std::deque<Urb>* q : {&b.interrupt_urbs, &b.bulk_urbs})
            while (!q->empty()) {
                complete_urb(b, q->front(), -ESHUTDOWN, 0);
                q->pop_front();
            }
        return;
    }
    if (!b.interrupt_urbs.empty()) {
        if (!b.interrupt_packets.empty()) {
            deliver(b, b.interrupt_urbs.front(), b.interrupt_packets.front());
            b.interrupt_urbs.pop_front();
            b.interrupt_packets.pop_front();
        } else if (!r.usb_out.empty() && !b.announced) {
            deliver(b, b.interrupt_urbs.front(), usb_packet(0, 2, {}));
            b.interrupt_urbs.pop_front();
            b.announced = true;
        }
    }
    // Bulk-in has whatever is queued, announced or not (a host may come back
    // to it late), and its read of zero bytes once the queue has emptied.
    while (!b.bulk_urbs.empty()) {
        if (r.usb_out.empty()) {
            if (b.zero_due) {
                complete_urb(b, b.bulk_urbs.front(), 0, 0);
                b.bulk_urbs.pop_front();
                b.zero_due = false;
            }
            break;
        }
        Urb u = b.bulk_urbs.front();
        b.bulk_urbs.pop_front();
        UsbOut& out = r.usb_out.front();
        if (out.stalls > 0) {
            --out.stalls;
            receiver_log(r, "usb: bulk-in stalls");
            complete_urb(b, u, -EPIPE, 0);
            continue;
        }
        deliver(b, u, out.bytes);
        const bool unplug = out.unplug_after;
        r.usb_out.pop_front();
        if (r.usb_out.empty()) {
            b.announced = false;
            b.zero_due = true;
        }
        if (unplug) {
            receiver_log(r, "usb: the receiver leaves the bus");
            b.gone = true;
            serve(b);
            return;
        }
    }
}

void host_released(Bus& b);

gboolean handle_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    Bus& b = *static_cast<Bus*>(data);
    Receiver& r = *b.r;
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    auto answer = [client](long result, int err) {
        umockdev_ioctl_client_complete(client, result, err);
        return TRUE;
    };
    if (b.gone && request != USBDEVFS_REAPURB && request != USBDEVFS_REAPURBNDELAY &&
        request != USBDEVFS_DISCARDURB)
        return answer(-1, ENODEV);
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
        if (!d) return answer(-1, EFAULT);
        const std::uint32_t caps = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_BULK_CONTINUATION |
                                   USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(d->data, &caps, sizeof caps);
        umockdev_ioctl_data_unref(d);
        return answer(0, 0);
    }
    case USBDEVFS_GETDRIVER: {
        if (b.options->kernel_driver.empty()) return answer(-1, ENODATA);
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
        if (!d) return answer(-1, EFAULT);
        auto* g = reinterpret_cast<usbdevfs_getdriver*>(d->data);
        std::snprintf(g->driver, sizeof g->driver, "%s", b.options->kernel_driver.c_str());
        umockdev_ioctl_data_unref(d);
        return answer(0, 0);
    }
    case USBDEVFS_CLAIMINTERFACE:
        if (!b.options->kernel_driver.empty()) {
            receiver_log(r, "usb: the interface is held by %s", b.options->kernel_driver.c_str());
            return answer(-1, EBUSY);
        }
        receiver_log(r, "usb: interface claimed");
        return answer(0, 0);
    case USBDEVFS_RELEASEINTERFACE:
        answer(0, 0);
        host_released(b);
        return TRUE;
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
        return answer(0, 0);
    case USBDEVFS_CLEAR_HALT:
        receiver_log(r, "usb: the host clears the halt");
        return answer(0, 0);
    case USBDEVFS_SUBMITURB: {
        UMockdevIoctlData* ud = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (!ud) return answer(-1, EFAULT);
        auto* urb = reinterpret_cast<usbdevfs_urb*>(ud->data);
        if (urb->buffer_length < 0 || urb->buffer_length > kLargestTransfer ||
            (urb->endpoint != kInterruptIn && urb->endpoint != kBulkIn && urb->endpoint != kBulkOut)) {
            umockdev_ioctl_data_unref(ud);
            return answer(-1, EINVAL);
        }
        Urb u;
        u.urb = ud;
        u.endpoint = urb->endpoint;
        u.buffer = umockdev_ioctl_data_resolve(ud, offsetof(usbdevfs_urb, buffer),
                                               static_cast<gsize>(urb->buffer_length), nullptr);
        if (!u.buffer) {
            umockdev_ioctl_data_unref(ud);
            return answer(-1, EFAULT);
        }
        if (u.endpoint == kBulkOut) {
            const Bytes bytes(u.buffer->data, u.buffer->data + urb->buffer_length);
            host_wrote(b, bytes);
            // A receiver that left the bus with this packet never took it.
            complete_urb(b, u, b.gone ? -ESHUTDOWN : 0, b.gone ? 0 : bytes.size());
        } else {
            (u.endpoint == kInterruptIn ? b.interrupt_urbs : b.bulk_urbs).push_back(u);
        }
        serve(b);
        return answer(0, 0);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        serve(b);
        if (b.done.empty()) {
            ++b.empty_reaps;
            return answer(-1, b.gone ? ENODEV : EAGAIN);
        }
        Urb u = b.done.front();
        b.done.pop_front();
        UMockdevIoctlData* ptr = umockdev_ioctl_data_resolve(arg, 0, sizeof(void*), nullptr);
        if (!ptr) {
            release(u);
            return answer(-1, EFAULT);
        }
        umockdev_ioctl_data_set_ptr(ptr, 0, u.urb);
        umockdev_ioctl_data_unref(ptr);
        answer(0, 0);
        release(u);
        return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
        const gulong address = *reinterpret_cast<gulong*>(arg->data);
        for (std::deque<Urb>* q : {&b.interrupt_urbs, &b.bulk_urbs})
            for (auto it = q->begin(); it != q->end(); ++it)
                if (it->urb->client_addr == address) {
                    Urb u = *it;
                    q->erase(it);
                    complete_urb(b, u, -ENOENT, 0);
                    return answer(0, 0);
                }
        return answer(-1, EINVAL);
    }
    default:
        receiver_log(r, "usb: request %08lx not emulated", request);
        return answer(-1, ENOTTY);
    }
}

// The host released the interface, as a host does before it closes the
// device (umockdev tells nothing of the close itself): its URBs are gone.
void host_released(Bus& b) {
    receiver_log(*b.r, "usb: the host closed the device (%lu empty reaps)", b.empty_reaps);
    for (std::deque<Urb>* q : {&b.interrupt_urbs, &b.bulk_urbs, &b.done})
        for (Urb& u : *q) release(u);
    b.interrupt_urbs.clear();
    b.bulk_urbs.clear();
    b.done.clear();
    b.interrupt_packets.clear();
    b.announced = b.zero_due = false;
    b.session = false;
    b.empty_reaps = 0;
    receiver_hangup(*b.r);
}

void client_connected(UMockdevIoctlBase*, UMockdevIoctlClient*, gpointer data) {
    receiver_log(*static_cast<Bus*>(data)->r, "usb: the host opened the device");

}

// Lets another user into the emulated system: its folders (where a host's
// umockdev makes the sockets of its udev monitor; sticky, as /tmp), and
// umockdev's sockets. The device node keeps its own mode.
int open_to_others(const char* path, const struct stat* st, int type, FTW*) {
    if (type == FTW_D) chmod(path, 01777);
    if (type == FTW_F && S_ISSOCK(st->st_mode)) chmod(path, 0777);
    return 0;
}

}  // namespace

int run_usb(Receiver& r, const UsbOptions& options, int sigfd) {
    r.usb = true;
    Bus b;
    b.r = &r;
    b.options = &options;
    UMockdevTestbed* testbed = umockdev_testbed_new();
    UMockdevIoctlBase* handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(handle_ioctl), &b);
    g_signal_connect(handler, "client-connected", G_CALLBACK(client_connected), &b);
    GError* error = nullptr;
    int rc = 0;
    gchar* root = umockdev_testbed_get_root_dir(testbed);
    if (!umockdev_testbed_attach_ioctl(testbed, kDeviceNode, handler, &error) ||
        !umockdev_testbed_add_from_string(testbed, kHub, &error) ||
        (!options.empty_bus && !umockdev_testbed_add_from_string(testbed, kReceiver, &error))) {
        std::fprintf(stderr, "gpssim: emulated USB bus: %s\n", error ? error->message : "failed");
        if (error) g_error_free(error);
        rc = 1;
    }
    if (rc == 0 && options.denied) {
        nftw(root, open_to_others, 16, FTW_PHYS);
        const std::string node = std::string(root) + kDeviceNode;
        if (chmod(node.c_str(), 0) != 0) {
            std::perror("gpssim: device node");
            rc = 1;
        }
    }
    if (rc == 0) {
        receiver_log(r, "receiver: \"%s\" product %d version %d, %s, on USB %s (UMOCKDEV_DIR=%s)",
                     r.model.text.c_str(), r.model.product, r.model.version, r.model.description.c_str(),
                     kDeviceNode, root);
        std::printf("%s\n", root);
        std::fflush(stdout);
        pollfd p{sigfd, POLLIN, 0};
        for (;;) {
            if (poll(&p, 1, -1) < 0) {
                if (errno == EINTR) continue;
                rc = 1;
                break;
            }
            signalfd_siginfo si{};
            if (read(sigfd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
                receiver_log(r, "signal %u: stopping", si.ssi_signo);
                break;
            }
        }
    }
    // Ending the testbed stops umockdev's thread: the receiver is this thread's again.
    umockdev_testbed_detach_ioctl(testbed, kDeviceNode, nullptr);
    g_object_unref(handler);
    g_object_unref(testbed);
    g_free(root);
    return rc;
}

}  // namespace gpssim
