// SPDX-License-Identifier: MIT
// Database and profile names that are no regular file (a FIFO, a device, a
// folder) or are huge: every open takes only a regular file and answers at
// once, the rest is as for a missing file; the start-up counts read no more
// than their counts can hold; copies and the profile replace only regular
// files. The in-process tests arm an alarm, so that an open that waits ends
// the test instead of holding it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/viewer/dos.h"
#include "tests/viewer/export_fixture.h"
#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/database/counts.h"
#include "viewer/export/profile.h"

namespace {

struct Alarm {
    Alarm() { ::alarm(120); }
    ~Alarm() { ::alarm(0); }
};

bool isFifo(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A sparse file of 4 GB of zero bytes.
void makeHuge(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4LL * 1024 * 1024 * 1024), 0);
    ::close(fd);
}

// Makes name a FIFO, a link to /dev/zero or a folder.
enum class Odd { fifo, zero, folder };
void makeOdd(const std::string& path, Odd kind) {
    std::remove(path.c_str());
    switch (kind) {
    case Odd::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Odd::zero: ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); break;
    case Odd::folder: ASSERT_EQ(::mkdir(path.c_str(), 0755), 0); break;
    }
}

}  // namespace

TEST(OddFiles, OpenTakesOnlyRegularFiles) {
    Alarm alarm;
    TempFolder tmp;
    makeOdd(tmp.file("fifo"), Odd::fifo);
    makeOdd(tmp.file("zero"), Odd::zero);
    makeOdd(tmp.file("folder"), Odd::folder);
    writeFile(tmp.file("plain"), "abc");
    ASSERT_EQ(::symlink("plain", tmp.file("link").c_str()), 0);
    for (const char* name : {"fifo", "zero", "folder"}) {
        for (const char* mode : {"rb", "wb"}) {
            std::FILE* f = openFile(tmp.file(name), mode);
            EXPECT_EQ(f, nullptr) << name << " " << mode;
            closeFile(f);
        }
    }
    std::FILE* f = openFile(tmp.file("plain"), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'a');
    closeFile(f);
    f = openFile(tmp.file("link"), "rb");  // read through a link
    EXPECT_NE(f, nullptr);
    closeFile(f);
    f = openFile(tmp.file("link"), "wb");  // never written through one
    EXPECT_EQ(f, nullptr);
    closeFile(f);
    EXPECT_EQ(readFile(tmp.file("plain")), "abc");
    f = openFile(tmp.file("plain"), "wb");  // a regular file is emptied and written
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fputs("x", f), 1);
    closeFile(f);
    EXPECT_EQ(readFile(tmp.file("plain")), "x");
    std::uint16_t date = 0;
    EXPECT_FALSE(fileDateStamp(tmp.file("fifo"), date));
    EXPECT_TRUE(isFifo(tmp.file("fifo")));
}

// The counted files as FIFOs, devices and folders count nothing and have no
// date; as 4 GB files of zero bytes (no line end) they count as many reads as
// their counts hold: 65535 comment lines of 997 characters, 32767 antenna
// lines. CALL.IDX as a FIFO is a missing CALL.IDX.
TEST(OddFiles, StartupCountsOfOddAndHugeFiles) {
    Alarm alarm;
    for (Odd kind : {Odd::fifo, Odd::zero, Odd::folder}) {
        TempFolder tmp;
        writeSmallDatabase(tmp.path, 10);
        for (const char* name : {"FMCMNTS.DAT", "FMFXDA.DAT", "TVDADB.DAT"}) makeOdd(tmp.file(name), kind);
        InFolder cwd(tmp.path);
        DatabaseCounts counts;
        ASSERT_TRUE(loadDatabaseCounts(counts));
        EXPECT_EQ(counts.lastRecordIndex, 10);
        EXPECT_EQ(counts.commentCount, 0);
        EXPECT_EQ(counts.longestComment, 0);
        EXPECT_EQ(counts.fmAntennaCount, 0);
        EXPECT_EQ(counts.tvAntennaCount, 0);
        EXPECT_EQ(counts.antennaFileDate, 0);
        EXPECT_EQ(counts.commentFileDate, 0);
        makeOdd(tmp.file("CALL.IDX"), kind);
        EXPECT_FALSE(loadDatabaseCounts(counts));
    }
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    for (const char* name : {"FMCMNTS.DAT", "FMFXDA.DAT", "TVDADB.DAT"}) makeHuge(tmp.file(name));
    InFolder cwd(tmp.path);
    DatabaseCounts counts;
    ASSERT_TRUE(loadDatabaseCounts(counts));
    EXPECT_EQ(counts.commentCount, 65535);
    EXPECT_EQ(counts.longestComment, 997);
    EXPECT_EQ(counts.fmAntennaCount, 32767);
    EXPECT_EQ(counts.tvAntennaCount, 32767);
}

// A profile that is no regular file is read as no profile and never written:
// the save at quit stops the program with its message, the FIFO left as it is.
TEST(OddFiles, ProfileThatIsNoRegularFile) {
    {
        Alarm alarm;
        TempFolder tmp;
        InFolder cwd(tmp.path);
        for (Odd kind : {Odd::fifo, Odd::zero, Odd::folder}) {
            makeOdd(tmp.file("VELTRANO.PRF"), kind);
            viewerState = ViewerState{};
            viewerState.metric = 7;
            loadProfile();
            EXPECT_EQ(viewerState.metric, 7);  // not reset as a found profile would do
            std::remove(tmp.file("VELTRANO.PRF").c_str());
            ::rmdir(tmp.file("VELTRANO.PRF").c_str());
        }
    }
    TempFolder tmp;
    writeSmallDatabase(tmp.path, 10);
    makeOdd(tmp.file("VELTRANO.PRF"), Odd::fifo);
    ViewerRun run = runViewer(tmp.path, "Alt-F4");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.find("VELTRANO.PRF found"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\n\n\nCan't open profile save file [HD]."), std::string::npos) << run.out;
    EXPECT_TRUE(isFifo(tmp.file("VELTRANO.PRF")));
}

// A copy replaces a regular file by renaming a finished one over it (its
// permissions kept, made writable) and leaves a FIFO alone; a FIFO as the
// source copies nothing.
TEST(OddFiles, CopyReplacesOnlyRegularFiles) {
    Alarm alarm;
    TempFolder tmp;
    writeFile(tmp.file("from"), "new content");
    writeFile(tmp.file("to"), "old");
    ::chmod(tmp.file("to").c_str(), 0444);
    struct stat before {};
    ASSERT_EQ(::stat(tmp.file("to").c_str(), &before), 0);
    ASSERT_TRUE(copyFile(tmp.file("from"), tmp.file("to")));
    EXPECT_EQ(readFile(tmp.file("to")), "new content");
    struct stat after {};
    ASSERT_EQ(::stat(tmp.file("to").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file, renamed over the old one
    EXPECT_EQ(after.st_mode & 0777, 0644u);
    makeOdd(tmp.file("fifo"), Odd::fifo);
    EXPECT_FALSE(copyFile(tmp.file("from"), tmp.file("fifo")));
    EXPECT_TRUE(isFifo(tmp.file("fifo")));
    EXPECT_FALSE(copyFile(tmp.file("fifo"), tmp.file("to")));
    EXPECT_EQ(readFile(tmp.file("to")), "new content");
    // Nothing is left beside them.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path)) entries += e.is_symlink() ? 0 : 1;
    EXPECT_EQ(entries, 3);
}

// The searches' files as FIFOs and devices: the messages of a missing file.
TEST(OddFiles, SearchFilesThatAreNoRegularFile) {
    struct Case {
        const char* file;
        Odd kind;
        const char* keys;
        const char* message;
    };
    const Case cases[] = {
        {"TVFMDATA.DTA", Odd::fifo, "F4 \"md\" Enter \"spring\" Enter", "\n\n\nCan't open TVFMDATA.DTA file."},
        {"TVFMDATA.DTA", Odd::zero, "F5 \"94.3\" Enter", "\n\n\nCan't find TVFMDATA.DTA file"},
        {"STATE.IDX", Odd::fifo, "F4 \"md\" Enter \"spring\" Enter", "Can't open STATE.IDX file."},
        {"GEO.IDX", Odd::zero, "F5 \"39 35.0 N 76 30.0 W\" Enter", "Can't open GEO.IDX file."},
        {"FREQ.IDX", Odd::folder, "F5 \"94.3\" Enter", "Can't open FREQ.IDX file."},
        {"CALL.IDX", Odd::fifo, "F5 \"wbz\" Enter", "\n\n\nCan't open CALL.IDX file."},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        writeHandDatabase(tmp.path);
        makeOdd(tmp.file(c.file), c.kind);
        ViewerRun run = runViewer(tmp.path, std::string(c.keys) + " Alt-F4");
        EXPECT_EQ(run.exitStatus, 0) << c.file << run.err;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << c.file << ": " << run.out;
    }
}
