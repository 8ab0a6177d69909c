// SPDX-License-Identifier: MIT
// Downloads from a scripted receiver on a pseudo-terminal: the records the
// converter sends, its progress lines, what it stores and prints.
#include <gtest/gtest.h>

#include <string>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/gps/gps.h"
#include "converter/gps/packet.h"
#include "converter/gps/packet_testing.h"
#include "converter/gps/records.h"
#include "platform/converter/serial.h"
#include "test_gps_peer.h"

using gpstest::Rec;
using gpstest::record;

namespace {

constexpr uint32_t kMay28 = 233783044;   // Wed May 28 19:44:04 1997
const int32_t k45 = gpstest::semis(45);

Rec waypoint(const std::string& name, uint8_t id = 0x23) {
    Rec d = gpstest::waypoint_common(name, k45, -k45, kMay28, "COMMENT " + name);
    d.push_back(1);   // Home
    d.push_back(0);   // with name
    return record(id, d);
}

Rec track_point(bool first) {
    Rec d;
    gpstest::put32(d, static_cast<uint32_t>(k45));
    gpstest::put32(d, static_cast<uint32_t>(-k45));
    gpstest::put32(d, kMay28);
    d.push_back(first ? 1 : 0);
    return record(0x22, d);
}

Rec route_header(uint8_t number, const std::string& name) {
    Rec d{number};
    gpstest::put_text(d, name, 20, 0);
    return record(0x1D, d);
}

Rec time_record() {
    Rec d{5, 28};
    gpstest::put16(d, 1997);
    gpstest::put16(d, 19);
    d.push_back(44);
    d.push_back(4);
    return record(0x0E, d);
}

Rec position_record() {
    Rec d;
    gpstest::putd(d, 45.0 * 0.017453292519943295);
    gpstest::putd(d, -75.5 * 0.017453292519943295);
    return record(0x11, d);
}

const Rec kIdRequest{0xFE, 0x01, 0x20};
Rec ack(uint8_t id) { return {0x06, 0x02, id, 0x00}; }
Rec command(uint8_t n) { return {0x0A, 0x02, n, 0x00}; }

class GpsDownload : public GpsLinkTest {
protected:
    void identify(uint16_t version, const std::string& text) {
        peer.version = version;
        peer.id_text = text;
        run.com_port = 0;
        open_gps_port();
        request_receiver_id();
    }
    std::string download(int request) {
        run.gps_request = request;
        testing::internal::CaptureStderr();
        gps_download();
        return testing::internal::GetCapturedStderr();
    }
};

}  // namespace

TEST_F(GpsDownload, ThreeWaypoints) {
    peer.transfers[7] = {waypoint("ONE"), waypoint("TWO"), waypoint("THREE")};
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(receiver.model_class, 3);
    EXPECT_EQ(download(2), "W000 of 3\rW001\rW002\rW003\r\n");
    auto got = peer.records();
    EXPECT_EQ(got, (std::vector<Rec>{kIdRequest, command(7), ack(0x23), ack(0x23), ack(0x23), ack(0xFF)}));
    ASSERT_EQ(store.waypoints.size(), 3u);
    EXPECT_EQ(store.waypoints[0],
              "W;ONE;COMMENT ONE;Wed May 28 19:44:04 1997!45.000000;45.000000;0;0;0;0;2;2;-1;25;3;0;");
    EXPECT_EQ(store.waypoints[2].substr(0, 20), "W;THREE;COMMENT THRE");
    EXPECT_TRUE(receiver.eof_waypoints);
}

TEST_F(GpsDownload, NoTracks) {
    peer.transfers[6] = {};
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(1), "GPS: No Track records to send\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(6), ack(0xFF)}));
    EXPECT_EQ(store.track_count, 0);
}

TEST_F(GpsDownload, TracksWithNewTrackFlag) {
    peer.transfers[6] = {track_point(true), track_point(false)};
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(1), "T000 of 2\rT001\rT002\r\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(6), ack(0x22), ack(0x22), ack(0xFF)}));
    ASSERT_EQ(store.track_count, 2);
    EXPECT_EQ(store.tracks[0][0], 'N');
    EXPECT_EQ(store.tracks[1][0], 'T');
}

// Each record is acknowledged before it is stored: when that acknowledgement
// cannot be sent (the device takes nothing), the record it answers is stored
// all the same. The command, the first acknowledgement and that of the first
// record go out; the one of the second record finds the device stalled.
TEST_F(GpsDownload, TrackPointAnsweredBeforeAFailedSendIsKept) {
    peer.transfers[6] = {track_point(true), track_point(false), track_point(false)};
    identify(302, "GPS 12XL Software Version 3.02");
    packet_test_hooks.sends_before_stall = 3;
    download(1);
    EXPECT_EQ(packet.failure_code, 5);
    EXPECT_EQ(receiver.items_received, 2);
    EXPECT_EQ(store.track_count, 2);
}

TEST_F(GpsDownload, RoutePointAnsweredBeforeAFailedSendIsKept) {
    peer.transfers[4] = {route_header(1, "TO WORK"), waypoint("A", 0x1E), waypoint("B", 0x1E),
                         waypoint("C", 0x1E)};
    identify(302, "GPS 12XL Software Version 3.02");
    packet_test_hooks.sends_before_stall = 4;   // the header's and A's acknowledgements go out, B's not
    download(3);
    EXPECT_EQ(packet.failure_code, 5);
    EXPECT_EQ(receiver.items_received, 3);
    EXPECT_EQ(store.routes[1][1].substr(0, 4), "W;A;");
    EXPECT_EQ(store.routes[1][2].substr(0, 4), "W;B;");
    EXPECT_TRUE(store.routes[1][3].empty());
}

TEST_F(GpsDownload, MissingEndOfTransferIsReported) {
    peer.transfers[7] = {waypoint("ONE")};
    peer.eof_command = 6;
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(2), "W000 of 1\rW001\r\nNo Waypoint EOF received\n");
    EXPECT_EQ(store.waypoints.size(), 1u);
}

TEST_F(GpsDownload, BadPacketInTheMiddleIsNakedAndRepeated) {
    peer.transfers[7] = {waypoint("ONE"), waypoint("TWO"), waypoint("THREE")};
    peer.corrupt_item = 2;   // the second waypoint (0 is the number of records)
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(2), "W000 of 3\rW001\rW002\rW003\r\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(7), ack(0x23), ack(0x23),
                                                {0x15, 0x02, 0x23, 0x00}, ack(0x23), ack(0xFF)}));
    ASSERT_EQ(store.waypoints.size(), 3u);
    EXPECT_EQ(store.waypoints[1].substr(0, 6), "W;TWO;");
}

TEST_F(GpsDownload, CommandNakedOnceIsSentAgain) {
    peer.transfers[7] = {};
    peer.nak_commands = 1;
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(2), "GPS: No Waypoint records to send\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(7), command(7), ack(0xFF)}));
}

TEST_F(GpsDownload, TwoRoutesOfThreePoints) {
    peer.transfers[4] = {route_header(1, "TO WORK"), waypoint("A", 0x1E), waypoint("B", 0x1E),
                         waypoint("C", 0x1E),       route_header(2, "BACK"), waypoint("D", 0x1E),
                         waypoint("E", 0x1E),       waypoint("F", 0x1E)};
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(3),
              "Route# xx RR000 of   8 total records\r"
              "Route# 00 RR001\rRoute# 01 RR002\rRoute# 01 RR003\rRoute# 01 RR004\r"
              "Route# 01 RR005\rRoute# 02 RR006\rRoute# 02 RR007\rRoute# 02 RR008\r\n");
    std::vector<Rec> expected{kIdRequest, command(4)};
    for (int i = 0; i < 8; ++i) expected.push_back(ack(0x1D));
    expected.push_back(ack(0xFF));
    EXPECT_EQ(peer.records(), expected);
    EXPECT_TRUE(store.waypoints.empty());
    for (int p = 1; p <= 3; ++p) {
        EXPECT_FALSE(store.routes[1][static_cast<size_t>(p)].empty()) << p;
        EXPECT_FALSE(store.routes[2][static_cast<size_t>(p)].empty()) << p;
    }
    EXPECT_TRUE(store.routes[1][4].empty());
    EXPECT_EQ(store.routes[1][1].substr(0, 21), "W;A;COMMENT A;TO WORK");
    EXPECT_EQ(store.routes[2][3].substr(0, 14), "W;F;COMMENT F;");
    EXPECT_FALSE(cur_item.route_mode);   // left after the end of transfer
}

TEST_F(GpsDownload, NoRoutes) {
    peer.transfers[4] = {};
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(3), "GPS: No Route records to send\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(4), ack(0xFF)}));
}

TEST_F(GpsDownload, ProximityOnClass3) {
    Rec d = gpstest::waypoint_common("POOL", k45, -k45, kMay28, "");
    d.push_back(1);
    d.push_back(0);
    gpstest::putf(d, 50.0f);
    peer.transfers[3] = {record(0x13, d)};
    identify(302, "GPS 12XL Software Version 3.02");
    EXPECT_EQ(download(8), "P000 of 1\rP001\r\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(3), ack(0x23), ack(0xFF)}));
    ASSERT_EQ(store.proximity.size(), 1u);
    EXPECT_EQ(store.proximity[0].substr(0, 8), "P;POOL;;");
}

TEST_F(GpsDownload, ProximityNotSupported) {
    identify(200, "GPS 45 Software Version 2.00");
    EXPECT_EQ(download(8), "Proximity not supported by this GPS (GPS 45 Software Version 2.00).\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest}));
}

TEST_F(GpsDownload, ProximityUnknownOnClass12) {
    identify(351, "GPS 12XL Software Version 3.51");
    EXPECT_EQ(download(8), "I don't know how to U/D Proximity on this unit:\n  (GPS 12XL Software Version 3.51).\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest}));
}

TEST_F(GpsDownload, Almanac) {
    Rec a(42, 0);
    a[0] = 0x84;   // week 900
    a[1] = 0x03;
    Rec none(42, 0);
    none[0] = none[1] = 0xFF;
    peer.transfers[1] = {record(0x1F, a), record(0x1F, none)};
    identify(302, "GPS 12XL Software Version 3.02");
    run.gps_request = 7;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    gps_download();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.substr(0, 45), "**** Week 900 almanac for PRN-01 ***********\n");
    EXPECT_NE(out.find("week:                        900\n\n**** Week  -1 almanac for PRN-02 ***********\n"),
              std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 33), "week:                        -1\n\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(1), ack(0x1F), ack(0x1F), ack(0xFF)}));
}

TEST_F(GpsDownload, SoftwareId) {
    identify(205, std::string("GPS III Software Version 2.05\0VERSION EXTRA", 43));
    run.gps_request = 4;
    testing::internal::CaptureStdout();
    gps_download();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPS III Software Version 2.05\nVERSION EXTRA\n");
    EXPECT_EQ(receiver.model_class, 11);
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest}));
}

TEST_F(GpsDownload, Time) {
    peer.time_rec = time_record();
    identify(302, "GPS 12XL Software Version 3.02");
    run.gps_request = 5;
    testing::internal::CaptureStdout();
    gps_download();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Wed May 28 19:44:04 1997\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(5)}));
}

TEST_F(GpsDownload, PositionOnce) {
    peer.time_rec = time_record();
    peer.position_rec = position_record();
    identify(302, "GPS 12XL Software Version 3.02");
    run.gps_request = 6;
    run.gps_interval = 0;
    testing::internal::CaptureStdout();
    gps_download();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "T  N45 00.0000 W075 30.0000 Wed May 28 19:44:04 1997\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(2), command(5)}));
}

TEST_F(GpsDownload, Voltages) {
    Rec d;
    gpstest::put16(d, 1234);
    gpstest::put16(d, 5);
    peer.voltages_rec = record(0x28, d);
    identify(302, "GPS 12XL Software Version 3.02");
    run.gps_request = 9;
    testing::internal::CaptureStdout();
    gps_download();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Int: 12.34,  Ext:  0.05\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, command(0x11)}));
}

TEST_F(GpsDownload, VoltagesOnGpsIII) {
    identify(205, "GPS III Software Version 2.05");
    EXPECT_EQ(download(9), "The GPS III apparently doesn't implement the voltage request.\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest}));
}

TEST_F(GpsDownload, UnknownRequest) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"G45Q"};
    run.cur_input_index = 0;
    EXPECT_EQ(download(0), "Unknown GPS-45 read function: G45Q\n");
}

TEST_F(GpsDownload, PortStatisticsCountTheBytes) {
    peer.transfers[6] = {};
    identify(302, "GPS 12XL Software Version 3.02");
    download(1);
    PortStats before = com_stats();
    // The ID request, command 6 and the ACK: three frames of 7 and 8 bytes.
    std::vector<Rec> sent = peer.records();
    ASSERT_EQ(sent.size(), 3u);
    testing::internal::CaptureStdout();
    print_port_stats();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 12), " Rcvr Ints: ");
    EXPECT_NE(out.find(", Rcvr HiWtr: "), std::string::npos);
    EXPECT_NE(out.find("\n Xmtr Ints: "), std::string::npos);
    EXPECT_GE(before.tx_interrupts, 23u);
    EXPECT_GE(before.rx_interrupts, 8u);
}
