// SPDX-License-Identifier: MIT
// The antenna pattern area above the details panel: the circle of a
// non-directional station or the directional pattern from FMFXDA.DAT or
// TVDADB.DAT, with its power texts and the field display of F9. Drawn by the
// details panel and, while the field display is on, by the main loop after
// each turn of the field azimuth. The pattern table steps are exposed for the
// tests.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

// Relative field by whole degree clockwise from true north; 1.0 is the
// direction of maximum power.
using PatternTable = std::array<float, 360>;

// Where the fields of one antenna file's records lie.
struct AntennaFileLayout {
    const char* fileName;
    int recordLength;       // bytes, line end included
    int valuesColumn;       // 36 values of 5 characters, 0 to 350 degrees
    int extrasColumn;       // 10 extra points: azimuth (5) then value (5)
    int descriptionColumn;  // 17 characters
};
constexpr AntennaFileLayout fmAntennaLayout = {"FMFXDA.DAT", 384, 17, 197, 297};
constexpr AntennaFileLayout tvAntennaLayout = {"TVDADB.DAT", 402, 23, 203, 303};
constexpr int antennaKeyLength = 17;  // make (3) + model (14)
constexpr int antennaMissLimit = 30;

// Draws the whole pattern area for the highlighted station, with the pattern
// kind, the 73.215 flag and the reference azimuth the details panel left in
// viewerState.
void drawAntennaPattern();
// Clears the pattern area (dark grey inside a light grey border), leaves the
// viewport on its inside and the fill style solid cyan.
void clearPatternArea();

// The number in a fixed field of a record: blanks, text that does not read
// as a number, a field past the end of the record and values that are not
// finite all read as 0.
float antennaField(const std::string& record, int column, int width);
// A table index for an azimuth in degrees, truncated toward zero and wrapped
// into 0..359 (anything not finite gives 0).
int patternIndex(double azimuth);

// The table from a record: 0 everywhere, the 36 values at 10 degrees plus the
// rotation, then the extra points up to the first at azimuth 0.
void buildPatternTable(const std::string& record, const AntennaFileLayout& layout, int rotation,
                       PatternTable& table);
// Fills each run of values of 0 or less by a straight line between the
// positive values either side, walking 30 degrees past north.
void fillPatternGaps(PatternTable& table);
// Makes every entry its absolute value; the smallest and the mean of the 360.
void patternStatistics(PatternTable& table, float& minimum, float& mean);
// Softens the lobes: an entry above (or below) both entries two degrees away
// pulls its two neighbours three quarters of the way to itself.
void softenLobes(PatternTable& table);

// The search by halving of an open antenna file for the 17-character key,
// compared without regard to case.
enum class AntennaSearch { found, notFound, tooManyMisses, seekFailed };
AntennaSearch findAntennaRecord(std::FILE* file, const AntennaFileLayout& layout, std::int32_t recordCount,
                                const std::string& key, std::string& record);
