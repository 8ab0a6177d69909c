// SPDX-License-Identifier: MIT
// The viewer's data: damaged numbers in records, the service line of
// low-power TV, the further cells of a wide geographic search, a comments
// file without line ends, the database folder (argument, VELTRANO_DB, an
// installed folder) and a database replaced under the running viewer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/viewer/dos.h"
#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/database/counts.h"
#include "viewer/database/search.h"
#include "viewer/ui/details.h"
#include "viewer/ui/list_display.h"
#include "viewer/ui/screen.h"
#include "viewer/ui/viewer_state.h"

namespace {

bool anyTextHolds(const std::vector<std::string>& log, const std::string& what) {
    for (const std::string& line : log) {
        LoggedText t;
        if (!parseLoggedText(line, t)) continue;
        std::string lower;
        for (char c : t.text) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        if (lower.find(what) != std::string::npos) return true;
    }
    return false;
}

// The rows without their distance column (a city's centre moves when a
// damaged record is left out of it).
std::vector<std::string> rowTexts(const std::vector<ListRow>& rows) {
    std::vector<std::string> out;
    for (const ListRow& r : rows) {
        std::size_t a = r.text.find('|', r.text.find('|', r.text.find('|') + 1) + 1);
        std::size_t b = r.text.find('|', a + 1);
        out.push_back(r.text.substr(0, a) + r.text.substr(b));
    }
    return out;
}

std::vector<std::string> without(std::vector<std::string> rows, const std::string& call) {
    std::vector<std::string> out;
    for (const std::string& r : rows)
        if (r.find("|" + call + " ") == std::string::npos) out.push_back(r);
    return out;
}

std::string realFolder(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    std::string out = real != nullptr ? real : path;
    std::free(real);
    return out;
}

}  // namespace

// A latitude, longitude or ERP that is not finite marks a damaged record:
// the city, coordinate and channel searches leave it out (and the city's
// centre is not made of it); the call search lists it with its numbers blank.
TEST(ViewerData, DamagedNumbersAreSkippedAndShownBlank) {
    TempFolder good, damaged;
    writeHandDatabase(good.path);
    writeHandDatabase(damaged.path);
    std::vector<HandRecord> records = handRecords;
    records[1].lat = std::numeric_limits<float>::quiet_NaN();  // WSPB, TV channel 7
    records[2].erp = std::numeric_limits<float>::infinity();  // WSPC, FM 88.1
    records[0].lon = -std::numeric_limits<float>::infinity();  // WSPA, FM 94.3
    writeFile(damaged.file("TVFMDATA.DTA"), recordFile(records));

    struct Case {
        const char* script;
        std::vector<const char*> left;  // the damaged calls the good run lists
    };
    const Case cases[] = {
        {"F4 \"md\" Enter \"spring\" Enter Alt-F4", {"WSPB", "WSPC", "WSPA"}},
        {"F5 \"39 33.0 N 76 30.0 W\" Enter Alt-F4", {"WSPB", "WSPC", "WSPA"}},
        {"F5 \"7\" Enter Alt-F4", {"WSPB"}},
        {"F5 \"88.1\" Enter Alt-F4", {"WSPC"}},
    };
    for (const Case& c : cases) {
        ViewerRun a = runViewer(good.path, c.script);
        ViewerRun b = runViewer(damaged.path, c.script);
        ASSERT_EQ(b.exitStatus, 0) << b.err;
        std::vector<std::string> expected = rowTexts(loggedListRows(a.log));
        for (const char* call : c.left) {
            ASSERT_NE(without(expected, call), expected) << c.script << " lists no " << call;
            expected = without(expected, call);
        }
        EXPECT_EQ(rowTexts(loggedListRows(b.log)), expected) << c.script;
        EXPECT_FALSE(anyTextHolds(b.log, "nan")) << c.script;
        EXPECT_FALSE(anyTextHolds(b.log, "inf")) << c.script;
    }

    // Found by its call, a damaged record is listed; no number of it shows
    // as "nan" or "inf": the ERP line keeps its label, position, locator and
    // distances are blank.
    for (const char* call : {"wspb", "wspc", "wspa"}) {
        ViewerRun run = runViewer(damaged.path, std::string("F5 \"") + call + "\" Enter Alt-F4");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_FALSE(loggedListRows(run.log).empty()) << call;
        EXPECT_FALSE(anyTextHolds(run.log, "nan")) << call;
        EXPECT_FALSE(anyTextHolds(run.log, "inf")) << call;
    }
    ViewerRun run = runViewer(damaged.path, "F5 \"wspc\" Enter Alt-F4");
    EXPECT_TRUE(loggedTextSeen(run.log, "Max ERP")) << "WSPC's ERP line";
    run = runViewer(damaged.path, "F5 \"wspb\" Enter Alt-F4");
    ASSERT_EQ(loggedListRows(run.log).size(), 1u);
    EXPECT_EQ(loggedListRows(run.log)[0].text, "  7+   | |WSPB  |      |MD SPRINGDALE         ") << "a blank distance";
}

// The service line: "L" on a TV record is low-power TV; on an FM record it
// stays low-power FM; Class A TV keeps its name.
TEST(ViewerData, ServiceLineOfLowPowerTv) {
    struct Case {
        int record;
        const char* kind;
        const char* call;
        const char* service;
    };
    const Case cases[] = {
        {7, "L  ", "wdtv", "Low Power TV"},
        {8, "L C", "wlpf", "Low Power FM"},
        {7, "C  ", "wdtv", "TV Class A"},
        {7, "V  ", "wdtv", "Full Service"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        writeHandDatabase(folder.path);
        std::vector<HandRecord> records = handRecords;
        records[static_cast<std::size_t>(c.record)].kind = c.kind;
        writeFile(folder.file("TVFMDATA.DTA"), recordFile(records));
        ViewerRun run = runViewer(folder.path, std::string("F5 \"") + c.call + "\" Enter Alt-F4");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        // The service word at (10, 68) of the details panel from (0, 331).
        bool seen = false;
        for (const std::string& line : run.log) {
            LoggedText t;
            if (parseLoggedText(line, t) && t.x == 11 && t.y == 400) {
                EXPECT_EQ(t.text, c.service) << c.call << " " << c.kind;
                seen = true;
            }
        }
        EXPECT_TRUE(seen) << c.call;
    }
}

// The cells a geographic collection reads after those of its margin: every
// further cell holding a position within the radius at 90 and 50 miles a
// degree, nearest first (distances worked out by hand in the comments).
TEST(ViewerData, FurtherCellsWithinTheRadius) {
    struct Case {
        float lat, lon, radius, margin;
        std::vector<std::string> further;
    };
    const Case cases[] = {
        // 40.75 N 74 W, 150 miles: the margin's cells are 40072, 36072,
        // 40076, 36076; 40068 lies 2 degrees west of the centre's longitude
        // (100 miles), 36068 0.75 degrees south as well (120.6); 44072
        // (3.25 degrees, 292.5) and 40080 (6 degrees, 300) lie beyond.
        {40.75f, 74.0f, 150.0f, 2.0f, {"40068", "36068"}},
        // Where the margin's cells hold the radius, nothing further.
        {41.5f, 75.0f, 80.0f, 2.0f, {}},
        {43.9f, 75.0f, 80.0f, 2.0f, {}},
        {18.4f, 66.0f, 25.0f, 1.0f, {}},
        {39.5f, 76.5f, 25.0f, 1.0f, {}},
        // 19.5 N 155.5 W (Hawaii) at 100 miles: cell 00000 holds everything
        // below 20 degrees; 20152 begins half a degree north (45 miles),
        // 20156 half a degree west of that as well (51.5).
        {19.5f, 155.5f, 100.0f, 2.0f, {"20152", "20156"}},
        // 22 N 80 W (the Florida Straits) at 250 miles: cell 00000 (below 20
        // degrees) lies 2 degrees south (180 miles), 20072 and 20084 4 degrees
        // of longitude away (200); 24072 and 24084 (269) and 28080 (540) beyond.
        {22.0f, 80.0f, 250.0f, 2.0f, {"00000", "20072", "20084"}},
    };
    for (const Case& c : cases) {
        std::string part[9];
        int n = geoCellKeys(c.lat, c.lon, c.margin, part);
        std::vector<std::string> further;
        geoFurtherCellKeys(c.lat, c.lon, c.radius, part, n, further);
        EXPECT_EQ(further, c.further) << c.lat << " " << c.lon << " " << c.radius;
    }
}

namespace {

// A comments file of 4 GiB of zero bytes, no line end in it, read through
// a stream that counts what is read.
struct ZeroFile {
    std::uint64_t size = std::uint64_t(1) << 32;
    std::uint64_t at = 0;
    std::uint64_t read = 0;
};

ssize_t zeroRead(void* cookie, char* buffer, size_t size) {
    auto* z = static_cast<ZeroFile*>(cookie);
    std::uint64_t n = std::min<std::uint64_t>(size, z->size - std::min(z->at, z->size));
    std::fill(buffer, buffer + n, '\0');
    z->at += n;
    z->read += n;
    return static_cast<ssize_t>(n);
}

int zeroSeek(void* cookie, off64_t* offset, int whence) {
    auto* z = static_cast<ZeroFile*>(cookie);
    std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<std::int64_t>(z->at) : static_cast<std::int64_t>(z->size);
    std::int64_t to = base + *offset;
    if (to < 0) return -1;
    z->at = static_cast<std::uint64_t>(to);
    *offset = to;
    return 0;
}

}  // namespace

// The station's comment is looked for within a bound of reading whatever the
// file's size: each probe reads a few kilobytes, not the rest of the file.
TEST(ViewerData, CommentsFileWithoutLineEndsIsReadWithinABound) {
    ZeroFile zero;
    cookie_io_functions_t io{zeroRead, nullptr, zeroSeek, nullptr};
    std::FILE* f = fopencookie(&zero, "rb", io);
    ASSERT_NE(f, nullptr);
    std::string line;
    EXPECT_FALSE(findStationComment(f, 4321, line));
    std::fclose(f);
    EXPECT_LT(zero.read, std::uint64_t(4) << 20) << "bytes read";
}

// The database folder: the argument, else VELTRANO_DB, else the current
// folder. Without a database there the viewer names the folder, the
// installed database and the builder, then stops as for a missing CALL.IDX.
TEST(ViewerData, DatabaseFolderFromTheArgumentOrVeltranoDb) {
    TempFolder dir;
    ::mkdir(dir.file("db").c_str(), 0777);
    ::mkdir(dir.file("other").c_str(), 0777);
    writeSmallDatabase(dir.file("db"), 10);
    writeSmallDatabase(dir.file("other"), 20);
    ::mkdir(dir.file("empty").c_str(), 0777);
    const std::string here = realFolder(dir.path);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string found;  // the first start-up line, or the missing folder
        bool present;
    };
    const Case cases[] = {
        {{"db"}, {}, "\nNumber of records in TVFMDATA.DTA 11", true},
        {{dir.file("other")}, {}, "\nNumber of records in TVFMDATA.DTA 21", true},
        {{}, {"VELTRANO_DB=" + dir.file("db")}, "\nNumber of records in TVFMDATA.DTA 11", true},
        {{"other"}, {"VELTRANO_DB=" + dir.file("db")}, "\nNumber of records in TVFMDATA.DTA 21", true},
        {{}, {}, here, false},
        {{"nowhere"}, {}, here + "/nowhere", false},
        {{}, {"VELTRANO_DB=" + dir.file("empty")}, dir.file("empty"), false},
    };
    for (const Case& c : cases) {
        ViewerRun run = runViewer(dir.path, "", c.env, c.args);
        if (c.present) {
            EXPECT_EQ(run.out.substr(0, c.found.size()), c.found) << run.out;
            continue;
        }
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.out, "\nNo station database in " + c.found + "." +
                               "\nThe installed one: veltrano /usr/share/veltrano/db"
                               "\nTo build your own: veltrano-dbbuild --fm-text FM.TXT --tv-csv TV.CSV -o DIR,"
                               "\nthen veltrano DIR (or VELTRANO_DB=DIR veltrano).\n\n\nCan't open CALL.IDX file.");
    }
    ViewerRun run = runViewer(dir.path, "", {}, {"db", "other"});
    EXPECT_EQ(run.exitStatus, 2);
    run = runViewer(dir.path, "", {}, {"--db"});
    EXPECT_EQ(run.exitStatus, 2);
}

// A database folder the user does not own (or may not write to) is an
// installed one: the profile goes to the user's data folder, never into it.
TEST(ViewerData, AFolderNotTheUsersKeepsTheProfileInTheDataFolder) {
    TempFolder dir;
    ::mkdir(dir.file("db").c_str(), 0777);
    writeSmallDatabase(dir.file("db"), 10);
    if (geteuid() == 0) {
        ASSERT_EQ(::chown(dir.file("db").c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::chmod(dir.file("db").c_str(), 0555), 0);
    }
    ViewerRun run = runViewer(dir.path, "Alt-F4", {}, {"db"});
    ::chmod(dir.file("db").c_str(), 0755);
    if (geteuid() == 0) ::chown(dir.file("db").c_str(), 0, 0);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_FALSE(fileExists(dir.file("db/VELTRANO.PRF")));
    EXPECT_FALSE(fileExists(dir.file("db/Veltrano.prf")));
    EXPECT_TRUE(fileExists(dir.file("data/veltrano/Veltrano.prf")) || fileExists(dir.file("data/veltrano/VELTRANO.PRF")));
}

// The CD-ROM check of a database folder: the user's own writable folder is
// none; one the user does not own, may not write to, or under /usr is.
TEST(ViewerData, CdromCheckOfTheDatabaseFolder) {
    unsetenv("VELTRANO_CDROM");
    TempFolder dir;
    ::mkdir(dir.file("own").c_str(), 0777);
    ::mkdir(dir.file("other").c_str(), 0777);
    ::mkdir(dir.file("locked").c_str(), 0555);
    ASSERT_EQ(::symlink("/usr/share", dir.file("link").c_str()), 0);
    bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(dir.file("other").c_str(), 65534, 65534), 0);
    }
    struct Case {
        std::string folder;
        int drives;
    };
    const Case cases[] = {
        {dir.file("own"), 0},
        {dir.file("other"), root ? 1 : 0},
        {dir.file("locked"), root ? 0 : 1},
        {"/usr/share", 1},
        {"/usr", 1},
        {dir.file("link"), 1},
    };
    for (const Case& c : cases) {
        setDatabaseFolder(c.folder);
        EXPECT_EQ(cdromCheck().driveCount, c.drives) << c.folder;
    }
    setDatabaseFolder("");
    ::chmod(dir.file("locked").c_str(), 0755);
}

namespace {

std::string builderProgram() {
    std::string program = VELTRANO_PROGRAM;
    std::string build = program.substr(0, program.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    return build + "/tools/dbbuild/veltrano-dbbuild";
}

std::string fmLine(const std::string& call, const std::string& city, int id) {
    return call + "|88.1|FM|201|ND|A|LIC|" + city + "|MD|US|BLH-20061207IAF|3.0|3.0|100.0|100.0|" + std::to_string(id) +
           "|N|39|19|47.0|W|76|44|29.3|LICENSEE|0.00|0.00|0.00|100.0|100.0|-|-|-|-|" + std::to_string(id) + "\n";
}

}  // namespace

// The builder replaces the database folder under a viewer that runs in it:
// the viewer opens its files by the folder's path and counts the database
// again when CALL.IDX has changed, so that the next search reads the new one.
TEST(ViewerData, ADatabaseReplacedUnderTheViewerIsReadAgain) {
    if (!fileExists(builderProgram())) GTEST_SKIP() << "veltrano-dbbuild is not built";
    TempFolder dir;
    writeFile(dir.file("one.txt"), fmLine("WAAA", "ALPHA", 1));
    writeFile(dir.file("two.txt"), fmLine("WAAA", "ALPHA", 1) + fmLine("WBBB", "BETA", 2) + fmLine("WBBC", "BETA", 3));
    const std::string db = dir.file("db");
    ASSERT_EQ(runToFile({builderProgram(), "--fm-pipe", dir.file("one.txt"), "-o", db}, "/dev/null"), 0);

    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(db.c_str()), 0);
    startInProcessScreen();
    setDatabaseFolder(db);
    ViewerState& v = viewerState;
    ASSERT_TRUE(loadDatabaseCounts(v.databaseCounts));
    EXPECT_EQ(v.databaseCounts.lastRecordIndex, 0);
    const SearchDisplay display{plainStatusLine1, selectListPanel};
    EXPECT_FALSE(searchCall(display, "WB", 2));

    ASSERT_EQ(runToFile({builderProgram(), "--fm-pipe", dir.file("two.txt"), "-o", db}, "/dev/null"), 0);
    clearStationList();
    EXPECT_TRUE(searchCall(display, "WB", 2));
    EXPECT_EQ(v.databaseCounts.lastRecordIndex, 2);
    EXPECT_EQ(v.stationList.listCount, 2);
    closeAllFiles();
    setDatabaseFolder("");
    ASSERT_EQ(chdir(saved), 0);
}
