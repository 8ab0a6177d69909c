// SPDX-License-Identifier: MIT
// The layouts of the written files, decoded byte by byte against values worked
// out by hand from the input lines.
#include "tests/dbbuild/test_support.h"

using namespace dbtest;

namespace {

// An FM station and a vacant allotment in the FM query's text columns.
std::string fmRecordStation()
{
    std::string r = blankFmRecord();
    place(r, 1, "WTST-FM");
    place(r, 14, "101.1");
    place(r, 25, "FM");
    place(r, 29, "266");
    place(r, 34, "DA");
    place(r, 39, "-");
    place(r, 60, "B1");
    place(r, 64, "-");
    place(r, 68, "CP MOD");
    place(r, 76, "SPRINGFIELD");
    place(r, 102, "OH");
    place(r, 106, "US");
    place(r, 110, "BMPH");
    place(r, 117, "-20050607ABC");
    place(r, 131, "25.");
    place(r, 142, "24.5");
    place(r, 153, "100.4");
    place(r, 162, "99.0");
    place(r, 171, "12345");
    place(r, 183, "N");
    place(r, 186, "39");
    place(r, 190, "55");
    place(r, 194, "30.00");
    place(r, 201, "W");
    place(r, 204, "83");
    place(r, 209, "48");
    place(r, 213, "36.00");
    place(r, 220, "ACME RADIO & TV, INC.");
    place(r, 300, "0.00 km     0.00 mi    0.00 deg");
    place(r, 333, "350.6");
    place(r, 342, "340.");
    place(r, 351, "54321");
    place(r, 362, "45.5");
    return r;
}

std::string fmRecordAllotment()
{
    std::string r = blankFmRecord();
    place(r, 1, "-");
    place(r, 14, "88.1");
    place(r, 25, "FA");
    place(r, 29, "201");
    place(r, 34, "ND");
    place(r, 60, "A");
    place(r, 68, "VAC");
    place(r, 76, "BASTROP");
    place(r, 102, "TX");
    place(r, 106, "US");
    place(r, 110, "-");
    place(r, 117, "--");
    place(r, 131, "-");
    place(r, 142, "-");
    place(r, 153, "-");
    place(r, 162, "-");
    place(r, 171, "-1");
    place(r, 183, "N");
    place(r, 186, "30");
    place(r, 190, "6");
    place(r, 194, "36.00");
    place(r, 201, "W");
    place(r, 204, "97");
    place(r, 209, "18");
    place(r, 213, "54.00");
    place(r, 333, "-");
    place(r, 342, "-");
    place(r, 351, "-");
    place(r, 362, "-");
    return r;
}

std::string zeros(size_t n) { return std::string(n, '\0'); }

}  // namespace

TEST(Layout, FmTextRecordsDecodeToTheHandWorkedFields)
{
    TempDir t;
    writeText(t / "fm.txt", fmRecordStation() + fmRecordAllotment());
    BuildRun r = build({"--fm-text", t / "fm.txt", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string d = readBytes(t / "db/TVFMDATA.DTA");
    ASSERT_EQ(d.size(), 212u);

    // Record 0 (OH sorts before TX): the station.
    EXPECT_EQ(text(d, 0, 7), "12345  ");
    EXPECT_EQ(d[7], ' ');
    EXPECT_EQ(static_cast<unsigned char>(d[8]), 166u);          // channel 266 - 100
    EXPECT_EQ(text(d, 9, 2), "B1");
    EXPECT_EQ(text(d, 11, 19), "SPRINGFIELD        ");
    EXPECT_EQ(text(d, 30, 2), "OH");
    // "WTST": W=36 T=33 S=32 -> 36*1600+33*40+32; "T  " -> 33*1600.
    EXPECT_EQ(u16(d, 32), 58952u);
    EXPECT_EQ(u16(d, 34), 52800u);
    EXPECT_EQ(unpack(d, 32, 2, 1), "WTST  ");
    EXPECT_EQ(f32(d, 36), static_cast<float>(39 + 55 / 60.0 + 30 / 3600.0));
    EXPECT_EQ(f32(d, 40), static_cast<float>(83 + 48 / 60.0 + 36 / 3600.0));
    EXPECT_EQ(f32(d, 44), 25.0f);                               // the larger ERP
    EXPECT_EQ(i16(d, 48), 100);                                 // HAAT of the horizontal
    EXPECT_EQ(u16(d, 50), 26786u);                              // "CPM" = 16*1600+29*40+26
    // "BMPH-20050607ABC" -> "MPH-50607ABC": MPH, -50, 607, ABC, blanks.
    EXPECT_EQ(u16(d, 52), 42781u);
    EXPECT_EQ(u16(d, 54), 5164u);
    EXPECT_EQ(u16(d, 56), 16171u);
    EXPECT_EQ(u16(d, 58), 23016u);
    EXPECT_EQ(u16(d, 60), 0u);
    // The FCC's call beyond the call letters: "-FM" = 3*1600+19*40+26, then blanks.
    EXPECT_EQ(u16(d, 62), 5586u);
    EXPECT_EQ(u16(d, 64), 42296u);                              // "MDC" = 26*1600+17*40+16
    EXPECT_EQ(unpack(d, 66, 10, 2), "ACME RADIO AND TV, INC        ");
    EXPECT_EQ(u16(d, 86), (70u << 9) | (6u << 5) | 7u);         // 7 June 2005
    EXPECT_EQ(u16(d, 88), 0u);
    EXPECT_EQ(i16(d, 90), 351);                                 // 350.6 rounded
    EXPECT_EQ(u16(d, 92), 31056u);                              // "FCC"
    EXPECT_EQ(unpack(d, 94, 5, 1), "ID54321        ");
    EXPECT_EQ(i16(d, 104), 455);                                // 45.5 degrees in tenths

    // Record 1: the allotment, no call, no facility, no file number.
    std::string a = d.substr(106);
    EXPECT_EQ(text(a, 0, 7), "       ");
    EXPECT_EQ(a[7], ' ');
    EXPECT_EQ(static_cast<unsigned char>(a[8]), 101u);
    EXPECT_EQ(text(a, 9, 2), "A ");
    EXPECT_EQ(text(a, 11, 19), "BASTROP            ");
    EXPECT_EQ(text(a, 30, 2), "TX");
    EXPECT_EQ(text(a, 32, 4), zeros(4));
    EXPECT_EQ(f32(a, 36), static_cast<float>(30 + 6 / 60.0 + 36 / 3600.0));
    EXPECT_EQ(f32(a, 40), static_cast<float>(97 + 18 / 60.0 + 54 / 3600.0));
    EXPECT_EQ(f32(a, 44), 0.0f);
    EXPECT_EQ(u16(a, 50), 23400u);                              // "AL " = 14*1600+25*40
    EXPECT_EQ(text(a, 52, 10), zeros(10));
    EXPECT_EQ(u16(a, 64), 22400u);                              // "A  "
    EXPECT_EQ(text(a, 66, 40), zeros(40));
}

TEST(Layout, FmTextWithAndWithoutLineEndsGiveTheSameRecords)
{
    TempDir t;
    std::string s = fmRecordStation(), a = fmRecordAllotment();
    std::string trimmedEnd = a.substr(0, a.find_last_not_of(' ') + 1);
    writeText(t / "fixed.txt", s + a);
    writeText(t / "lf.txt", s + "\n" + a + "\n");
    writeText(t / "crlf.txt", s + "\r\n" + trimmedEnd + "\r\n");
    BuildRun r1 = build({"--fm-text", t / "fixed.txt", "-o", t / "db1"});
    BuildRun r2 = build({"--fm-text", t / "lf.txt", "-o", t / "db2"});
    BuildRun r3 = build({"--fm-text", t / "crlf.txt", "-o", t / "db3"});
    ASSERT_EQ(r1.code, 0) << r1.err;
    ASSERT_EQ(r2.code, 0) << r2.err;
    ASSERT_EQ(r3.code, 0) << r3.err;
    EXPECT_EQ(readBytes(t / "db1/TVFMDATA.DTA").size(), 212u);
    EXPECT_EQ(readBytes(t / "db1/TVFMDATA.DTA"), readBytes(t / "db2/TVFMDATA.DTA"));
    EXPECT_EQ(readBytes(t / "db1/TVFMDATA.DTA"), readBytes(t / "db3/TVFMDATA.DTA"));
    EXPECT_NE(r1.out.find("station records: 2 read, 2 written, 0 skipped"), std::string::npos)
        << r1.out;
}

TEST(Layout, IndexFilesHoldTheHandWorkedLinesAndLists)
{
    TempDir t;
    writeText(t / "fm.txt", fmRecordStation() + fmRecordAllotment());
    ASSERT_EQ(build({"--fm-text", t / "fm.txt", "-o", t / "db"}).code, 0);
    // Text lines: 2 + 2 * 16 bytes, so the lists start at 34.
    EXPECT_EQ(readBytes(t / "db/STATE.IDX"),
              std::string("2\n"
                          "OH     34     1\n"
                          "TX     36     1\n") +
                  std::string("\0\0\1\0", 4));
    // Only the station has call letters; 1 prefix, last record number 1.
    EXPECT_EQ(readBytes(t / "db/CALL.IDX"),
              std::string("1   1\n"
                          "WT     22     1\n") +
                  std::string("\0\0", 2));
    EXPECT_EQ(readBytes(t / "db/FREQ.IDX"),
              std::string("2\n"
                          "201     38      1\n"
                          "266     40      1\n") +
                  std::string("\1\0\0\0", 4));
    // 30.11 N 97.32 W -> 28, 96; 39.93 N 83.81 W -> 36, 80.
    EXPECT_EQ(readBytes(t / "db/GEO.IDX"),
              std::string("2\n"
                          "28096     40     1\n"
                          "36080     42     1\n") +
                  std::string("\1\0\0\0", 4));
}

TEST(Layout, TvCsvAndTvPipeRecords)
{
    TempDir t;
    writeText(t / "tv.csv",
              "\xEF\xBB\xBF"
              "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\r\n"
              "99999,,WTVX-CD,23,45,\"SMALLTOWN, ETC.\",VT,442530,0731215,350.5,0,15,DA,77777,90\r\n");
    std::vector<std::string> f(38, "-");
    f[0] = "KTST-LD"; f[2] = "LD"; f[3] = "7"; f[4] = "ND"; f[5] = "+"; f[8] = "LIC";
    f[9] = "GOLDEN"; f[10] = "CO"; f[11] = "US"; f[12] = "BLDTL-19990304AB";
    f[13] = "3.2 kW"; f[15] = "-12.6 m"; f[17] = "4444"; f[18] = "N"; f[19] = "39";
    f[20] = "45"; f[21] = "0"; f[22] = "W"; f[23] = "105"; f[24] = "13"; f[25] = "15.5";
    f[26] = "O'BRIEN-SMITH TV"; f[30] = "2400"; f[31] = "E";
    std::string line = "|";
    for (const std::string& x : f)
        line += x + "|";
    writeText(t / "tv.txt", line + "\n");
    BuildRun r = build({"--tv-csv", t / "tv.csv", "--tv-pipe", t / "tv.txt", "--tv-csv-datum", "nad27",
                   "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string d = readBytes(t / "db/TVFMDATA.DTA");
    ASSERT_EQ(d.size(), 212u);
    // Record 0: CO.
    EXPECT_EQ(text(d, 0, 7), "4444   ");
    EXPECT_EQ(static_cast<unsigned char>(d[8]), 7u);
    EXPECT_EQ(text(d, 9, 2), "+ ");                             // offset; not a letter
    EXPECT_EQ(unpack(d, 32, 2, 1), "KTST-L");                   // shown as KTST-LP
    EXPECT_EQ(f32(d, 36), static_cast<float>(39.75));
    EXPECT_EQ(f32(d, 40), static_cast<float>(105 + 13 / 60.0 + 15.5 / 3600.0));
    EXPECT_EQ(f32(d, 44), 3.2f);
    EXPECT_EQ(i16(d, 48), -13);
    EXPECT_EQ(unpack(d, 50, 1, 1), "LI ");
    EXPECT_EQ(unpack(d, 52, 5, 1), "LDTL.990304AB  ");
    EXPECT_EQ(unpack(d, 64, 1, 1), "L E");
    EXPECT_EQ(unpack(d, 66, 10, 2), "O'BRIEN-SMITH TV              ");
    EXPECT_EQ(u16(d, 86), (64u << 9) | (3u << 5) | 4u);         // 4 March 1999
    EXPECT_EQ(i16(d, 90), 2400);
    EXPECT_EQ(text(d, 92, 12), zeros(12));                      // no antenna key
    // Record 1: VT, from the CSV.
    std::string v = d.substr(106);
    EXPECT_EQ(text(v, 0, 7), "99999  ");
    EXPECT_EQ(static_cast<unsigned char>(v[8]), 23u);
    EXPECT_EQ(text(v, 9, 2), "  ");
    EXPECT_EQ(text(v, 11, 19), "SMALLTOWN, ETC.    ");
    EXPECT_EQ(unpack(v, 32, 2, 1), "WTVX-C");                   // shown as WTVX-CA
    EXPECT_EQ(f32(v, 36), static_cast<float>(44 + 25 / 60.0 + 30 / 3600.0));
    EXPECT_EQ(f32(v, 40), static_cast<float>(73 + 12 / 60.0 + 15 / 3600.0));
    EXPECT_EQ(f32(v, 44), 15.0f);
    EXPECT_EQ(i16(v, 48), 0);
    EXPECT_EQ(unpack(v, 50, 1, 1), "LI ");
    EXPECT_EQ(text(v, 52, 10), zeros(10));
    EXPECT_EQ(unpack(v, 64, 1, 1), "CV ");
    EXPECT_EQ(text(v, 66, 22), zeros(22));                      // no licensee, no date
    EXPECT_EQ(i16(v, 90), 351);
    EXPECT_EQ(unpack(v, 92, 1, 1), "FCC");
    EXPECT_EQ(unpack(v, 94, 5, 1), "ID77777        ");
    EXPECT_EQ(i16(v, 104), 900);
}

TEST(Layout, TvCsvPositionsGoFromNad83ToNad27)
{
    TempDir t;
    // A tower near San Francisco: there NAD27 lies about 4 seconds east of
    // NAD83 and a fraction of a second north.
    writeText(t / "tv.csv",
              "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\n"
              "1,,KAAA,29,29,SAN FRANCISCO,CA,374518,1222709,500,500,1000,ND,,\n");
    ASSERT_EQ(build({"--tv-csv", t / "tv.csv", "-o", t / "db"}).code, 0);
    std::string d = readBytes(t / "db/TVFMDATA.DTA");
    ASSERT_EQ(d.size(), 106u);
    double lat83 = 37 + 45 / 60.0 + 18 / 3600.0, lon83 = 122 + 27 / 60.0 + 9 / 3600.0;
    double dLon = (f32(d, 40) - lon83) * 3600, dLat = (f32(d, 36) - lat83) * 3600;
    EXPECT_GT(dLon, -5.0);
    EXPECT_LT(dLon, -2.5);
    EXPECT_GT(dLat, -1.0);
    EXPECT_LT(dLat, 1.0);
}

TEST(Layout, CommentsAreWrittenInAscendingIdOrderWithTheCall)
{
    TempDir t;
    std::string fm;
    for (const char* id : {"500", "40", "7000"}) {
        std::string r = fmRecordStation();
        place(r, 171, std::string(id) + std::string(12 - std::strlen(id), ' '));
        fm += r;
    }
    writeText(t / "fm.txt", fm);
    writeText(t / "comments.txt",
              "# facility ID|comment\n"
              "7000|Classical music and the evening opera.\n"
              "40|  Jazz, blues.  \n"
              "500|Talk radio\n"
              "41|no such station\n"
              "40|a second comment\n");
    BuildRun r = build({"--fm-text", t / "fm.txt", "--comments", t / "comments.txt", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readBytes(t / "db/FMCMNTS.DAT"),
              "40|WTST|Jazz, blues.|\n"
              "500|WTST|Talk radio|\n"
              "7000|WTST|Classical music and the evening opera.|\n");
    EXPECT_NE(r.err.find("comments.txt:5: skipped: no station has facility ID 41"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("comments.txt:6: skipped: facility ID 40 has a comment already "),
              std::string::npos) << r.err;
    EXPECT_NE(r.out.find("comment lines: 5 read, 3 written, 2 skipped"), std::string::npos)
        << r.out;
}

TEST(Layout, PatternRecordsOfBothAntennaFiles)
{
    TempDir t;
    writeText(t / "fm.txt", fmRecordStation());   // directional, antenna 54321
    writeText(t / "tv.csv",
              "FacID,Site,Call,Ch,PC,City,St,Lat,Lon,RCAMSL,HAAT,ERP,DA,AntID,Az\n"
              "99999,,WTVX,23,45,SMALLTOWN,VT,442530,0731215,350,300,15,DA,77777,90\n");
    // 54321: 1.0 everywhere but 0.1 at 180, nothing at 190 (0.55 between 180
    // and 200), an extra point at 5 (0.5), one at 355 on the line (not
    // needed), 0 given as 360; split over two lines. 77777: 0.8 everywhere.
    std::string a = "54321|360|1", b = "54321";
    for (int az = 10; az < 360; az += 10) {
        if (az == 190)
            continue;
        std::string& line = az < 200 ? a : b;
        line.append("|").append(std::to_string(az)).append(az == 180 ? "|0.1" : "|1.0");
    }
    a += "|5|0.5";
    b += "|355|1.0|";
    std::string tv = "77777";
    for (int az = 0; az < 360; az += 10)
        tv.append("|").append(std::to_string(az)).append("|0.8");
    writeText(t / "pat.txt", a + "\n" + b + "\n" + tv + "\n11111|0|1.0|10|1.0\n");
    BuildRun r = build({"--fm-text", t / "fm.txt", "--tv-csv", t / "tv.csv", "--tv-csv-datum", "nad27",
                   "--patterns", t / "pat.txt", "-o", t / "db"});
    ASSERT_EQ(r.code, 0) << r.err;

    std::string fmExpected = "FCCID54321       ";
    for (int k = 0; k < 36; ++k)
        fmExpected += k == 18 ? "0.100" : k == 19 ? "0.550" : "1.000";
    fmExpected += "  5.00.500" + std::string(90, ' ');
    fmExpected += "FCC DA ID 54321  ";
    fmExpected += std::string(383 - fmExpected.size(), ' ') + "\n";
    std::string fmFile = readBytes(t / "db/FMFXDA.DAT");
    ASSERT_EQ(fmFile.size(), 384u);
    EXPECT_EQ(fmFile, fmExpected);

    std::string tvFile = readBytes(t / "db/TVDADB.DAT");
    ASSERT_EQ(tvFile.size(), 402u);
    EXPECT_EQ(tvFile.substr(0, 23), "FCCID77777             ");
    for (int k = 0; k < 36; ++k)
        EXPECT_EQ(tvFile.substr(23 + 5 * k, 5), "0.800") << k;
    EXPECT_EQ(tvFile.substr(203, 100), std::string(100, ' '));
    EXPECT_EQ(tvFile.substr(303, 17), "FCC DA ID 77777  ");
    EXPECT_EQ(tvFile.substr(320), std::string(81, ' ') + "\n");
    EXPECT_NE(r.out.find("1 patterns no station refers to"), std::string::npos) << r.out;
}

TEST(Layout, PatternRecordsAreSortedByTheirKey)
{
    TempDir t;
    std::string fm, pat;
    for (const char* id : {"99", "1234", "123"}) {
        std::string r = fmRecordStation();
        place(r, 351, std::string(id) + std::string(11 - std::strlen(id), ' '));
        place(r, 171, std::string(id) + std::string(12 - std::strlen(id), ' '));
        fm += r;
        pat += std::string(id) + "|0|1.0\n";
    }
    writeText(t / "fm.txt", fm);
    writeText(t / "pat.txt", pat);
    ASSERT_EQ(build({"--fm-text", t / "fm.txt", "--patterns", t / "pat.txt", "-o", t / "db"}).code,
              0);
    std::string f = readBytes(t / "db/FMFXDA.DAT");
    ASSERT_EQ(f.size(), 3 * 384u);
    // Blanks sort before digits: ID123, ID1234, ID99.
    EXPECT_EQ(f.substr(0, 17), "FCCID123         ");
    EXPECT_EQ(f.substr(384, 17), "FCCID1234        ");
    EXPECT_EQ(f.substr(768, 17), "FCCID99          ");
}

TEST(Layout, DatumTableHasOneLineACellInKeyOrder)
{
    TempDir t;
    // Stations near Baltimore (cell 7541) and San Francisco (cell 12337).
    std::string sf = fmRecordStation(), md = fmRecordStation();
    place(sf, 186, "37  ");
    place(sf, 190, "45  ");
    place(sf, 204, "122  ");
    place(sf, 209, "27  ");
    place(md, 186, "39  ");
    place(md, 190, "17  ");
    place(md, 204, "76   ");
    place(md, 209, "36  ");
    writeText(t / "fm.txt", sf + md);
    ASSERT_EQ(build({"--fm-text", t / "fm.txt", "-o", t / "db"}).code, 0);
    std::string d = readBytes(t / "db/nad2783.dat");
    ASSERT_EQ(std::count(d.begin(), d.end(), '\n'), 2) << d;
    std::string l1 = d.substr(0, d.find('\n')), l2 = d.substr(d.find('\n') + 1);
    EXPECT_EQ(l1.substr(0, 7), "7541   ");
    EXPECT_EQ(l2.substr(0, 7), "12337  ");
    for (const std::string& l : {l1, l2}) {
        EXPECT_LE(l.size() + 1, 49u);
        EXPECT_EQ(l[17], ' ');
    }
    // The longitude shift (west positive): about 1.3 seconds east in
    // Maryland, about 4 seconds west in California.
    double md_dLon = std::atof(l1.c_str() + 18) * 3600, sf_dLon = std::atof(l2.c_str() + 18) * 3600;
    double md_dLat = std::atof(l1.c_str() + 7) * 3600, sf_dLat = std::atof(l2.c_str() + 7) * 3600;
    EXPECT_GT(md_dLon, -2.5);
    EXPECT_LT(md_dLon, -0.5);
    EXPECT_GT(sf_dLon, 2.5);
    EXPECT_LT(sf_dLon, 5.0);
    EXPECT_LT(std::abs(md_dLat), 1.0);
    EXPECT_LT(std::abs(sf_dLat), 1.0);
}
