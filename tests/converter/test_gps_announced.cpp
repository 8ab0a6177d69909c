// SPDX-License-Identifier: MIT
// Receivers that announce their record layouts: the capability record, the
// variable-length waypoint, route and track layouts into the store, and the
// records of the upload. Records are built here byte by byte from the layout
// tables; no port.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "converter/core/detail.h"
#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/symbols.h"
#include "converter/gps/announced.h"
#include "converter/gps/link.h"
#include "converter/gps/packet.h"
#include "converter/gps/records.h"
#include "test_gps_peer.h"
#include "test_support.h"

using gpstest::Rec;
using gpstest::record;

namespace {

// Receiver time counts seconds from 1989-12-31 00:00 UTC. The same moment counted from 1970 is
// 864848644, which is 631065600 more.
constexpr uint32_t kMay28 = 233783044;   // Wed May 28 19:44:04 1997 in receiver time
// Receivers send angles in units of 180 / 2^31 degree. 45 degrees is 2^29 of them, a whole number,
// so no rounding enters the positions built from it.
const int32_t k45 = gpstest::semis(45);

// Turns words such as "A010 D108" into three bytes each: the letter, then the number with its low
// byte first. stoi() reads decimal, so 010 is ten. The words must be parted by single spaces, as
// an empty word has no number to read; an empty string gives an empty record.
Rec protocol_array(const std::string& words) {
    Rec d;
    size_t at = 0;
    while (at < words.size()) {
        size_t end = words.find(' ', at);
        if (end == std::string::npos) end = words.size();
        std::string w = words.substr(at, end - at);
        d.push_back(static_cast<uint8_t>(w[0]));
        gpstest::put16(d, static_cast<uint16_t>(std::stoi(w.substr(1))));
        at = end + 1;
    }
    return d;
}

// The closing zero is what ends a text in these layouts, so an empty string still adds one byte
// and keeps the texts after it in their places.
void text(Rec& d, const std::string& s) {
    for (char c : s) d.push_back(static_cast<uint8_t>(c));
    d.push_back(0);
}

// A waypoint of layout 108, 109 or 110 with the given symbol and display code.
Rec new_waypoint(int layout, const std::string& ident, const std::string& comment, uint16_t symbol,
                 uint8_t display, uint32_t time = 0xFFFFFFFF, float distance = 1.0e25f) {
    // The first four bytes differ: layout 108 gives the display code a byte of its own, while 109
    // and 110 pack it above five low bits, so display 2 becomes 0x40 | 0x1F = 0x5F. From the
    // symbol at offset 4 to the four spaces at 44 the layouts agree. The texts then start at 48 in
    // layout 108, at 52 in 109 and at 62 in 110.
    Rec d;
    if (layout == 108) {
        d = {0x00, 0xFF, display, 0x60};
    } else {
        d = {0x01, 0x00, static_cast<uint8_t>(display << 5 | 0x1F), static_cast<uint8_t>(layout == 109 ? 0x70 : 0x80)};
    }
    gpstest::put16(d, symbol);
    for (int k = 0; k < 18; ++k) d.push_back(k < 6 ? 0x00 : 0xFF);
    gpstest::put32(d, static_cast<uint32_t>(k45));
    gpstest::put32(d, static_cast<uint32_t>(-k45));
    gpstest::putf(d, 1234.5f);   // altitude
    // 1.0e25 marks a value the receiver does not have; here it is the depth, which a later test
    // expects back from the store as NaN.
    gpstest::putf(d, 1.0e25f);
    gpstest::putf(d, distance);
    for (int k = 0; k < 4; ++k) d.push_back(' ');
    if (layout != 108) gpstest::put32(d, 0xFFFFFFFF);
    if (layout == 110) {
        gpstest::putf(d, 1.0e25f);
        gpstest::put32(d, time);
        gpstest::put16(d, 0);
    }
    text(d, ident);
    text(d, comment);
    // These texts follow the comment, so a reader must end the name and the comment at their own
    // zeros and not at the end of the record.
    for (const char* extra : {"FACILITY", "CITY", "12", "MAIN ST"}) text(d, extra);
    return d;
}

// The D entries belong to the A entry before them, in order: after A201 come the route header 202,
// its waypoint 108 and the link 210. There is no A400, so this receiver has no proximity layout.
const std::string kLegend =
    "P000 L001 A010 A100 D108 A201 D202 D108 D210 A301 D310 D301 A500 D500 A600 D600 A700 D700";

class GpsAnnounced : public GpsRecordTest {
protected:
    // Sends the protocol array through receive(), so the layouts reach receiver.layouts the same
    // way as in a transfer. The class is set afterwards and is the one under which the test's
    // later records are read.
    void announce(const std::string& words) {
        run.receiver_identified = 1;
        receive(record(0xFD, protocol_array(words)));
        receiver.model_class = kAnnouncedClass;
    }
};

}  // namespace

TEST(GpsCapabilities, LayoutsOfTheAnnouncedProtocols) {
    struct Case {
        std::string words;
        int waypoint, route_protocol, route_header, route_waypoint, route_link, track_protocol, track_header,
            track_point, proximity;
    };
    // Fields left at 0 mean no such layout. Route header and track point are the exceptions: with
    // nothing usable announced they fall back to 201 and 300, as the last two rows show. In the
    // fourth row A201 itself is known and stays, though none of its three data types is.
    const Case cases[] = {
        {kLegend, 108, 201, 202, 108, 210, 301, 310, 301, 0},
        {"P000 L001 A010 A100 D109 A201 D202 D109 D210 A301 D310 D301 A400 D109", 109, 201, 202, 109, 210, 301, 310,
         301, 109},
        {"A100 D110 A200 D201 D110 A300 D300", 110, 200, 201, 110, 0, 300, 0, 300, 0},
        // Layouts not known here are not used; the rest is read as the old classes send it.
        {"A100 D150 A201 D203 D150 D211 A302 D311 D302", 0, 201, 201, 0, 0, 0, 0, 300, 0},
        {"", 0, 0, 201, 0, 0, 0, 0, 300, 0},
    };
    for (const Case& c : cases) {
        AnnouncedLayouts l = read_protocol_array(protocol_array(c.words));
        EXPECT_TRUE(l.announced);
        EXPECT_EQ(l.waypoint, c.waypoint) << c.words;
        EXPECT_EQ(l.route_protocol, c.route_protocol) << c.words;
        EXPECT_EQ(l.route_header, c.route_header) << c.words;
        EXPECT_EQ(l.route_waypoint, c.route_waypoint) << c.words;
        EXPECT_EQ(l.route_link, c.route_link) << c.words;
        EXPECT_EQ(l.track_protocol, c.track_protocol) << c.words;
        EXPECT_EQ(l.track_header, c.track_header) << c.words;
        EXPECT_EQ(l.track_point, c.track_point) << c.words;
        EXPECT_EQ(l.proximity, c.proximity) << c.words;
        // The text comes back whole even for entries that were not used, so the list keeps every
        // entry announced and not just the known ones.
        EXPECT_EQ(protocols_text(l), c.words);
    }
    // A tag that is no letter is shown as "?".
    EXPECT_EQ(protocols_text(read_protocol_array(Rec{'\n', 1, 0, 'A', 100, 0})), "?001 A100");
    // A last entry cut short is not read.
    Rec d = protocol_array("A100 D108");
    // Two full entries and one lone tag byte make seven bytes; the seventh must not become a third
    // entry or be read together with bytes past the end.
    d.push_back('A');
    EXPECT_EQ(read_protocol_array(d).protocols.size(), 2u);
}

TEST(GpsCapabilities, NewerTrackLayoutsAndLayoutsNotRead) {
    AnnouncedLayouts l = read_protocol_array(
        protocol_array("P000 L001 A010 A100 D110 A201 D202 D110 D210 A301 D312 D302 A400 D110"));
    EXPECT_EQ(l.track_header, 312);
    EXPECT_EQ(l.track_point, 302);
    EXPECT_EQ(l.proximity_protocol, 400);
    EXPECT_EQ(l.proximity, 110);
    for (Transfer t : {Transfer::waypoints, Transfer::routes, Transfer::tracks, Transfer::proximity})
        EXPECT_EQ(unknown_layout_message(l, t), "");
    // Header and point layouts are judged one by one, so pairs other than 310 with 301 are
    // accepted too, as is A300 with a D302 point and no header.
    for (const char* words : {"A301 D311 D303", "A301 D310 D304", "A300 D302"})
        EXPECT_EQ(unknown_layout_message(read_protocol_array(protocol_array(words)), Transfer::tracks), "") << words;
    // Each transfer names the first layout it cannot read.
    l = read_protocol_array(protocol_array("A100 D150 A201 D203 D150 D211 A301 D310 D305"));
    EXPECT_EQ(unknown_layout_message(l, Transfer::waypoints),
              "The receiver sends waypoints with protocol A100 and data type D150, which qarn does not read: "
              "no waypoints transferred\n");
    EXPECT_EQ(unknown_layout_message(l, Transfer::routes),
              "The receiver sends routes with protocol A201 and data type D203, which qarn does not read: "
              "no routes transferred\n");
    EXPECT_EQ(unknown_layout_message(l, Transfer::tracks),
              "The receiver sends tracks with protocol A301 and data type D305, which qarn does not read: "
              "no tracks transferred\n");
    // No A400 was announced, so there is no layout to complain about and the message is empty. An
    // empty message alone does not mean the transfer is on offer; protocol_listed() tells the two
    // cases apart.
    EXPECT_EQ(unknown_layout_message(l, Transfer::proximity), "");
    EXPECT_FALSE(protocol_listed(l, Transfer::proximity));
    EXPECT_TRUE(protocol_listed(l, Transfer::routes));
}

TEST(GpsCapabilities, ProductTable) {
    struct Case {
        int product, waypoint, track_header, track_point, proximity, name_length;
    };
    const Case cases[] = {
        {179, 108, 310, 301, 0, 10},    // eTrex Legend
        {694, 110, 312, 302, 0, 14},    // eTrex Vista HCx
        {177, 109, 310, 301, 109, 10},  // GPSMAP 76
        {292, 110, 312, 302, 110, 14},  // GPSMAP 60CSx
    };
    for (const Case& c : cases) {
        // A fresh object for each product, so that a field the table fails to set cannot keep the
        // value of the product before. The layouts come from the product number here, hence
        // announced stays false.
        AnnouncedLayouts l;
        ASSERT_TRUE(product_layouts(c.product, l)) << c.product;
        EXPECT_FALSE(l.announced);
        EXPECT_EQ(l.product, c.product);
        EXPECT_EQ(l.waypoint, c.waypoint) << c.product;
        EXPECT_EQ(l.route_header, 202) << c.product;
        EXPECT_EQ(l.route_link, 210) << c.product;
        EXPECT_EQ(l.track_header, c.track_header) << c.product;
        EXPECT_EQ(l.track_point, c.track_point) << c.product;
        EXPECT_EQ(l.proximity, c.proximity) << c.product;
        EXPECT_EQ(l.name_length, c.name_length) << c.product;
        // The name length can be asked for in two ways, and both must agree.
        EXPECT_EQ(product_name_length(c.product), c.name_length);
    }
    AnnouncedLayouts l;
    EXPECT_FALSE(product_layouts(130, l));   // the first eTrex announces nothing usable
    // A product without layouts still has a name length, 50 and not 0.
    EXPECT_EQ(product_name_length(130), 50);
}

TEST(GpsCapabilities, TrackPointLayouts) {
    // D302: altitude, depth, temperature, the flag at 24.
    TrackPointFields p;
    p.lat = 45.0;
    p.lon = -45.0;
    // Above 2147483647, so encoder and decoder must both treat the time as unsigned. The altitude,
    // depth and temperature are exact in binary and can be compared without a tolerance.
    p.time = 0x90000000;
    p.altitude = 1897.5f;
    p.depth = 2.25f;
    p.temperature = -4.5f;
    p.new_track = true;
    Rec t = encode_track_point(302, p);
    // Two bytes of record id and length, then 25 of data: six fields of four bytes and the flag.
    // Offsets in a layout count from the data, hence the 2 + 24 below and the begin() + 2 wherever
    // a record is decoded.
    ASSERT_EQ(t.size(), 27u);
    EXPECT_EQ(t[0], 0x22);
    EXPECT_EQ(t[1], 25);
    EXPECT_EQ(t[2 + 24], 1);
    TrackPointFields back = decode_track_point(302, Rec(t.begin() + 2, t.end()));
    EXPECT_EQ(back.time, 0x90000000u);
    EXPECT_EQ(back.altitude, 1897.5f);
    EXPECT_EQ(back.depth, 2.25f);
    EXPECT_EQ(back.temperature, -4.5f);
    EXPECT_TRUE(back.new_track);
    // Byte 12 is the altitude's low byte, no flag.
    p.new_track = false;
    t = encode_track_point(302, p);
    EXPECT_FALSE(decode_track_point(302, Rec(t.begin() + 2, t.end())).new_track);
    // D303 and D304: position, time, altitude; no flag, no depth.
    for (int layout : {303, 304}) {
        // Set although these layouts cannot carry it, as the depth of 2.25 still is: the decoder
        // must give false and kNoValue, not something read from other bytes.
        p.new_track = true;
        t = encode_track_point(layout, p);
        EXPECT_EQ(t[1], layout == 303 ? 17 : 23);
        back = decode_track_point(layout, Rec(t.begin() + 2, t.end()));
        // One unit of the sent angle is about 8.4e-8 degree, so 1e-7 allows for the step.
        EXPECT_NEAR(back.lat, 45.0, 1e-7);
        EXPECT_EQ(back.altitude, 1897.5f);
        EXPECT_EQ(back.depth, kNoValue);
        EXPECT_FALSE(back.new_track);
    }
    // Track headers: D311 a part number, D310 and D312 a name.
    EXPECT_EQ(encode_track_header(311, 3, "TRACK 03"), (Rec{0x63, 2, 3, 0}));
    // With a name the part number 3 is not sent. The length 5 is two fixed bytes, the two letters
    // and the closing zero.
    EXPECT_EQ(encode_track_header(312, 3, "T1"), (Rec{0x63, 5, 1, 0xFF, 'T', '1', 0}));
}

TEST(GpsCapabilities, SymbolNumbers) {
    EXPECT_EQ(garmin_symbol(16384), 1);    // airport
    EXPECT_EQ(garmin_symbol(10), 25);      // house: Home
    EXPECT_EQ(garmin_symbol(8246), 30);    // summit: Mountain
    EXPECT_EQ(garmin_symbol(3), 16);       // the red diamond is a Diamond too
    EXPECT_EQ(garmin_symbol(18), 12);      // the waypoint dot: default icon
    EXPECT_EQ(garmin_symbol(8255), 12);    // no code stands for it: default icon
    EXPECT_EQ(garmin_number(25), 10);
    EXPECT_EQ(garmin_number(47), 18);      // Star has no receiver symbol
    EXPECT_EQ(garmin_number(-1), 18);
    EXPECT_EQ(garmin_number(99), 18);
    // Several receiver numbers share one code, so the way back can be checked from the code alone:
    // code to number to code. Number 18 is left out because every code without a symbol of its own
    // is sent as 18, which reads back as the default icon 12.
    for (int code = 0; code < kSymbolCodes; ++code) {
        int n = garmin_number(code);
        if (n != 18) {
            EXPECT_EQ(garmin_symbol(n), code) << code;   // every symbol sent comes back
        }
    }
}

TEST_F(GpsAnnounced, WaypointsIntoTheStore) {
    announce(kLegend);
    EXPECT_EQ(receiver.layouts.waypoint, 108);
    // D110 carries a time; the long name and comment are cut to the store's rules.
    receiver.layouts.waypoint = 110;
    receive(record(0x23, new_waypoint(110, "Trailhead North", "Parking by the gate, room for twelve cars or so",
                                      8246, 2, kMay28)));
    ASSERT_EQ(store.waypoints.size(), 1u);
    // The name is cut to 6 and the comment to 40 characters, both in upper case. Symbol 8246
    // becomes code 30, and display 2 is stored as 5. The record's longitude is -45 but the store
    // shows 45, as it counts west as positive.
    EXPECT_EQ(record_text(store.waypoints[0]),   // the detail follows the text
              "W;TRAILH;PARKING BY THE GATE, ROOM FOR TWELVE CAR;Wed May 28 19:44:04 1997!45.000000;45.000000;"
              "0;0;0;0;2;2;-1;30;5;0;");
    // D109: display in bits 5-6; no time: the present moment.
    receiver.layouts.waypoint = 109;
    receive(record(0x23, new_waypoint(109, "cliff", "edge", 16384, 1)));
    ASSERT_EQ(store.waypoints.size(), 2u);
    EXPECT_EQ(store.waypoints[1].substr(0, 12), "W;CLIFF;EDGE");
    EXPECT_NE(store.waypoints[1].find("!45.000000;45.000000;0;0;0;0;2;2;-1;1;1;0;"), std::string::npos);
    // D109 has no time field, and the present moment cannot be compared with a fixed text. Finding
    // no 1997 shows at least that the date of the waypoint before was not carried over.
    EXPECT_EQ(store.waypoints[1].find("1997"), std::string::npos);
    // A record shorter than its layout's fixed part is no waypoint.
    receive(record(0x23, Rec(40, 0)));
    EXPECT_EQ(store.waypoints.size(), 2u);
}

TEST_F(GpsAnnounced, WhatTheRecordsHoldBeyondTheStoreFields) {
    announce("A100 D110 A301 D312 D302");
    // D110: full name and comment, altitude, temperature, the 16-bit symbol; a time after 2058.
    Rec w = new_waypoint(110, "Trailhead North", "Parking by the gate, room for twelve cars or so", 8255, 0,
                         0x90000000);
    const float temperature = 21.5f;
    // Offset 52 is where layout 110 has its temperature: 48 bytes shared with the others, then the
    // four that 109 has too. new_waypoint() put the no-value mark there, which this replaces.
    std::memcpy(&w[52], &temperature, 4);
    receive(record(0x23, w));
    ASSERT_EQ(store.waypoints.size(), 1u);
    // 0x90000000 seconds of receiver time are 3046984704 counted from 1970; neither number fits a
    // signed 32-bit integer.
    EXPECT_NE(store.waypoints[0].find(";Thu Jul 22 00:38:24 2066!"), std::string::npos) << store.waypoints[0];
    ItemDetail d;
    load_detail(store.waypoints[0], d);
    EXPECT_EQ(d.name, "Trailhead North");
    EXPECT_EQ(d.comment, "Parking by the gate, room for twelve cars or so");
    EXPECT_EQ(d.altitude, 1234.5);
    EXPECT_TRUE(std::isnan(d.depth));
    EXPECT_EQ(d.temperature, 21.5);
    // No symbol code stands for 8255, so the code in the store would be the default icon; the
    // detail is what keeps the number received.
    EXPECT_EQ(d.symbol16, 8255);
    // A name and comment the short fields hold as received add no text.
    receive(record(0x23, new_waypoint(110, "HOME", "MY HOUSE", 10, 0, kMay28)));
    // d still holds the first waypoint's long name and comment, so the empty strings below also
    // show that load_detail() clears what a record does not have.
    load_detail(store.waypoints[1], d);
    EXPECT_EQ(d.name, "");
    EXPECT_EQ(d.comment, "");
    EXPECT_EQ(d.symbol16, 10);
    // D302 track points: altitude, depth, temperature.
    TrackPointFields p;
    p.time = kMay28;
    p.altitude = 1897.5f;
    p.temperature = 20.0f;
    // encode_track_point() returns a complete record with id and length, so it goes to receive()
    // without record(). The depth was not set in p and has to arrive as no value.
    receive(encode_track_point(302, p));
    ASSERT_EQ(store.tracks.size(), 1u);
    load_detail(store.tracks[0], d);
    EXPECT_EQ(d.altitude, 1897.5);
    EXPECT_TRUE(std::isnan(d.depth));
    EXPECT_EQ(d.temperature, 20.0);
}

TEST_F(GpsAnnounced, UploadsSendTheDetailBack) {
    // D110 is announced for proximity as well, because the loop below builds both kinds: 0 a
    // waypoint, 1 a proximity waypoint.
    announce("A100 D110 A400 D110");
    receiver.layouts.name_length = 14;
    cur_item = Item{};
    cur_item.name = "TRAILH";
    cur_item.comment = "PARKING";
    cur_item.lat_hemi = 'N';
    cur_item.lon_hemi = 'W';
    cur_item.symbol = 30;
    // The detail differs from the short fields on purpose. Where both hold a value the detail must
    // win: the long name over TRAILH, and symbol 8255 over the 8246 that code 30 would give.
    cur_item.detail.name = "Trailhead North by the gate";
    cur_item.detail.comment = "Parking by the gate";
    cur_item.detail.altitude = 1650.5;
    cur_item.detail.depth = 3.0;
    cur_item.detail.temperature = -2.0;
    cur_item.detail.symbol16 = 8255;
    std::vector<uint8_t> r;
    for (int kind : {0, 1}) {
        ASSERT_TRUE(build_waypoint_record(kind, false, r));
        WaypointFields w;
        ASSERT_TRUE(decode_waypoint(110, Rec(r.begin() + 2, r.end()), w));
        EXPECT_EQ(w.ident, "Trailhead Nort");   // the model's 14 characters
        EXPECT_EQ(w.comment, "Parking by the gate");
        EXPECT_EQ(w.altitude, 1650.5f);
        EXPECT_EQ(w.depth, 3.0f);
        EXPECT_EQ(w.temperature, -2.0f);
        EXPECT_EQ(w.symbol, 8255);
    }
    // Letters beyond ASCII folded; no detail: the short fields as before.
    cur_item.detail.name = "M\xC3\xBCnchen Hbf";
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    WaypointFields w;
    ASSERT_TRUE(decode_waypoint(110, Rec(r.begin() + 2, r.end()), w));
    EXPECT_EQ(w.ident, "Munchen Hbf");
    // D108 and D109 take upper-case names.
    receiver.layouts.waypoint = 109;
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    ASSERT_TRUE(decode_waypoint(109, Rec(r.begin() + 2, r.end()), w));
    EXPECT_EQ(w.ident, "MUNCHEN HBF");
    receiver.layouts.waypoint = 110;
    // With the detail gone the short name is sent, the symbol comes from code 30 again, and
    // altitude and temperature go out as no value and not as 0.
    cur_item.detail.clear();
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    ASSERT_TRUE(decode_waypoint(110, Rec(r.begin() + 2, r.end()), w));
    EXPECT_EQ(w.ident, "TRAILH");
    EXPECT_EQ(w.altitude, kNoValue);
    EXPECT_EQ(w.temperature, kNoValue);
    EXPECT_EQ(w.symbol, 8246);
}

TEST_F(GpsAnnounced, TwoNamesThatBecomeOneAreReported) {
    announce(kLegend);
    testing::internal::CaptureStderr();
    // Both long names shorten to the same upper-case TRAILH. The message depends on the received
    // names being different, so the repeated record says nothing, and it quotes the names as
    // received.
    receive(record(0x23, new_waypoint(108, "Trailhead North", "", 18, 0)));
    receive(record(0x23, new_waypoint(108, "Trailhead North", "", 18, 0)));   // the same one again: quiet
    receive(record(0x23, new_waypoint(108, "TRAILHEAD South", "", 18, 0)));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Waypoints Trailhead North and TRAILHEAD South both become TRAILH\n");
    EXPECT_EQ(store.waypoints.size(), 3u);   // the store's de-duplication decides later
}

TEST_F(GpsAnnounced, RoutesWithLinksAndTracksWithHeaders) {
    announce(kLegend);
    receiver.route_open = false;
    Rec hdr;
    text(hdr, "To the Summit");
    receive(record(0x1D, hdr));
    receive(record(0x1E, new_waypoint(108, "START", "", 18, 0)));
    // 21 zero bytes, the data length that encode_route_link() also produces.
    receive(record(0x62, Rec(21, 0)));   // a link: nothing stored
    receive(record(0x1E, new_waypoint(108, "TOP", "", 8246, 0)));
    Rec back;
    text(back, "Back");
    receive(record(0x1D, back));
    receive(record(0x1E, new_waypoint(108, "TOP", "", 8246, 0)));
    // Routes and their points are counted from 1, and the first point of each route carries the
    // route's name. The empty slot 3 shows that the link took no place and that the second header
    // sent the next TOP to route 2.
    EXPECT_EQ(store.routes[1][1].substr(0, 23), "W;START;;To the Summit;");
    EXPECT_EQ(store.routes[1][2].substr(0, 7), "W;TOP;;");
    EXPECT_TRUE(store.routes[1][3].empty());
    EXPECT_EQ(store.routes[2][1].substr(0, 12), "W;TOP;;Back;");

    // Track: a header opens a part even when its first point does not say so.
    auto point = [](uint32_t t, uint8_t flag) {
        Rec d;
        gpstest::put32(d, static_cast<uint32_t>(k45));
        gpstest::put32(d, static_cast<uint32_t>(-k45));
        gpstest::put32(d, t);
        gpstest::putf(d, 100.0f);
        gpstest::putf(d, 1.0e25f);
        d.push_back(flag);
        return record(0x22, d);
    };
    Rec th = {0x01, 0xFF};
    text(th, "ACTIVE LOG");
    receive(record(0x63, th));
    // The first point has no flag but follows the header, so it becomes N; the second continues as
    // T; the third becomes N by its own flag. The header itself takes no entry, which leaves
    // three.
    receive(point(kMay28, 0));
    receive(point(kMay28 + 60, 0));
    receive(point(kMay28 + 120, 1));
    ASSERT_EQ(store.tracks.size(), 3u);
    EXPECT_EQ(track_record_text(store.tracks[0]).substr(0, 4), "N;;!");
    EXPECT_EQ(track_record_text(store.tracks[1]).substr(0, 4), "T;;!");
    EXPECT_EQ(track_record_text(store.tracks[2]).substr(0, 4), "N;;!");
    EXPECT_NE(track_record_text(store.tracks[1]).find("Wed May 28 19:45:04 1997"), std::string::npos);
}

TEST_F(GpsAnnounced, UploadRecords) {
    announce(kLegend);
    cur_item = Item{};
    cur_item.name = "HOME B";
    // 33 characters, to show that D108 is not held to a shorter comment length.
    cur_item.comment = "A COMMENT OF TWENTY FIVE AND MORE";
    cur_item.lat = 45.0;
    cur_item.lat_hemi = 'N';
    // The stored longitude is positive for west, so this 45 must be sent as -45, as the check on
    // w.lon confirms.
    cur_item.lon = 45.0;
    cur_item.lon_hemi = 'W';
    cur_item.symbol = 30;
    // Display code 5 of the store is the receiver's 2, the reverse of what the download test
    // expects.
    cur_item.display = 5;
    std::vector<uint8_t> r;
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    ASSERT_GE(r.size(), 50u);
    EXPECT_EQ(r[0], 0x23);
    // The second byte counts the data without the id and itself.
    EXPECT_EQ(r[1], r.size() - 2);
    const Rec d(r.begin() + 2, r.end());
    EXPECT_EQ(d[2], 2);         // symbol with comment
    EXPECT_EQ(d[3], 0x60);
    EXPECT_EQ(d[4] | d[5] << 8, 8246);
    WaypointFields w;
    ASSERT_TRUE(decode_waypoint(108, d, w));
    // The space in the short name is sent as a hyphen. Names from the detail keep their spaces, as
    // the upload test above shows.
    EXPECT_EQ(w.ident, "HOME-B");
    EXPECT_EQ(w.comment, "A COMMENT OF TWENTY FIVE AND MORE");   // the whole comment
    EXPECT_NEAR(w.lat, 45.0, 1e-7);
    EXPECT_NEAR(w.lon, -45.0, 1e-7);
    // cur_item has no detail here, so the altitude must be marked as missing; a 0 would read as
    // sea level.
    EXPECT_EQ(w.altitude, kNoValue);
    // No proximity layout announced: nothing to send.
    EXPECT_FALSE(build_waypoint_record(1, false, r));
    // D109 and D110 keep the display in bits 5-6 of the colour byte.
    receiver.layouts.waypoint = 110;
    ASSERT_TRUE(build_waypoint_record(0, false, r));
    EXPECT_EQ(r[2 + 0], 0x01);
    EXPECT_EQ(r[2 + 2], 2 << 5 | 0x1F);
    EXPECT_EQ(r[2 + 3], 0x80);
    ASSERT_TRUE(decode_waypoint(110, Rec(r.begin() + 2, r.end()), w));
    EXPECT_EQ(w.ident, "HOME-B");

    // D202 has no place for the route number, so the 3 is not sent. The name goes out in upper
    // case, and the length 7 is its six letters and the closing zero.
    EXPECT_EQ(encode_route_header(202, 3, "Hiking"), (Rec{0x1D, 7, 'H', 'I', 'K', 'I', 'N', 'G', 0}));
    Rec link = encode_route_link();
    EXPECT_EQ(link.size(), 23u);
    EXPECT_EQ(link[0], 0x62);
    EXPECT_EQ(link[2], 3);
    TrackPointFields p;
    p.lat = 45.0;
    p.lon = -45.0;
    p.time = kMay28;
    p.new_track = true;
    Rec t = encode_track_point(301, p);
    // Four bytes shorter than the D302 record because there is no temperature, which moves the
    // flag from data offset 24 to 20.
    ASSERT_EQ(t.size(), 23u);
    EXPECT_EQ(t[1], 21);
    EXPECT_EQ(t[22], 1);
    TrackPointFields back = decode_track_point(301, Rec(t.begin() + 2, t.end()));
    EXPECT_EQ(back.time, kMay28);
    EXPECT_TRUE(back.new_track);
}

TEST_F(GpsAnnounced, TheTwelveClassesKnowNoneOfTheNewRecords) {
    run.receiver_identified = 1;
    receiver.model_class = 3;
    // Each id gets the same data: under a numbered class the record is refused by its id, so the
    // content plays no part. The 33 characters compared are the fixed text of 28, two hex digits,
    // the full stop and two spaces.
    for (uint8_t id : {0xFD, 0xF8, 0x62, 0x63}) {
        testing::internal::CaptureStderr();
        receive(record(id, protocol_array("A100 D108")));
        EXPECT_EQ(testing::internal::GetCapturedStderr().substr(0, 33),
                  std::string("New Garmin Record ID found: ") + (id == 0xFD ? "fd" : id == 0xF8 ? "f8" : id == 0x62 ? "62" : "63") + ".  ");
    }
    // The refused 0xFD must leave no trace: no layouts taken over and the class unchanged.
    EXPECT_FALSE(receiver.layouts.announced);
    EXPECT_EQ(receiver.model_class, 3);
    // An unknown model reads them quietly.
    receiver.model_class = 0;
    testing::internal::CaptureStderr();
    receive(record(0xFD, protocol_array("A100 D108")));
    receive(record(0xF8, Rec{'X', 0}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(receiver.layouts.waypoint, 108);
}
