// SPDX-License-Identifier: MIT
// Lowrance .LOW files: bad input, slot and route limits, the icon numbers, the
// date's time zone, and text -> .low -> text. Files are assembled here byte by
// byte from the documented layout; whole-file layouts are in the golden cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "converter/core/format.h"
#include "converter/formats/lowrance.h"
#include "converter/text/writer.h"
#include "test_support.h"

namespace {

// ---- the documented layout, independently of the module

void u8(std::string& s, unsigned v) { s += static_cast<char>(v & 0xFF); }
void u16(std::string& s, unsigned v) { u8(s, v); u8(s, v >> 8); }
void u32(std::string& s, uint32_t v) { for (int i = 0; i < 4; ++i) u8(s, v >> (8 * i)); }
void f64(std::string& s, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i) u8(s, static_cast<unsigned>(v >> (8 * i)));
}
unsigned get16(const std::string& s, size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

std::string header() {
    std::string s(4, '\0');
    u32(s, 1000);
    u16(s, 250);
    u16(s, 20);
    u16(s, 99);
    u16(s, 2);
    u32(s, 0);
    return s;
}
std::string used_slot(const std::string& name, double lat_min) {
    std::string s;
    u8(s, static_cast<unsigned>(name.size()));
    s += name;
    u32(s, 864848644);   // Wed May 28 19:44:04 1997 UTC
    u16(s, 5);
    u16(s, 1);
    u32(s, 40);
    f64(s, lat_min);
    u32(s, 75);
    f64(s, 15.0);
    s += "NW";
    return s;
}
std::string empty_slot() {
    std::string s(1, '\0');
    u32(s, 0x296258E0);
    s.append(28, '\0');
    s += "NE";
    return s;
}
std::string route_slot(const std::string& name, const std::vector<int>& points) {
    std::string s;
    u8(s, static_cast<unsigned>(name.size()));
    s += name;
    for (size_t i = 0; i < 99; ++i) {
        u32(s, 0);
        u16(s, i < points.size() ? static_cast<unsigned>(points[i]) : 0xFFFF);
    }
    return s;
}
// A file with the given used slots first, then empty ones, the given routes
// (slot number -> slot bytes) and the icon part as given.
std::string low_file(const std::vector<std::string>& slots,
                     const std::vector<std::pair<int, std::string>>& routes, const std::string& icons) {
    std::string s = header();
    for (size_t i = 0; i < 250; ++i) s += i < slots.size() ? slots[i] : empty_slot();
    for (int r = 1; r <= 20; ++r) {
        std::string slot = route_slot("", {});
        for (const auto& [number, bytes] : routes)
            if (number == r) slot = bytes;
        s += slot;
    }
    return s + icons;
}
std::string no_icons() {
    std::string s;
    u32(s, 0);
    return s;
}

std::string capture_stdout(void (*body)()) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::string listing() {
    run.text_output = 1;
    reset_attribute_lines();
    std::string out = capture_stdout(write_text_listing);
    run.text_output = 0;
    return out;
}

std::string wpt(const std::string& name, const std::string& position, const std::string& comment) {
    std::string n = name;
    n.resize(6, ' ');
    return "W  " + n + " " + position + " Wed May 28 19:44:04 1997 " + comment;
}

class Lowrance : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string saved_tz;
    bool had_tz = false;
    void SetUp() override {
        reset_converter_state();
        if (const char* tz = std::getenv("TZ")) {
            had_tz = true;
            saved_tz = tz;
        }
        setenv("TZ", "UTC", 1);
        tzset();
        dir = std::filesystem::temp_directory_path() /
              ("qarn-low-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        run.cur_input_name = "in.low";
        run.cur_output_name = (dir / "out.low").string();
    }
    void TearDown() override {
        reset_converter_state();
        std::filesystem::remove_all(dir);
        if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string written() const {
        std::ifstream f(run.cur_output_name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Reads the written file back into a fresh store (keeping -u and such).
    void read_back() {
        std::string bytes = written();
        int use_names = run.use_names;
        std::string output = run.cur_output_name;
        reset_converter_state();
        run.use_names = use_names;
        run.cur_output_name = output;
        run.cur_input_name = "out.low";
        std::FILE* f = temp_input(bytes);
        read_lowrance(f, run.cur_input_name);
        std::fclose(f);
    }
};

TEST_F(Lowrance, TruncatedAnywhereKeepsWhatCameBefore) {
    const std::string whole = low_file({used_slot("ONE", 30.0), used_slot("TWO", 31.0)},
                                       {{2, route_slot("R2", {0, 1})}}, "");
    std::string icons;
    u32(icons, 0xFFFFFFFF);   // far more icons than the file holds
    u16(icons, 5);
    const size_t slots_end = header().size() + used_slot("ONE", 30.0).size() * 2 + empty_slot().size() * 248;
    struct Case {
        size_t length;
        const char* where;
        size_t waypoints, route_points, icons;
    };
    const std::string file = whole + icons;
    const Case cases[] = {
        {0, "the header", 0, 0, 0},
        {3, "the header", 0, 0, 0},
        {header().size() + 10, "waypoint slot 1", 0, 0, 0},
        {slots_end - 1, "waypoint slot 250", 2, 0, 0},
        {slots_end + 595 + 10, "route slot 2", 2, 0, 0},
        {whole.size() + 2, "the icon count", 2, 2, 0},
        {file.size(), "icon 1 of 4294967295", 2, 2, 0},
    };
    for (const Case& c : cases) {
        reset_converter_state();
        run.cur_input_name = "in.low";
        std::FILE* f = temp_input(file.substr(0, c.length));
        testing::internal::CaptureStderr();
        read_lowrance(f, run.cur_input_name);
        std::fclose(f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Lowrance file 'in.low' ends inside ") + c.where +
                      "; the items before it are kept\n")
            << c.length;
        EXPECT_EQ(store.waypoints.size(), c.waypoints) << c.length;
        int points = 0;
        for (const auto& p : store.routes[2]) points += !p.empty();
        EXPECT_EQ(points, static_cast<int>(c.route_points)) << c.length;
        EXPECT_EQ(store.l_icons.size(), c.icons) << c.length;
    }
}

TEST_F(Lowrance, RoutePointsOfUnusedOrMissingSlotsAreSkipped) {
    const std::string file =
        low_file({used_slot("ONE", 30.0)}, {{4, route_slot("Four", {0, 1, 249, 250, 0xFFFE, 0})}}, no_icons());
    std::FILE* f = temp_input(file);
    testing::internal::CaptureStderr();
    read_lowrance(f, run.cur_input_name);
    std::fclose(f);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* bit : {"route 4, point 2 refers to waypoint slot 2,", "point 3 refers to waypoint slot 250,",
                            "point 4 refers to waypoint slot 251,", "point 5 refers to waypoint slot 65535,"})
        EXPECT_NE(err.find(bit), std::string::npos) << bit << "\n" << err;
    EXPECT_FALSE(store.routes[4][1].empty());
    EXPECT_FALSE(store.routes[4][2].empty());   // the second reference to slot 1
    EXPECT_TRUE(store.routes[4][3].empty());
}

TEST_F(Lowrance, NamesWithLineBreaksStayOneItemAndUnnamedRoutesAreKept) {
    // A line feed inside a name must not cut the item line; a route without a
    // name (as written for an unnamed route) still has its points.
    const std::string file =
        low_file({used_slot("A\nB", 30.0)}, {{6, route_slot("", {0})}}, no_icons());
    std::FILE* f = temp_input(file);
    read_lowrance(f, run.cur_input_name);
    std::fclose(f);
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_EQ(store.waypoints[0],
              "W;A-B;A B;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;5;0;3;0;");
    EXPECT_FALSE(store.routes[6][1].empty());
}

TEST_F(Lowrance, WithLowranceNamesRoutePointsAreStillRoutePoints) {
    run.use_names = 0;
    const std::string file =
        low_file({used_slot("LONG NAME HERE", 30.0)}, {{1, route_slot("R1", {0})}}, no_icons());
    std::FILE* f = temp_input(file);
    read_lowrance(f, run.cur_input_name);
    std::fclose(f);
    ASSERT_EQ(store.lowrance.size(), 1u);   // not a second copy for the route point
    EXPECT_EQ(store.lowrance[0],
              "L;LONG-NAME;LONG NAME HERE;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;5;");
    EXPECT_EQ(store.routes[1][1],
              "W;LONG-N;LONG NAME HERE;R1;Wed May 28 19:44:04 1997!40.500000;75.250000;0;0;0;0;2;2;0;3;0;1;0;0;");
}

TEST_F(Lowrance, IconNumbers) {
    EXPECT_EQ(lowrance_icon_number("Fish"), 5);
    EXPECT_EQ(lowrance_icon_number("  Animal Tracks "), 14);
    EXPECT_EQ(lowrance_icon_number("None"), 15);
    for (const char* unknown : {"Tent", "fish", ""}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(lowrance_icon_number(unknown), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Unknown L_icon type: '") + unknown + "'\n  defaulting to 'Symbol A'\n");
    }
}

TEST_F(Lowrance, EmptyStoreWritesNothingAndKeepsTheOldFile) {
    { std::ofstream(run.cur_output_name, std::ios::binary) << "old"; }
    testing::internal::CaptureStderr();
    write_lowrance(run.cur_output_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "No output to: " + run.cur_output_name + ", file skipped.\n");
    EXPECT_EQ(written(), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

TEST_F(Lowrance, UnwritableOutputIsReportedAndSkipped) {
    store_item_line(wpt("HOME", "N40 30.0000 W075 15.0000", "HOUSE"));
    run.cur_output_name = (dir / "no" / "out.low").string();
    errors_fatal = 0;   // as in the output step of a run
    std::string out = capture_stdout([] { write_lowrance(run.cur_output_name); });
    EXPECT_EQ(out, "Can't open output file '" + run.cur_output_name + "'\n");
    EXPECT_FALSE(std::filesystem::exists(run.cur_output_name));
}

TEST_F(Lowrance, DatesAreLocalTimeBothWays) {
    // In the Pacific standard zone a local date is 8 hours behind the file's seconds.
    setenv("TZ", "PST8", 1);
    tzset();
    store_item_line(wpt("HOME", "N40 30.0000 W075 15.0000", "HOUSE"));
    write_lowrance(run.cur_output_name);
    const std::string got = written();
    EXPECT_EQ(get32(got, header().size() + 1 + 5), 864848644u + 8 * 3600);
    read_back();
    ASSERT_EQ(store.waypoints.size(), 1u);
    EXPECT_NE(store.waypoints[0].find(";Wed May 28 19:44:04 1997!"), std::string::npos) << store.waypoints[0];
}

TEST_F(Lowrance, TextToLowAndBack) {
    // What the file cannot carry: the name (the comment is the Lowrance name,
    // the item name comes back as its first 6 characters), symbol and display,
    // the route numbers above 20 and the L_icon's unknown name.
    store_item_line(wpt("HOME", "N40 30.0000 W077 15.0000", "My House;25;3"));
    store_item_line(wpt("SYD", "S33 30.0000 E151 15.0000", "Harbour"));
    store_item_line(wpt("NOCOMM", "N10 00.0000 W010 00.0000", ""));
    store_item_line("R  07 Trip");
    store_item_line(wpt("SYD", "S33 30.0000 E151 15.0000", "Harbour"));
    store_item_line(wpt("HOME", "N40 30.0000 W077 15.0000", "My House;25;3"));
    store_item_line("E  07");
    store_item_line("I  N40 30.0000 W077 15.0000 Fish");
    write_lowrance(run.cur_output_name);
    read_back();
    EXPECT_EQ(listing(),
              "! -w coblack -w ctblue -w sovs -w stvs -w ane\n"
              "W  MY-HOU N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997 MY HOUSE;0;3\n"
              "W  HARBOU S33 30.0000 E151 15.0000 Wed May 28 19:44:04 1997 HARBOUR;0;3\n"
              "W  NOCOMM N10 00.0000 W010 00.0000 Wed May 28 19:44:04 1997 NOCOMM;0;3\n"
              "I  N40 30.0000 W077 15.0000 Fish\n"
              "R  07 Trip\n"
              "W  HARBOU S33 30.0000 E151 15.0000 Wed May 28 19:44:04 1997 HARBOUR;0;3\n"
              "W  MY-HOU N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997 MY HOUSE;0;3\n"
              "E  07\n");
    // and the icons survive a second trip: the slot keeps icon 3, Fish stays 5
    write_lowrance(run.cur_output_name);
    const std::string got = written();
    EXPECT_EQ(get16(got, header().size() + 1 + 8 + 4), 3u);
    EXPECT_EQ(get16(got, got.size() - 48 - 28), 5u);
}

TEST_F(Lowrance, MoreThan250WaypointsAreLeftOutAndSaid) {
    for (int i = 0; i < 252; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "W%03d", i);
        char comment[16];
        std::snprintf(comment, sizeof comment, "POINT %03d", i);
        store_item_line(wpt(name, "N40 30.0000 W077 15.0000", comment));
    }
    store_item_line("R  01 Edge");
    store_item_line(wpt("W249", "N40 30.0000 W077 15.0000", "POINT 249"));
    store_item_line(wpt("W250", "N40 30.0000 W077 15.0000", "POINT 250"));
    store_item_line("E  01");
    testing::internal::CaptureStderr();
    write_lowrance(run.cur_output_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "A .LOW file holds 250 waypoints; 2 more left out of '" + run.cur_output_name + "'\n"
              "Route 1: 1 points left out; their waypoints did not fit the file\n");
    read_back();
    EXPECT_EQ(store.waypoints.size(), 250u);
    EXPECT_FALSE(store.routes[1][1].empty());
    EXPECT_TRUE(store.routes[1][2].empty());
}

TEST_F(Lowrance, RoutesWithoutASlotMoveToFreeSlots) {
    store_item_line(wpt("A", "N40 30.0000 W077 15.0000", "ALPHA"));
    store_item_line(wpt("B", "N41 30.0000 W077 15.0000", "BRAVO"));
    for (int r : {0, 1, 20, 25}) {
        store_item_line(fmt("R  %02d Route %d", r, r));
        store_item_line(wpt("A", "N40 30.0000 W077 15.0000", "ALPHA"));
        store_item_line(wpt("B", "N41 30.0000 W077 15.0000", "BRAVO"));
        store_item_line(fmt("E  %02d", r));
    }
    testing::internal::CaptureStderr();
    write_lowrance(run.cur_output_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Route 25 does not fit a .LOW file; written as route 2\n"
              "Route 0 does not fit a .LOW file; written as route 3\n");
    read_back();
    EXPECT_NE(store.routes[1][1].find(";Route 1;"), std::string::npos);
    EXPECT_NE(store.routes[2][1].find(";Route 25;"), std::string::npos);
    EXPECT_NE(store.routes[3][1].find(";Route 0;"), std::string::npos);
    EXPECT_NE(store.routes[0][1].find(";Route 20;"), std::string::npos);   // slot 20 reads as route 0
    EXPECT_FALSE(store.routes[0][2].empty());
}

TEST_F(Lowrance, ARouteKeepsItsFirst99Points) {
    store_item_line(wpt("A", "N40 30.0000 W077 15.0000", "ALPHA"));
    store_item_line("R  01 Long");
    for (int i = 0; i < 120; ++i) store_item_line(wpt("A", "N40 30.0000 W077 15.0000", "ALPHA"));
    store_item_line("E  01");
    testing::internal::CaptureStderr();
    write_lowrance(run.cur_output_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Route 1: a .LOW route holds 99 points; 21 more left out\n");
    read_back();
    int points = 0;
    for (const auto& p : store.routes[1]) points += !p.empty();
    EXPECT_EQ(points, 99);
}

}  // namespace
