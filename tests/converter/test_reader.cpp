// SPDX-License-Identifier: MIT
// Text file reader: item lines into the store, "!" option lines, the two
// foreign listings, and lines that are short, long or full of odd bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "converter/core/item.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/core/symbols.h"
#include "converter/core/text_lines.h"
#include "converter/text/helpers.h"
#include "converter/text/reader.h"
#include "platform/converter/clock.h"
#include "test_support.h"

namespace {

const std::string kPosition = "N40 45.1234 W073 59.5678";
const std::string kDate = "Sun Mar 17 04:02:26 1996";
const std::string kLatLon = "40.752057;73.992797";

// A W line with the name in columns 3-8 and the text from column 60 on.
std::string wline(const std::string& name, const std::string& tail) {
    std::string n = name;
    n.resize(6, ' ');
    return "W  " + n + " " + kPosition + " " + kDate + " " + tail;
}

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_state(); }
    void TearDown() override { reset_converter_state(); }
    static void read(const std::string& text) { read_text_file(temp_input(text), "test.txt"); }
};

TEST_F(ReaderTest, StationViewerLinesKeepSymbolsColoursAnchorsAndSizes) {
    read("! -s -w ctblack -w stm -w sos -q 4\n"
         "! -w coblack \n"
         "! -w ane \n"
         "W  WABC   N40 45.1234 W073 59.5678 Sun Mar 17 04:02:26 1996 88.1A BS CP;16;;\n"
         "! -w cogreen \n"
         "! -w ae \n"
         "W  WXYZ   N40 45.1234 W073 59.5678 Sun Mar 17 04:02:26 1996  7B AL AP;47;;\n"
         "! -w cored \n"
         "W         N40 45.1234 W073 59.5678 Sun Mar 17 04:02:26 1996 ;16;;\n");
    EXPECT_EQ(run.no_sort, 1);
    // SA symbol; object size; object colour; text size; text colour; alignment;
    // Lowrance icon; symbol; display; text removal.
    const std::vector<std::string> expected = {
        "W;WABC;88.1A BS CP;" + kDate + "!" + kLatLon + ";0;1;0;2;0;2;-1;16;3;4;",
        "W;WXYZ;7B AL AP;" + kDate + "!" + kLatLon + ";0;1;3;2;0;4;-1;47;3;4;",
        "W;;;" + kDate + "!" + kLatLon + ";0;1;1;2;0;4;-1;16;3;4;",
    };
    EXPECT_EQ(store.waypoints, expected);
}

TEST_F(ReaderTest, LineEndingAfterTheLongitudeGetsThePresentDate) {
    const std::string line = "W  HOME   " + kPosition;
    ASSERT_EQ(line.size(), 34u);
    CalendarTime before = clock_local(clock_seconds());
    read(line + "\n");
    CalendarTime after = clock_local(clock_seconds());
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_TRUE(cur_item.month == before.month || cur_item.month == after.month);
    EXPECT_TRUE(cur_item.year == before.year || cur_item.year == after.year);
    EXPECT_NE(store.waypoints[0].find(month_name(cur_item.month)), std::string::npos);
    EXPECT_EQ(store.waypoints[0].find("Bad"), std::string::npos);
    EXPECT_NEAR(cur_item.lat, 40.752057, 1e-6);
}

// A date no calendar or clock has is no date: the line gets the present
// date, as a line without one does, and one line tells how many lines did.
// A date without a month name is read as before, and is not counted.
TEST_F(ReaderTest, ImpossibleDatesGiveThePresentDate) {
    const std::string present = "present";
    struct Row { std::string line, stored; } rows[] = {
        {wline("A", "X").replace(35, 24, "Sat Feb 29 12:00:00 2020"), "Sat Feb 29 12:00:00 2020"},
        {wline("A", "X").replace(35, 24, "Mon Feb 03 23:59:59 2014"), "Mon Feb 03 23:59:59 2014"},
        {wline("A", "X").replace(35, 24, "Sun Feb 30 12:00:00 2014"), present},
        {wline("A", "X").replace(35, 24, "Sat Feb 29 12:00:00 2014"), present},
        {wline("A", "X").replace(35, 24, "Sat Feb 29 12:00:00 1900"), present},
        {wline("A", "X").replace(35, 24, "Mon Feb 00 12:00:00 2014"), present},
        {wline("A", "X").replace(35, 24, "Mon Feb 03 24:00:00 2014"), present},
        {wline("A", "X").replace(35, 24, "Mon Feb 03 12:60:00 2014"), present},
        {wline("A", "X").replace(35, 24, "Mon Feb 03 12:00:60 2014"), present},
        {wline("A", "X").replace(35, 24, "Mon Feb 03 -1:00:00 2014"), present},
        {wline("A", "X").replace(35, 24, "Mon Xyz 31 12:00:00 2014"), "Mon Bad 31 12:00:00 2014"},
        {"T  " + kPosition + " Thu Apr 31 10:00:00 2014", present},          // the plain track line
        {"T  " + kPosition + " Thu Apr 31 10:00:00 2014 X", present},
        {"T  " + kPosition + " Wed Apr 30 10:00:00 2014 X", "Wed Apr 30 10:00:00 2014"},
        {"L  ABCDEFGHIJ " + kPosition + " Thu Apr 31 10:00:00 2014 X", present},
        {"P  A      " + kPosition + " Thu Apr 31 10:00:00 2014 X;0;0;0.5", present},
    };
    for (const Row& r : rows) {
        reset_converter_state();
        const std::string before = clock_date_text(clock_seconds());
        testing::internal::CaptureStderr();
        read(r.line + "\n");
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string after = clock_date_text(clock_seconds());
        if (r.line[0] == 'T') load_track_point(1);
        else load_item(1, r.line[0] == 'L' ? kLoadLowrance : kLoadWaypoint);
        // The weekday is computed again when the record is made.
        const std::string stored = cur_item.date_text;
        if (r.stored == present) {
            EXPECT_TRUE(stored == before || stored == after) << r.line << ": " << stored;
            EXPECT_EQ(err, "File test.txt: 1 lines with an impossible date given the present date\n") << r.line;
        } else {
            EXPECT_EQ(stored.substr(4), r.stored.substr(4)) << r.line;
            EXPECT_EQ(err, "") << r.line;
        }
    }
    // One line for the file, with the count.
    reset_converter_state();
    std::string text;
    long impossible = 0;
    for (const Row& r : rows) {
        text += r.line + "\n";
        impossible += r.stored == present;
    }
    testing::internal::CaptureStderr();
    read(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File test.txt: " + std::to_string(impossible) + " lines with an impossible date given the present date\n");
}

TEST_F(ReaderTest, SymbolAndDisplayFromTheFieldsAfterTheComment) {
    struct Case { std::string tail; int symbol, display; };
    const Case cases[] = {
        {"comment;16;3", 16, 3},   // Diamond, with name
        {"comment;b;s", gps45_symbol(1), 1},
        {"comment;47;;", 47, 3},
        {"comment;c;c", gps45_symbol(2), 5},
    };
    for (const Case& c : cases) {
        reset_converter_state();
        read(wline("SYM", c.tail) + "\n");
        ASSERT_EQ(store.waypoints.size(), 1u) << c.tail;
        EXPECT_EQ(cur_item.symbol, c.symbol) << c.tail;
        EXPECT_EQ(cur_item.display, c.display) << c.tail;
        EXPECT_EQ(cur_item.comment, "comment") << c.tail;
    }
    EXPECT_EQ(gps45_symbol(1), 25);
}

TEST_F(ReaderTest, NLineStartsANewTrack) {
    const std::string t = "T  " + kPosition + " " + kDate;
    read(t + "\n" + t + "\nN  New Track Start\n" + t + "\n");
    ASSERT_EQ(store.tracks.size(), 3u);
    EXPECT_EQ(track_record_text(store.tracks[0]), "N;;!" + kLatLon + ";0;1;0;" + kDate + ";");
    EXPECT_EQ(store.tracks[1][0], 'T');
    EXPECT_EQ(store.tracks[2][0], 'N');
}

TEST_F(ReaderTest, RouteHeaderMakesTheFollowingWLinesRoutePoints) {
    read("R  05 Hiking\n" + wline("one", "first stop;16;3") + "\n" + wline("two", "second;16;3") +
         "\nE  05\n" + wline("after", "free") + "\n");
    EXPECT_EQ(store.routes[5][1],
              "W;ONE;FIRST STOP;Hiking;" + kDate + "!" + kLatLon + ";0;0;0;0;2;2;16;3;0;1;0;0;");
    EXPECT_EQ(store.routes[5][2].rfind("W;TWO;SECOND;" + kDate + "!", 0), 0u) << store.routes[5][2];
    EXPECT_TRUE(store.routes[5][3].empty());
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].rfind("W;AFTER;FREE;", 0), 0u);
    EXPECT_FALSE(cur_item.route_mode);
}

TEST_F(ReaderTest, RouteHeaderFields) {
    parse_route_header("R  05 Hiking");
    EXPECT_EQ(cur_item.route_number, 5);
    EXPECT_EQ(cur_item.route_name, "Hiking");
    EXPECT_EQ(cur_item.name, "05");
    EXPECT_EQ(cur_item.comment, "Hiking");
    EXPECT_TRUE(cur_item.route_mode);

    cur_item = Item{};
    parse_route_header("R  7");
    EXPECT_EQ(cur_item.route_number, 7);
    EXPECT_EQ(cur_item.route_name, " ");

    cur_item = Item{};
    parse_route_header("Rx 05 Hiking");   // columns 1 and 2 must be blank
    EXPECT_FALSE(cur_item.route_mode);
    EXPECT_EQ(cur_item.route_number, 0);
}

TEST_F(ReaderTest, ProximityLineStoresAProximityRecordAndAWaypoint) {
    read("P  PROX   " + kPosition + " " + kDate + " near;0;0;0.5\n");
    ASSERT_EQ(store.proximity.size(), 1u);
    EXPECT_EQ(store.proximity[0],
              "P;PROX;NEAR;" + kDate + "!" + kLatLon + ";0.500000;1;0;0;0;0;0;-1;0;3;");
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0], "W;PROX;NEAR;" + kDate + "!" + kLatLon + ";0;0;0;0;2;2;-1;0;3;0;");
}

TEST_F(ReaderTest, SecondAndThirdCharactersDecideWhetherALineIsRead) {
    struct Case { const char* line; bool accepted; };
    const Case cases[] = {
        {"W  X", true}, {"Wa X", true}, {"Wpn", true}, {"W s", true}, {"W c", true},
        {"Wx X", false}, {"Wq ", false}, {"WaN", false}, {"W", false}, {"W ", false},
        {"", false}, {"N", true}, {"Nxx", true},
    };
    for (const Case& c : cases) EXPECT_EQ(item_line_accepted(c.line), c.accepted) << c.line;

    read("Wx HOME   " + kPosition + " " + kDate + "\n");
    EXPECT_TRUE(store.waypoints.empty());
}

TEST_F(ReaderTest, CommentsOptionLinesAndTrailingMarks) {
    read("# a comment\n"
         "; another\n"
         "   \n"
         "\x7f\n"
         "! -b n\n" +
         wline("MARK", "with mark") + "\xff\n");
    EXPECT_EQ(run.sa_waypoints, 0);
    EXPECT_EQ(run.sa_route0_lines, 0);
    EXPECT_EQ(run.sa_route0_l, 0);   // cleared too, unlike on the command line
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].rfind("W;MARK;WITH MARK;", 0), 0u) << store.waypoints[0];
}

TEST_F(ReaderTest, OptionLineReadsAtMostFortyWords) {
    std::string line = "!";
    for (int i = 0; i < 39; ++i) line += " -d";
    parse_option_line(line + " -s");
    EXPECT_EQ(run.track_distances, 39);
    EXPECT_EQ(run.no_sort, 0);
}

TEST_F(ReaderTest, CoordinatesNameDateAndColumnShifts) {
    parse_item_line("W  MINS   N40 12.34   W073 05.5000 " + kDate + " x");
    EXPECT_EQ(cur_item.lat_min, 12);
    EXPECT_EQ(cur_item.lat_frac, 34);
    EXPECT_DOUBLE_EQ(cur_item.lat_minutes, 12.0034);
    EXPECT_DOUBLE_EQ(cur_item.lat, 40 + 12.0034 / 60);
    EXPECT_DOUBLE_EQ(cur_item.lat_seconds, 34 * 60 / 10000.0);
    EXPECT_DOUBLE_EQ(cur_item.lon, 73 + 5.5 / 60);
    EXPECT_EQ(cur_item.name, "MINS  ");
    EXPECT_EQ(cur_item.date_text, kDate);
    EXPECT_EQ(cur_item.day, 17);
    EXPECT_EQ(cur_item.month, 3);
    EXPECT_EQ(cur_item.year, 1996);

    parse_item_line("W  SYD    S33 52.0000 E151 12.6000 " + kDate);
    EXPECT_DOUBLE_EQ(cur_item.lat, -(33 + 52.0 / 60));
    EXPECT_DOUBLE_EQ(cur_item.lon, -(151 + 12.6 / 60));
    EXPECT_EQ(cur_item.lat_hemi, 'S');
    EXPECT_EQ(cur_item.lon_hemi, 'E');

    // T lines lack the name: the text from column 3 is read as from column 10.
    parse_item_line("T  S10 30.0000 W075 00.0000 " + kDate);
    EXPECT_EQ(cur_item.kind, 'T');
    EXPECT_DOUBLE_EQ(cur_item.lat, -10.5);
    EXPECT_DOUBLE_EQ(cur_item.lon, 75.0);
    EXPECT_EQ(cur_item.date_text, kDate);

    // L lines: a 10-character name and every later column 4 to the right.
    std::string l = "L  LONGNAME12 " + kPosition + " " + kDate + " BIG LAKE        " + " Fish";
    parse_item_line(l);
    EXPECT_EQ(cur_item.name, "LONGNAME12");
    EXPECT_NEAR(cur_item.lat, 40.752057, 1e-6);
    EXPECT_EQ(cur_item.date_text, kDate);
    EXPECT_EQ(cur_item.lowrance_icon, 5);

    // I lines: no name, no date, the comment from column 28, case kept.
    read("I  " + kPosition + " Fish tank\n");
    ASSERT_EQ(store.l_icons.size(), 1u);
    EXPECT_EQ(store.l_icons[0], "I;;Fish tank!" + kLatLon + ";0;0;0;0;2;2;");
}

// A W, P or T line whose columns hold no position is named on standard
// error with its file and line and stored nowhere; lines the listing writes,
// and the looser forms read today, still hold one.
TEST_F(ReaderTest, LinesWhoseColumnsHoldNoPositionAreReportedAndSkipped) {
    const std::string lon = " W073 59.5678 " + kDate + " x";
    struct Bad { std::string line, message; };
    const Bad bad[] = {
        {"T  Nzz qq.rrrr Wjjj kk.llll " + kDate, "bad latitude 'Nzz qq.rrrr'"},
        {"W  HOME   n40 45.1234" + lon, "bad latitude 'n40 45.1234'"},
        {"W  HOME   N40 60.0001" + lon, "bad latitude 'N40 60.0001'"},
        {"W  HOME   N91 00.0000" + lon, "bad latitude 'N91 00.0000'"},
        {"W  HOME   N90 00.0001" + lon, "bad latitude 'N90 00.0001'"},
        {"W  HOME   N-4 45.1234" + lon, "bad latitude 'N-4 45.1234'"},
        {"W  HOME   N4\x01 45.1234" + lon, "bad latitude 'N4\\x01 45.1234'"},
        {"W  HOME   N40 45.12.4" + lon, "bad latitude 'N40 45.12.4'"},
        {"W  HOME   N40 45.1234 X073 59.5678 " + kDate, "bad longitude 'X073 59.5678'"},
        {"W  HOME   N40 45.1234 W180 00.0001 " + kDate, "bad longitude 'W180 00.0001'"},
        {"W  HOME   N40 45.1234 E1O5 16.8810 " + kDate, "bad longitude 'E1O5 16.8810'"},
        {"W  HOME   N40 45.1234 W073         " + kDate, "bad longitude 'W073        '"},
        // minutes would be read from the date's columns
        {"W  HOME   N40 45.1234 W073         17 Mar 1996", "bad longitude 'W073        '"},
        {"P  PROX   N40 45.1234 ;0;0;0.5", "bad longitude ';0;0;0.5'"},
        {"P  PROX   N40 45.1234", "bad longitude ''"},
        {"T  N40 45.1234 W0", "bad longitude 'W0'"},
        {"W  A", "bad latitude ''"},
    };
    for (const Bad& b : bad) {
        reset_converter_state();
        testing::internal::CaptureStderr();
        read("# a comment\n" + b.line + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "File test.txt, line 2: " + b.message + "; line skipped\n") << b.line;
        EXPECT_TRUE(store.waypoints.empty() && store.proximity.empty() && store.track_count == 0) << b.line;
    }

    struct Good { std::string line, position; };
    const Good good[] = {
        // minutes that print as 60.0000 after the degrees below
        {"W  EDGE   N40 60.0000 W073 59.5678 " + kDate, "!41.000000;73.992797;"},
        {"W  POLE   S90 00.0000 E180 00.0000 " + kDate, "!-90.000000;-180.000000;"},
        {"T  S90 00.0000 E180 00.0000 " + kDate, "!-90.000000;-180.000000;"},
        {"T  N00 00.0000 W000 00.0000 " + kDate, "!0.000000;0.000000;"},
        // the digits after the point read as ten-thousandths; short fields; no fraction
        {"W  MINS   N40 12.34   W073 05.5000 " + kDate, "!40.200057;73.091667;"},
        {"W  LOOSE  N 4 1.5     W73  5.      " + kDate, "!4.016675;73.083333;"},
        {"W  WHOLE  N40 45      W073 59      " + kDate, "!40.750000;73.983333;"},
        // a line cut after the longitude's column 33 gets the present date
        {"W  HOME   N40 45.1234 W073 59.56789", "!40.752057;73.992797;"},
        {"P  PROX   N40 45.1234 W073 59.5678 " + kDate + " x;0;0;0.5", "!40.752057;73.992797;"},
    };
    for (const Good& g : good) {
        reset_converter_state();
        testing::internal::CaptureStderr();
        read(g.line + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << g.line;
        const std::string record = g.line[0] == 'T' ? track_record_text(store.tracks.at(0)) : store.waypoints.at(0);
        EXPECT_NE(record.find(g.position), std::string::npos) << g.line << " -> " << record;
    }
}

// A line that is UTF-8 is read as characters, any other as code page 437;
// both into the store's windows-1252, at the same columns.
TEST_F(ReaderTest, LinesReadAsUtf8OrCodePage437) {
    const std::string at = " N40 01.0912 W105 16.8810 " + kDate + " ";
    const std::string place = "!40.018187;105.281350;";
    const std::string e_acute_utf8 = "\xC3\xA9", e_acute_437 = "\x82";
    struct Case { const char* what; std::string line, record; };
    const Case cases[] = {
        {"UTF-8", "W  CAF\xC3\x89  " + at + "caf\xC3\xA9 cr\xC3\xA8me \xC2\xA3\xE2\x82\xAC",
         "W;CAF\xC9;CAF\xC9 CR\xC8ME \xA3\x80;" + kDate + place},
        {"code page 437", "W  CAF\x90  " + at + "caf\x82 cr\x8Ame \x9C",
         "W;CAF\xC9;CAF\xC9 CR\xC8ME \xA3;" + kDate + place},
        // what windows-1252 has not: '?'
        {"UTF-8 outside windows-1252", "W  \xD0\x9C\xD0\x98\xD0\xA0   " + at + "\xE2\x86\x92 \xC2\x85",
         "W;???;? ?;" + kDate + place},
        {"code page 437 outside windows-1252", "W  \xE0\xB3\xDB   " + at + "\xC4\xC4",
         "W;???;??;" + kDate + place},
        // a last FFh is a DOS program's end of line; y with diaeresis in UTF-8 is a letter
        {"code page 437 FFh", "W  CAF\x90  " + at + "x\xFF", "W;CAF\xC9;X;" + kDate + place},
        {"UTF-8 y with diaeresis", "W  CAF\xC3\x89  " + at + "x\xC3\xBF", "W;CAF\xC9;X\x9F;" + kDate + place},
        // the degree sign of a listing, in either
        {"UTF-8 listing", "HOME01  40\xC2\xB0" "45.123'N 073\xC2\xB0" "59.567'W 97-05-28 19:44 H\xC3\xBCgel",
         "W;HOME01;H\xDCGEL;Wed May 28 19:44:00 1997!40.752050;73.992783;"},
        {"code page 437 listing", "HOME01  40\xF8" "45.123'N 073\xF8" "59.567'W 97-05-28 19:44 H\x81gel",
         "W;HOME01;H\xDCGEL;Wed May 28 19:44:00 1997!40.752050;73.992783;"},
    };
    for (const Case& c : cases) {
        reset_converter_state();
        testing::internal::CaptureStderr();
        read(c.line + "\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.what;
        ASSERT_EQ(store.waypoints.size(), 1u) << c.what;
        EXPECT_EQ(store.waypoints[0].substr(0, c.record.size()), c.record) << c.what;
    }

    // 254 characters, not bytes: the symbol after 150 two-byte characters
    // is read, after 200 it is cut off with the rest of the line.
    for (size_t count : {150u, 200u}) {
        reset_converter_state();
        std::string many;
        for (size_t i = 0; i < count; ++i) many += e_acute_utf8;
        read(wline("LONG", many + ";16;3") + "\n");
        ASSERT_EQ(store.waypoints.size(), 1u) << count;
        EXPECT_EQ(cur_item.comment, std::string(40, '\xE9')) << count;
        EXPECT_EQ(cur_item.symbol, count == 150 ? 16 : 0) << count;
    }
    // In code page 437 one byte is one character.
    reset_converter_state();
    std::string many;
    for (size_t i = 0; i < 150; ++i) many += e_acute_437;
    read(wline("LONG", many + ";16;3") + "\n");
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(cur_item.comment, std::string(40, '\xE9'));
    EXPECT_EQ(cur_item.symbol, 16);

    // Each line on its own: a UTF-8 line after a code page 437 one and back.
    reset_converter_state();
    read(cases[1].line + "\n" + cases[0].line + "\n" + cases[1].line + "\n");
    ASSERT_EQ(store.waypoints.size(), 3u);
    for (const std::string& record : store.waypoints)
        EXPECT_EQ(record.substr(0, 19), "W;CAF\xC9;CAF\xC9 CR\xC8ME \xA3") << record;
}

// Ten lines without a position are named; the rest are counted in one line.
TEST_F(ReaderTest, LinesWithoutAPositionAreNamedUpToTenAndCounted) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "T  N40 45.1234 W073 59.567x " + kDate + "\n" + wline("OK", "x") + "\n";
    testing::internal::CaptureStderr();
    read(text);
    std::string expected;
    for (int i = 0; i < 10; ++i)
        expected += "File test.txt, line " + std::to_string(2 * i + 1) + ": bad longitude 'W073 59.567x'; line skipped\n";
    expected += "File test.txt: 12 lines without a valid position skipped\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
    EXPECT_EQ(store.track_count, 0);
    EXPECT_EQ(store.waypoints.size(), 12u);
}

TEST_F(ReaderTest, CommentStopsAtTheFirstSemicolonAndFortyCharacters) {
    parse_item_line(wline("C", std::string(50, 'k') + ";16;3"));
    EXPECT_EQ(cur_item.comment, " " + std::string(40, 'k'));
    parse_item_line(wline("C", ";16;3"));
    EXPECT_EQ(cur_item.comment, " ");
}

TEST_F(ReaderTest, DegreeSignListings) {
    struct Case { std::string line, converted; int route_number; bool route_mode; };
    const std::string lat = "40\xb0" "45.123'";
    const std::string lon = "073\xb0" "59.567'";
    const Case cases[] = {
        // name first, offset 7
        {"HOME01  " + lat + "N " + lon + "W 97-05-28 19:44 Hilltop",
         "W  HOME01 N40 45.1230 W073 59.5670 Wed May 28 19:44:00 1997 Hilltop", 0, false},
        // route point listing, offset 10: route number first, route name from column 68
        {"07 TOWER1  " + lat + "N " + lon + "W 97-05-28 19:44 radio mast       Coast Road",
         "W  TOWER1 N40 45.1230 W073 59.5670 Wed May 28 19:44:00 1997 radio mast       Coast Road",
         7, true},
        // no name: a track point
        {"*" + lat + "N " + lon + "W 97-05-28 19:44",
         "T  N40 45.1230 W073 59.5670 Wed May 28 19:44:00 1997", 0, false},
        // From 2000 on the year takes three digits and moves the rest one column.
        {"HOME01  " + lat + "N " + lon + "W 103-01-04 07:05 Hilltop",
         "W  HOME01 N40 45.1230 W073 59.5670 Sat Jan 04 07:05:00 2003 Hilltop", 0, false},
        {"07 TOWER1  " + lat + "N " + lon + "W 100-02-29 19:44 radio mast        Coast Road",
         "W  TOWER1 N40 45.1230 W073 59.5670 Tue Feb 29 19:44:00 2000 radio mast        Coast Road",
         7, true},
        {"*" + lat + "N " + lon + "W 126-12-31 23:59",
         "T  N40 45.1230 W073 59.5670 Thu Dec 31 23:59:00 2026", 0, false},
    };
    for (const Case& c : cases) {
        cur_item = Item{};
        EXPECT_EQ(convert_degree_listing(c.line), c.converted) << c.line;
        EXPECT_EQ(cur_item.route_mode, c.route_mode);
        EXPECT_EQ(cur_item.route_number, c.route_number);
    }
    EXPECT_EQ(cur_item.route_name, "");
    convert_degree_listing(cases[1].line);
    EXPECT_EQ(cur_item.route_name, "Coast Road");
    convert_degree_listing(cases[4].line);
    EXPECT_EQ(cur_item.route_name, "Coast Road");

    read(cases[0].line + "\n");
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].rfind("W;HOME01;HILLTOP;Wed May 28 19:44:00 1997!", 0), 0u)
        << store.waypoints[0];
}

TEST_F(ReaderTest, TabbedDmsListings) {
    const std::string head = "073d 59' 34.123\"W\t40d 45' 7.250\"N";
    const std::string w = "W  LOOKOU N40 45.1208 W073 59.5687 Wed May 28 19:44:00 1997 T RIDGE TRAIL";
    struct Case { std::string line, converted; bool route_mode; };
    const Case cases[] = {
        // name of 7 characters: its 7th starts the comment, then the text from column 59
        {head + "\t1997-05-28\t19:44\tLOOKOUT\tRIDGE TRAIL", w, false},
        // the text from column 59 stops where the splitting cut the name field
        {head + "\t1997-05-28\t19:44\tHOMESTEADING\tEXTRA",
         "W  HOMEST N40 45.1208 W073 59.5687 Wed May 28 19:44:00 1997 EADING DING", false},
        // no date and no name: a track point dated 1 January 1989
        {head, "T  N40 45.1208 W073 59.5687 Sun Jan 01 00:00:00 1989", false},
        // route point listing: "R:" at column 78
        {head + "\t1997-05-28\t19:44\tLOOKOUT\tRIDGE TRAIL        R: 03 Ridge walk", w, true},
    };
    for (const Case& c : cases) {
        cur_item = Item{};
        EXPECT_EQ(convert_dms_listing(c.line), c.converted) << c.line;
        EXPECT_EQ(cur_item.route_mode, c.route_mode) << c.line;
    }
    EXPECT_EQ(cur_item.route_number, 3);
    EXPECT_EQ(cur_item.route_name, "Ridge walk");

    read(cases[0].line + "\n" + cases[2].line + "\n");
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0].rfind("W;LOOKOU;T RIDGE TRAIL;Wed May 28 19:44:00 1997!", 0), 0u);
    ASSERT_EQ(store.tracks.size(), 1u);
    EXPECT_EQ(track_record_text(store.tracks[0]).rfind("N;;!40.752013;73.992812;", 0), 0u);
}

TEST_F(ReaderTest, LongLinesAreCutNotSplit) {
    // The tail of a 1000-character line must not come back as lines of its own.
    std::string tail(1000, 'k');
    tail.replace(254 - 60, 61, wline("GHOST", "x"));   // where a 254-byte read would resume
    read(wline("LONG", tail) + "\n" + wline("NEXT", "y") + "\n");
    ASSERT_EQ(store.waypoints.size(), 2u);
    EXPECT_EQ(store.waypoints[0].rfind("W;LONG;" + std::string(40, 'K') + ";", 0), 0u);
    EXPECT_EQ(store.waypoints[1].rfind("W;NEXT;Y;", 0), 0u);
}

// The same lines as a DOS program reads them in text mode, whatever the file's
// line ends, byte-order mark or end-of-file mark.
TEST_F(ReaderTest, DosTextFilesReadAsTheirLines) {
    const std::vector<std::string> lines = {
        wline("HOME", "MY HOUSE"), "R  05 Hiking", wline("TOP", "SUMMIT;30;5"), "E  05",
        "T  " + kPosition + " " + kDate, wline("LAST", "x")};
    auto joined = [&](const std::string& end) {
        std::string text;
        for (const std::string& l : lines) text += l + end;
        return text;
    };
    // A CR LF pair split between two blocks of the reader.
    const std::string filler = "# " + std::string((1 << 16) - 3, 'f') + "\r\n";
    ASSERT_EQ(filler[(1 << 16) - 1], '\r');
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"LF", joined("\n")},
        {"CR LF", joined("\r\n")},
        {"byte-order mark", "\xEF\xBB\xBF" + joined("\r\n")},
        {"Ctrl-Z at the end", joined("\r\n") + "\x1A"},
        {"Ctrl-Z, then junk", joined("\r\n") + "\x1A" + wline("JUNK", "after the end") + "\r\n"},
        {"Ctrl-Z ends the last line", joined("\r\n").substr(0, joined("\r\n").size() - 2) + "\x1A\r\n"},
        {"CR LF across blocks", filler + joined("\r\n")},
        {"no line end at the end", joined("\r\n").substr(0, joined("\r\n").size() - 2)},
    };
    read(joined("\n"));
    const auto waypoints = store.waypoints;
    const auto route = store.routes[5];
    const auto tracks = store.tracks;
    ASSERT_EQ(waypoints.size(), 2u);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(store.routes[5][1].rfind("W;TOP;SUMMIT;Hiking;", 0), 0u) << store.routes[5][1];
    for (const auto& c : cases) {
        reset_converter_state();
        read(c.text);
        EXPECT_EQ(store.waypoints, waypoints) << c.what;
        EXPECT_EQ(store.routes[5], route) << c.what;
        EXPECT_EQ(store.tracks, tracks) << c.what;
    }
}

// Track point lines over several blocks of the reader, with either line end,
// store what each line stores on its own.
TEST_F(ReaderTest, ManyTrackLinesAcrossBlocks) {
    std::vector<std::string> lines;
    for (int i = 0; i < 3000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "T  N40 %02d.%04d W074 00.0000 Wed May 28 00:%02d:%02d 1997", i % 60, i,
                      i / 60 % 60, i % 60);
        lines.push_back(line);
    }
    lines[1500] = "N  New Track Start";
    for (const std::string& l : lines) store_item_line(l);
    const auto expected = store.tracks;
    ASSERT_EQ(expected.size(), 2999u);
    for (const char* end : {"\n", "\r\n"}) {
        reset_converter_state();
        std::string text;
        // every seventh line with blanks round it, which the reader trims
        for (size_t i = 0; i < lines.size(); ++i) text += (i % 7 == 3 ? "  " + lines[i] + " " : lines[i]) + end;
        read(text);
        EXPECT_EQ(store.tracks, expected) << end;
    }
}

// A line handed in with a line feed inside is read up to it, also when the
// whole line has the usual track point shape.
TEST_F(ReaderTest, TrackLineWithALineFeedReadUpToIt) {
    const std::string plain = "T  N40 00.0000 W074 00.0000 Wed May 28 00:00:00 1997";
    for (size_t at : {29u, 33u, 40u, 47u, 51u}) {
        std::string odd = plain;
        odd[at] = '\n';
        reset_converter_state();
        store_item_line(odd.substr(0, at));
        const auto expected = store.tracks;
        reset_converter_state();
        store_item_line(odd);
        ASSERT_EQ(expected.size(), 1u);
        EXPECT_EQ(store.tracks, expected) << at;
    }
}

TEST_F(ReaderTest, FileKindByItsFirstBytesAfterAByteOrderMark) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("qarn-reader-kind-" + std::to_string(::getpid()) + ".txt");
    const struct { std::string bytes; int type; } cases[] = {
        {"**** Week 907 almanac for PRN-01 ****\n", 4},
        {"\xEF\xBB\xBF**** Week 907 almanac for PRN-01 ****\r\n", 4},
        {"\xEF\xBB\xBF" + wline("HOME", "x") + "\r\n", 1},
        {"\xEF\xBB\xBF***", 1},
    };
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        run.inputs = {path.string()};
        EXPECT_EQ(static_cast<int>(detect_input_type(0)), c.type) << c.bytes;
        if (run.input_file) std::fclose(run.input_file);
        run.input_file = nullptr;
    }
    std::filesystem::remove(path);
}

TEST_F(ReaderTest, OnlyACarriageReturnBeforeALineFeedIsALineEnd) {
    // A lone CR is data, as in text mode; a CR that is the 255th byte is cut
    // with the rest of the long line either way.
    std::string long_comment(254 - 60 - 1, 'c');
    read(wline("ALONE", "a\rb") + "\n" + wline("FULL", long_comment + "d") + "\r\n" +
         wline("CUT", long_comment + "de") + "\r\n");
    ASSERT_EQ(store.waypoints.size(), 3u);
    EXPECT_EQ(store.waypoints[0].rfind("W;ALONE;A\rB;", 0), 0u) << store.waypoints[0];
    EXPECT_EQ(store.waypoints[1].rfind("W;FULL;" + std::string(40, 'C') + ";", 0), 0u);
    EXPECT_EQ(store.waypoints[2].rfind("W;CUT;" + std::string(40, 'C') + ";", 0), 0u);
}

TEST_F(ReaderTest, SemicolonInTheNameColumnsReadsAsDash) {
    // The record keeps its fields: the name, the comment, the date, and the
    // symbol 30 and display 5 at their places.
    struct Case { std::string line, head, end; std::vector<std::string>* table; };
    const std::string tail = kPosition + " " + kDate + " SUMMIT;30;5;0.5";
    const std::string rest = ";SUMMIT;" + kDate + "!" + kLatLon + ";";
    const Case cases[] = {
        {"W  A;B    " + tail, "W;A-B" + rest, ";-1;30;5;0;", &store.waypoints},
        {"W  ;;;;;; " + tail, "W;------" + rest, ";-1;30;5;0;", &store.waypoints},
        {"P  X;     " + tail, "P;X-" + rest + "0.500000;", ";-1;30;5;", &store.proximity},
        {"L  LOW;NAME;  " + tail, "L;LOW-NAME-" + rest, ";-1;", &store.lowrance},
    };
    for (const Case& c : cases) {
        reset_converter_state();
        read(c.line + "\n");
        ASSERT_EQ(c.table->size(), 1u) << c.line;
        const std::string& record = c.table->front();
        EXPECT_EQ(record.rfind(c.head, 0), 0u) << record;
        EXPECT_TRUE(record.ends_with(c.end)) << record;
    }
}

TEST_F(ReaderTest, OddBytesMissingColumnsAndAnUnendedLastLine) {
    std::string text;
    text += std::string("W  N\0L    ", 10) + kPosition + " " + kDate + std::string(" nul\0byte\n", 10);
    text += "W  \x80\xfe\xb0\xff   " + kPosition + " " + kDate + " \xb0\xb0\xb0\n";
    for (const char* s : {"W", "W  A", "P  ", "P  X;", "T  N4", "L  ", "I  N", "R", "R  ", "E",
                          "W  ABC  N", "W  ABC  N40 45.1", "T  N40 45.1234 W0"})
        text += std::string(s) + "\n";
    text += wline("LAST", "no line feed");
    testing::internal::CaptureStderr();
    read(text);
    // The W, P and T lines cut before their longitude's minutes.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File test.txt, line 4: bad latitude ''; line skipped\n"
              "File test.txt, line 6: bad latitude ''; line skipped\n"
              "File test.txt, line 7: bad latitude 'N4'; line skipped\n"
              "File test.txt, line 13: bad latitude ''; line skipped\n"
              "File test.txt, line 14: bad latitude '0 45.1'; line skipped\n"
              "File test.txt, line 15: bad longitude 'W0'; line skipped\n");
    ASSERT_EQ(store.waypoints.size(), 3u);
    EXPECT_EQ(store.waypoints.back().rfind("W;LAST;NO LINE FEED;", 0), 0u);
}

TEST_F(ReaderTest, EveryPrefixOfEveryLineKindParsesSafely) {
    const std::string tail = kPosition + " " + kDate + " comment;16;3;0.5" + std::string(30, 'z');
    const std::vector<std::string> lines = {
        "W  NAME   " + tail, "P  NAME   " + tail, "T  " + tail, "L  NAME       " + tail,
        "I  " + tail, "R  05 Hiking", "E  05", "N",
        "073d 59' 34.123\"W\t40d 45' 7.250\"N\t1997-05-28\t19:44\tLOOKOUT\tRIDGE TRAIL"
        "        R: 03 Ridge walk",
        "07 TOWER1  40\xb0" "45.123'N 073\xb0" "59.567'W 97-05-28 19:44 radio mast       Coast Road",
    };
    for (const std::string& line : lines) {
        for (size_t n = 0; n <= line.size(); ++n) {
            std::string prefix = line.substr(0, n);
            parse_item_line(prefix);
            parse_route_header(prefix);
            convert_dms_listing(prefix);
            convert_degree_listing(prefix);
            EXPECT_TRUE(std::isfinite(cur_item.lat) && std::isfinite(cur_item.lon));
        }
    }
}

// A track point line of the usual shape is read at its columns: the same
// fields as the general reading, for every digit, hemisphere and date, and
// no other line is taken for one.
TEST_F(ReaderTest, PlainTrackLinesReadAtTheirColumnsAsInGeneral) {
    auto fields = [] {
        const Item& c = cur_item;
        char buf[512];
        std::snprintf(buf, sizeof buf, "%c|%s|%s|%s|%d %d %d %d %d %d|%a %a|%c %c|%d %d %d|%d %d %d|%a %a %a %a|%d",
                      c.kind, c.name.c_str(), c.comment.c_str(), c.date_text.c_str(), c.day, c.month, c.year,
                      c.hour, c.minute, c.second, c.lat, c.lon, c.lat_hemi, c.lon_hemi, c.lat_deg, c.lat_min,
                      c.lat_frac, c.lon_deg, c.lon_min, c.lon_frac, c.lat_minutes, c.lon_minutes,
                      c.lat_seconds, c.lon_seconds, c.lowrance_icon);
        return std::string(buf);
    };
    std::mt19937 rng(29);
    std::vector<std::string> lines = {"T  N40 00.0000 W074 00.0000 Wed May 28 00:00:00 1997",
                                      "T  S89 59.9999 E179 59.9999 Sun Dec 31 23:59:59 2000",
                                      "T  N00 00.0000 W000 00.0000 Xyz Bad 00 99:99:99 0000",
                                      "T  X99 99.9999 Q999 99.9999 Mon Jan 01 00:00:00 1990",
                                      "T  N40 00.0000 W074 00.0000 Wed May 28  0:00:00 1997"};
    const char* hemis = "NSEWX";
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 20000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "T  %c%02u %02u.%04u %c%03u %02u.%04u Tue %s %02u %02u:%02u:%02u %04u",
                      hemis[rng() % 5], static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 100),
                      static_cast<unsigned>(rng() % 10000), hemis[rng() % 5], static_cast<unsigned>(rng() % 1000),
                      static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 10000), months[rng() % 12],
                      static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 100),
                      static_cast<unsigned>(rng() % 100), static_cast<unsigned>(rng() % 100),
                      static_cast<unsigned>(rng() % 10000));
        lines.push_back(line);
    }
    // Every byte value but the line feed (NUL, CR, ';' and 0xFF too) in the
    // columns the shape leaves free: the hemispheres and the date.
    for (size_t at : {3u, 15u, 28u, 31u, 36u, 41u, 47u, 51u}) {
        for (int b = 0; b < 256; ++b) {
            if (b == '\n') continue;
            std::string line = lines[0];
            line[at] = static_cast<char>(b);
            lines.push_back(line);
        }
    }
    // A line whose columns hold no position is left to the general reading,
    // which the text reader skips.
    size_t held = 0;
    for (const std::string& line : lines) {
        cur_item = Item{};
        parse_item_line(line);
        std::string general = fields();
        cur_item = Item{};
        if (position_fault(line).field) {
            ASSERT_FALSE(parse_plain_track_line(line)) << line;
            continue;
        }
        ++held;
        ASSERT_TRUE(parse_plain_track_line(line)) << line;
        ASSERT_EQ(fields(), general) << line;
    }
    EXPECT_GT(held, 1000u);
    // Anything else goes the general way: one column out of place, a field
    // that is no number, more or less text, another kind of line.
    const std::string plain = lines[0];
    for (size_t at : {1u, 2u, 4u, 6u, 9u, 13u, 14u, 17u, 19u, 22u, 26u, 27u}) {
        std::string odd = plain;
        odd[at] = odd[at] == ' ' ? '0' : odd[at] == '.' ? '0' : at == 9 || at == 22 ? ' ' : 'x';
        EXPECT_FALSE(parse_plain_track_line(odd)) << odd;
    }
    for (const std::string& odd : std::vector<std::string>{plain + " ", plain.substr(0, 51), std::string("W").append(plain, 1),
                                                          "T  N4 00.0000 W074 00.0000 Wed May 28 00:00:00 19977"})
        EXPECT_FALSE(parse_plain_track_line(odd)) << odd;
}

}  // namespace
