// SPDX-License-Identifier: MIT
// The serial driver on a pseudo-terminal: device selection, "UART not
// found" and what it says about the device, the lock against a second
// converter, line settings and their restoration, the rings and counters.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>

#include "platform/converter/serial.h"
#include "test_gps_peer.h"

using gpstest::Rec;

namespace {

// Waits (bounded) until the driver has received `total` bytes in all.
bool wait_received(uint32_t total) {
    for (int i = 0; i < 1000; ++i) {
        if (com_stats().rx_interrupts >= total) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

Rec read_master(int fd, size_t n) {
    Rec got;
    uint8_t buf[512];
    for (int i = 0; i < 500 && got.size() < n; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        ssize_t k = ::read(fd, buf, sizeof buf);
        if (k > 0) got.insert(got.end(), buf, buf + k);
    }
    return got;
}

}  // namespace

TEST(GpsSerial, DevicePaths) {
    unsetenv("QARN_COM1");
    unsetenv("QARN_COM3");
    EXPECT_EQ(com_device_path(0), "/dev/ttyS0");
    EXPECT_EQ(com_device_path(3), "/dev/ttyS3");
    setenv("QARN_COM3", "/dev/pts/42", 1);
    EXPECT_EQ(com_device_path(2), "/dev/pts/42");
    EXPECT_EQ(com_device_path(0), "/dev/ttyS0");
    // As the line after a failed link names them.
    EXPECT_EQ(com_device_origin(2), "/dev/pts/42 (QARN_COM3)");
    EXPECT_EQ(com_device_origin(0), "/dev/ttyS0 (COM1, QARN_COM1 not set)");
    unsetenv("QARN_COM3");
}

TEST(GpsSerial, NoTerminalNoPort) {
    EXPECT_EQ(com_open("/nonexistent/tty"), ENOENT);
    EXPECT_EQ(com_open("/dev/null"), ENOTTY);
    EXPECT_EQ(com_open_error_text(ENOTTY), "not a terminal (serial device)");
    EXPECT_EQ(com_open_error_text(EACCES), "Permission denied");
    EXPECT_FALSE(com_is_open());
    com_close();   // nothing to close: no effect
}

TEST(GpsSerial, RawLineAndRestoredSettings) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);
    ASSERT_EQ(com_open(pty.slave_name), 0);
    com_set_line(9600, 3);
    termios during{};
    ASSERT_EQ(tcgetattr(pty.slave, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(during.c_oflag & OPOST);
    EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(during.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetispeed(&during), static_cast<speed_t>(B9600));

    com_emergency_restore();   // the fault handler's restore: settings back, port still open
    termios restored{};
    ASSERT_EQ(tcgetattr(pty.slave, &restored), 0);
    EXPECT_TRUE(restored.c_lflag & ICANON);
    EXPECT_TRUE(com_is_open());

    com_close();
    EXPECT_FALSE(com_is_open());
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    com_close();   // twice: no effect
}

TEST(GpsSerial, BitRateZeroLeavesTheRate) {
    // (A pseudo-terminal keeps 8 bits without parity whatever is asked, so
    // only the bit rate can be seen here.)
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    com_set_line(4800, 3);
    termios t{};
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    com_set_line(0, 3);
    ASSERT_EQ(tcgetattr(pty.slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    com_close();
}

TEST(GpsSerial, ReceiveRingHolds511AndCountsTheRest) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    EXPECT_EQ(com_rx_count(), 0);
    EXPECT_EQ(com_get_byte(), 0);   // empty ring
    PortStats s0 = com_stats();
    Rec bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    gpstest::write_all(pty.master, bytes);
    ASSERT_TRUE(wait_received(s0.rx_interrupts + 600));
    PortStats s1 = com_stats();
    EXPECT_EQ(com_rx_count(), 511);
    EXPECT_EQ(s1.rx_overruns - s0.rx_overruns, 89);
    EXPECT_EQ(s1.rx_high_water, 511);
    EXPECT_TRUE(com_wait_rx(0));
    for (size_t i = 0; i < 511; ++i) ASSERT_EQ(com_get_byte(), bytes[i]) << i;
    EXPECT_EQ(com_rx_count(), 0);
    EXPECT_FALSE(com_wait_rx(1));
    com_close();
}

// Bytes that come in after a caller's wait, with nobody waiting, are taken
// at the next call; they fill the ring in order, and the bytes the full ring
// drops are counted once each.
TEST(GpsSerial, BytesAfterAWaitFillTheRingInOrder) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    PortStats s0 = com_stats();
    Rec bytes(620);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 11 + 3);
    gpstest::write_all(pty.master, Rec(bytes.begin(), bytes.begin() + 300));
    ASSERT_TRUE(com_wait_rx(5000, 300));
    gpstest::write_all(pty.master, Rec(bytes.begin() + 300, bytes.begin() + 600));
    ASSERT_TRUE(wait_received(s0.rx_interrupts + 600));
    PortStats s1 = com_stats();
    EXPECT_EQ(com_rx_count(), 511);
    EXPECT_EQ(s1.rx_overruns - s0.rx_overruns, 89);
    for (size_t i = 0; i < 511; ++i) ASSERT_EQ(com_get_byte(), bytes[i]) << i;
    gpstest::write_all(pty.master, Rec(bytes.begin() + 600, bytes.end()));
    ASSERT_TRUE(com_wait_rx(5000, 20));
    for (size_t i = 600; i < bytes.size(); ++i) ASSERT_EQ(com_get_byte(), bytes[i]) << i;
    EXPECT_EQ(com_stats().rx_interrupts - s0.rx_interrupts, 620u);
    com_close();
}

TEST(GpsSerial, TransmitRingToTheDevice) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    PortStats s0 = com_stats();
    Rec bytes(300);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(255 - i);
    for (uint8_t b : bytes) ASSERT_TRUE(com_put_byte(b));
    EXPECT_TRUE(com_wait_tx_empty(5000));
    EXPECT_EQ(com_tx_count(), 0);
    EXPECT_EQ(read_master(pty.master, bytes.size()), bytes);
    PortStats s1 = com_stats();
    EXPECT_EQ(s1.tx_interrupts - s0.tx_interrupts, 300u);
    EXPECT_LE(s1.tx_high_water, 511);
    com_close();
}

// A caller's wait reads the device itself: bytes that trickle in at about
// the line's rate are all taken, in order and counted.
TEST(GpsSerial, WaitTakesBytesAsTheyTrickleIn) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    com_set_line(9600, 3);
    PortStats s0 = com_stats();
    Rec bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 1);
    std::thread sender([&] {
        for (uint8_t b : bytes) {
            gpstest::write_all(pty.master, Rec{b});
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
    });
    EXPECT_TRUE(com_wait_rx(5000, 10));
    EXPECT_TRUE(com_wait_rx(5000, 40));
    sender.join();
    ASSERT_EQ(com_rx_count(), 40);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(com_get_byte(), bytes[i]) << i;
    EXPECT_EQ(com_stats().rx_interrupts - s0.rx_interrupts, 40u);
    com_close();
}

// A receiver that hangs up after its last bytes: the wait ends without its
// count, and every byte that came before the hang-up is kept, in order.
TEST(GpsSerial, BytesBeforeAHangUpAreKept) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    Rec bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    const int master = pty.master;
    pty.master = -1;
    std::thread peer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));   // the wait is polling
        gpstest::write_all(master, bytes);
        // A pseudo-terminal's hang-up throws away what its other end has not
        // read yet: the bytes are in before it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(master);
    });
    const bool got = com_wait_rx(1000, 200);
    peer.join();
    EXPECT_FALSE(got);
    ASSERT_EQ(com_rx_count(), 100);
    for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(com_get_byte(), bytes[i]) << i;
    com_close();
}

// A device that takes nothing (the other end reads nothing): the transmit
// ring fills, the full ring is counted, and the send gives up after the
// stall time-out instead of waiting for good; the port then closes at once.
TEST(GpsSerial, ASendToADeviceThatTakesNothingStalls) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    ASSERT_EQ(com_open(pty.slave_name), 0);
    const uint16_t overruns = com_stats().tx_overruns;
    Rec block(4096, 0x55);
    bool sent = true;
    for (int i = 0; i < 64 && sent; ++i) sent = com_put_bytes(block.data(), block.size());
    EXPECT_FALSE(sent);
    EXPECT_NE(com_stats().tx_overruns, overruns);
    EXPECT_EQ(com_tx_count(), kComRingSize - 1);
    com_close();
    EXPECT_FALSE(com_is_open());
    EXPECT_FALSE(com_put_byte(0x55));   // a closed port takes nothing
}

namespace {

const char* kHolders = "Another program holds it, most often ModemManager, gpsd or another qarn: sudo fuser -v ";
const char* kDialout = "The user must be in the dialout group to use it: sudo adduser $USER dialout, then log in again\n";

// A folder of the test's own that every user may enter and read, with a
// copy of qarn in it.
struct OpenFolder {
    std::string dir, qarn;
    OpenFolder() {
        namespace fs = std::filesystem;
        dir = fs::temp_directory_path() / ("qarn-port-open-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec,
                        fs::perm_options::replace);
        qarn = dir + "/qarn";
        fs::copy_file(gpstest::qarn_path(), qarn);
    }
    ~OpenFolder() { std::filesystem::remove_all(dir); }
};

gid_t group_id(const char* name) {
    group* g = getgrnam(name);
    return g ? g->gr_gid : static_cast<gid_t>(-1);
}

}  // namespace

// Why a device cannot be opened, as the kernel decides it: qarn runs as the
// user nobody (setpriv, from root) with the groups of the row, against our
// own pseudo-terminal given the owner and mode of the row, a FIFO, a device
// in a folder nobody may enter, or a terminal another program has opened
// exclusively (TIOCEXCL, which binds every user but root).
TEST(GpsPortOpen, RefusalsSayWhatToDo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the devices' owners are set and qarn runs as nobody";
    if (!std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run qarn as nobody";
    const gid_t dialout = group_id("dialout"), tty = group_id("tty");
    if (dialout == static_cast<gid_t>(-1) || tty == static_cast<gid_t>(-1)) GTEST_SKIP() << "no dialout or tty group";
    passwd* nobody_entry = getpwuid(65534);
    const std::string nobody = nobody_entry ? nobody_entry->pw_name : "65534";
    const std::string d = std::to_string(dialout);
    OpenFolder folder;

    enum Device { kPty, kFifo, kClosedFolder, kExclusive };
    struct Row {
        const char* name;
        Device device;
        uid_t owner;
        gid_t group;
        mode_t mode;
        std::vector<std::string> ids;   // setpriv's group options for nobody
        std::string reason;             // the line after the device's name
        std::string advice;             // the lines after that; DEV stands for the device
    };
    const std::vector<std::string> alone = {"--regid=65534", "--clear-groups"};
    const std::vector<Row> rows = {
        {"a dialout device, the user outside dialout", kPty, 0, dialout, 0660, alone, "Permission denied", kDialout},
        {"a dialout device the group may only read", kPty, 0, dialout, 0640, alone, "Permission denied",
         "DEV belongs to root:dialout, mode 0640\n"},
        {"a device of group tty", kPty, 0, tty, 0620, alone, "Permission denied",
         "DEV belongs to root:tty, mode 0620\n"},
        {"a device of group root", kPty, 0, 0, 0660, alone, "Permission denied",
         "DEV belongs to root:root, mode 0660\n"},
        // The owner's bits alone count for the owner, whatever the group may.
        {"a dialout device, the user in dialout", kPty, 65534, dialout, 0060, {"--regid=65534", "--groups=" + d},
         "Permission denied", "DEV belongs to " + nobody + ":dialout, mode 0060\n"},
        {"a dialout device, dialout the user's own group", kPty, 65534, dialout, 0060, {"--regid=" + d, "--clear-groups"},
         "Permission denied", "DEV belongs to " + nobody + ":dialout, mode 0060\n"},
        {"a device in a folder closed to the user", kClosedFolder, 0, dialout, 0660, alone, "Permission denied", ""},
        {"a FIFO", kFifo, 0, 0, 0666, alone, "not a terminal (serial device)", ""},
        {"a terminal opened exclusively", kExclusive, 0, 0, 0666, alone, "Device or resource busy",
         std::string(kHolders) + "DEV shows which\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        gpstest::PtyPair pty;
        std::string device;
        const std::string closed = folder.dir + "/closed";
        if (row.device == kFifo) {
            device = folder.dir + "/fifo";
            ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
        } else if (row.device == kClosedFolder) {
            std::filesystem::create_directories(closed);
            chmod(closed.c_str(), 0700);
            device = closed + "/ttyUSB0";
            ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
        } else {
            ASSERT_TRUE(pty.open());
            device = pty.slave_name;
            if (row.device == kExclusive) {
                ASSERT_EQ(ioctl(pty.slave, TIOCEXCL), 0);
            }
        }
        ASSERT_EQ(chown(device.c_str(), row.owner, row.group), 0);
        ASSERT_EQ(chmod(device.c_str(), row.mode), 0);
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534"};
        argv.insert(argv.end(), row.ids.begin(), row.ids.end());
        argv.insert(argv.end(), {"--", folder.qarn, "-i", "G45W"});
        auto r = gpstest::run_child(argv, {"QARN_COM1=" + device});
        std::string advice = row.advice;
        for (size_t at; (at = advice.find("DEV")) != std::string::npos;) advice.replace(at, 3, device);
        EXPECT_EQ(r.code, 9);
        EXPECT_EQ(r.err, "Error opening COM1 port: UART not found\n" + device + ": " + row.reason + "\n" + advice);
        std::remove(device.c_str());
        std::filesystem::remove_all(closed);
    }
}

// Two runs on one port: the second (as root too) is refused while the first
// holds the port, with the first one's process id, and leaves the port's
// settings alone.
TEST(GpsPortOpen, SecondRunOnOnePortIsRefused) {
    gpstest::PtyPair pty;
    ASSERT_TRUE(pty.open());
    const std::vector<std::string> env = {"QARN_COM1=" + pty.slave_name};
    gpstest::Child first = gpstest::spawn_child({gpstest::qarn_path(), "-i", "G45D"}, env);
    ASSERT_GT(first.pid, 0);
    // Until the first holds the port (it then waits for a receiver that never answers).
    pid_t holder = 0;
    for (int i = 0; i < 2000 && holder == 0; ++i) {
        struct flock probe{};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(pty.slave, F_GETLK, &probe), 0);
        if (probe.l_type != F_UNLCK) holder = probe.l_pid;
        else std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(holder, first.pid);
    // Settings that qarn's own (9600 bit/s) cannot be mistaken for.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    cfsetispeed(&before, B19200);
    cfsetospeed(&before, B19200);
    before.c_lflag |= ICANON | ECHO;
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &before), 0);
    auto second = gpstest::run_child({gpstest::qarn_path(), "-v", "-i", "G45D"}, env);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    kill(first.pid, SIGTERM);
    auto r = gpstest::wait_child(first);
    EXPECT_EQ(second.code, 9);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "Error opening COM1 port: UART not found\n" + pty.slave_name + ": in use by process " +
                              std::to_string(first.pid) + "\n" + kHolders + pty.slave_name + " shows which\n");
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B19200));
    EXPECT_EQ(r.code, 1) << r.err;
}
