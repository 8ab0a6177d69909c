// SPDX-License-Identifier: MIT
// Street Atlas files: coordinates, labels, the map extent, the reader on
// good and broken files, the writers' labels and counts, and round trips
// through each form. Input files are assembled here from the documented
// layout; whole-file expectations of the writers are the golden cases sa-*.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/sa_layout.h"
#include "converter/formats/streetatlas.h"
#include "converter/text/helpers.h"
#include "converter/text/writer.h"
#include "test_support.h"

namespace {

constexpr const char* kDate = "Wed May 28 19:44:04 1997";

// ---- building SA files from the documented layout

struct Bytes {
    std::string b;
    Bytes& u8(unsigned v) {
        b += static_cast<char>(v & 0xff);
        return *this;
    }
    Bytes& u16(unsigned v) { return u8(v).u8(v >> 8); }
    Bytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
    Bytes& zeros(size_t n) {
        b.append(n, '\0');
        return *this;
    }
};

// 80000000h - trunc(degrees x 8388607)
uint32_t sa(double degrees) {
    return static_cast<uint32_t>(INT64_C(0x80000000) - static_cast<int64_t>(degrees * 8388607.0));
}

// A header whose blocks are zeros: the reader checks only the version word.
std::string header(unsigned count, unsigned version = 0x0102) {
    Bytes h;
    h.u16(version).raw("\x4d\x3c\x2b\x1a").u8(9).raw("Doduvedi+").u32(sa(40)).u32(sa(75)).u16(10);
    h.zeros(134).u16(0x3fff).zeros(8).u16(1).zeros(20).u16(count);
    return h.b;
}

std::string head(double lat, double lon) {
    return Bytes().u32(sa(lat)).u32(sa(lon)).u16(0).u16(0x8000).u8(0).b;
}

std::string symbol(double lat, double lon, const std::string& label, unsigned sym = 0) {
    return Bytes().u16(2).raw(head(lat, lon)).u16(sym).u16(0).u16(0).u16(0).u16(2).u16(2)
        .u8(label.size()).raw(label).b;
}

std::string line(const std::vector<std::pair<double, double>>& points) {
    Bytes l;
    l.u16(7).raw(head(points[0].first, points[0].second)).u16(1).u16(2).u16(0).u16(points.size());
    for (auto [lat, lon] : points) l.u32(sa(lat)).u32(sa(lon));
    return l.b;
}

std::string circle(double lat, double lon, double rim_lat) {
    return Bytes().u16(9).raw(head(lat, lon)).u16(1).u16(0).u16(0).u16(0).u16(0).u16(0).u16(0)
        .u16(2).u32(sa(lat)).u32(sa(lon)).u32(sa(rim_lat)).u32(sa(lon)).b;
}

std::string text_item(double lat, double lon, const std::string& label) {
    return Bytes().u16(1).raw(head(lat, lon)).zeros(4).u8(label.size()).raw(label).b;
}

std::string trip_header() {
    return Bytes().raw(std::string("\x03\x00\x00\x00\x01\x00\x01\x00\xff\x3f\x00\x00\x02\x01\x00\x00"
                                   "\x0a\x00\x00\x00\x01\x00\x01\x00\xff\x7f\x00\x00\x0a\x00\x00\x00"
                                   "\x01\x00\x01\x00\xff\x7f\x00\x00\x7e\x8e\x9f\x00", 44)).b;
}

struct TripPoint {
    double lat, lon;
    std::string text;
};

std::string trip(const std::vector<TripPoint>& points) {
    Bytes t;
    t.raw(trip_header());
    for (const TripPoint* p : {&points.front(), &points.back()})
        t.u32(sa(p->lon)).u32(sa(p->lat)).u32(sa(p->lon)).u32(sa(p->lat)).zeros(12).u32(0).u32(0);
    t.u32(points.size());
    for (const auto& p : points) {
        uint32_t la = sa(p.lat), lo = sa(p.lon);
        t.u32(lo).u32(la).u32(lo).u32(la).u32(la + lo).zeros(8).u32(p.text.size()).raw(p.text).u32(0);
    }
    return t.zeros(12).b;
}

std::string no_trip() { return trip_header() + std::string(88, '\0'); }

std::string capture_stderr(const std::function<void()>& body) {
    testing::internal::CaptureStderr();
    body();
    return testing::internal::GetCapturedStderr();
}

class StreetAtlas : public testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        reset_all();
        std::string templ = (std::filesystem::temp_directory_path() / "qarn_sa_XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir = templ;
    }
    void TearDown() override {
        reset_all();
        std::filesystem::remove_all(dir);
    }
    static void reset_all() {
        reset_converter_state();
        reset_sa_state();
        cur_item.date_text = kDate;
        parse_date_text(kDate);
    }

    // Reads SA bytes as an SA4 or SA5 file (with its route section) or as
    // an SA3 file; returns what the reader wrote on standard error.
    std::string read_bytes(const std::string& bytes, bool route_section = true) {
        run.cur_input_name = "in.sa4";
        return capture_stderr([&] {
            std::FILE* f = temp_input(bytes);
            if (check_sa_header(f, run.cur_input_name) != -1) read_sa_items(f, run.cur_input_name, route_section);
        });
    }

    std::string file_bytes(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Writes the store to dir/name with the writer of its extension, as the
    // output dispatcher does.
    void write_file(const std::string& name) {
        run.outputs = {name};
        run.cur_output_name = (dir / name).string();
        run.out = {};
        if (store.track_count > 0) count_track_segments();
        count_route_points();
        if (name.ends_with(".sa3")) write_sa3(run.cur_output_name);
        else write_sa4(run.cur_output_name, name.ends_with(".sa5"));
    }
};

// ---- coordinates and labels

TEST(SaCoordinates, TruncatedTowardZeroAndBack) {
    EXPECT_EQ(sa_coord(39.1), 0x80000000u - 327994533u);   // 39.1 x 8388607 = 327994533.7
    EXPECT_EQ(sa_coord(-77.2), 0x80000000u + 647600460u);  // -647600460.4 truncates to -647600460
    EXPECT_EQ(sa_coord(0.0), 0x80000000u);
    for (double d : {39.1, -77.2, 179.999999, -90.0})
        EXPECT_NEAR(sa_degrees(sa_coord(d)), d, 1.0 / 8388607) << d;
    // Garbage positions give some value, not undefined behaviour.
    EXPECT_EQ(sa_coord(std::nan("")), 0x80000000u);
    (void)sa_coord(1e300);
    (void)sa_coord(-1e300);
}

struct LabelCase {
    const char* text;
    bool want_route_name, want_symbol;
    const char* name;
    const char* comment;
    int symbol, display;
    const char* route_name;
};

TEST_F(StreetAtlas, LabelsBecomeNameCommentSymbolDisplayAndRouteName) {
    const std::string long_comment = "N;" + std::string(50, 'c');
    const std::string cut_comment(39, 'C');
    const LabelCase cases[] = {
        {"", false, false, "", "", 99, 9, "old"},
        {"ABCDEFGHIJ", false, false, "ABCDEF", "GHIJ", 99, 9, "old"},
        {"Home;My house;5", false, false, "HOME", "MY HOUSE", 99, 5, "old"},
        {"Cafe;Good;12;1", false, true, "CAFE", "GOOD", 12, 1, "old"},
        {"A1;First;3;Walk ", true, false, "A1", "FIRST", 99, 3, "Walk"},
        {"A1;First", true, false, "A1", "FIRST", 99, 3, ""},
        {"A1", true, false, "A1", "", 99, 9, ""},
        // an empty field is a field: the display stays in its place
        {"Home;;5", false, false, "HOME", "", 99, 5, "old"},
        {"A1;First;;Walk", true, false, "A1", "FIRST", 99, 3, "Walk"},
        // no display field, or 0: the default display
        {"Home;Cmt", false, false, "HOME", "CMT", 99, 3, "old"},
        {"Home;Cmt;0", false, false, "HOME", "CMT", 99, 3, "old"},
        {"Cafe;Good", false, true, "CAFE", "GOOD", 0, 3, "old"},
        {"Longname12;cmt;1", false, false, "LONGNA", "ME12 CMT", 99, 1, "old"},
        {"o'hare;x", false, false, "OMHARE", "X", 99, 3, "old"},
        {"b.c d;x", false, false, "B-C D", "X", 99, 3, "old"},
        {long_comment.c_str(), false, false, "N", cut_comment.c_str(), 99, 3, "old"},
    };
    for (const auto& c : cases) {
        cur_item.symbol = 99;
        cur_item.display = 9;
        cur_item.route_name = "old";
        parse_sa_label(c.text, c.want_route_name, c.want_symbol);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cur_item.name, c.name);
        EXPECT_EQ(cur_item.comment, c.comment);
        EXPECT_EQ(cur_item.symbol, c.symbol);
        EXPECT_EQ(cur_item.display, c.display);
        EXPECT_EQ(cur_item.route_name, c.route_name);
    }
}

// ---- map extent

TEST_F(StreetAtlas, EmptyStoreGivesTheDefaultCentre) {
    compute_map_extent();
    EXPECT_EQ(run.map_center_lat, 40.0);
    EXPECT_EQ(run.map_center_lon, 100.0);
    EXPECT_EQ(run.map_magnitude, 4);
}

TEST_F(StreetAtlas, CentreIsTheMiddleOfWhatIsWritten) {
    store_item_line(std::string("W  A      N40 00.0000 W075 00.0000 ") + kDate + " a;0;3");
    store_item_line(std::string("W  B      N41 00.0000 W076 30.0000 ") + kDate + " b;0;3");
    store_item_line(std::string("T  N10 00.0000 E010 00.0000 ") + kDate);
    run.sa_tracks = 0;   // the far track point is not written, so it does not count
    compute_map_extent();
    EXPECT_EQ(run.map_center_lat, 40.5);
    EXPECT_EQ(run.map_center_lon, 75.75);
    // h = 30 minutes: level 9 (26500/512 = 51.8); w = 52.5: level 9
    // (29800/512/cos 40.5 = 76.5; level 10 gives 38.3).
    EXPECT_EQ(run.map_magnitude, 9);
}

TEST_F(StreetAtlas, ExtentWiderThanEveryLevelGetsTheWidest) {
    store_item_line(std::string("W  A      N60 00.0000 W075 00.0000 ") + kDate + " a;0;3");
    store_item_line(std::string("W  B      S60 00.0000 W076 00.0000 ") + kDate + " b;0;3");
    compute_map_extent();
    EXPECT_EQ(run.map_center_lat, 40.0);   // the middle is 0: the default centre latitude
    EXPECT_EQ(run.map_magnitude, 4);
    reset_all();
    store_item_line(std::string("W  A      N70 00.0000 W075 00.0000 ") + kDate + " a;0;3");
    store_item_line(std::string("W  B      N10 00.0000 W076 00.0000 ") + kDate + " b;0;3");
    compute_map_extent();
    EXPECT_EQ(run.map_magnitude, 4);   // 1800 minutes half span: no level fits
}

TEST_F(StreetAtlas, GivenMagnitudeAndTheSa5Rule) {
    struct {
        int given;
        const char* output;
        int magnitude;
    } cases[] = {{17, "m.sa5", 16}, {18, "m.sa5", 16}, {19, "m.sa5", 18}, {25, "m.SA5", 18},
                 {16, "m.sa5", 16}, {3, "m.sa5", 4},   {17, "m.sa4", 17}, {25, "m.sa4", 25},
                 {-2, "m.sa4", 4},  {12, "m.sa5.txt", 12}};
    for (const auto& c : cases) {
        reset_all();
        store_item_line(std::string("W  A      N40 00.0000 W075 00.0000 ") + kDate + " a;0;3");
        run.map_magnitude = c.given;
        run.map_center_lat = 12.5;
        run.outputs = {c.output};
        compute_map_extent();
        EXPECT_EQ(run.map_magnitude, c.magnitude) << c.given << " " << c.output;
        EXPECT_EQ(run.map_center_lat, 12.5);
        EXPECT_EQ(run.map_center_lon, 75.0);
    }
}

// ---- reader

TEST_F(StreetAtlas, RouteLabelsPlaceThePointInItsSlot) {
    std::string items = symbol(40, 75, "(03:02)Name;Cmt;3") + symbol(40, 75, "(01:150)Far;;5") +
                        symbol(40, 75, "(01:00)Zero") + symbol(40, 75, "(AB:CD)Odd");
    EXPECT_EQ(read_bytes(header(4) + items + no_trip()), "");
    EXPECT_TRUE(store.routes[3][1].empty());
    ASSERT_FALSE(store.routes[3][2].empty());
    store.record_buffer = store.routes[3][2];
    load_item(0, kLoadRoutePoint);
    EXPECT_EQ(cur_item.name, "NAME");
    EXPECT_EQ(cur_item.comment, "CMT");
    EXPECT_EQ(cur_item.display, 3);
    ASSERT_FALSE(store.routes[1][150].empty());
    EXPECT_EQ(store.routes[1][150].substr(0, 7), "W;FAR;;");
    // No usable point number: ordinary waypoints.
    ASSERT_EQ(store.waypoints.size(), 2u);
    EXPECT_EQ(store.waypoints[0].substr(0, 12), "W;-01-00;)ZE");
    EXPECT_EQ(store.waypoints[1].substr(0, 12), "W;-AB-CD;)OD");
}

TEST_F(StreetAtlas, LongestLabelsAreCut) {
    std::string items = symbol(40, 75, "N;" + std::string(253, 'c')) +
                        symbol(40, 75, std::string(255, 'n')) + text_item(40, 75, std::string(255, ';'));
    EXPECT_EQ(read_bytes(header(3) + items + no_trip()), "");
    ASSERT_EQ(store.waypoints.size(), 3u);
    load_item(1, kLoadWaypoint);
    EXPECT_EQ(cur_item.name, "N");
    EXPECT_EQ(cur_item.comment, std::string(39, 'C'));
    load_item(2, kLoadWaypoint);
    EXPECT_EQ(cur_item.name, "NNNNNN");
    EXPECT_EQ(cur_item.comment, std::string(39, 'N'));
    EXPECT_EQ(store.waypoints[2].substr(0, 4), "W;;;");   // nothing but separators
}

// The complete file of every item type read by every prefix of it: no read
// past the end, a message for a file cut short, and what was read before the
// cut is kept.
TEST_F(StreetAtlas, EveryPrefixOfAFileIsReadSafely) {
    const std::string items = symbol(39.1, 77.2, "Home;My house;3", 25) +
                              symbol(40, 75, "(01:01)A1;First;3;Walk") + symbol(40, 76, "(01:02)A2") +
                              text_item(41, 76, "Cafe;Good;12;5") +
                              line({{42, 70}, {42.01, 70}, {42.02, 70}, {42.03, 70}, {42.04, 70}}) +
                              circle(44, 72, 44.01) + circle(44.5, 72.5, 44.52);
    const std::string full = header(7) + items + trip({{45, 73, "STOP"}, {45.1, 73.1, "S00001;Second"}});
    const size_t header_size = header(7).size();
    size_t last_total = 0;
    for (size_t n = 0; n <= full.size(); ++n) {
        reset_all();
        std::string err = read_bytes(full.substr(0, n));
        count_route_points();
        size_t total = store.waypoints.size() + static_cast<size_t>(store.route_points_total) +
                       store.tracks.size() + store.proximity.size();
        SCOPED_TRACE(n);
        EXPECT_GE(total, last_total);
        last_total = total;
        if (n < header_size) EXPECT_EQ(err, "File in.sa4 is not a valid DeLorme .SA file\n");
        else if (n < full.size() - 12) EXPECT_NE(err, "");   // the last 12 bytes are never read
        else EXPECT_EQ(err, "");
    }
    EXPECT_EQ(store.waypoints.size(), 2u);
    EXPECT_EQ(store.route_point_counts[1], 2);
    EXPECT_EQ(store.route_point_counts[0], 2);
    EXPECT_EQ(store.tracks.size(), 5u);
    ASSERT_EQ(store.proximity.size(), 2u);
    EXPECT_EQ(store.proximity[0].substr(0, 9), "P;PROX01;");
    EXPECT_EQ(store.proximity[1].substr(0, 9), "P;PROX02;");
    load_item(1, kLoadProximity);
    EXPECT_NEAR(cur_item.prox_distance, 1113.3, 0.1);
    EXPECT_EQ(store.tracks[0][0], 'N');
    EXPECT_EQ(store.tracks[1][0], 'T');
    store.record_buffer = store.routes[0][1];
    load_item(0, kLoadFirstRoutePoint);
    EXPECT_EQ(cur_item.name, "S00001");
    store.record_buffer = store.routes[0][2];
    load_item(0, kLoadRoutePoint);
    EXPECT_EQ(cur_item.name, "S00002");   // "S" + a number below the stop number
}

TEST_F(StreetAtlas, CountsAndLengthsBeyondTheEndOfTheFile) {
    const std::string wpt = symbol(40, 75, "Home;First;3");
    // start record whose text length (offset 28) is huge
    std::string start_skip = trip({{45, 73, "A"}, {45, 74, "B"}});
    start_skip.replace(44 + 28, 4, "\xff\xff\xff\xff");
    // second point's text length huge
    std::string text_len = trip({{45, 73, "A"}, {45, 74, "B"}});
    size_t second = 44 + 2 * 36 + 4 + 32 + 1 + 4;   // start, end, count, first point
    text_len.replace(second + 28, 4, "\xf0\xff\xff\xff");
    // point count far above what the file holds (and above a route's 200 points)
    std::string many = trip({{45, 73, "A"}});
    many.replace(44 + 2 * 36, 4, "\x00\x00\x00\x01", 4);
    many.resize(many.size() - 12);
    struct {
        std::string file;
        int type;
        const char* message;
        size_t route0_points, track_points;
    } cases[] = {
        {header(65535) + wpt, 6, "File in.sa4 ends early: 1 of 65535 items read\n", 0, 0},
        {header(1) + wpt + start_skip, 6, "File in.sa4 ends inside its route section\n", 0, 0},
        {header(1) + wpt + text_len, 6, "File in.sa4 ends inside its route section\n", 1, 0},
        {header(1) + wpt + many, 12, "File in.sa4 ends inside its route section\n", 1, 0},
        {header(1) + wpt, 6, "File in.sa4 ends inside its route section\n", 0, 0},
        {header(1) + wpt, 3, "", 0, 0},   // an SA3 file has no route section
        // a line cut after two of its three points
        {header(2) + wpt + line({{40, 75}, {41, 75}, {42, 75}}).substr(0, 40), 3,
         "File in.sa4 ends early: 1 of 2 items read\n", 0, 2},
    };
    int i = 0;
    for (const auto& c : cases) {
        reset_all();
        SCOPED_TRACE(i++);
        EXPECT_EQ(read_bytes(c.file, c.type != 3), c.message);
        EXPECT_EQ(store.waypoints.size(), 1u);
        EXPECT_EQ(store.tracks.size(), c.track_points);
        count_route_points();
        EXPECT_EQ(static_cast<size_t>(store.route0_points), c.route0_points);
    }
}

TEST_F(StreetAtlas, UnknownItemIsDumpedUpTo300BytesAndEndsTheFile) {
    std::string after;
    for (int i = 0; i < 400; ++i) after += static_cast<char>(i & 0xff);
    std::string expected = "Found a new SA Item: 0x1234\n";
    for (int i = 0; i < 300; ++i) expected += fmt("%02x  ", i & 0xff);
    expected += "\n";
    EXPECT_EQ(read_bytes(header(3) + symbol(40, 75, "Home") + Bytes().u16(0x1234).b + after), expected);
    EXPECT_EQ(store.waypoints.size(), 1u);
}

TEST_F(StreetAtlas, HeaderRecordIsReplacedOnlyByAValidHeader) {
    std::string other = header(0);
    other[26] = 0x77;   // first byte of the display block
    other[5] = 0x1b;    // another signature is no reason to refuse the file
    EXPECT_EQ(read_bytes(other + no_trip()), "");
    EXPECT_EQ(sa_state.header.display[0], 0x77);
    EXPECT_EQ(sa_state.header.signature, (std::array<uint8_t, 4>{0x4d, 0x3c, 0x2b, 0x1b}));
    EXPECT_EQ(sa_state.header.title, "Doduvedi+");
    std::string bad = header(0, 0x0101);
    bad[26] = 0x11;
    EXPECT_EQ(read_bytes(bad), "File in.sa4 is not a valid DeLorme .SA file\n");
    EXPECT_EQ(sa_state.header.display[0], 0x77);
    read_bytes(other.substr(0, 100));
    EXPECT_EQ(sa_state.header.display[0], 0x77);
}

// ---- writers

struct LabelRow {
    int q, no_name;
    const char* waypoint;
    const char* first_point;
    const char* other_point;
};

// The labels of a waypoint and of the first and a later point of a route
// for each text removal code, read from the written file.
TEST_F(StreetAtlas, LabelsFollowTheTextRemovalBits) {
    const LabelRow rows[] = {
        {0, 0, "HOME;MY HOUSE;3", "(01:01)A1;FIRST;3;Hiking", "(01:02)A2;SECOND;3"},
        {1, 0, "HOME;;3", "(01:01)A1;FIRST;3;Hiking", "(01:02)A2;SECOND;3"},
        {2, 0, "HOME;MY HOUSE;3", "(01:01)A1;;3;Hiking", "(01:02)A2;;3"},
        {4, 0, "HOME;MY HOUSE", "(01:01)A1;FIRST;;Hiking", "(01:02)A2;SECOND"},
        {5, 0, "HOME", "(01:01)A1;FIRST;;Hiking", "(01:02)A2;SECOND"},
        {6, 0, "HOME;MY HOUSE", "(01:01)A1;;;Hiking", "(01:02)A2"},
        {8, 0, "HOME;MY HOUSE;3", "(01:01)A1;FIRST;3", "(01:02)A2;SECOND;3"},
        {14, 0, "HOME;MY HOUSE", "(01:01)A1", "(01:02)A2"},
        {0, 1, "", "(01:01)A1;FIRST;3;Hiking", "(01:02)A2;SECOND;3"},
    };
    for (const auto& row : rows) {
        reset_all();
        cur_item.text_removal = row.q;
        run.no_name_desc = row.no_name;
        store_item_line(std::string("W  HOME   N40 00.0000 W075 00.0000 ") + kDate + " My House;25;3");
        store_item_line("R  01 Hiking");
        store_item_line(std::string("W  A1     N40 00.0000 W075 00.0000 ") + kDate + " First;0;3");
        store_item_line(std::string("W  A2     N40 00.0000 W076 00.0000 ") + kDate + " Second;0;3");
        store_item_line("E  01");
        compute_map_extent();
        write_file("labels.sa4");
        const std::string f = file_bytes("labels.sa4");
        std::vector<std::string> labels;
        size_t at = 194;   // after the header
        for (int i = 0; i < 3 && at + 28 <= f.size(); ++i) {
            size_t n = static_cast<unsigned char>(f[at + 27]);
            labels.push_back(f.substr(at + 28, n));
            at += 28 + n;
        }
        SCOPED_TRACE(row.q);
        EXPECT_EQ(labels, (std::vector<std::string>{row.waypoint, row.first_point, row.other_point}));
    }
}

// A route read from an SA file may lack its first points; the item count
// still says exactly how many items follow.
TEST_F(StreetAtlas, ItemCountIsTheNumberOfItemsWritten) {
    read_bytes(header(3) + symbol(40, 76, "Home") + symbol(40, 75, "(03:02)B;C;3") +
               symbol(41, 75, "(00:02)Z") + no_trip());
    ASSERT_FALSE(store.routes[3][2].empty());
    compute_map_extent();
    // Routes 1-40 without a point 1 are not written. Route 0 is in .sa4 and
    // .sa5 files (a symbol and the route section), in .sa3 files only from
    // its point 1.
    struct {
        const char* name;
        unsigned count;
    } forms[] = {{"holes.sa4", 2}, {"holes.sa3", 1}, {"holes.sa5", 2}};
    for (auto [name, items] : forms) {
        write_file(name);
        const std::string f = file_bytes(name);
        ASSERT_GT(f.size(), 194u);
        unsigned count = static_cast<unsigned char>(f[192]) | static_cast<unsigned char>(f[193]) << 8;
        EXPECT_EQ(count, items) << name;
        reset_sa_state();
        Item keep = cur_item;
        ItemStore saved = store;
        store = ItemStore{};
        EXPECT_EQ(read_bytes(f, !std::string(name).ends_with("3")), "") << name;
        store = saved;
        cur_item = keep;
    }
}

TEST_F(StreetAtlas, AtMost65535ItemsAndPointsPerLine) {
    run.track_capacity = 70000;
    for (int i = 0; i < 70000; ++i)
        store_item_line(fmt("T  N40 %02d.%04d W075 00.0000 %s", i / 10000, i % 10000, kDate));
    compute_map_extent();
    std::string err = capture_stderr([&] { write_file("long.sa3"); });
    EXPECT_NE(err.find("the last 4465 track items are left out"), std::string::npos) << err;
    std::string f = file_bytes("long.sa3");
    EXPECT_EQ(f.substr(192, 2), "\xff\xff");
    EXPECT_EQ(f.size(), 194u + 65535u * (2 + 13 + 12 + 1 + 6) + 16);

    // One segment of 70000 points: two line items, 65535 and 4465 points.
    EXPECT_EQ(capture_stderr([&] { write_file("long.sa4"); }), "");
    f = file_bytes("long.sa4");
    EXPECT_EQ(f.substr(192, 2), std::string("\x02\x00", 2));
    const size_t first = 194, second = first + 2 + 13 + 8 + 65535 * 8;
    EXPECT_EQ(f.substr(first, 2), std::string("\x07\x00", 2));
    EXPECT_EQ(f.substr(first + 21, 2), "\xff\xff");
    EXPECT_EQ(f.substr(second, 2), std::string("\x07\x00", 2));
    EXPECT_EQ(f.substr(second + 21, 2), std::string("\x71\x11", 2));   // 4465
    EXPECT_EQ(f.size(), second + 2 + 13 + 8 + 4465 * 8 + 44 + 88);
}

}  // namespace
