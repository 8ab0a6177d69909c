// SPDX-License-Identifier: MIT
// Field conversions, case by case, with the expected texts worked out by hand.
#include "tests/dbbuild/test_support.h"
#include "tools/dbbuild/fields.h"
#include "tools/dbbuild/record.h"

using namespace dbbuild;

TEST(Fields, PackedWordsOfBothAlphabets)
{
    uint16_t w = 1;
    ASSERT_TRUE(packText("   ", 1, &w, 1));
    EXPECT_EQ(w, 0u);
    ASSERT_TRUE(packText("ZZZ", 1, &w, 1));
    EXPECT_EQ(w, 39u * 1600 + 39 * 40 + 39);
    ASSERT_TRUE(packText("-.,", 1, &w, 1));
    EXPECT_EQ(w, 1600u * 3 + 40 * 2 + 1);
    ASSERT_TRUE(packText("'-,", 2, &w, 1));
    EXPECT_EQ(w, 1600u * 3 + 40 * 2 + 1);
    EXPECT_FALSE(packText("'", 1, &w, 1));     // no apostrophe in alphabet 1
    EXPECT_FALSE(packText(".", 2, &w, 1));     // no full stop in alphabet 2
    EXPECT_FALSE(packText("a", 1, &w, 1));
    EXPECT_EQ(packDate(1935, 1, 1), (0u << 9) | (1u << 5) | 1u);
    EXPECT_EQ(packDate(2062, 12, 31), (127u << 9) | (12u << 5) | 31u);
    EXPECT_EQ(packDate(1934, 12, 31), 0u);
    EXPECT_EQ(packDate(2063, 1, 1), 0u);
    EXPECT_EQ(packDate(2000, 13, 1), 0u);
}

// The FCC's call sign beside the six characters: what follows the call
// letters, packed three a word in alphabet 1 into the spare words at bytes
// 62 and 88; 0xFFFF when the call letters are the whole call; 0 and 0 when
// there is no call.
TEST(Fields, FullCallSignBesideTheCallLetters)
{
    struct Case { const char* raw; const char* call; const char* full; uint16_t w62, w88; };
    const Case cases[] = {
        {"KSFH", "KSFH", "KSFH", 0xFFFF, 0},
        {"KOB-FM", "KOB-FM", "KOB-FM", 0xFFFF, 0},
        {"KSFH-FM", "KSFH", "KSFH-FM", 3 * 1600 + 19 * 40 + 26, 0},          // "-FM"
        {"WXYZ-LP", "WXYZ-L", "WXYZ-LP", 29 * 1600, 0},                     // "P  "
        {"WXYZ-CD", "WXYZ-C", "WXYZ-CD", 17 * 1600, 0},                     // "D  "
        {"K36DB-CD", "K36DB", "K36DB-CD", 3 * 1600 + 16 * 40 + 17, 0},      // "-CD"
        {"W12AB-D", "W12AB", "W12AB-D", 3 * 1600 + 17 * 40, 0},             // "-D "
        {"KXYZ-FM1", "KXYZ", "KXYZ-FM1", 3 * 1600 + 19 * 40 + 26, 5 * 1600}, // "-FM", "1  "
        {"XHITTFM", "XHITT", "XHITTFM", 19 * 1600 + 26 * 40, 0},            // "FM "
        {"CFCN-TV-2", "CFCN", "CFCN-TV-2", 3 * 1600 + 33 * 40 + 35, 3 * 1600 + 6 * 40}, // "-TV", "-2 "
        {"DK201FB", "K201FB", "K201FB", 0xFFFF, 0},
        {"940131MC", "NEW", "", 0, 0},
        {"-", "", "", 0, 0},
    };
    for (const Case& c : cases) {
        Station s;
        bool deleted = false;
        Problem p;
        ASSERT_TRUE(convertCall(c.raw, 'M', s.call, s.fullCall, deleted, p)) << c.raw << ": " << p.detail;
        EXPECT_EQ(s.call, c.call) << c.raw;
        EXPECT_EQ(s.fullCall, c.full) << c.raw;
        uint16_t tail[2] = {1, 1};
        callTail(s, tail);
        EXPECT_EQ(tail[0], c.w62) << c.raw;
        EXPECT_EQ(tail[1], c.w88) << c.raw;
    }
}

TEST(Fields, CallLetters)
{
    struct Case { const char* raw; char service; const char* call; bool deleted; };
    const Case cases[] = {
        {"KSFH", 'M', "KSFH", false},
        {"KOB-FM", 'M', "KOB-FM", false},       // fits six characters as it is
        {"KSFH-FM", 'M', "KSFH", false},
        {"WXYZ-LP", 'L', "WXYZ-L", false},      // the viewer shows -LP
        {"WXYZ-CD", 'C', "WXYZ-C", false},      // the viewer shows -CA
        {"K36DB-CD", 'C', "K36DB", false},      // no room for the suffix
        {"W12AB-D", 'L', "W12AB", false},
        {"KXYZ-FM1", 'B', "KXYZ", false},       // a booster
        {"XHITTFM", 'M', "XHITT", false},
        {"CKLNFM", 'M', "CKLNFM", false},
        {"DK201FB", 'X', "K201FB", true},       // deleted facility
        {"940131MC", 'M', "NEW", false},        // application placeholder
        {"980826MM", 'A', "", false},
        {"-", 'A', "", false},
        {"u.n.", 'A', "U.N.", false},
    };
    for (const Case& c : cases) {
        std::string call;
        bool deleted = false;
        Problem p;
        EXPECT_TRUE(convertCall(c.raw, c.service, call, deleted, p)) << c.raw << ": " << p.detail;
        EXPECT_EQ(call, c.call) << c.raw;
        EXPECT_EQ(deleted, c.deleted) << c.raw;
    }
    for (const char* bad : {"KAB/C", "ABCDEFGH-FM", "ABCDEFGHI", "K X"}) {
        std::string call;
        bool deleted;
        Problem p;
        EXPECT_FALSE(convertCall(bad, 'M', call, deleted, p)) << bad;
        EXPECT_EQ(p.category, "bad call letters") << bad;
    }
}

TEST(Fields, FileNumbersAndTheirDates)
{
    struct Case { const char* raw; const char* packed; int y, m, d; };
    const Case cases[] = {
        {"BLED-19990511KA", "LED.990511KA", 1999, 5, 11},
        {"BLH-20000420AAB", "LH-00420AAB", 2000, 4, 20},
        {"BSTA-20140513AAU", "STA20140513AAU", 2014, 5, 13},
        {"BMLFT-20110907AFD", "MLFT20110907AF", 2011, 9, 7},   // cut to 14
        {"BXMLED-20050101AAA", "XMLED-50101AAA", 2005, 1, 1},
        {"BLED  -19990511KA", "LED.990511KA", 1999, 5, 11},   // blanks of the pipe output
        {"BLH-19300101AA", "LH.300101AA", 0, 0, 0},           // before 1935: no date
        {"RM-11234", " RM-11234", 0, 0, 0},                   // docket: shown as nothing
        {"0000123456", "0000123456", 0, 0, 0},
        {"--", "", 0, 0, 0},
        {"", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::string packed;
        uint16_t date = 1;
        Notes notes;
        convertFileNumber(c.raw, packed, date, notes);
        EXPECT_EQ(packed, c.packed) << c.raw;
        EXPECT_EQ(date, c.y ? packDate(c.y, c.m, c.d) : 0) << c.raw;
    }
}

TEST(Fields, StatusCodes)
{
    const char* cases[][2] = {
        {"LIC", "LI "}, {"CP", "CP "}, {"CP MOD", "CPM"}, {"APP", "AP "}, {"VAC", "AL "},
        {"USE", "USE"}, {"ADD", "AD "}, {"DEL", "DE "}, {"PROPN", "PR "}, {"PROPM", "PR "},
        {"OPER", "OPE"}, {"SOPER", "SOP"}, {"-", "   "}, {"", "   "}, {"STA", "STA"},
        {"lic", "LI "}, {"X/Y", "X Y"}, {"LICENSED", "LIC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convertStatus(c[0]), c[1]) << c[0];
}

TEST(Fields, ServiceLetters)
{
    const char* fm[][2] = {{"FM", "M"}, {"FX", "X"}, {"FB", "B"}, {"FL", "L"},
                           {"FA", "A"}, {"FR", "R"}, {"FS", "S"}};
    const char* tv[][2] = {{"DT", "V"}, {"TV", "V"}, {"DD", "V"}, {"DC", "C"}, {"CA", "C"},
                           {"LD", "L"}, {"LP", "L"}, {"TX", "X"}, {"TB", "B"}, {"DX", "S"},
                           {"TS", "S"}, {"DM", "A"}, {"TA", "A"}, {"DR", "R"}, {"TR", "R"}};
    char letter;
    for (const auto& c : fm) {
        ASSERT_TRUE(fmServiceLetter(c[0], letter)) << c[0];
        EXPECT_EQ(letter, c[1][0]) << c[0];
    }
    for (const auto& c : tv) {
        ASSERT_TRUE(tvServiceLetter(c[0], letter)) << c[0];
        EXPECT_EQ(letter, c[1][0]) << c[0];
    }
    EXPECT_FALSE(fmServiceLetter("AM", letter));
    EXPECT_FALSE(tvServiceLetter("FM", letter));
}

TEST(Fields, LicenseeAndCommunity)
{
    EXPECT_EQ(convertLongName("MOUNTAIN VIEW PUBLIC BROADCASTING"), "MOUNTAIN VIEW PUBLIC BROADCAS");
    EXPECT_EQ(convertLongName("St. Brendan's School (K-12)"), "ST BRENDAN'S SCHOOL K-12");
    EXPECT_EQ(convertLongName("A & B RADIO, INC."), "A AND B RADIO, INC");
    EXPECT_EQ(convertLongName("CAF\xC3\x89 RADIO"), "CAFE RADIO");
    EXPECT_EQ(convertLongName("-"), "");
    EXPECT_EQ(convertCommunity("SAN JUAN BAUTISTA AND BEYOND"), "SAN JUAN BAUTISTA A");
    EXPECT_EQ(convertCommunity("Salinas/Monterey,etc"), "SALINAS/MONTEREY,ET");
    EXPECT_EQ(convertCommunity("-"), "");
}

TEST(Fields, Positions)
{
    struct Case {
        const char *ns, *ld, *lm, *ls, *ew, *od, *om, *os;
        double lat, lon;
        char quality;
    };
    const Case cases[] = {
        {"N", "37", "22", "8.00", "W", "122", "5", "2.00", 37 + 22 / 60.0 + 8 / 3600.0,
         122 + 5 / 60.0 + 2 / 3600.0, ' '},
        {"S", "14", "19", "21", "W", "170", "45", "47", -(14 + 19 / 60.0 + 21 / 3600.0),
         170 + 45 / 60.0 + 47 / 3600.0, ' '},
        {"N", "13", "29", "17", "E", "144", "49", "53", 13 + 29 / 60.0 + 17 / 3600.0,
         -(144 + 49 / 60.0 + 53 / 3600.0), ' '},
        {"N", "30", "0", "0.00", "W", "97", "0", "0", 30, 97, 'G'},     // whole degrees
        {"N", "36", "31", "60", "W", "82", "8", "15", 36 + 32 / 60.0, 82 + 8 / 60.0 + 15 / 3600.0,
         ' '},                                                          // 60 seconds
        {"", "-", "-", "-", "", "-", "-", "-", 0, 0, 'B'},               // none given
    };
    for (const Case& c : cases) {
        double lat, lon;
        char q;
        Problem p;
        ASSERT_TRUE(convertPosition(c.ns, c.ld, c.lm, c.ls, c.ew, c.od, c.om, c.os, lat, lon, q, p))
            << c.ld << " " << p.detail;
        EXPECT_NEAR(lat, c.lat, 1e-9) << c.ld;
        EXPECT_NEAR(lon, c.lon, 1e-9) << c.ld;
        EXPECT_EQ(q, c.quality) << c.ld;
    }
    const Case bad[] = {
        {"N", "37", "60", "0", "W", "122", "5", "2", 0, 0, 0},          // minutes 60
        {"X", "37", "22", "8", "W", "122", "5", "2", 0, 0, 0},
        {"N", "37", "22", "8", "Q", "122", "5", "2", 0, 0, 0},
        {"N", "-", "22", "8", "W", "122", "5", "2", 0, 0, 0},           // half given
        {"N", "91", "0", "0", "W", "122", "5", "2", 0, 0, 0},
        {"N", "37", "2x", "8", "W", "122", "5", "2", 0, 0, 0},
    };
    for (const Case& c : bad) {
        double lat, lon;
        char q;
        Problem p;
        EXPECT_FALSE(convertPosition(c.ns, c.ld, c.lm, c.ls, c.ew, c.od, c.om, c.os, lat, lon, q, p))
            << c.ns << c.ld << c.lm << c.ew;
        EXPECT_EQ(p.category, "bad position");
    }
}

TEST(Fields, Rotation)
{
    const std::pair<const char*, int> cases[] = {
        {"210.", 2100}, {"-", 0}, {"", 0}, {"45.55", 456}, {"359.96", 0}, {"-90", 2700}, {"360", 0},
    };
    for (const auto& [raw, tenths] : cases) {
        int16_t t = -1;
        Problem p;
        ASSERT_TRUE(convertRotation(raw, t, p)) << raw;
        EXPECT_EQ(t, tenths) << raw;
    }
    int16_t t;
    Problem p;
    EXPECT_FALSE(convertRotation("abc", t, p));
}
