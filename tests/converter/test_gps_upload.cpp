// SPDX-License-Identifier: MIT
// Uploads and device commands to a scripted receiver on a pseudo-terminal:
// the records sent for waypoints, routes, tracks, proximity waypoints and the
// almanac, and the light, contrast and power-off records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/text_lines.h"
#include "converter/gps/gps.h"
#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "test_gps_peer.h"

using gpstest::Rec;
using gpstest::record;

namespace {

constexpr uint32_t kMay28 = 233783044;   // Wed May 28 19:44:04 1997
const Rec kIdRequest{0xFE, 0x01, 0x20};

std::string wline(const std::string& name, const std::string& comment, int symbol, int display) {
    std::string n = name;
    n.resize(6, ' ');
    return "W  " + n + " N45 00.0000 W045 00.0000 Wed May 28 19:44:04 1997 " + comment + ";" +
           std::to_string(symbol) + ";" + std::to_string(display) + "\n";
}
const std::string kTline = "T  N45 00.0000 W045 00.0000 Wed May 28 19:44:04 1997\n";

// 58 common data bytes of an uploaded waypoint at 45 N 45 W, May 28 1997.
Rec common(const std::string& name6, const std::string& comment, size_t cut = 16) {
    Rec d;
    gpstest::put_text(d, name6, 6);
    gpstest::put32(d, 0x20000000u);
    gpstest::put32(d, 0xE0000000u);
    gpstest::put32(d, kMay28);
    for (size_t i = 0; i < 20; ++i) d.push_back(i < comment.size() ? static_cast<uint8_t>(comment[i]) : 0);
    for (size_t i = 20; i < 40; ++i) d.push_back(0x20);
    d[18 + cut] = 0;
    return d;
}

class GpsUpload : public GpsLinkTest {
protected:
    void identify(uint16_t version, const std::string& text) {
        peer.version = version;
        peer.id_text = text;
        run.com_port = 0;
        open_gps_port();
        request_receiver_id();
    }
    std::string upload() {
        testing::internal::CaptureStderr();
        gps_upload();
        return testing::internal::GetCapturedStderr();
    }
    std::string almanac_block(int prn, int health, int week) {
        char id[64], h[64], w[64];
        std::snprintf(id, sizeof id, "%-29s%03d\n", "ID:", prn);
        std::snprintf(h, sizeof h, "%-29s%3s\n", "Health:", health ? "111" : "000");
        std::snprintf(w, sizeof w, "%-29s%d\n", "week:", week);
        return "**** Week 900 almanac for PRN-xx ***********\n" + std::string(id) + h +
               "Eccentricity:                9.999999776e-03\n"
               "Time of Applicability(s):    6.144000000e+04\n"
               "Orbital Inclination(rad):    9.499999881e-01\n"
               "Rate of Right Ascen(r/s):   -7.999999774e-09\n"
               "SQRT(A) (m^1/2):             5.153600098e+03\n"
               "Right Ascen at TOA(rad):     5.000000000e-01\n"
               "Argument of Perigee(rad):   -2.000000000e+00\n"
               "Mean Anom(rad):              1.000000000e+00\n"
               "Af0(s):                      9.999999747e-05\n"
               "Af1(s/s):                    0.000000000e+00\n" +
               w + "\n";
    }
    std::vector<uint16_t> almanac_weeks(const std::vector<Rec>& got) {
        std::vector<uint16_t> weeks;
        for (const auto& r : got)
            if (r[0] == 0x1F) weeks.push_back(static_cast<uint16_t>(r[2] | (r[3] << 8)));
        return weeks;
    }
};

}  // namespace

TEST_F(GpsUpload, TwoWaypointsToClass3) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"in.txt"};
    store_item_line(wline("Home Base", "COMMENT LONGER THAN SIXTEEN", 25, 3));
    store_item_line(wline("WP2", "SHORT", 49, 5));
    EXPECT_EQ(upload(), "W000 of 002\rW001\rW002\rW002\n");
    auto got = peer.records();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], kIdRequest);
    EXPECT_EQ(got[1], (Rec{0x1B, 0x02, 0x02, 0x00}));
    Rec d = common("HOME-B", "COMMENT LONGER THAN SIXTEEN");
    d.push_back(1);   // Home
    d.push_back(0);   // with name
    EXPECT_EQ(got[2], record(0x23, d));
    d = common("WP2", "SHORT");
    d.push_back(8);   // Stop Sign
    d.push_back(2);   // with comment
    EXPECT_EQ(got[3], record(0x23, d));
    EXPECT_EQ(got[4], (Rec{0x0C, 0x02, 0x07, 0x00}));
}

// Names go out in the receivers' alphabet with their Latin-1 letters folded
// to ASCII first; comments and route names have their letters folded too.
TEST_F(GpsUpload, LettersAreFoldedToAsciiForTheReceiver) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"in.txt"};
    struct Case { std::string header, name6, comment; };
    const Case cases[] = {
        {"W;M\xFCNCHE;", "MUNCHE", ""},                         // as the store holds M\xFCnchen
        {"W;STRA\xDF" "E;", "STRASS", ""},                       // \xDF is two letters; six are sent
        {"W;\xC6GIR;", "AEGIR", ""},
        {"W;\xD8ST\xD0;", "OSTD", ""},
        {"W;\xFEOR;", "THOR", ""},
        {"W;X\xD7Y;", "X-Y", ""},                                 // a sign, no letter
        {"W;40\xB0 N;", "40D-N", ""},                             // the degree sign as ever
        {"W;HOME B;CAF\xC9 \xE0 LA CR\xC8ME", "HOME-B", "CAFE A LA CREME"},
        {"W;CAF\xE9;Caf\xE9 na pra\xE7" "a", "CAFE", "Cafe na praca"},   // case kept beside lower case
        {"W;HOME;OUR HOUSE", "HOME", "OUR HOUSE"},
    };
    // Headers as the store holds them after readers that keep the case.
    parse_item_line(wline("X", "", 25, 3));
    for (const Case& c : cases) {
        cur_item.header = c.header;
        cur_item.symbol = 25;
        cur_item.display = 3;
        push_waypoint();
    }
    store_item_line("R  01 M\xFCnchen Stra\xDF" "e\n");
    store_item_line(wline("A", "FIRST", 25, 3));
    store_item_line("E  01\n");
    upload();
    auto got = peer.records();
    const size_t n = std::size(cases);
    ASSERT_EQ(got.size(), n + 7);
    for (size_t i = 0; i < n; ++i) {
        Rec d = common(cases[i].name6, cases[i].comment);
        d.push_back(1);
        d.push_back(0);
        EXPECT_EQ(got[2 + i], record(0x23, d)) << cases[i].header;
    }
    Rec header{0x1D, 0x15, 0x01};
    gpstest::put_text(header, "MUNCHEN STRASSE", 20);
    header[19] = 0;
    EXPECT_EQ(got[n + 4], header);
}

TEST_F(GpsUpload, WaypointToGpsIIIKeepsTwentyCharacters) {
    identify(205, "GPS III Software Version 2.05");
    run.inputs = {"in.txt"};
    store_item_line(wline("Home Base", "COMMENT LONGER THAN SIXTEEN", 25, 3));
    upload();
    auto got = peer.records();
    ASSERT_EQ(got.size(), 4u);
    Rec d = common("HOME-B", "COMMENT LONGER THAN SIXTEEN", 20);
    for (int i = 0; i < 4; ++i) d.push_back(0x20);
    d.push_back(10);   // GPS III Home
    d.push_back(0);
    d.push_back(3);
    EXPECT_EQ(got[2], record(0x23, d));
}

TEST_F(GpsUpload, RouteSlot20IsSentAsRouteZero) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"in.txt"};
    store_item_line("R  20 Evening walk\n");
    store_item_line(wline("A", "FIRST", 25, 3));
    store_item_line(wline("B", "SECOND", 25, 3));
    store_item_line("E  20\n");
    EXPECT_EQ(upload(), "R020\nRW01 of 02\rRW02\r\n");
    auto got = peer.records();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1], (Rec{0x1B, 0x02, 0x03, 0x00}));
    Rec header{0x1D, 0x15, 0x00};
    gpstest::put_text(header, "EVENING WALK", 20);
    header[19] = 0;
    EXPECT_EQ(got[2], header);
    Rec d = common("A", "FIRST");
    d.push_back(1);
    d.push_back(0);
    EXPECT_EQ(got[3], record(0x1E, d));
    EXPECT_EQ(got[4][0], 0x1E);
    EXPECT_EQ(got[5], (Rec{0x0C, 0x02, 0x04, 0x00}));
}

TEST_F(GpsUpload, TrackWithTwoSegments) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"in.txt"};
    for (int seg = 0; seg < 2; ++seg) {
        store_item_line("N  New Track Start\n");
        for (int i = 0; i < 3; ++i) store_item_line(kTline);
    }
    ASSERT_EQ(store.track_count, 6);
    EXPECT_EQ(upload(), "T000 of 000006\rT001\rT002\rT003\rT004\rT005\rT006\rT000006\n");
    auto got = peer.records();
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[1], (Rec{0x1B, 0x02, 0x06, 0x00}));
    std::string flags;
    for (size_t i = 2; i < 8; ++i) {
        ASSERT_EQ(got[i].size(), 15u);
        EXPECT_EQ(got[i][0], 0x22);
        EXPECT_EQ(got[i][1], 0x0D);
        flags += static_cast<char>('0' + got[i][14]);
    }
    EXPECT_EQ(flags, "100100");
    Rec d;
    gpstest::put32(d, 0x20000000u);
    gpstest::put32(d, 0xE0000000u);
    gpstest::put32(d, kMay28);
    d.push_back(1);
    EXPECT_EQ(got[2], record(0x22, d));
    EXPECT_EQ(got[8], (Rec{0x0C, 0x02, 0x06, 0x00}));
}

TEST_F(GpsUpload, ProximityToClass3) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"in.txt"};
    cur_item.header = "P;POOL;SWIM";
    cur_item.date_text = "Wed May 28 19:44:04 1997";
    cur_item.lat = 45.0;
    cur_item.lon = 45.0;
    cur_item.prox_distance = 100.0f;
    cur_item.symbol = 25;
    cur_item.display = 5;
    push_proximity();
    EXPECT_EQ(upload(), "P000 of 001\rP001\rP001\n");
    auto got = peer.records();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], (Rec{0x1B, 0x02, 0x01, 0x00}));
    Rec d = common("POOL", "SWIM");
    d.push_back(1);
    d.push_back(2);
    gpstest::putf(d, 100.0f);
    EXPECT_EQ(got[2], record(0x13, d));
    EXPECT_EQ(got[3], (Rec{0x0C, 0x02, 0x03, 0x00}));
}

TEST_F(GpsUpload, ProximityNotSupportedStillEndsTheList) {
    identify(200, "GPS 45");
    run.inputs = {"in.txt"};
    cur_item.header = "P;POOL;SWIM";
    cur_item.date_text = "Wed May 28 19:44:04 1997";
    push_proximity();
    EXPECT_EQ(upload(), "P000 of 001\rP001\rProximity not supported on GPS 45.\nP001\n");
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, {0x1B, 0x02, 0x01, 0x00}, {0x0C, 0x02, 0x03, 0x00}}));
}

TEST_F(GpsUpload, AlmanacWithMissingSatellites) {
    identify(302, "GPS 12XL Software Version 3.02");
    std::FILE* f = std::tmpfile();
    std::string text = almanac_block(1, 0, 900) + almanac_block(2, 0, 900) + almanac_block(4, 1, 900);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    doSAlmanac(f);
    auto got = peer.records();
    ASSERT_EQ(got.size(), 1u + 1u + 32u + 1u);
    EXPECT_EQ(got[1], (Rec{0x1B, 0x02, 0x20, 0x00}));
    std::vector<uint16_t> expected{900, 900, 0xFFFF, 0xFFFF};   // 4 is unhealthy
    expected.resize(32, 0xFFFF);
    EXPECT_EQ(almanac_weeks(got), expected);
    Rec d;
    gpstest::put16(d, 900);
    for (float v : {61440.0f, 1.0e-4f, 0.0f, 0.01f, 5153.6f, 1.0f, -2.0f, 0.5f, -8.0e-9f, 0.95f})
        gpstest::putf(d, v);
    EXPECT_EQ(got[2], record(0x1F, d));
    EXPECT_EQ(got.back(), (Rec{0x0C, 0x02, 0x01, 0x00}));
}

TEST_F(GpsUpload, AlmanacOutOfOrderSatelliteIsSkipped) {
    identify(302, "GPS 12XL Software Version 3.02");
    std::FILE* f = std::tmpfile();
    std::string text = almanac_block(1, 0, 900) + almanac_block(3, 0, 901) + almanac_block(2, 0, 902);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    testing::internal::CaptureStderr();
    doSAlmanac(f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Almanac for PRN-02 out of order, skipped\n");
    std::vector<uint16_t> expected{900, 0xFFFF, 901};
    expected.resize(32, 0xFFFF);
    EXPECT_EQ(almanac_weeks(peer.records()), expected);
}

TEST_F(GpsUpload, PowerOffWithoutInput) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.power_off_count = 1;
    EXPECT_EQ(upload(), "");
    ASSERT_TRUE(peer.wait_records(2));
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, {0x0A, 0x02, 0x08, 0x00}}));
}

TEST_F(GpsUpload, LightAndContrast) {
    identify(200, "GPS II+ Software");
    open_trace();
    run.light_level = 0;
    run.contrast = 7;
    upload();
    ASSERT_TRUE(peer.wait_records(3));
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, {0x0F, 0x01, 0x00}, {0x0B, 0x01, 0x07}}));
    std::string t = trace_contents();
    EXPECT_NE(t.find("\nSending: Light off II+\n10  0f  01  00  f0  10  03  \n"), std::string::npos) << t;
    EXPECT_NE(t.find("\nSending: Set contrast\n"), std::string::npos);
}

TEST_F(GpsUpload, LightOnByClass) {
    identify(302, "GPS 12XL Software Version 3.02");
    open_trace();
    run.light_level = 5;
    upload();
    receiver.model_class = 1;
    upload();
    run.light_level = 0;
    upload();
    ASSERT_TRUE(peer.wait_records(4));
    EXPECT_EQ(peer.records(), (std::vector<Rec>{kIdRequest, {0x0F, 0x01, 0x05}, {0x0F, 0x01, 0x00},
                                                {0x0F, 0x01, 0x01}}));
    std::string t = trace_contents();
    EXPECT_NE(t.find("Sending: Light on, II+\n"), std::string::npos);
    EXPECT_NE(t.find("Sending: Light on\n"), std::string::npos);
    EXPECT_NE(t.find("Sending: Light off\n"), std::string::npos);
}

TEST_F(GpsUpload, NumberOfRecordsGoesOncePerRun) {
    identify(302, "GPS 12XL Software Version 3.02");
    run.inputs = {"in.txt"};
    store_item_line(wline("WP1", "ONE", 25, 3));
    upload();
    upload();
    auto got = peer.records();
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1][0], 0x1B);
    EXPECT_EQ(got[2][0], 0x23);
    EXPECT_EQ(got[3][0], 0x0C);
    EXPECT_EQ(got[4][0], 0x23);
    EXPECT_EQ(got[5][0], 0x0C);
}
