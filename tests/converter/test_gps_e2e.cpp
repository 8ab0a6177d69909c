// SPDX-License-Identifier: MIT
// The built qarn against a scripted receiver on a pseudo-terminal: whole
// runs of -i G45x and -o G45, their outputs, exit codes and the port's
// settings after signals.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "test_gps_peer.h"

using gpstest::Rec;
using gpstest::record;

namespace {

constexpr uint32_t kMay28 = 233783044;   // Wed May 28 19:44:04 1997
const int32_t k45 = gpstest::semis(45);
const Rec kIdRequest{0xFE, 0x01, 0x20};

Rec waypoint(const std::string& name, const std::string& comment) {
    Rec d = gpstest::waypoint_common(name, k45, -k45, kMay28, comment);
    d.push_back(1);   // Home
    d.push_back(0);   // with name
    return record(0x23, d);
}

class GpsRun : public ::testing::Test {
protected:
    gpstest::Peer peer;
    std::string dir;

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(gpstest::qarn_path())) << gpstest::qarn_path();
        ASSERT_TRUE(peer.open());   // answering starts with the first run, once set up
        dir = std::filesystem::temp_directory_path() / ("qarn-gps-e2e-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        peer.shutdown();
        std::filesystem::remove_all(dir);
    }
    std::vector<std::string> env() {
        peer.begin();
        return {"QARN_COM1=" + peer.pty.slave_name, "OS=Linux"};
    }
    gpstest::ChildResult qarn(std::vector<std::string> args) {
        args.insert(args.begin(), gpstest::qarn_path());
        return gpstest::run_child(args, env());
    }
    // Waits (bounded) until the child's standard output holds `n` lines.
    bool wait_lines(const std::string& path, size_t n) {
        for (int i = 0; i < 1000; ++i) {
            std::string s = gpstest::read_file(path);
            size_t lines = 0;
            for (char c : s) lines += c == '\n';
            if (lines >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

}  // namespace

TEST_F(GpsRun, DownloadWaypointsAndList) {
    peer.transfers[7] = {waypoint("ONE", "FIRST"), waypoint("TWO", "SECOND")};
    auto r = qarn({"-a", "-i", "G45W"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "W000 of 2\rW001\rW002\r\n");
    EXPECT_EQ(r.out,
              "# Data read from : GPS 12XL Software Version 3.02\n"
              "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
              "W  ONE    N45 00.0000 W045 00.0000 Wed May 28 19:44:04 1997 FIRST;25;3\n"
              "W  TWO    N45 00.0000 W045 00.0000 Wed May 28 19:44:04 1997 SECOND;25;3\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, {0x0A, 0x02, 0x07, 0x00}, {0x06, 0x02, 0x23, 0x00},
                                                {0x06, 0x02, 0x23, 0x00}, {0x06, 0x02, 0xFF, 0x00}}));
}

TEST_F(GpsRun, PortStatisticsAfterTheDownload) {
    peer.transfers[6] = {};
    auto r = qarn({"-v", "-i", "G45T"});
    EXPECT_EQ(r.code, 0) << r.err;
    // ID request 7 + command 8 + ACK 8 bytes sent; ACK, ID, ACK, count, EOF received.
    size_t id_frame = gpstest::frame(gpstest::id_record(302, "GPS 12XL Software Version 3.02")).size();
    size_t received = 8 + id_frame + 8 + 8 + 8;
    char expected[256];
    std::snprintf(expected, sizeof expected,
                  " Rcvr Ints: %5zu, Rcvr HiWtr: ", received);
    EXPECT_EQ(r.out.substr(0, std::strlen(expected)), expected) << r.out;
    EXPECT_NE(r.out.find(", Rcvr Overruns: 0\n Xmtr Ints:    23, Xmtr HiWtr: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", Xmtr Overruns: 0\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "GPS: No Track records to send\n");
}

TEST_F(GpsRun, TraceLog) {
    peer.transfers[7] = {};
    std::string log = dir + "/trace.txt";
    auto r = qarn({"-z", log, "-i", "G45W"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::string t = gpstest::read_file(log);
    const std::string start = "\nSending: Send ID\n10  fe  01  20  e1  10  03  \n"
                              "\nReceived:\n10  06  02  fe  00  fa  10  03  \nACK record\n";
    EXPECT_EQ(t.substr(0, start.size()), start);
    EXPECT_NE(t.find("ID record\n\nSending: GetGPSstart\n10  0a  02  07  00  ed  10  03  \n"), std::string::npos) << t;
    EXPECT_NE(t.find("Number of Records record\n\nSending: Ack\n"), std::string::npos) << t;
    EXPECT_EQ(t.substr(t.size() - 11), "EOF record\n");
}

TEST_F(GpsRun, UploadFromATextFile) {
    std::string in = dir + "/in.txt";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::fputs("W  HOME   N45 00.0000 W045 00.0000 Wed May 28 19:44:04 1997 MY HOUSE;25;3\n", f);
    std::fclose(f);
    auto r = qarn({"-i", in, "-o", "G45"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "W000 of 001\rW001\rW001\n");
    auto got = peer.records();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], kIdRequest);
    EXPECT_EQ(got[1], (Rec{0x1B, 0x02, 0x01, 0x00}));
    Rec d = gpstest::waypoint_common("HOME", k45, -k45, kMay28, "");
    for (size_t i = 0; i < 20; ++i) d[18 + i] = i < 8 ? static_cast<uint8_t>("MY HOUSE"[i]) : 0;
    d[18 + 16] = 0;
    d.push_back(1);
    d.push_back(0);
    EXPECT_EQ(got[2], record(0x23, d));
    EXPECT_EQ(got[3], (Rec{0x0C, 0x02, 0x07, 0x00}));
}

TEST_F(GpsRun, PowerOffWithoutInput) {
    auto r = qarn({"-o", "G45O"});
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_TRUE(peer.wait_records(2));
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, {0x0A, 0x02, 0x08, 0x00}}));
}

TEST_F(GpsRun, UartNotFound) {
    auto r = gpstest::run_child({gpstest::qarn_path(), "-3", "-i", "G45W"},
                                {"QARN_COM3=" + dir + "/no-such-device"});
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.err, "Error opening COM3 port: UART not found\n" + dir +
                         "/no-such-device: No such file or directory\n");
    r = gpstest::run_child({gpstest::qarn_path(), "-5", "2,0x2f8,3", "-i", "G45W"}, {"QARN_COM2=/dev/null"});
    EXPECT_EQ(r.code, 9);
    EXPECT_EQ(r.err, "Error opening COM2 port: UART not found\n/dev/null: not a terminal (serial device)\n");
}

TEST_F(GpsRun, CommandNeverAcknowledged) {
    peer.nak_commands = 8;
    auto r = qarn({"-i", "G45W"});
    EXPECT_EQ(r.code, 6);
    EXPECT_EQ(r.err, "Items received before the link failed: 0\nToo many NAKS in getGPSstart\n"
                     "Serial port: " + peer.pty.slave_name + " (QARN_COM1)\n");
    EXPECT_EQ(peer.records().size(), 9u);
}

TEST_F(GpsRun, TooManyBadRecords) {
    peer.transfers[7] = {waypoint("ONE", ""), waypoint("TWO", "")};
    peer.corrupt_always = 2;
    auto r = qarn({"-i", "G45W"});
    EXPECT_EQ(r.code, 6);
    // The first waypoint came in whole: it is listed.
    EXPECT_EQ(r.err, "W000 of 2\rW001\rW002\rItems received before the link failed: 1\n"
                     "qarn: Rcvd too many bad records, aborting\n"
                     "Serial port: " + peer.pty.slave_name + " (QARN_COM1)\n");
    EXPECT_NE(r.out.find("\nW  ONE "), std::string::npos) << r.out;
    size_t naks = 0;
    for (const auto& rec : peer.records()) naks += rec[0] == 0x15;
    EXPECT_EQ(naks, 7u);
}

TEST_F(GpsRun, InterruptDuringATransferRestoresThePort) {
    peer.handle([](gpstest::Peer& p, const Rec& rec) {
        if (rec[0] == 0xFE) p.answer(rec);   // identify, then say nothing
    });
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        peer.clear_records();
        termios before{};
        ASSERT_EQ(tcgetattr(peer.pty.slave, &before), 0);
        gpstest::Child c = gpstest::spawn_child({gpstest::qarn_path(), "-i", "G45W"}, env());
        ASSERT_TRUE(peer.wait_records(2));   // the ID request and the waypoint command
        kill(c.pid, sig);
        auto r = gpstest::wait_child(c);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, sig == SIGINT    ? "Catcher abort: Break or CNTL-C pressed\n"
                         : sig == SIGTERM ? "Catcher abort: Termination signal received\n"
                                          : "Catcher abort: Unknown reason\n");
        termios after{};
        ASSERT_EQ(tcgetattr(peer.pty.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_iflag, before.c_iflag);
        EXPECT_EQ(after.c_oflag, before.c_oflag);
    }
}

TEST_F(GpsRun, PositionUntilTheInputEnds) {
    Rec t{5, 28};
    gpstest::put16(t, 1997);
    gpstest::put16(t, 19);
    t.push_back(44);
    t.push_back(4);
    peer.time_rec = record(0x0E, t);
    Rec p;
    gpstest::putd(p, 45.0 * 0.017453292519943295);
    gpstest::putd(p, -75.5 * 0.017453292519943295);
    peer.position_rec = record(0x11, p);
    const std::string line = "T  N45 00.0000 W075 30.0000 Wed May 28 19:44:04 1997\n";

    // Standard input at its end: one report, then the run goes on.
    auto r = qarn({"-i", "G45P5"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, line);

    // From a pipe: reports every second until "x" comes.
    gpstest::Child c = gpstest::spawn_child({gpstest::qarn_path(), "-i", "G45P1"}, env(), true);
    ASSERT_TRUE(wait_lines(c.out_path, 2));
    ASSERT_EQ(::write(c.stdin_write, "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(c.pid, 0);
    r = gpstest::wait_child(c);
    EXPECT_EQ(r.code, 0) << r.err;
    ASSERT_GE(r.out.size(), 2 * line.size());
    EXPECT_EQ(r.out.substr(0, 2 * line.size()), line + line);
}

TEST_F(GpsRun, AlmanacFileUpload) {
    std::string in = dir + "/alm.txt";
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::fputs("**** Week 900 almanac for PRN-05 ***********\n"
               "ID:                          005\n"
               "Health:                      000\n", f);
    for (int i = 0; i < 10; ++i) std::fputs("Value:                       1.000000000e+00\n", f);
    std::fputs("week:                        900\n\n", f);
    std::fclose(f);
    auto r = qarn({"-i", in});
    EXPECT_EQ(r.code, 0) << r.err;
    // An almanac input does not identify the receiver: no ID request.
    auto got = peer.records();
    ASSERT_EQ(got.size(), 1u + 32u + 1u);
    EXPECT_EQ(got[0], (Rec{0x1B, 0x02, 0x20, 0x00}));
    EXPECT_EQ(got[5][2], 0x84);   // satellite 5: week 900
    EXPECT_EQ(got[5][3], 0x03);
    EXPECT_EQ(got[4][2], 0xFF);   // satellite 4: a filler
    EXPECT_EQ(got.back(), (Rec{0x0C, 0x02, 0x01, 0x00}));
}
