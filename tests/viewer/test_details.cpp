// SPDX-License-Identifier: MIT
// The station details panel on the headless screen: every line of the panel
// for FM and TV stations, both units, both coordinate forms, each coordinate
// quality and each reference location; the values handed to the pattern; the
// coordinate texts and the grid locator; the comment search in FMCMNTS.DAT,
// its strips and the F9 hint; bad comment files.
#include <gtest/gtest.h>

#include <limits>

#include "platform/viewer/dos.h"
#include "tests/viewer/details_fixture.h"
#include "viewer/antenna/pattern.h"
#include "viewer/ui/details.h"
#include "viewer/ui/main_loop.h"

using namespace fixture;

namespace {

// The panel's inside starts at (1, 332) on the screen; a text at (x, y) of
// the panel is logged at (x + 1, y + 332).
constexpr int px = 1, py = 332;

std::string panel(int x, int y, int colour, const std::string& content) {
    return bitmapText(x + px, y + py, colour, content);
}

std::string panelTriplex(int x, int y, const std::string& content) {
    return text(x + px, y + py, white, "triplex", 2, "left", "centre", content);
}

// The texts the panel drew (pattern area, list and strips left out).
std::vector<std::string> panelTexts(const std::vector<std::string>& log) {
    return textsWithin(log, 0, 332, 287, 479);
}

// A database folder with empty antenna files, so that directional kinds find
// no pattern instead of stopping the program.
struct DetailsTest : ::testing::Test {
    InFolder here;
    void SetUp() override {
        startInProcessScreen();
        writeFile("FMFXDA.DAT", "");
        writeFile("TVDADB.DAT", "");
        ViewerState& v = viewerState;
        v.centreLat = 39.5625f;  // 1 degree north of the station
        v.centreLon = 76.125f;
        v.refStationLat = 38.5625f;  // the station's own position
        v.refStationLon = 76.125f;
        v.specialLat = 36.5625f;  // 2 degrees south
        v.specialLon = 76.125f;
        v.stn = "WREFSTATION1";
        v.spcl = "My special location";
    }
    std::vector<std::string> draw(const StationRecord& r) {
        showOnly(r);
        newLogLines();
        drawStationDetails();
        return newLogLines();
    }
};

}  // namespace

TEST_F(DetailsTest, FmStationInFeetAndDecimalMinutes) {
    std::vector<std::string> log = draw(fmStation());
    const std::vector<std::string> expected = {
        text(144, 394, darkGrey, "triplex", 4, "centre", "centre", "VELTRANO"),  // the frame
        text(144, 435, darkGrey, "triplex", 2, "centre", "centre", "Ver 8.5 020225"),
        panelTriplex(10, 10, "103.9 280B1"),
        panelTriplex(160, 10, "WCEM  "),
        panel(10, 28, white, "MD Cambridge          "),
        panel(10, 38, white, "Max ERP 50 kW"),
        panel(150, 38, white, "Horiz."),
        panel(10, 48, white, "HAAT 492 f      Above MSL 66 f"),
        panel(10, 58, white, "FM18WN"),
        panel(75, 58, white, "38\xf8" "33.750'N"),
        panel(178, 58, white, "76\xf8" "07.500'W"),
        panel(10, 68, white, "Full Service"),
        panel(143, 68, white, "BLH20000420AAB   "),
        panel(10, 78, white, "Licensed"),
        panel(10, 88, white, "CAMBRIDGE'S OWN              "),
        panel(10, 98, white, "From:"),
        panel(22, 108, white, "39.56N 76.12"),
        panel(122, 108, white, " 69.1 mi 180 deg"),
        panel(22, 118, lightGrey, "WREFSTATION"),
        panel(122, 118, lightGrey, "  0.0 mi   0 deg"),
        panel(22, 128, lightGrey, "My special loca"),
        panel(122, 128, lightGrey, "  138 mi 360 deg"),
        panel(10, 140, lightGreen, "Latest Date 2001 06 15"),
        text(210 + px, 138 + py, lightGreen, "small", 4, "left", "centre", "antid "),
    };
    EXPECT_EQ(panelTexts(log), expected);
    EXPECT_EQ(viewerState.patternKind, 0);
    EXPECT_EQ(viewerState.shortSpaced, 0);
    // The pattern area and status line 2 follow the panel.
    EXPECT_TRUE(contains(log, bitmapText(144, 276, white, "  50.0 kW")));
    EXPECT_TRUE(contains(log, text(320, 30, lightGrey, "bitmap", 1, "centre", "centre", "FCC files dated 1980 00 00")));
}

TEST_F(DetailsTest, MetricUnitsAndSeconds) {
    viewerState.metric = 1;
    viewerState.seconds = 1;
    std::vector<std::string> log = panelTexts(draw(fmStation()));
    for (const std::string& line : {
             panel(10, 48, white, "HAAT 150 m      Above MSL 20 m"),
             panel(75, 58, white, "38\xf8" "33'45\"N"),
             panel(178, 58, white, "76\xf8 7'30\"W"),
             panel(122, 108, white, "  111 km 180 deg"),
             panel(122, 118, lightGrey, "  0.0 km   0 deg"),
             panel(122, 128, lightGrey, "  222 km 360 deg"),
         })
        EXPECT_TRUE(contains(log, line)) << line;
}

TEST_F(DetailsTest, CoordinateQualities) {
    StationRecord r = fmStation();
    r.coordQuality = 'G';
    std::vector<std::string> g = panelTexts(draw(r));
    EXPECT_TRUE(contains(g, panel(10, 58, white, "FCC Coords Unreliable")));
    EXPECT_TRUE(contains(g, panel(22, 118, white, "FCC Coords Unreliable")));
    EXPECT_TRUE(textsWithin(g, 0, 58 + py, 639, 58 + py).size() == 1) << "no locator or coordinates";
    EXPECT_TRUE(textsWithin(g, 0, 108 + py, 639, 108 + py).empty()) << "no reference lines";
    EXPECT_TRUE(textsWithin(g, 0, 128 + py, 639, 128 + py).empty());

    r.coordQuality = 'B';
    std::vector<std::string> b = panelTexts(draw(r));
    EXPECT_TRUE(textsWithin(b, 0, 58 + py, 639, 58 + py).empty()) << "line 58 left empty";
    EXPECT_TRUE(contains(b, panel(22, 118, white, "FCC Coords Unreliable")));
    EXPECT_TRUE(textsWithin(b, 0, 108 + py, 639, 108 + py).empty());
}

// Each reference location: which line is white, the city label by the kind
// of the last geographic search, and the reference azimuth handed on.
TEST_F(DetailsTest, ReferenceLocations) {
    struct Case {
        int locref, geoSearch;
        int colour108, colour118, colour128;
        std::string label108;
        float azimuth;  // the reference azimuth after the draw (-1: left as it was)
    };
    const Case cases[] = {
        {0, -1, white, lightGrey, lightGrey, "39.56N 76.12", -1},
        {0, 1, white, lightGrey, lightGrey, "39.56N 76.12", -1},
        {0, 0, white, lightGrey, lightGrey, "MD Cambridge", -1},
        {-1, 0, lightGrey, white, lightGrey, "MD Cambridge", 0},    // the station itself: bearing 0
        {1, -1, lightGrey, lightGrey, white, "39.56N 76.12", 180},  // 2 degrees south
    };
    for (const Case& c : cases) {
        viewerState.locref = c.locref;
        viewerState.geoSearch = c.geoSearch;
        viewerState.state = "MD";
        viewerState.city = "Cambridgeport";
        viewerState.referenceAzimuth = -1;
        std::vector<std::string> log = panelTexts(draw(fmStation()));
        EXPECT_TRUE(contains(log, panel(22, 108, c.colour108, c.label108))) << c.locref << " " << c.geoSearch;
        EXPECT_TRUE(contains(log, panel(22, 118, c.colour118, "WREFSTATION"))) << c.locref;
        EXPECT_TRUE(contains(log, panel(22, 128, c.colour128, "My special loca"))) << c.locref;
        EXPECT_NEAR(viewerState.referenceAzimuth, c.azimuth, 0.01) << c.locref;
    }
    // The reference station 1 degree north: the bearing from the station is 360.
    viewerState.locref = -1;
    viewerState.refStationLat = 39.5625f;
    draw(fmStation());
    EXPECT_NEAR(viewerState.referenceAzimuth, 360.0, 0.01);
}

TEST_F(DetailsTest, TvStationChannelPowerAndDtMark) {
    struct Case {
        float erp;
        std::string power;
    };
    for (const Case& c : {Case{1000.0f, "Vis ERP 1 MW"}, Case{500.0f, "Vis ERP 500 kW"}, Case{999.99f, "Vis ERP 999.99 kW"}}) {
        StationRecord r = fmStation();
        r.channelCode = 7;
        setText(r.classOffset, "+ ");
        r.erpKw = c.erp;
        r.kind = packed("VWH");
        setPacked(r.fileNumber, "LDT-00420AAB");
        std::vector<std::string> log = panelTexts(draw(r));
        EXPECT_TRUE(contains(log, panelTriplex(10, 10, "Chan 7+")));
        EXPECT_TRUE(contains(log, panelTriplex(257, 10, "DT")));
        EXPECT_TRUE(contains(log, panel(10, 38, white, c.power))) << c.power;
        EXPECT_TRUE(contains(log, panel(210, 38, white, "Beam-Tilt")));
        EXPECT_EQ(viewerState.patternKind, 3);
    }
}

TEST_F(DetailsTest, ChannelsAndFrequencies) {
    struct Case {
        int code;
        std::string line1;
    };
    const Case cases[] = {
        {90, "Chan 90 "}, {91, "86.1  191B1"}, {100, "87.9  200B1"}, {101, "88.1  201B1"}, {200, "107.9 300B1"},
    };
    for (const Case& c : cases) {
        StationRecord r = fmStation();
        r.channelCode = static_cast<std::uint8_t>(c.code);
        if (c.code <= 90) setText(r.classOffset, "  ");
        EXPECT_TRUE(contains(panelTexts(draw(r)), panelTriplex(10, 10, c.line1))) << c.code;
    }
}

TEST_F(DetailsTest, CallSuffixesAndFileNumbers) {
    struct Case {
        std::string call, shown;
        std::string fileNumber, expanded;
        bool dt;
    };
    const Case cases[] = {
        {"W04AAC", "W04AACA", "BLH.9901", "BBLH199901      ", false},
        {"W04AAL", "W04AALP", "9LH-00420", "", false},
        {"WCEM", "WCEM  ", "LHDT", "BLHDT          ", true},         // "DT" at the third character
        {"WXYZFM", "WXYZFM", "LHXXXDT", "BLHXXXDT       ", true},      // at the sixth
        {"WXYZ", "WXYZ  ", "LHXXXXDT", "BLHXXXXDT      ", true},      // at the seventh
        {"WXYZ", "WXYZ  ", "LHXXXXXDT", "BLHXXXXXDT     ", false},    // at the eighth: too far
        {"WXYZ", "WXYZ  ", "DTXXXX", "BDTXXXX        ", false},       // at the first: not counted
    };
    for (const Case& c : cases) {
        StationRecord r = fmStation();
        setPacked(r.callLetters, c.call);
        setPacked(r.fileNumber, c.fileNumber);
        std::vector<std::string> log = panelTexts(draw(r));
        EXPECT_TRUE(contains(log, panelTriplex(160, 10, c.shown))) << c.call;
        EXPECT_TRUE(contains(log, panel(143, 68, white, c.expanded))) << c.fileNumber;
        EXPECT_EQ(contains(log, panelTriplex(257, 10, "DT")), c.dt) << c.fileNumber;
    }
}

// The kind word: service, antenna kind (pattern kind, 73.215 flag, beam tilt)
// and polarisation; the status word.
TEST_F(DetailsTest, KindWordAndStatus) {
    struct Case {
        std::string kind, status;
        std::string service, polarisation, statusWord;
        int patternKind, shortSpaced;
        bool beamTilt;
    };
    const Case cases[] = {
        {"MOC", "CPM", "Full Service", "Circ.", "Modified CP", 0, 0, true},
        {"BSV", "PRX", "Booster", "Vert.", "Proposed", 0, 1, false},
        {"XTE", "USE", "Translator", "Ellip.", "USE", 0, 1, true},
        {"L2H", "ZZZ", "Low Power FM", "Horiz.", "ZZZ", 1, 0, false},
        {"A3Q", "AL ", "Allocation", "", "Alloted", 1, 0, true},
        {"RDH", "NEW", "Rulemaking", "Horiz.", "New", 2, 0, false},
        {"SEH", "LIS", "Aux Facility", "Horiz.", "Lic Silent", 2, 0, true},
        {"CVH", "OPE", "TV Class A", "Horiz.", "Operating", 3, 0, false},
        {"QWH", "CP ", "", "Horiz.", "Constr Permit", 3, 0, true},
        {"M H", "LI ", "Full Service", "Horiz.", "Licensed", 0, 0, false},
    };
    for (const Case& c : cases) {
        StationRecord r = fmStation();
        r.kind = packed(c.kind);
        r.status = packed(c.status);
        std::vector<std::string> log = panelTexts(draw(r));
        EXPECT_TRUE(contains(log, panel(10, 68, white, c.service))) << c.kind;
        EXPECT_TRUE(contains(log, panel(150, 38, white, c.polarisation))) << c.kind;
        EXPECT_TRUE(contains(log, panel(10, 78, white, c.statusWord))) << c.status;
        EXPECT_EQ(contains(log, panel(210, 38, white, "Beam-Tilt")), c.beamTilt) << c.kind;
        EXPECT_EQ(viewerState.patternKind, c.patternKind) << c.kind;
        EXPECT_EQ(viewerState.shortSpaced, c.shortSpaced) << c.kind;
    }
}

TEST_F(DetailsTest, DateLines) {
    struct Case {
        std::uint16_t date;
        std::string line;
    };
    const Case cases[] = {
        {packedDate(2001, 6, 15), "Latest Date 2001 06 15"},
        {packedDate(1998, 15, 5), "Latest Date 1998 mo 05"},
        {packedDate(1935, 1, 1), "Latest Date 1935 01 01"},
        {0, "Last Updated <\?\?\?\?>"},
    };
    for (const Case& c : cases) {
        StationRecord r = fmStation();
        r.date = c.date;
        EXPECT_TRUE(contains(panelTexts(draw(r)), panel(10, 140, lightGreen, c.line))) << c.line;
    }
}

// While the countdown runs only the list row is drawn; nothing with an empty list.
TEST_F(DetailsTest, CountdownAndEmptyList) {
    showOnly(fmStation());
    viewerState.detailsDelay = 5;
    newLogLines();
    drawStationDetails();
    EXPECT_TRUE(panelTexts(newLogLines()).empty());
    clearStationList();
    viewerState.listCount = 0;
    viewerState.detailsDelay = 0;
    drawStationDetails();
    EXPECT_TRUE(newLogLines().empty());
}

// Down in a list of two: the frame at once, the details after the countdown
// (the loop draws them when detailsDelay reaches 0).
TEST_F(DetailsTest, ArrowKeyPostponesTheDetails) {
    clearStationList();
    StationRecord second = fmStation();
    setPacked(second.callLetters, "WSEC");
    appendStation(fmStation());
    appendStation(second);
    viewerState.listCount = 2;
    viewerState.patdly = 3;
    newLogLines();
    handleKey(0x50);  // Down
    std::vector<std::string> log = newLogLines();
    EXPECT_EQ(viewerState.listSelected, 1);
    EXPECT_EQ(viewerState.detailsDelay, 3);
    EXPECT_FALSE(contains(log, panelTriplex(160, 10, "WSEC  ")));
    EXPECT_TRUE(contains(log, text(144, 394, darkGrey, "triplex", 4, "centre", "centre", "VELTRANO"))) << "empty frame";
    viewerState.detailsDelay = 0;
    drawStationDetails();
    EXPECT_TRUE(contains(newLogLines(), panelTriplex(160, 10, "WSEC  ")));
}

TEST(CoordinateTexts, LatitudeLongitudeAndLocator) {
    struct Case {
        float lat, lon;
        int seconds;
        std::string latText, lonText, locator;
    };
    const Case cases[] = {
        {38.5625f, 76.125f, 0, "38\xf8" "33.750'N", "76\xf8" "07.500'W", "FM18WN"},
        {38.5625f, 76.125f, 1, "38\xf8" "33'45\"N", "76\xf8 7'30\"W", "FM18WN"},
        {0.0f, 0.0f, 0, " 0\xf8" "00.000'N", " 0\xf8" "00.000'W", "JJ00AA"},
        {-33.875f, -151.25f, 0, "33\xf8" "52.500'S", "151\xf8" "15.000'E", "QF56PD"},
        {-33.875f, -151.25f, 1, "33\xf8" "52'30\"S", "151\xf8" "15'00\"E", "QF56PD"},
        {38.9f, 77.04f, 0, "38\xf8" "54.000'N", "77\xf8" "02.400'W", "FM18LV"},
    };
    for (const Case& c : cases) {
        viewerState.seconds = c.seconds;
        std::string text;
        formatLatitude(c.lat, text);
        EXPECT_EQ(text, c.latText);
        formatLongitude(c.lon, text);
        EXPECT_EQ(text, c.lonText);
        gridLocator(c.lat, c.lon, text);
        EXPECT_EQ(text, c.locator) << c.lat << " " << c.lon;
    }
    viewerState.seconds = 0;
    // Values that are no position give the texts of 0 rather than undefined arithmetic.
    std::string text;
    formatLatitude(std::numeric_limits<float>::quiet_NaN(), text);
    EXPECT_EQ(text, " 0\xf8" "00.000'N");
    gridLocator(1e30f, -1e30f, text);
    EXPECT_EQ(text, "JJ00AA");
}

// --- comments

TEST(CommentText, Breaking) {
    const std::string a38(38, 'a'), b39(39, 'b'), b40(40, 'b'), a70(70, 'a'), b70(70, 'b'), c20(20, 'c');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"short", {"short"}},
        {a38 + " " + b39, {a38 + " " + b39}},                       // 78 characters: one line
        {a38 + " " + b40, {a38, " " + b40}},                        // 79: broken at the space
        {a70 + " " + b70 + " " + c20, {a70, " " + b70, " " + c20}},  // a continuation begins with its space
        {std::string(100, 'x'), {std::string(79, 'x'), std::string(21, 'x')}},  // no space: cut hard
        {" " + std::string(99, 'x'), {" " + std::string(78, 'x'), std::string(21, 'x')}},
    };
    for (const Case& c : cases) EXPECT_EQ(breakCommentText(c.text), c.lines) << c.text;
}

TEST(CommentText, Separators) {
    EXPECT_EQ(commentText("12345|WCEM|Tower shared|more|\n"), "Tower shared");
    EXPECT_EQ(commentText("12345|WCEM||\n"), "");
    EXPECT_EQ(commentText("12345|WCEM|no closing bar\r\n"), "no closing bar");
    EXPECT_EQ(commentText("12345|WCEM no second bar\n"), "");
    EXPECT_EQ(commentText("12345 no bars\n"), "");
}

namespace {

// A comments file of lines keyed 10, 20, 30 ... with texts of varying length.
std::string commentsFile(int lines) {
    std::string file;
    for (int i = 1; i <= lines; ++i)
        file += std::to_string(10 * i) + "|W" + std::to_string(i) + "|" + std::string(static_cast<std::size_t>((i * 37) % 620), 'c') + "|\n";
    return file;
}

bool findIn(const std::string& path, long key, std::string& line) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    bool found = findStationComment(f, key, line);
    std::fclose(f);
    return found;
}

}  // namespace

// Every line is found, the first included; keys between, before and after are not.
TEST(CommentSearch, FindsEveryLine) {
    TempFolder dir;
    for (int lines : {1, 2, 3, 5, 40}) {
        writeFile(dir.file("FMCMNTS.DAT"), commentsFile(lines));
        std::string line;
        for (int i = 1; i <= lines; ++i) {
            ASSERT_TRUE(findIn(dir.file("FMCMNTS.DAT"), 10 * i, line)) << lines << " lines, key " << 10 * i;
            EXPECT_EQ(line.substr(0, line.find('|')), std::to_string(10 * i));
            EXPECT_LE(line.size(), commentLineLimit);
        }
        for (long key : {0L, 5L, 15L, 10L * lines + 5, 100000L})
            EXPECT_FALSE(findIn(dir.file("FMCMNTS.DAT"), key, line)) << lines << " lines, key " << key;
    }
}

// Bad files end the search without reading past their end or looping.
TEST(CommentSearch, BadFiles) {
    TempFolder dir;
    const std::string path = dir.file("FMCMNTS.DAT");
    std::string line;
    const std::string cases[] = {
        "",
        "\n\n\n",
        "30|a|b|\n10|a|b|\n50|a|b|\n20|a|b|\n40|a|b|\n",  // keys out of order
        std::string(5000, 'x'),                            // one line, no line end
        "abc|d|e|\nxyz\n" + std::string(3000, '9') + "\n",  // numbers that do not parse, a huge one
        "7|" + std::string(2000, 'q') + "|\n",              // a line far past the buffer
    };
    for (const std::string& content : cases) {
        writeFile(path, content);
        findIn(path, 12345, line);
        EXPECT_LE(line.size(), commentLineLimit);
    }
    writeFile(path, "7|" + std::string(2000, 'q') + "|\n8|x|found|\n");
    ASSERT_TRUE(findIn(path, 8, line));
    EXPECT_EQ(commentText(line), "found");
}

namespace {

struct CommentsTest : DetailsTest {
    std::vector<std::string> drawWithComment(const std::string& comment) {
        writeFile("FMCMNTS.DAT", "100|WAAA|first|\n12345|WCEM|" + comment + "|extra\n30000|WZZZ|last|\n");
        viewerState.databaseCounts.commentCount = 3;
        viewerState.commentStrips = -1;
        return draw(fmStation());
    }
    // The strips' texts (black, at x 6 on the screen, from y 30 in steps of 11).
    static std::vector<std::string> strips(const std::vector<std::string>& log) {
        std::vector<std::string> out;
        for (const std::string& line : textsWithin(log, 6, 30, 6, 479))
            if (line.find(" colour 0 ") != std::string::npos) out.push_back(line);
        return out;
    }
};

}  // namespace

TEST_F(CommentsTest, StripsOfSeventyEightAndSeventyNineCharacters) {
    const std::string a38(38, 'a'), b39(39, 'b'), b40(40, 'b');
    std::vector<std::string> one = strips(drawWithComment(a38 + " " + b39));
    EXPECT_EQ(one, std::vector<std::string>{bitmapText(6, 30, black, a38 + " " + b39)});
    EXPECT_EQ(viewerState.commentStrips, 1);

    std::vector<std::string> two = strips(drawWithComment(a38 + " " + b40));
    EXPECT_EQ(two, (std::vector<std::string>{bitmapText(6, 30, black, a38), bitmapText(6, 41, black, " " + b40)}));
    EXPECT_EQ(viewerState.commentStrips, 2);
    EXPECT_EQ(screenPixel(600, 30), lightGreen);
    EXPECT_EQ(screenPixel(600, 41), lightGreen);
    EXPECT_EQ(screenPixel(600, 24), lightGrey) << "the strip's border";
}

TEST_F(CommentsTest, LongCommentAndEmptyComment) {
    const std::string a70(70, 'a'), b70(70, 'b'), c20(20, 'c');
    std::vector<std::string> three = strips(drawWithComment(a70 + " " + b70 + " " + c20));
    EXPECT_EQ(three, (std::vector<std::string>{bitmapText(6, 30, black, a70), bitmapText(6, 41, black, " " + b70),
                                               bitmapText(6, 52, black, " " + c20)}));
    EXPECT_EQ(viewerState.commentStrips, 3);

    EXPECT_TRUE(strips(drawWithComment("")).empty());
    EXPECT_EQ(viewerState.commentStrips, -1) << "left as it was";
}

TEST_F(CommentsTest, FieldDisplayShowsTheHint) {
    viewerState.fieldDisplay = 1;
    std::vector<std::string> log = strips(drawWithComment("Tower shared"));
    EXPECT_TRUE(log.empty());
    std::vector<std::string> hint = textsWithin(drawWithComment("Tower shared"), 26, 30, 26, 30);
    EXPECT_EQ(hint, std::vector<std::string>{bitmapText(26, 30, black,
                                                        "To see comments for this station, toggle field display off (F9)")});
}

TEST_F(CommentsTest, NoCommentForTvOrWithoutCountOrFile) {
    StationRecord tv = fmStation();
    tv.channelCode = 7;
    writeFile("FMCMNTS.DAT", "12345|WCEM|a comment|\n");
    viewerState.databaseCounts.commentCount = 1;
    EXPECT_TRUE(strips(draw(tv)).empty());
    viewerState.databaseCounts.commentCount = 0;
    EXPECT_TRUE(strips(draw(fmStation())).empty());
    viewerState.databaseCounts.commentCount = 1;
    std::remove("FMCMNTS.DAT");
    EXPECT_TRUE(strips(draw(fmStation())).empty());
    StationRecord other = fmStation();
    setText(other.stationId, "  999");
    writeFile("FMCMNTS.DAT", "12345|WCEM|a comment|\n");
    EXPECT_TRUE(strips(draw(other)).empty());
    EXPECT_EQ(closeAllFiles(), 0);
}
