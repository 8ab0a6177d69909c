// SPDX-License-Identifier: MIT
// Geodesy against hand-computed values: the great-circle distance and the
// bearing, the screening distance, the datum-shift cell key and lookup, the
// nad2783.dat lines and the coordinate text.
#include <gtest/gtest.h>

#include "viewer/database/geodesy.h"

TEST(Geodesy, GreatCircleDistance) {
    struct Case {
        float lat1, lon1, lat2, lon2;
        int metric;
        float expected;
    };
    // Values by the spherical law of cosines in double precision (a
    // separate Python line), degree = 69.11264 mi or 111.22639 km.
    const Case cases[] = {
        {39.3f, 76.5f, 39.3f, 76.5f, 0, 0.0f},
        {39.0f, 76.0f, 40.0f, 76.0f, 0, 69.11264f},
        {39.0f, 76.0f, 40.0f, 76.0f, 1, 111.22639f},
        {39.2904f, 76.6122f, 38.9072f, 77.0369f, 0, 34.9325f},   // Baltimore - Washington
        {39.2904f, 76.6122f, 38.9072f, 77.0369f, 1, 56.2185f},
        {47.6062f, 122.3321f, 39.7392f, 104.9903f, 0, 1019.79f},  // Seattle - Denver
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(greatCircleDistance(c.lat1, c.lon1, c.lat2, c.lon2, c.metric), c.expected, 0.01f) << c.lat1;
        EXPECT_NEAR(greatCircleDistance(c.lat2, c.lon2, c.lat1, c.lon1, c.metric), c.expected, 0.01f) << c.lat1;
    }
}

TEST(Geodesy, AzimuthFromTheOriginTowardsTheTarget) {
    struct Case {
        float targetLat, targetLon, originLat, originLon, expected;
    };
    const Case cases[] = {
        {41.0f, 76.0f, 40.0f, 76.0f, 360.0f},  // due north gives 360, not 0
        {39.0f, 76.0f, 40.0f, 76.0f, 180.0f},
        {0.0f, 75.0f, 0.0f, 76.0f, 90.0f},     // east: smaller west longitude
        {0.0f, 77.0f, 0.0f, 76.0f, 270.0f},
        {40.0f, 76.0f, 40.0f, 76.0f, 0.0f},
        {38.9072f, 77.0369f, 39.2904f, 76.6122f, 220.833f},   // Washington seen from Baltimore
        {47.6062f, 122.3321f, 39.7392f, 104.9903f, 307.903f},  // Seattle seen from Denver
    };
    for (const Case& c : cases)
        EXPECT_NEAR(azimuthDeg(c.targetLat, c.targetLon, c.originLat, c.originLon), c.expected, 0.01f)
            << c.targetLat << " " << c.targetLon;
}

TEST(Geodesy, ScreeningDistance) {
    EXPECT_FLOAT_EQ(screeningDistance(40.0f, 76.0f, 40.0f, 76.0f), 0.0f);
    EXPECT_FLOAT_EQ(screeningDistance(41.0f, 76.0f, 40.0f, 76.0f), 90.0f);
    EXPECT_FLOAT_EQ(screeningDistance(40.0f, 77.0f, 40.0f, 76.0f), 50.0f);
    EXPECT_NEAR(screeningDistance(41.0f, 77.0f, 40.0f, 76.0f), 102.9563f, 0.001f);
}

TEST(Geodesy, DatumCellKey) {
    EXPECT_EQ(datumCellKey(39.3f, 76.5f), 7541);   // 15 -> 12 + 63; 20 -> 20 + 21
    EXPECT_EQ(datumCellKey(47.6f, 122.3f), 12349);  // 61 -> 60 + 63; 28 -> 28 + 21
    EXPECT_EQ(datumCellKey(18.4f, 66.1f), 6721);    // 5 -> 4 + 63; -0.6 -> 0 -> 0 + 21
    EXPECT_EQ(datumCellKey(17.5f, 66.1f), 6717);    // -1.5 -> -1, bits cleared -4, + 21
}

TEST(Geodesy, DatumShiftUsesTheLastProbe) {
    std::vector<DatumShiftEntry> table = {
        {6721, 0.001f, 0.002f}, {7541, 0.0001f, -0.0002f}, {7545, 0.0003f, 0.0004f}, {12349, 0.005f, 0.006f}};
    float lat = 39.3f, lon = 76.5f;
    applyDatumShift(table, lat, lon);
    EXPECT_FLOAT_EQ(lat, 39.3f + 0.0001f);
    EXPECT_FLOAT_EQ(lon, 76.5f - 0.0002f);
    // Key 7949 (a cell missing from the table): mid 1 (7541, go up), mid 2
    // (7545, go up), mid 3 (12349, go down); the search ends on entry 3.
    lat = 43.5f;
    lon = 80.5f;
    applyDatumShift(table, lat, lon);
    EXPECT_FLOAT_EQ(lat, 43.5f + 0.005f);
    EXPECT_FLOAT_EQ(lon, 80.5f + 0.006f);
    std::vector<DatumShiftEntry> empty;
    lat = 39.3f;
    applyDatumShift(empty, lat, lon);
    EXPECT_FLOAT_EQ(lat, 39.3f);
}

TEST(Geodesy, DatumShiftLines) {
    std::string text = "6721   0.0001234  -0.0004567\n7541   -0.0000120  0.0000340\n";
    text += "7545" + std::string(60, ' ') + "9\n";  // longer than the 50-byte buffer: one entry
    text += "\n";
    std::vector<DatumShiftEntry> t = parseDatumShiftLines(text);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].cellKey, 6721);
    EXPECT_FLOAT_EQ(t[0].dLat, 0.0001234f);
    EXPECT_FLOAT_EQ(t[0].dLon, -0.0004567f);
    EXPECT_EQ(t[1].cellKey, 7541);
    EXPECT_FLOAT_EQ(t[1].dLat, -0.000012f);
    EXPECT_FLOAT_EQ(t[1].dLon, 0.000034f);
    EXPECT_EQ(t[2].cellKey, 7545);
    EXPECT_FLOAT_EQ(t[2].dLat, 0.0f);
    EXPECT_EQ(t[3].cellKey, 0);  // an empty line reads as zeros

    std::string many;
    for (int i = 0; i < 160; ++i) many += std::to_string(1000 + i) + "   0.1        0.2\n";
    EXPECT_EQ(parseDatumShiftLines(many).size(), 150u);
}

TEST(Geodesy, ParseCoordinates) {
    struct Case {
        const char* text;
        int result;
        float lat, lon;
    };
    const float lat = 39.0f + 10.5f / 60.0f, lon = 76.0f + 40.2f / 60.0f;
    const Case cases[] = {
        {"39 10.5 N 76 40.2 W", 0, lat, lon},
        {"39 10 30 N 76 40 12 W", 0, lat, lon},
        {"  39 10.5 s 76 40.2 e", 0, -lat, -lon},
        {"39 10.5 S 76 40.2 E", 0, -lat, -lon},
        {"39N 10.5 N 76 40.2 W", 0, lat, lon},  // letters after the degrees are skipped
        {"39 10.5 X 76 40.2 Q", 0, lat, lon},   // only S and E change anything
        {"42 21.5 N 71 03.6 W", 0, 42.0f + 21.5f / 60.0f, 71.0f + 3.6f / 60.0f},
        {"39 10.5 N 76 40.2", 1, 0, 0},         // no final hemisphere letter
        {"39 10.5 N 76 40.2 ", 1, 0, 0},
        {"39 10.5 N", 1, 0, 0},
        {"39", 1, 0, 0},
        {"", 1, 0, 0},
    };
    for (const Case& c : cases) {
        float la = 7.0f, lo = 8.0f;
        std::string text = c.text;
        ASSERT_EQ(parseCoordinates(text, 0, static_cast<int>(text.size()), la, lo), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_NEAR(la, c.lat, 1e-5f) << c.text;
            EXPECT_NEAR(lo, c.lon, 1e-5f) << c.text;
        } else {
            EXPECT_EQ(la, 7.0f) << c.text;  // untouched
            EXPECT_EQ(lo, 8.0f) << c.text;
        }
    }
    // The end position limits the text: the hemisphere letter beyond it is not seen.
    float la = 0, lo = 0;
    std::string text = "39 10.5 N 76 40.2 W";
    EXPECT_EQ(parseCoordinates(text, 0, 18, la, lo), 1);
}
