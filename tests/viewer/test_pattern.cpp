// SPDX-License-Identifier: MIT
// The antenna pattern: the table built from a record (rotation, extra points,
// gap filling across north, statistics, lobe softening) against tables worked
// out by hand; the search by halving and bad antenna files; the pattern area
// on the headless screen for non-directional, directional FM and TV
// stations, with the power texts, the reference and field lines, the field
// display keys, and the fatal messages.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/viewer/dos.h"
#include "tests/viewer/details_fixture.h"
#include "viewer/antenna/pattern.h"
#include "viewer/ui/details.h"
#include "viewer/ui/main_loop.h"

using namespace fixture;

namespace {

// The value tabulated at g degrees in the rotation records: (g / 10 + 1) / 100.
std::vector<std::string> rampValues() {
    std::vector<std::string> v;
    for (int i = 0; i < 36; ++i) {
        char field[8];
        std::snprintf(field, sizeof field, "%5.3f", (i + 1) / 100.0);
        v.push_back(field);
    }
    return v;
}

PatternTable tableOf(const std::vector<std::string>& values, const std::vector<std::pair<std::string, std::string>>& extras,
                     int rotation) {
    PatternTable t{};
    buildPatternTable(antennaRecord("ABCMODEL1", values, extras, "", false), fmAntennaLayout, rotation, t);
    return t;
}

}  // namespace

TEST(PatternTable, RotationPlacesTheTabulatedValues) {
    struct Case {
        int rotation;
        int indexOfZero;     // where the value for 0 degrees lands
        int indexOf280;      // and the value for 280 degrees
    };
    for (const Case& c : {Case{0, 0, 280}, Case{90, 90, 10}, Case{354, 354, 274}, Case{-10, 350, 270}}) {
        PatternTable t = tableOf(rampValues(), {}, c.rotation);
        EXPECT_FLOAT_EQ(t[static_cast<std::size_t>(c.indexOfZero)], 0.01f) << c.rotation;
        EXPECT_FLOAT_EQ(t[static_cast<std::size_t>(c.indexOf280)], 0.29f) << c.rotation;
        int set = 0;
        for (float f : t) set += f != 0.0f ? 1 : 0;
        EXPECT_EQ(set, 36) << c.rotation;
    }
}

TEST(PatternTable, ExtraPointsUpToTheFirstAtZero) {
    std::vector<std::string> v = sameValues("0.500");
    // Azimuth 5, then out-of-range azimuths wrapped into the table, then a
    // point at 0 that ends the list before 15.
    PatternTable t = tableOf(v, {{"  5.0", "1.000"}, {"400.0", "0.900"}, {" -5.0", "0.800"}, {"  0.0", "0.700"}, {" 15.0", "0.600"}}, 0);
    EXPECT_FLOAT_EQ(t[5], 1.0f);
    EXPECT_FLOAT_EQ(t[40], 0.9f);
    EXPECT_FLOAT_EQ(t[355], 0.8f);
    EXPECT_FLOAT_EQ(t[0], 0.5f);
    EXPECT_FLOAT_EQ(t[15], 0.0f);
    // With rotation 90 the extra point moves with the pattern.
    PatternTable r = tableOf(v, {{"  5.0", "1.000"}}, 90);
    EXPECT_FLOAT_EQ(r[95], 1.0f);
    // A blank azimuth ends the list too.
    PatternTable b = tableOf(v, {{"     ", "1.000"}, {" 25.0", "1.000"}}, 0);
    EXPECT_FLOAT_EQ(b[25], 0.0f);
}

TEST(PatternTable, GapsFilledThroughAnExtraPoint) {
    std::vector<std::string> v = sameValues("0.500");
    v[0] = "0.200";
    v[1] = "0.800";
    PatternTable t = tableOf(v, {{"  5.0", "1.000"}}, 0);
    fillPatternGaps(t);
    const float expected[] = {0.2f, 0.36f, 0.52f, 0.68f, 0.84f, 1.0f, 0.96f, 0.92f, 0.88f, 0.84f, 0.8f};
    for (std::size_t i = 0; i <= 10; ++i) EXPECT_NEAR(t[i], expected[i], 1e-6) << i;
}

TEST(PatternTable, GapFillingAcrossNorth) {
    std::vector<std::string> v = sameValues("0.500");
    v[34] = "0.400";  // 340
    v[35] = "     ";  // 350, blank
    v[0] = "0.000";   // 0
    v[1] = "0.700";   // 10
    PatternTable t = tableOf(v, {}, 0);
    fillPatternGaps(t);
    // From 0.4 at 340 to 0.7 at 370 (10 past north): 0.01 a degree.
    const std::pair<int, float> expected[] = {{340, 0.4f}, {341, 0.41f}, {350, 0.5f}, {359, 0.59f},
                                              {0, 0.6f},   {5, 0.65f},   {9, 0.69f},  {10, 0.7f}};
    for (const auto& [i, f] : expected) EXPECT_NEAR(t[static_cast<std::size_t>(i)], f, 1e-6) << i;

    // Nothing is filled before the first positive value nor past 30 degrees
    // beyond north: only 40 and 300 set leaves 301 to 39 empty.
    std::vector<std::string> two(36, "0.000");
    two[4] = "0.500";
    two[30] = "0.500";
    PatternTable u = tableOf(two, {}, 0);
    fillPatternGaps(u);
    EXPECT_FLOAT_EQ(u[100], 0.5f);
    EXPECT_FLOAT_EQ(u[299], 0.5f);
    EXPECT_FLOAT_EQ(u[301], 0.0f);
    EXPECT_FLOAT_EQ(u[0], 0.0f);
    EXPECT_FLOAT_EQ(u[39], 0.0f);
}

TEST(PatternTable, StatisticsAndSoftening) {
    PatternTable t;
    t.fill(0.5f);
    t[100] = 0.9f;   // a peak
    t[200] = -0.1f;  // a dip (made positive by the statistics)
    t[1] = 0.8f;     // a peak next to north
    float minimum = 0, mean = 0;
    patternStatistics(t, minimum, mean);
    EXPECT_FLOAT_EQ(t[200], 0.1f);
    EXPECT_FLOAT_EQ(minimum, 0.1f);
    EXPECT_NEAR(mean, (357 * 0.5 + 0.9 + 0.1 + 0.8) / 360.0, 1e-6);

    softenLobes(t);
    PatternTable expected;
    expected.fill(0.5f);
    expected[100] = 0.9f;
    expected[99] = expected[101] = 0.8f;     // 0.9 - (0.9 - 0.5) / 4
    expected[200] = 0.1f;
    expected[199] = expected[201] = 0.2f;    // 0.1 - (0.1 - 0.5) / 4
    expected[1] = 0.8f;
    expected[0] = expected[2] = 0.725f;      // 0.8 - (0.8 - 0.5) / 4, across north
    for (std::size_t i = 0; i < 360; ++i) EXPECT_NEAR(t[i], expected[i], 1e-6) << i;
}

TEST(PatternTable, FieldsThatDoNotParseReadAsZero) {
    const std::string record = "ABC 1.5 abcdenan  -inf 1e999  2.5";
    EXPECT_FLOAT_EQ(antennaField(record, 3, 5), 1.5f);
    EXPECT_FLOAT_EQ(antennaField(record, 8, 5), 0.0f);   // "abcde"
    EXPECT_FLOAT_EQ(antennaField(record, 13, 5), 0.0f);  // "nan  "
    EXPECT_FLOAT_EQ(antennaField(record, 18, 5), 0.0f);  // "-inf "
    EXPECT_FLOAT_EQ(antennaField(record, 23, 5), 0.0f);  // "1e999"
    EXPECT_FLOAT_EQ(antennaField(record, 30, 5), 2.5f);  // a field cut by the record's end
    EXPECT_FLOAT_EQ(antennaField(record, 400, 5), 0.0f);
    EXPECT_EQ(patternIndex(360.0), 0);
    EXPECT_EQ(patternIndex(359.9), 359);
    EXPECT_EQ(patternIndex(-0.5), 0);
    EXPECT_EQ(patternIndex(-1.0), 359);
    EXPECT_EQ(patternIndex(725.0), 5);
    EXPECT_EQ(patternIndex(std::nan("")), 0);
    EXPECT_EQ(patternIndex(1e300), patternIndex(std::fmod(1e300, 360.0)));
}

// --- the search by halving

namespace {

std::string fmFile(const std::vector<std::string>& keys) {
    std::string file;
    for (const std::string& k : keys) file += antennaRecord(k, sameValues("1.000"), {}, "DESC " + k, false);
    return file;
}

AntennaSearch search(const std::string& path, std::int32_t count, const std::string& key, std::string& record) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return AntennaSearch::seekFailed;
    AntennaSearch result = findAntennaRecord(f, fmAntennaLayout, count, key, record);
    std::fclose(f);
    return result;
}

std::string key17(const std::string& k) {
    std::string s = k;
    s.resize(17, ' ');
    return s;
}

}  // namespace

TEST(AntennaSearch, FindsEveryKeyWithoutRegardToCase) {
    TempFolder dir;
    const std::string path = dir.file("FMFXDA.DAT");
    std::vector<std::string> keys;
    for (char c = 'A'; c <= 'T'; ++c) keys.push_back(std::string("AB") + c + "MODEL" + c);
    writeFile(path, fmFile(keys));
    std::string record;
    for (const std::string& k : keys) {
        ASSERT_EQ(search(path, 20, key17(k), record), AntennaSearch::found) << k;
        EXPECT_EQ(record.substr(0, 17), key17(k));
        EXPECT_EQ(record.size(), 380u) << "the record buffer";
    }
    std::string lower = key17("abcmodelc");
    EXPECT_EQ(search(path, 20, lower, record), AntennaSearch::found);
    EXPECT_EQ(search(path, 20, key17("AAAMODEL"), record), AntennaSearch::notFound);
    EXPECT_EQ(search(path, 20, key17("ABCMODELD"), record), AntennaSearch::notFound);
    EXPECT_EQ(search(path, 20, key17("ZZZ"), record), AntennaSearch::notFound);
}

TEST(AntennaSearch, BadFilesEndTheSearch) {
    TempFolder dir;
    const std::string path = dir.file("FMFXDA.DAT");
    std::string record;
    // Short records: the offsets fall inside other lines.
    writeFile(path, "ABCMODEL1 1.0\nABDMODEL2 0.5\nABEMODEL3\n");
    search(path, 3, key17("ABDMODEL2"), record);
    EXPECT_LE(record.size(), 380u);
    // Keys out of order.
    writeFile(path, fmFile({"ZZZ", "AAA", "MMM", "BBB"}));
    search(path, 4, key17("BBB"), record);
    EXPECT_LE(record.size(), 380u);
    // The file shrank after the count: probes past its end read as empty.
    writeFile(path, fmFile({"ABCMODEL1", "ABCMODEL2"}));
    EXPECT_EQ(search(path, 5000, key17("ABCMODEL9"), record), AntennaSearch::notFound);
    EXPECT_EQ(search(path, 2, key17("ABCMODEL2"), record), AntennaSearch::found);
    writeFile(path, "");
    EXPECT_EQ(search(path, 0, key17("ABC"), record), AntennaSearch::notFound);
    EXPECT_EQ(search(path, 7, key17("ABC"), record), AntennaSearch::notFound);
    // A count so large that the halving runs out of probes.
    EXPECT_EQ(search(path, 1 << 30, key17("ABC"), record), AntennaSearch::tooManyMisses);
}

// --- the pattern area

namespace {

// The pattern area's inside starts at (1, 37): area (x, y) is logged at
// (x + 1, y + 37). Width 287, height 294, centre (143, 127), radius 112.
constexpr int ax = 1, ay = 37;

std::string area(int x, int y, int colour, const std::string& content) {
    return bitmapText(x + ax, y + ay, colour, content);
}

std::string areaRight(int x, int y, int colour, const std::string& content) {
    return text(x + ax, y + ay, colour, "bitmap", 1, "right", "centre", content);
}

std::string areaCentred(int x, int y, int colour, const std::string& content) {
    return text(x + ax, y + ay, colour, "bitmap", 1, "centre", "centre", content);
}

std::vector<std::string> areaTexts(const std::vector<std::string>& log) { return textsWithin(log, 0, 37, 287, 330); }

// An FM station with pattern kind 2 (kind letter "D"), make "ABC", model
// "MODEL1", rotation 0, in a folder whose FMFXDA.DAT and TVDADB.DAT hold the
// given records.
struct PatternTest : ::testing::Test {
    InFolder here;
    void SetUp() override { startInProcessScreen(); }
    void files(const std::vector<std::string>& fm, const std::vector<std::string>& tv = {}) {
        std::string f, t;
        for (const std::string& r : fm) f += r;
        for (const std::string& r : tv) t += r;
        writeFile("FMFXDA.DAT", f);
        writeFile("TVDADB.DAT", t);
        viewerState.databaseCounts.fmAntennaCount = static_cast<std::int32_t>(fm.size());
        viewerState.databaseCounts.tvAntennaCount = static_cast<std::int32_t>(tv.size());
    }
    std::vector<std::string> draw(const StationRecord& r, int kind) {
        showOnly(r);
        viewerState.patternKind = kind;
        newLogLines();
        drawAntennaPattern();
        return areaTexts(newLogLines());
    }
    static StationRecord station(float erp) {
        StationRecord r = fmStation();
        r.kind = packed("MDH");
        r.erpKw = erp;
        return r;
    }
};

std::string modelRecord(const std::vector<std::string>& values, bool tv = false) {
    return antennaRecord("ABCMODEL1", values, {}, "TEST PATTERN 1", tv);
}

// One 90-degree dip to 0.5 in an otherwise full pattern: after gap filling
// the mean is 355 / 360 and the minimum 0.5.
std::vector<std::string> dipAt90() {
    std::vector<std::string> v = sameValues("1.000");
    v[9] = "0.500";
    return v;
}

}  // namespace

TEST_F(PatternTest, NonDirectionalCircleAndPowers) {
    files({});
    struct Case {
        float erp;
        std::string text;
    };
    for (const Case& c : {Case{50.0f, "  50.0 kW"}, Case{10.0f, "  10.0 kW"}, Case{9.99f, "  9.99 kW"},
                          Case{1.0f, "  1.00 kW"}, Case{0.999f, "  1.00 kW"}, Case{0.998f, "998.0 W"}, Case{0.5f, "500.0 W"}}) {
        std::vector<std::string> log = draw(station(c.erp), 0);
        EXPECT_TRUE(contains(log, area(143, 239, white, c.text))) << c.erp;
    }
    std::vector<std::string> log = draw(station(50.0f), 0);
    const std::vector<std::string> expected = {
        area(143, 239, white, "  50.0 kW"),
        text(228, 47, lightGrey, "triplex", 1, "centre", "centre", "VELTRANO"),
        text(263, 64, lightGrey, "triplex", 1, "centre", "centre", "8.5"),
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(screenPixel(144 + 50, 164 + 50), cyan) << "inside the circle";
    EXPECT_EQ(screenPixel(144 + 100, 164 + 100), darkGrey) << "outside it";
    EXPECT_EQ(screenPixel(144 + 50, 164), lightGrey) << "the horizontal axis";
    EXPECT_EQ(screenPixel(144, 164 - 50), lightGrey) << "the vertical axis";
    EXPECT_EQ(screenPixel(0, 36), lightGrey) << "the area's border";

    viewerState.fieldDisplay = 1;
    viewerState.shortSpaced = 1;
    log = draw(station(50.0f), 0);
    EXPECT_TRUE(contains(log, area(10, 274, lightGreen, "Not Directional")));
    EXPECT_TRUE(contains(log, area(10, 284, white, "Sec 73.215 Short-Spaced")));
    EXPECT_TRUE(textsWithin(log, 0, 0, 639, 479).size() == 5) << "no field line for a circle";
}

TEST_F(PatternTest, DirectionalFmPattern) {
    files({modelRecord(dipAt90())});
    viewerState.locref = -1;
    viewerState.stn = "WREF12345";
    viewerState.referenceAzimuth = 90.0f;
    std::vector<std::string> log = draw(station(40.0f), 2);
    const std::vector<std::string> expected = {
        area(10, 274, white, "TEST PATTERN 1   "),
        area(10, 264, yellow, "Approx Power @  90\xf8 10.0 kW"),
        area(10, 284, white, "Old or Edu. Directional"),
        area(143, 16, white, "  39 kW avg."),
        areaRight(143, 71, white, "  10 kW min."),
        area(143, 239, white, "  40.0 kW max."),
        areaCentred(243, 120, yellow, "WREF12"),
        text(228, 47, lightGrey, "triplex", 1, "centre", "centre", "VELTRANO"),
        text(263, 64, lightGrey, "triplex", 1, "centre", "centre", "8.5"),
    };
    EXPECT_EQ(log, expected);
    EXPECT_EQ(screenPixel(144 + 30, 164 - 90), cyan) << "inside the full lobe to the north";
    EXPECT_EQ(screenPixel(144 + 40, 164 - 3), cyan) << "inside the dip";
    EXPECT_EQ(screenPixel(144 + 80, 164 - 3), darkGrey) << "outside the dip";
    EXPECT_EQ(screenPixel(144 + 200, 164), 0) << "the area ends at 287";
}

TEST_F(PatternTest, FieldDisplayPowerAndLine) {
    files({modelRecord(dipAt90())});
    viewerState.fieldDisplay = 1;
    viewerState.fieldAzimuth = 90;
    std::vector<std::string> log = draw(station(40.0f), 2);
    for (const std::string& line : {area(10, 254, lightGreen, "Approx Power @  90\xf8 10.0 kW"),
                                    area(10, 244, lightGreen, "->CW"), area(10, 234, lightGreen, "<-CCW"),
                                    areaCentred(232, 120, lightGreen, " 90")})
        EXPECT_TRUE(contains(log, line)) << line;
    EXPECT_TRUE(textsWithin(log, 0, 264 + ay, 287, 264 + ay).empty()) << "no reference power with locref 0";
    EXPECT_EQ(screenPixel(144 + 40, 164), lightGreen) << "the field line over the axis";
}

// The power texts by their thresholds: the maximum and the reference power
// by the ERP, the average and minimum by the power they show.
TEST_F(PatternTest, PowerThresholds) {
    files({modelRecord(sameValues("1.000"))});
    viewerState.locref = 1;
    viewerState.spcl = "HOME";
    viewerState.referenceAzimuth = 360.0f;
    struct Case {
        float erp;
        std::string max, avg, min, reference;
    };
    const Case cases[] = {
        {150.0f, " 150.0 kW max.", " 150 kW avg.", " 150 kW min.", "Approx Power @   0\xf8  150 kW"},
        {50.0f, "  50.0 kW max.", "  50 kW avg.", "  50 kW min.", "Approx Power @   0\xf8 50.0 kW"},
        {10.0f, "  10.0 kW max.", "  10 kW avg.", "  10 kW min.", "Approx Power @   0\xf8 10.0 kW"},
        {9.99f, "  9.99 kW max.", "10.0 kW avg.", "10.0 kW min.", "Approx Power @   0\xf8 10.0 kW"},
        {5.0f, "  5.00 kW max.", " 5.0 kW avg.", " 5.0 kW min.", "Approx Power @   0\xf8 5.00 kW"},
        {0.5f, "500.0 W max.", "500.0 W avg.", "500.0 W min.", "Approx Power @   0\xf8 500.0 W"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log = draw(station(c.erp), 2);
        EXPECT_TRUE(contains(log, area(143, 239, white, c.max))) << c.erp;
        EXPECT_TRUE(contains(log, area(143, 15, white, c.avg))) << c.erp;
        EXPECT_TRUE(contains(log, areaRight(143, 15, white, c.min))) << c.erp;
        EXPECT_TRUE(contains(log, area(10, 264, yellow, c.reference))) << c.erp;
    }
    // All values 1.0: the pattern is the full circle.
    EXPECT_EQ(screenPixel(144 + 75, 164 + 75), cyan);
    EXPECT_EQ(screenPixel(144 + 82, 164 + 82), darkGrey);
}

TEST_F(PatternTest, ModelMissingNotFoundAndLargeRotation) {
    files({modelRecord(sameValues("1.000"))});
    StationRecord missing = station(50.0f);
    missing.antennaMake = 0;
    struct Kind {
        int kind;
        std::string text;
    };
    for (const Kind& k : {Kind{1, "Sec 73.215 Short-Spaced"}, Kind{2, "Old or Edu. Directional"}, Kind{3, "TV Directional   "}}) {
        std::vector<std::string> log = draw(missing, k.kind);
        EXPECT_TRUE(contains(log, area(10, 244, white, "Antenna Model Number Not Given."))) << k.kind;
        EXPECT_TRUE(contains(log, area(10, 284, white, k.text))) << k.kind;
        EXPECT_EQ(log.size(), 4u) << "no power texts";
    }
    StationRecord noModel = station(50.0f);
    setPacked(noModel.antennaModel, "9X");
    EXPECT_TRUE(contains(draw(noModel, 2), area(10, 244, white, "Antenna Model Number Not Given.")));

    StationRecord other = station(50.0f);
    setPacked(other.antennaModel, "MODEL2");
    std::vector<std::string> log = draw(other, 2);
    EXPECT_TRUE(contains(log, area(10, 284, white, "Antenna Not Found in FCC FIle")));
    EXPECT_TRUE(contains(log, area(143, 239, white, "  50.0 kW max.")));
    EXPECT_EQ(log.size(), 4u);

    StationRecord turned = station(50.0f);
    turned.patternRotation = 3550;  // the list entry holds 355
    log = draw(turned, 2);
    EXPECT_EQ(log, (std::vector<std::string>{area(143, 239, white, "  50.0 kW max."),
                                             text(228, 47, lightGrey, "triplex", 1, "centre", "centre", "VELTRANO"),
                                             text(263, 64, lightGrey, "triplex", 1, "centre", "centre", "8.5")}));
    EXPECT_EQ(closeAllFiles(), 0) << "the antenna file is closed on every path";
}

TEST_F(PatternTest, TvPatternFromItsOwnFile) {
    files({}, {antennaRecord("ABCMODEL1", dipAt90(), {}, "TV PATTERN", true)});
    StationRecord tv = station(1000.0f);
    tv.channelCode = 7;
    tv.kind = packed("VVH");
    std::vector<std::string> log = draw(tv, 3);
    for (const std::string& line : {area(10, 274, white, "TV PATTERN       "), area(10, 284, white, "TV Directional   "),
                                    area(143, 16, white, " 972 kW avg."), areaRight(143, 71, white, " 250 kW min."),
                                    area(143, 239, white, "1000.0 kW max.")})
        EXPECT_TRUE(contains(log, line)) << line;
}

// Values that are not numbers, huge values and an odd rotation draw without
// undefined arithmetic (the sanitizer build checks it).
TEST_F(PatternTest, BrokenValuesDrawSafely) {
    std::vector<std::string> v = sameValues("1.000");
    v[3] = "nan  ";
    v[4] = "9e30 ";
    v[5] = "-inf ";
    v[6] = "abcde";
    files({antennaRecord("ABCMODEL1", v, {{"-725.", "2.000"}, {"1e300", "0.500"}}, "BROKEN", false)});
    StationRecord r = station(50.0f);
    r.patternRotation = -1230;
    viewerState.locref = -1;
    viewerState.referenceAzimuth = std::nanf("");
    viewerState.fieldDisplay = 1;
    viewerState.fieldAzimuth = 1000;
    std::vector<std::string> log = draw(r, 2);
    EXPECT_TRUE(contains(log, area(10, 274, white, "BROKEN           ")));
}

TEST_F(PatternTest, FieldDisplayKeys) {
    files({modelRecord(sameValues("1.000"))});
    showOnly(station(50.0f));
    struct Step {
        int scan;
        int azimuth;
        int labelX, labelY;  // the "%3d" label on the screen
    };
    // F9, Left, Ctrl-Right, Right, Ctrl-Left: 0, 359, 14, 15, 0.
    const Step steps[] = {{0x43, 0, 144, 65}, {0x4B, 359, 142, 65}, {0x74, 14, 165, 67}, {0x4D, 15, 167, 68}, {0x73, 0, 144, 65}};
    for (const Step& s : steps) {
        newLogLines();
        handleKey(s.scan);
        std::vector<std::string> log = newLogLines();
        EXPECT_EQ(viewerState.fieldAzimuth, s.azimuth);
        char power[40], label[8];
        std::snprintf(power, sizeof power, "Approx Power @%4d\xf8 50.0 kW", s.azimuth);
        std::snprintf(label, sizeof label, "%3d", s.azimuth);
        EXPECT_TRUE(contains(log, area(10, 254, lightGreen, power))) << s.azimuth;
        EXPECT_TRUE(contains(log, text(s.labelX, s.labelY, lightGreen, "bitmap", 1, "centre", "centre", label)))
            << s.azimuth;
    }
    handleKey(0x43);
    EXPECT_EQ(viewerState.fieldDisplay, 0);
    newLogLines();
    handleKey(0x4B);
    EXPECT_EQ(viewerState.fieldAzimuth, 0) << "Left does nothing with the field display off";
    EXPECT_TRUE(newLogLines().empty());
}

TEST_F(PatternTest, MissingFileAndRunawaySearchAreFatal) {
    showOnly(station(50.0f));
    viewerState.patternKind = 2;
    newLogLines();
    EXPECT_EXIT(drawAntennaPattern(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(contains(newLogLines(), "console \"\\n\\n\\nCan't open FMFXDA.DAT file.\""));
    viewerState.patternKind = 3;
    EXPECT_EXIT(drawAntennaPattern(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(contains(newLogLines(), "console \"\\n\\n\\nCan't open TVDADB.DAT file.\""));

    files({});
    viewerState.databaseCounts.fmAntennaCount = 1 << 30;
    viewerState.patternKind = 2;
    EXPECT_EXIT(drawAntennaPattern(), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(contains(newLogLines(), "console \"\\n\\n\\nCouldn't find antenna entry.\""));
}
