// SPDX-License-Identifier: MIT
// Receiver records and models: identification, every received record's
// action, and the records of the upload for each model class. No port: the
// received packets are placed in the packet buffer as receive_packet would.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/gps/gps.h"
#include "converter/gps/link.h"
#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "converter/text/helpers.h"
#include "platform/converter/clock.h"
#include "test_gps_peer.h"
#include "test_support.h"

using gpstest::Rec;
using gpstest::record;
using gpstest::waypoint_common;

namespace {

constexpr uint32_t kMay28 = 233783044;   // Wed May 28 19:44:04 1997 in receiver time
const int32_t k45 = gpstest::semis(45);  // 2^29

class GpsRecords : public GpsRecordTest {
protected:
    void with_class(int model_class) {
        receiver.model_class = model_class;
        run.receiver_identified = 1;
    }
};

Rec tail(std::initializer_list<uint8_t> bytes) { return Rec(bytes); }

Rec waypoint(uint8_t id, const Rec& extra, uint32_t time = kMay28) {
    Rec d = waypoint_common("HOME", k45, -k45, time, "MY HOUSE");
    d.insert(d.end(), extra.begin(), extra.end());
    return record(id, d);
}

const std::string kWaypointHead = "W;HOME;MY HOUSE;Wed May 28 19:44:04 1997!45.000000;45.000000;0;0;0;0;2;2;-1;";

}  // namespace

TEST(GpsModels, ClassByWordsAndVersion) {
    EXPECT_EQ(select_model_class("GPS 38 Software Version 1.00", 100), 1);
    EXPECT_EQ(select_model_class("GPS 40", 100), 1);
    EXPECT_EQ(select_model_class("GPS 45 Software", 100), 1);
    EXPECT_EQ(select_model_class("GPS II", 100), 1);
    EXPECT_EQ(select_model_class("GPS 12XL Software Version 3.51", 351), 12);
    EXPECT_EQ(select_model_class("GPS 12XL Software Version 3.02", 302), 3);
    EXPECT_EQ(select_model_class("GPS 12XL", 250), 2);
    EXPECT_EQ(select_model_class("GPS 12", 300), 2);
    EXPECT_EQ(select_model_class("GPS 12", 301), 3);
    EXPECT_EQ(select_model_class("GPS 12", 349), 3);
    EXPECT_EQ(select_model_class("GPS 12", 350), 12);
    EXPECT_EQ(select_model_class("GPS II+", 200), 4);
    EXPECT_EQ(select_model_class("GPS 90", 205), 5);
    EXPECT_EQ(select_model_class("GPS 90", 206), 6);
    EXPECT_EQ(select_model_class("GPS III", 100), 11);
    EXPECT_EQ(select_model_class("GPSMAP 195", 100), 7);
    EXPECT_EQ(select_model_class("GPSMAP 135 Sounder", 100), 8);
    EXPECT_EQ(select_model_class("GPSMAP 175", 100), 9);
    EXPECT_EQ(select_model_class("GPSMAP 130", 100), 10);
    EXPECT_EQ(select_model_class("gps 45", 100), 0);      // case matters
    EXPECT_EQ(select_model_class("GPS 45XL", 100), 0);    // whole words
    EXPECT_EQ(select_model_class("eTrex Vista", 100), 0);
    EXPECT_EQ(select_model_class("GPS", 100), 0);
}

TEST_F(GpsRecords, IdentifyReceiver) {
    Rec d;
    gpstest::put16(d, 77);
    gpstest::put16(d, 351);
    for (char c : std::string("GPS 12XL Software Version 3.51 ")) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
    for (char c : std::string(" Extra text")) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
    receive(record(0xFF, d));
    EXPECT_EQ(run.receiver_identified, 1);
    EXPECT_EQ(receiver.software_version, 351);
    EXPECT_EQ(receiver.description, "GPS 12XL Software Version 3.51");
    EXPECT_EQ(receiver_description(), "GPS 12XL Software Version 3.51");
    EXPECT_EQ(receiver.extra, "Extra text");
    EXPECT_EQ(receiver.model_class, 12);
    // A second ID record changes nothing.
    receive(gpstest::id_record(250, "GPS 45"));
    EXPECT_EQ(receiver.model_class, 12);
}

TEST_F(GpsRecords, UnknownModelIsReportedOnce) {
    testing::internal::CaptureStderr();
    receive(gpstest::id_record(100, "eTrex Legend"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "New GPS receiver type found:\n");
    EXPECT_EQ(receiver.model_class, 0);
    EXPECT_EQ(receiver.description, "eTrex Legend");
    EXPECT_EQ(receiver.extra, "");
    EXPECT_EQ(run.receiver_identified, 1);
}

TEST_F(GpsRecords, WaypointClass3SymbolAndDisplay) {
    with_class(3);
    receive(waypoint(0x23, tail({1, 0})));
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0], kWaypointHead + "25;3;0;");
    receive(waypoint(0x23, tail({0, 2})));   // symbol 0: default icon; display 2: comment
    EXPECT_EQ(store.waypoints[1], kWaypointHead + "12;5;0;");
}

TEST_F(GpsRecords, WaypointClasses4And12ConvertTheDisplay) {
    with_class(4);
    receive(waypoint(0x23, tail({8, 1})));
    EXPECT_EQ(store.waypoints[0], kWaypointHead + "49;1;0;");
    receiver.model_class = 12;
    receive(waypoint(0x23, tail({16, 0})));   // no code sends 16
    EXPECT_EQ(store.waypoints[1], kWaypointHead + "-1;3;0;");
}

TEST_F(GpsRecords, WaypointWithoutSymbolsClasses0125) {
    for (int mc : {0, 1, 2, 5}) {
        store = ItemStore{};
        with_class(mc);
        receive(waypoint(0x23, {}));
        ASSERT_EQ(store.waypoints.size(), 1u) << mc;
        EXPECT_EQ(store.waypoints[0], kWaypointHead + "0;0;0;") << mc;
    }
}

TEST_F(GpsRecords, WaypointClasses6And7) {
    Rec extra(66, 0x20);
    extra.push_back(1);   // 124: symbol Home
    extra.push_back(1);   // 125: display, kept as received
    for (int mc : {6, 7}) {
        store = ItemStore{};
        with_class(mc);
        receive(waypoint(0x23, extra));
        EXPECT_EQ(store.waypoints[0], kWaypointHead + "25;1;0;") << mc;
    }
}

TEST_F(GpsRecords, WaypointClasses8To10) {
    for (int mc : {8, 9, 10}) {
        store = ItemStore{};
        with_class(mc);
        receive(waypoint(0x23, tail({0x23, 0x3F, 0x01, 0x00, 8, 0})));
        EXPECT_EQ(store.waypoints[0], kWaypointHead + "49;0;0;") << mc;
    }
}

TEST_F(GpsRecords, WaypointClass11SixteenBitSymbol) {
    with_class(11);
    receive(waypoint(0x23, tail({0x20, 0x20, 0x20, 0x20, 0x0A, 0x00, 5})));
    EXPECT_EQ(store.waypoints[0], kWaypointHead + "25;5;0;");
    receive(waypoint(0x23, tail({0x20, 0x20, 0x20, 0x20, 0x0A, 0x40, 3})));   // 400Ah: Airport
    EXPECT_EQ(store.waypoints[1], kWaypointHead + "1;3;0;");
    receive(waypoint(0x23, tail({0x20, 0x20, 0x20, 0x20, 18, 0x00, 3})));     // 18: default icon
    EXPECT_EQ(store.waypoints[2], kWaypointHead + "12;3;0;");
}

TEST_F(GpsRecords, WaypointHemispheres) {
    with_class(1);
    Rec d = waypoint_common("SOUTH", -k45, k45 / 2, kMay28, "");
    receive(record(0x23, d));
    EXPECT_EQ(store.waypoints[0],
              "W;SOUTH;;Wed May 28 19:44:04 1997!-45.000000;-22.500000;0;0;0;0;2;2;-1;0;0;0;");
}

TEST_F(GpsRecords, WaypointWithoutTimeGetsThePresentMoment) {
    with_class(1);
    int64_t before = clock_seconds();
    receive(waypoint(0x23, {}, 0));
    int64_t after = clock_seconds();
    ASSERT_EQ(store.waypoints.size(), 1u);
    std::string rec = store.waypoints[0];
    std::string date = rec.substr(16, 24);
    std::string a = receiver_time_text(static_cast<int32_t>(before - kReceiverEpoch), 0.0);
    std::string b = receiver_time_text(static_cast<int32_t>(after - kReceiverEpoch), 0.0);
    EXPECT_TRUE(date == a || date == b) << date;
}

TEST_F(GpsRecords, WaypointNameAndCommentEndAtZeroBytes) {
    with_class(1);
    Rec d;
    gpstest::put_text(d, "AB", 6, 0);
    gpstest::put32(d, static_cast<uint32_t>(k45));
    gpstest::put32(d, static_cast<uint32_t>(-k45));
    gpstest::put32(d, kMay28);
    gpstest::put_text(d, "SHORT", 40, 0);
    receive(record(0x23, d));
    EXPECT_EQ(store.waypoints[0].substr(0, 11), "W;AB;SHORT;");
}

TEST_F(GpsRecords, ShortRecordReadsMissingFieldsAsZero) {
    with_class(3);
    receive(record(0x23, Rec{'X', 'Y'}));   // everything after the name is missing
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].substr(0, 4), "W;XY");
    EXPECT_NE(store.waypoints[0].find("!0.000000;-0.000000;0;0;0;0;2;2;-1;12;3;0;"), std::string::npos)
        << store.waypoints[0];
}

TEST_F(GpsRecords, TrackPoints) {
    with_class(3);
    Rec d;
    gpstest::put32(d, static_cast<uint32_t>(k45));
    gpstest::put32(d, static_cast<uint32_t>(-k45));
    gpstest::put32(d, kMay28);
    d.push_back(1);
    receive(record(0x22, d));
    d[12] = 0;
    receive(record(0x22, d));
    ASSERT_EQ(store.track_count, 2);
    EXPECT_EQ(track_record_text(store.tracks[0]), "N;;!45.000000;45.000000;0;1;0;Wed May 28 19:44:04 1997;");
    EXPECT_EQ(track_record_text(store.tracks[1]), "T;;!45.000000;45.000000;0;1;0;Wed May 28 19:44:04 1997;");
}

TEST_F(GpsRecords, ProximityClass3) {
    with_class(3);
    Rec d = waypoint_common("pool", k45, -k45, kMay28, "swim");
    d.push_back(1);   // symbol
    d.push_back(0);   // display: name
    gpstest::putf(d, 100.0f);
    receive(record(0x13, d));
    ASSERT_EQ(store.proximity.size(), 1u);
    EXPECT_EQ(store.proximity[0],
              "P;POOL;SWIM;Wed May 28 19:44:04 1997!45.000000;45.000000;100.000000;1;0;0;0;0;0;-1;25;3;");
    EXPECT_TRUE(store.waypoints.empty());
}

TEST_F(GpsRecords, ProximityClasses2And8) {
    with_class(2);
    Rec d = waypoint_common("A", k45, -k45, kMay28, "");
    gpstest::putf(d, 0.5f);
    receive(record(0x13, d));
    EXPECT_EQ(store.proximity[0],
              "P;A;;Wed May 28 19:44:04 1997!45.000000;45.000000;0.500000;1;0;0;0;0;0;-1;12;3;");
    receiver.model_class = 8;
    d.push_back(8);   // 62: symbol
    d.push_back(5);   // 63: display
    receive(record(0x13, d));
    EXPECT_EQ(store.proximity[1],
              "P;A;;Wed May 28 19:44:04 1997!45.000000;45.000000;0.500000;1;0;0;0;0;0;-1;49;5;");
}

TEST_F(GpsRecords, RouteHeadersOpenAndCloseRoutes) {
    with_class(3);
    auto header = [](uint8_t n, const std::string& name) {
        Rec d{n};
        gpstest::put_text(d, name, 20, 0);
        return record(0x1D, d);
    };
    receive(header(1, "TO WORK"));
    receive(waypoint(0x1E, tail({1, 0})));
    receive(waypoint(0x1E, tail({1, 0})));
    receive(header(2, "HOME AGAIN"));
    receive(waypoint(0x1E, tail({1, 0})));
    EXPECT_TRUE(store.waypoints.empty());
    EXPECT_FALSE(store.routes[1][1].empty());
    EXPECT_FALSE(store.routes[1][2].empty());
    EXPECT_TRUE(store.routes[1][3].empty());
    EXPECT_FALSE(store.routes[2][1].empty());
    EXPECT_EQ(store.routes[1][1].substr(0, 24), "W;HOME;MY HOUSE;TO WORK;");
    EXPECT_EQ(store.routes[2][1].substr(0, 27), "W;HOME;MY HOUSE;HOME AGAIN;");
    EXPECT_EQ(cur_item.route_number, 2);
    EXPECT_TRUE(receiver.route_open);
    EXPECT_EQ(receiver.open_route, 2);
}

TEST_F(GpsRecords, TimeRecord) {
    Rec d{5, 28};
    gpstest::put16(d, 1997);
    gpstest::put16(d, 19);
    d.push_back(44);
    d.push_back(4);
    receive(record(0x0E, d));
    EXPECT_EQ(receiver.time_valid, 1);
    EXPECT_EQ(cur_item.date_text, "Wed May 28 19:44:04 1997");
    EXPECT_EQ(cur_item.hour, 19);
    EXPECT_EQ(cur_item.year, 1997);
}

TEST_F(GpsRecords, PositionRecord) {
    Rec d;
    gpstest::putd(d, 45.0 * std::numbers::pi / 180.0);
    gpstest::putd(d, -75.5 * std::numbers::pi / 180.0);
    receive(record(0x11, d));
    EXPECT_EQ(receiver.position_valid, 1);
    EXPECT_NEAR(cur_item.lat, 45.0, 1e-12);
    EXPECT_NEAR(cur_item.lon, 75.5, 1e-12);
}

TEST_F(GpsRecords, VoltagesRecord) {
    Rec d;
    gpstest::put16(d, 1234);
    gpstest::put16(d, static_cast<uint16_t>(-5));
    receive(record(0x28, d));
    EXPECT_EQ(receiver.voltages_valid, 1);
    EXPECT_DOUBLE_EQ(receiver.internal_volts, 12.34);
    EXPECT_DOUBLE_EQ(receiver.external_volts, -0.05);
}

TEST_F(GpsRecords, NumberOfRecordsAndEndOfTransfer) {
    receive(record(0x1B, Rec{0x34, 0x12}));
    EXPECT_EQ(receiver.record_count, 0x1234);
    receive(record(0x0C, Rec{7, 0}));
    EXPECT_TRUE(receiver.eof_waypoints);
    receive(record(0x0C, Rec{6, 0}));
    EXPECT_TRUE(receiver.eof_tracks);
    EXPECT_FALSE(receiver.eof_waypoints);
    receive(record(0x0C, Rec{9, 0}));
    EXPECT_FALSE(receiver.eof_tracks || receiver.eof_waypoints || receiver.eof_routes ||
                 receiver.eof_proximity || receiver.eof_almanac);
    receive(record(0x0C, Rec{1, 0}));
    EXPECT_TRUE(receiver.eof_almanac);
    receive(record(0x0C, Rec{3, 0}));
    EXPECT_TRUE(receiver.eof_proximity);
    receive(record(0x0C, Rec{4, 0}));
    EXPECT_TRUE(receiver.eof_routes);
}

TEST_F(GpsRecords, AckAndNak) {
    receive(record(0x06, Rec{0x0A, 0}));
    EXPECT_EQ(packet.ack_state, 1);
    receive(record(0x15, Rec{0x0A, 0}));
    EXPECT_EQ(packet.ack_state, 0);
}

TEST_F(GpsRecords, AlmanacPrint) {
    Rec d;
    gpstest::put16(d, 900);
    for (float f : {61440.0f, 1.0e-4f, 0.0f, 0.01f, 5153.6f, 1.0f, -2.0f, 0.5f, -8.0e-9f, 0.95f})
        gpstest::putf(d, f);
    receiver.almanac_index = 3;
    testing::internal::CaptureStdout();
    receive(record(0x1F, d));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\n"
              "**** Week 900 almanac for PRN-03 ***********\n"
              "ID:                          003\n"
              "Health:                      000\n"
              "Eccentricity:                9.999999776e-03\n"
              "Time of Applicability(s):    6.144000000e+04\n"
              "Orbital Inclination(rad):    9.499999881e-01\n"
              "Rate of Right Ascen(r/s):   -7.999999774e-09\n"
              "SQRT(A) (m^1/2):             5.153600098e+03\n"
              "Right Ascen at TOA(rad):     5.000000000e-01\n"
              "Argument of Perigee(rad):   -2.000000000e+00\n"
              "Mean Anom(rad):              1.000000000e+00\n"
              "Af0(s):                      9.999999747e-05\n"
              "Af1(s/s):                    0.000000000e+00\n"
              "week:                        900\n");
}

TEST_F(GpsRecords, AlmanacPrintWithoutData) {
    Rec d(42, 0);
    d[0] = d[1] = 0xFF;
    receiver.almanac_index = 1;
    testing::internal::CaptureStdout();
    receive(record(0x1F, d));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 45), "**** Week  -1 almanac for PRN-01 ***********\n");
    EXPECT_NE(out.find("Health:                      111\n"), std::string::npos);
    EXPECT_NE(out.find("week:                        -1\n"), std::string::npos);
}

TEST_F(GpsRecords, UnknownRecordIsReportedWithItsBytes) {
    std::FILE* trace = std::tmpfile();
    run.trace_log = trace;
    testing::internal::CaptureStderr();
    receive(record(0x99, Rec{0x01, 0x02}));
    std::string err = testing::internal::GetCapturedStderr();
    std::string expected = "New Garmin Record ID found: 99.  Entire message is:\n"
                           "10  99  02  01  02  62  10  03  \n";
    EXPECT_EQ(err, expected);
    std::rewind(trace);
    char buf[256] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, trace);
    EXPECT_EQ(std::string(buf, n), expected);
    std::fclose(trace);
    run.trace_log = nullptr;
}

TEST_F(GpsRecords, TraceNamesEveryKnownRecord) {
    std::FILE* trace = std::tmpfile();
    run.trace_log = trace;
    with_class(1);
    testing::internal::CaptureStdout();
    for (uint8_t id : {0x06, 0x0C, 0x0E, 0x11, 0x13, 0x15, 0x1B, 0x1D, 0x1E, 0x1F, 0x22, 0x23, 0x28, 0xFF})
        receive(record(id, Rec(70, 0)));
    testing::internal::GetCapturedStdout();
    std::rewind(trace);
    std::string s;
    char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, trace)) > 0) s.append(buf, n);
    EXPECT_EQ(s, "ACK record\nEOF record\nTime record\nGPS Position record\n"
                 "Proximity Waypoint record\nNAK record\nNumber of Records record\n"
                 "Route Name record\nRoute Waypoint record\nAlmanac record\nTrack record\n"
                 "Waypoint record\nVoltages record\nID record\n");
    std::fclose(trace);
    run.trace_log = nullptr;
}

// ---- records of the upload

namespace {

void set_item(const std::string& name, const std::string& comment, int symbol, int display) {
    cur_item.name = name;
    cur_item.comment = comment;
    cur_item.lat = 45.0;
    cur_item.lat_hemi = 'N';
    cur_item.lon = 45.0;
    cur_item.lon_hemi = 'W';
    cur_item.day = 28;
    cur_item.month = 5;
    cur_item.year = 1997;
    cur_item.hour = 19;
    cur_item.minute = 44;
    cur_item.second = 4;
    cur_item.symbol = symbol;
    cur_item.display = display;
    cur_item.prox_distance = 100.0f;
}

// The 58 common data bytes of HOME-B with its comment cut at `cut`.
Rec common_bytes(size_t cut) {
    Rec d;
    gpstest::put_text(d, "HOME-B", 6);
    gpstest::put32(d, 0x20000000u);   // 45 N
    gpstest::put32(d, 0xE0000000u);   // 45 W
    gpstest::put32(d, kMay28);
    std::string comment = "A comment longer than twenty chars";
    for (size_t i = 0; i < 20; ++i) d.push_back(static_cast<uint8_t>(comment[i]));
    for (size_t i = 20; i < 40; ++i) d.push_back(0x20);
    d[18 + cut] = 0;
    return d;
}

}  // namespace

TEST_F(GpsRecords, UploadWaypointClass3) {
    with_class(3);
    set_item("Home Base", "A comment longer than twenty chars", 25, 3);
    Rec r;
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    Rec d = common_bytes(16);
    d.push_back(1);   // Home
    d.push_back(0);   // with name
    EXPECT_EQ(r, record(0x23, d));
    ASSERT_EQ(r.size(), 62u);
    // A comment shorter than 20 characters is padded with zero bytes.
    set_item("WP1", "ABC", 25, 5);
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    EXPECT_EQ(r[2 + 18], 'A');
    EXPECT_EQ(r[2 + 21], 0);
    EXPECT_EQ(r[2 + 37], 0);
    EXPECT_EQ(r[2 + 38], 0x20);
    EXPECT_EQ(r[2 + 59], 2);
    EXPECT_EQ(r[2 + 0], 'W');
    EXPECT_EQ(r[2 + 3], ' ');
}

TEST_F(GpsRecords, UploadWaypointClass11KeepsTwentyCharacters) {
    with_class(11);
    set_item("Home Base", "A comment longer than twenty chars", 25, 3);
    Rec r;
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    Rec d = common_bytes(20);
    for (int i = 0; i < 4; ++i) d.push_back(0x20);
    d.push_back(0x0A);   // GPS III Home, 16 bits
    d.push_back(0x00);
    d.push_back(3);
    EXPECT_EQ(r, record(0x23, d));
    set_item("X", "", 1, 0);   // Airport: 400Ah; display 0 goes as 3
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    EXPECT_EQ(r[2 + 62], 0x0A);
    EXPECT_EQ(r[2 + 63], 0x40);
    EXPECT_EQ(r[2 + 64], 3);
}

TEST_F(GpsRecords, UploadWaypointClasses6And7) {
    for (int mc : {6, 7}) {
        with_class(mc);
        set_item("Home Base", "A comment longer than twenty chars", 49, 2);
        Rec r;
        ASSERT_TRUE(build_waypoint_record(0, false, r));
        Rec d = common_bytes(16);
        for (int i = 0; i < 4; ++i) d.push_back(0x00);
        for (int i = 0; i < 56; ++i) d.push_back(0x20);
        d.push_back(0xFF);
        d.push_back(0x7F);
        for (int i = 0; i < 3; ++i) d.push_back(0x20);
        d.push_back(0x04);
        d.push_back(8);   // Stop Sign
        d.push_back(5);   // display 2 goes as 5
        EXPECT_EQ(r, record(0x23, d)) << mc;
    }
}

TEST_F(GpsRecords, UploadWaypointClasses8To10) {
    const uint8_t constants[3][4] = {{0x23, 0x3F, 0x01, 0x00}, {0x81, 0x3E, 0x01, 0x00}, {0x12, 0x3D, 0x01, 0x00}};
    for (int mc : {8, 9, 10}) {
        with_class(mc);
        set_item("Home Base", "A comment longer than twenty chars", 57, 1);
        Rec r;
        ASSERT_TRUE(build_waypoint_record(0, false, r));
        Rec d = common_bytes(16);
        for (uint8_t b : constants[mc - 8]) d.push_back(b);
        d.push_back(0);   // code 57 has no GPS 45 symbol
        d.push_back(1);
        EXPECT_EQ(r, record(0x23, d)) << mc;
    }
}

TEST_F(GpsRecords, UploadWaypointWithoutSymbolsAndRouteWaypoint) {
    for (int mc : {0, 1, 2, 5}) {
        with_class(mc);
        set_item("Home Base", "A comment longer than twenty chars", 25, 3);
        Rec r;
        ASSERT_TRUE(build_waypoint_record(0, false, r));
        EXPECT_EQ(r, record(0x23, common_bytes(16))) << mc;
        ASSERT_TRUE(build_waypoint_record(0, true, r));
        EXPECT_EQ(r, record(0x1E, common_bytes(16))) << mc;
    }
}

TEST_F(GpsRecords, UploadProximityWaypoints) {
    set_item("Home Base", "A comment longer than twenty chars", 25, 3);
    Rec r;
    with_class(2);
    ASSERT_TRUE(build_waypoint_record(1, false, r));
    Rec d = common_bytes(16);
    gpstest::putf(d, 100.0f);
    EXPECT_EQ(r, record(0x13, d));

    with_class(3);
    ASSERT_TRUE(build_waypoint_record(1, false, r));
    d = common_bytes(16);
    d.push_back(1);
    d.push_back(0);
    gpstest::putf(d, 100.0f);
    EXPECT_EQ(r, record(0x13, d));

    for (int mc : {8, 9, 10}) {
        with_class(mc);
        ASSERT_TRUE(build_waypoint_record(1, false, r));
        d = common_bytes(16);
        gpstest::putf(d, 100.0f);
        d.push_back(1);
        d.push_back(3);   // the display goes unconverted
        EXPECT_EQ(r, record(0x13, d)) << mc;
    }
    for (int mc : {0, 1, 4, 5, 6, 7, 11, 12}) {
        with_class(mc);
        EXPECT_FALSE(build_waypoint_record(1, false, r)) << mc;
    }
}

TEST_F(GpsRecords, UploadTrackPoint) {
    set_item("", "", 0, 0);
    cur_item.lat_hemi = 'S';
    cur_item.lon_hemi = 'E';
    Rec d;
    gpstest::put32(d, 0xE0000000u);
    gpstest::put32(d, 0x20000000u);
    gpstest::put32(d, kMay28);
    d.push_back(1);
    EXPECT_EQ(build_track_record(0xFF), record(0x22, d));
    d[12] = 0;
    EXPECT_EQ(build_track_record(0), record(0x22, d));
}

TEST_F(GpsRecords, UploadRouteHeader) {
    Rec r = build_route_header(5, "to work and further on");
    Rec expected{0x1D, 0x15, 5};
    gpstest::put_text(expected, "TO WORK AND FURTHER ON", 20);
    expected[19] = 0;
    EXPECT_EQ(r, expected);
    r = build_route_header(0, "x");
    EXPECT_EQ(r[3], 'X');
    EXPECT_EQ(r[4], ' ');
    EXPECT_EQ(r[19], 0);
    EXPECT_EQ(r[22], ' ');
}

TEST(GpsSemicircles, Conversions) {
    EXPECT_EQ(degrees_to_semicircles(45.0, false), 1 << 29);
    EXPECT_EQ(degrees_to_semicircles(45.0, true), -(1 << 29));
    EXPECT_EQ(degrees_to_semicircles(180.0, false), INT32_MIN);
    EXPECT_EQ(degrees_to_semicircles(0.0, true), 0);
    EXPECT_DOUBLE_EQ(semicircles_to_degrees(1 << 29), 45.0);
    EXPECT_DOUBLE_EQ(semicircles_to_degrees(-(1 << 29)), -45.0);
}
