// SPDX-License-Identifier: MIT
// The CHOICES screen: the steps and cycles of every key, the mouse bands,
// the typed special location and highlight date, and the screen itself run
// by the built viewer on the headless backend (rows and values drawn, F10
// saving, Esc reloading, the fifteen-key allowance).
#include <gtest/gtest.h>

#include <cmath>

#include "platform/viewer/graphics.h"
#include "platform/viewer/keyboard.h"
#include "tests/viewer/export_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/ui/choices.h"

namespace {

bool logHasText(const std::vector<std::string>& log, const std::string& text) {
    for (const std::string& line : log)
        if (line.rfind("text ", 0) == 0 && line.find("\"" + text + "\"") != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(ChoicesKeys, DistanceSteps) {
    const float up[][2] = {{12, 25}, {25, 50}, {50, 75}, {75, 100}, {100, 200}, {200, 300}, {300, 300}, {80, 80}};
    for (const auto& c : up) EXPECT_FLOAT_EQ(increasedDistance(c[0]), c[1]) << c[0];
    const float down[][2] = {{300, 200}, {200, 100}, {100, 75}, {75, 50}, {50, 25}, {25, 12}, {12, 12}};
    for (const auto& c : down) EXPECT_FLOAT_EQ(decreasedDistance(c[0]), c[1]) << c[0];
}

// Each key pressed over and over walks its cycle.
TEST(ChoicesKeys, CyclesAndToggles) {
    viewerState = ViewerState{};
    ViewerState& v = viewerState;
    auto walk = [](int key, int times) {
        for (int i = 0; i < times; ++i) EXPECT_EQ(applyChoicesKey(key), ChoicesResult::stay);
    };
    std::vector<int> delays;
    v.patdly = 1000;
    for (int i = 0; i < 10; ++i) {
        applyChoicesKey(scan::ctrlF1 + 2);
        delays.push_back(v.patdly);
    }
    EXPECT_EQ(delays, (std::vector<int>{500, 250, 125, 62, 31, 0, 4000, 2000, 1000, 500}));
    std::vector<std::string> sizes, shapes;
    v.txtsiz = "s";
    v.objshap = "12";
    for (int i = 0; i < 5; ++i) {
        applyChoicesKey(scan::ctrlF1 + 3);
        sizes.push_back(v.txtsiz);
        applyChoicesKey(scan::ctrlF1 + 5);
        shapes.push_back(v.objshap);
    }
    EXPECT_EQ(sizes, (std::vector<std::string>{"m", "l", "vl", "vs", "s"}));
    EXPECT_EQ(shapes, (std::vector<std::string>{"16", "46", "51", "12", "16"}));
    v.objsiz = "xl";
    applyChoicesKey(scan::ctrlF1 + 4);
    EXPECT_EQ(v.objsiz, "xl");  // not in the cycle: stays
    v.objshap = "167";
    applyChoicesKey(scan::ctrlF1 + 5);
    EXPECT_EQ(v.objshap, "46");

    int start = v.locref;
    walk(scan::f8, 1);
    EXPECT_EQ(v.locref, -1);
    walk(scan::f8, 1);
    EXPECT_EQ(v.locref, 1);
    walk(scan::f8, 1);
    EXPECT_EQ(v.locref, start);
    walk(scan::f2, 1);
    EXPECT_EQ(v.noclassD, 0);  // from 2
    walk(scan::f3, 1);
    EXPECT_EQ(v.displayMode, 1);  // from 3
    EXPECT_EQ(v.userDisplayMode, 1);
    walk(scan::f6, 6);
    EXPECT_EQ(v.freqDistanceClass, 0);
    walk(scan::f7, 4);
    EXPECT_EQ(v.freqSector, 4);
    walk(scan::f7, 1);
    EXPECT_EQ(v.freqSector, 0);
    walk(scan::f1, 1);
    walk(scan::ctrlF1, 1);
    walk(scan::ctrlF1 + 1, 1);
    EXPECT_EQ(v.onlyop + v.metric + v.seconds, 3);
}

TEST(ChoicesKeys, MouseBands) {
    // y of the band's row, key (row 5, the Alt-F1 line, acts as F2).
    struct Case {
        int x, y, key;
    };
    const Case cases[] = {
        {300, 55, 0},           {300, 56, scan::f1},          {300, 110, scan::f1},
        {300, 111, scan::f2},   {300, 124, scan::f2},         {300, 145, scan::f3},
        {300, 160, scan::f4},   {300, 175, scan::f5},         {300, 190, scan::f6},
        {300, 200, scan::f7},   {300, 215, scan::f8},         {300, 240, 0},
        {300, 255, scan::f9},   {300, 290, 0},                {300, 315, scan::ctrlF1},
        {300, 330, scan::ctrlF1 + 1}, {300, 340, scan::ctrlF1 + 2}, {300, 355, scan::ctrlF1 + 3},
        {300, 370, scan::ctrlF1 + 4}, {300, 385, scan::ctrlF1 + 5}, {300, 400, scan::ctrlF1 + 7},
        {300, 418, 0},          {300, 419, scan::f10},        {300, 432, scan::f10},
        {300, 433, 0},          {300, 440, 0},                {300, 450, 0},
        {159, 200, 0},          {477, 200, 0},                {160, 200, scan::f7},
    };
    for (const Case& c : cases) EXPECT_EQ(choicesMouseKey(c.x, c.y), c.key) << c.x << "," << c.y;
}

TEST(ChoicesKeys, SpecialLocationText) {
    struct Case {
        const char* text;
        const char* spcl;
        float lat, lon;
    };
    const Case cases[] = {
        {"  HOME 39 10.5 N 76 40.2 W", "HOME", 39.0f + 10.5f / 60, 76.0f + 40.2f / 60},
        {"HOME 39 10.5 S 76 40.2 W", "HOME", -(39.0f + 10.5f / 60), 76.0f + 40.2f / 60},
        {"CAMP 39 10.5 N 76 40.2", "CAMP", 1, 2},  // not parsed: only the name changes
        {"FAR 95 00.0 N 76 40.2 W", "FAR", 1, 2},  // out of range
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012", 1, 2},
    };
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        viewerState.specialLat = 1;
        viewerState.specialLon = 2;
        applySpecialLocationText(c.text);
        EXPECT_EQ(viewerState.spcl, c.spcl) << c.text;
        EXPECT_NEAR(viewerState.specialLat, c.lat, 1e-5) << c.text;
        EXPECT_NEAR(viewerState.specialLon, c.lon, 1e-5) << c.text;
    }
}

TEST(ChoicesKeys, HiliteDateText) {
    struct Case {
        const char* text;
        int typed, threshold;
    };
    const Case cases[] = {{"all", -1, -1}, {"All", -1, -1}, {"010115", 10115, 1010115},
                          {"991231", 991231, 991231}, {"x12", 0, 1000000}};
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        applyHiliteDateText(c.text);
        EXPECT_EQ(viewerState.typedHiliteDate, c.typed) << c.text;
        EXPECT_EQ(viewerState.hiliteThreshold, c.threshold) << c.text;
    }
}

// The screen in the built viewer: the rows drawn, keys changing them, F10
// saving the profile; then Esc reloading it.
TEST(ChoicesScreen, KeysRowsSaveAndReload) {
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    ViewerRun run = runViewer(tmp.path, "F10 F1 F4 Ctrl-F1 Ctrl-F3 Ctrl-F4 Ctrl-F6 F8 F8 Alt-F3 F10 Alt-F4");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::string profile = readFile(tmp.file("VELTRANO.PRF"));
    EXPECT_NE(profile.find("metric    1\nonlyop    1\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("locref    1\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("distance   50\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("patdly    500\ntxtsiz   l\nobjsiz   s\nobjshap  46\n"), std::string::npos) << profile;
    for (const char* text : {"CHOICES", "Press indicated function key to change", "STATION DISPLAY SETTINGS       NOW",
                             "F1 Show only operating and CP stations...  SHOW ALL",
                             "F1 Show all stations, applications, etc..  OP&CP ONLY",
                             "Alt-F1 Hilite Data Starting yymmdd or 'all'. ALL", "NoLowPower", "TV&FM", "25mi",
                             "81km", "Active Reference Location is CITY/GEO", "Active Reference Location is STATION",
                             "Active Reference Location is SPECIAL", "Ctrl-F3 Change plotting delay.................   500",
                             "Ctrl-F4 Change Street Atlas(R) Text Size..... l", "Diamond ", "Square  ",
                             "Ctrl-F8 Street Atlas version .............. No SA Output",
                             "Esc RETURN UNCHANGED    F10 SAVE CHANGES AND RETURN"})
        EXPECT_TRUE(logHasText(run.log, text)) << text;

    // Esc undoes: the saved profile read again.
    ViewerRun esc = runViewer(tmp.path, "F10 F1 Ctrl-F1 Esc F10 Esc Alt-F4");
    EXPECT_EQ(esc.exitStatus, 0) << esc.err;
    EXPECT_EQ(readFile(tmp.file("VELTRANO.PRF")), profile);
}

// Clicks act as their keys without using up the allowance; the sixteenth
// function key is never read (the screen has closed: it reaches the main loop).
TEST(ChoicesScreen, MouseAndKeyAllowance) {
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    std::string keys;
    for (int i = 0; i < 16; ++i) keys += " F7";
    ViewerRun run = runViewer(tmp.path, "F10 click 300 124 click 300 124" + keys + " Alt-F4");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::string profile = readFile(tmp.file("VELTRANO.PRF"));
    EXPECT_NE(profile.find("noclassD  1\n"), std::string::npos) << profile;  // two clicks on row 5: F2 twice
    EXPECT_TRUE(logHasText(run.log, "NoBoosters"));
    EXPECT_TRUE(logHasText(run.log, "All       "));
}

// Each row with a key, drawn at y = 14 k inside the panel (screen y 50 +
// 14 k), stands inside the mouse band of its key: the ink of its first
// character (a capital, so no descender) lies wholly in the band.
TEST(ChoicesScreen, RowsStandInsideTheirClickBands) {
    startInProcessScreen();
    drawChoicesScreen();
    const int panelX = 159 + 1, panelY = 49 + 1, labelX = panelX + 5;
    struct Row {
        int k, key;
    };
    const Row rows[] = {
        {4, scan::f1},           {5, scan::f2},           {6, scan::f2},           {7, scan::f3},
        {8, scan::f4},           {9, scan::f5},           {10, scan::f6},          {11, scan::f7},
        {12, scan::f8},          {15, scan::f9},          {19, scan::ctrlF1},      {20, scan::ctrlF1 + 1},
        {21, scan::ctrlF1 + 2},  {22, scan::ctrlF1 + 3},  {23, scan::ctrlF1 + 4},  {24, scan::ctrlF1 + 5},
        {25, scan::ctrlF1 + 7},
    };
    const Framebuffer& fb = framebuffer();
    for (const Row& r : rows) {
        int centre = panelY + 14 * r.k, top = -1, bottom = -1;
        for (int y = centre - 7; y < centre + 7; ++y)
            for (int x = labelX; x < labelX + 4; ++x)
                if (fb[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)] == black) {
                    if (top < 0) top = y;
                    bottom = y;
                }
        ASSERT_GE(top, 0) << "row " << r.k;
        EXPECT_EQ(choicesMouseKey(300, top), r.key) << "row " << r.k << " ink from y " << top;
        EXPECT_EQ(choicesMouseKey(300, bottom), r.key) << "row " << r.k << " ink to y " << bottom;
    }
    // The click on the text of the F3 row acts as F3.
    EXPECT_EQ(choicesMouseKey(200, panelY + 14 * 7 + 3), scan::f3);
    // The yellow "Esc RETURN UNCHANGED    F10 SAVE CHANGES AND RETURN" line:
    // every row of its ink acts as F10.
    int top = -1, bottom = -1;
    for (int y = 400; y < 466; ++y)
        for (int x = panelX; x < panelX + 316; ++x)
            if (fb[static_cast<std::size_t>(y) * screenWidth + static_cast<std::size_t>(x)] == yellow) {
                if (top < 0) top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    for (int y = top; y <= bottom; ++y) EXPECT_EQ(choicesMouseKey(300, y), scan::f10) << "ink row " << y;
}
