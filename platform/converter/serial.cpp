// SPDX-License-Identifier: MIT
// Serial port driver on a POSIX terminal device, without a thread of its own.
// Whoever calls the driver services the port: what the device
// holds is read into the receive ring and the transmit ring is written to the
// device, one receive or transmit "interrupt" counted per byte moved. A wait
// polls the device. The driver is the main thread's alone; only
// com_emergency_restore is called from elsewhere (the signal ending).
// Nothing spins: every wait has a time-out.
#include "platform/converter/serial.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kMask = kComRingSize - 1;   // the ring size is a power of two
static_assert((kComRingSize & (kComRingSize - 1)) == 0);

struct Ring {
    std::array<uint8_t, kComRingSize> bytes{};
    int head = 0;   // next byte written here
    int tail = 0;   // next byte read from here
    int level() const { return (head - tail) & kMask; }
    bool full() const { return ((head + 1) & kMask) == tail; }
    void put(uint8_t b) {
        bytes[static_cast<size_t>(head)] = b;
        head = (head + 1) & kMask;
    }
    uint8_t take() {
        uint8_t b = bytes[static_cast<size_t>(tail)];
        tail = (tail + 1) & kMask;
        return b;
    }
};

Ring rx_ring, tx_ring;
PortStats stats;
int device_fd = -1;
bool port_open = false;
bool line_down = false;    // the device hung up or failed: nothing more comes, nothing goes out
int line_down_reason = 0;  // the errno value that took it down; -1 a hang-up or end of file
long byte_us = 1042;       // one character on the line (9600 bit/s, 8N1)
// When the bytes of a burst coming in were last read; 0 after a send, since
// what comes next is an answer whose start nobody can tell.
int64_t burst_read_us = 0;
termios saved_settings{};  // written while restore_fd is -1
// The descriptor the signal ending restores, read from its thread.
std::atomic<int> restore_fd{-1};

int64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// What the device holds into the receive ring; a full ring drops the byte.
// A device that has hung up or failed marks the line down once its last
// bytes are in.
void receive() {
    std::array<uint8_t, 256> buffer;
    for (;;) {
        ssize_t n = read(device_fd, buffer.data(), buffer.size());
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                stats.rx_interrupts += 1;
                if (rx_ring.full()) {
                    stats.rx_overruns += 1;
                } else {
                    rx_ring.put(buffer[static_cast<size_t>(i)]);
                }
            }
            // The level only grew meanwhile: its highest is now.
            if (rx_ring.level() > stats.rx_high_water) stats.rx_high_water = static_cast<uint16_t>(rx_ring.level());
            burst_read_us = monotonic_us();
            if (static_cast<size_t>(n) < buffer.size()) return;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) {
            if (!line_down) line_down_reason = n == 0 ? -1 : errno;
            line_down = true;
        }
        return;
    }
}

// The transmit ring to the device, as much as it takes at once; on a line
// that is down what is queued goes nowhere.
void send() {
    const int count = tx_ring.level();
    if (count == 0) return;
    if (!line_down) {
        std::array<uint8_t, kComRingSize> chunk;
        for (int i = 0; i < count; ++i) chunk[static_cast<size_t>(i)] = tx_ring.bytes[static_cast<size_t>((tx_ring.tail + i) & kMask)];
        ssize_t n = write(device_fd, chunk.data(), static_cast<size_t>(count));
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            if (!line_down) line_down_reason = errno;
            line_down = true;
        }
        if (n > 0) {
            stats.tx_interrupts += static_cast<uint32_t>(n);
            tx_ring.tail = (tx_ring.tail + static_cast<int>(n)) & kMask;
            // The level as the first of them left, the highest since the last send.
            if (count - 1 > stats.tx_high_water) stats.tx_high_water = static_cast<uint16_t>(count - 1);
        }
    }
    if (line_down) {
        stats.tx_interrupts += static_cast<uint32_t>(tx_ring.level());
        tx_ring.tail = tx_ring.head;
    }
}

void service() {
    if (device_fd < 0) return;
    if (!line_down) receive();
    send();
}

// Polls the device for `events` (0: a pause) for at most wait_us. A hang-up
// or error marks the line down once what the device still holds is read.
void poll_device(short events, int64_t wait_us) {
    pollfd fd{events != 0 ? device_fd : -1, events, 0};
    timespec t{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
    ppoll(&fd, 1, &t, nullptr);
    if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        receive();
        if (!line_down) line_down_reason = -1;
        line_down = true;
    }
}

// Services the port until done() holds (true), or the port is not open or
// timeout_ms has passed (false). events(now, wait_us) says what to poll the device for, and may
// shorten the wait.
template <typename Done, typename Events>
bool wait_until(int timeout_ms, Done done, Events events) {
    const int64_t deadline = monotonic_us() + static_cast<int64_t>(timeout_ms < 0 ? 0 : timeout_ms) * 1000;
    for (;;) {
        service();
        if (done()) return true;
        if (!port_open) return false;
        const int64_t now = monotonic_us();
        int64_t wait_us = deadline - now;
        if (wait_us <= 0) return false;
        const short ev = events(now, wait_us);
        poll_device(ev, wait_us);
    }
}

short tx_events() { return tx_ring.level() != 0 && !line_down ? POLLOUT : 0; }

// Waits for room in the transmit ring: false after kComTxStallMs.
bool wait_for_room() {
    stats.tx_overruns += 1;
    return wait_until(kComTxStallMs, [] { return !tx_ring.full(); },
                      [](int64_t, int64_t&) { return tx_events(); });
}

bool queue(const uint8_t* bytes, size_t n) {
    if (!port_open) return false;
    burst_read_us = 0;
    for (size_t i = 0; i < n; ++i) {
        if (tx_ring.full()) service();
        if (tx_ring.full() && !wait_for_room()) return false;
        tx_ring.put(bytes[i]);
    }
    service();   // sent at once
    return true;
}

speed_t speed_of(long bit_rate) {
    switch (bit_rate) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

// The write lock over the whole device; EWOULDBLOCK with the holder's id
// when another process has it. A device that takes no locks at all is used
// without one.
int lock_device(int fd, pid_t* holder) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) == 0) return 0;
        if (errno != EACCES && errno != EAGAIN) return 0;
        struct flock held{};
        held.l_type = F_WRLCK;
        held.l_whence = SEEK_SET;
        if (fcntl(fd, F_GETLK, &held) != 0) break;
        if (held.l_type != F_UNLCK) {
            if (holder) *holder = held.l_pid;
            return EWOULDBLOCK;
        }
        // Released in between: try again.
    }
    if (holder) *holder = 0;
    return EWOULDBLOCK;
}

}  // namespace

std::string com_device_path(int index) {
    if (index < 0 || index > 3) index = 0;
    std::string var = "QARN_COM" + std::to_string(index + 1);
    if (const char* path = std::getenv(var.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(index);
}

std::string com_device_origin(int index) {
    if (index < 0 || index > 3) index = 0;
    const std::string var = "QARN_COM" + std::to_string(index + 1);
    const char* path = std::getenv(var.c_str());
    if (path && *path) return std::string(path) + " (" + var + ")";
    return "/dev/ttyS" + std::to_string(index) + " (COM" + std::to_string(index + 1) + ", " + var + " not set)";
}

int com_open(const std::string& path, pid_t* holder) {
    if (port_open) return 0;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    termios settings{};
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        close(fd);
        return ENOTTY;
    }
    // Before the settings change: those of the port's holder stay as they are.
    if (int err = lock_device(fd, holder); err != 0) {
        close(fd);
        return err;
    }
    saved_settings = settings;
    termios raw = settings;
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
    raw.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    tcflush(fd, TCIOFLUSH);
    restore_fd.store(fd);
    device_fd = fd;
    port_open = true;
    line_down = false;
    line_down_reason = 0;
    burst_read_us = 0;
    // The rings start empty; the counters run on from earlier opens.
    rx_ring.head = rx_ring.tail = 0;
    tx_ring.head = tx_ring.tail = 0;
    return 0;
}

void com_set_line(long bit_rate, int line_control) {
    if (!port_open) return;
    termios t{};
    if (tcgetattr(device_fd, &t) != 0) return;
    if (bit_rate != 0) {
        cfsetispeed(&t, speed_of(bit_rate));
        cfsetospeed(&t, speed_of(bit_rate));
    }
    static const tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= static_cast<tcflag_t>(~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR));
    t.c_cflag |= sizes[line_control & 3];
    if (line_control & 0x04) t.c_cflag |= CSTOPB;
    if (line_control & 0x08) {
        t.c_cflag |= PARENB;
        if (!(line_control & 0x10)) t.c_cflag |= PARODD;
        if (line_control & 0x20) t.c_cflag |= CMSPAR;
    }
    tcsetattr(device_fd, TCSADRAIN, &t);
    // Start, data, parity and stop bits of one character.
    int bits = 1 + 5 + (line_control & 3) + ((line_control & 0x08) ? 1 : 0) + ((line_control & 0x04) ? 2 : 1);
    long rate = bit_rate != 0 ? bit_rate : 9600;
    byte_us = 1000000L * bits / rate;
}

bool com_put_byte(uint8_t b) { return queue(&b, 1); }

bool com_put_bytes(const uint8_t* bytes, size_t n) { return queue(bytes, n); }

uint8_t com_get_byte() {
    return rx_ring.level() != 0 ? rx_ring.take() : 0;
}

// A reader that drains the ring a byte at a time asks the device only once
// the ring is empty.
int com_rx_count() {
    if (rx_ring.level() == 0) service();
    return rx_ring.level();
}

int com_tx_count() {
    service();
    return tx_ring.level();
}

bool com_wait_rx(int timeout_ms, int count) {
    if (count < 1) count = 1;
    if (count > kComRingSize - 1) count = kComRingSize - 1;
    if (!port_open) {
        // Nothing can come: a pause, so that a caller's loop does not spin.
        if (timeout_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return false;
    }
    auto events = [count](int64_t now, int64_t& wait_us) -> short {
        // A line that is down brings nothing more: the time-out is a pause.
        if (line_down) return 0;
        // Bytes come no faster than the line takes them: while a burst is
        // coming in, sleep until all but the last two should be in, then
        // poll for them, so that the byte that completes the wait wakes it
        // and the sleep ends before it even when its wake-up comes late.
        const int missing = count - rx_ring.level();
        if (missing > 2 && burst_read_us != 0 && now - burst_read_us < 2 * byte_us) {
            const int64_t sleep_us = (missing - 2) * static_cast<int64_t>(byte_us);
            if (sleep_us < wait_us) wait_us = sleep_us;
            return tx_events();
        }
        return static_cast<short>(POLLIN | tx_events());
    };
    return wait_until(timeout_ms, [count] { return rx_ring.level() >= count; }, events);
}

bool com_wait_tx_empty(int timeout_ms) {
    return wait_until(timeout_ms, [] { return tx_ring.level() == 0; },
                      [](int64_t, int64_t&) { return tx_events(); });
}

void com_close() {
    if (!port_open) return;
    port_open = false;
    restore_fd.store(-1);
    tcsetattr(device_fd, TCSADRAIN, &saved_settings);
    close(device_fd);
    device_fd = -1;
}

void com_emergency_restore() {
    int fd = restore_fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
}

int com_line_gone() {
    if (!port_open) return 0;
    return line_down && rx_ring.level() == 0 ? (line_down_reason != 0 ? line_down_reason : -1) : 0;
}

bool com_is_open() {
    return port_open;
}

std::string com_open_error_text(int err) {
    // isatty's own reason ("Inappropriate ioctl for device") says little here.
    if (err == ENOTTY) return "not a terminal (serial device)";
    if (err == EWOULDBLOCK) return "in use by another process";
    return std::strerror(err);
}

PortStats com_stats() {
    service();
    return stats;
}
