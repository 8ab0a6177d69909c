// SPDX-License-Identifier: MIT
// Fugawi .fwp and .ftr files: number texts, bad and odd lines, and the trips
// store -> file -> store. Whole files are compared in the golden cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "converter/formats/fugawi.h"
#include "test_support.h"

namespace {

constexpr const char* kFileDate = "Fri Jul 04 13:05:08 2003";

class Fugawi : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        reset_converter_state();
        dir = std::filesystem::temp_directory_path() /
              ("qarn-fugawi-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        run.cur_input_name = "in.fwp";
        run.cur_output_name = (dir / "out").string();
        cur_item.date_text = kFileDate;   // what the input dispatcher puts there
    }
    void TearDown() override {
        reset_converter_state();
        std::filesystem::remove_all(dir);
    }
    std::string written() const {
        std::ifstream f(run.cur_output_name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // A fresh store, as a later run that reads the written file would have.
    std::FILE* written_as_input() {
        std::string bytes = written();
        std::string output = run.cur_output_name;
        reset_converter_state();
        run.cur_output_name = output;
        run.cur_input_name = "in.fwp";
        cur_item.date_text = kFileDate;
        return temp_input(bytes);
    }
};

TEST(StripZeros, LeadingAndTrailingZerosGo) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"40.500000", "40.5"}, {"-77.250000", "-77.25"}, {"100.000000", "100."},
        {"0.500000", ".5"},    {"0.000000", "."},        {"-0.500000", "-0.5"},
        {"10.000000", "10."},  {"151.250000", "151.25"}, {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(strip_zeros(text), std::string(c.out).size()) << c.in;
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(Fugawi, OddWaypointLines) {
    // Lines of any length stay one line; missing fields read as empty or 0;
    // a field that is not a number skips its line with a message.
    const std::string long_tail(600, 'x');
    std::FILE* f = temp_input(
        "LONGNAME,a very long comment that goes on past forty characters;3;5,1.5,2.25," + long_tail + "\n"
        "ONLY\n"
        "\n"
        "   \n"
        "SEMI;NAME,c,1,2\n"
        "BADLON,c,1,east\n"
        "INF,c,1e999,2\n"
        "FAR,c,95,2\n"
        "LAST,no line feed,-1,-2");
    testing::internal::CaptureStderr();
    read_fugawi_waypoints(f, run.cur_input_name);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Fugawi file 'in.fwp', line 6: bad longitude 'east'; line skipped\n"
              "Fugawi file 'in.fwp', line 7: bad latitude '1e999'; line skipped\n"
              "Fugawi file 'in.fwp', line 8: bad latitude '95'; line skipped\n");
    ASSERT_EQ(store.waypoints.size(), 4u);
    EXPECT_EQ(store.waypoints[0], std::string("W;LONGNA;A VERY LONG COMMENT THAT GOES ON PAST FO;") +
                                      kFileDate + "!1.500000;-2.250000;0;0;0;0;2;2;-1;3;5;0;");
    EXPECT_EQ(store.waypoints[1], std::string("W;ONLY;;") + kFileDate + "!0.000000;0.000000;0;0;0;0;2;2;-1;0;3;0;");
    EXPECT_EQ(store.waypoints[2], std::string("W;SEMI-N;C;") + kFileDate + "!1.000000;-2.000000;0;0;0;0;2;2;-1;0;3;0;");
    EXPECT_EQ(store.waypoints[3],
              std::string("W;LAST;NO LINE FEED;") + kFileDate + "!-1.000000;2.000000;0;0;0;0;2;2;-1;0;3;0;");
}

TEST_F(Fugawi, WaypointsInRouteModeBecomeRoutePoints) {
    store_item_line("R  03 From fugawi");
    read_fugawi_waypoints(temp_input("A,first,1,2\nB,second,3,4\n"), run.cur_input_name);
    EXPECT_TRUE(store.waypoints.empty());
    EXPECT_FALSE(store.routes[3][1].empty());
    EXPECT_FALSE(store.routes[3][2].empty());
}

TEST_F(Fugawi, WaypointsThereAndBack) {
    // What the file cannot carry: the dates (the file's date comes back), and
    // commas inside names and comments (written as blanks).
    const char* lines[] = {
        "W  HOME   N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997 My House;25;3",
        "W  SYD    S33 30.0000 E151 15.0000 Fri Jul 04 12:30:00 2003 Harbour, north;12;1",
        "W  ZERO   N00 00.0000 W000 00.0000 Sat Jan 01 00:15:00 2000 ;16;5",
        "W  ODD    N12 34.5678 E000 00.0001 Sat Jan 01 23:15:00 2000 x",
    };
    for (const char* line : lines) store_item_line(line);
    write_fugawi_waypoints(run.cur_output_name);
    EXPECT_EQ(written(),
              "HOME,MY HOUSE;25;3,40.5,-77.25,5/28/97 7:44:04 PM\n"
              "SYD,HARBOUR  NORTH;12;1,-33.5,151.25,7/04/103 12:30:00 AM\n"
              "ZERO,;16;5,.,.,1/01/100 0:15:00 AM\n"
              "ODD,X;0;3,12.57613,.000002,1/01/100 11:15:00 PM\n");
    read_fugawi_waypoints(written_as_input(), run.cur_input_name);
    ASSERT_EQ(store.waypoints.size(), 4u);
    const std::string d = std::string(";") + kFileDate + "!";
    EXPECT_EQ(store.waypoints[0], "W;HOME;MY HOUSE" + d + "40.500000;77.250000;0;0;0;0;2;2;-1;25;3;0;");
    EXPECT_EQ(store.waypoints[1], "W;SYD;HARBOUR  NORTH" + d + "-33.500000;-151.250000;0;0;0;0;2;2;-1;12;1;0;");
    EXPECT_EQ(store.waypoints[2], "W;ZERO;" + d + "0.000000;0.000000;0;0;0;0;2;2;-1;16;5;0;");
    // six decimals of degrees come back as the four decimals of minutes they round to
    EXPECT_EQ(store.waypoints[3], "W;ODD;X" + d + "12.576130;-0.000002;0;0;0;0;2;2;-1;0;3;0;");
}

TEST_F(Fugawi, TrackThereAndBackInTempFileMode) {
    // Two segments are written as one track and come back as one continuous
    // track; the file is rewound so that a second output gets every point too.
    ASSERT_TRUE(open_track_temp_for_writing());
    const char* lines[] = {
        "T  N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997",
        "N  New Track Start",
        "T  S33 30.0000 E151 15.0000 Fri Jul 04 13:05:08 2003",
        "T  N00 00.0000 W000 00.0000 Fri Jul 04 00:05:08 2003",
    };
    for (const char* line : lines) store_item_line(line);
    reopen_track_temp_for_reading();
    const std::string expected =
        "40.5,-77.25,5/28/97 7:44:04 PM\n"
        "-33.5,151.25,7/04/103 1:05:08 PM\n"
        ".,.,7/04/103 0:05:08 AM\n";
    for (int pass = 0; pass < 2; ++pass) {
        write_fugawi_track(run.cur_output_name);
        EXPECT_EQ(written(), expected) << pass;
    }
    close_and_remove_track_temp();

    read_fugawi_track(written_as_input(), run.cur_input_name);
    ASSERT_EQ(store.tracks.size(), 3u);
    const std::string d = std::string(";") + kFileDate + ";";
    EXPECT_EQ(track_record_text(store.tracks[0]), "N;;!40.500000;77.250000;0;1;0" + d);
    EXPECT_EQ(track_record_text(store.tracks[1]), "T;;!-33.500000;-151.250000;0;1;0" + d);
    EXPECT_EQ(track_record_text(store.tracks[2]), "T;;!0.000000;0.000000;0;1;0" + d);
}

TEST_F(Fugawi, UnwritableOutputIsReportedAndSkipped) {
    store_item_line("W  HOME   N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997 My House");
    run.cur_output_name = (dir / "no" / "out.fwp").string();
    errors_fatal = 0;   // as in the output step of a run
    testing::internal::CaptureStdout();
    write_fugawi_waypoints(run.cur_output_name);
    write_fugawi_track(run.cur_output_name);
    std::fflush(stdout);
    const std::string message = "Can't open output file '" + run.cur_output_name + "'\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message + message);
}

}  // namespace
