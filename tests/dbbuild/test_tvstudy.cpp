// SPDX-License-Identifier: MIT
// The TV study parameter export (--tv-study): station rows become records,
// directional rows give their pattern to TVDADB.DAT by antenna ID, site and
// coverage rows are passed over and counted, bad rows are skipped with their
// line number; with the post-auction CSV the CSV's station wins and the
// export still gives the pattern. The export here is invented.
#include "tests/dbbuild/test_support.h"
#include "tools/dbbuild/text.h"

using namespace dbtest;
using dbbuild::format;

namespace {

const char* const kHead =
    "tvstudy v1.3.2\n"
    "Database,\"localhost\"\n"
    "CDBS,\"01/02/2015\"\n"
    "Study,\"Invented\"\n"
    "Start,\"2015.01.02 10:00:00\"\n"
    "Stations,,,,,,,,,,,,,,,,,,,,,,,,,,,,NoiseLimited,,TerrainLimited,,InterferenceFree,,,"
    "Antenna,,ExtraFVs\n"
    "FacID,SrcKey,DTSKey,Site,FileNumber,AppID,Country,D,U,Call,Ch,FromCh,City,St,Lat,Lon,"
    "DTSDist,RCAMSL,HAAT,ERP,DA,AntID,Rot,Tilt,Offset,Mask,Type,InCountry,Area,Population,"
    "Area,Population,Area,Population,,0,10,20,30,40,50,60,70,80,90,100,110,120,130,140,150,"
    "160,170,180,190,200,210,220,230,240,250,260,270,280,290,300,310,320,330,340,350,,Az,FV,"
    "Az,FV\n";

// 0.5 at every 10 degrees but 1.0 at 90 and 0 at 270; twelve further points
// at 105, 115, ... 215 that miss the 0.5 between them by 0.02, 0.04, ... 0.24.
std::string daPattern(const std::string& badValue = "")
{
    std::string p;
    for (int k = 0; k < 36; ++k)
        p += k == 9 ? ",1.000000" : k == 27 ? ",0.000000" : k == 3 && !badValue.empty()
                                                                ? "," + badValue
                                                                : ",0.500000";
    p += ",";
    for (int k = 0; k < 12; ++k)
        p += format(",%d,%.6f", 105 + 10 * k, 0.5 + 0.02 * (k + 1));
    return p;
}

const char* const kCoverage = ",US,100.0,2000,90.0,1900,90.0,1900,";

std::string daRow(const std::string& facility, const std::string& call, const std::string& du,
                  const std::string& pattern)
{
    return facility + ",1,,0,\"BLCDT20110307ABC\",1000,US," + du + ",\"" + call +
           "\",20,,\"TESTVILLE\",OH,40.100000,83.200000,,300.4,250.6,500,DA,990001,45.000000,0.5,"
           "0,0,1" + kCoverage + pattern + "\n";
}

std::string study()
{
    return std::string(kHead) +
           daRow("900001", "WTST-TV", "1,1", daPattern()) +                            // 8
           "900002,2,,0,\"CANADA1\",1001,CA,1,1,\"CTST-TV-2\",9,,\"TESTON\",ON,44.5,79.1,,"
           "200.0,150.0,2.5,ND,,,0.0,0,0,5,CA,10.0,200,9.0,190,9.0,190\n" +             // 9
           "900003,3,3,0,\"BLANK0000001040\",1002,MX,1,1,\"LICITACION\",30,,\"PRUEBA\",NL,"
           "25.6,100.3,50.0,,,,,,,,,,1,MX,1.0,20,1.0,20,1.0,20\n" +                     // 10
           "900003,4,3,1,,,,,,,,,,,25.7,100.4,,400.0,300.0,10.0,DA,,0.000000,1.0,,,1,,,,,,,\n" +
           "900004,5,,,,,,,,,,,,,,,,,,,,,,,,,,MX,4513.1,90195,3259.7,89651,3259.7,89651\n" +
           daRow("900005", "WBAD", "1,2", daPattern()) +                                 // 13
           daRow("900006", "WBAD", "1,1", daPattern("x"));                               // 14
}

std::string expectedPattern(const std::string& field270)
{
    std::string r = "FCCID990001" + std::string(12, ' ');
    for (int k = 0; k < 36; ++k)
        r += k == 9 ? "1.000" : k == 27 ? field270 : "0.500";
    for (int k = 2; k < 12; ++k)
        r += format("%5.1f%5.3f", 105.0 + 10 * k, 0.5 + 0.02 * (k + 1));
    r += "FCC DA ID 990001 ";
    return r + std::string(401 - r.size(), ' ') + "\n";
}

// The record of a facility ID in TVFMDATA.DTA, or an empty string.
std::string recordOf(const std::string& data, const std::string& facility)
{
    for (size_t at = 0; at + 106 <= data.size(); at += 106)
        if (text(data, at, 7) == (facility + "       ").substr(0, 7))
            return data.substr(at, 106);
    return "";
}

}  // namespace

TEST(TvStudy, StationRowsPatternsAndPassedOverRows)
{
    TempDir t;
    writeText(t / "study.csv", study());
    BuildRun r = build({"--tv-study", t / "study.csv", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("study.csv (TV study parameter export): 7 read, 3 taken, 2 skipped: 1 "
                         "bad field, 1 bad pattern point; 2 passed over: 1 coverage figures "
                         "only, 1 distributed-transmission sites\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("study.csv:13: skipped: D and U are \"1\" and \"2\""), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("study.csv:14: skipped: relative field at 30 degrees \"x\" is not a "
                         "number of 0 to 9.999"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("1 study rows with a name, not call letters, in the call field"),
              std::string::npos)
        << r.out;

    std::string d = readBytes(t / "db/TVFMDATA.DTA");
    ASSERT_EQ(d.size(), 3 * 106u);
    std::string a = recordOf(d, "900001");
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(static_cast<unsigned char>(a[8]), 20u);
    EXPECT_EQ(text(a, 11, 19), "TESTVILLE          ");
    EXPECT_EQ(text(a, 30, 2), "OH");
    EXPECT_EQ(unpack(a, 32, 2, 1), "WTST  ");
    // NAD83 to NAD27 moves a point in Ohio by less than a second.
    EXPECT_NEAR(f32(a, 36), 40.1, 0.0003);
    EXPECT_NEAR(f32(a, 40), 83.2, 0.0003);
    EXPECT_NE(f32(a, 36), 40.1f);
    EXPECT_EQ(f32(a, 44), 500.0f);
    EXPECT_EQ(i16(a, 48), 251);
    EXPECT_EQ(i16(a, 90), 300);
    EXPECT_EQ(unpack(a, 50, 1, 1), "LI ");
    EXPECT_EQ(unpack(a, 52, 5, 1), "LCDT20110307AB ");
    EXPECT_EQ(u16(a, 86), ((2011u - 1935u) << 9) | (3u << 5) | 7u);
    EXPECT_EQ(unpack(a, 64, 1, 1), "VV ");
    EXPECT_EQ(unpack(a, 92, 1, 1), "FCC");
    EXPECT_EQ(unpack(a, 94, 5, 1), "ID990001       ");
    EXPECT_EQ(i16(a, 104), 450);

    std::string b = recordOf(d, "900002");   // Canadian, low power, non-directional
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(text(b, 30, 2), "ON");
    EXPECT_EQ(unpack(b, 32, 2, 1), "CTST  ");
    EXPECT_EQ(unpack(b, 64, 1, 1), "L  ");
    EXPECT_EQ(f32(b, 44), 2.5f);
    EXPECT_EQ(text(b, 92, 12), std::string(12, '\0'));
    std::string c = recordOf(d, "900003");   // Mexican allotment: no call, no power
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(text(c, 30, 2), "NL");
    EXPECT_EQ(unpack(c, 32, 2, 1), "      ");
    EXPECT_EQ(unpack(c, 64, 1, 1), "V  ");
    EXPECT_EQ(text(c, 52, 10), std::string(10, '\0'));

    // The 36 values as given (0 written 0.001), the ten further points the
    // 10-degree values miss the most.
    EXPECT_EQ(readBytes(t / "db/TVDADB.DAT"), expectedPattern("0.001"));
}

TEST(TvStudy, TheCsvWinsForItsFacilitiesAndPatternFilesForTheirIds)
{
    TempDir t;
    writeText(t / "study.csv", study());
    writeText(t / "tv.csv",
              "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\n"
              "900001,,WTST-TV,31,20,NEWTOWN,OH,400600,0831200,310,260,600,DA,990001,90\n");
    BuildRun r = build({"--tv-study", t / "study.csv", "--tv-csv", t / "tv.csv", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("7 read, 2 taken, 2 skipped: 1 bad field, 1 bad pattern point; 3 passed "
                         "over: 1 coverage figures only, 1 distributed-transmission sites, 1 "
                         "facilities of the TV CSV or pipe input\n"),
              std::string::npos)
        << r.out;
    std::string d = readBytes(t / "db/TVFMDATA.DTA");
    ASSERT_EQ(d.size(), 3 * 106u);
    std::string a = recordOf(d, "900001");
    EXPECT_EQ(static_cast<unsigned char>(a.at(8)), 31u);
    EXPECT_EQ(text(a, 11, 19), "NEWTOWN            ");
    EXPECT_EQ(i16(a, 104), 900);
    EXPECT_EQ(readBytes(t / "db/TVDADB.DAT"), expectedPattern("0.001"));

    // A pattern file's pattern of the same antenna ID wins over the export's.
    std::string list = "990001";
    for (int az = 0; az < 360; az += 10)
        list += format("|%d|%s", az, az == 90 ? "1.0" : az == 270 ? "0.25" : "0.5");
    for (int k = 0; k < 12; ++k)
        list += format("|%d|%.2f", 105 + 10 * k, 0.5 + 0.02 * (k + 1));
    writeText(t / "pat.txt", list + "\n");
    r = build({"--tv-study", t / "study.csv", "--patterns", t / "pat.txt", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readBytes(t / "db/TVDADB.DAT"), expectedPattern("0.250"));
    EXPECT_NE(r.out.find("TV study patterns: 1 antenna IDs, 1 of them replaced by the pattern files\n"),
              std::string::npos)
        << r.out;
}

TEST(TvStudy, ExportsThatCannotBeReadAtAll)
{
    TempDir t;
    std::string noNames = "tvstudy v1.3.2\n1\n2\n3\n4\n5\n6\n7\n";
    std::string head(kHead);
    std::string missing = head;
    missing.replace(missing.find(",Rot,"), 5, ",Rotation,");
    struct Case { std::string text; std::string message; };
    const Case cases[] = {
        {noNames, "in.csv:7: no column names (FacID, ...) in the first 7 lines"},
        {missing, "in.csv:7: not the column names of the TV study export (missing: ROT)"},
        {"", "in.csv: no column names of the TV study export"},
    };
    for (const Case& c : cases) {
        writeText(t / "in.csv", c.text);
        BuildRun r = build({"--tv-study", t / "in.csv", "-o", t / "db"});
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(exists(t / "db"));
    }
}
