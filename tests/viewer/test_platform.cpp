// SPDX-License-Identifier: MIT
// The keyboard and mouse semantics, and the DOS services on Linux: the data
// folder, names matched without regard to case, mkdir/copy/delete, dates and
// attributes, programs started with an argument vector, open files, waits.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/keyboard.h"
#include "platform/viewer/mouse.h"
#include "tests/viewer/support.h"

// The script of this test process (support.cpp) read back as BIOS codes.
TEST(Keyboard, ScriptKeysComeAsBiosCodesAndClicksAsReleases) {
    const int expected[] = {0, scan::f1,    0, scan::altF4, 0,   scan::ctrlLeft, 0,        0x55,
                            'a', ' ', 'Z',  keyEnter,       keyEscape, keyBackspace, 0x85};
    for (int code : expected) {
        ASSERT_TRUE(keyWaiting());
        EXPECT_EQ(readKey(), code);
    }
    EXPECT_FALSE(keyWaiting());  // the click comes next: no key
    int x = 0, y = 0;
    EXPECT_EQ(mouseReleases(x, y), 1);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 200);
    EXPECT_EQ(mouseReleases(x, y), 0);
    EXPECT_EQ(readKey(), 0);
    EXPECT_EQ(readKey(), scan::down);
}

TEST(Mouse, DriverCounterShowsAndHides) {
    EXPECT_EQ(mouseReset(), 2);
    EXPECT_FALSE(mouseCursorVisible());
    mouseShow();
    EXPECT_TRUE(mouseCursorVisible());
    mouseShow();  // the counter stops at 0
    mouseHide();
    EXPECT_FALSE(mouseCursorVisible());
    mouseShow();
    EXPECT_TRUE(mouseCursorVisible());
    mouseHide();
    mouseHide();
    mouseShow();
    EXPECT_FALSE(mouseCursorVisible());
    mouseSetPosition(700, -5);
    int x = 0, y = 0;
    bool down = true;
    mousePosition(x, y, down);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 0);
}

TEST(DosServices, DataFolderStandsForPexo) {
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    std::string saved = savedXdg != nullptr ? savedXdg : "";
    setenv("XDG_DATA_HOME", "/somewhere/data", 1);
    EXPECT_EQ(dataFolder(), "/somewhere/data/veltrano");
    EXPECT_EQ(dataFolderPath("t2.txt"), "/somewhere/data/veltrano/t2.txt");
    unsetenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        EXPECT_EQ(dataFolder(), std::string(home) + "/.local/share/veltrano");
    }
    if (savedXdg != nullptr) setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

// An installed database folder (root's, mode 555) is as read-only as a CD-ROM
// for a user; root may write to it, so that case needs another user.
TEST(DosServices, AFolderTheUserMayNotWriteToCountsAsACdrom) {
    unsetenv("VELTRANO_CDROM");
    TempFolder dir;
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(cdromCheck().driveCount, 0);
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
        EXPECT_EQ(cdromCheck().driveCount, 1);
        chmod(dir.path.c_str(), 0755);
    }
    ASSERT_EQ(chdir(saved), 0);
}

TEST(DosServices, CdromCheckIsTheReadOnlyDatabaseFolder) {
    setenv("VELTRANO_CDROM", "1", 1);
    CdromInfo cd = cdromCheck();
    EXPECT_EQ(cd.driveCount, 1);
    EXPECT_EQ(cd.firstDrive, currentDrive());
    setenv("VELTRANO_CDROM", "0", 1);
    EXPECT_EQ(cdromCheck().driveCount, 0);
    unsetenv("VELTRANO_CDROM");
}

TEST(DosServices, NamesMatchWithoutRegardToCase) {
    TempFolder dir;
    writeFile(dir.file("Call.Idx"), "62  5\n");
    EXPECT_EQ(dosFileName(dir.file("CALL.IDX")), dir.file("Call.Idx"));
    EXPECT_EQ(dosFileName(dir.file("none.txt")), dir.file("none.txt"));
    std::FILE* f = openFile(dir.file("call.idx"), "r");
    ASSERT_NE(f, nullptr);
    closeFile(f);
    EXPECT_EQ(f, nullptr);
}

TEST(DosServices, MkdirCopyAndDeleteAreDirectCalls) {
    TempFolder dir;
    EXPECT_TRUE(makeDirectory(dir.file("a/b/c")));
    EXPECT_TRUE(makeDirectory(dir.file("a/b/c")));
    writeFile(dir.file("VELTRANO.PRF"), "metric    1\n");
    EXPECT_TRUE(copyFile(dir.file("Veltrano.prf"), dir.file("a/b/c")));
    EXPECT_EQ(readFile(dir.file("a/b/c/VELTRANO.PRF")), "metric    1\n");
    EXPECT_TRUE(copyFile(dir.file("VELTRANO.PRF"), dir.file("copy.txt")));
    EXPECT_EQ(readFile(dir.file("copy.txt")), "metric    1\n");
    EXPECT_FALSE(copyFile(dir.file("missing"), dir.file("copy2.txt")));
    EXPECT_TRUE(deleteFile(dir.file("COPY.TXT")));
    EXPECT_FALSE(fileExists(dir.file("copy.txt")));
    EXPECT_FALSE(deleteFile(dir.file("copy.txt")));
}

TEST(DosServices, DateStampsAndAttributes) {
    TempFolder dir;
    writeFile(dir.file("TVDADB.DAT"), "x\n");
    setFileDay(dir.file("TVDADB.DAT"), 2002, 3, 1);
    std::uint16_t date = 0;
    ASSERT_TRUE(fileDateStamp(dir.file("tvdadb.dat"), date));
    EXPECT_EQ(date, (22 << 9) | (3 << 5) | 1);
    EXPECT_FALSE(fileDateStamp(dir.file("none"), date));

    EXPECT_EQ(fileAttributes(dir.file("TVDADB.DAT")), 0x20);
    EXPECT_EQ(fileAttributes(dir.path), 0x10);
    EXPECT_EQ(fileAttributes(dir.file("none")), -1);
    ::chmod(dir.file("TVDADB.DAT").c_str(), 0444);
    EXPECT_EQ(fileAttributes(dir.file("TVDADB.DAT")) & 0x01, 0x01);
    EXPECT_TRUE(makeFileWritable(dir.file("TVDADB.DAT")));
    EXPECT_EQ(fileAttributes(dir.file("TVDADB.DAT")), 0x20);
}

TEST(DosServices, ProgramsRunFromAnArgumentVectorWithoutAShell) {
    TempFolder dir;
    EXPECT_EQ(runProgram({"true"}), 0);
    EXPECT_EQ(runProgram({"false"}), 1);
    EXPECT_EQ(runProgram({"/nonexistent/program"}), -1);
    // Shell syntax in an argument is only a name.
    std::string odd = dir.file("$(touch evil);touch evil2 `touch evil3`");
    EXPECT_EQ(runProgram({"touch", odd}), 0);
    EXPECT_TRUE(fileExists(odd));
    EXPECT_FALSE(fileExists("evil"));
    EXPECT_FALSE(fileExists(dir.file("evil")));
    EXPECT_FALSE(fileExists(dir.file("evil2")));
}

TEST(DosServices, FilesLeftOpenAreClosedTogether) {
    TempFolder dir;
    writeFile(dir.file("a"), "1");
    closeAllFiles();
    std::FILE* a = openFile(dir.file("a"), "rb");
    std::FILE* b = openFile(dir.file("b"), "wb");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::FILE* c = openFile(dir.file("a"), "rb");
    closeFile(c);
    EXPECT_EQ(closeAllFiles(), 2);
    EXPECT_EQ(closeAllFiles(), 0);
}

TEST(DosServices, WaitsTakeVirtualTimeAndAreLogged) {
    newLogLines();
    waitSeconds(15);
    std::vector<std::string> lines = newLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "wait 15");
}

TEST(Console, TextWrittenWhileGraphicsAreShownAppearsAtTheTextCursor) {
    startInProcessScreen();
    // Earlier tests of this process may have written on the same screen:
    // put the cursor at the top left first.
    consoleGotoXY(1, 1);
    consolePrint("\nA");
    // Row 1 of the 8 x 16 cells: the glyph's top row at y 16 + 4, lit in columns 2 to 4.
    EXPECT_EQ(framebuffer()[20 * screenWidth + 2], lightGrey);
    EXPECT_EQ(framebuffer()[20 * screenWidth + 1], black);
    EXPECT_EQ(framebuffer()[4 * screenWidth + 2], black);
    std::vector<std::string> lines = newLogLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "console cursor 1 1");
    EXPECT_EQ(lines[1], "console \"\\nA\"");
}
