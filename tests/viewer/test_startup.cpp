// SPDX-License-Identifier: MIT
// The start-up of the built program on the headless backend: its console
// lines and waits in order, with and without nad2783.dat, CALL.IDX and the
// counted files, the data folder of a CD-ROM start, the initial screen, and
// the graphics start-up failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "tests/viewer/support.h"

namespace {

const char* const countLines4 =
    "\nNumber of records in TVFMDATA.DTA 11"
    "\nNumber of comment records 3   longest comment 24 characters"
    "\nNumber of FM antenna records 2"
    "\nNumber of TV antenna records 1";

// The initial screen as the log shows it. Positions are screen positions:
// a panel leaves the viewport one pixel inside its rectangle.
const std::vector<std::string> initialScreen = {
    // details placeholder: panel (0,331)-(287,479), inside from (1,332), w 287, h 148:
    // (w/2, h/2 - 8) and (w/2, h/2 + 8)
    "text 144 398 colour 11 bitmap 1 centre centre \"Station Details\"",
    "text 144 414 colour 11 bitmap 1 centre centre \"Shown Here\"",
    // title panel: list header on (288,36)-(639,479), inside from (289,37), w 351, h 443
    "text 295 44 colour 3 bitmap 1 left centre \" Freq    Call     Dist St City\"",
    "text 635 44 colour 11 bitmap 1 right centre \"^ PageUp\"",
    "text 635 473 colour 11 bitmap 1 right centre \"v PageDn\"",
    // cx = (639 - 288) / 2 = 175, h / 3 = 147, h - 130 = 313
    "text 464 184 colour 12 triplex 5 centre centre \"VELTRANO\"",
    "text 464 350 colour 14 triplex 2 centre centre \"VELTRANO 8.5a 020225\"",
    // about box: pattern area (0,36)-(287,330), inside from (1,37), W / 2 = 143
    "text 144 57 colour 14 triplex 1 centre centre \"VELTRANO\"",
    "text 144 85 colour 14 triplex 1 centre centre \"FCC TVFM Database Viewer\"",
    "text 144 107 colour 15 bitmap 1 centre centre \"VELTRANO 8.5a  020225\"",
    "text 144 127 colour 15 bitmap 1 centre centre \"This is a Secondary Source\"",
    "text 144 217 colour 15 bitmap 1 centre centre \"QARN Interface to\"",
    "text 144 227 colour 15 bitmap 1 centre centre \"Delorme Street Atlas(R)\"",
    "text 144 257 colour 14 bitmap 1 centre centre \"---- NOTICE ----\"",
    "text 144 267 colour 15 bitmap 1 centre centre \"\"",
    "text 144 277 colour 15 bitmap 1 centre centre \"\"",
    "text 144 287 colour 15 bitmap 1 centre centre \"\"",
    "text 144 307 colour 15 bitmap 1 centre centre \"\"",
    "text 144 317 colour 15 bitmap 1 centre centre \"\"",
    // status line 2: (0,24)-(639,35), inside from (1,25): (maxx / 2, 5)
    "text 320 30 colour 7 bitmap 1 centre centre \"FCC files dated 2002 02 25\"",
    "mouse reset",
    "mouse position 320 120",
};

// The menu bar of the redraw step: panel (0,0)-(639,11), inside from (1,1), texts at y 3.
const std::vector<std::string> menuBar = {
    "text 11 4 colour 14 small 4 left centre \"F1\"",
    "text 22 4 colour 11 small 4 left centre \"Help\"",
    "text 57 4 colour 14 small 4 left centre \"F2\"",
    "text 70 4 colour 11 small 4 left centre \"About\"",
    "text 111 4 colour 14 small 4 left centre \"F3\"",
    "text 124 4 colour 11 small 4 left centre \"City\"",
    "text 155 4 colour 14 small 4 left centre \"F4\"",
    "text 168 4 colour 11 small 4 left centre \"State\"",
    "text 199 4 colour 14 small 4 left centre \"F5\"",
    "text 212 4 colour 11 small 4 left centre \"FreqCallGeo\"",
    "text 283 4 colour 14 small 4 left centre \"F6\"",
    "text 296 4 colour 11 small 4 left centre \"WrtSA\"",
    "text 337 4 colour 14 small 4 left centre \"F7\"",
    "text 350 4 colour 11 small 4 left centre \"RefSTN\"",
    "text 391 4 colour 14 small 4 left centre \"F8\"",
    "text 445 4 colour 14 small 4 left centre \"F9\"",
    "text 458 4 colour 11 small 4 left centre \"Field\"",
    "text 501 4 colour 14 small 4 left centre \"F10\"",
    "text 519 4 colour 15 small 4 left centre \"Choices\"",
    "text 571 4 colour 14 small 4 left centre \"Alt+F4\"",
    "text 606 4 colour 15 small 4 left centre \"QUIT\"",
};

// Status line 1 of the redraw step before any search: panel (0,12)-(639,23),
// inside from (1,13); the line centred at ((maxx - 30) / 2, 3), the list
// count at (maxx - 30, 3). Radius 25 miles, no centre yet, TV and FM with
// the default power selection, all records, no reference yet.
const std::vector<std::string> statusLine1 = {
    "text 305 16 colour 14 small 4 centre centre "
    "\"Rad 25mi of not set FM&TV TV>=10kW FM>=100W All Records  Dist ref below not yet set\"",
    "text 610 16 colour 10 small 4 left centre \"   0\"",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(Startup, FullDatabaseGivesTheCountsAndTheInitialScreen) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);
    ViewerRun run = runViewer(dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);  // the script ended
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string(countLines4) + "\nGetting Preferences / Choices.");
    std::vector<std::string> expected = {
        "console clear",
        "console cursor 5 5",
        "console \"\\nNumber of records in TVFMDATA.DTA 11\"",
        "console \"\\nNumber of comment records 3\"",
        "console \"   longest comment 24 characters\"",
        "console \"\\nNumber of FM antenna records 2\"",
        "console \"\\nNumber of TV antenna records 1\"",
        "console \"\\nGetting Preferences / Choices.\"",
        "wait 1",
        "graphics open 640x480",
    };
    expected = concat(concat(concat(concat(expected, initialScreen), menuBar), statusLine1), {"end of script"});
    EXPECT_EQ(run.log, expected);
}

TEST(Startup, MissingDatumShiftFileWarnsAndWaitsTwoSeconds) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10, true, false);
    ViewerRun run = runViewer(dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, std::string("\nCan't open nad2783.dat file; slight errors in SA mapping.") + countLines4 +
                           "\nGetting Preferences / Choices.");
    int warning = findLine(run.log, "console \"\\nCan't open nad2783.dat file; slight errors in SA mapping.\"");
    ASSERT_EQ(warning, 2);
    EXPECT_EQ(run.log[3], "wait 2");
    EXPECT_EQ(run.log[4], "console \"\\nNumber of records in TVFMDATA.DTA 11\"");
}

TEST(Startup, MissingCountedFilesCountZero) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 61234, false, true);
    ViewerRun run = runViewer(dir.path, "");
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out,
              "\nNumber of records in TVFMDATA.DTA 61235"
              "\nNumber of comment records 0   longest comment 0 characters"
              "\nNumber of FM antenna records 0"
              "\nNumber of TV antenna records 0"
              "\nGetting Preferences / Choices.");
    EXPECT_NE(findLine(run.log, "text 320 30 colour 7 bitmap 1 centre centre \"FCC files dated 1980 00 00\""), -1);
}

TEST(Startup, MissingCallIdxIsFatalBeforeGraphics) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);
    std::remove(dir.file("CALL.IDX").c_str());
    writeFile(dir.file("t2.txt"), "left from an earlier run\n");
    ViewerRun run = runViewer(dir.path, "");
    EXPECT_EQ(run.exitStatus, 0);
    // Where the database was looked for, the installed one and the builder,
    // before the fatal message (no word of nad2783.dat first).
    char* real = ::realpath(dir.path.c_str(), nullptr);
    const std::string folder = real != nullptr ? real : dir.path;
    std::free(real);
    const std::string where = "\nNo station database in " + folder + ".";
    const std::string installed = "\nThe installed one: veltrano /usr/share/veltrano/db";
    const std::string build = "\nTo build your own: veltrano-dbbuild --fm-text FM.TXT --tv-csv TV.CSV -o DIR,"
                              "\nthen veltrano DIR (or VELTRANO_DB=DIR veltrano).";
    EXPECT_EQ(run.out, where + installed + build + "\n\n\nCan't open CALL.IDX file.");
    auto quoted = [](std::string text) {
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return "console \"" + out + "\"";
    };
    const std::vector<std::string> expected = {
        "console clear", "console cursor 5 5", quoted(where), quoted(installed), quoted(build),
        "console \"\\n\\n\\nCan't open CALL.IDX file.\"", "delete t2.txt", "wait 15",
    };
    EXPECT_EQ(run.log, expected);
    EXPECT_FALSE(fileExists(dir.file("t2.txt")));
}

TEST(Startup, CdromStartSetsUpTheDataFolderWhenItHasNoProfile) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);
    ViewerRun run = runViewer(dir.path, "", {"VELTRANO_CDROM=1"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.out, std::string(countLines4) + "\nSetting up C:\\_PEXO    \nGetting Preferences / Choices.");
    EXPECT_NE(findLine(run.log, "mkdir " + dir.path + "/data/veltrano"), -1);
    EXPECT_TRUE(fileExists(dir.file("data/veltrano")));

    // With a profile there (its name matched without regard to case), nothing
    // is set up and the profile is read.
    writeFile(dir.file("data/veltrano/VELTRANO.PRF"), "metric    0\n");
    run = runViewer(dir.path, "", {"VELTRANO_CDROM=1"});
    EXPECT_EQ(run.out, std::string(countLines4) + "\nVELTRANO.PRF found\nGetting Preferences / Choices.");
}

TEST(Startup, HardDiskStartNeverCreatesTheDataFolder) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);
    ViewerRun run = runViewer(dir.path, "", {"VELTRANO_CDROM=0"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_FALSE(fileExists(dir.file("data")));
    EXPECT_EQ(run.out.find("Setting up"), std::string::npos);
}

TEST(Startup, GraphicsFailuresPrintTheirErrorAndExitWithOne) {
    TempFolder dir;
    writeSmallDatabase(dir.path, 10);
    ::mkdir(dir.file("nofonts").c_str(), 0777);
    const std::string before = std::string(countLines4) + "\nGetting Preferences / Choices.";

    ViewerRun run = runViewer(dir.path, "", {"VELTRANO_FONT_DIR=" + dir.file("nofonts")});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, before + "\nGraphics setup error: font file " + dir.file("nofonts") +
                           "/rowmant.jhf not found (package hershey-fonts-data)\nPress a key");
    EXPECT_EQ(findLine(run.log, "graphics open 640x480"), -1);

    run = runViewer(dir.path, "", {"VELTRANO_BACKEND=vga"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, before + "\nGraphics setup error: unknown backend \"vga\" in VELTRANO_BACKEND (sdl or "
                                "headless)\nPress a key");

    // The window backend with no display to open it on.
    run = runViewer(dir.path, "", {"VELTRANO_BACKEND=sdl", "SDL_VIDEODRIVER=x11", "DISPLAY="});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out.rfind(before + "\nGraphics setup error: no display for the window (", 0), 0u) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 13), ")\nPress a key");

    // SDL's own fallback to a driver that draws nowhere counts as no display too.
    run = runViewer(dir.path, "", {"VELTRANO_BACKEND=sdl", "SDL_VIDEODRIVER=", "DISPLAY="});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, before + "\nGraphics setup error: no display for the window (neither DISPLAY nor "
                                "WAYLAND_DISPLAY names one)\nPress a key");
}
