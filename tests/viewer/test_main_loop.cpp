// SPDX-License-Identifier: MIT
// The main loop's tables and arithmetic in process: the mouse table, the
// row arithmetic of the list movement, the F5 input classification, the
// field azimuth keys, F7, list clicks, and the steps of fatalExit.
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/viewer/dos.h"
#include "platform/viewer/keyboard.h"
#include "tests/viewer/support.h"
#include "viewer/ui/fatal.h"
#include "viewer/ui/main_loop.h"
#include "viewer/ui/viewer_state.h"

namespace {

// A list of n stations; station i has channel code i % 256 and call "WBZ" for the first.
void fillList(int n) {
    clearStationList();
    for (int i = 0; i < n; ++i) {
        StationRecord r;
        r.channelCode = static_cast<std::uint8_t>(i % 256);
        r.latitude = 40.0f + static_cast<float>(i) / 100.0f;
        r.longitude = 75.0f;
        r.callLetters = {static_cast<std::uint16_t>(36 * 1600 + 15 * 40 + 39), 0};  // "WBZ   "
        appendStation(r);
    }
    viewerState.listCount = viewerState.stationList.listCount;
}

}  // namespace

TEST(MouseTable, MenuBarBandsAndListPanel) {
    struct Case {
        int x, y;
        MouseAction action;
        int scanCode;
    };
    const Case cases[] = {
        {0, 0, MouseAction::none, 0},         {9, 5, MouseAction::none, 0},
        {10, 5, MouseAction::key, scan::f1},  {55, 10, MouseAction::key, scan::f1},
        {56, 0, MouseAction::key, scan::f2},  {109, 5, MouseAction::key, scan::f2},
        {110, 5, MouseAction::key, scan::f3}, {154, 5, MouseAction::key, scan::f4},
        {198, 5, MouseAction::key, scan::f5}, {281, 5, MouseAction::key, scan::f5},
        {282, 5, MouseAction::key, scan::f6}, {336, 5, MouseAction::key, scan::f7},
        {390, 5, MouseAction::key, scan::f8}, {444, 5, MouseAction::key, scan::f9},
        {499, 5, MouseAction::key, scan::f9}, {500, 5, MouseAction::key, scan::f10},
        {569, 5, MouseAction::key, scan::f10}, {570, 5, MouseAction::key, scan::altF4},
        {638, 10, MouseAction::key, scan::altF4}, {639, 5, MouseAction::none, 0},
        {300, 11, MouseAction::none, 0},      {600, 36, MouseAction::none, 0},
        {288, 100, MouseAction::none, 0},     {100, 300, MouseAction::none, 0},
        {289, 37, MouseAction::key, scan::pageUp}, {600, 45, MouseAction::key, scan::pageUp},
        {600, 46, MouseAction::listSelect, 0}, {600, 469, MouseAction::listSelect, 0},
        {600, 470, MouseAction::key, scan::pageDown}, {639, 479, MouseAction::key, scan::pageDown},
    };
    for (const Case& c : cases) {
        MouseHit hit = mouseTableAction(c.x, c.y, 639, 479);
        EXPECT_EQ(hit.action, c.action) << c.x << "," << c.y;
        if (c.action == MouseAction::key) {
            EXPECT_EQ(hit.scanCode, c.scanCode) << c.x << "," << c.y;
        }
    }
}

// Station movement: N stations, top T, selected S before and after, with
// whether the whole list is drawn again (R = 42).
TEST(StationMovement, UpAndDownWrapAndScroll) {
    struct Case {
        bool down;
        int n, t, s;
        int tAfter, sAfter;
        bool redraw;
    };
    const Case cases[] = {
        {true, 100, 0, 5, 0, 6, false},
        {true, 100, 0, 41, 39, 42, true},    // past the page: T + R - 3
        {true, 100, 39, 80, 58, 81, true},   // T + 39 = 78 is cut to N - R = 58
        {true, 100, 58, 99, 0, 0, true},     // wraps to the top
        {true, 10, 0, 9, 0, 0, true},
        {false, 100, 0, 5, 0, 4, false},
        {false, 100, 0, 0, 58, 99, true},    // wraps to the last page
        {false, 10, 0, 0, 0, 9, true},       // wraps; the page holds all
        {false, 100, 39, 39, 0, 38, true},   // above the page: T - R + 3, not below 0
        {false, 100, 50, 50, 11, 49, true},
    };
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        fillList(c.n);
        viewerState.listTop = c.t;
        viewerState.listSelected = c.s;
        bool redraw = c.down ? moveSelectionDown() : moveSelectionUp();
        EXPECT_EQ(viewerState.listTop, c.tAfter) << (c.down ? "down " : "up ") << c.n << " " << c.t << " " << c.s;
        EXPECT_EQ(viewerState.listSelected, c.sAfter) << (c.down ? "down " : "up ") << c.n << " " << c.t << " " << c.s;
        EXPECT_EQ(redraw, c.redraw) << (c.down ? "down " : "up ") << c.n << " " << c.t << " " << c.s;
    }
}

TEST(StationMovement, PagesOnlyAboveFortyTwoRows) {
    struct Case {
        bool pageDown;
        int n, t, s;
        int tAfter, sAfter;
        bool acted;
    };
    const Case cases[] = {
        {true, 100, 0, 0, 39, 39, true},     // rows 39 to 80, highlight moved down to 39
        {true, 100, 0, 50, 39, 50, true},
        {true, 100, 39, 39, 58, 58, true},   // cut at N - R
        {true, 100, 58, 70, 58, 70, true},
        {true, 42, 0, 3, 0, 3, false},
        {true, 43, 0, 0, 1, 1, true},
        {false, 100, 58, 99, 19, 60, true},  // highlight kept within T + R - 1
        {false, 100, 20, 30, 0, 30, true},
        {false, 42, 0, 3, 0, 3, false},
    };
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        fillList(c.n);
        viewerState.listTop = c.t;
        viewerState.listSelected = c.s;
        bool acted = c.pageDown ? movePageDown() : movePageUp();
        EXPECT_EQ(acted, c.acted) << c.n << " " << c.t << " " << c.s;
        EXPECT_EQ(viewerState.listTop, c.tAfter) << c.n << " " << c.t << " " << c.s;
        EXPECT_EQ(viewerState.listSelected, c.sAfter) << c.n << " " << c.t << " " << c.s;
    }
}

TEST(StationMovement, HomeEndAndClickedRows) {
    viewerState = ViewerState{};
    fillList(100);
    viewerState.listTop = 30;
    viewerState.listSelected = 40;
    moveHome();
    EXPECT_EQ(viewerState.listSelected, 0);
    EXPECT_EQ(viewerState.listTop, 0);
    moveEnd();
    EXPECT_EQ(viewerState.listSelected, 99);
    EXPECT_EQ(viewerState.listTop, 58);
    viewerState.listTop = 10;
    struct Case {
        int y, selected;
    };
    for (Case c : {Case{46, 10}, Case{48, 10}, Case{57, 10}, Case{58, 11}, Case{468, 52}}) {
        selectClickedRow(c.y);
        EXPECT_EQ(viewerState.listSelected, c.selected) << c.y;
    }
    fillList(5);
    viewerState.listTop = 0;
    selectClickedRow(300);  // below the last row: the last station
    EXPECT_EQ(viewerState.listSelected, 4);
}

TEST(SearchInput, FirstLetterAndLengthDecide) {
    struct Case {
        const char* text;
        SearchInputKind kind;
    };
    const Case cases[] = {
        {"94.3", SearchInputKind::number},
        {"7", SearchInputKind::number},
        {"WBZ ", SearchInputKind::callLetters},
        {"N", SearchInputKind::callLetters},
        {"99XYZ", SearchInputKind::callLetters},
        {"42 21.5 N 71 03.6 W", SearchInputKind::coordinates},
        {"123456789012345N", SearchInputKind::coordinates},  // 16 characters
        {"12345678901234N", SearchInputKind::callLetters},   // 15 characters
    };
    for (const Case& c : cases) EXPECT_EQ(classifySearchInput(c.text), c.kind) << c.text;
}

class LoopInProcess : public ::testing::Test {
protected:
    void SetUp() override {
        startInProcessScreen();
        viewerState.regions = computeScreenRegions(639, 479);
    }
};

TEST_F(LoopInProcess, FieldAzimuthKeysOnlyWithTheFieldDisplay) {
    viewerState.fieldAzimuth = 0;
    handleKey(scan::left);
    EXPECT_EQ(viewerState.fieldAzimuth, 0);
    handleKey(scan::f9);
    EXPECT_EQ(viewerState.fieldDisplay, 1);
    struct Case {
        int from, key, to;
    };
    const Case cases[] = {
        {0, scan::left, 359},       {359, scan::right, 0},       {10, scan::ctrlLeft, 355},
        {350, scan::ctrlRight, 5},  {180, scan::right, 181},     {15, scan::ctrlLeft, 0},
    };
    for (const Case& c : cases) {
        viewerState.fieldAzimuth = c.from;
        handleKey(c.key);
        EXPECT_EQ(viewerState.fieldAzimuth, c.to) << c.from << " key " << c.key;
    }
    handleKey(scan::f9);
    EXPECT_EQ(viewerState.fieldDisplay, 0);
}

TEST_F(LoopInProcess, ArrowKeysStartTheDetailsCountdown) {
    fillList(100);
    viewerState.patdly = 250;
    handleKey(scan::down);
    EXPECT_EQ(viewerState.listSelected, 1);
    EXPECT_EQ(viewerState.detailsDelay, 250);
    // The empty details frame was drawn at once (the countdown was not running).
    std::vector<std::string> lines = newLogLines();
    EXPECT_NE(findLine(lines, "text 144 394 colour 8 triplex 4 centre centre \"VELTRANO\""), -1);
    handleKey(scan::up);
    EXPECT_EQ(viewerState.listSelected, 0);
    // The countdown runs: no frame again, only the two rows. Row 1 in its
    // normal form on a cleared bar, row 0 highlighted, both at y 5 in the bar
    // (289, 36 + y - 5)-(638, 36 + y + 5) with y = 10 i + 18; grey and white.
    lines = newLogLines();
    EXPECT_EQ(lines.size(), 10u);  // five columns each
    EXPECT_EQ(findLine(lines, "text 144 394 colour 8 triplex 4 centre centre \"VELTRANO\""), -1);
    EXPECT_NE(findLine(lines, "text 370 65 colour 7 bitmap 1 left centre \"WBZ   \""), -1);
    EXPECT_GT(findLine(lines, "text 370 55 colour 15 bitmap 1 left centre \"WBZ   \""),
              findLine(lines, "text 370 65 colour 7 bitmap 1 left centre \"WBZ   \""));
}

TEST_F(LoopInProcess, ListKeysDoNothingWithAnEmptyList) {
    viewerState.listSelected = 0;
    for (int key : {scan::up, scan::down, scan::pageUp, scan::pageDown, scan::home, scan::end}) {
        handleKey(key);
        EXPECT_EQ(viewerState.listSelected, 0);
        EXPECT_EQ(viewerState.listTop, 0);
        EXPECT_EQ(viewerState.detailsDelay, 0);
    }
}

TEST_F(LoopInProcess, ListClicksSelectWithoutTheRedrawStep) {
    fillList(100);
    viewerState.listTop = 20;
    EXPECT_FALSE(handleClick(400, 48 + 10 * 5));
    EXPECT_EQ(viewerState.listSelected, 25);
    EXPECT_TRUE(handleClick(400, 40));  // as PgUp
    EXPECT_EQ(viewerState.listTop, 0);
    EXPECT_FALSE(handleClick(5, 5));
}

TEST_F(LoopInProcess, F7MakesTheHighlightedStationTheReference) {
    handleKey(scan::f7);  // empty list: nothing changes
    EXPECT_EQ(viewerState.stn, "");
    EXPECT_EQ(viewerState.refStationLat, 40.0f);
    fillList(10);
    viewerState.listSelected = 3;
    viewerState.locref = 0;
    handleKey(scan::f7);
    EXPECT_EQ(viewerState.stn, "WBZ   ");
    EXPECT_FLOAT_EQ(viewerState.refStationLat, 40.03f);
    EXPECT_FLOAT_EQ(viewerState.refStationLon, 75.0f);
    EXPECT_EQ(viewerState.activeRefLat, 40.0f);  // locref 0: the centre stays the reference
    viewerState.locref = -1;
    viewerState.listSelected = 5;
    handleKey(scan::f7);
    EXPECT_FLOAT_EQ(viewerState.activeRefLat, 40.05f);
    EXPECT_FLOAT_EQ(viewerState.activeRefLon, 75.0f);
}

// With no station found, each search leaves its message in the list panel
// (288,36)-(639,479) after the grey list header; the frequency message names
// values above 85.0 in MHz, as the channel search takes them.
TEST_F(LoopInProcess, SearchesThatFindNothingSayWhatWasSought) {
    struct Case {
        int searchType;
        float value;
        const char* text;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {1, 94.3f, "", {"text 289 236 colour 11 bitmap 1 left centre \"No stations match filter on 94.3 MHz\"",
                        "mouse position 320 200"}},
        {1, 107.9f, "", {"text 289 236 colour 11 bitmap 1 left centre \"No stations match filter on 107.9 MHz\"",
                         "mouse position 320 200"}},
        {1, 7.0f, "", {"text 289 236 colour 11 bitmap 1 left centre \"No stations match filter on chan  7\"",
                       "mouse position 320 200"}},
        {2, 0, "WBZ ", {"text 289 236 colour 11 bitmap 1 left centre \"  Call   WBZ    wasn't found.\""}},
        {0, 0, "SPRING", {"text 303 236 colour 12 bitmap 1 left centre \"No matching stations found for\"",
                          "text 303 256 colour 12 bitmap 1 left centre \"SPRING, MA \"", "mouse position 320 200"}},
    };
    for (const Case& c : cases) {
        viewerState.searchType = c.searchType;
        viewerState.typedValue = c.value;
        viewerState.typedText = c.text;
        viewerState.typedLength = static_cast<int>(viewerState.typedText.size());
        viewerState.typedState = "MA";
        viewerState.listTop = 3;
        newLogLines();
        repeatLastSearch();
        std::vector<std::string> lines = newLogLines();
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.tail.size()), lines.end()), c.tail)
            << c.searchType << " " << c.value << " " << c.text;
        EXPECT_EQ(lines[0], "text 295 44 colour 3 bitmap 1 left centre \" Freq    Call     Dist St City\"");
        EXPECT_EQ(viewerState.listTop, 0);
        EXPECT_EQ(viewerState.searchType, c.searchType);
    }
}

TEST_F(LoopInProcess, RedrawStepClosesFilesLeftOpenAndDrawsTheMenuBar) {
    TempFolder dir;
    writeFile(dir.file("CALL.IDX"), "62  1\n");
    ASSERT_NE(openFile(dir.file("CALL.IDX"), "rb"), nullptr);
    redrawStep();
    EXPECT_EQ(closeAllFiles(), 0);
    std::vector<std::string> lines = newLogLines();
    ASSERT_EQ(lines.size(), 23u);  // the menu bar, then status line 1 and its list count
    EXPECT_EQ(lines.front(), "text 11 4 colour 14 small 4 left centre \"F1\"");
    EXPECT_EQ(lines[20], "text 606 4 colour 15 small 4 left centre \"QUIT\"");
    EXPECT_EQ(lines[21].rfind("text 305 16 colour 14 small 4 centre centre \"Rad 25mi of not set ", 0), 0u) << lines[21];
    EXPECT_EQ(lines.back(), "text 610 16 colour 10 small 4 left centre \"   0\"");
}

TEST_F(LoopInProcess, FatalExitPrintsDeletesWaitsLeavesGraphicsAndEnds) {
    TempFolder dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    writeFile("t2.txt", "W  waypoint\n");
    newLogLines();
    EXPECT_EXIT(fatalExit("Bad seek in TVFMDATA.DTA"), ::testing::ExitedWithCode(0), "");
    std::vector<std::string> lines = newLogLines();
    const std::vector<std::string> expected = {
        "console \"\\n\\n\\nBad seek in TVFMDATA.DTA\"",
        "delete t2.txt",
        "wait 15",
        "graphics close",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(fileExists("t2.txt"));
    ASSERT_EQ(chdir(saved), 0);
}
