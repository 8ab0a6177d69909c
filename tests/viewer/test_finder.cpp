// SPDX-License-Identifier: MIT
// The Street Atlas installation finder on a fake Wine prefix: the drives
// before the first CD-ROM drive, the probed program paths of versions 9 down
// to 3 matched without regard to case and through short names, the five-path
// limit, the answers to the box, and the export's use of a DOS path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/viewer/fonts.h"
#include "platform/viewer/graphics.h"
#include "tests/viewer/export_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/export/finder.h"
#include "viewer/export/streetatlas.h"

namespace {

// A Wine prefix with drives C and D on disk folders, E a CD-ROM drive and F
// a disk after it.
struct FakeWine {
    TempFolder tmp;
    WithEnv prefix{"WINEPREFIX", tmp.path.c_str()};
    FakeWine() {
        for (const char* d : {"drive_c", "drive_d", "drive_e", "drive_f", "dosdevices"})
            ::mkdir(tmp.file(d).c_str(), 0777);
        for (char c : std::string("cdef")) {
            std::string link = tmp.file(std::string("dosdevices/") + c + ":");
            if (::symlink((std::string("../drive_") + c).c_str(), link.c_str()) != 0) std::abort();
        }
        writeFile(tmp.file("system.reg"), "[Software\\\\Wine\\\\Drives] 1\n\"c:\"=\"hd\"\n\"e:\"=\"cdrom\"\n\"f:\"=\"hd\"\n");
    }
    void install(const std::string& relative) {
        std::filesystem::create_directories(tmp.file(relative.substr(0, relative.rfind('/'))));
        writeFile(tmp.file(relative), "MZ");
    }
};

}  // namespace

TEST(StreetAtlasFinder, DrivesBeforeTheFirstCdrom) {
    FakeWine wine;
    EXPECT_EQ(hardDiskDrives(), (std::vector<char>{'D', 'C'}));
    WithEnv none("WINEPREFIX", wine.tmp.file("missing").c_str());
    EXPECT_TRUE(hardDiskDrives().empty());
}

TEST(StreetAtlasFinder, ScanFindsInstallationsInProbingOrder) {
    FakeWine wine;
    wine.install("drive_c/Program Files/Street Atlas USA 8.0/SA8.EXE");  // street~1.0
    wine.install("drive_c/Program Files/Street Atlas USA 9.0/sa9.exe");  // street~2.0
    wine.install("drive_d/ATLAS5/Sa5.exe");
    wine.install("drive_f/atlas4/sa4.exe");  // after the CD-ROM drive: not probed
    wine.install("drive_c/atlas3/sa3.exe");
    bool tooMany = true;
    std::vector<std::string> found = scanStreetAtlas(tooMany);
    EXPECT_FALSE(tooMany);
    EXPECT_EQ(found, (std::vector<std::string>{"C:\\progra~1\\street~2.0\\sa9.exe", "C:\\progra~1\\street~1.0\\sa8.exe",
                                               "D:\\atlas5\\sa5.exe", "C:\\atlas3\\sa3.exe"}));
    EXPECT_EQ(streetAtlasLinuxPath(found[1]), wine.tmp.file("dosdevices/c:/Program Files/Street Atlas USA 8.0/SA8.EXE"));
    EXPECT_TRUE(streetAtlasFileExists("d:\\ATLAS5\\SA5.EXE"));
    EXPECT_FALSE(streetAtlasFileExists("C:\\atlas5\\sa5.exe"));
    EXPECT_FALSE(streetAtlasFileExists("Q:\\atlas5\\sa5.exe"));
    // The export's folder for a DOS path is the Linux folder on the Wine drive.
    EXPECT_EQ(streetAtlasFolder(found[2]), wine.tmp.file("dosdevices/d:/ATLAS5/"));
}

TEST(StreetAtlasFinder, FiveAtMost) {
    FakeWine wine;
    for (int v = 9; v >= 4; --v) wine.install("drive_c/atlas" + std::to_string(v) + "/sa" + std::to_string(v) + ".exe");
    bool tooMany = false;
    std::vector<std::string> found = scanStreetAtlas(tooMany);
    EXPECT_TRUE(tooMany);
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found.front(), "C:\\atlas9\\sa9.exe");
    EXPECT_EQ(found.back(), "C:\\atlas5\\sa5.exe");
}

TEST(StreetAtlasFinder, Answers) {
    const std::vector<std::string> found = {"C:\\atlas9\\sa9.exe", "C:\\atlas8\\sa8.exe"};
    struct Case {
        const char* answer;
        const char* savers;
    };
    const Case cases[] = {
        {"R", "C:\\atlas9\\sa9.exe"}, {"r", "C:\\atlas9\\sa9.exe"}, {"S", "C:\\atlas8\\sa8.exe"},
        {"T", ""}, {"Z", ""}, {"0", ""}, {"", ""}, {"Sxyz", "C:\\atlas8\\sa8.exe"},  // four characters: a letter
        {"C:\\SA\\SA5.EXE", "C:\\SA\\SA5.EXE"}, {"/opt/sa/sa5.exe", "/opt/sa/sa5.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(streetAtlasAnswer(c.answer, found), c.savers) << c.answer;
}

// Ctrl-F8 on the choices screen of the built viewer: the box lists what
// was found, "r" picks the first, a typed path that does not exist is kept
// and reported, Esc with fewer than five found leaves no Street Atlas.
TEST(StreetAtlasFinder, BoxOnTheChoicesScreen) {
    FakeWine wine;
    wine.install("drive_c/Program Files/Street Atlas USA 8.0/sa8.exe");
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    std::vector<std::string> env = {"WINEPREFIX=" + wine.tmp.path};
    ViewerRun pick = runViewer(tmp.path, "F10 Ctrl-F8 \"r\" Enter F10 Alt-F4", env);
    EXPECT_NE(readFile(tmp.file("VELTRANO.PRF")).find("savers   C:\\progra~1\\street~1.0\\sa8.exe\n"), std::string::npos);
    bool listed = false, shown = false;
    for (const std::string& line : pick.log) {
        listed = listed || line.find("\"R - C:\\\\progra~1\\\\street~1.0\\\\sa8.exe\"") != std::string::npos;
        shown = shown || line.find("\"Street Atlas Versions Found\"") != std::string::npos;
    }
    EXPECT_TRUE(listed);
    EXPECT_TRUE(shown);

    ViewerRun typed = runViewer(tmp.path, "F10 Ctrl-F8 \"C:\\\\NONE\\\\SA5.EXE\" Enter F10 Alt-F4", env);
    EXPECT_NE(readFile(tmp.file("VELTRANO.PRF")).find("savers   C:\\NONE\\SA5.EXE\n"), std::string::npos);
    bool bad = false;
    for (const std::string& line : typed.log) bad = bad || line.find("\"BAD SA PATH\"") != std::string::npos;
    EXPECT_TRUE(bad);

    runViewer(tmp.path, "F10 Ctrl-F8 Esc F10 Alt-F4", env);
    EXPECT_NE(readFile(tmp.file("VELTRANO.PRF")).find("savers   \n"), std::string::npos);
    // The box takes 29 characters, and the line ends with the 29th: savers
    // keeps them all.
    runViewer(tmp.path, "F10 Ctrl-F8 \"C:\\\\SA\\\\STREETATLASPROGRAM8.EXE\" F10 Alt-F4", env);
    EXPECT_NE(readFile(tmp.file("VELTRANO.PRF")).find("savers   C:\\SA\\STREETATLASPROGRAM8.EXE\n"), std::string::npos)
        << readFile(tmp.file("VELTRANO.PRF"));
}

// The box with five versions found, while a path is typed: the fifth path
// stands wholly above the green field, and the typed text with its cursor
// wholly inside it. Positions from the box's layout: X = 79, inside of the
// light grey panel from (80, 70); paths at y 20 to 56, the prompt at 65, the
// field (316, 129)-(556, 140), its text at (6, 5) inside it.
TEST(StreetAtlasFinder, FieldAndTextsOfTheBoxDoNotCoverEachOther) {
    FakeWine wine;
    for (int v = 9; v >= 5; --v) wine.install("drive_c/atlas" + std::to_string(v) + "/sa" + std::to_string(v) + ".exe");
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    std::string shot = tmp.file("box.png");
    ViewerRun run = runViewer(tmp.path, "F10 Ctrl-F8 \"ab\" shot " + shot + " Esc Esc Alt-F4",
                              {"WINEPREFIX=" + wine.tmp.path});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::vector<int> screen = readScreenPng(shot);
    ASSERT_EQ(screen.size(), static_cast<std::size_t>(screenWidth * screenHeight));
    auto count = [&](int colour, int x1, int y1, int x2, int y2) {
        int n = 0;
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) n += screen[static_cast<std::size_t>(y) * screenWidth + x] == colour;
        return n;
    };
    // Set pixels of the bitmap glyphs of text, rows first to last.
    auto bits = [](const std::string& text, int first, int last) {
        int n = 0;
        for (unsigned char c : text)
            for (int r = first; r <= last; ++r) n += __builtin_popcount(bitmapGlyph(c)[static_cast<std::size_t>(r)]);
        return n;
    };
    // The field's inside is (317, 130)-(555, 139); the text "ab_" centred on
    // y 135 has its eight rows from 131 to 138.
    EXPECT_EQ(count(white, 317, 130, 555, 139), bits("ab_", 0, 7));
    EXPECT_EQ(count(white, 323, 138, 346, 138), bits("_", 7, 7));  // the cursor's row
    // The fifth path centred on y 126 (rows 122 to 129) above the field's
    // top edge at 129.
    const std::string fifth = "V - C:\\atlas5\\sa5.exe";
    EXPECT_EQ(count(black, 238, 122, 238 + 8 * static_cast<int>(fifth.size()), 128), bits(fifth, 0, 6));
    EXPECT_EQ(bits(fifth, 7, 7), 0);
}
