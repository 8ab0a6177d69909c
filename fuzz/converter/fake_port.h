// SPDX-License-Identifier: MIT
// A fake receiver port for the link targets: a pseudo-terminal whose slave is
// the converter's COM1. No thread of its own: the packet layer's clock hook
// drives it. Each reading of the clock moves the next bytes of the script
// into the master (a ring's worth at most), drains what the converter sent
// and, when asked to, answers every good frame with an ACK record. The clock
// only moves on (one second a reading, so a silence passes at once) when all
// scripted bytes are in and the receive ring is empty: the outcome of an
// input does not depend on scheduling.
#pragma once
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "converter/core/settings.h"
#include "converter/gps/link.h"
#include "converter/gps/packet.h"
#include "converter/gps/packet_testing.h"
#include "converter/gps/records.h"
#include "platform/converter/serial.h"
#include "tests/support/garmin_frame.h"

namespace fuzzport {

struct State {
    int master = -1, slave = -1;
    std::vector<uint8_t> script;   // bytes the receiver sends
    size_t fed = 0;                // of them written to the master
    uint32_t rx_base = 0;          // the driver's received count before this input
    bool auto_ack = false;         // answer each good frame from the host with ACK
    std::vector<uint8_t> host;     // an unfinished frame from the host
    bool host_dle = false;
    int64_t clock = 1000;
    int frames_seen = 0;
};
inline State& st() {
    static State s;
    return s;
}

inline void host_byte(uint8_t b) {
    State& s = st();
    // Unstuffed bytes of one frame: DLE id size data checksum DLE ETX.
    if (s.host.empty()) {
        if (b == 0x10) s.host.push_back(b);
        s.host_dle = false;
        return;
    }
    if (s.host_dle) {
        s.host_dle = false;
        if (b == 0x10) {
            s.host.push_back(0x10);
            return;
        }
        if (b == 0x03) {
            s.frames_seen += 1;
            if (s.auto_ack && s.host.size() >= 4) {
                uint8_t id = s.host[1];
                if (id != kRecAck && id != kRecNak) {
                    std::vector<uint8_t> ack = garmin_frame::frame({kRecAck, 0x02, id, 0x00});
                    s.script.insert(s.script.end(), ack.begin(), ack.end());
                }
            }
            s.host.clear();
            return;
        }
        s.host.clear();
        return;
    }
    if (b == 0x10) s.host_dle = true;
    else s.host.push_back(b);
}

inline void drain_host() {
    State& s = st();
    uint8_t buf[1024];
    for (;;) {
        ssize_t n = ::read(s.master, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) host_byte(buf[i]);
    }
}

inline void feed() {
    State& s = st();
    // Keep the receive ring from overrunning: at most 256 bytes in flight.
    uint32_t received = com_stats().rx_interrupts - s.rx_base;
    size_t in_flight = s.fed - received;
    while (s.fed < s.script.size() && in_flight < 256) {
        size_t chunk = std::min<size_t>(256 - in_flight, s.script.size() - s.fed);
        ssize_t n = ::write(s.master, s.script.data() + s.fed, chunk);
        if (n <= 0) break;
        s.fed += static_cast<size_t>(n);
        in_flight += static_cast<size_t>(n);
    }
}

inline int64_t clock_hook() {
    State& s = st();
    drain_host();
    feed();
    uint32_t received = com_stats().rx_interrupts - s.rx_base;
    bool settled = s.fed >= s.script.size() && received >= s.fed && com_rx_count() == 0;
    if (settled) s.clock += 1;
    else if (!com_is_open()) s.clock += 1;
    return s.clock;
}

inline void open_pty() {
    State& s = st();
    if (s.master >= 0) return;
    char name[128] = {0};
    if (openpty(&s.master, &s.slave, name, nullptr, nullptr) != 0) std::abort();
    fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
    fcntl(s.master, F_SETFD, FD_CLOEXEC);
    fcntl(s.slave, F_SETFD, FD_CLOEXEC);
    setenv("QARN_COM1", name, 1);
}

// A new exchange over a freshly opened port; `script` is what the receiver sends.
inline void begin(const std::vector<uint8_t>& script, bool auto_ack) {
    open_pty();
    State& s = st();
    reset_gps_link();
    drain_host();
    // Drop whatever an earlier input left unread in the slave's queue.
    tcflush(s.slave, TCIOFLUSH);
    s.script = script;
    s.fed = 0;
    s.auto_ack = auto_ack;
    s.host.clear();
    s.host_dle = false;
    s.frames_seen = 0;
    packet_test_hooks.now = clock_hook;
    packet_test_hooks.wait_slice_ms = 1;
    s.rx_base = com_stats().rx_interrupts;
}

inline void end() {
    reset_gps_link();
    drain_host();
    tcflush(st().slave, TCIOFLUSH);
}

}  // namespace fuzzport
