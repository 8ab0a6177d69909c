// SPDX-License-Identifier: MIT
// The searches end to end from the keys on the headless backend, on a small
// database written by hand (search_fixture.cpp): the rows of the list, their
// order, colours and symbols, status line 1, the highlighted row, the texts
// when nothing is found, and damaged database files.
#include <gtest/gtest.h>

#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"

namespace {

// The script of a run that ends with Alt-F4.
ViewerRun runHand(const TempFolder& folder, const std::string& keys) {
    return runViewer(folder.path, keys + " Alt-F4");
}

std::vector<std::string> rowTexts(const std::vector<ListRow>& rows) {
    std::vector<std::string> out;
    for (const ListRow& r : rows) out.push_back(r.text);
    return out;
}

std::vector<int> rowColours(const std::vector<ListRow>& rows) {
    std::vector<int> out;
    for (const ListRow& r : rows) out.push_back(r.colour);
    return out;
}

// The list rows (distances from the centre 39.574 N 76.494 W, worked out
// separately) of the city search for SPRING in MD: TV first, then FM by
// channel, equal channels by state and community. WBZA's coordinates are
// unreliable; the booster WSPA and the 10 W WLPF are filtered out.
const std::vector<std::string> springRows = {
    "  7+   | |WSPB  |  5.9 |MD SPRINGDALE         ",
    " 20    | |WDTV  | 12.0 |MD BALTIMORE          ",
    " 88.1B1|+|WSPC  | 10.0 |MD SPRINGDALE         ",
    " 94.3A |@|WBZ   |  9.1 |MD BALTIMORE          ",
    " 94.3A | |WSPA  |  5.1 |MD SPRINGFIELD        ",
    " 97.9B |S|WBZA  |*UNK*|MD SPRINGFIELD        ",
};

}  // namespace

TEST(SearchKeys, CitySearchFromF4) {
    TempFolder folder;
    writeHandDatabase(folder.path);
    ViewerRun run = runHand(folder, "F4 \"md\" Enter \"spring\" Enter");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // The progress texts, yellow, in the list panel (its inside from 288, 36).
    for (const char* line : {
             "text 303 116 colour 14 bitmap 1 left centre \"Finding geographic coordinates for\"",
             "text 303 126 colour 14 bitmap 1 left centre \"SPRING, MD \"",
             "text 303 136 colour 14 bitmap 1 left centre \"SPRINGFIELD  , MD \"",  // the first match, 13 characters
             "text 303 146 colour 14 bitmap 1 left centre \"City coords lat 39.574 long 76.494\"",
             "text 303 176 colour 14 bitmap 1 left centre \"Searching 36076   file size 9\"",
         })
        EXPECT_GE(findLine(run.log, line), 0) << line;
    std::vector<ListRow> rows = loggedListRows(run.log);
    EXPECT_EQ(rowTexts(rows), springRows);
    // Yellow for the found city (the last match, SPRINGDALE), cyan for a DT
    // file number, grey for the others.
    EXPECT_EQ(rowColours(rows), (std::vector<int>{14, 3, 14, 7, 7, 7}));
    EXPECT_EQ(loggedStatusLine(run.log),
              "Rad 25mi of SPRINGDALE    MD FM&TV TV>=10kW FM>=100W All Records  Dist ref below SPRINGDALE    MD");
    EXPECT_EQ(loggedListCount(run.log), "   6");
    // The first FM station of the found city is highlighted: row 2, on the
    // cyan bar (its inside starts at x 290, y 70).
    EXPECT_GE(findLine(run.log, "text 294 75 colour 14 bitmap 1 left centre \" 88.1B1\""), 0);
}

TEST(SearchKeys, CoordinateSearchFromF5) {
    TempFolder folder;
    writeHandDatabase(folder.path);
    ViewerRun run = runHand(folder, "F5 \"39 35.0 N 76 30.0 W\" Enter");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<ListRow> rows = loggedListRows(run.log);
    EXPECT_EQ(rowTexts(rows), (std::vector<std::string>{
                                  "  7+   | |WSPB  |  5.4 |MD SPRINGDALE         ",
                                  " 20    | |WDTV  | 12.7 |MD BALTIMORE          ",
                                  " 88.1B1|+|WSPC  |  9.7 |MD SPRINGDALE         ",
                                  " 94.3A |@|WBZ   |  9.6 |MD BALTIMORE          ",
                                  " 94.3A | |WSPA  |  5.8 |MD SPRINGFIELD        ",
                                  " 97.9B |S|WBZA  |*UNK*|MD SPRINGFIELD        ",
                              }));
    EXPECT_EQ(rowColours(rows), (std::vector<int>{7, 3, 7, 7, 7, 7}));  // no city: none yellow
    EXPECT_EQ(loggedStatusLine(run.log),
              "Rad 25mi of 39.58N  76.50W FM&TV TV>=10kW FM>=100W All Records  Dist ref below 39.58N  76.50W");
}

TEST(SearchKeys, ChannelSearchFromF5) {
    TempFolder folder;
    writeHandDatabase(folder.path);
    ViewerRun run = runHand(folder, "F5 \"94.3\" Enter");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    // In yellow on status line 1 (its inside from 1, 13).
    EXPECT_GE(findLine(run.log, "text 2 18 colour 14 bitmap 1 left centre \"Searching 232 \""), 0);
    // By state and community; distances from 40 N 90 W (no centre yet).
    EXPECT_EQ(rowTexts(loggedListRows(run.log)), (std::vector<std::string>{
                                                     " 94.3A |@|WBZ   |  715 |MD BALTIMORE          ",
                                                     " 94.3A | |WSPA  |  717 |MD SPRINGFIELD        ",
                                                     " 94.3B | |KABC  |  528 |PA PITTSBURGH         ",
                                                 }));
    EXPECT_EQ(loggedStatusLine(run.log),
              "Frq dst All 360deg from not yet set FM >=100W All Records  Dst ref below not yet set");
    EXPECT_EQ(loggedListCount(run.log), "   3");
}

TEST(SearchKeys, CallSearchFromF5) {
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"wbz", {" 94.3A |@|WBZ   |  715 |MD BALTIMORE          ", " 97.9B |S|WBZA  |*UNK*|MD SPRINGFIELD        "}},
        {"WBZ ", {" 94.3A |@|WBZ   |  715 |MD BALTIMORE          "}},
                // The booster of WSPA is not filtered out here; equal calls keep the
        // order of the quicksort.
        {"WSPA", {" 94.3A | |WSPA  |  717 |MD SPRINGFIELD        ", " 94.3A | |WSPA  |  716 |MD SPRINGFIELD        "}},
    };
    TempFolder folder;
    writeHandDatabase(folder.path);
    for (const Case& c : cases) {
        ViewerRun run = runHand(folder, std::string("F5 \"") + c.typed + "\" Enter");
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(rowTexts(loggedListRows(run.log)), c.rows) << c.typed;
        EXPECT_EQ(loggedStatusLine(run.log), "Call Search for All Stations    Distance ref below is not yet set");
    }
}

TEST(SearchKeys, NothingFound) {
    struct Case {
        const char* keys;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"F4 \"md\" Enter \"zz\" Enter", {"No matching stations found for", "ZZ, MD "}},
        {"F4 \"md\" Enter \"s\" Enter", {"No matching stations found for", "S, MD "}},
        {"F5 \"99.9\" Enter", {"No stations match filter on 99.9 MHz"}},
        {"F5 \"9\" Enter", {"No stations match filter on chan  9"}},
        {"F5 \"zz\" Enter", {"call (prefix) not found ", "  Call   ZZ   wasn't found."}},
        {"F5 \"WLPX\" Enter", {"  Call   WLPX   wasn't found."}},
        {"F5 \"new\" Enter", {"Can't search for NEW as call letters.", "  Call   NEW   wasn't found."}},
        {"F6", {"No matching stations found for"}},  // before any search: an empty city prefix
    };
    TempFolder folder;
    writeHandDatabase(folder.path);
    for (const Case& c : cases) {
        ViewerRun run = runHand(folder, c.keys);
        ASSERT_EQ(run.exitStatus, 0) << c.keys << run.err;
        for (const std::string& t : c.texts) EXPECT_TRUE(loggedTextSeen(run.log, t)) << c.keys << ": " << t;
        EXPECT_TRUE(loggedListRows(run.log).empty()) << c.keys;
        EXPECT_EQ(loggedListCount(run.log), "   0") << c.keys;
    }
}

// Coordinates off the map name no cell: nothing is searched (no cell
// printed), nothing found, and the centre saved at quit stays where it was.
TEST(SearchKeys, CoordinatesOffTheMapSearchNothing) {
    TempFolder folder;
    writeHandDatabase(folder.path);
    for (const char* typed : {"4221.5 N 07103.6 W", "91 00.0 N 76 30.0 W", "39 35.0 N 181 00.0 W",
                              "39 35.0 N 1000 00.0 E"}) {
        ViewerRun run = runHand(folder, std::string("F5 \"") + typed + "\" Enter");
        ASSERT_EQ(run.exitStatus, 0) << typed << run.err;
        EXPECT_TRUE(loggedTextSeen(run.log, "No matching stations found for")) << typed;
        EXPECT_TRUE(loggedTextSeen(run.log, std::string(typed) + ", _ ")) << typed;
        for (const std::string& line : run.log) EXPECT_EQ(line.find("Searching"), std::string::npos) << typed << ": " << line;
        EXPECT_TRUE(loggedListRows(run.log).empty()) << typed;
        std::string profile = readFile(folder.file("VELTRANO.PRF"));
        EXPECT_NE(profile.find("lattot   40.0000000\nlongtot  90.0000000\n"), std::string::npos) << typed << profile;
    }
    // On the map's edge the search runs and takes its centre.
    ViewerRun edge = runHand(folder, "F5 \"90 00.0 N 180 00.0 W\" Enter");
    ASSERT_EQ(edge.exitStatus, 0) << edge.err;
    EXPECT_NE(readFile(folder.file("VELTRANO.PRF")).find("lattot   90.0000000\nlongtot  180.0000000\n"),
              std::string::npos);
}

TEST(SearchKeys, EscapeAndIgnoredInputsChangeNothing) {
    TempFolder folder;
    writeHandDatabase(folder.path);
    // A one-letter state, Esc at the city prompt, 1.5 and 108: no search runs.
    ViewerRun run = runHand(folder, "F4 \"m\" Enter F4 \"md\" Enter Esc F5 \"1.5\" Enter F5 \"108\" Enter F5 Esc");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_FALSE(loggedTextSeen(run.log, "Give first few characters of city name:") &&
                 loggedTextSeen(run.log, "Finding geographic coordinates for"));
    EXPECT_FALSE(loggedTextSeen(run.log, "Finding geographic coordinates for"));
    EXPECT_FALSE(loggedTextSeen(run.log, "No stations match filter on 1.5 MHz"));
    EXPECT_EQ(loggedListCount(run.log), "   0");
}

TEST(SearchKeys, RepeatWithF6AndListKeys) {
    TempFolder folder;
    writeHandDatabase(folder.path);
    // The call search repeated by F6 (the export is asked for too), then End:
    // the last row is highlighted.
    ViewerRun run = runHand(folder, "F5 \"wbz\" Enter F6 End");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_GE(countLines(run.log, "text 294 65 colour 15 bitmap 1 left centre \" 97.9B \""), 1);
}

// --- damaged database files

namespace {

struct Damage {
    const char* name;
    const char* keys;
    std::string file;     // the file replaced ("" none)
    std::string content;  // its new content ("" deletes it)
    std::vector<std::string> console;  // on standard output
    std::vector<std::string> texts;    // drawn
    std::size_t rows;
};

std::string withLine(const std::string& file, int lineNumber, const std::string& replacement) {
    std::size_t p = 0;
    for (int i = 1; i < lineNumber; ++i) p = file.find('\n', p) + 1;
    std::size_t end = file.find('\n', p);
    return file.substr(0, p) + replacement + file.substr(end);
}

}  // namespace

TEST(SearchDamage, MessagesAndNoReadsBeyondTheFiles) {
    TempFolder base;
    writeHandDatabase(base.path);
    const std::string records = readFile(base.file("TVFMDATA.DTA"));
    const std::string freq = readFile(base.file("FREQ.IDX"));
    const std::string state = readFile(base.file("STATE.IDX"));
    const std::string call = readFile(base.file("CALL.IDX"));
    const std::string geo = readFile(base.file("GEO.IDX"));
    std::string manyStates = "121\n";
    for (int i = 0; i < 121; ++i) manyStates += indexLine(IndexKind::state, std::string{'Q', static_cast<char>('A' + i % 26)}, 9999, 0);

    const std::vector<Damage> cases = {
        {"missing GEO.IDX", "F4 \"md\" Enter \"spring\" Enter", "GEO.IDX", "", {"Can't open GEO.IDX file."},
         {"No matching stations found for"}, 0},
        {"missing STATE.IDX", "F4 \"md\" Enter \"spring\" Enter", "STATE.IDX", "", {"Can't open STATE.IDX file."},
         {"No matching stations found for"}, 0},
        {"missing FREQ.IDX", "F5 \"94.3\" Enter", "FREQ.IDX", "", {"Can't open FREQ.IDX file."},
         {"No stations match filter on 94.3 MHz"}, 0},
        {"truncated record", "F5 \"wb\" Enter", "TVFMDATA.DTA", records.substr(0, 4 * 106 + 50), {}, {}, 1},
        {"last record number", "F5 \"wb\" Enter", "CALL.IDX", withLine(call, 1, "5   3"), {}, {}, 1},
        {"list past the end", "F5 \"94.3\" Enter", "FREQ.IDX",
         withLine(freq, 5, indexLine(IndexKind::freq, "232", 999999, 5).substr(0, 17)), {},
         {"No stations match filter on 94.3 MHz"}, 0},
        {"count beyond the list", "F4 \"md\" Enter \"spring\" Enter", "GEO.IDX",
         withLine(geo, 2, geo.substr(2, 12) + "    60"), {}, {}, 6},
        {"more entries counted than written", "F5 \"94.3\" Enter", "FREQ.IDX", withLine(freq, 1, "9"),
         {"Bad line 7 in FREQ.IDX file."}, {"No stations match filter on 94.3 MHz"}, 0},
        {"line longer than its buffer", "F4 \"md\" Enter \"spring\" Enter", "STATE.IDX",
         withLine(state, 3, "PA" + std::string(40, ' ')), {"Bad line 3 in STATE.IDX file."},
         {"No matching stations found for"}, 0},
        {"letters for a number", "F5 \"wbz\" Enter", "CALL.IDX", withLine(call, 3, "WB   abc     2"),
         {"Bad line 3 in CALL.IDX file."}, {"  Call   WBZ   wasn't found."}, 0},
        {"count line not a number", "F5 \"94.3\" Enter", "FREQ.IDX", withLine(freq, 1, "x"),
         {"Bad line 1 in FREQ.IDX file."}, {}, 0},
        {"too many states", "F4 \"md\" Enter \"spring\" Enter", "STATE.IDX", manyStates, {"\n\n\nToo many states"}, {}, 0},
        {"missing TVFMDATA.DTA, channel", "F5 \"94.3\" Enter", "TVFMDATA.DTA", "",
         {"\n\n\nCan't find TVFMDATA.DTA file"}, {}, 0},
        {"missing TVFMDATA.DTA, city", "F4 \"md\" Enter \"spring\" Enter", "TVFMDATA.DTA", "",
         {"\n\n\nCan't open TVFMDATA.DTA file."}, {}, 0},
        {"missing TVFMDATA.DTA, call", "F5 \"wbz\" Enter", "TVFMDATA.DTA", "",
         {"\n\n\nCan't open TVFMDATA.DTA file."}, {}, 0},
    };
    for (const Damage& c : cases) {
        TempFolder folder;
        writeHandDatabase(folder.path);
        if (c.content.empty())
            std::remove(folder.file(c.file).c_str());
        else
            writeFile(folder.file(c.file), c.content);
        ViewerRun run = runHand(folder, c.keys);
        ASSERT_EQ(run.exitStatus, 0) << c.name << "\n" << run.err;
        for (const std::string& t : c.console) EXPECT_NE(run.out.find(t), std::string::npos) << c.name << ": " << t;
        for (const std::string& t : c.texts) EXPECT_TRUE(loggedTextSeen(run.log, t)) << c.name << ": " << t;
        EXPECT_EQ(loggedListRows(run.log).size(), c.rows) << c.name;
    }
}

TEST(SearchCapacity, StopsAt2000AndSaysSo) {
    TempFolder folder;
    std::vector<HandRecord> records;
    std::vector<int> numbers;
    for (int i = 0; i < 2100; ++i) {
        records.push_back({"1", ' ', 132, "A ", "SPRINGFIELD", "MD", "WSPA", 39.5f, 76.5f, 3.0f, "LI ", "", "M C"});
        numbers.push_back(i);
    }
    writeFile(folder.file("TVFMDATA.DTA"), recordFile(records));
    writeFile(folder.file("CALL.IDX"), indexFile(IndexKind::call, "1   2099\n", {{"WS", numbers}}));
    writeFile(folder.file("FREQ.IDX"), indexFile(IndexKind::freq, "1\n", {{"232", numbers}}));
    ViewerRun run = runHand(folder, "F5 \"94.3\" Enter");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(loggedListCount(run.log), "2000");
    EXPECT_TRUE(loggedTextSeen(run.log, "Stopped at 2000 stations"));
    EXPECT_EQ(loggedListRows(run.log).size(), 42u);
}
