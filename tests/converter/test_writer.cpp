// SPDX-License-Identifier: MIT
// The text listing, attribute lines, track and route distances and .WTT.
// Records are written here by hand in the store's layouts; the expected lines
// and distances were worked out from the listing formats (the distances with
// an independent haversine).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/text/writer.h"

namespace {

constexpr const char* kDate = "Wed May 28 19:44:04 1997";

// Waypoint record: header; date ! lat; lon; SA symbol; object size, colour;
// text size, colour; alignment; Lowrance icon; symbol; display; text removal.
std::string waypoint(const std::string& header, const std::string& position,
                     const std::string& tail = "0;0;0;0;2;2;-1;16;3;0;") {
    return header + ";" + kDate + "!" + position + ";" + tail;
}
// Track record: header ! lat; lon; colour; thickness; style; date.
std::string track(char kind, const std::string& position) {
    return std::string(1, kind) + ";;!" + position + ";0;1;0;" + kDate + ";";
}
// Route point record: as a waypoint without the Lowrance icon, with the route
// line attributes before the text removal.
std::string route_point(const std::string& header, const std::string& position) {
    return header + ";" + kDate + "!" + position + ";0;0;0;0;2;2;16;3;0;1;0;0;";
}

std::string capture(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

class Writer : public testing::Test {
protected:
    void SetUp() override { reset_all(); }
    void TearDown() override {
        if (store.track_temp) std::fclose(store.track_temp);
        reset_all();
    }
    static void reset_all() {
        cur_item = Item{};
        store = ItemStore{};
        run = RunSettings{};
        run.text_output = 1;
        attr_current = AttributeState{};
        reset_attribute_lines();
    }
};

TEST(LowranceIcons, NamesAndLookup) {
    EXPECT_STREQ(lowrance_icon_name(0), "Symbol A");
    EXPECT_STREQ(lowrance_icon_name(5), "Fish");
    EXPECT_STREQ(lowrance_icon_name(14), "Animal Tracks");
    EXPECT_STREQ(lowrance_icon_name(15), "None");
    for (int bad : {-1, 16, -7, 1000}) EXPECT_STREQ(lowrance_icon_name(bad), "Symbol D") << bad;

    EXPECT_EQ(lowrance_icon_lookup("Rail Road"), 13);
    EXPECT_EQ(lowrance_icon_lookup("  Many Fish  "), 6);
    EXPECT_EQ(lowrance_icon_lookup("fish"), -1);   // case matters
    EXPECT_EQ(lowrance_icon_lookup("Tent"), -1);
    EXPECT_EQ(lowrance_icon_lookup(""), -1);
    EXPECT_EQ(lowrance_icon_lookup(nullptr), -1);
}

TEST_F(Writer, WholeListingInOrderWithAttributeLinesOnlyOnChange) {
    store.waypoints = {waypoint("W;HOME;MY HOUSE", "40.000000;75.000000"),
                       waypoint("W;WORK;OFFICE", "40.100000;75.000000", "0;0;0;0;2;2;-1;18;1;0;")};
    store.proximity = {"P;BUOY;BUOY ONE;" + std::string(kDate) +
                       "!40.000000;75.000000;0.500000;1;0;0;0;0;0;-1;0;3;"};
    store.l_icons = {"I;;Fish!40.500000;-75.250000;0;0;0;0;2;2;"};
    store.tracks = {track('N', "40.000000;75.000000")};
    store.routes[1][1] = route_point("W;START;FIRST;TRIP", "40.000000;75.000000");
    store.routes[1][2] = route_point("W;END;SECOND", "40.000000;76.000000");

    EXPECT_EQ(capture(write_text_listing),
              "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
              "W  HOME   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 MY HOUSE;16;3\n"
              "W  WORK   N40 06.0000 W075 00.0000 Wed May 28 19:44:04 1997 OFFICE;18;1\n"
              "! -p ly -p fn -p cblack -p wvt -p ablack -p sn\n"
              "P  BUOY   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 BUOY ONE;0;3;0.5\n"
              "I  N40 30.0000 E075 15.0000 Fish\n"
              "N  New Track Start\n"
              "! -t cblack -t wt -t sn\n"
              "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              "R  01 TRIP\n"
              "W  START  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 FIRST;16;3\n"
              "W  END    N40 00.0000 W076 00.0000 Wed May 28 19:44:04 1997 SECOND;16;3\n"
              "E  01\n");
}

TEST_F(Writer, ItemLines) {
    struct Case {
        int type;
        bool use_names;
        std::string record;
        std::string line;
    };
    const Case cases[] = {
        {kLoadBuffer, true, waypoint("W;HOME;MY HOUSE", "40.000000;75.000000"),
         "W  HOME   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 MY HOUSE;16;3"},
        // southern and eastern hemispheres
        {kLoadBuffer, true, waypoint("W;SYD;HARBOUR", "-33.500000;-151.250000"),
         "W  SYD    S33 30.0000 E151 15.0000 Wed May 28 19:44:04 1997 HARBOUR;16;3"},
        // -u: the comment, cleaned and cut to 10, becomes the name of an L line
        {kLoadBuffer, false, waypoint("W;HOME;MY HOUSE", "40.000000;75.000000"),
         "L  MY-HOUSE   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 MY HOUSE Symbol D"},
        {kLoadBuffer, false, waypoint("W;X;OLD MILL ON THE RIVER", "40.000000;75.000000"),
         "L  OLD-MILL-O N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 OLD MILL ON THE RIVER"
         " Symbol D"},
        // Lowrance waypoints: 10-character names, the icon name when there is one
        {kLoadBuffer10, true,
         "L;MARINA1234;DOCK;" + std::string(kDate) + "!40.500000;75.250000;0;0;0;0;2;2;5;",
         "L  MARINA1234 N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 DOCK Fish"},
        {kLoadBuffer10, true,
         "L;MARINA;DOCK;" + std::string(kDate) + "!40.500000;75.250000;0;0;0;0;2;2;-1;",
         "L  MARINA     N40 30.0000 W075 15.0000 Wed May 28 19:44:04 1997 DOCK;0;0"},
        // a name with blanks and signs is cleaned
        {kLoadBuffer, true, waypoint("W;A B'C;", "1.000000;2.000000"),
         "W  A-BMC  N01 00.0000 W002 00.0000 Wed May 28 19:44:04 1997 ;16;3"},
    };
    for (const Case& c : cases) {
        run.use_names = c.use_names ? 1 : 0;
        run.no_attribute_lines = 1;
        store.record_buffer = c.record;
        EXPECT_EQ(capture([&] { list_items(c.type, false); }), c.line + "\n") << c.record;
        store.record_buffer = c.record;
        list_items(c.type, true);
        EXPECT_EQ(store.record_buffer, c.line) << c.record;
    }
}

// The listing is UTF-8 of the store's windows-1252, names keep their
// letters and count characters; a line handed over in the record buffer
// keeps the store's bytes.
TEST_F(Writer, ListingIsUtf8OfTheStoresText) {
    struct Case { bool use_names; std::string record, line, buffer; } cases[] = {
        {true, waypoint("W;CAF\xC9;CR\xC8ME \x80 \x93Q\x94 \x81", "40.000000;75.000000"),
         "W  CAF\xC3\x89   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 "
         "CR\xC3\x88ME \xE2\x82\xAC \xE2\x80\x9CQ\xE2\x80\x9D ?;16;3",
         "W  CAF\xC9   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 CR\xC8ME \x80 \x93Q\x94 \x81;16;3"},
        // letters kept, every other sign '-', six characters
        {true, waypoint("W;\x8A\xDF\xB5X\xD7\x80Y;", "40.000000;75.000000"),
         "W  \xC5\xA0\xC3\x9F\xC2\xB5X-- N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;16;3",
         "W  \x8A\xDF\xB5X-- N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;16;3"},
        {false, waypoint("W;X;M\xDCHLE AM SEE", "40.000000;75.000000"),
         "L  M\xC3\x9CHLE-AM-S N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 M\xC3\x9CHLE AM SEE Symbol D",
         "L  M\xDCHLE-AM-S N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 M\xDCHLE AM SEE Symbol D"},
    };
    run.no_attribute_lines = 1;
    for (const Case& c : cases) {
        run.use_names = c.use_names ? 1 : 0;
        store.record_buffer = c.record;
        EXPECT_EQ(capture([&] { list_items(kLoadBuffer, false); }), c.line + "\n") << c.record;
        store.record_buffer = c.record;
        list_items(kLoadBuffer, true);
        EXPECT_EQ(store.record_buffer, c.buffer) << c.record;
    }

    run.use_names = 1;
    store.routes[2][1] = route_point("W;A;;CAF\xE9 ROUTE", "40.000000;75.000000");
    EXPECT_EQ(capture(list_routes),
              "R  02 CAF\xC3\xA9 ROUTE\n"
              "W  A      N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "E  02\n");

    // A text file's date columns may hold any character.
    store.tracks = {"T;;!40.000000;75.000000;0;1;0;Wed May 28 19:44:04 1997 \xE9;"};
    EXPECT_EQ(capture([] { list_tracks(false); }),
              "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 \xC3\xA9\n");
    list_tracks(true);
    EXPECT_EQ(store.record_buffer, "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 \xE9");
}

TEST_F(Writer, ProximityDistanceFieldIsTrimmed) {
    run.no_attribute_lines = 1;
    const std::string prox = "P;BUOY;BUOY ONE;" + std::string(kDate) + "!40.000000;75.000000;";
    store.proximity = {prox + "0.500000;1;0;0;0;0;0;-1;0;3;", prox + "12345.600000;1;0;0;0;0;0;-1;0;3;"};
    EXPECT_EQ(capture([] { list_items(kLoadProximity, false); }),
              "P  BUOY   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 BUOY ONE;0;3;0.5\n"
              "P  BUOY   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 BUOY ONE;0;3;12345.6\n");
    // delivering stops after the first record
    EXPECT_EQ(capture([] { list_items(kLoadProximity, true); }), "");
    EXPECT_EQ(store.record_buffer,
              "P  BUOY   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 BUOY ONE;0;3;0.5");
}

TEST_F(Writer, AttributeLineOfEachClass) {
    struct Case {
        int cls;
        AttributeState attrs;
        const char* line;
    };
    const Case cases[] = {
        {1, {4, 1, 1, 3, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "! -w cored -w ctgreen -w sovl -w sts -w ase\n"},
        {2, {0, 0, 0, 0, 0, 1, 4, 2, 0, 0, 0, 0, 0, 0}, "! -t cred -t wvk -t s*h\n"},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 2, 4, 1},
         "! -p ln -p fy -p cgreen -p wm -p ayellow -p sha\n"},
        // codes outside the tables print "?"
        {1, {-3, 9, 5, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "! -w co? -w ctblack -w so? -w st? -w a?\n"},
        {3, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 5, 7, 0, 3}, "! -p l? -p fn -p c? -p w? -p ablack -p s?\n"},
    };
    for (const Case& c : cases) {
        reset_attribute_lines();
        attr_current = c.attrs;
        store.last_kind_class = c.cls;
        EXPECT_EQ(capture(write_attribute_line), c.line);
        EXPECT_EQ(capture(write_attribute_line), "") << "unchanged values print nothing";
    }
}

TEST_F(Writer, AttributeLinesOffOrSilent) {
    store.waypoints = {waypoint("W;HOME;MY HOUSE", "40.000000;75.000000")};
    run.no_attribute_lines = 1;
    EXPECT_EQ(capture([] { list_items(kLoadWaypoint, false); }),
              "W  HOME   N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 MY HOUSE;16;3\n");

    // Without the text listing nothing is printed, but the values count as
    // printed: turning the listing on later prints no line for them.
    run.no_attribute_lines = 0;
    run.text_output = 0;
    EXPECT_EQ(capture([] { load_item(1, kLoadWaypoint); }), "");
    run.text_output = 1;
    EXPECT_EQ(capture([] { load_item(1, kLoadWaypoint); }), "");
    cur_item.text_colour = 1;
    refresh_attribute_state();
    EXPECT_EQ(capture(write_attribute_line), "! -w coblack -w ctred -w sovs -w stvs -w ane\n");
}

TEST_F(Writer, LIconLines) {
    store.l_icons = {"I;;Fish!40.500000;-75.250000;0;1;3;0;2;6;", "I;;Tent!-12.000000;8.000000;",
                     "I"};
    EXPECT_EQ(capture([] { list_l_icons(false, 3, false); }),
              "! -w cogreen -w ctblue -w sos -w stvs -w as\n"
              "I  N40 30.0000 E075 15.0000 Fish\n"
              "! -w coblack -w ctblack -w sovs -w stvs -w anw\n"
              "I  S12 00.0000 W008 00.0000 Tent\n"
              "I  N00 00.0000 W000 00.0000 ERROR\n");
    // a count above the table lists what there is; the shared buffer one record
    run.no_attribute_lines = 1;
    EXPECT_EQ(capture([] { list_l_icons(false, 99, false); }),
              "I  N40 30.0000 E075 15.0000 Fish\n"
              "I  S12 00.0000 W008 00.0000 Tent\n"
              "I  N00 00.0000 W000 00.0000 ERROR\n");
    store.record_buffer = "I;;Wreck!1.000000;2.000000;0;0;0;0;2;2;";
    list_l_icons(true, 0, true);
    EXPECT_EQ(store.record_buffer, "I  N01 00.0000 W002 00.0000 Wreck");
}

const char* const kTwoSegmentsWithDistances =
    "N  New Track Start\n"
    "! -t cblack -t wt -t sn\n"
    "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
    "T  N40 06.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
    " Dist:   6.0007 nm,   6.9055 sm,  11.1134 km\n"
    " DSum:   6.0007 nm,   6.9055 sm,  11.1134 km\n"
    "N  New Track Start\n"
    "T  N41 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
    "T  N41 00.0000 W075 06.0000 Wed May 28 19:44:04 1997\n"
    " Dist:   4.5288 nm,   5.2117 sm,   8.3874 km\n"
    " DSum:  10.5296 nm,  12.1172 sm,  19.5008 km\n";

const std::vector<std::string> kTwoSegments = {
    track('N', "40.000000;75.000000"), track('T', "40.100000;75.000000"),
    track('N', "41.000000;75.000000"), track('T', "41.000000;75.100000")};

TEST_F(Writer, TrackSegmentsWithDistances) {
    run.track_distances = 1;
    store.tracks.clear();
    for (const auto& t : kTwoSegments) store.tracks.push_back(t);
    EXPECT_EQ(capture([] { list_tracks(false); }), kTwoSegmentsWithDistances);

    // Without -d: the N and T lines only. A one-point last segment prints no
    // Dist line but still the DSum line.
    run.track_distances = 0;
    EXPECT_EQ(capture([] { list_tracks(false); }),
              "N  New Track Start\n"
              "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              "T  N40 06.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              "N  New Track Start\n"
              "T  N41 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              "T  N41 00.0000 W075 06.0000 Wed May 28 19:44:04 1997\n");
    run.track_distances = 1;
    store.tracks.resize(3);
    EXPECT_EQ(capture([] { list_tracks(false); }),
              "N  New Track Start\n"
              "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              "T  N40 06.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              " Dist:   6.0007 nm,   6.9055 sm,  11.1134 km\n"
              " DSum:   6.0007 nm,   6.9055 sm,  11.1134 km\n"
              "N  New Track Start\n"
              "T  N41 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              " DSum:   6.0007 nm,   6.9055 sm,  11.1134 km\n");
}

TEST_F(Writer, TrackTempFileIsReadInOrderAndRewound) {
    run.track_distances = 1;
    store.track_temp_mode = true;
    store.track_temp = std::tmpfile();
    ASSERT_NE(store.track_temp, nullptr);
    for (const std::string& r : kTwoSegments) ASSERT_TRUE(write_track_temp_record(store.track_temp, r));
    std::rewind(store.track_temp);
    store.track_count = static_cast<long>(kTwoSegments.size());
    EXPECT_EQ(capture([] { list_tracks(false); }), kTwoSegmentsWithDistances);
    reset_attribute_lines();
    EXPECT_EQ(capture([] { list_tracks(false); }), kTwoSegmentsWithDistances);
    // delivering one line also leaves the file rewound
    list_tracks(true);
    EXPECT_EQ(store.record_buffer, "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997");
    list_tracks(true);
    EXPECT_EQ(store.record_buffer, "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997");
}

TEST_F(Writer, RouteDistancesUseTrueSigns) {
    run.track_distances = 1;
    run.no_attribute_lines = 1;
    // 40 N 75 W to 40 N 76 W
    store.routes[0][1] = route_point("W;A;;R0", "40.000000;75.000000");
    store.routes[0][2] = route_point("W;B;", "40.000000;76.000000");
    // across the equator, and a one-point route
    store.routes[7][1] = route_point("W;SOUTH;;EQUATOR", "-0.500000;75.000000");
    store.routes[7][2] = route_point("W;NORTH;", "0.500000;75.000000");
    store.routes[12][1] = route_point("W;LONE;;ONE", "1.000000;1.000000");
    // across the prime meridian
    store.routes[40][1] = route_point("W;WEST;;GREENWICH", "10.000000;0.500000");
    store.routes[40][2] = route_point("W;EAST;", "10.000000;-0.500000");
    EXPECT_EQ(capture(list_routes),
              "R  00 R0\n"
              "W  A      N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "W  B      N40 00.0000 W076 00.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "E  00\n"
              " Dist:  45.9682 nm,  52.8992 sm,  85.1330 km\n"
              " DSum:  45.9682 nm,  52.8992 sm,  85.1330 km\n"
              "R  07 EQUATOR\n"
              "W  SOUTH  S00 30.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "W  NORTH  N00 30.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "E  07\n"
              " Dist:  60.0075 nm,  69.0554 sm, 111.1338 km\n"
              " DSum: 105.9756 nm, 121.9546 sm, 196.2669 km\n"
              "R  12 ONE\n"
              "W  LONE   N01 00.0000 W001 00.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "E  12\n"
              " DSum: 105.9756 nm, 121.9546 sm, 196.2669 km\n"
              "R  40 GREENWICH\n"
              "W  WEST   N10 00.0000 W000 30.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "W  EAST   N10 00.0000 E000 30.0000 Wed May 28 19:44:04 1997 ;16;3\n"
              "E  40\n"
              " Dist:  59.0958 nm,  68.0063 sm, 109.4454 km\n"
              " DSum: 165.0714 nm, 189.9609 sm, 305.7123 km\n");
}

TEST_F(Writer, WttTurnsWaypointsIntoTracks) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("qarn_wtt_" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) +
                      "_" + std::to_string(reinterpret_cast<uintptr_t>(&store)));
    std::filesystem::create_directories(dir);
    run.cur_output_name = (dir / "out.wtt").string();
    run.text_output = 0;

    write_wtt(run.cur_output_name);   // no waypoints: no file
    EXPECT_FALSE(std::filesystem::exists(run.cur_output_name));

    store.waypoints = {waypoint("W;A;FIRST", "40.000000;75.000000"),
                       waypoint("W;B;NEW", "-40.500000;-75.500000"),
                       waypoint("W;C;NEWER", "41.000000;76.000000")};
    EXPECT_EQ(capture([] { write_wtt(run.cur_output_name); }), "");
    std::ifstream in(run.cur_output_name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "N  New Track Start\n"
              "T  N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997\n"
              "N  New Track Start\n"
              "T  S40 30.0000 E075 30.0000 Wed May 28 19:44:04 1997\n"
              "T  N41 00.0000 W076 00.0000 Wed May 28 19:44:04 1997\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
