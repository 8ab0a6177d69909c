// SPDX-License-Identifier: MIT
// gpssim: a Garmin receiver on a pseudo-terminal. Prints the device path on the first
// line of standard output, then answers the host on it until a signal or until the host
// closes the port. See usage() for the options.
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "data.h"
#include "models.h"
#include "nmea.h"
#include "receiver.h"
#include "usb.h"

using namespace gpssim;

namespace {

using Clock = std::chrono::steady_clock;
// 9600 bit/s, 10 bits a byte.
constexpr auto byte_time = std::chrono::nanoseconds(1000000000LL * 10 / 9600);
// How long before the last byte of a burst the pacing stops sleeping and spins.
constexpr auto spin_time = std::chrono::microseconds(800);

// The stream is the caller's choice: --help prints to standard output and exits with 0, an unknown
// option prints to standard error and exits with 2.
void usage(std::FILE* f) {
    std::fputs(
        "Usage: gpssim [options]\n"
        "A Garmin GPS receiver on a pseudo-terminal. The first line of standard output is\n"
        "the device to use (for example QARN_COM1=/dev/pts/5 qarn -i G45W).\n"
        "\n"
        "Receiver model (one of the model table: its name and version give its record layouts):\n"
        "  --class K         a typical receiver of the host's class K, 0-12 (default 3: GPS 12XL\n"
        "                    3.02; 0: an eTrex, outside the class table), or a newer receiver that\n"
        "                    announces its record layouts: 13 or legend (eTrex Legend: A100 D108,\n"
        "                    A201 D202 D108 D210, A301 D310 D301), 14 or gpsmap76 (GPSMAP 76: D109,\n"
        "                    and proximity waypoints A400 D109), 15 or vistahcx (eTrex Vista HCx:\n"
        "                    D110, A301 D312 D302), 16 or gpsmap60csx (GPSMAP 60CSx: as the Vista\n"
        "                    HCx, and A400 D110)\n"
        "  --protocols TEXT  the capability record sent after the ID record (\"A100 D108 ...\");\n"
        "                    an older model of the table keeps its own layouts\n"
        "  --ext-product     an extended product record before the capability record\n"
        "  --capabilities-after MS  the capability record MS milliseconds after its turn;\n"
        "                    meanwhile the receiver sends and reads nothing\n"
        "  --no-capabilities speak the model's layouts without sending the capability record\n"
        "  --model NAME      the model (\"GPS III\"), the start of the ID text; one the table does\n"
        "                    not know speaks 58-byte waypoints or the layouts it announces\n"
        "  --product N       product number (default: the model's)\n"
        "  --sw-version V    software version, 3.02 or 302 (also --version V)\n"
        "  --id TEXT         the whole ID text (default: \"NAME Software Version V\"); the\n"
        "                    layouts stay the model's\n"
        "  --extra TEXT      a second ID text\n"
        "Contents:\n"
        "  --data FILE       load a text file (W, P, R, E, T, N item lines; @time,\n"
        "                    @position, @voltages, @almanac lines) instead of the built-in set\n"
        "  --empty           hold nothing\n"
        "  --time TEXT       fixed receiver time, \"Wed May 28 19:44:04 1997\"\n"
        "  --print-data      print the held contents as a text file and exit\n"
        "  --save FILE       write what the host uploads to FILE (rewritten after every upload)\n"
        "Link:\n"
        "  --log FILE        log every packet (\"-\": standard error)\n"
        "  --link PATH       also make PATH a symbolic link to the device\n"
        "  --stay            keep serving after the host closes the port (until a signal)\n"
        "  --pace            send and take bytes at 9600 bit/s\n"
        "  --answers FILE    with --pace: write the host's answer times (microseconds from\n"
        "                    the last byte of a burst to the host's next byte), one a line,\n"
        "                    to FILE at the end\n"
        "  --interface MODE[,SECONDS]  the receiver's interface setting: garmin (the\n"
        "                    default), nmea (NMEA sentences every SECONDS, default 1, and\n"
        "                    no answer to the host) or nmea4800 (those sentences at 4800\n"
        "                    bit/s, as the host reads them at 9600)\n"
        "USB (the receiver as a Garmin USB device, 091e:0003, on a bus emulated with umockdev):\n"
        "  --usb             serve on USB: the first line of standard output is then the\n"
        "                    emulated system's folder, for the host's environment\n"
        "                    (UMOCKDEV_DIR=FOLDER LD_PRELOAD=libumockdev-preload.so.0\n"
        "                    QARN_COM1=usb: qarn -i G45W); it serves until a signal\n"
        "  --usb-driver NAME a kernel driver (garmin_gps) holds the interface\n"
        "  --usb-denied      the device node may not be opened (mode 0)\n"
        "  --usb-empty-bus   no receiver on the bus, only its root hub\n"
        "  --no-session      Start Session goes unanswered\n"
        "  --unit-id N       the unit ID of Session Started (default 3456789012)\n"
        "  --stall SEL[,K]   the bulk-in reads of that packet stall K times (default 1)\n"
        "  --short SEL       the packet cut to its header and half its data\n"
        "  --oversize SEL    the packet sent with 300 data bytes\n"
        "  --unplug-upload SEL  the receiver leaves the bus when that upload record comes\n"
        "                    (N: the N-th upload record, ID/N: the N-th with that id)\n"
        "  (--disappear SEL on USB: the receiver leaves the bus once that packet is read;\n"
        "  --corrupt, --drop and --garbage are faults of the serial line only)\n"
        "Faults (SEL: N, the N-th packet the receiver sends, counting from 1 with repeats,\n"
        "or ID/N, the N-th packet with the hexadecimal record id ID, e.g. 23/2):\n"
        "  --corrupt SEL[,id|size|data|checksum]   one byte flipped (default a data byte)\n"
        "  --drop SEL[,INDEX]    one byte of the frame left out (default the middle one)\n"
        "  --double SEL          the packet sent twice\n"
        "  --silent-from SEL     nothing sent from that packet on\n"
        "  --silent-after K      nothing sent once K records of transfers went out (the\n"
        "                        records a number of records counts, in every transfer)\n"
        "  --unknown SEL[,ID]    the packet sent with record id ID (default 99)\n"
        "  --garbage SEL[,HEX]   bytes before the frame (default 474152)\n"
        "  --disappear SEL       the device closed after that packet\n"
        "  --nak K               NAK the first K command records\n"
        "  --nak-uploads K[,SEL] NAK K upload records in a row, from the first one or from\n"
        "                        SEL (N: the N-th upload record, ID/N: the N-th with that id)\n"
        "Faults may be repeated. The simulator exits on SIGINT or SIGTERM, or when the host\n"
        "closes the port (unless --stay; with --usb on a signal only).\n"
        "  --help            this text\n"
        "  --version         the program's version\n",
        f);
}

// Accepts a decimal number that fills the whole string and is at most `max`; "12x" and "" are
// refused. strtoul would take "-1" and wrap it to a huge value, hence the test for the sign, and
// it reports overflow through errno, which must be cleared first. `v` may be overwritten even when
// the result is false, so use it only after true.
bool parse_uint(const char* s, unsigned long max, unsigned long& v) {
    if (!s || !*s) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoul(s, &end, 10);
    return errno == 0 && end && *end == '\0' && v <= max && s[0] != '-';
}

// Takes one or two hexadecimal digits: "9" gives 9 and "23" gives 35. A third digit is refused
// even when the value would fit, as in "023". `v` is left alone on failure.
bool parse_hex_byte(const std::string& s, std::uint8_t& v) {
    if (s.empty() || s.size() > 2) return false;
    char* end = nullptr;
    unsigned long x = std::strtoul(s.c_str(), &end, 16);
    if (!end || *end != '\0' || x > 255) return false;
    v = static_cast<std::uint8_t>(x);
    return true;
}

// The id before the slash is hexadecimal, the count after it decimal: "23/2" gives id 35 and n 2.
// Without a slash, "7" gives n 7 with id -1, which stands for no particular id. Counting starts at
// 1, so 0 is refused. `sel` may be half changed when the result is false.
bool parse_selector(const std::string& s, PacketSelector& sel) {
    std::size_t slash = s.find('/');
    unsigned long n;
    if (slash != std::string::npos) {
        std::uint8_t id;
        if (!parse_hex_byte(s.substr(0, slash), id)) return false;
        sel.id = id;
        if (!parse_uint(s.substr(slash + 1).c_str(), 1000000000UL, n) || n == 0) return false;
    } else {
        sel.id = -1;
        if (!parse_uint(s.c_str(), 1000000000UL, n) || n == 0) return false;
    }
    sel.n = static_cast<unsigned>(n);
    return true;
}

// Splits the argument at the first comma: "23/2,id" is the selector "23/2" and the parameter "id".
// Without a comma the parameter fields of `f` keep what they came with, so the caller has to pass
// a freshly made Fault.
bool parse_fault(Fault::Kind kind, const char* arg, Fault& f) {
    f.kind = kind;
    std::string s = arg;
    std::size_t comma = s.find(',');
    std::string param = comma == std::string::npos ? std::string() : s.substr(comma + 1);
    if (!parse_selector(s.substr(0, comma), f.at)) return false;
    if (comma == std::string::npos) return true;
    switch (kind) {
    case Fault::Kind::corrupt:
        if (param != "id" && param != "size" && param != "header" && param != "data" && param != "checksum")
            return false;
        f.part = param;
        return true;
    case Fault::Kind::drop: {
        unsigned long n;
        if (!parse_uint(param.c_str(), 600, n)) return false;
        f.index = static_cast<long>(n);
        return true;
    }
    case Fault::Kind::unknown_id:
        return parse_hex_byte(param, f.unknown_id);
    case Fault::Kind::garbage: {
        // Digits come in pairs, so an odd count is refused; "474152" becomes the three bytes 47 41
        // 52. The 1200 digits allowed are 600 bytes.
        if (param.empty() || param.size() % 2 || param.size() > 1200) return false;
        f.garbage.clear();
        for (std::size_t k = 0; k < param.size(); k += 2) {
            std::uint8_t b;
            if (!parse_hex_byte(param.substr(k, 2), b)) return false;
            f.garbage.push_back(b);
        }
        return true;
    }
    // The remaining kinds take no parameter, so a comma after their selector is an error rather
    // than being ignored.
    default:
        return false;
    }
}

// A point decides the scale: "3.02" is multiplied to 302, while "302" is taken as it stands. The
// limit is tested after the scaling, so "655.36" is refused. Rounding matters because a product
// can fall just short of the whole number: 1.15 times 100 is slightly below 115 in binary, and a
// plain cast would give 114.
bool parse_version(const char* s, int& v) {
    char* end = nullptr;
    double x = std::strtod(s, &end);
    if (!end || *end != '\0' || !std::isfinite(x) || x < 0) return false;
    if (std::strchr(s, '.')) x *= 100.0;
    if (x > 65535) return false;
    v = static_cast<int>(std::lround(x));
    return true;
}

// Returns the master side, which the caller closes, or -1; the device path goes to `slave`. The
// device cannot be opened until grantpt and unlockpt have run. Failing to open it here to set the
// line is not an error: the master is still returned.
int open_pty(std::string& slave) {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0) return -1;
    if (grantpt(m) != 0 || unlockpt(m) != 0) {
        close(m);
        return -1;
    }
    const char* name = ptsname(m);
    if (!name) {
        close(m);
        return -1;
    }
    // ptsname may reuse its buffer on a later call, so the name is copied at once.
    slave = name;
    // The line is raw from the start, so nothing the receiver sends is echoed or edited
    // before the host sets its own mode.
    int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (s >= 0) {
        termios t{};
        if (tcgetattr(s, &t) == 0) {
            cfmakeraw(&t);
            cfsetispeed(&t, B9600);
            cfsetospeed(&t, B9600);
            tcsetattr(s, TCSANOW, &t);
        }
        // The settings outlive this close because the master keeps the terminal in existence. With
        // the device opened once and closed again, Linux reports a hang-up on the master until
        // somebody opens it, and run() relies on this to tell whether the host is there.
        close(s);
    }
    int fl = fcntl(m, F_GETFL);
    // run() reads until nothing is left and give_output() writes until the device is full. On a
    // blocking descriptor either would stall the whole loop, signals included.
    if (fl >= 0) fcntl(m, F_SETFL, fl | O_NONBLOCK);
    return m;
}

// What one direction of a paced line moved: its bytes, and the time its bursts took
// from their start to their last byte (the line's own time, against the wire time).
struct PaceCount {
    std::uint64_t bytes = 0;
    Clock::duration busy{};
    Clock::time_point burst_start{};

    void start(Clock::time_point t) { burst_start = t; }
    // Adds the time since the last move, then moves the mark, so the parts of a burst add up
    // without overlap: started at 0 with moves at 1 ms and 3 ms, `busy` grows by 1 and then 2 ms.
    // Idle time between bursts stays out because start() sets a new mark for each.
    void moved(std::size_t n, Clock::time_point now) {
        bytes += n;
        busy += now - burst_start;
        burst_start = now;
    }
};

// The state that run() and its helpers share for the serial line. Received bytes wait in `in` from
// `in_pos` on, and bytes to send wait in the receiver's own `out`; both queues are worked off by
// the schedules below when the line is paced.
struct Loop {
    int master = -1;
    std::string slave;
    int sigfd = -1;
    bool stay = false;
    bool pace = false;
    Bytes in;                       // received, not yet taken (pacing)
    std::size_t in_pos = 0;
    // Counted on the same scale as the receiver's queued_total and close_at. Bytes lost to a write
    // error or a hang-up are added too; otherwise the count would fall behind the queue and
    // close_at would be reached too late.
    std::uint64_t written = 0;
    Interface iface = Interface::garmin;   // not garmin: sentences on a timer, input ignored
    Clock::duration burst_every = std::chrono::seconds(1);
    Clock::time_point next_burst{};
    bool burst_armed = false;              // next_burst set for this connection
    // Pacing: each direction of the line is a schedule of byte times. `*_next` is when
    // the last byte moved finished on the line; the next one is due a byte time later.
    // While bytes keep waiting the schedule runs on (a late turn moves several bytes
    // at once), so the line keeps its rate on average; it starts anew only when a byte
    // is ready on an idle line.
    Clock::time_point in_next{}, out_next{};
    // True when no burst is under way. give_output() then starts the schedule at the present
    // instead of treating the idle time as byte times to catch up on.
    bool out_idle = true;
    PaceCount in_count, out_count;
    // The host's answer times: from the last byte of a burst sent to the first byte
    // of what the host sent next (this side's wake-up included), in microseconds.
    std::optional<Clock::time_point> out_done;
    // run() stops adding at 4194304 entries, which bounds the memory of a long session.
    std::vector<std::uint32_t> answers;
    std::optional<Clock::time_point> hold_until;   // a late capability record: until then nothing moves
};

// Nanoseconds until `t` for ppoll; zero when it has passed.
timespec time_until(Clock::time_point t) {
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(t - Clock::now()).count();
    // ppoll refuses a negative time with an error, which run() would take as a reason to end. A
    // wait of 1.5 s becomes 1 second and 500000000 nanoseconds.
    if (d < 0) d = 0;
    return timespec{static_cast<time_t>(d / 1000000000), static_cast<long>(d % 1000000000)};
}

// Takes one signal off the descriptor, so a second call does not see it again. The descriptor does
// not block: with no signal waiting, the read fails and the result is false.
bool signal_pending(int sigfd, Receiver& r) {
    signalfd_siginfo si{};
    ssize_t n = read(sigfd, &si, sizeof si);
    if (n == static_cast<ssize_t>(sizeof si)) {
        receiver_log(r, "signal %u: stopping", si.ssi_signo);
        return true;
    }
    return false;
}

// Takes the received bytes whose time has come.
void take_input(Loop& L, Receiver& r) {
    if (L.in_pos >= L.in.size()) return;
    std::size_t n = L.in.size() - L.in_pos;
    if (L.pace) {
        auto now = Clock::now();
        std::size_t may = 0;
        // A byte counts once its whole time on the line has passed. With in_next at 0 and 2.5 ms
        // gone by, two bytes are due (1.04 and 2.08 ms). in_next then stands at 2.08 ms, not at
        // the present, so the remaining 0.42 ms counts towards the third byte.
        while (may < n && L.in_next + byte_time <= now) {
            L.in_next += byte_time;
            ++may;
        }
        n = may;
        if (n) L.in_count.moved(n, now);
    }
    if (n == 0) return;
    // In the sentence modes the bytes are still taken from the queue, only logged instead of
    // answered. Left there, they would pile up and keep a hang-up from being handled.
    if (L.iface == Interface::garmin) receiver_input(r, L.in.data() + L.in_pos, n);
    else receiver_log(r, "ignored %zu bytes", n);
    L.in_pos += n;
    // The buffer is cleared once everything is taken; until then `in_pos` moves on without
    // shifting bytes. An empty buffer is also how run() recognises an idle line.
    if (L.in_pos == L.in.size()) {
        L.in.clear();
        L.in_pos = 0;
    }
}

// Writes what may go now; what the device does not take waits for the next turn.
// Returns true when the device is full (wait for it to take more).
bool give_output(Loop& L, Receiver& r) {
    if (L.pace && L.out_idle && !r.out.empty()) {
        // A byte ready on an idle line: its schedule starts now.
        auto now = Clock::now();
        // A schedule already ahead of the present is kept. Moving it back would send a byte sooner
        // than the line could carry it.
        if (L.out_next < now) L.out_next = now;
        L.out_count.start(L.out_next);
        L.out_idle = false;
    }
    while (!r.out.empty()) {
        std::size_t n = r.out.size();
        Clock::time_point now{};
        if (L.pace) {
            now = Clock::now();
            std::size_t may = 0;
            // Works on a copy of the schedule, because the device may accept fewer bytes than are
            // due. out_next itself moves on further down, by what write() really took.
            auto t = L.out_next;
            while (may < n && t + byte_time <= now) {
                t += byte_time;
                ++may;
            }
            n = may;
            if (n == 0) return false;
        }
        // Sends up to close_at and not a byte beyond it: with close_at 100, 95 written and 20
        // waiting, 5 go out. The next round then finds n at 0 and returns, and run() ends the
        // session. A close_at of 0 sets no limit.
        if (r.close_at && L.written + n > r.close_at) n = static_cast<std::size_t>(r.close_at - L.written);
        if (n == 0) return false;
        ssize_t w = write(L.master, r.out.data(), n);
        if (w < 0) {
            if (errno == EAGAIN) {
                // The host has stopped reading: the line waits for it and starts
                // again, on its own schedule, once the device takes bytes.
                L.out_idle = true;
                return true;
            }
            // An interrupted write took nothing, so the bytes stay queued for the next turn. The
            // errors handled below drop the queue instead.
            if (errno == EINTR) return false;
            L.written += r.out.size();    // nobody on the other side: the bytes are lost
            r.out.clear();
            return false;
        }
        r.out.erase(r.out.begin(), r.out.begin() + w);
        L.written += static_cast<std::uint64_t>(w);
        if (L.pace) {
            L.out_next += byte_time * w;
            L.out_count.moved(static_cast<std::size_t>(w), now);
            // The burst ends when the queue runs empty; the host's answer time is measured from
            // here.
            if (r.out.empty()) L.out_done = Clock::now();
        }
    }
    L.out_idle = true;
    return false;
}

// Before the receiver disappears, the host gets the time to read what was sent: closing
// the master would throw away what is still waiting on the device side. Waits up to
// five seconds, looking every 10 ms after a first pause of 50 ms.
void wait_until_read(Loop& L) {
    // The device side is opened a second time because FIONREAD on it tells how many bytes the host
    // has yet to read. If it cannot be opened, the receiver leaves without waiting.
    int fd = open(L.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return;
    // The bytes reach the device's input queue a moment after the write.
    pollfd first{L.sigfd, POLLIN, 0};
    poll(&first, 1, 50);
    for (int k = 0; k < 500; ++k) {
        int pending = 0;
        if (ioctl(fd, FIONREAD, &pending) != 0 || pending == 0) break;
        pollfd s{L.sigfd, POLLIN, 0};
        // A stopping signal cuts the wait short. It is not read from the descriptor here, and need
        // not be, since run() returns right after this call.
        if (poll(&s, 1, 10) > 0) break;
    }
    close(fd);
}

// A hang-up is believed only when it is still there a moment later with nothing to
// read: the host may close and reopen the port between two exchanges, and the kernel
// can report a hang-up for an instant while it does.
bool hangup_confirmed(Loop& L) {
    pollfd s{L.sigfd, POLLIN, 0};
    if (poll(&s, 1, 20) > 0) return true;    // a signal: leave the decision to the loop
    pollfd probe{L.master, POLLIN, 0};
    poll(&probe, 1, 0);
    // Unread bytes outweigh the hang-up: with POLLIN set the result is false, and run() goes round
    // again to read them first.
    return (probe.revents & (POLLHUP | POLLERR)) && !(probe.revents & POLLIN);
}

// Serves the line until the end: 0 after a signal, after the receiver disappeared or after the
// host hung up without --stay, 1 when waiting fails. Each turn reads what has arrived, hands over
// the bytes that are due, queues sentences, writes, deals with a hang-up and then sleeps until the
// earliest deadline or event. The steps may restart the turn with `continue`, so each has to leave
// the state complete.
int run(Loop& L, Receiver& r) {
    bool connected = false;
    // A paced line waits for each byte time: ask the kernel to end those waits on
    // time rather than within its default slack of 50 microseconds.
    if (L.pace) prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    for (;;) {
        // Asks without waiting. The hang-up flag is kept for later in the turn, because a host may
        // write and close at once: its last bytes are read and handled before the hang-up is.
        pollfd probe{L.master, POLLIN, 0};
        poll(&probe, 1, 0);
        bool hup = probe.revents & (POLLHUP | POLLERR);
        if (probe.revents & POLLIN) {
            std::uint8_t buf[4096];
            for (;;) {
                ssize_t n = read(L.master, buf, sizeof buf);
                // Ends the reading both when nothing is left and when the device side is closed,
                // which Linux reports as a read error on the master.
                if (n <= 0) break;
                connected = true;
                if (L.pace && L.in_pos >= L.in.size()) {
                    // Bytes on an idle line: they arrive one byte time apart from now.
                    auto now = Clock::now();
                    // Keeps a schedule that is still ahead, as give_output() does for the other
                    // direction.
                    if (L.in_next < now) L.in_next = now;
                    L.in_count.start(L.in_next);
                    if (L.out_done && L.answers.size() < (1u << 22)) {
                        auto us = std::chrono::duration_cast<std::chrono::microseconds>(now - *L.out_done).count();
                        // Longer times are cut to the largest 32-bit value, about 71 minutes in
                        // microseconds, instead of wrapping to a small one.
                        L.answers.push_back(static_cast<std::uint32_t>(std::min<long long>(us, UINT32_MAX)));
                    }
                    // Cleared even when no answer was recorded, so that one burst gives at most
                    // one answer time and the host's later bytes are not measured against it.
                    L.out_done.reset();
                }
                // Once the buffer has reached 1 MiB, further bytes are read and dropped. Reading
                // goes on so that the host's writes do not block. Bytes already taken still count
                // towards the size until the buffer is emptied.
                if (L.in.size() < (1u << 20)) L.in.insert(L.in.end(), buf, buf + n);
            }
        }
        // No hang-up means that somebody has the device open, even a host that has sent nothing
        // yet. The sentence modes depend on this, as they must start without being asked.
        if (!hup) connected = true;
        if (L.hold_until && Clock::now() >= *L.hold_until) L.hold_until.reset();
        const bool holding = L.hold_until.has_value();
        if (!holding) take_input(L, r);
        // A pause asked for while the input was handled becomes a deadline once, and is zeroed so
        // that it does not start again. The `continue` skips give_output() in this turn too, so
        // bytes queued before the pause wait as well.
        if (r.hold_ms) {
            L.hold_until = Clock::now() + std::chrono::milliseconds(r.hold_ms);
            r.hold_ms = 0;
            receiver_log(r, "  holding for %u ms", r.capabilities_delay_ms);
            continue;
        }
        // Disarmed while nobody is connected, so each new connection gets its own delay before the
        // first sentences.
        if (!connected) L.burst_armed = false;
        if (connected && !L.burst_armed) {
            // The first burst a moment after the host opens the port, once it has
            // set the line up and flushed it.
            L.next_burst = Clock::now() + std::chrono::milliseconds(300);
            L.burst_armed = true;
        }
        if (L.iface != Interface::garmin && connected && Clock::now() >= L.next_burst) {
            const std::uint32_t t = r.data.time_fixed ? r.data.time : receiver_time_now();
            Bytes burst = nmea_burst(r.data, t);
            if (L.iface == Interface::nmea4800) burst = as_read_at_double_rate(burst);
            r.out.insert(r.out.end(), burst.begin(), burst.end());
            // These bytes go into the output queue directly, so the total has to be raised here by
            // hand. The hang-up code sets `written` from it, and a total left behind would make
            // the two disagree.
            r.queued_total += burst.size();
            // Counted from the present rather than from the time that was due, so a late turn is
            // not followed by a run of sentences catching up.
            L.next_burst = Clock::now() + L.burst_every;
        }
        // While holding, give_output() is not called and `full` is false. The wait below then goes
        // by the end of the hold and does not ask for room in the device.
        const bool full = !holding && give_output(L, r);
        if (r.close_at && L.written >= r.close_at) {
            wait_until_read(L);
            receiver_log(r, "disappearing");
            return 0;
        }
        // A hang-up has to wait until the input is used up. On a paced line the host may be gone
        // while its last bytes are still arriving by the schedule, and they are handled as if it
        // were there.
        if (hup && L.in_pos >= L.in.size()) {
            if (connected && !hangup_confirmed(L)) continue;
            if (connected) {
                receiver_hangup(r);
                L.written = r.queued_total;     // what was still queued is gone
                L.in.clear();
                L.in_pos = 0;
                // With this cleared, the hang-up is handled once. Under --stay the loop then looks
                // every 50 ms until the device is opened again, with the receiver's data kept.
                connected = false;
                if (!L.stay) return 0;
            }
            // Nobody has the device open: look again in a while.
            pollfd s{L.sigfd, POLLIN, 0};
            if (poll(&s, 1, 50) > 0 && signal_pending(L.sigfd, r)) return 0;
            continue;
        }
        // Wait for the next byte time to the nanosecond (a poll in whole milliseconds
        // would stretch each 1.04 ms byte to 2 ms).
        // The last byte of a burst is waited for early and then spun for: the lateness
        // of a wake-up inside a burst is made up by the bytes after it, that of the
        // last byte would add to the transfer.
        std::optional<Clock::time_point> until, last_byte;
        // Keeps the earliest of the deadlines offered. If none is offered, `until` stays empty and
        // ppoll waits for an event without a time limit.
        auto sooner = [&until](Clock::time_point t) { if (!until || t < *until) until = t; };
        if (holding) sooner(*L.hold_until);
        if (L.iface != Interface::garmin) sooner(L.next_burst);
        if (L.pace) {
            if (L.in_pos < L.in.size()) {
                sooner(L.in_next + byte_time);
                if (L.in.size() - L.in_pos == 1) last_byte = L.in_next + byte_time;
            }
            if (!r.out.empty() && !full) {
                sooner(L.out_next + byte_time);
                if (r.out.size() == 1 && (!last_byte || L.out_next + byte_time < *last_byte))
                    last_byte = L.out_next + byte_time;
            }
            // The due time in `last_byte` was also offered to `until`, so `until` is set here and
            // the two differ only if something else is due sooner. For a last byte due in 1.04 ms
            // the sleep is cut to about 0.24 ms, and the next turn spins for the rest.
            if (last_byte && *last_byte == *until) {
                if (*until - Clock::now() <= spin_time) {
                    while (Clock::now() < *until) {
                    }
                    continue;
                }
                until = *until - spin_time;
            }
        }
        pollfd p[2] = {{L.sigfd, POLLIN, 0}, {L.master, POLLIN, 0}};
        // Room in the device is of interest only when output is stuck on it. A paced line that is
        // merely waiting for its next byte time would find the device ready at once, and the loop
        // would run without sleeping.
        if (!holding && !r.out.empty() && (!L.pace || full)) p[1].events |= POLLOUT;
        if (hup) {
            p[1].fd = -1;     // a hung-up master is always "ready": do not wait on it
            sooner(Clock::now() + std::chrono::milliseconds(50));
        }
        timespec ts{};
        if (until) ts = time_until(*until);
        int n = ppoll(p, 2, until ? &ts : nullptr, nullptr);
        // An interrupted wait is no failure: the loop starts another turn and works out its
        // deadlines afresh.
        if (n < 0 && errno != EINTR) return 1;
        if (n > 0 && (p[0].revents & POLLIN) && signal_pending(L.sigfd, r)) return 0;
    }
}

}  // namespace

// Reads the options, settles the model, fills the receiver's contents, and then serves on USB or
// on the pseudo-terminal. The exit status is 2 for a bad argument or data file and 1 when the
// system refuses something. Settings that depend on one another are checked after the option loop,
// so the options may come in any order.
int main(int argc, char** argv) {
    // --version without a value is the program's version; with one (a
    // receiver's software version, never starting with '-') the older
    // spelling of --sw-version.
    for (int i = 1; i < argc; ++i) {
        // Nothing after a bare "--" is an option. This search has to run before getopt_long, whose
        // table gives "version" a required value and would report an error when it is missing.
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--version") == 0 && (i + 1 == argc || argv[i + 1][0] == '-')) {
            std::printf("gpssim %s\n", PACKAGE_VERSION_TEXT);
            return 0;
        }
    }
    enum {
        // Numbered from 1000 to stay clear of the character codes that getopt_long also returns,
        // 'h' and '?' among them.
        O_CLASS = 1000, O_MODEL, O_PRODUCT, O_VERSION, O_ID, O_EXTRA, O_DATA, O_EMPTY, O_TIME, O_PRINT,
        O_SAVE, O_LOG, O_LINK, O_STAY, O_PACE, O_CORRUPT, O_DROP, O_DOUBLE, O_SILENT, O_UNKNOWN,
        O_GARBAGE, O_DISAPPEAR, O_NAK, O_NAK_UPLOADS, O_SILENT_AFTER, O_INTERFACE, O_HELP, O_PROTOCOLS, O_EXT_PRODUCT,
        O_ANSWERS, O_CAPS_AFTER, O_NO_CAPS,
        O_USB, O_USB_DRIVER, O_USB_DENIED, O_USB_EMPTY, O_NO_SESSION, O_UNIT_ID, O_STALL, O_SHORT, O_OVERSIZE, O_UNPLUG_UPLOAD,
    };
    static const option longopts[] = {
        {"class", required_argument, nullptr, O_CLASS},
        {"model", required_argument, nullptr, O_MODEL},
        {"product", required_argument, nullptr, O_PRODUCT},
        {"sw-version", required_argument, nullptr, O_VERSION},
        {"version", required_argument, nullptr, O_VERSION},   // the older spelling
        {"id", required_argument, nullptr, O_ID},
        {"extra", required_argument, nullptr, O_EXTRA},
        {"data", required_argument, nullptr, O_DATA},
        {"empty", no_argument, nullptr, O_EMPTY},
        {"time", required_argument, nullptr, O_TIME},
        {"print-data", no_argument, nullptr, O_PRINT},
        {"save", required_argument, nullptr, O_SAVE},
        {"log", required_argument, nullptr, O_LOG},
        {"link", required_argument, nullptr, O_LINK},
        {"stay", no_argument, nullptr, O_STAY},
        {"pace", no_argument, nullptr, O_PACE},
        {"answers", required_argument, nullptr, O_ANSWERS},
        {"corrupt", required_argument, nullptr, O_CORRUPT},
        {"drop", required_argument, nullptr, O_DROP},
        {"double", required_argument, nullptr, O_DOUBLE},
        {"silent-from", required_argument, nullptr, O_SILENT},
        {"unknown", required_argument, nullptr, O_UNKNOWN},
        {"garbage", required_argument, nullptr, O_GARBAGE},
        {"disappear", required_argument, nullptr, O_DISAPPEAR},
        {"nak", required_argument, nullptr, O_NAK},
        {"nak-uploads", required_argument, nullptr, O_NAK_UPLOADS},
        {"silent-after", required_argument, nullptr, O_SILENT_AFTER},
        {"interface", required_argument, nullptr, O_INTERFACE},
        {"help", no_argument, nullptr, O_HELP},
        {"protocols", required_argument, nullptr, O_PROTOCOLS},
        {"ext-product", no_argument, nullptr, O_EXT_PRODUCT},
        {"capabilities-after", required_argument, nullptr, O_CAPS_AFTER},
        {"no-capabilities", no_argument, nullptr, O_NO_CAPS},
        {"usb", no_argument, nullptr, O_USB},
        {"usb-driver", required_argument, nullptr, O_USB_DRIVER},
        {"usb-denied", no_argument, nullptr, O_USB_DENIED},
        {"usb-empty-bus", no_argument, nullptr, O_USB_EMPTY},
        {"no-session", no_argument, nullptr, O_NO_SESSION},
        {"unit-id", required_argument, nullptr, O_UNIT_ID},
        {"stall", required_argument, nullptr, O_STALL},
        {"short", required_argument, nullptr, O_SHORT},
        {"oversize", required_argument, nullptr, O_OVERSIZE},
        {"unplug-upload", required_argument, nullptr, O_UNPLUG_UPLOAD},
        {nullptr, 0, nullptr, 0},
    };

    Preset preset;
    // The default receiver is filled in before the options are read; --class overwrites it. Later
    // code can therefore use `preset` without asking whether the option was given.
    find_preset("3", preset);
    std::string model_name, id_text, extra, data_path, time_text, log_path, link_path, save_path, answers_path;
    // -1 marks an option that was not given, since 0 is a product number and a version the user
    // may ask for.
    int product = -1, version = -1;
    bool empty = false, print = false, have_protocols = false;
    std::vector<ProtocolEntry> protocols;
    Loop L;
    Receiver r;
    bool usb = false, usb_faults = false;
    UsbOptions usb_options;
    // Returns the exit status, so that an error can be reported and main left in one statement.
    auto fail = [](const char* what, const char* arg) {
        std::fprintf(stderr, "gpssim: bad %s: %s\n", what, arg ? arg : "");
        return 2;
    };
    int c;
    while ((c = getopt_long(argc, argv, "h", longopts, nullptr)) != -1) {
        unsigned long n;
        // Made anew for each option, so a repeated fault does not inherit the parameter of the one
        // before it.
        Fault f;
        switch (c) {
        case O_CLASS: {
            // Going through the number brings different spellings to one label: "03" is looked up
            // as "3". What is not a number up to 16 is looked up as it was typed, which is how the
            // named receivers are found.
            const std::string label = parse_uint(optarg, 16, n) ? std::to_string(n) : std::string(optarg);
            if (!find_preset(label, preset))
                return fail("class (0-16, legend, gpsmap76, vistahcx, gpsmap60csx)", optarg);
            break;
        }
        case O_PROTOCOLS:
            if (!parse_protocols(optarg, protocols)) return fail("protocols", optarg);
            have_protocols = true;
            break;
        case O_EXT_PRODUCT: r.model.ext_product = true; break;
        case O_CAPS_AFTER:
            if (!parse_uint(optarg, 60000, n)) return fail("milliseconds", optarg);
            r.capabilities_delay_ms = static_cast<unsigned>(n);
            break;
        case O_NO_CAPS: r.model.hide_capabilities = true; break;
        case O_MODEL: model_name = optarg; break;
        case O_PRODUCT:
            if (!parse_uint(optarg, 65535, n)) return fail("product number", optarg);
            product = static_cast<int>(n);
            break;
        case O_VERSION:
            if (!parse_version(optarg, version)) return fail("version", optarg);
            break;
        case O_ID: id_text = optarg; break;
        case O_EXTRA: extra = optarg; break;
        case O_DATA: data_path = optarg; break;
        case O_EMPTY: empty = true; break;
        case O_TIME: time_text = optarg; break;
        case O_PRINT: print = true; break;
        case O_SAVE: save_path = optarg; break;
        case O_LOG: log_path = optarg; break;
        case O_LINK: link_path = optarg; break;
        case O_STAY: L.stay = true; break;
        case O_PACE: L.pace = true; break;
        case O_ANSWERS: answers_path = optarg; break;
        case O_CORRUPT:
        case O_DROP:
        case O_DOUBLE:
        case O_SILENT:
        case O_UNKNOWN:
        case O_GARBAGE:
        case O_DISAPPEAR: {
            Fault::Kind k = c == O_CORRUPT ? Fault::Kind::corrupt
                          : c == O_DROP ? Fault::Kind::drop
                          : c == O_DOUBLE ? Fault::Kind::duplicate
                          : c == O_SILENT ? Fault::Kind::silent
                          : c == O_UNKNOWN ? Fault::Kind::unknown_id
                          : c == O_GARBAGE ? Fault::Kind::garbage
                          : Fault::Kind::disappear;
            if (!parse_fault(k, optarg, f)) return fail("fault", optarg);
            r.faults.push_back(f);
            break;
        }
        case O_USB: usb = true; break;
        case O_USB_DRIVER: usb_options.kernel_driver = optarg; break;
        case O_USB_DENIED: usb_options.denied = true; break;
        case O_USB_EMPTY: usb_options.empty_bus = true; break;
        case O_NO_SESSION: usb_options.no_session = true; break;
        case O_UNIT_ID:
            if (!parse_uint(optarg, 0xFFFFFFFFUL, n)) return fail("unit ID", optarg);
            usb_options.unit_id = static_cast<std::uint32_t>(n);
            break;
        case O_UNPLUG_UPLOAD:
            if (!parse_selector(optarg, r.unplug_upload)) return fail("record", optarg);
            // Remembered instead of refused on the spot, because --usb may still follow on the
            // command line.
            usb_faults = true;
            break;
        case O_STALL:
        case O_SHORT:
        case O_OVERSIZE: {
            const std::string arg = optarg;
            const std::size_t comma = arg.find(',');
            f.kind = c == O_STALL ? Fault::Kind::stall : c == O_SHORT ? Fault::Kind::short_packet : Fault::Kind::oversize;
            if (!parse_selector(arg.substr(0, comma), f.at)) return fail("fault", optarg);
            if (comma != std::string::npos) {
                // Of these three only --stall takes a count after the comma, so "23/2,3" is
                // accepted for it and refused for --short and --oversize. A count of 0 is refused
                // as well.
                if (c != O_STALL || !parse_uint(arg.substr(comma + 1).c_str(), 1000, n) || n == 0)
                    return fail("fault", optarg);
                f.times = static_cast<unsigned>(n);
            }
            r.faults.push_back(f);
            usb_faults = true;
            break;
        }
        case O_NAK:
            if (!parse_uint(optarg, 1000000, n)) return fail("count", optarg);
            r.nak_commands = static_cast<unsigned>(n);
            break;
        case O_SILENT_AFTER:
            if (!parse_uint(optarg, 1000000000UL, n) || n == 0) return fail("count", optarg);
            r.silent_after = static_cast<unsigned>(n);
            break;
        case O_NAK_UPLOADS: {
            const std::string arg = optarg;
            const std::size_t comma = arg.find(',');
            if (!parse_uint(arg.substr(0, comma).c_str(), 1000000, n)) return fail("count", optarg);
            r.nak_uploads = static_cast<unsigned>(n);
            // In "2,23/1" the part after the comma is a selector of its own: two records are
            // refused, beginning with the first whose id is 23h. Without it the starting point
            // keeps its default.
            if (comma != std::string::npos && !parse_selector(arg.substr(comma + 1), r.nak_uploads_from))
                return fail("record", optarg);
            break;
        }
        case O_INTERFACE: {
            const std::string arg = optarg;
            const std::size_t comma = arg.find(',');
            if (!parse_interface(arg.substr(0, comma), L.iface)) return fail("interface", optarg);
            if (comma != std::string::npos) {
                char* end = nullptr;
                const double seconds = std::strtod(arg.c_str() + comma + 1, &end);
                // strtod also reads "nan", which would pass both range tests because comparisons
                // with it are false; isfinite() stops it. A value of 0.5 gives 500 ms, and the
                // lower limit of 0.05 gives 50 ms.
                if (!end || *end != '\0' || !std::isfinite(seconds) || seconds < 0.05 || seconds > 3600)
                    return fail("interface", optarg);
                L.burst_every = std::chrono::milliseconds(std::lround(seconds * 1000));
            }
            break;
        }
        case 'h':
        case O_HELP:
            usage(stdout);
            return 0;
        default:
            usage(stderr);
            return 2;
        }
    }
    if (optind < argc) return fail("argument", argv[optind]);
    if (!answers_path.empty() && !L.pace) return fail("option (--answers needs --pace)", answers_path.c_str());
    if (!usb && (usb_faults || usb_options.denied || usb_options.empty_bus || usb_options.no_session ||
                 !usb_options.kernel_driver.empty()))
        return fail("option (a USB fault or setting needs --usb)", "");
    if (usb && (L.pace || !link_path.empty() || L.iface != Interface::garmin))
        return fail("option (--pace, --link and --interface are the serial link's)", "");

    // The model named (by --model, else by the preset) is looked up in the model table;
    // one the table does not know takes the preset's product number and capability record.
    r.model.version = version >= 0 ? version : preset.version;
    if (model_name.empty()) model_name = preset.name;
    const ModelRow* row = find_model(model_name, r.model.version);
    // `row` stays null for an unknown model and goes to choose_layouts() that way, while `known`
    // falls back to the preset's row. It is used without a test, so the name and version of each
    // preset must be found in the model table.
    const ModelRow* known = row ? row : find_model(preset.name, preset.version);
    r.model.product = product >= 0 ? product : known->product;
    // A --protocols text is kept, even an empty list, because the flag is tested and not the list.
    if (!have_protocols && known->protocols) parse_protocols(known->protocols, protocols);
    r.model.text = !id_text.empty() ? id_text
                 : strprintf("%s Software Version %d.%02d", model_name.c_str(), r.model.version / 100,
                             r.model.version % 100);
    r.model.extra = extra;
    r.model.protocols = protocols;
    choose_layouts(r.model, row);

    // A data file takes precedence over --empty when both are given.
    if (!data_path.empty()) {
        ReceiverData d;
        const ReceiverData defaults = builtin_data();
        // Set before loading, so a file without position or voltage lines still leaves the
        // receiver with usable values, and one that has them replaces these.
        d.pos_lat = defaults.pos_lat;
        d.pos_lon = defaults.pos_lon;
        d.volts_int = defaults.volts_int;
        d.volts_ext = defaults.volts_ext;
        std::vector<std::string> errors;
        bool ok = load_text_file(data_path, d, errors);
        // Messages are printed whether or not loading succeeded; the result alone decides whether
        // to stop.
        for (const std::string& e : errors) std::fprintf(stderr, "gpssim: %s\n", e.c_str());
        if (!ok) return 2;
        r.data = d;
    } else if (!empty) {
        r.data = builtin_data();
        if (r.model.announces()) add_newer_details(r.data);
    } else {
        // An empty receiver holds no lists, but it still has a position and voltages to report.
        const ReceiverData defaults = builtin_data();
        r.data.pos_lat = defaults.pos_lat;
        r.data.pos_lon = defaults.pos_lon;
        r.data.volts_int = defaults.volts_int;
        r.data.volts_ext = defaults.volts_ext;
    }
    // Comes after the contents are in place, so --time replaces a time given in the data file.
    if (!time_text.empty()) {
        std::uint32_t t;
        if (!parse_date_text(time_text, t)) return fail("time", time_text.c_str());
        r.data.time_fixed = true;
        r.data.time = t;
    }
    // Printing ends here, before a log file is opened or a device made.
    if (print) {
        std::fputs(data_text(r.data, true).c_str(), stdout);
        return 0;
    }

    if (!log_path.empty()) {
        r.log = log_path == "-" ? stderr : std::fopen(log_path.c_str(), "w");
        if (!r.log) return fail("log file", log_path.c_str());
    }
    r.save_path = save_path;

    // The stopping signals are read from a descriptor in the main loop, never handled.
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    // Without the block the signals would take their default action and end the process before
    // they could be read from the descriptor. The save and the removal of the link would then be
    // skipped. Blocking comes before the device is made, so a signal arriving during the setup
    // waits for the loop.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // A write to a closed pipe, such as a log reader that has gone, then fails with an error
    // instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    L.sigfd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (L.sigfd < 0) {
        std::perror("gpssim: signalfd");
        return 1;
    }

    if (usb) {
        // run_usb() gets the same signal descriptor. The steps after it match the end of the
        // serial path: save, last log line, close the log.
        int rc = run_usb(r, usb_options, L.sigfd);
        receiver_save(r);
        receiver_log(r, "stopped");
        if (r.log && r.log != stderr) std::fclose(r.log);
        return rc;
    }

    std::string& slave = L.slave;
    L.master = open_pty(slave);
    if (L.master < 0) {
        std::perror("gpssim: pseudo-terminal");
        return 1;
    }
    if (!link_path.empty()) {
        // symlink() fails when the path exists, so a link left from an earlier run is removed
        // first. Whatever file is at that path goes with it.
        unlink(link_path.c_str());
        if (symlink(slave.c_str(), link_path.c_str()) != 0) {
            std::perror("gpssim: link");
            return 1;
        }
    }
    receiver_log(r, "receiver: \"%s\" product %d version %d, %s, on %s", r.model.text.c_str(), r.model.product,
                 r.model.version, r.model.description.c_str(), slave.c_str());
    // Printed after the line is set up and the link made, so a program that waits for this line
    // can use either at once. Output to a pipe is buffered, and without the flush the reader would
    // wait while the simulator serves.
    std::printf("%s\n", slave.c_str());
    std::fflush(stdout);

    int rc = run(L, r);
    if (L.pace) {
        auto figures = [&r](const char* what, const PaceCount& count) {
            double busy = std::chrono::duration<double>(count.busy).count();
            // What the bytes would take back to back: 960 bytes come to about 1 s. The difference
            // from the measured time is what the pacing added.
            double wire = std::chrono::duration<double>(byte_time * count.bytes).count();
            receiver_log(r, "pace: %s %llu bytes in %.6f s of line time, wire time %.6f s", what,
                         static_cast<unsigned long long>(count.bytes), busy, wire);
        };
        figures("sent", L.out_count);
        figures("took", L.in_count);
        if (!L.answers.empty()) {
            std::vector<std::uint32_t>& a = L.answers;   // not needed after this
            std::sort(a.begin(), a.end());
            const double sum = std::accumulate(a.begin(), a.end(), 0.0);
            // Needs sorted values and at least one of them, or size() - 1 would wrap. The position
            // is cut down to a whole index: with 10 values the median is at 4.5, which gives index
            // 4, the lower of the middle two.
            auto at = [&a](double q) { return a[static_cast<std::size_t>(q * static_cast<double>(a.size() - 1))]; };
            receiver_log(r, "pace: %zu answers, microseconds after the last byte sent: mean %.1f, median %u, 90%% %u, 99%% %u, longest %u",
                         a.size(), sum / static_cast<double>(a.size()), at(0.5), at(0.9), at(0.99), a.back());
        }
        if (!answers_path.empty()) {
            std::string text;
            for (std::uint32_t us : L.answers) text += std::to_string(us) + "\n";
            if (!write_file_atomic(answers_path, text)) {
                std::fprintf(stderr, "gpssim: cannot write the answer times to %s\n", answers_path.c_str());
                // A failed write turns success into 1, but does not hide a status the loop has
                // already set.
                if (rc == 0) rc = 1;
            }
        }
    }
    receiver_save(r);
    close(L.master);
    // Once the master is closed the device is gone, and the link would point at nothing or at a
    // later terminal with the same number.
    if (!link_path.empty()) unlink(link_path.c_str());
    receiver_log(r, "stopped");
    // Standard error was not opened here, so it is left open.
    if (r.log && r.log != stderr) std::fclose(r.log);
    return rc;
}
