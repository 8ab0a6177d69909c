// SPDX-License-Identifier: MIT
#include "platform/converter/console.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {
// saved_tty is written before raw_mode is set, and read only while it is.
std::atomic<bool> raw_mode{false};
termios saved_tty{};
int out_error = 0;   // first failed write to standard output
// Standard output belongs to an output: its texts go to standard error.
std::atomic<bool> stdout_taken{false};
bool listing_keeps_stdout = false;
bool stdout_reserved = false;

void note_out_error() {
    if (out_error == 0) out_error = errno != 0 ? errno : EIO;
}
}  // namespace

void console_out(std::string_view text) {
    if (stdout_taken.load(std::memory_order_relaxed)) return console_err(text);
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        note_out_error();
}

void console_err(std::string_view text) {
    if (!text.empty()) {
        if (std::fflush(stdout) != 0) note_out_error();
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void console_flush() {
    if (std::fflush(stdout) != 0) note_out_error();
    std::fflush(stderr);
}

void console_take_stdout(bool listing) {
    stdout_reserved = true;
    listing_keeps_stdout = listing;
    stdout_taken.store(true);
}

void console_listing(bool on) {
    if (stdout_reserved) stdout_taken.store(!(on && listing_keeps_stdout));
}

void console_write_direct(int fd, const char* text) {
    if (fd == STDOUT_FILENO && stdout_taken.load()) fd = STDERR_FILENO;
    size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

int console_out_error() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_out_error();
    return out_error;
}

bool console_stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

int console_key() {
    if (console_stdin_is_terminal() && !raw_mode.load()) {
        if (tcgetattr(STDIN_FILENO, &saved_tty) == 0) {
            termios raw = saved_tty;
            raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_mode.store(true);
        }
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) return -1;
    unsigned char c;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    return n == 0 ? -2 : -1;   // -2: end of input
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

void console_restore() {
    if (raw_mode.load()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
        raw_mode.store(false);
    }
}

void console_emergency_restore() {
    if (raw_mode.load()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_tty);
}
