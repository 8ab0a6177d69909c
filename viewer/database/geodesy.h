// SPDX-License-Identifier: MIT
// Coordinates and geodesy of the viewer: the datum-shift table of
// nad2783.dat, the great-circle distance and bearing, the flat screening
// distance of the searches, the datum shift of a position and the parsing of
// typed coordinates. Positions are degrees, north and west positive. Used by
// the start-up, the searches, the list and details panels and the map export.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One cell of the datum-shift table.
struct DatumShiftEntry {
    std::int16_t cellKey = 0;  // 100 x cell-centre longitude + cell-centre latitude
    float dLat = 0;            // degrees added to a latitude in the cell
    float dLon = 0;            // degrees added to a longitude (west positive)
};
constexpr int datumShiftCapacity = 150;

constexpr double degreesPerRadian = 57.295780490442965;
constexpr double kmPerDegree = 111.22639;
constexpr double milesPerDegree = 69.11264;
constexpr double mileToKmDivisor = 0.62;

// Reads nad2783.dat from the current folder into viewerState.datumShift.
// Returns the number of entries, or -1 (table left empty) when the file
// cannot be opened; the start-up warns then.
int loadDatumShiftTable();
// The lines of a nad2783.dat text (at most 150 used) as table entries.
std::vector<DatumShiftEntry> parseDatumShiftLines(const std::string& text);

// Distance in kilometres when metric is non-zero, else in miles.
float greatCircleDistance(float lat1, float lon1, float lat2, float lon2, int metric);
// The same with viewerState.metric.
float greatCircleDistance(float lat1, float lon1, float lat2, float lon2);
// Initial bearing in degrees, clockwise from north, at the origin towards the
// target (the target comes first). Due north gives 360, identical points 0.
float azimuthDeg(float targetLat, float targetLon, float originLat, float originLon);
// The searches' flat distance in miles: sqrt((dlon x 50)^2 + (dlat x 90)^2).
float screeningDistance(float lat1, float lon1, float lat2, float lon2);

// The cell key of a position: 100 x cell-centre longitude + cell-centre latitude.
int datumCellKey(float lat, float lon);
// Shifts a position from NAD27 to NAD83 by the table (the entry of the last
// probe when no cell matches). No change when the table is empty.
void applyDatumShift(const std::vector<DatumShiftEntry>& table, float& lat, float& lon);
// The same with viewerState.datumShift.
void applyDatumShift(float& lat, float& lon);

// Parses "dd mm.mmm N ddd mm.mmm W" or "dd mm ss N ddd mm ss W" from
// text[start] up to text[end]: 0 parsed (lat and lon written), 1 not parsed
// (lat and lon untouched). S and E negate.
int parseCoordinates(const std::string& text, int start, int end, float& lat, float& lon);
