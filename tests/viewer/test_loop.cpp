// SPDX-License-Identifier: MIT
// The event loop of the built program on the headless backend: the key and
// mouse tables, the redraw step, the input box of F3, F4 and F5, the
// messages of a search that finds nothing, and quitting by key and by the
// QUIT label (the profile saved first).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/viewer/support.h"

namespace {

const std::string menuBarFirst = "text 11 4 colour 14 small 4 left centre \"F1\"";
const std::string placeholderFirst = "text 144 398 colour 11 bitmap 1 centre centre \"Station Details\"";
const std::string aboutFirst = "text 144 57 colour 14 triplex 1 centre centre \"VELTRANO\"";
const std::string detailsFrameFirst = "text 144 394 colour 8 triplex 4 centre centre \"VELTRANO\"";

struct Folder {
    TempFolder dir;
    Folder() { writeSmallDatabase(dir.path, 10); }
};

// The log after the item "input <what>".
std::vector<std::string> after(const ViewerRun& run, const std::string& what) {
    std::vector<std::string> rest = logFrom(run.log, "input " + what);
    if (!rest.empty()) rest.erase(rest.begin());
    return rest;
}

// The quit sequence as the log shows it: the profile saved, with its note at
// (1, 5) in status line 1 (0,12)-(639,23), inside from (1,13); then the mouse
// reset and the return to the text screen.
const std::vector<std::string> quitSteps = {
    "text 2 18 colour 0 bitmap 1 left centre \"Writing  VELTRANO.PRF\"",
    "mouse reset", "wait 1", "graphics close", "console text mode", "console clear", "console cursor 1 1",
    "delete t2.txt",
};

// The redraw step: the menu bar and status line 1, all in the small font.
bool onlyRedrawSteps(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.rfind("text ", 0) == 0 && line.find(" small 4 ") == std::string::npos) return false;
    return true;
}

// The lines after "input <what>" up to the next input item.
std::vector<std::string> untilNextInput(const ViewerRun& run, const std::string& what, std::size_t start = 0) {
    int i = findLine(run.log, "input " + what, start);
    std::vector<std::string> out;
    if (i < 0) return out;
    for (std::size_t k = static_cast<std::size_t>(i) + 1; k < run.log.size(); ++k) {
        if (run.log[k].rfind("input ", 0) == 0) break;
        out.push_back(run.log[k]);
    }
    return out;
}

}  // namespace

TEST(Loop, AltF4AndAltF10QuitAndDeleteTheWaypointFile) {
    for (const char* key : {"Alt-F4", "Alt-F10"}) {
        Folder f;
        writeFile(f.dir.file("t2.txt"), "W  X\n");
        ViewerRun run = runViewer(f.dir.path, key);
        EXPECT_EQ(run.exitStatus, 0) << key;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(after(run, key), quitSteps) << key;
        EXPECT_FALSE(fileExists(f.dir.file("t2.txt"))) << key;
        EXPECT_TRUE(fileExists(f.dir.file("VELTRANO.PRF"))) << key;
    }
}

TEST(Loop, QuitLabelClickQuitsAndTheLastPixelDoesNot) {
    Folder f;
    ViewerRun run = runViewer(f.dir.path, "click 610 5");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(after(run, "click 610 5"), quitSteps);

    run = runViewer(f.dir.path, "click 639 5");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(after(run, "click 639 5"), std::vector<std::string>{"end of script"});
}

TEST(Loop, CdromQuitDeletesTheWaypointFileOfTheDataFolder) {
    Folder f;
    writeFile(f.dir.file("t2.txt"), "W  X\n");
    ::mkdir(f.dir.file("data").c_str(), 0777);
    ::mkdir(f.dir.file("data/veltrano").c_str(), 0777);
    writeFile(f.dir.file("data/veltrano/t2.txt"), "W  X\n");
    ViewerRun run = runViewer(f.dir.path, "Alt-F4", {"VELTRANO_CDROM=1"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.log.back(), "delete " + f.dir.path + "/data/veltrano/t2.txt");
    EXPECT_FALSE(fileExists(f.dir.file("data/veltrano/t2.txt")));
    EXPECT_TRUE(fileExists(f.dir.file("t2.txt")));
}

TEST(Loop, F6BeforeAnySearchRunsTheEmptyCitySearch) {
    Folder f;
    ViewerRun run = runViewer(f.dir.path, "F6");
    std::vector<std::string> expected = {
        // the list header on grey (background 8)
        "text 295 44 colour 3 bitmap 1 left centre \" Freq    Call     Dist St City\"",
        "text 635 44 colour 11 bitmap 1 right centre \"^ PageUp\"",
        "text 635 473 colour 11 bitmap 1 right centre \"v PageDn\"",
        // the list panel (288,36)-(639,479): (15, 200) and (15, 220), light red
        "text 303 236 colour 12 bitmap 1 left centre \"No matching stations found for\"",
        "text 303 256 colour 12 bitmap 1 left centre \",  \"",
        "mouse position 320 200",
        menuBarFirst,
    };
    std::vector<std::string> rest = after(run, "F6");
    ASSERT_GE(rest.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(expected.size())),
              expected);
    EXPECT_EQ(rest.back(), "end of script");
}

TEST(Loop, F2F1AndF10RedrawTheInitialPanels) {
    Folder f;
    ViewerRun run = runViewer(f.dir.path, "F2");
    std::vector<std::string> rest = after(run, "F2");
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), placeholderFirst);
    EXPECT_EQ(countLines(rest, menuBarFirst), 1);  // and the redraw step

    // Help waits for a key; then, with an empty list, the initial panels.
    // Its title at (Q, 15) in the panel from (Q, 46), Q = 159.
    run = runViewer(f.dir.path, "F1 Esc");
    rest = untilNextInput(run, "F1");
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), "text 319 62 colour 14 triplex 1 centre centre \"VELTRANO HELP\"");
    EXPECT_EQ(findLine(rest, placeholderFirst), -1);  // nothing redrawn before the key
    rest = after(run, "Esc");
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.front(), placeholderFirst);

    // Choices until Esc; then the about box and the details frame, then the panels.
    run = runViewer(f.dir.path, "F10 Esc");
    std::vector<std::string> choices = untilNextInput(run, "F10");
    EXPECT_FALSE(choices.empty());
    EXPECT_EQ(findLine(choices, aboutFirst), -1);
    rest = after(run, "Esc");
    int about = findLine(rest, aboutFirst);
    int frame = findLine(rest, detailsFrameFirst);
    int placeholder = findLine(rest, placeholderFirst);
    EXPECT_EQ(about, 0);
    EXPECT_GT(frame, about);
    EXPECT_GT(placeholder, frame);
}

TEST(Loop, ClicksAsKeysAreFollowedByTheRedrawStepOthersAreNot) {
    Folder f;
    // Nothing: left of F1, the status lines, the pattern area, an empty list's row.
    ViewerRun run = runViewer(f.dir.path, "click 5 5 click 300 20 click 100 200 click 400 200");
    EXPECT_EQ(countLines(run.log, menuBarFirst), 1);
    EXPECT_EQ(run.log.back(), "end of script");
    // F2 by its label, and PgUp by the list panel's top (no list: only the redraw).
    run = runViewer(f.dir.path, "click 60 5 click 400 40");
    EXPECT_EQ(countLines(run.log, placeholderFirst), 2);
    EXPECT_EQ(countLines(run.log, menuBarFirst), 3);
}

TEST(Loop, KeysWithNothingToActOnOnlyRedraw) {
    // No list yet: F7, F8, F9 and the list keys have no station to act on;
    // Left and Right need the field display (F9 twice leaves it off); Ins is
    // not in the key table; an ordinary character is ignored.
    Folder f;
    const std::string keys = "F7 F8 F9 F9 Up Down PgUp PgDn Home End Left Right Ctrl-Left Ctrl-Right Ins \"x\"";
    ViewerRun run = runViewer(f.dir.path, keys);
    EXPECT_EQ(run.exitStatus, 2);
    std::vector<std::string> rest = after(run, "F7");
    EXPECT_TRUE(onlyRedrawSteps(rest));
    EXPECT_EQ(countLines(rest, menuBarFirst), 16);  // one redraw step for each key
}

// The input box: x0 = 79, inner panel (79,69)-(553,153), inside from (80,70);
// title at (3 x0, 15), first line at (5, 45), prompt at (5, 60); the field
// text at (6, 5) inside the field, whose inside starts at (398,125) for the
// state and the city, (126,140) for the combined input.
TEST(Loop, F3F4AndF5AskForTheirInputAndEscEndsTheAction) {
    const std::string title = "text 317 85 colour 11 triplex 1 centre centre \"INPUT FOR SEARCH\"";
    const std::string statePrompt =
        "text 85 130 colour 0 bitmap 1 left centre \"Give two-character state/province name:\"";
    const std::string cityFirst = "text 85 115 colour 0 bitmap 1 left centre \"State/province is: MA\"";
    const std::string cityPrompt =
        "text 85 130 colour 0 bitmap 1 left centre \"Give first few characters of city name:\"";
    const std::string stateCursor = "text 404 130 colour 15 bitmap 1 left centre \"_\"";
    Folder f;

    // F3 with no state typed yet asks for the state first, as F4 does.
    for (const char* key : {"F3", "F4"}) {
        ViewerRun run = runViewer(f.dir.path, std::string(key) + " Esc");
        EXPECT_EQ(untilNextInput(run, key), (std::vector<std::string>{title, statePrompt, stateCursor})) << key;
        std::vector<std::string> rest = after(run, "Esc");
        EXPECT_TRUE(onlyRedrawSteps(rest)) << key;
        EXPECT_EQ(countLines(rest, menuBarFirst), 1) << key;
    }

    ViewerRun run = runViewer(f.dir.path, "F5 Esc");
    const std::vector<std::string> combined = {
        title,
        "text 85 115 colour 0 bitmap 1 left centre \"FM freq TV chan or Call (end 3-letter call w/ space):\"",
        "text 85 130 colour 0 bitmap 1 left centre \"Give Lat & Long  ddd mm.mmm N or ddd mm ss W :\"",
        "text 132 145 colour 15 bitmap 1 left centre \"_\"",
    };
    EXPECT_EQ(untilNextInput(run, "F5"), combined);
    EXPECT_TRUE(onlyRedrawSteps(after(run, "Esc")));

    // An accepted state leads to the city prompt; once a state is typed, F3
    // asks for the city at once.
    run = runViewer(f.dir.path, "F4 \"ma\" Enter Esc F3 Esc");
    EXPECT_EQ(untilNextInput(run, "Enter"), (std::vector<std::string>{title, cityFirst, cityPrompt, stateCursor}));
    EXPECT_EQ(untilNextInput(run, "F3"), (std::vector<std::string>{title, cityFirst, cityPrompt, stateCursor}));
    std::vector<std::string> last = logFrom(after(run, "F3"), "input Esc");
    EXPECT_TRUE(onlyRedrawSteps(last));
    EXPECT_EQ(countLines(last, menuBarFirst), 1);
}
