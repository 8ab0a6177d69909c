// SPDX-License-Identifier: MIT
// Packet layer: framing, DLE stuffing, checksums, NAKs, re-sends after a
// silence, the protocol error and the trace log; over a pseudo-terminal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "converter/core/settings.h"
#include "converter/gps/gps.h"
#include "converter/gps/link.h"
#include "converter/gps/packet.h"
#include "converter/gps/packet_testing.h"
#include "platform/converter/serial.h"
#include "test_child.h"
#include "test_gps_peer.h"

using gpstest::Rec;

namespace {

std::atomic<int64_t> fake_seconds{1000};
// Every reading of the clock is one second later: a silence passes at once.
int64_t fast_clock() { return fake_seconds.fetch_add(1); }

std::string hex(const Rec& r) { return hex_pairs(r.data(), r.size()); }

}  // namespace

// DLE, id, size, data, checksum, DLE ETX; a DLE among the size, data and
// checksum bytes is doubled.
TEST(GpsFrame, Framing) {
    struct Case {
        const char* what;
        Rec record, frame;
    } cases[] = {
        {"command", {0x0A, 0x02, 0x07, 0x00}, {0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03}},
        // sum 18h: checksum E8h
        {"data DLE", {0x06, 0x02, 0x10, 0x00}, {0x10, 0x06, 0x02, 0x10, 0x10, 0x00, 0xE8, 0x10, 0x03}},
        // sum F0h: checksum 10h
        {"checksum DLE", {0x0A, 0x02, 0xE4, 0x00}, {0x10, 0x0A, 0x02, 0xE4, 0x00, 0x10, 0x10, 0x10, 0x03}},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_record(c.record), c.frame) << c.what;
}

TEST(GpsFrame, StoredChecksumTest) {
    Rec good{0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03};
    EXPECT_TRUE(stored_packet_ok(good.data(), good.size()));
    Rec bad = good;
    bad[3] = 0x08;
    EXPECT_FALSE(stored_packet_ok(bad.data(), bad.size()));
    // Too short to hold id, size and checksum: never good.
    Rec stub{0x10, 0x03};
    EXPECT_FALSE(stored_packet_ok(stub.data(), stub.size()));
}

TEST(GpsFrame, HexPairs) {
    Rec r{0x00, 0x0a, 0xff};
    EXPECT_EQ(hex(r), "00  0a  ff  ");
}

TEST_F(GpsLinkTest, SendPacketQueuesTheFrameAndTracesIt) {
    peer.handle([](gpstest::Peer&, const Rec&) {});
    open_trace();
    open_gps_port();
    Rec rec{0x0A, 0x02, 0x07, 0x00};
    send_packet(rec, "GetGPSstart");
    ASSERT_TRUE(peer.wait_raw(8));
    EXPECT_EQ(peer.raw_bytes(), (Rec{0x10, 0x0A, 0x02, 0x07, 0x00, 0xED, 0x10, 0x03}));
    EXPECT_EQ(packet.ack_state, 0xFF);
    EXPECT_EQ(packet.last_sent_record, rec);
    EXPECT_EQ(trace_contents(), "\nSending: GetGPSstart\n10  0a  02  07  00  ed  10  03  \n");
}

TEST_F(GpsLinkTest, WindowsNtPacingSendsTheSameBytes) {
    peer.handle([](gpstest::Peer&, const Rec&) {});
    run.windows_nt = 1;
    open_gps_port();
    send_packet(Rec{0x0A, 0x02, 0x05, 0x00}, "Send GPS Time");
    ASSERT_TRUE(peer.wait_raw(8));
    EXPECT_EQ(peer.raw_bytes(), gpstest::frame(Rec{0x0A, 0x02, 0x05, 0x00}));
}

TEST_F(GpsLinkTest, ReceiveUnstuffsAndKeepsData1003) {
    // Data 10h 03h (sent 10h 10h 03h) must not end the packet; the checksum is 10h.
    Rec rec{0x99, 0x03, 0x10, 0x03, 0x41};
    Rec wire = gpstest::frame(rec);
    ASSERT_EQ(wire, (Rec{0x10, 0x99, 0x03, 0x10, 0x10, 0x03, 0x41, 0x10, 0x10, 0x10, 0x03}));
    peer.handle([](gpstest::Peer&, const Rec&) {});
    open_trace();
    open_gps_port();
    gpstest::write_all(peer.pty.master, wire);
    int n = receive_packet(1);
    ASSERT_EQ(n, 9);
    Rec stored(packet.packet_buffer.begin(), packet.packet_buffer.begin() + n);
    EXPECT_EQ(stored, (Rec{0x10, 0x99, 0x03, 0x10, 0x03, 0x41, 0x10, 0x10, 0x03}));
    EXPECT_EQ(packet.last_packet_ok, 1);
    EXPECT_EQ(packet.last_packet_length, 9);
    EXPECT_EQ(received_id(), 0x99);
    Bytes d = received_data();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], 0x10);
    EXPECT_EQ(d[1], 0x03);
    EXPECT_EQ(trace_contents(), "\nReceived:\n10  99  03  10  03  41  10  10  03  \n");
}

TEST_F(GpsLinkTest, CorruptPacketIsNakedAndTheRepeatAccepted) {
    Rec time_rec = gpstest::record(0x0E, {5, 28, 0xCD, 0x07, 19, 0, 44, 4});
    peer.handle([&](gpstest::Peer& p, const Rec& r) {
        if (r[0] == 0x0A) {
            p.send_corrupt(time_rec);
        } else if (r[0] == 0x15) {
            p.send(time_rec);
        }
    });
    open_trace();
    open_gps_port();
    packet.expected_record_id = 0x0E;
    send_packet(Rec{0x0A, 0x02, 0x05, 0x00}, "Send GPS Time");
    int n = receive_packet(1);
    EXPECT_EQ(n, 14);
    EXPECT_EQ(packet.bad_packets, 1);
    EXPECT_EQ(received_id(), 0x0E);
    auto got = peer.records();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], (Rec{0x15, 0x02, 0x0E, 0x00}));
    EXPECT_NE(trace_contents().find("\nSending: NAK\n10  15  02  0e  00  db  10  03  \n"),
              std::string::npos);
}

TEST_F(GpsLinkTest, SilentReceiverGetsFiveResends) {
    peer.handle([](gpstest::Peer&, const Rec&) {});
    open_trace();
    open_gps_port();
    packet_test_hooks.now = fast_clock;
    packet_test_hooks.wait_slice_ms = 1;
    Rec cmd{0x0A, 0x02, 0x07, 0x00};
    send_packet(cmd, "GetGPSstart");
    EXPECT_EQ(receive_packet(0), 0);
    EXPECT_EQ(packet.gps_no_response, 1);
    ASSERT_TRUE(peer.wait_records(6));
    auto got = peer.records();
    ASSERT_EQ(got.size(), 6u);
    for (const auto& r : got) EXPECT_EQ(r, cmd);
    std::string frame = "10  0a  02  07  00  ed  10  03  \n";
    std::string expected = "\nSending: GetGPSstart\n" + frame;
    for (int i = 0; i < 5; ++i) expected += "\nSending: Re-send\n" + frame;
    EXPECT_EQ(trace_contents(), expected);
}

TEST_F(GpsLinkTest, ProtocolErrorAfter254BytesWithoutEnd) {
    peer.handle([](gpstest::Peer&, const Rec&) {});
    open_gps_port();
    gpstest::write_all(peer.pty.master, Rec(260, 0x41));
    testing::internal::CaptureStderr();
    int n = receive_packet(1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(packet.last_packet_ok, 0);
    std::string dump;
    for (int i = 0; i < 254; ++i) dump += "41  ";
    EXPECT_EQ(err, "GPS communication protocol error length:254\n" + dump + "\nSerial port: " + peer.pty.slave_name +
                       " (QARN_COM1)\n");
}

// ---- exits of the run: this test program itself runs as the child

int gps_child(const char* role) {
    run.com_port = 0;
    if (std::strcmp(role, "silent") == 0) {
        open_gps_port();
        packet_test_hooks.now = fast_clock;
        packet_test_hooks.wait_slice_ms = 1;
        send_packet(Rec{0x0A, 0x02, 0x07, 0x00}, "GetGPSstart");
        receive_packet(1);
    } else if (std::strcmp(role, "refuse2b") == 0) {
        open_gps_port();
        send_packet(Rec{0x2B, 0x02, 0x00, 0x00}, "Refused");
    } else {
        return 2;
    }
    return 99;   // not reached: both end the run
}

TEST(GpsExit, SilentReceiverEndsTheRunWithCode5) {
    gpstest::Peer peer;
    peer.handle([](gpstest::Peer&, const Rec&) {});
    ASSERT_TRUE(peer.start());
    auto r = gpstest::run_child({gpstest::self_exe(), "--gps-child", "silent"},
                                {"QARN_COM1=" + peer.pty.slave_name});
    EXPECT_EQ(r.code, 5);
    EXPECT_EQ(r.err, "GPS Receiver not responding.\nSerial port: " + peer.pty.slave_name + " (QARN_COM1)\n");
    EXPECT_TRUE(peer.wait_records(6));
    EXPECT_EQ(peer.records().size(), 6u);
}

TEST(GpsExit, RecordId2BIsRefused) {
    gpstest::Peer peer;
    peer.handle([](gpstest::Peer&, const Rec&) {});
    ASSERT_TRUE(peer.start());
    auto r = gpstest::run_child({gpstest::self_exe(), "--gps-child", "refuse2b"},
                                {"QARN_COM1=" + peer.pty.slave_name});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("Error 141, aborting...\n"), std::string::npos) << r.err;
    EXPECT_TRUE(peer.raw_bytes().empty());
}
