// SPDX-License-Identifier: MIT
// Item store: record layouts, loading back, capacities, clean-up and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <unistd.h>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "converter/core/detail.h"
#include "converter/core/item.h"
#include "converter/core/store.h"
#include "test_support.h"

namespace {

const std::string kHome = "W  HOME   N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 My House;25;3";

std::string wpt(const std::string& name, const std::string& comment) {
    std::string n = name;
    n.resize(6, ' ');
    return "W  " + n + " N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 " + comment;
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_state(); }
    void TearDown() override { reset_converter_state(); }
};

TEST_F(StoreTest, RecordLayoutsOfEveryLineKind) {
    store_item_line(kHome);
    store_item_line("P  PX1    N40 00.0000 E075 00.0000 Wed May 28 19:44:04 1997 prox;0;0;0.5");
    store_item_line("T  S10 00.0000 W075 00.0000 Wed May 28 19:44:04 1997");
    store_item_line("L  LONGNAME12 N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 lowr");
    store_item_line("I  N40 30.0000 W075 15.0000 Fish");
    ASSERT_EQ(store.waypoints.size(), 2u);
    EXPECT_EQ(store.waypoints[0],
              "W;HOME;MY HOUSE;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;-1;25;3;0;");
    EXPECT_EQ(store.waypoints[1],
              "W;PX1;PROX;Wed May 28 19:44:04 1997!40.000000;-75.000000;0;0;0;0;2;2;-1;0;3;0;");
    ASSERT_EQ(store.proximity.size(), 1u);
    EXPECT_EQ(store.proximity[0],
              "P;PX1;PROX;Wed May 28 19:44:04 1997!40.000000;-75.000000;0.500000;1;0;0;0;0;0;-1;0;3;");
    ASSERT_EQ(store.tracks.size(), 1u);
    EXPECT_EQ(track_record_text(store.tracks[0]), "N;;!-10.000000;75.000000;0;1;0;Wed May 28 19:44:04 1997;");
    ASSERT_EQ(store.lowrance.size(), 1u);
    EXPECT_EQ(store.lowrance[0],
              "L;LONGNAME12;LOWR;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;-1;");
    ASSERT_EQ(store.l_icons.size(), 1u);
    EXPECT_EQ(store.l_icons[0], "I;;Fish!40.500000;75.250000;0;0;0;0;2;2;");
}

TEST_F(StoreTest, RoutePointsCarryTheRouteNameOnTheFirstPoint) {
    store_item_line("R  05 Hiking");
    store_item_line(wpt("A1", "first"));
    store_item_line(wpt("A2", "second"));
    store_item_line("E  05");
    store_item_line(wpt("FREE", "not in a route"));
    EXPECT_EQ(store.routes[5][1],
              "W;A1;FIRST;Hiking;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;0;3;0;1;0;0;");
    EXPECT_EQ(store.routes[5][2],
              "W;A2;SECOND;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;0;3;0;1;0;0;");
    EXPECT_TRUE(store.routes[5][3].empty());
    ASSERT_EQ(store.waypoints.size(), 1u);
    count_route_points();
    EXPECT_EQ(store.route_point_counts[5], 2);
    EXPECT_EQ(store.routes_with_points, 1);
    EXPECT_EQ(store.route_points_total, 2);
    EXPECT_EQ(store.route0_points, 0);
}

TEST_F(StoreTest, LoadItemRefillsTheCurrentItem) {
    store_item_line(kHome);
    store_item_line("P  PX1    N40 00.0000 E075 00.0000 Wed May 28 19:44:04 1997 prox;0;0;0.5");
    load_item(1, kLoadWaypoint);
    EXPECT_EQ(cur_item.kind, 'W');
    EXPECT_EQ(cur_item.name, "HOME");
    EXPECT_EQ(cur_item.comment, "MY HOUSE");
    EXPECT_EQ(cur_item.date_text, "Wed May 28 19:44:04 1997");
    EXPECT_EQ(cur_item.symbol, 25);
    EXPECT_EQ(cur_item.display, 3);
    EXPECT_EQ(cur_item.lat_hemi, 'N');
    EXPECT_EQ(cur_item.lon_hemi, 'W');
    EXPECT_EQ(cur_item.lat_deg, 40);
    EXPECT_EQ(cur_item.lat_min, 30);
    EXPECT_EQ(cur_item.lon_min, 15);
    EXPECT_EQ(store.last_kind_class, 1);

    load_item(1, kLoadProximity);
    EXPECT_EQ(cur_item.kind, 'P');
    EXPECT_FLOAT_EQ(cur_item.prox_distance, 0.5f);
    EXPECT_EQ(cur_item.lon_hemi, 'E');
    EXPECT_DOUBLE_EQ(cur_item.lon, 75.0);   // magnitude; the hemisphere holds the sign
    EXPECT_EQ(cur_item.circle_label, 1);
    EXPECT_EQ(store.last_kind_class, 3);
}

TEST_F(StoreTest, MissingTrailingFieldsLoadAsDefaults) {
    for (const char* record : {"", "W", "W;;", "X;AB"}) {
        store.record_buffer = record;
        cur_item.symbol = 77;
        load_item(0, kLoadBuffer);
        EXPECT_EQ(cur_item.date_text, "Wed May 28 19:44:04 1997") << record;
        EXPECT_EQ(cur_item.symbol, 0) << record;
        EXPECT_EQ(cur_item.display, 0) << record;
        EXPECT_DOUBLE_EQ(cur_item.lat, 0.0) << record;
    }
    store.record_buffer = "";
    load_item(0, kLoadBuffer);
    EXPECT_EQ(cur_item.kind, 'W');
    EXPECT_EQ(cur_item.name, " ");
    EXPECT_EQ(cur_item.comment, " ");
    load_item(99, kLoadWaypoint);   // an index outside the table reads as an empty record
    EXPECT_EQ(cur_item.name, " ");
}

TEST_F(StoreTest, NamesAreCutToTheirWidthOnLoad) {
    store.record_buffer = "L;ABCDEFGHIJKL;C;Wed May 28 19:44:04 1997!1;2;";
    load_item(0, kLoadBuffer10);
    EXPECT_EQ(cur_item.name, "ABCDEFGHIJ");
    load_item(0, kLoadBuffer);
    EXPECT_EQ(cur_item.name, "ABCDEF");
}

TEST_F(StoreTest, SortKeepsTheFirstOfEqualNames) {
    store.waypoints = {"W;HOME;ZZZ;x!", "W;ALPHA;A;x!", "W;HOME;AAA;x!", "W;BETA;B;x!", "W;HOME;MMM;x!"};
    sort_and_dedupe(store.waypoints);
    EXPECT_EQ(store.waypoints,
              (std::vector<std::string>{"W;ALPHA;A;x!", "W;BETA;B;x!", "W;HOME;AAA;x!"}));
    std::vector<std::string> empty;
    sort_and_dedupe(empty);
    EXPECT_TRUE(empty.empty());
}

// A detail rides after the record text through every byte its texts may
// hold; a record without one is its text alone, even one that ends in a NUL.
TEST_F(StoreTest, DetailsRideAfterTheRecordText) {
    ItemDetail d;
    d.name = std::string("line\none\0nul\x1f" "unit\x1b" "esc", 22);
    d.comment = "n";
    d.description = "x";
    d.symbol_name = "Flag, Blue";
    d.type = "t";
    d.link = "http://e.org/";
    d.link_text = "e";
    d.altitude = -12.25;
    d.depth = 0.1;
    d.temperature = 1e-7;
    d.symbol16 = 8287;
    d.milliseconds = 5;
    d.lat = 47.123456789;
    d.lon = -0.5;
    d.texts_complete = true;
    d.unnamed = true;
    const std::string text = "W;NAME;C;Wed May 28 19:44:04 1997!1.000000;2.000000;";
    std::string record = text;
    append_detail(record, d);
    EXPECT_EQ(record.find('\n'), std::string::npos);   // one line of the track temp file
    EXPECT_EQ(record_text(record), text);
    ItemDetail back;
    load_detail(record, back);
    EXPECT_EQ(back.name, d.name);
    EXPECT_EQ(std::make_tuple(back.comment, back.description, back.symbol_name, back.type, back.link, back.link_text),
              std::make_tuple(d.comment, d.description, d.symbol_name, d.type, d.link, d.link_text));
    EXPECT_EQ(std::make_tuple(back.altitude, back.depth, back.temperature, back.lat, back.lon),
              std::make_tuple(d.altitude, d.depth, d.temperature, d.lat, d.lon));
    EXPECT_EQ(std::make_tuple(back.symbol16, back.milliseconds, back.texts_complete, back.unnamed),
              std::make_tuple(d.symbol16, d.milliseconds, true, true));
    EXPECT_EQ(detail_name(record), std::string_view(record).substr(record.find('n', text.size()) + 1, 27));

    const std::string plain = text + std::string("end\0", 4);
    std::string with_none = plain;
    append_detail(with_none, ItemDetail());
    EXPECT_EQ(record_text(with_none), plain);
    load_detail(with_none, back);
    EXPECT_TRUE(back.empty());
    std::string untouched = text;
    append_detail(untouched, ItemDetail());
    EXPECT_EQ(untouched, text);
}

// Waypoints that share a short name but not a full one stay apart and get
// unique short names; the same full name twice is one waypoint; unnamed ones
// are all kept; records without a full name keep the old rule.
TEST_F(StoreTest, DuplicatesByFullNameAndUniqueShortNames) {
    auto named = [](std::string text, const char* full, bool unnamed = false) {
        ItemDetail d;
        d.texts_complete = true;
        d.name = full;
        d.unnamed = unnamed;
        append_detail(text, d);
        return text;
    };
    store.waypoints = {named("W;SUMMIT;;b!", "Summit Peak"), named("W;SUMMIT;;a!", "Summit Lake"),
                       named("W;SUMMIT;;c!", "Summit Lake"), named("W;;;x!", "", true), named("W;;;x!", "", true),
                       "W;HOME;B;x!", "W;HOME;A;x!", named("W;SUMMI1;;z!", "Summi1")};
    sort_and_dedupe(store.waypoints);
    ASSERT_EQ(store.waypoints.size(), 6u);
    EXPECT_EQ(make_short_names_unique(store.waypoints), 1);
    std::vector<std::string> texts;
    for (const auto& r : store.waypoints) texts.emplace_back(record_text(r));
    EXPECT_EQ(texts, (std::vector<std::string>{"W;;;x!", "W;;;x!", "W;HOME;A;x!", "W;SUMMI1;;z!", "W;SUMMIT;;a!",
                                               "W;SUMMI2;;b!"}));
    EXPECT_EQ(detail_name(store.waypoints[5]), "Summit Peak");
}

TEST_F(StoreTest, ProximityTakesTheNameOfAWaypointAtTheSamePlace) {
    store_item_line(kHome);
    store.proximity.push_back("P;OTHER;X;Thu Jan 01 00:00:00 1998!40.500000;75.250000;0.300000;1;0;0;0;0;0;-1;0;3;");
    store.proximity.push_back("P;FAR;Y;Thu Jan 01 00:00:00 1998!41.000000;75.250000;0.300000;1;0;0;0;0;0;-1;0;3;");
    clean_proximity();
    EXPECT_EQ(store.proximity[0],
              "P;HOME;MY HOUSE;Wed May 28 19:44:04 1997!40.500000;75.250000;0.300000;1;0;0;0;0;0;-1;0;3;");
    EXPECT_EQ(store.proximity[1],
              "P;FAR;Y;Thu Jan 01 00:00:00 1998!41.000000;75.250000;0.300000;1;0;0;0;0;0;-1;0;3;");
}

// A date that is a local clock time carries its offset from universal time
// in a last field of the record, which no other field reads; a proximity
// record that takes a waypoint's date takes its mark too.
TEST_F(StoreTest, LocalDatesCarryTheirOffsetWithTheDate) {
    const std::string kFields = "!40.500000;75.250000;0.300000;1;0;0;0;0;0;-1;0;3;";
    struct Row { bool waypoint_local; int waypoint_offset; bool proximity_local; const char* mark; } rows[] = {
        {false, 0, true, ""},
        {true, 46800, false, "z46800;"},
        {true, -3600, true, "z-3600;"},
    };
    for (const Row& r : rows) {
        reset_converter_state();
        cur_item.local_date = r.waypoint_local;
        cur_item.local_offset = r.waypoint_offset;
        store_item_line(kHome);
        EXPECT_EQ(store.waypoints[0], "W;HOME;MY HOUSE;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;-1;25;3;0;" +
                                          std::string(r.mark));
        store.proximity.push_back("P;OTHER;X;Thu Jan 01 00:00:00 1998" + kFields + (r.proximity_local ? "z7200;" : ""));
        clean_proximity();
        EXPECT_EQ(store.proximity[0], "P;HOME;MY HOUSE;Wed May 28 19:44:04 1997" + kFields + r.mark);
        cur_item = Item{};
        load_item(1, kLoadProximity);
        EXPECT_EQ(cur_item.local_date, r.waypoint_local) << r.mark;
        EXPECT_EQ(cur_item.local_offset, r.waypoint_offset) << r.mark;
        EXPECT_EQ(cur_item.display, 3) << r.mark;
        EXPECT_EQ(cur_item.text_removal, 0) << r.mark;
        load_item(1, kLoadWaypoint);
        EXPECT_EQ(cur_item.local_offset, r.waypoint_offset) << r.mark;
        EXPECT_EQ(cur_item.text_removal, 0) << r.mark;
    }
}

TEST_F(StoreTest, RouteWaypointsAreDroppedByName) {
    store_item_line(wpt("A1", "x"));
    store_item_line(wpt("KEEP", "x"));
    store_item_line("R  00 ");
    store_item_line(wpt("A1", "x"));
    store_item_line("E  00");
    drop_route_waypoints();
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].substr(0, 7), "W;KEEP;");
}

TEST_F(StoreTest, FirstTrackPointAndPointsAfterAnNLineStartSegments) {
    const char* t = "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997";
    store_item_line(t);
    store_item_line(t);
    store_item_line("N  New Track Start");
    store_item_line(t);
    store_item_line(t);
    store_item_line(t);
    ASSERT_EQ(store.tracks.size(), 5u);
    std::string kinds;
    for (const auto& r : store.tracks) kinds += r[0];
    EXPECT_EQ(kinds, "NTNTT");
    count_track_segments();
    EXPECT_EQ(store.segment_total, 2);
    EXPECT_EQ(store.segment_counts[0], -1);
    EXPECT_EQ(store.segment_counts[1], 2);
    EXPECT_EQ(store.segment_counts[2], 3);
    load_track_point(3);
    EXPECT_TRUE(store.new_segment);
    EXPECT_EQ(cur_item.kind, 'T');
    load_track_point(4);
    EXPECT_FALSE(store.new_segment);
}

TEST_F(StoreTest, TrackTempFileHasNoCapacityAndReadsBackInOrder) {
    char dir[] = "/tmp/qarn-store-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    run.track_capacity = 0;
    ASSERT_TRUE(open_track_temp_for_writing());
    for (int i = 0; i < 10000; ++i) {
        // a long comment makes records longer than 100 bytes
        store_item_line("T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 " + std::string(40, 'c') + std::to_string(i));
    }
    EXPECT_EQ(store.track_count, 10000);
    reopen_track_temp_for_reading();
    count_track_segments();
    EXPECT_EQ(store.segment_total, 1);
    for (long i = 1; i <= 3; ++i) {
        load_track_point(i);
        EXPECT_EQ(store.new_segment, i == 1);
        EXPECT_EQ(cur_item.lat_deg, 40);
        EXPECT_EQ(cur_item.date_text, "Wed May 28 19:44:04 1997");
    }
    close_and_remove_track_temp();
    EXPECT_FALSE(std::filesystem::exists(kTrackTempFile));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

// A temp file that gives back less than was written ends the run with code 4
// (a record cut short, or records missing), never with invented points.
TEST_F(StoreTest, TrackTempFileReadBackShortEndsTheRunWithFour) {
    char dir[] = "/tmp/qarn-store-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (long keep : {30L, 0L}) {
        reset_converter_state();
        run.track_capacity = 0;
        ASSERT_TRUE(open_track_temp_for_writing());
        for (int i = 0; i < 3; ++i) store_item_line("T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997");
        reopen_track_temp_for_reading();
        ASSERT_EQ(ftruncate(fileno(store.track_temp), keep), 0);
        EXPECT_EXIT(
            {
                for (long i = 1; i <= store.track_count; ++i) load_track_point(i);
                std::exit(0);
            },
            testing::ExitedWithCode(4),
            keep > 0 ? "Error reading track temp file '1225422': a record cut short\n"
                     : "Error reading track temp file '1225422': fewer records than were written\n");
        close_and_remove_track_temp();
    }
    EXPECT_TRUE(std::filesystem::is_empty("."));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

// Capacity errors end the run with code 3, whatever the caller's error state.
struct CapacityCase {
    const char* name;
    int lines;
    const char* prefix;   // lines stored before the repeated line
    const char* line;
    const char* message;
};

void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }

class CapacityTest : public ::testing::TestWithParam<CapacityCase> {};

TEST_P(CapacityTest, EndsTheRunWithItsMessage) {
    const CapacityCase& c = GetParam();
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);   // the message is matched on one stream
            reset_converter_state();
            errors_fatal = 0;
            if (*c.prefix) store_item_line(c.prefix);
            for (int i = 0; i < c.lines; ++i) {
                std::string name = "W" + std::to_string(i);
                name.resize(6, ' ');
                std::string line = c.line;
                if (line[0] == 'W' || line[0] == 'P') line.replace(3, 6, name);
                store_item_line(line);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(3), c.message);
}

TEST_P(CapacityTest, StopsExactlyAtTheLimit) {
    const CapacityCase& c = GetParam();
    EXPECT_EXIT(
        {
            reset_converter_state();
            if (*c.prefix) store_item_line(c.prefix);
            for (int i = 0; i < c.lines - 1; ++i) {
                std::string name = "W" + std::to_string(i);
                name.resize(6, ' ');
                std::string line = c.line;
                if (line[0] == 'W' || line[0] == 'P') line.replace(3, 6, name);
                store_item_line(line);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CapacityTest,
    ::testing::Values(
        CapacityCase{"waypoints", 1502, "", "W  NAME   N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 x", "Too many waypoints read"},
        CapacityCase{"routes", 1, "R  41 far", "W  NAME   N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 x", "Too many routes read"},
        CapacityCase{"routepoints", 201, "R  02 long", "W  NAME   N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 x", "Too many Route points"},
        CapacityCase{"tracks", 4097, "", "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997", "Too many track points read"},
        CapacityCase{"proximity", 21, "", "P  NAME   N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 x;0;0;1", "Too many Proximity waypoints read"},
        CapacityCase{"licons", 1502, "", "I  N40 30.0000 W075 15.0000 Fish", "Too many L_icons read"},
        CapacityCase{"lowrance", 252, "", "L  NAME       N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 x", "Too many waypoints from .lwo file read"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Loading a track record reads its numbers as the C library reads the
// field texts: the usual six decimals in place, any other form as well.
// A track point stored as a binary record stands for its text record
// ("%c;;!%.6f;%.6f;%d;%d;%d;%s;" and the date mark, as printf writes it) and
// loads exactly as that text record loads; a point a binary record cannot
// hold keeps the text record.
TEST_F(StoreTest, BinaryTrackRecordsLoadAsTheirTextRecords) {
    struct Case {
        const char* what;
        double lat, lon;
        int colour, thickness, style;
        const char* date;
        bool local;
        int offset;
        bool binary;
    } cases[] = {
        {"usual point", 40.5, -75.25, 0, 1, 0, "Wed May 28 19:44:04 1997", false, 0, true},
        {"negative zero", -0.0, 0.0, 0, 1, 0, "Wed May 28 19:44:04 1997", false, 0, true},
        {"rounded at six decimals", 40.0000004999, -179.9999995, 255, 0, 7, "Sun Mar 17 04:02:00 1996", false, 0,
         true},
        {"date of another shape", 1.25, 2.5, 0, 1, 0, "Fri Bad 00 00:00:00 199", false, 0, true},
        {"a weekday the date has not", 1.25, 2.5, 0, 1, 0, "Thu May 28 19:44:04 1997", false, 0, true},
        {"no date", 1.25, 2.5, 0, 1, 0, "", false, 0, true},
        {"a date mark ending in a zero byte", 3.5, 4.5, 0, 1, 0, "Wed May 28 19:44:00 1997", true, 3600, true},
        {"a colour beyond a byte", 3.5, 4.5, 300, 1, 0, "Wed May 28 19:44:04 1997", false, 0, false},
        {"a number beyond the counts", 123456.5, 4.5, 0, 1, 0, "Wed May 28 19:44:04 1997", false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_converter_state();
        cur_item.header = "N;;";
        cur_item.lat = c.lat;
        cur_item.lon = c.lon;
        cur_item.track_colour = c.colour;
        cur_item.track_thickness = c.thickness;
        cur_item.track_style = c.style;
        cur_item.date_text = c.date;
        cur_item.local_date = c.local;
        cur_item.local_offset = c.offset;
        push_track();
        ASSERT_EQ(store.tracks.size(), 1u);
        const std::string stored(store.tracks[0]);
        EXPECT_EQ(is_binary_track(stored), c.binary);
        char text[512];
        std::snprintf(text, sizeof text, "N;;!%.6f;%.6f;%d;%d;%d;%s;", c.lat, c.lon, c.colour, c.thickness, c.style,
                      c.date);
        std::string want = text;
        if (c.local) want += "z" + std::to_string(c.offset) + ";";
        EXPECT_EQ(track_record_text(stored), want);
        // Loaded from either record, from the same item before: the same item.
        auto load = [](const std::string& record) {
            cur_item.date_text = "Mon Jan 01 00:00:00 2001";
            store.tracks = {record};
            load_track_point(1);
            return std::make_tuple(cur_item.lat, cur_item.lat_hemi, cur_item.lon, cur_item.lon_hemi,
                                   cur_item.track_colour, cur_item.track_thickness, cur_item.track_style,
                                   cur_item.date_text, cur_item.year, cur_item.month, cur_item.day,
                                   cur_item.hour, cur_item.minute, cur_item.second, cur_item.local_date,
                                   cur_item.local_offset, store.new_segment);
        };
        EXPECT_EQ(load(stored), load(want));
    }
}

TEST_F(StoreTest, TrackRecordNumbersReadAsTheCLibraryReadsThem) {
    std::mt19937_64 rng(41);
    std::vector<std::string> numbers = {"40.000078", "-74.000102", "0.000000", "-0.000000", "40.5", "-40.5",
                                        "123456789.123456", "1234567890.123456", "12345678901.1234", "7",
                                        "1e5", " 40.000001", "+40.000001", "40.00000x", "40.", ".5", "",
                                        "--1", "0x10", "999999999.999999", "40.0000001", "4.1234567"};
    for (int i = 0; i < 200000; ++i) {
        char buf[64];
        double v = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, static_cast<double>(rng() % 12));
        std::snprintf(buf, sizeof buf, "%s%.*f", rng() % 2 ? "-" : "", static_cast<int>(rng() % 8), v);
        numbers.push_back(buf);
    }
    auto bits = [](double d) {
        uint64_t b;
        std::memcpy(&b, &d, sizeof b);
        return b;
    };
    for (const std::string& lat : numbers) {
        const std::string& lon = numbers[(&lat - numbers.data()) * 7 % numbers.size()];
        store.tracks = {"T;;!" + lat + ";" + lon + ";3;12;-1;Wed May 28 19:44:04 1997;"};
        load_track_point(1, false);
        double want_lat = std::strtod(lat.c_str(), nullptr), want_lon = std::strtod(lon.c_str(), nullptr);
        ASSERT_EQ(bits(cur_item.lat), bits(std::fabs(want_lat))) << lat;
        ASSERT_EQ(cur_item.lat_hemi, want_lat < 0 ? 'S' : 'N') << lat;
        ASSERT_EQ(bits(cur_item.lon), bits(std::fabs(want_lon))) << lon;
        ASSERT_EQ(cur_item.lon_hemi, want_lon < 0 ? 'E' : 'W') << lon;
        ASSERT_EQ(cur_item.track_colour, 3);
        ASSERT_EQ(cur_item.track_thickness, 12);
        ASSERT_EQ(cur_item.track_style, -1);
        ASSERT_EQ(cur_item.year, 1997);
    }
}

// Records are read back whole whatever their length against the read block.
TEST_F(StoreTest, TrackTempRecordsLongerThanTheReadBlock) {
    store.track_temp_mode = true;
    store.track_temp = std::tmpfile();
    ASSERT_NE(store.track_temp, nullptr);
    const std::vector<std::string> records = {"T;;!1.000000;2.000000;0;1;0;;", std::string(200000, 'x'), "",
                                              std::string(65535, 'y'), "N;;!3.000000;4.000000;0;1;0;;"};
    for (const std::string& r : records) ASSERT_TRUE(write_track_temp_record(store.track_temp, r));
    for (int pass = 0; pass < 2; ++pass) {
        rewind_track_temp();
        for (const std::string& r : records) ASSERT_EQ(next_track_temp_record(), r);
    }
    std::fclose(store.track_temp);
    store.track_temp = nullptr;
}

}  // namespace
