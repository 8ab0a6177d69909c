// SPDX-License-Identifier: MIT
// The help screen of F1, run in the built viewer on the headless backend:
// every line at its place and colour with the code page 437 corners, the key
// that leaves it, and the redraw of the main loop afterwards.
#include <gtest/gtest.h>

#include "tests/viewer/details_fixture.h"

using namespace fixture;

namespace {

// The box's inside starts at (160, 47): a help text at (x, y) is logged at
// (x + 160, y + 47).
std::string help(int x, int y, int colour, const std::string& content) {
    return text(x + 160, y + 47, colour, "small", 4, "left", "centre", content);
}

}  // namespace

TEST(HelpScreen, EveryLineAndTheKeyThatLeavesIt) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);
    // F2 leaves the help screen: its zero is the help screen's key, its scan
    // code is then read by the loop as a plain character and ignored.
    ViewerRun run = runViewer(dir.path, "F1 F2 Alt-F4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> log = logFrom(run.log, "input F1");
    ASSERT_FALSE(log.empty());
    const std::string c191(1, static_cast<char>(191)), c218(1, static_cast<char>(218));
    const std::string c217(1, static_cast<char>(217)), c192(1, static_cast<char>(192));
    const std::vector<std::string> expected = {
        text(319, 62, yellow, "triplex", 1, "centre", "centre", "VELTRANO HELP"),
        help(4, 46, red, "To display stations in or near a city:"),
        help(4, 57, black, "Press F4 and enter two-letter state abbreviation."),
        help(4, 68, black, "Press F3 when in the desired state, then enter"),
        help(4, 79, black, "     the first few letters of the desired city."),
        help(4, 95, red, "To display all stations on a frequency or to"),
        help(4, 106, red, "search for stations by call or geo coords: "),
        help(4, 117, black, "Press F5 and enter the frequency, or the first"),
        help(4, 128, black, "2, 3, or 4 characters of the call, or enter"),
        help(4, 139, black, "the geographic coordinates."),
        help(4, 159, red, "Sample Display Item:"),
        help(4, 175, black, "Frequency" + c191),
        help(81, 175, black, c218 + "Status"),
        help(45, 184, yellow, "94.3A + WCEM 102  MD Cambridge"),
        help(37, 193, black, "Class" + c217 + "          " + c192 + " Distance from Ref location"),
        help(4, 209, black, "Status symbols: @ application  + CP  - deleted"),
        help(4, 225, black, "                # rule-making  ^ aux facilities"),
        help(4, 241, black, "Up/Dn arrow, Home, End and Page keys or mouse"),
        help(4, 252, black, "select any station for the HIGHLIGHT box."),
        help(4, 266, black, "Press F6 to output Street Atlas(R) file."),
        help(4, 280, black, "Press F7 to select the presently-highlighted"),
        help(4, 291, black, "station as the distance reference station."),
        help(4, 307, black, "Press F9 to toggle the display of field strength"),
        help(4, 318, black, "at any azimuth. Rt/Lft Arrow changes azimuth."),
        help(4, 329, black, "Ctrl-Rt/Lft Arrow for larger steps."),
        help(4, 367, red, "   PRESS ANY KEY TO LEAVE THIS SCREEN"),
        "input F2",
    };
    ASSERT_GT(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.begin() + 1 + static_cast<long>(expected.size())), expected);
    // With an empty list the initial screen comes back once (after the help
    // screen), and F2's scan code does not draw it again.
    std::vector<std::string> after = logFrom(log, "input F2");
    const std::string aboutLine = text(144, 107, white, "bitmap", 1, "centre", "centre", "VELTRANO 8.5a  020225");
    EXPECT_EQ(countLines(after, aboutLine), 1);
    EXPECT_EQ(countLines(run.log, aboutLine), 2);
    EXPECT_LT(findLine(after, aboutLine), findLine(after, "input Alt-F4"));
}
