// SPDX-License-Identifier: MIT
// The window's close button on every screen of the built viewer (headless
// word "close"): no key reaches the screen's reader, the viewer quits as
// Alt-F4 does, and on CHOICES the changes are dropped first as Esc drops them.
// And a fatal message shown in the window for the pause.
#include <gtest/gtest.h>

#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"

namespace {

// What the quit writes after the close, with nothing drawn or read before
// it: the profile's message (in the font the screen left set), then the rest.
const std::string writingText = "\"Writing  VELTRANO.PRF\"";
const std::vector<std::string> quitLines = {
    "mouse reset",
    "wait 1",
    "graphics close",
    "console text mode",
    "console clear",
    "console cursor 1 1",
    "delete t2.txt",
};

}  // namespace

TEST(CloseButton, EndsTheViewerFromEveryScreen) {
    struct Case {
        const char* screen;
        const char* script;  // then "close"
    };
    const Case cases[] = {
        {"main loop", ""},
        {"main loop with a list", "F5 \"wb\" Enter"},
        {"help screen", "F1"},
        {"state box", "F4 \"m\""},
        {"combined box with 88 typed", "F5 \"88\""},
        {"city box", "F4 \"md\" Enter \"ba\""},
        {"choices, changes made", "F10 F1 F4 Ctrl-F1 F8"},
        {"choices, special location box", "F10 F8 F9 \"home 39 10 N\""},
        {"choices, highlight date box", "F10 F2 Alt-F1 \"99\""},
        {"Street Atlas finder box", "F10 Ctrl-F1 Ctrl-F8 \"/no/sa\""},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        writeHandDatabase(dir.path);
        // A profile of the defaults, as the first run leaves it.
        ASSERT_EQ(runViewer(dir.path, "Alt-F4").exitStatus, 0);
        const std::string before = readFile(dir.file("VELTRANO.PRF"));
        ASSERT_FALSE(before.empty());
        ViewerRun run = runViewer(dir.path, std::string(c.script) + " close");
        EXPECT_EQ(run.exitStatus, 0) << c.screen << "\n" << run.err;
        std::vector<std::string> after = logFrom(run.log, "input close");
        ASSERT_FALSE(after.empty()) << c.screen;
        // On CHOICES the profile is read again first (its console line).
        std::size_t first = 1;
        while (first < after.size() && after[first].rfind("console \"", 0) == 0) ++first;
        ASSERT_LT(first, after.size()) << c.screen;
        EXPECT_EQ(after[first].rfind("text 2 18 colour 0 ", 0), 0u) << c.screen << ": " << after[first];
        EXPECT_EQ(after[first].substr(after[first].size() - std::min(after[first].size(), writingText.size())),
                  writingText)
            << c.screen;
        EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(first) + 1, after.end()), quitLines)
            << c.screen;
        EXPECT_EQ(readFile(dir.file("VELTRANO.PRF")), before) << c.screen;
    }
}

// A fatal error with the window open: the message on the text screen's grid
// of the window (row 4, light grey on black, all else black) for the 15
// seconds, and on the terminal; the window closes after the pause.
TEST(FatalMessage, ShownInTheWindowForThePause) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);  // no TVFMDATA.DTA
    const std::string png = dir.file("last.png");
    ViewerRun run = runViewer(dir.path, "F5 \"aa\" Enter", {"VELTRANO_PNG=" + png});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string message = "Can't open TVFMDATA.DTA file.";
    EXPECT_NE(run.out.find("\n\n\n" + message), std::string::npos) << run.out;
    std::vector<std::string> tail = logFrom(run.log, "console \"\\n\\n\\n" + message + "\"");
    const std::vector<std::string> expectedTail = {"console \"\\n\\n\\n" + message + "\"", "delete t2.txt", "wait 15",
                                                   "png " + png, "graphics close"};
    EXPECT_EQ(tail, expectedTail);
    std::vector<int> screen = readScreenPng(png);
    ASSERT_EQ(screen.size(), 640u * 480u);
    int grey = 0, other = 0, outside = 0;
    const int width = 8 * static_cast<int>(message.size());
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            int c = screen[static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)];
            bool inCells = y >= 48 && y < 64 && x < width;
            if (c == 0) continue;
            if (!inCells) outside += 1;
            else if (c == 7) grey += 1;
            else other += 1;
        }
    EXPECT_GT(grey, 8 * static_cast<int>(message.size()));  // every character has ink
    EXPECT_EQ(other, 0);
    EXPECT_EQ(outside, 0);
}
