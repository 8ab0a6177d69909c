// SPDX-License-Identifier: MIT
// Bad input lines: each is reported with its file, its line number and the
// reason, and skipped; the good lines around it are still written.
#include "tests/dbbuild/test_support.h"

using namespace dbtest;

namespace {

struct Bad {
    std::string line;      // without its line end
    std::string message;   // what the report says after "skipped: "
};

std::string noEnd(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Writes a good line, the bad lines and another good line (after an optional
// header); checks each message with its line number, the summary, and that
// both good lines made records.
void expectSkipped(const std::vector<std::string>& options, const std::string& header,
                   const std::string& good1, const std::string& good2,
                   const std::vector<Bad>& bad, const std::string& summary)
{
    TempDir t;
    std::string text = header + good1 + "\n";
    for (const Bad& b : bad)
        text += b.line + "\n";
    text += good2 + "\n";
    writeText(t / "in.txt", text);
    std::vector<std::string> args = options;
    args.back() = t / args.back();
    args.push_back("-o");
    args.push_back(t / "db");
    BuildRun r = build(args);
    ASSERT_EQ(r.code, 0) << r.err;
    size_t first = header.empty() ? 2 : 3;
    for (size_t i = 0; i < bad.size(); ++i) {
        std::string expected =
            t / "in.txt:" + std::to_string(first + i) + ": skipped: " + bad[i].message;
        EXPECT_NE(r.err.find(expected), std::string::npos)
            << "expected \"" << expected << "\" in\n" << r.err;
    }
    EXPECT_NE(r.out.find(summary), std::string::npos) << r.out;
}

}  // namespace

TEST(BadLines, FmPipeLines)
{
    std::string good1 = noEnd(FmPipe("WAAA", "OH", 1).line());
    std::string good2 = noEnd(FmPipe("WBBB", "OH", 2).line());
    auto bad = [](size_t field, const std::string& value) {
        return noEnd(FmPipe("WCCC", "OH", 3).set(field, value).line());
    };
    std::vector<Bad> cases = {
        {"WBAD|88.1|FM", "3 fields; the FM query key has 35 (32 at least)"},
        {bad(11, "1O.0"), "ERP horizontal \"1O.0\" is not a number"},
        {bad(18, "6x"), "latitude minutes \"6x\" are not a number of 0 to 59"},
        {noEnd(FmPipe("WCCC", "OH", 3).set(1, "-").set(3, "301").line()),
         "FM channel \"301\" is not a number of 200 to 300"},
        {noEnd(FmPipe("WCCC", "OH", 3, 201).set(3, "202").line()),
         "FM channel 202 and frequency 88.1 MHz disagree"},
        {bad(1, "108.1"), "frequency 108.1 MHz is not an FM channel of 87.9 to 107.9 MHz"},
        {bad(2, "AM"), "FM service \"AM\" is none of FM FX FB FL FA FR FS"},
        {bad(5, "-"), "FM class missing; an FM record needs one"},
        {bad(5, "3A"), "FM class \"3A\" is not one or two characters starting with a letter"},
        {bad(8, "O1"), "state \"O1\" is not one or two letters"},
        {bad(0, "K@BC"), "call letters \"K@BC\" hold a character other than"},
        {good1, "same as " + std::string()},
        {bad(13, "99999"), "HAAT \"99999\" does not fit 16 bits"},
        {bad(15, "12a"), "facility ID \"12a\" is not a number below 10000000"},
        {bad(4, "XX"), "directional field \"XX\" is not DA or ND"},
        {bad(16, "Q"), "latitude hemisphere \"Q\" is not N or S"},
        {bad(31, "north"), "pattern rotation \"north\" is not a number of degrees"},
    };
    expectSkipped({"--fm-pipe", "in.txt"}, "# a comment line\n", good1, good2, cases,
                  "station records: 19 read, 2 written, 17 skipped");
}

TEST(BadLines, FmTextRecords)
{
    std::string good = blankFmRecord();
    place(good, 1, "WAAA");
    place(good, 14, "88.1");
    place(good, 25, "FM");
    place(good, 29, "201");
    place(good, 34, "ND");
    place(good, 60, "A");
    place(good, 68, "LIC");
    place(good, 76, "TESTVILLE");
    place(good, 102, "OH");
    place(good, 131, "6.0");
    place(good, 142, "6.0");
    place(good, 153, "100.0");
    place(good, 162, "100.0");
    place(good, 171, "1");
    place(good, 183, "N  40  1   2.00   W  75   3   4.00");
    std::string good2 = good;
    place(good2, 171, "2");
    std::string shifted = "   " + good.substr(0, 397);
    std::string lat = good;
    place(lat, 186, "4O");
    std::vector<Bad> cases = {
        {shifted, "no \"MHz\" at columns 20-24 and \"kW\" at 138-141 and 149-152"},
        {good + "x", "401 characters; a record of the FM query text output has 400"},
        {lat, "latitude degrees \"4O\" are not a number of 0 to 90"},
    };
    expectSkipped({"--fm-text", "in.txt"}, "", good, good2, cases,
                  "station records: 5 read, 2 written, 3 skipped");

    // Without line ends the records are numbered, and a short last one is reported.
    TempDir t;
    writeText(t / "fixed.txt", good + lat + good2 + good.substr(0, 123));
    BuildRun r = build({"--fm-text", t / "fixed.txt", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(t / "fixed.txt: record 2 (byte 400): skipped: latitude degrees"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find(t / "fixed.txt: record 4 (byte 1200): skipped: last record has 123 "
                             "bytes, not 400"),
              std::string::npos) << r.err;
    EXPECT_NE(r.out.find("4 read, 2 taken, 2 skipped: 1 bad position, 1 truncated record"),
              std::string::npos) << r.out;
}

TEST(BadLines, TvCsvAndTvPipeLines)
{
    const std::string header = "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\n";
    std::vector<Bad> csv = {
        {"3,,KCCC,29,29,CITY,CA,3745,1222709,500,500,1000,ND,,", "latitude \"3745\" is not DDMMSS"},
        {"3,,KCCC,29,29,CITY,CA,374518,122x709,500,500,1000,ND,,",
         "longitude \"122x709\" is not DDDMMSS"},
        {"3,,KCCC,29,29,CITY,CA,374518,1222709,500,500,1000,ND,", "14 fields; the header has 15"},
        {"3,,KCCC,29,29,\"CITY,CA,374518,1222709,500,500,1000,ND,,", "unbalanced quotes"},
        {"3,,KCCC,95,29,CITY,CA,374518,1222709,500,500,1000,ND,,",
         "TV channel \"95\" is not a number of 1 to 90"},
        {"3,,KCCC,29,29,CITY,CA,374518,1222709,500,500,lots,ND,,", "ERP \"lots\" is not a number"},
    };
    expectSkipped({"--tv-csv-datum", "nad27", "--tv-csv", "in.txt"}, header,
                  "1,,KAAA,29,29,CITY,CA,374518,1222709,500,500,1000,ND,,",
                  "2,,KBBB,30,29,CITY,CA,374518,1222709,500,500,1000,DA,1234,15", csv,
                  "station records: 8 read, 2 written, 6 skipped");

    auto tv = [](const std::string& call, const std::string& service, const std::string& channel) {
        std::vector<std::string> f(38, "-");
        f[0] = call; f[2] = service; f[3] = channel; f[4] = "ND"; f[8] = "LIC"; f[9] = "CITY";
        f[10] = "CO"; f[12] = "BLCDT-20100101AAA"; f[13] = "10"; f[15] = "300"; f[17] = "7";
        f[18] = "N"; f[19] = "39"; f[20] = "45"; f[21] = "0"; f[22] = "W"; f[23] = "105";
        f[24] = "13"; f[25] = "15"; f[30] = "2400";
        std::string l;
        for (size_t i = 0; i < f.size(); ++i)
            l += (i ? "|" : "") + f[i];
        return l;
    };
    std::vector<Bad> pipe = {
        {tv("KCCC", "ZZ", "9"), "TV service \"ZZ\" is none of DT TV DD DC CA LD LP TX TB DX TS"},
        {tv("KCCC", "DT", "0"), "TV channel \"0\" is not a number of 1 to 90"},
        {"KCCC|-|DT|9", "4 fields; the TV query key has 38 (34 at least)"},
    };
    expectSkipped({"--tv-pipe", "in.txt"}, "", tv("KAAA", "DT", "9"), tv("KBBB", "LD", "10"), pipe,
                  "station records: 5 read, 2 written, 3 skipped");
}

TEST(BadLines, PatternAndCommentLines)
{
    TempDir t;
    writeText(t / "fm.txt", FmPipe("WAAA", "OH", 1).set(4, "DA").set(30, "500").line());
    writeText(t / "pat.txt",
              "500|0|1.0|10|0.9\n"
              "abc|0|1.0\n"
              "501|0|1.0|10\n"
              "501|400|1.0\n"
              "501|0|10.5\n"
              "500|10|0.8\n"
              "500|20|0.7|\n");
    writeText(t / "com.txt",
              "1|a good comment\n"
              "no bar here\n"
              "1\n"
              "2|\n"
              "3|a|b\n" +
                  std::string("1|") + std::string(600, 'x') + "\n");
    BuildRun r = build({"--fm-pipe", t / "fm.txt", "--patterns", t / "pat.txt", "--comments",
                        t / "com.txt", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    const char* expected[] = {
        "pat.txt:2: skipped: antenna ID \"abc\" is not a number",
        "pat.txt:3: skipped: 3 fields after the antenna ID; azimuth and field come in pairs",
        "pat.txt:4: skipped: azimuth \"400\" is not a number of 0 to 360",
        "pat.txt:5: skipped: relative field \"10.5\" is not a number of 0 to 9.999",
        "pat.txt:6: skipped: azimuth 10.0 of antenna 500 differs from an earlier line",
        "com.txt:2: skipped: no facility ID (a number below 10000000) and \"|\" before the comment",
        "com.txt:3: skipped: no facility ID",
        "com.txt:4: skipped: empty comment",
        "com.txt:5: skipped: the comment holds a \"|\"",
        "com.txt:6: skipped: facility ID 1 has a comment already",
    };
    for (const char* e : expected)
        EXPECT_NE(r.err.find(t / e), std::string::npos) << e << "\n" << r.err;
    EXPECT_NE(r.out.find("pattern lines: 7 read, 2 taken, 5 skipped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("comment lines: 6 read, 1 written, 5 skipped"), std::string::npos) << r.out;
    EXPECT_EQ(readBytes(t / "db/FMFXDA.DAT").size(), 384u);
    EXPECT_EQ(readBytes(t / "db/FMCMNTS.DAT"), "1|WAAA|a good comment|\n");

    // A comment whose line would not fit the viewer's 497-byte buffer.
    writeText(t / "long.txt", "1|" + std::string(494, 'y') + "\n");
    r = build({"--fm-pipe", t / "fm.txt", "--comments", t / "long.txt", "-o", t / "db2"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find(t / "long.txt:1: skipped: the line would have 503 characters with its "
                             "line end; the viewer reads at most 496"),
              std::string::npos) << r.err;
    EXPECT_EQ(readBytes(t / "db2/FMCMNTS.DAT"), "");
    writeText(t / "fits.txt", "1|" + std::string(487, 'y') + "\n");   // 1|WAAA| + 487 + |\n = 496
    r = build({"--fm-pipe", t / "fm.txt", "--comments", t / "fits.txt", "-o", t / "db3"});
    EXPECT_EQ(readBytes(t / "db3/FMCMNTS.DAT").size(), 496u) << r.err;
}

TEST(BadLines, LinesLongerThan64KBInEveryForm)
{
    // A line of separators past the limit is skipped unsplit, with its
    // number; the line at the limit itself is read (and fails as what it is).
    const std::string over(65537, '|'), at(65536, '|');
    const std::string csvHeader =
        "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\n";
    std::string studyHead = "tvstudy v1.3.2\n1\n2\n3\n4\n5\nFacID,Site,FileNumber,D,U,Call,Ch,"
                            "City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Rot,Type,InCountry\n";
    struct Case { std::string option, head; size_t line; };
    const Case cases[] = {
        {"--fm-pipe", "", 1}, {"--fm-text", "", 1}, {"--tv-pipe", "", 1},
        {"--tv-csv", csvHeader, 2}, {"--tv-study", studyHead, 8},
        {"--patterns", "", 1}, {"--comments", "", 1},
    };
    for (const Case& c : cases) {
        TempDir t;
        writeText(t / "fm.txt", FmPipe("WAAA", "OH", 1).line());
        writeText(t / "in.txt", c.head + over + "\n" + at + "\n");
        std::vector<std::string> args = {c.option, t / "in.txt", "--fm-pipe", t / "fm.txt",
                                         "-o", t / "db"};
        BuildRun r = build(args);
        ASSERT_EQ(r.code, 0) << c.option << "\n" << r.err;
        std::string expected = t / "in.txt:" + std::to_string(c.line) +
                               ": skipped: 65537 bytes; a line has at most 65536\n";
        EXPECT_NE(r.err.find(expected), std::string::npos) << c.option << "\n" << r.err;
        std::string next = t / "in.txt:" + std::to_string(c.line + 1) + ": skipped: ";
        EXPECT_NE(r.err.find(next), std::string::npos) << c.option << "\n" << r.err;
        EXPECT_EQ(r.err.find(next + "65536 bytes"), std::string::npos) << c.option;
    }
}
