// SPDX-License-Identifier: MIT
// Column text exports (.g64, .prj, .x80). The expected lines are put
// together here column by column from the documented layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/columns.h"
#include "test_support.h"

namespace {

const std::string kDeg = "\xB0";

std::string blanks(size_t n) { return std::string(n, ' '); }

// Waypoint record: header; date ! lat; lon; SA symbol; object size, colour;
// text size, colour; alignment; Lowrance icon; symbol; display; text removal.
std::string waypoint(const std::string& header, const std::string& date, const std::string& position) {
    return header + ";" + date + "!" + position + ";0;0;0;0;2;2;-1;0;3;0;";
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class Columns : public testing::Test {
protected:
    std::filesystem::path dir, start_dir;
    void SetUp() override {
        reset_converter_state();
        errors_fatal = 0;
        start_dir = std::filesystem::current_path();
        dir = std::filesystem::temp_directory_path() /
              (std::string("qarn-columns-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
               "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(start_dir);
        reset_converter_state();
        std::filesystem::remove_all(dir);
    }
    std::string written(void (*writer)(const std::string&), const std::string& name) {
        run.cur_output_name = (dir / name).string();
        writer(run.cur_output_name);
        return slurp(run.cur_output_name);
    }
    void home() {
        store.waypoints = {waypoint("W;home;MY HOUSE", "Wed May 28 19:44:04 1997", "40.500000;77.250000")};
    }
};

TEST_F(Columns, WaypointLinesOfTheThreeExports) {
    home();
    EXPECT_EQ(written(write_g64, "a.g64"),
              "HOME   040" + kDeg + "30.000'N 077" + kDeg + "15.000'W 97-05-28 19:44 MY HOUSE        \n");
    EXPECT_EQ(written(write_prj, "a.prj"),
              "077d15'00.00000\"W 40d30'00.00000\"N 1997-05-28 19:44 HOME   MY HOUSE           \n");
    std::string x80 = written(write_x80, "a.x80");
    EXPECT_EQ(x80, "      *80*    HOME   MY HOUSE               40300000000N077150000000W\n");
    EXPECT_EQ(x80.substr(44, 12), "40300000000N");
    EXPECT_EQ(x80.substr(56, 13), "077150000000W");
}

TEST_F(Columns, NamesAreCleanedAndCommentsCut) {
    store.waypoints = {waypoint("W;my pt;" + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                                "Sat Feb 03 04:05:06 2001", "-33.500000;-151.250000")};
    EXPECT_EQ(written(write_g64, "a.g64"), "MY-PT  033" + kDeg + "30.000'S 151" + kDeg +
                                               "15.000'E 101-02-03 04:05 ABCDEFGHIJKLMNOPQRST\n");
    EXPECT_EQ(written(write_prj, "a.prj"),
              "151d15'00.00000\"E 33d30'00.00000\"S 2001-02-03 04:05 MY-PT  ABCDEFGHIJKLMNOPQRS\n");
    EXPECT_EQ(written(write_x80, "a.x80"),
              "      *80*    MY-PT  ABCDEFGHIJKLMNOPQRSTUVW33300000000S151150000000E\n");
}

TEST_F(Columns, WholeMinutesFromTheRoundedFormSecondsFromTheFraction) {
    // 40 degrees and 29.99999 minutes: the four-decimal form is 30.0000.
    // (More decimals than the store keeps: a record of another source.)
    // 10 degrees 30.1234 minutes: 7.404 seconds.
    store.waypoints = {waypoint("W;A;", "Wed May 28 19:44:04 1997", "40.49999983333333;-10.502057")};
    std::string prj = written(write_prj, "a.prj");
    EXPECT_EQ(prj.substr(0, 35), "010d30'07.40520\"E 40d30'59.99940\"N ");
    std::string x80 = written(write_x80, "a.x80");
    EXPECT_EQ(x80.substr(44, 25), "40305999940N0103007405" "20E");
}

TEST_F(Columns, TrackLinesAndEveryLineItsOwnDate) {
    store.waypoints = {waypoint("W;A;", "Wed May 28 19:44:04 1997", "40.500000;77.250000"),
                       waypoint("W;B;", "Sat Feb 03 04:05:06 2001", "40.500000;77.250000")};
    store_item_line("T  N40 30.0000 W077 15.0000 Mon Jan 01 00:00:00 1990");
    store_item_line("T  S33 30.0000 E151 15.0000 Sat Feb 03 04:05:06 2001");
    std::string g64 = written(write_g64, "a.g64");
    EXPECT_EQ(g64,
              "A      040" + kDeg + "30.000'N 077" + kDeg + "15.000'W 97-05-28 19:44" + blanks(17) + "\n"
              "B      040" + kDeg + "30.000'N 077" + kDeg + "15.000'W 101-02-03 04:05" + blanks(17) + "\n"
              "040" + kDeg + "30.000'N 077" + kDeg + "15.000'W 90-01-01 00:00\n"
              "033" + kDeg + "30.000'S 151" + kDeg + "15.000'E 101-02-03 04:05\n");
    EXPECT_EQ(written(write_prj, "a.prj"),
              "077d15'00.00000\"W 40d30'00.00000\"N 1997-05-28 19:44 A" + blanks(25) + "\n"
              "077d15'00.00000\"W 40d30'00.00000\"N 2001-02-03 04:05 B" + blanks(25) + "\n"
              "077d15'00.00000\"W 40d30'00.00000\"N 1990-01-01 00:00\n"
              "151d15'00.00000\"E 33d30'00.00000\"S 2001-02-03 04:05\n");
    std::string x80 = written(write_x80, "a.x80");
    EXPECT_EQ(x80.substr(2 * 70),
              "      *80*    Mon Jan 01 00:00:00 1990      40300000000N077150000000W\n"
              "      *80*    Sat Feb 03 04:05:06 2001      33300000000S151150000000E\n");
}

TEST_F(Columns, G64RoutesZeroToThirtyNine) {
    home();
    const char* lines[] = {
        "R  40 Not written",
        "W  R40    N01 00.0000 W001 00.0000 Wed May 28 19:44:04 1997 X;0;3",
        "E  40",
    };
    for (const char* l : lines) store_item_line(l);
    std::string only_home = written(write_g64, "a.g64");
    EXPECT_EQ(only_home.find("R40"), std::string::npos);

    const char* more[] = {
        "R  02 Hiking",
        "W  P1     N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 FIRST;0;3",
        "W  P2     N40 00.0000 W076 00.0000 Sat Feb 03 04:05:06 2001 SECOND;0;3",
        "E  02",
        "R  00 Zero",
        "W  Z1     N40 00.0000 W075 00.0000 Wed May 28 19:44:04 1997 ;0;3",
        "E  00",
    };
    for (const char* l : more) store_item_line(l);
    EXPECT_EQ(written(write_g64, "b.g64"),
              only_home +
                  "00 Z1     040" + kDeg + "00.000'N 075" + kDeg + "00.000'W 97-05-28 19:44" + blanks(18) + "Zero" + blanks(16) + "\n"
                  "02 P1     040" + kDeg + "00.000'N 075" + kDeg + "00.000'W 97-05-28 19:44 FIRST" + blanks(12) + "Hiking" + blanks(14) + "\n"
                  "02 P2     040" + kDeg + "00.000'N 076" + kDeg + "00.000'W 101-02-03 04:05 SECOND" + blanks(11) + "Hiking" + blanks(14) + "\n");
    // No routes in the other two exports.
    EXPECT_EQ(written(write_prj, "a.prj").find("Hiking"), std::string::npos);
    EXPECT_EQ(std::count(only_home.begin(), only_home.end(), '\n'), 1);
}

TEST_F(Columns, TracksFromTheTempFileOnEveryPass) {
    std::filesystem::current_path(dir);
    run.track_capacity = 0;
    ASSERT_TRUE(open_track_temp_for_writing());
    store_item_line("T  N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997");
    store_item_line("T  S33 30.0000 E151 15.0000 Sat Feb 03 04:05:06 2001");
    reopen_track_temp_for_reading();
    std::string first = written(write_prj, "a.prj");
    EXPECT_EQ(first,
              "077d15'00.00000\"W 40d30'00.00000\"N 1997-05-28 19:44\n"
              "151d15'00.00000\"E 33d30'00.00000\"S 2001-02-03 04:05\n");
    EXPECT_EQ(written(write_prj, "b.prj"), first);
}

TEST_F(Columns, OutputThatCannotBeCreatedIsReported) {
    home();
    run.cur_output_name = (dir / "no" / "such" / "a.g64").string();
    testing::internal::CaptureStdout();
    write_g64(run.cur_output_name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't open output file '" + run.cur_output_name + "'\n");
}

}  // namespace
