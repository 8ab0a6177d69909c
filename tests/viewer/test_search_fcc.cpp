// SPDX-License-Identifier: MIT
// The call and channel searches on databases built by veltrano-dbbuild: the
// team's sample (data/sample) and the FCC's FM query output in the folder
// VELTRANO_FCC_DIR (skipped when absent). The expected rows come from the
// input files themselves, read here by their own columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <set>

#include <sys/stat.h>

#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"

namespace {

std::string builderPath() {
    std::string program = VELTRANO_PROGRAM;
    std::string build = program.substr(0, program.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    return build + "/tools/dbbuild/veltrano-dbbuild";
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string padded(const std::string& s, std::size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// A row without its distance column: "freq|symbol|call|place".
std::string withoutDistance(const std::string& row) {
    std::size_t a = row.find('|', row.find('|', row.find('|') + 1) + 1);
    std::size_t b = row.find('|', a + 1);
    return row.substr(0, a) + row.substr(b);
}

std::multiset<std::string> loggedRowsWithoutDistance(const ViewerRun& run) {
    std::multiset<std::string> out;
    for (const ListRow& r : loggedListRows(run.log)) out.insert(withoutDistance(r.text));
    return out;
}

bool buildDatabase(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> argv{builderPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("-o");
    argv.push_back(folder);
    return runToFile(argv, "/dev/null") == 0;
}

char symbolOfStatus(const std::string& fccStatus) {
    if (fccStatus == "LIC") return ' ';
    if (fccStatus == "APP") return '@';
    if (fccStatus == "CP" || fccStatus == "CP MOD") return '+';
    return '?';
}

}  // namespace

TEST(SearchBuilt, SampleCallSearch) {
    if (!fileExists(builderPath())) GTEST_SKIP() << "veltrano-dbbuild is not built: " << builderPath();
    TempFolder folder;
    const std::string sample = std::string(VELTRANO_SOURCE_DIR) + "/data/sample/";
    ASSERT_TRUE(buildDatabase({"--fm-pipe", sample + "fm-stations.txt"}, folder.file("db")));
    // Every FM station of the sample whose call starts with WZ: frequency,
    // class, status symbol, call, state and city from the pipe fields.
    std::multiset<std::string> expected;
    std::ifstream in(sample + "fm-stations.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::size_t p = 0;
        while (true) {
            std::size_t q = line.find('|', p);
            f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
            p = q + 1;
        }
        if (f.size() < 9 || f[0].compare(0, 2, "WZ") != 0) continue;
        char freq[16];
        std::snprintf(freq, sizeof freq, "%5.1f", std::atof(f[1].c_str()));
        std::string symbol(1, f[2] == "FS" ? '^' : f[2] == "FA" ? '@' : f[2] == "FR" ? '#' : symbolOfStatus(f[6]));
        expected.insert(std::string(freq) + padded(f[5], 2) + "|" + symbol + "|" + padded(f[0], 6) + "|" + f[8] +
                        " " + padded(f[7], 19));
    }
    ASSERT_FALSE(expected.empty());
    ViewerRun run = runViewer(folder.file("db"), "F5 \"wz\" Enter Alt-F4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(loggedRowsWithoutDistance(run), expected);
    // Sorted by call letters.
    std::vector<ListRow> rows = loggedListRows(run.log);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1].text.substr(rows[i - 1].text.find('|', 8) + 1, 5),
                  rows[i].text.substr(rows[i].text.find('|', 8) + 1, 5));
}

TEST(SearchBuilt, FccCallSearch) {
    const std::string fcc = std::string(VELTRANO_FCC_DIR) + "/";
    for (const char* name : {"fm-query-87.9-89.3.txt", "tv-post-auction.csv"})
        if (!fileExists(fcc + name)) GTEST_SKIP() << "the FCC's records are not in " << fcc << " (no " << name << ")";
    if (!fileExists(builderPath())) GTEST_SKIP() << "veltrano-dbbuild is not built: " << builderPath();
    TempFolder folder;
    ASSERT_TRUE(buildDatabase({"--fm-text", fcc + "fm-query-87.9-89.3.txt", "--tv-csv", fcc + "tv-post-auction.csv"},
                              folder.file("db")));
    // The 400-byte records of the FM query output whose call sign is KSFH.
    const std::string text = readFile(fcc + "fm-query-87.9-89.3.txt");
    std::multiset<std::string> expected;
    for (std::size_t at = 0; at + 400 <= text.size(); at += 400) {
        std::string r = text.substr(at, 400);
        if (trim(r.substr(1, 13)) != "KSFH") continue;
        char freq[16];
        std::snprintf(freq, sizeof freq, "%5.1f", std::atof(r.substr(14, 6).c_str()));
        expected.insert(std::string(freq) + padded(trim(r.substr(60, 4)), 2) + "|" +
                        std::string(1, symbolOfStatus(trim(r.substr(68, 8)))) + "|KSFH  |" + trim(r.substr(102, 4)) +
                        " " + padded(trim(r.substr(76, 26)), 19));
    }
    ASSERT_FALSE(expected.empty());
    ViewerRun run = runViewer(folder.file("db"), "F5 \"ksfh\" Enter Alt-F4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(loggedRowsWithoutDistance(run), expected);
    EXPECT_EQ(loggedStatusLine(run.log), "Call Search for All Stations    Distance ref below is not yet set");
}

// A city search keeps its city and state for every reader, through the keys
// on the sample database with the built converter: the details panel's
// "From:" label (22, 108 in the panel from (1, 332)), row 14 of the choices
// screen (50, 196 in the panel from (160, 50)), the export's map name, two
// city exports in a row, the profile saved at quit; a coordinate search
// leaves them, and one off the map searches no cell.
TEST(SearchBuilt, CitySearchKeepsItsCityAndState) {
    if (!fileExists(builderPath())) GTEST_SKIP() << "veltrano-dbbuild is not built: " << builderPath();
    std::string program = VELTRANO_PROGRAM;  // <build>/viewer/veltrano
    std::string build = program.substr(0, program.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    ASSERT_TRUE(fileExists(build + "/qarn"));
    TempFolder folder;
    const std::string sample = std::string(VELTRANO_SOURCE_DIR) + "/data/sample/";
    std::string db = folder.file("db");
    ASSERT_TRUE(buildDatabase({"--fm-pipe", sample + "fm-stations.txt", "--tv-pipe", sample + "tv-stations.txt"}, db));
    std::string atlas = folder.file("atlas");
    ASSERT_EQ(::mkdir(atlas.c_str(), 0777), 0);
    writeFile(atlas + "/sa5.exe", "");
    writeFile(db + "/VELTRANO.PRF", "savers   " + atlas + "/sa5.exe\n");
    std::vector<std::string> env = {"PATH=" + build + ":/usr/bin:/bin"};

    ViewerRun run = runViewer(db, "F4 \"md\" Enter \"balt\" Enter F10 Esc F6 F4 \"co\" Enter \"denv\" Enter F6 "
                                  "F5 \"39 00.0 N 77 00.0 W\" Enter F5 \"4221.5 N 07103.6 W\" Enter Alt-F4", env);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_GE(findLine(run.log, "text 23 440 colour 15 bitmap 1 left centre \"MD BALTIMORE\""), 0);
    EXPECT_GE(findLine(run.log, "text 210 246 colour 0 small 4 left centre \"MD BALTIMORE\""), 0);
    EXPECT_GE(findLine(run.log, "text 23 440 colour 15 bitmap 1 left centre \"CO DENVER\""), 0);
    std::string baltimore = atlas + "/VBALTIMO.sa5", denver = atlas + "/VDENVER_.sa5";
    ASSERT_TRUE(fileExists(baltimore));
    ASSERT_TRUE(fileExists(denver));
    EXPECT_NE(readFile(baltimore), readFile(denver));
    EXPECT_EQ(findLine(run.log, "run " + build + "/qarn -i ./t2.txt -o " + atlas + "/V_______.sa5"), -1);
    // The Baltimore map holds Baltimore's stations, not Denver's.
    std::string listing = runCapture({build + "/qarn", "-i", baltimore, "-a"});
    EXPECT_NE(listing.find(" N39 "), std::string::npos) << listing;
    EXPECT_EQ(listing.find(" W104 "), std::string::npos) << listing;
    std::string profile = readFile(db + "/VELTRANO.PRF");
    EXPECT_NE(profile.find("city     DENVER\nstate    CO\n"), std::string::npos) << profile;
    EXPECT_NE(profile.find("lattot   39.0000000\nlongtot  77.0000000\n"), std::string::npos) << profile;
    for (const std::string& line : run.log) EXPECT_EQ(line.find("Searching 00000"), std::string::npos) << line;
}

namespace {

bool haveFcc(const std::string& fcc, std::initializer_list<const char*> names, std::string& missing) {
    for (const char* name : names)
        if (!fileExists(fcc + name)) {
            missing = name;
            return false;
        }
    return true;
}

// The call sign drawn at (160, 10) of the details panel from (0, 331), the
// last one of the log, and the service word at (10, 68).
std::string loggedDetailsText(const std::vector<std::string>& log, int x, int y) {
    std::string last;
    for (const std::string& line : log) {
        LoggedText t;
        if (parseLoggedText(line, t) && t.x == x + 1 && t.y == y + 332) last = t.text;
    }
    return last;
}

// The call letters of a record of TVFMDATA.DTA (two words of three
// characters: space , . - 0-9 A-Z), and its position.
std::string recordCall(const std::string& data, std::size_t at) {
    static const char alphabet[] = " ,.-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string call;
    for (int w = 0; w < 2; ++w) {
        unsigned v = static_cast<unsigned char>(data[at + 32 + 2 * w]) | static_cast<unsigned char>(data[at + 33 + 2 * w]) << 8;
        for (unsigned c : {v / 1600, v % 1600 / 40, v % 40}) call += c < 40 ? alphabet[c] : '?';
    }
    return call.substr(0, call.find_last_not_of(' ') + 1);
}

float recordFloat(const std::string& data, std::size_t at) {
    float f;
    std::memcpy(&f, data.data() + at, sizeof f);
    return f;
}

}  // namespace

// The FCC's call signs on a database of the FM query output, the
// post-auction CSV and the study export: typed with their suffix or seventh
// character they are found, and the details show them as the FCC writes
// them (the expected calls are those of the input files); low-power TV is
// named so.
TEST(SearchBuilt, FccFullCallSigns) {
    const std::string fcc = std::string(VELTRANO_FCC_DIR) + "/";
    std::string missing;
    if (!haveFcc(fcc, {"fm-query-87.9-89.3.txt", "tv-post-auction.csv", "tv-tvstudy-2015.csv"}, missing))
        GTEST_SKIP() << "the FCC's records are not in " << fcc << " (no " << missing << ")";
    if (!fileExists(builderPath())) GTEST_SKIP() << "veltrano-dbbuild is not built: " << builderPath();
    TempFolder folder;
    ASSERT_TRUE(buildDatabase({"--fm-text", fcc + "fm-query-87.9-89.3.txt", "--tv-csv", fcc + "tv-post-auction.csv",
                               "--tv-study", fcc + "tv-tvstudy-2015.csv"},
                              folder.file("db")));
    struct Case {
        const char* typed;
        const char* shown;    // the details' call sign
        const char* service;  // the details' service word ("" not looked at)
    };
    const Case cases[] = {
        {"WBAL-TV", "WBAL-TV", "Full Service"},
        {"wbal", "WBAL-TV", ""},
        {"KSFH-FM", "KSFH", ""},
        {"KATA-CD", "KATA-CD", "TV Class A"},
        {"KHMF-CA", "KHMF-CA", ""},
        {"KJNP-TV", "KJNP-TV", ""},
        {"KTFK-DT", "KTFK-DT", ""},
        {"XHITTFM", "XHITTFM", ""},
        {"K201AL", "K201AL", "Translator"},
        {"WJZ-TV", "WJZ-TV", ""},
        {"KLMB-LP", "KLMB-LP", ""},
        {"KFXO-LD", "KFXO-LD", ""},
    };
    for (const Case& c : cases) {
        ViewerRun run = runViewer(folder.file("db"), std::string("F5 \"") + c.typed + "\" Enter Alt-F4");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_FALSE(loggedListRows(run.log).empty()) << c.typed << " not found";
        EXPECT_EQ(loggedDetailsText(run.log, 160, 10), c.shown) << c.typed;
        if (*c.service != '\0') {
            EXPECT_EQ(loggedDetailsText(run.log, 10, 68), c.service) << c.typed;
        }
    }
    // KATA-CD finds the -CD station, not the -CA ones of the same six letters.
    ViewerRun run = runViewer(folder.file("db"), "F5 \"KATA-CD\" Enter Alt-F4");
    EXPECT_EQ(loggedListRows(run.log).size(), 1u);
}

// A 300-mile coordinate search around New York lists every station whose
// screening distance (90 and 50 miles a degree) from the centre is within
// 300 miles, as the records of TVFMDATA.DTA give them: Lancaster's WLYH and
// Harrisburg's WHTM among them. The profile lets every power and status pass.
TEST(SearchBuilt, Fcc300MileSearchListsEveryStationWithinTheRadius) {
    const std::string fcc = std::string(VELTRANO_FCC_DIR) + "/";
    std::string missing;
    if (!haveFcc(fcc, {"fm-query-87.9-89.3.txt", "tv-post-auction.csv", "tv-tvstudy-2015.csv"}, missing))
        GTEST_SKIP() << "the FCC's records are not in " << fcc << " (no " << missing << ")";
    if (!fileExists(builderPath())) GTEST_SKIP() << "veltrano-dbbuild is not built: " << builderPath();
    TempFolder folder;
    const std::string db = folder.file("db");
    ASSERT_TRUE(buildDatabase({"--fm-text", fcc + "fm-query-87.9-89.3.txt", "--tv-csv", fcc + "tv-post-auction.csv",
                               "--tv-study", fcc + "tv-tvstudy-2015.csv"},
                              db));
    writeFile(db + "/VELTRANO.PRF", "onlyop    0\nnoclassD  0\ndistance  300\n");
    const float lat = 40.75f, lon = 74.0f;
    const std::string data = readFile(db + "/TVFMDATA.DTA");
    int expected = 0;
    std::set<std::string> calls;
    for (std::size_t at = 0; at + 106 <= data.size(); at += 106) {
        auto dy = static_cast<float>((recordFloat(data, at + 36) - lat) * 90.0);
        auto dx = static_cast<float>((recordFloat(data, at + 40) - lon) * 50.0);
        if (std::sqrt(dx * dx + dy * dy) > 300.0f) continue;
        expected += 1;
        calls.insert(recordCall(data, at));
    }
    EXPECT_TRUE(calls.count("WLYH") && calls.count("WHTM"));
    ASSERT_GT(expected, 400);
    ViewerRun run = runViewer(db, "F5 \"40 45.0 N 74 00.0 W\" Enter Alt-F4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    char count[16];
    std::snprintf(count, sizeof count, "%4d", expected);
    EXPECT_EQ(loggedListCount(run.log), count);
    // At 600 miles more than nine cells are read; the progress lines of
    // nine are drawn (130 + 9 * 30 is the panel's last line).
    writeFile(db + "/VELTRANO.PRF", "onlyop    0\nnoclassD  0\ndistance  600\n");
    run = runViewer(db, "F5 \"40 45.0 N 74 00.0 W\" Enter Alt-F4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    int progress = 0;
    for (const std::string& line : run.log) progress += line.find("\"Searching ") != std::string::npos;
    EXPECT_EQ(progress, 9);
}

// TVDADB.DAT carries the date of the data: the study export's database date
// (16 October 2015), which the viewer's start screen shows. The export's
// low-power stations (its type 5) are low-power TV, shown with their calls.
TEST(SearchBuilt, FccStudyExportDatesTheDatabase) {
    const std::string fcc = std::string(VELTRANO_FCC_DIR) + "/";
    std::string missing;
    if (!haveFcc(fcc, {"tv-tvstudy-2015.csv"}, missing))
        GTEST_SKIP() << "the FCC's records are not in " << fcc << " (no " << missing << ")";
    if (!fileExists(builderPath())) GTEST_SKIP() << "veltrano-dbbuild is not built: " << builderPath();
    TempFolder folder;
    ASSERT_TRUE(buildDatabase({"--tv-study", fcc + "tv-tvstudy-2015.csv"}, folder.file("db")));
    ViewerRun run = runViewer(folder.file("db"), "Alt-F4");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(loggedTextSeen(run.log, "FCC files dated 2015 10 16"));
    for (const char* call : {"CFCN-TV-2", "CFSO-TV"}) {
        run = runViewer(folder.file("db"), std::string("F5 \"") + call + "\" Enter Alt-F4");
        EXPECT_EQ(loggedDetailsText(run.log, 160, 10), call);
        EXPECT_EQ(loggedDetailsText(run.log, 10, 68), "Low Power TV") << call;
    }
}
