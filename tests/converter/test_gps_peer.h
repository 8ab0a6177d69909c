// SPDX-License-Identifier: MIT
// A scripted receiver for the GPS link tests: a pseudo-terminal pair whose
// slave is the converter's COM port and whose master is answered by a small
// Garmin-like peer on its own thread. Records are built by hand from the
// documented layouts. Also: running the built qarn (or this test program in
// a child role) as a child process.
#pragma once
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/garmin_frame.h"

extern char** environ;

namespace gpstest {

using Rec = std::vector<uint8_t>;

inline void put16(Rec& r, uint16_t v) {
    r.push_back(static_cast<uint8_t>(v & 0xff));
    r.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Rec& r, uint32_t v) {
    put16(r, static_cast<uint16_t>(v & 0xffff));
    put16(r, static_cast<uint16_t>(v >> 16));
}
inline void putf(Rec& r, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(r, u);
}
inline void putd(Rec& r, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    put32(r, static_cast<uint32_t>(u));
    put32(r, static_cast<uint32_t>(u >> 32));
}
inline void put_text(Rec& r, const std::string& s, size_t width, uint8_t pad = ' ') {
    for (size_t i = 0; i < width; ++i) r.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : pad);
}
// id, size, data
inline Rec record(uint8_t id, const Rec& data) {
    Rec r;
    r.reserve(data.size() + 2);
    r.push_back(id);
    r.push_back(static_cast<uint8_t>(data.size()));
    for (uint8_t b : data) r.push_back(b);
    return r;
}
// The common 58 bytes of a waypoint.
inline Rec waypoint_common(const std::string& name, int32_t lat, int32_t lon, uint32_t time,
                           const std::string& comment) {
    Rec d;
    put_text(d, name, 6);
    put32(d, static_cast<uint32_t>(lat));
    put32(d, static_cast<uint32_t>(lon));
    put32(d, time);
    put_text(d, comment, 40);
    return d;
}
inline Rec id_record(uint16_t version, const std::string& text) {
    Rec d;
    put16(d, 42);
    put16(d, version);
    for (char c : text) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
    return record(0xFF, d);
}

// Frames as a receiver sends them (the test side's own encoder).
using garmin_frame::frame;

struct PtyPair {
    int master = -1, slave = -1;
    std::string slave_name;
    bool open() {
        char name[128] = {0};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        slave_name = name;
        return true;
    }
    void close_all() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
        master = slave = -1;
    }
    ~PtyPair() { close_all(); }
};

inline void write_all(int fd, const Rec& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) done += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    }
}

// The receiver: answers commands with ACK and its data, every ACK with the
// next record, a NAK with the last record again; acknowledges uploads.
struct Peer {
    PtyPair pty;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::mutex mu;

    // the model
    uint16_t version = 302;
    std::string id_text = "GPS 12XL Software Version 3.02";
    std::map<uint8_t, std::vector<Rec>> transfers;   // command -> item records
    Rec time_rec, position_rec, voltages_rec;

    // what the host sent: records with a good checksum, in order, and every byte
    std::vector<Rec> got;
    Rec raw;
    int bad_frames = 0;
    // faults
    int nak_commands = 0;          // NAK this many command records
    int corrupt_item = -1;         // corrupt the item record with this index once
    int corrupt_always = -1;       // corrupt this item record every time
    bool silent = false;           // answer nothing (after the ID exchange)
    bool ack_uploads = true;
    int eof_command = -1;          // end transfers with this command number instead
    std::function<void(Peer&, const Rec&)> on_record;   // called for each host record

    std::deque<Rec> queue;
    Rec last_sent;
    std::vector<uint8_t> parse;   // frame being parsed
    bool in_frame = false, dle = false;

    bool start() { return open() && (begin(), true); }
    // The pseudo-terminal alone; begin() starts answering. Settings made
    // before begin() need no lock.
    bool open() { return pty.open(); }
    void begin() {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
    }
    void shutdown() {
        stop = true;
        if (thread.joinable()) thread.join();
        pty.close_all();
    }
    ~Peer() { shutdown(); }

    void send(const Rec& rec) {
        last_sent = rec;
        write_all(pty.master, frame(rec));
    }
    void send_corrupt(const Rec& rec) {
        last_sent = rec;
        Rec f = frame(rec);
        f[3] ^= 0x01;   // a data byte (the size byte for short records)
        write_all(pty.master, f);
    }
    void handle(std::function<void(Peer&, const Rec&)> fn) {
        std::lock_guard<std::mutex> lock(mu);
        on_record = std::move(fn);
    }
    void clear_records() {
        std::lock_guard<std::mutex> lock(mu);
        got.clear();
        raw.clear();
    }
    std::vector<Rec> records() {
        std::lock_guard<std::mutex> lock(mu);
        return got;
    }
    // Waits (bounded) until the host has sent `n` records.
    bool wait_raw(size_t n, int ms = 5000) {
        for (int i = 0; i < ms / 5; ++i) {
            {
                std::lock_guard<std::mutex> lock(mu);
                if (raw.size() >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    bool wait_records(size_t n, int ms = 5000) {
        for (int i = 0; i < ms / 5; ++i) {
            {
                std::lock_guard<std::mutex> lock(mu);
                if (got.size() >= n) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    void run() {
        uint8_t buf[512];
        while (!stop) {
            pollfd p{pty.master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::read(pty.master, buf, sizeof buf);
            if (n <= 0) continue;
            {
                std::lock_guard<std::mutex> lock(mu);
                raw.insert(raw.end(), buf, buf + n);
            }
            for (ssize_t i = 0; i < n; ++i) take(buf[i]);
        }
    }

    void take(uint8_t b) {
        if (!in_frame) {
            if (b == 0x10) {
                in_frame = true;
                dle = false;
                parse.clear();
            }
            return;
        }
        if (dle) {
            dle = false;
            if (b == 0x10) {
                parse.push_back(b);
                return;
            }
            if (b == 0x03) {
                in_frame = false;
                complete();
                return;
            }
            parse.clear();   // out of step: this byte starts over
            parse.push_back(b);
            return;
        }
        if (b == 0x10) dle = true;
        else parse.push_back(b);
    }

    void complete() {
        uint8_t sum = 0;
        for (uint8_t x : parse) sum = static_cast<uint8_t>(sum + x);
        if (parse.size() < 3 || sum != 0) {
            std::lock_guard<std::mutex> lock(mu);
            bad_frames += 1;
            return;
        }
        Rec rec(parse.begin(), parse.end() - 1);
        std::function<void(Peer&, const Rec&)> handler;
        {
            std::lock_guard<std::mutex> lock(mu);
            got.push_back(rec);
            handler = on_record;
        }
        if (handler) handler(*this, rec);
        else answer(rec);
    }

    bool last_always_bad = false;
    void send_item(size_t index_in_transfer, const Rec& rec) {
        int i = static_cast<int>(index_in_transfer);
        last_always_bad = i == corrupt_always;
        if (i == corrupt_always || i == corrupt_item) {
            if (i == corrupt_item) corrupt_item = -1;
            send_corrupt(rec);   // the repeat after a NAK is good, unless always bad
            return;
        }
        send(rec);
    }
    Rec raw_bytes() {
        std::lock_guard<std::mutex> lock(mu);
        return raw;
    }

    size_t item_number = 0;   // index of the next queued record within its transfer
    void pop() {
        if (queue.empty()) return;
        Rec r = queue.front();
        queue.pop_front();
        send_item(item_number++, r);
    }

    void answer(const Rec& rec) {
        uint8_t id = rec[0];
        uint8_t a = rec.size() > 2 ? rec[2] : 0;
        if (id == 0xFE) {
            send({0x06, 0x02, 0xFE, 0x00});
            send(id_record(version, id_text));
            return;
        }
        if (silent) return;
        switch (id) {
        case 0x0A:
            if (nak_commands > 0) {
                --nak_commands;
                send({0x15, 0x02, 0x0A, 0x00});
                return;
            }
            if (a == 8) return;   // power off: no answer
            send({0x06, 0x02, 0x0A, 0x00});
            if (a == 5) send(time_rec);
            else if (a == 2) send(position_rec);
            else if (a == 0x11) send(voltages_rec);
            else {
                queue.clear();
                const auto& items = transfers[a];
                Rec count{0x1B, 0x02};
                put16(count, static_cast<uint16_t>(items.size()));
                queue.push_back(count);
                for (const auto& r : items) queue.push_back(r);
                uint8_t end = eof_command >= 0 ? static_cast<uint8_t>(eof_command) : a;
                queue.push_back({0x0C, 0x02, end, 0x00});
                item_number = 0;
                pop();
            }
            return;
        case 0x06: pop(); return;
        case 0x15:
            if (last_always_bad) send_corrupt(last_sent);
            else if (!last_sent.empty()) send(last_sent);
            return;
        case 0x0B: case 0x0F: return;
        default:
            if (ack_uploads) send({0x06, 0x02, id, 0x00});
            return;
        }
    }
};

inline std::string read_file(const std::string& path) {
    std::string s;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

inline std::string self_dir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string p(buf, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}
inline std::string self_exe() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
inline std::string qarn_path() { return self_dir() + "/qarn"; }

struct ChildResult {
    int code = -1;
    std::string out, err;
};

// A child process with extra environment; stdin from `stdin_path`, or from
// the pipe whose write end is returned in *stdin_pipe. Started, not waited.
struct Child {
    pid_t pid = -1;
    std::string out_path, err_path;
    int stdin_write = -1;
};

inline Child spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         bool stdin_pipe = false, const std::string& dir = "") {
    Child c;
    static int serial = 0;
    std::string base = (dir.empty() ? std::string("/tmp") : dir) + "/qarn-gps-test-" +
                       std::to_string(getpid()) + "-" + std::to_string(serial++);
    c.out_path = base + ".out";
    c.err_path = base + ".err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int pipefd[2] = {-1, -1};
    if (stdin_pipe && pipe(pipefd) == 0) {
        posix_spawn_file_actions_adddup2(&fa, pipefd[0], 0);
        posix_spawn_file_actions_addclose(&fa, pipefd[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 1, c.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (const auto& e : env) envs.push_back(e);
    std::vector<char*> av, ev;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (const auto& e : envs) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    if (posix_spawn(&c.pid, av[0], &fa, nullptr, av.data(), ev.data()) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    if (pipefd[0] >= 0) ::close(pipefd[0]);
    c.stdin_write = pipefd[1];
    return c;
}

inline ChildResult wait_child(Child& c) {
    ChildResult r;
    if (c.stdin_write >= 0) {
        ::close(c.stdin_write);
        c.stdin_write = -1;
    }
    int status = 0;
    if (c.pid > 0 && waitpid(c.pid, &status, 0) == c.pid)
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(c.out_path);
    r.err = read_file(c.err_path);
    std::remove(c.out_path.c_str());
    std::remove(c.err_path.c_str());
    return r;
}

inline ChildResult run_child(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    Child c = spawn_child(argv, env);
    return wait_child(c);
}

// Semicircles of a whole number of degrees, as the receiver counts them.
constexpr int32_t semis(int degrees) {
    return static_cast<int32_t>(static_cast<int64_t>(degrees) * 2147483648LL / 180);
}

}  // namespace gpstest

// ---- the fixtures of the in-process record and link tests
#include <gtest/gtest.h>

#include "converter/gps/link.h"
#include "converter/gps/packet.h"
#include "converter/gps/packet_testing.h"
#include "converter/gps/records.h"
#include "tests/converter/test_support.h"

class GpsLinkTest : public ::testing::Test {
protected:
    gpstest::Peer peer;
    std::FILE* trace = nullptr;

    void SetUp() override {
        reset_gps_link();
        reset_converter_state();
        packet_test_hooks = PacketTestHooks{};
        ASSERT_TRUE(peer.start());
        setenv("QARN_COM1", peer.pty.slave_name.c_str(), 1);
    }
    void TearDown() override {
        reset_gps_link();
        packet_test_hooks = PacketTestHooks{};
        peer.shutdown();
        unsetenv("QARN_COM1");
        if (trace) std::fclose(trace);
        run.trace_log = nullptr;
        reset_converter_state();
    }
    void open_trace() {
        trace = std::tmpfile();
        run.trace_log = trace;
    }
    std::string trace_contents() {
        std::fflush(trace);
        std::rewind(trace);
        std::string s;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, trace)) > 0) s.append(buf, n);
        return s;
    }
};

// Received records without a port: placed in the packet buffer as
// receive_packet would, then dispatched.
class GpsRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_gps_link();
        reset_converter_state();
    }
    void TearDown() override {
        reset_gps_link();
        reset_converter_state();
    }
    void receive(const gpstest::Rec& rec) {
        load_packet_buffer(rec);
        dispatch_record();
    }
};
