// SPDX-License-Identifier: MIT
// Navigate routes.clg files: files assembled here from the documented layout
// (route count, 10-byte class marks for the first route and point, 2-byte
// marks after, length-prefixed texts, positions in 1/60000 degree, west
// positive), read into the store and written from it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utime.h>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/navigate.h"
#include "test_support.h"

namespace {

void u16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void i32(std::string& out, int32_t value) {
    auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}
void text(std::string& out, const std::string& t) {
    out += static_cast<char>(t.size());
    out += t;
}

struct ClgPoint {
    std::string name, comment;
    int32_t lat, lon;
};
struct ClgRoute {
    std::string name;
    std::vector<ClgPoint> points;
};

// A file in the documented layout; the marks are written in full here,
// although the reader skips them by size.
std::string clg_file(const std::vector<ClgRoute>& routes) {
    std::string f;
    u16(f, static_cast<uint16_t>(routes.size()));
    bool first_point = true;
    for (size_t r = 0; r < routes.size(); ++r) {
        if (r == 0) {
            u16(f, 0xFFFF), u16(f, 0), u16(f, 4), f += "CRte";
        } else {
            u16(f, 0x8001);
        }
        text(f, routes[r].name);
        u16(f, static_cast<uint16_t>(routes[r].points.size()));
        for (const auto& p : routes[r].points) {
            if (first_point) {
                u16(f, 0xFFFF), u16(f, 0), u16(f, 4), f += "CWpt";
                first_point = false;
            } else {
                u16(f, 0x8003);
            }
            text(f, p.name);
            text(f, p.comment);
            i32(f, p.lat);
            i32(f, p.lon);
        }
    }
    return f;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

int stored_points(int route) {
    int n = 0;
    for (size_t p = 1; p <= kMaxRoutePoints; ++p)
        if (!store.routes[static_cast<size_t>(route)][p].empty()) ++n;
    return n;
}

// Loads route point p of route r into cur_item as the writers do.
void load_point(int r, int p) {
    store.record_buffer = store.routes[static_cast<size_t>(r)][static_cast<size_t>(p)];
    load_item(p, p == 1 ? kLoadFirstRoutePoint : kLoadRoutePoint);
}

const std::vector<ClgRoute> kSample = {
    {"First route", {{"AB CD#EFGH", "  my comment ", 40 * 60000 + 30000, 77 * 60000 + 15000},
                     {"N 12", "", -(33 * 60000 + 30000), -(151 * 60000 + 15000)}}},
    {std::string(50, 'x'), {{"short", std::string(45, 'c'), 2407382, 1}}},
};

class Navigate : public testing::Test {
protected:
    std::filesystem::path dir;
    std::string saved_tz;
    bool had_tz = false;
    void SetUp() override {
        reset_converter_state();
        errors_fatal = 0;
        if (const char* tz = std::getenv("TZ")) saved_tz = tz, had_tz = true;
        setenv("TZ", "UTC", 1);   // the file date is read in local time
        tzset();
        dir = std::filesystem::temp_directory_path() /
              (std::string("qarn-clg-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        reset_converter_state();
        if (had_tz) setenv("TZ", saved_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        std::filesystem::remove_all(dir);
    }
    // Writes the bytes with the modification time 2001-02-03 04:05:06 UTC and reads them.
    std::string read_bytes(const std::string& bytes) {
        run.cur_input_name = (dir / "routes.clg").string();
        std::ofstream(run.cur_input_name, std::ios::binary) << bytes;
        utimbuf t{981173106, 981173106};
        utime(run.cur_input_name.c_str(), &t);
        testing::internal::CaptureStderr();
        read_routes_clg(run.cur_input_name);
        return testing::internal::GetCapturedStderr();
    }
    std::string write_file(const std::string& name = "out.clg") {
        run.cur_output_name = (dir / name).string();
        write_routes_clg(run.cur_output_name);
        return slurp(run.cur_output_name);
    }
};

TEST(CompactClgName, BlanksAndNumberSignsGoLongNamesKeepBothEnds) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"AB CD#EFGH", "ABCFGH"}, {"N 12", "N12"}, {"ABCDEF", "ABCDEF"}, {"ABCDEFG", "ABCEFG"},
        {"a b c d e f", "abcdef"}, {" # ", ""}, {"", ""}, {"Lake Placid North", "Lakrth"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        compact_clg_name(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

TEST_F(Navigate, ReaderStoresRoutesOneUpWithTheFileDate) {
    EXPECT_EQ(read_bytes(clg_file(kSample)), "");
    EXPECT_FALSE(cur_item.route_mode);
    EXPECT_EQ(stored_points(0), 0);
    EXPECT_EQ(stored_points(1), 2);
    EXPECT_EQ(stored_points(2), 1);

    load_point(1, 1);
    EXPECT_EQ(cur_item.kind, 'W');
    EXPECT_EQ(cur_item.name, "ABCFGH");
    EXPECT_EQ(cur_item.comment, "MY COMMENT");
    EXPECT_EQ(cur_item.route_name, "First route");
    EXPECT_EQ(cur_item.date_text, "Sat Feb 03 04:05:06 2001");
    EXPECT_EQ(cur_item.symbol, 0);
    EXPECT_EQ(cur_item.display, 3);
    EXPECT_EQ(cur_item.lat_hemi, 'N');
    EXPECT_EQ(cur_item.lat_deg, 40);
    EXPECT_EQ(cur_item.lat_min, 30);
    EXPECT_EQ(cur_item.lon_hemi, 'W');
    EXPECT_EQ(cur_item.lon_deg, 77);
    EXPECT_EQ(cur_item.lon_min, 15);

    load_point(1, 2);
    EXPECT_EQ(cur_item.name, "N12");
    EXPECT_EQ(cur_item.lat_hemi, 'S');
    EXPECT_EQ(cur_item.lon_hemi, 'E');
    EXPECT_EQ(cur_item.lon_deg, 151);

    load_point(2, 1);
    EXPECT_EQ(cur_item.route_name, std::string(40, 'x'));
    EXPECT_EQ(cur_item.comment, std::string(40, 'C'));
    EXPECT_EQ(cur_item.name, "short");   // the name keeps its case
}

TEST_F(Navigate, SecondFileReplacesTheRoutesOfTheSameNumbers) {
    read_bytes(clg_file(kSample));
    read_bytes(clg_file({{"Other", {{"ONLY", "", 60000, 60000}}}}));
    EXPECT_EQ(stored_points(1), 1);
    EXPECT_EQ(stored_points(2), 1);   // route 2 of the first file stays
    load_point(1, 1);
    EXPECT_EQ(cur_item.route_name, "Other");
}

TEST_F(Navigate, FilesThatCannotBeReadAreSkipped) {
    struct Case { std::string bytes; } cases[] = {{""}, {std::string("\x01\x00\xff", 3)},
                                                 {std::string("\x01\x00\xfe\xff", 4)}};
    for (const auto& c : cases) {
        reset_converter_state();
        std::string err = read_bytes(c.bytes);
        EXPECT_EQ(err, "File " + run.cur_input_name + " is not a valid routes.clg file\n");
        EXPECT_EQ(stored_points(1), 0);
    }
    run.cur_input_name = (dir / "missing.clg").string();
    testing::internal::CaptureStderr();
    read_routes_clg(run.cur_input_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening input file:'" + run.cur_input_name + "' file skipped\n");
}

TEST_F(Navigate, CutFilesKeepThePointsReadBeforeTheEnd) {
    // Every prefix of the file: only whole points are stored, never a read past the end.
    std::string whole = clg_file(kSample);
    size_t p1_end = 2 + 10 + 12 + 2 + 10 + 11 + 14 + 8;   // after the first point
    for (size_t n = 4; n < whole.size(); ++n) {
        reset_converter_state();
        std::string err = read_bytes(whole.substr(0, n));
        EXPECT_NE(err.find("ends before its last route"), std::string::npos) << n;
        EXPECT_FALSE(cur_item.route_mode) << n;
        int points = stored_points(1) + stored_points(2);
        EXPECT_EQ(points >= 1, n >= p1_end) << n;
        EXPECT_LE(points, 2) << n;
    }
    // Counts far larger than the file.
    reset_converter_state();
    std::string big = whole;
    big[0] = '\xff', big[1] = '\x7f';
    EXPECT_NE(read_bytes(big).find("ends before its last route"), std::string::npos);
    EXPECT_EQ(stored_points(1) + stored_points(2), 3);
}

TEST_F(Navigate, SeparatorsInTextsDoNotSplitTheRecord) {
    read_bytes(clg_file({{"a;b", {{"X;Y", "one;two\nthree", 60000, 60000}, {"Z", "", 0, 0}}}}));
    load_point(1, 1);
    EXPECT_EQ(cur_item.name, "XY");
    EXPECT_EQ(cur_item.comment, "ONE TWO THREE");
    EXPECT_EQ(cur_item.route_name, "a b");
    EXPECT_EQ(cur_item.date_text, "Sat Feb 03 04:05:06 2001");
    EXPECT_EQ(cur_item.lat_deg, 1);
}

TEST_F(Navigate, PointsOffTheGlobeAreSkipped) {
    std::string err = read_bytes(clg_file({{"R", {{"N91", "", 91 * 60000, 0},
                                                  {"MIN", "", INT32_MIN, 0},
                                                  {"OK", "", 90 * 60000, -180 * 60000},
                                                  {"E181", "", 0, -180 * 60000 - 1}}}}));
    EXPECT_EQ(err, "File " + run.cur_input_name + ": 3 points without a valid position skipped\n");
    ASSERT_EQ(stored_points(1), 1);
    load_point(1, 1);
    EXPECT_EQ(cur_item.name, "OK");
    EXPECT_EQ(cur_item.route_name, "R");
}

TEST_F(Navigate, WriterLayout) {
    // Route 0 first, route 40 never; the count covers the routes written.
    store_item_line("R  40 Forty");
    store_item_line("W  F1     N01 00.0000 W001 00.0000 Wed May 28 19:44:04 1997 F;0;3");
    store_item_line("E  40");
    EXPECT_EQ(write_file("none.clg"), "");

    store_item_line("R  00 Zero");
    store_item_line("W  Z1     N40 30.0000 E077 15.0000 Wed May 28 19:44:04 1997 Z COMMENT;0;3");
    store_item_line("E  00");
    std::string expect;
    u16(expect, 1), u16(expect, 0xFFFF), u16(expect, 0), u16(expect, 4), expect += "CRte";
    text(expect, "Zero");
    u16(expect, 1);
    u16(expect, 0xFFFF), u16(expect, 0), u16(expect, 4), expect += "CWpt";
    text(expect, "Z1");
    text(expect, "Z COMMENT");
    i32(expect, 40 * 60000 + 30000);
    i32(expect, -(77 * 60000 + 15000));
    EXPECT_EQ(write_file(), expect);
}

TEST_F(Navigate, ReadThenWriteGivesTheSameFile) {
    // Names of six characters or fewer, trimmed upper-case comments of at most
    // 40 characters and route names of at most 40 pass unchanged. The odd
    // positions do not print exactly with six decimals; they come back whole.
    std::vector<ClgRoute> routes = {
        {"One", {{"A1", "FIRST", 2407382, 4500002}, {"a2", "", -1, -2}, {"A3", "X", 5399999, -10799999}}},
        {"", {{"B1", "SECOND", 2, 3}}},
        {std::string(40, 'r'), {{"C1", std::string(40, 'C'), 89 * 60000, 179 * 60000}}}};
    std::string file = clg_file(routes);
    read_bytes(file);
    EXPECT_EQ(write_file(), file);
}

}  // namespace
