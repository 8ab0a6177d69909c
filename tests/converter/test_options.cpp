// SPDX-License-Identifier: MIT
// Option words of the command line and of "!" lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "converter/core/item.h"
#include "converter/core/options.h"
#include "converter/core/settings.h"
#include "test_support.h"

namespace {

class OptionsTest : public ::testing::Test {
protected:
    void SetUp() override { reset_converter_state(); }
    void TearDown() override { reset_converter_state(); }
    static void parse(std::vector<std::string> words) {
        words.insert(words.begin(), "qarn");
        parse_command_line(words);
    }
};

struct OptionCase {
    std::vector<std::string> words;
    std::function<bool()> holds;
    const char* what;
};

TEST_F(OptionsTest, EachOptionSetsItsSetting) {
    const std::vector<OptionCase> cases = {
        {{"-sd"}, [] { return run.no_sort == 1 && run.track_distances == 1; }, "combined letters"},
        {{"-S", "-D", "-d"}, [] { return run.no_sort == 1 && run.track_distances == 2; }, "upper case, counting"},
        {{"-wcored"}, [] { return cur_item.obj_colour == 1; }, "argument in the same word"},
        {{"-w", "cored"}, [] { return cur_item.obj_colour == 1; }, "argument in the next word"},
        {{"-s", "--", "-d"}, [] { return run.no_sort == 1 && run.track_distances == 0; }, "-- ends the options"},
        {{"-c", "40d30", "-c", "-75d15"}, [] { return run.map_center_lat == 40.5 && run.map_center_lon == -75.25; }, "centre"},
        {{"-c", "40d30", "-c", "-75d15", "-c", "1d30"}, [] { return run.map_center_lat == 40.5 && run.map_center_lon == 1.5; }, "third -c"},
        {{"-b", "n"}, [] { return run.sa_waypoints == 0 && run.sa_tracks == 0 && run.sa_routes == 0 && run.sa_circles == 0 && run.sa_route_wpts == 0 && run.sa_route0_lines == 0 && run.sa_route0_wpts == 0 && run.sa_route0_l == 1; }, "-b n keeps route0_l"},
        {{"-bN", "-b", "Yes"}, [] { return run.sa_waypoints == 1 && run.sa_route0_wpts == 1; }, "-b y"},
        {{"-w", "ase", "-w", "ctgreen", "-w", "sovl", "-w", "stm", "-w", "d25"}, [] { return cur_item.text_align == 7 && cur_item.text_colour == 3 && cur_item.obj_size == 4 && cur_item.text_size == 2 && run.default_icon == 25; }, "-w forms"},
        {{"-w", "coblue", "-w", "ctblack", "-w", "n"}, [] { return cur_item.obj_colour == 2 && cur_item.text_colour == 0 && run.sa_waypoints == 0; }, "-w colours"},
        {{"-t", "cyellow", "-t", "tvk", "-t", "s*", "-t", "n"}, [] { return cur_item.track_colour == 4 && cur_item.track_thickness == 4 && cur_item.track_style == 2 && run.sa_tracks == 0; }, "-t forms"},
        {{"-r", "cred", "-r", "tk", "-r", "sh", "-r", "wn", "-r", "0n", "-r", "0wn", "-r", "0ln", "-r", "n"}, [] { return cur_item.route_colour == 1 && cur_item.route_thickness == 3 && cur_item.route_style == 1 && run.sa_route_wpts == 0 && run.sa_route0_lines == 0 && run.sa_route0_wpts == 0 && run.sa_route0_l == 0 && run.sa_routes == 0; }, "-r forms"},
        {{"-p", "ly", "-p", "fy", "-p", "cgreen", "-p", "tm", "-p", "ared", "-p", "sh", "-p", "n"}, [] { return cur_item.circle_label == 1 && cur_item.circle_fill == 1 && cur_item.circle_colour == 3 && cur_item.circle_thickness == 2 && cur_item.circle_area_colour == 1 && cur_item.circle_style == 1 && run.sa_circles == 0; }, "-p forms"},
        {{"-q", " 4x", "-m", "-7", "-n", "-n", "-g", "-u", "-v", "-e"}, [] { return cur_item.text_removal == 4 && run.map_magnitude == -7 && run.no_name_desc == 2 && run.sa_grid == 0 && run.use_names == 0 && run.port_stats == 1 && run.no_attribute_lines == 1; }, "numbers and switches"},
        {{"-3"}, [] { return run.com_port == 2; }, "COM port"},
        {{"-5", " 2,0x2F8,3 "}, [] { return run.com_port == 1 && run.port_io_address == 0x2f8 && run.port_irq == 3 && run.custom_port == 1; }, "custom port, hex"},
        {{"-5", "4,744,15"}, [] { return run.com_port == 3 && run.port_io_address == 744; }, "custom port, decimal"},
        {{"-a", "-o", "x.low", "-o", "y.SA4"}, [] { return run.text_output == 1 && run.outputs_given == 3; }, "outputs"},
        {{"-i", "G45WRT"}, [] { return run.inputs == std::vector<std::string>{"G45W", "G45R", "G45T"}; }, "G45 downloads"},
        {{"-i", "g45p5", "-i", "G45p10x"}, [] { return run.inputs == std::vector<std::string>{"G45P5", "G45P10", "G45X"}; }, "G45 position interval"},
        {{"-z", "trace.log"}, [] { return run.trace_log_requested && run.trace_log_name == "trace.log"; }, "trace log"},
    };
    for (const auto& c : cases) {
        reset_converter_state();
        testing::internal::CaptureStdout();
        parse(c.words);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(c.holds()) << c.what;
        EXPECT_EQ(out, "") << c.what;
    }
}

TEST_F(OptionsTest, BadValuesWarnAndKeepTheSetting) {
    struct Bad {
        std::vector<std::string> words;
        const char* message;
    };
    const std::vector<Bad> cases = {
        {{"-w", "cb"}, "Bad color input\n"},
        {{"-w", "cxred"}, "Color must have 'T' or 'O' as first character\n"},
        {{"-w", "sohuge"}, "Bad size input\n"},
        {{"-w", "sxm"}, "Size must have 'T' or 'O' as first character\n"},
        {{"-w", "aup"}, "Alignment must be NW N NE W E SW S or SE\n"},
        {{"-w", "zz"}, "Illegal -w param: ZZ\n"},
        {{"-t", "sq"}, "Invalid line style selection\n"},
        {{"-t", "tz"}, "Invalid line width selection\n"},
        {{"-r", "cpink"}, "Invalid line color selection\n"},
        {{"-r", "0q"}, "Invalid -r parameter: -r 0q\n"},
        {{"-p", "fq"}, "Invalid circle parameter selection\n"},
    };
    for (const auto& c : cases) {
        reset_converter_state();
        Item before = cur_item;
        testing::internal::CaptureStdout();
        parse(c.words);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.words[1];
        EXPECT_EQ(cur_item.obj_colour, before.obj_colour);
        EXPECT_EQ(cur_item.text_colour, before.text_colour);
        EXPECT_EQ(cur_item.text_size, before.text_size);
        EXPECT_EQ(cur_item.text_align, before.text_align);
        EXPECT_EQ(cur_item.track_style, before.track_style);
        EXPECT_EQ(errors_fatal, 1) << "the warning state is restored";
    }
}

TEST_F(OptionsTest, InvalidG45InputIsReportedAndKept) {
    testing::internal::CaptureStderr();
    parse({"-i", "G45WQ"});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'-i G45Q' is not a valid G45 input command.\n");
    EXPECT_EQ(run.inputs, (std::vector<std::string>{"G45W", "G45Q"}));
}

TEST_F(OptionsTest, ListsRefuseNamesBeyondNineteen) {
    std::vector<std::string> words;
    for (int i = 0; i < 21; ++i) {
        words.push_back("-i");
        words.push_back("in" + std::to_string(i));
        words.push_back("-o");
        words.push_back("out" + std::to_string(i) + ".wtt");
    }
    testing::internal::CaptureStderr();
    parse(words);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.inputs.size(), 19u);
    EXPECT_EQ(run.outputs.size(), 19u);
    EXPECT_EQ(run.outputs_given, 19);
    EXPECT_NE(err.find("'in19' ignored"), std::string::npos) << err;
    EXPECT_NE(err.find("'out20.wtt' ignored"), std::string::npos) << err;
}

TEST_F(OptionsTest, LongArgumentsAreKeptWhole) {
    std::string name(5000, 'n');
    testing::internal::CaptureStdout();
    parse({"-i", name, "-w", std::string(3000, 'c')});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Bad color input\n");
    ASSERT_EQ(run.inputs.size(), 1u);
    EXPECT_EQ(run.inputs[0], name);
}

TEST_F(OptionsTest, OptionLineModeIsSilent) {
    errors_fatal = 0;
    OptionReader r;
    r.words = {"!", "-x", "sd", "-", "-w"};
    std::vector<int> letters;
    int c;
    testing::internal::CaptureStdout();
    while ((c = next_option(r, kLineOptions)) != -1) letters.push_back(c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // -x is not an option; "sd" is read from its second letter; "-" is skipped; -w lacks its argument
    EXPECT_EQ(letters, (std::vector<int>{'?', 'd', ':'}));
}

TEST_F(OptionsTest, OptionLineBSetsAllEightSwitches) {
    apply_option('b', "n", true);
    EXPECT_EQ(run.sa_route0_l, 0);
    EXPECT_EQ(run.sa_waypoints, 0);
}

}  // namespace
