// Serial port driver on a POSIX terminal device. The pump thread stands for
// the UART interrupt handler: it waits in poll() on the device and on a wake
// descriptor, and counts one receive or transmit "interrupt" per byte moved.
// A caller waiting for received bytes runs the receive side of the handler
// itself (as the first byte to send is sent from the caller): it polls and
// reads the device, so the byte that completes a packet wakes only the
// thread that answers it. Meanwhile, and for a short while after, the pump
// stands aside for reception. Nothing here spins: every wait has a time-out.
#include "platform/converter/serial.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint16_t kMask = kComRingSize - 1;   // the ring size is a power of two
static_assert((kComRingSize & (kComRingSize - 1)) == 0);

uint16_t fill_level(uint16_t head, uint16_t tail) {
    return static_cast<uint16_t>((head - tail) & kMask);
}

std::array<uint8_t, kComRingSize> rx_ring{};
std::array<uint8_t, kComRingSize> tx_ring{};
std::atomic<uint16_t> rx_head{0}, rx_tail{0};   // head: pump; tail: caller
std::atomic<uint16_t> tx_head{0}, tx_tail{0};   // head: caller; tail: pump

// Counters: written by the pump only (tx_overruns by the caller only).
std::atomic<uint32_t> rx_interrupts{0}, tx_interrupts{0};
std::atomic<uint16_t> rx_high_water{0}, tx_high_water{0}, rx_overruns{0}, tx_overruns{0};

int device_fd = -1;
std::atomic<int> restore_fd{-1};   // the descriptor the fault handler restores
termios saved_settings{};
int wake_fd = -1;                  // eventfd; kept open for the life of the process
std::thread pump_thread;
std::atomic<bool> pump_stop{false};
std::atomic<bool> port_opened{false};

std::mutex wait_mutex;             // guards nothing but the two waits below
std::condition_variable rx_ready;  // the bytes a caller waits for were received
std::atomic<int> rx_wanted{0};     // fill level a caller waits for; 0 none
std::atomic<int> byte_time_us{1042};   // one character on the line (9600 bit/s, 8N1)

std::condition_variable tx_moved;  // the pump took bytes from the transmit ring
std::mutex close_mutex;            // com_open / com_close
std::mutex tx_mutex;               // whoever moves bytes from the transmit ring holds it
std::atomic<bool> line_down{false};   // the device hung up: queued bytes go nowhere

// Reception by the caller. rx_mutex is held by whoever reads the device into
// the receive ring (the pump only tries it, never waits for it); a caller
// holds it for the whole of its wait. caller_wake_fd ends such a wait early
// (com_close). While caller_reading is set, and kAsideMs after the last
// caller's wait ended, the pump leaves reception to the caller.
std::mutex rx_mutex;
int caller_wake_fd = -1;           // eventfd; kept open for the life of the process
std::atomic<bool> caller_reading{false};
std::atomic<bool> port_closing{false};
std::atomic<int64_t> caller_left_us{0};   // monotonic time the last caller's wait ended
// The burst of bytes coming in: the time its first byte should have arrived
// (byte k of it then arrives k byte times later) and its bytes so far. Held
// under rx_mutex; a send ends the burst (what comes next is an answer).
std::atomic<bool> burst_live{false};
int64_t burst_start_us = 0;
long burst_bytes = 0;
constexpr int kAsideMs = 100;
constexpr int kLikelyMax = 32;   // longest guessed burst a wait sleeps through

int64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

void wake_pump() {
    if (wake_fd < 0) return;
    uint64_t one = 1;
    ssize_t n = write(wake_fd, &one, sizeof one);
    (void)n;
}

void notify(std::condition_variable& cv) {
    { std::lock_guard<std::mutex> lock(wait_mutex); }
    cv.notify_all();
}

// Received bytes into the receive ring; a full ring drops the byte.
void take_received(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint16_t head = rx_head.load();
        uint16_t next = static_cast<uint16_t>((head + 1) & kMask);
        rx_interrupts.fetch_add(1);
        if (next == rx_tail.load()) {
            rx_overruns.fetch_add(1);
        } else {
            rx_ring[head] = bytes[i];
            rx_head.store(next);
        }
        uint16_t level = fill_level(rx_head.load(), rx_tail.load());
        if (level > rx_high_water.load()) rx_high_water.store(level);
    }
    // Only a caller whose bytes are all there is woken: one wake-up a packet,
    // not one a byte.
    int wanted = rx_wanted.load();
    if (wanted > 0 && com_rx_count() >= wanted) notify(rx_ready);
}

// Bytes of the transmit ring to the device, as many as it takes at once.
// False when the device failed (not when it only had no room).
bool send_queued() {
    if (device_fd < 0) return false;   // closed meanwhile
    std::array<uint8_t, kComRingSize> chunk;
    uint16_t tail = tx_tail.load();
    uint16_t head = tx_head.load();
    size_t count = fill_level(head, tail);
    if (count == 0) return true;
    for (size_t i = 0; i < count; ++i) chunk[i] = tx_ring[(tail + i) & kMask];
    ssize_t n = write(device_fd, chunk.data(), count);
    if (n < 0) return errno == EAGAIN || errno == EINTR;
    if (n == 0) return true;
    for (ssize_t i = 0; i < n; ++i) {
        tx_interrupts.fetch_add(1);
        tail = static_cast<uint16_t>((tail + 1) & kMask);
        tx_tail.store(tail);
        uint16_t level = fill_level(tx_head.load(), tail);
        if (level > tx_high_water.load()) tx_high_water.store(level);
    }
    notify(tx_moved);
    return true;
}

// A line with nobody at the other end: what is queued goes nowhere.
void discard_queued() {
    uint16_t head = tx_head.load();
    uint16_t tail = tx_tail.load();
    while (tail != head) {
        tx_interrupts.fetch_add(1);
        tail = static_cast<uint16_t>((tail + 1) & kMask);
        tx_tail.store(tail);
    }
    notify(tx_moved);
}

// Reads what the device holds into the receive ring (rx_mutex held). False
// when nothing was there; a device that has hung up or failed marks the line
// down once its last bytes are in. `arrived_now`: woken by their arrival, so
// the newest byte has just come in, which sets the burst's schedule; after a
// sleep they may have come in any time before.
bool read_device(bool arrived_now) {
    std::array<uint8_t, 256> buffer;
    bool got = false;
    for (;;) {
        ssize_t n = read(device_fd, buffer.data(), buffer.size());
        if (n > 0) {
            take_received(buffer.data(), static_cast<size_t>(n));
            const int64_t now = monotonic_us();
            const long byte_us = byte_time_us.load();
            const bool live = burst_live.exchange(true);
            burst_bytes = live ? burst_bytes + n : n;
            const int64_t start = now - (burst_bytes - 1) * byte_us;
            if (!live || arrived_now || start < burst_start_us) burst_start_us = start;
            got = true;
            if (static_cast<size_t>(n) < buffer.size()) return got;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || errno != EAGAIN) line_down.store(true);
        return got;
    }
}

// A device in error with nothing to read is as good as gone.
bool device_gone(short ev) { return (ev & (POLLHUP | POLLERR | POLLNVAL)) && !(ev & POLLIN); }

// The pump watches the device for input unless a caller reads it.
bool pump_stands_aside(int& timeout_ms) {
    if (caller_reading.load()) {
        timeout_ms = kAsideMs;
        return true;
    }
    int64_t left = caller_left_us.load() + kAsideMs * 1000 - monotonic_us();
    if (left <= 0) return false;
    timeout_ms = static_cast<int>(left / 1000) + 1;
    return true;
}

void pump() {
    while (!pump_stop.load()) {
        bool hung_up = line_down.load();
        bool want_tx = tx_head.load() != tx_tail.load();
        if (hung_up && want_tx) {
            std::lock_guard<std::mutex> lock(tx_mutex);
            discard_queued();
            want_tx = false;
        }
        int timeout_ms = -1;
        bool aside = !hung_up && pump_stands_aside(timeout_ms);
        pollfd fds[2];
        fds[0].fd = hung_up || (aside && !want_tx) ? -1 : device_fd;
        fds[0].events = static_cast<short>((aside ? 0 : POLLIN) | (want_tx ? POLLOUT : 0));
        fds[0].revents = 0;
        fds[1].fd = wake_fd;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        int r = poll(fds, 2, timeout_ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t value;
            ssize_t n = read(wake_fd, &value, sizeof value);
            (void)n;
        }
        if (hung_up || fds[0].fd < 0) continue;
        short ev = fds[0].revents;
        if (aside) {
            // Only output is watched; the caller finds out about a hang-up
            // when it has read what is left.
            if (ev & (POLLOUT | POLLHUP | POLLERR | POLLNVAL)) {
                std::lock_guard<std::mutex> lock(tx_mutex);
                if (!send_queued() || (ev & POLLNVAL)) line_down.store(true);
            }
            continue;
        }
        if (ev & POLLIN) {
            // A caller that holds the lock reads the device itself.
            std::unique_lock<std::mutex> lock(rx_mutex, std::try_to_lock);
            if (lock.owns_lock()) read_device(true);
        }
        if (ev & POLLOUT) {
            std::lock_guard<std::mutex> lock(tx_mutex);
            if (!send_queued()) line_down.store(true);
        }
        if (device_gone(ev)) line_down.store(true);
    }
}

// Starts sending from the caller's thread, as the first byte of the 8250
// driver is sent by invoking its handler: no wait for the pump to wake.
// What the device does not take at once is left to the pump.
void start_tx() {
    burst_live.store(false);   // what comes in next is an answer, not more of a burst
    if (!line_down.load()) {
        std::lock_guard<std::mutex> lock(tx_mutex);
        if (!send_queued()) line_down.store(true);
    }
    if (tx_head.load() != tx_tail.load()) wake_pump();
    // A pseudo-terminal hands written bytes on through a kernel worker, woken
    // on this processor: let it run now rather than after what the caller
    // does next (an answer would wait for the record's storing).
    sched_yield();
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

}  // namespace

std::string com_device_path(int index) {
    if (index < 0 || index > 3) index = 0;
    std::string var = "QARN_COM" + std::to_string(index + 1);
    if (const char* path = std::getenv(var.c_str()); path && *path) return path;
    return "/dev/ttyS" + std::to_string(index);
}

int com_open(const std::string& path) {
    std::lock_guard<std::mutex> guard(close_mutex);
    if (port_opened.load()) return 0;
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : EIO;
    termios settings{};
    if (!isatty(fd) || tcgetattr(fd, &settings) != 0) {
        close(fd);
        return ENOTTY;
    }
    if (wake_fd < 0) wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (caller_wake_fd < 0) caller_wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0 || caller_wake_fd < 0) {
        int err = errno != 0 ? errno : EIO;
        close(fd);
        return err;
    }
    saved_settings = settings;
    {
        std::lock_guard<std::mutex> rx_lock(rx_mutex);
        std::lock_guard<std::mutex> tx_lock(tx_mutex);
        device_fd = fd;
        uint64_t stale;   // an earlier close's wake-up
        ssize_t n = read(caller_wake_fd, &stale, sizeof stale);
        (void)n;
        port_closing.store(false);
        caller_left_us.store(0);
        burst_live.store(false);   // nothing of an earlier open's burst is still coming
        burst_bytes = 0;
    }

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

    line_down.store(false);
    // The rings start empty; the counters run on from earlier opens.
    rx_head.store(0);
    rx_tail.store(0);
    tx_head.store(0);
    tx_tail.store(0);

    // The pump takes no signals: they belong to the signal thread.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    pump_stop.store(false);
    pump_thread = std::thread(pump);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    port_opened.store(true);
    return 0;
}

void com_set_line(long bit_rate, int line_control) {
    if (!port_opened.load()) return;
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
    byte_time_us.store(static_cast<int>(1000000L * bits / rate));
}

namespace {

// Waits until the pump has moved the transmit ring's tail off `next`; false
// after kComTxStallMs, or at once when the port is closing.
bool wait_for_room(uint16_t next) {
    std::unique_lock<std::mutex> lock(wait_mutex);
    bool room = tx_moved.wait_for(lock, std::chrono::milliseconds(kComTxStallMs), [&] {
        return next != tx_tail.load() || port_closing.load();
    });
    return room && !port_closing.load();
}

}  // namespace

bool com_put_byte(uint8_t b) {
    uint16_t head = tx_head.load();
    uint16_t next = static_cast<uint16_t>((head + 1) & kMask);
    if (next == tx_tail.load()) {
        tx_overruns.fetch_add(1);
        if (!wait_for_room(next)) return false;
    }
    tx_ring[head] = b;
    tx_head.store(next);
    burst_live.store(false);
    // When the pump had sent everything it may be asleep without watching
    // the device for room: wake it (the 8250's IER write).
    if (tx_tail.load() == head) wake_pump();
    return true;
}

bool com_put_bytes(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        uint16_t head = tx_head.load();
        uint16_t next = static_cast<uint16_t>((head + 1) & kMask);
        if (next == tx_tail.load()) {
            start_tx();
            if (next == tx_tail.load()) {
                tx_overruns.fetch_add(1);
                if (!wait_for_room(next)) return false;
            }
        }
        tx_ring[head] = bytes[i];
        tx_head.store(next);
    }
    if (port_opened.load()) start_tx();
    return true;
}

uint8_t com_get_byte() {
    uint16_t tail = rx_tail.load();
    if (tail == rx_head.load()) return 0;
    uint8_t b = rx_ring[tail];
    rx_tail.store(static_cast<uint16_t>((tail + 1) & kMask));
    return b;
}

int com_rx_count() { return fill_level(rx_head.load(), rx_tail.load()); }
int com_tx_count() { return fill_level(tx_head.load(), tx_tail.load()); }

namespace {

// The caller's wait for `count` bytes in the receive ring, reading the device
// itself. While a burst comes in it sleeps until the bytes still missing
// should be there by the burst's schedule, and reads them in one go. When the
// last of them ends a frame that the caller answers, the sleep ends one and
// a half byte times before that byte is due and the last bytes are polled
// for, so that the last is taken the moment it is there. The margin is room
// for a late wake-up: on a virtual machine the timer of an idle processor may
// fire only with the next interrupt, the next byte's arrival. With less than
// a byte of margin that was the last byte itself, and up to one answer in
// five waited for the wake-up instead of the byte.
// `likely` (the bytes the caller expects in all, a few) stands for `count`
// in that sleep. False at the time-out, when the line went down or the port
// is closing.
bool caller_wait_rx(int timeout_ms, int count, bool last_at_once, int likely) {
    const int64_t deadline = monotonic_us() + static_cast<int64_t>(timeout_ms) * 1000;
    caller_reading.store(true);
    std::unique_lock<std::mutex> lock(rx_mutex);
    bool ready = false;
    for (;;) {
        if (port_closing.load() || device_fd < 0) break;
        if (line_down.load()) {
            // What the device still holds is kept.
            read_device(false);
            ready = com_rx_count() >= count;
            break;
        }
        if (com_rx_count() >= count) {
            ready = true;
            break;
        }
        const int64_t now = monotonic_us();
        const int64_t left = deadline - now;
        if (left <= 0) break;
        // Slept for: the bytes the caller expects in all, when it said so and
        // they are few; a longer guess is not slept through in one go.
        const bool guess = likely > count && likely <= kLikelyMax;
        const bool end_at_once = guess || last_at_once;
        const long missing = (guess ? likely : count) - com_rx_count();
        const long byte_us = byte_time_us.load();
        int64_t pause_us = 0;
        if (burst_live.load() && (missing >= 2 || !end_at_once)) {
            const long last = burst_bytes + missing - 1;   // the burst's index of the last byte wanted
            const int64_t due = end_at_once ? burst_start_us + last * byte_us - byte_us * 3 / 2
                                             : burst_start_us + last * byte_us + byte_us / 4;
            pause_us = due - now;
        }
        if (pause_us > left) pause_us = left;
        const bool pause = pause_us > 0;
        pollfd fds[2];
        fds[0].fd = pause ? -1 : device_fd;
        fds[0].events = POLLIN;
        fds[0].revents = 0;
        fds[1].fd = caller_wake_fd;
        fds[1].events = POLLIN;
        fds[1].revents = 0;
        const int64_t wait_us = pause ? pause_us : left;
        timespec t{static_cast<time_t>(wait_us / 1000000), static_cast<long>(wait_us % 1000000) * 1000};
        int r = ppoll(fds, 2, &t, nullptr);
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;   // the port is closing
        const short ev = fds[0].revents;
        if (pause) read_device(false);
        else if (ev & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) read_device(true);
        if (device_gone(ev)) line_down.store(true);
    }
    caller_left_us.store(monotonic_us());
    caller_reading.store(false);
    return ready;
}

}  // namespace

bool com_wait_rx(int timeout_ms, int count, bool last_at_once, int likely) {
    if (count < 1) count = 1;
    if (count > kComRingSize - 1) count = kComRingSize - 1;
    if (com_rx_count() >= count) return true;
    if (timeout_ms < 0) timeout_ms = 0;
    const auto start = std::chrono::steady_clock::now();
    if (port_opened.load() && !line_down.load()) {
        if (caller_wait_rx(timeout_ms, count, last_at_once, likely)) return true;
        // A line that went down meanwhile: the rest of the time-out as before.
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        timeout_ms = spent.count() >= timeout_ms ? 0 : timeout_ms - static_cast<int>(spent.count());
        if (timeout_ms == 0 || port_closing.load()) return com_rx_count() >= count;
    }
    std::unique_lock<std::mutex> lock(wait_mutex);
    rx_wanted.store(count);
    bool ready = rx_ready.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                   [count] { return com_rx_count() >= count; });
    rx_wanted.store(0);
    return ready && com_rx_count() >= count;
}

bool com_wait_tx_empty(int timeout_ms) {
    if (com_tx_count() == 0) return true;
    std::unique_lock<std::mutex> lock(wait_mutex);
    return tx_moved.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [] { return com_tx_count() == 0; });
}

void com_close() {
    std::lock_guard<std::mutex> guard(close_mutex);
    if (!port_opened.load()) return;
    pump_stop.store(true);
    port_closing.store(true);
    wake_pump();
    if (caller_wake_fd >= 0) {
        uint64_t one = 1;
        ssize_t n = write(caller_wake_fd, &one, sizeof one);
        (void)n;
    }
    notify(tx_moved);   // a send waiting for room gives up
    if (pump_thread.joinable()) pump_thread.join();
    // A caller's wait has left the device, and a send from another thread is
    // not writing to it.
    std::lock_guard<std::mutex> rx_lock(rx_mutex);
    std::lock_guard<std::mutex> tx_lock(tx_mutex);
    restore_fd.store(-1);
    tcsetattr(device_fd, TCSADRAIN, &saved_settings);
    close(device_fd);
    device_fd = -1;
    port_opened.store(false);
    notify(rx_ready);
    notify(tx_moved);
}

void com_emergency_restore() {
    int fd = restore_fd.load();
    if (fd >= 0) tcsetattr(fd, TCSANOW, &saved_settings);
}

bool com_is_open() { return port_opened.load(); }

std::string com_open_error_text(int err) {
    // isatty's own reason ("Inappropriate ioctl for device") says little here.
    if (err == ENOTTY) return "not a terminal (serial device)";
    return std::strerror(err);
}

PortStats com_stats() {
    PortStats s;
    s.rx_interrupts = rx_interrupts.load();
    s.tx_interrupts = tx_interrupts.load();
    s.rx_high_water = rx_high_water.load();
    s.tx_high_water = tx_high_water.load();
    s.rx_overruns = rx_overruns.load();
    s.tx_overruns = tx_overruns.load();
    return s;
}

bool wait_console_input(int timeout_ms) {
    if (timeout_ms < 0) timeout_ms = 0;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r > 0 && (p.revents & (POLLIN | POLLHUP))) return true;
    // No standard input at all (closed, or in error): nothing will come, so
    // the wait is a plain pause rather than a loop that returns at once.
    if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return false;
}
