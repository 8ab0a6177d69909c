// SPDX-License-Identifier: MIT
// What the builder refuses: more records, states or call prefixes than the
// viewer can address, and index lines the viewer's buffers cannot hold. A
// refusal leaves no database (and no temporary folder) behind.
#include "tests/dbbuild/test_support.h"
#include "tools/dbbuild/indexes.h"

using namespace dbtest;

namespace {

std::string manyStations(size_t n)
{
    std::string text;
    text.reserve(n * 160);
    for (size_t i = 0; i < n; ++i)
        text += FmPipe("WTST", "OH", static_cast<unsigned>(i + 1), 201 + static_cast<int>(i % 100))
                    .line();
    return text;
}

std::string twoLetters(size_t i)
{
    return std::string{static_cast<char>('A' + i / 26), static_cast<char>('A' + i % 26)};
}

}  // namespace

TEST(Refusals, MoreThan65536RecordsAndTheLimitItself)
{
    TempDir t;
    writeText(t / "full.txt", manyStations(65536));
    BuildRun ok = build({"--fm-pipe", t / "full.txt", "-o", t / "full"});
    ASSERT_EQ(ok.code, 0) << ok.err;
    EXPECT_EQ(readBytes(t / "full/TVFMDATA.DTA").size(), 65536u * 106);
    EXPECT_EQ(readBytes(t / "full/CALL.IDX").substr(0, 10), "1   65535\n");
    // One list of all 65,536 record numbers, the last being 65535.
    std::string call = readBytes(t / "full/CALL.IDX");
    ASSERT_EQ(call.size(), 10 + 16 + 2 * 65536u);
    EXPECT_EQ(call.substr(10, 16), "WT     26 65536\n");
    EXPECT_EQ(u16(call, call.size() - 2), 65535u);

    writeText(t / "over.txt", manyStations(65537));
    BuildRun r = build({"--fm-pipe", t / "over.txt", "-o", t / "db"});
    EXPECT_EQ(r.code, dbbuild::kExitRefused);
    EXPECT_NE(r.err.find("error: 65537 station records; the database holds at most 65536"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no database written"), std::string::npos);
    EXPECT_FALSE(exists(t / "db"));
    EXPECT_EQ(leftoverTemporaries(t.path), 0);
}

TEST(Refusals, MoreThan120StatesOrCallPrefixes)
{
    struct Case { size_t n; bool states; int code; const char* message; };
    const Case cases[] = {
        {120, true, 0, ""},
        {121, true, 1, "error: 121 states and provinces; the viewer's table holds 120"},
        {120, false, 0, ""},
        {121, false, 1, "error: 121 call prefixes (first two call letters); the viewer's table holds 120"},
    };
    for (const Case& c : cases) {
        TempDir t;
        std::string text;
        for (size_t i = 0; i < c.n; ++i) {
            std::string call = c.states ? "WTST" : twoLetters(i) + "ZZ";
            std::string state = c.states ? twoLetters(i) : "OH";
            text += FmPipe(call, state, static_cast<unsigned>(i + 1)).line();
        }
        writeText(t / "in.txt", text);
        BuildRun r = build({"--fm-pipe", t / "in.txt", "-o", t / "db"});
        EXPECT_EQ(r.code, c.code) << c.n << " " << c.states << ": " << r.err;
        if (c.code) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            EXPECT_FALSE(exists(t / "db"));
        } else {
            EXPECT_TRUE(exists(t / "db/STATE.IDX"));
        }
        EXPECT_EQ(leftoverTemporaries(t.path), 0);
    }
}

TEST(Refusals, AnExistingDatabaseIsLeftAsItWas)
{
    TempDir t;
    ASSERT_EQ(::mkdir((t / "db").c_str(), 0777), 0);
    for (const char* name : dbbuild::kDatabaseFiles)
        writeText(t / "db/" + name, "old");
    writeText(t / "db/VELTRANO.PRF", "profile");
    std::string text;
    for (size_t i = 0; i < 121; ++i)
        text += FmPipe("WTST", twoLetters(i), static_cast<unsigned>(i + 1)).line();
    writeText(t / "bad.txt", text);
    EXPECT_EQ(build({"--fm-pipe", t / "bad.txt", "-o", t / "db"}).code, 1);
    for (const char* name : dbbuild::kDatabaseFiles)
        EXPECT_EQ(readBytes(t / "db/" + name), "old") << name;

    // A good build replaces the nine files and nothing else.
    writeText(t / "good.txt", FmPipe("WTST", "OH", 1).line());
    ASSERT_EQ(build({"--fm-pipe", t / "good.txt", "-o", t / "db"}).code, 0);
    EXPECT_EQ(readBytes(t / "db/TVFMDATA.DTA").size(), 106u);
    EXPECT_EQ(readBytes(t / "db/VELTRANO.PRF"), "profile");
    EXPECT_EQ(leftoverTemporaries(t.path), 0);
}

TEST(Refusals, InputsThatCannotBeReadAtAll)
{
    TempDir t;
    writeText(t / "noheader.csv", "1,,KAAA,29,29,CITY,CA,374518,1222709,500,500,1000,ND,,\n");
    writeText(t / "empty.txt", "\n# nothing\n");
    struct Case { std::vector<std::string> args; int code; const char* message; };
    const std::vector<Case> cases = {
        {{"--fm-pipe", t / "missing.txt", "-o", t / "db"}, 1, "missing.txt: cannot open"},
        {{"--tv-csv", t / "noheader.csv", "-o", t / "db"}, 1,
         "noheader.csv:1: not the header of the TV post-auction CSV"},
        {{"--fm-pipe", t / "empty.txt", "-o", t / "db"}, 1, "error: no station records read"},
        {{"--fm-pipe", t / "empty.txt"}, 2, "no database folder (-o DIR)"},
        {{"-o", t / "db"}, 2, "no station input"},
        {{"--fm-pipe", t / "empty.txt", "--tv-csv-datum", "wgs84", "-o", t / "db"}, 2,
         "--tv-csv-datum takes nad83 or nad27"},
        {{"--frobnicate"}, 2, "unknown argument --frobnicate"},
    };
    for (const Case& c : cases) {
        BuildRun r = build(c.args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(t / "db"));
    }
}

TEST(Refusals, IndexLinesMustFitTheViewersBuffersAndOffsets)
{
    using dbbuild::IndexFile;
    struct Case { IndexFile file; const char* key; unsigned long start; size_t count; bool fits; };
    const Case cases[] = {
        {IndexFile::State, "OH", 9999999, 65536, true},
        {IndexFile::State, "OH", 10000000, 1, false},     // start runs into the count
        {IndexFile::Call, "WT", 26, 65536, true},
        {IndexFile::Freq, "300", 999999, 65536, true},
        {IndexFile::Freq, "300", 1000000, 1, false},      // the channel number runs on
        {IndexFile::Freq, "  2", 40, 1, true},
        {IndexFile::Geo, "36080", 999999, 65536, true},
        {IndexFile::Geo, "36080", 1000000, 1, false},
        {IndexFile::Geo, "36080", 40, 100000, false},     // the count touches the start
    };
    for (const Case& c : cases) {
        std::string line = dbbuild::indexEntryLine(c.file, c.key, c.start, c.count), error;
        EXPECT_EQ(dbbuild::indexLineFits(c.file, line, c.key, c.start, c.count, error), c.fits)
            << c.key << " " << c.start << " " << line;
        if (!c.fits) {
            EXPECT_NE(error.find("would not fit the viewer's"), std::string::npos) << error;
        }
    }
}
