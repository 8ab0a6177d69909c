// SPDX-License-Identifier: MIT
// The index searches: the city (and coordinate) search through STATE.IDX and
// GEO.IDX, the channel search through FREQ.IDX and the call-letter search
// through CALL.IDX. Each fills the station list through appendStation and
// reports to the main loop, which sorts and draws the list.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "viewer/database/record.h"

// A list of record numbers in an index file: unsigned 16-bit little-endian
// values from a byte offset of the same file.
struct RecordNumberReader {
    std::FILE* file = nullptr;
    std::uint32_t base = 0;
    std::uint32_t position = 0;
    // Values read ahead with one seek: those from base + blockStart on.
    std::vector<std::uint16_t> block;
    std::uint32_t blockStart = 0;
    // A new list at start (a start of 0 only asks for the next value).
    void begin(std::uint32_t start);
    // The next value; false when the file ends or cannot be positioned.
    bool next(std::uint32_t& value);
};

// The record filters of the geographic collection and the channel search
// except the distance: power, boosters, operating-only, display mode, date.
bool passesRecordFilters(const StationRecord& record, int displayMode);
// The distance class and sector test of the channel search for a station
// seen from the reference point.
bool passesChannelDistance(float refLat, float refLon, float stationLat, float stationLon, int distanceClass, int sector);
// The GEO.IDX cell of a latitude or longitude: the absolute value of the
// truncated degrees with the two lowest bits cleared.
int geoCell(float degrees);
// True for a position on the map: latitude within 90 and longitude within
// 180 degrees either way.
bool onTheMap(float lat, float lon);
// The cell keys the geographic collection visits, in order, around a centre
// with the given margin in degrees; none for a centre off the map.
int geoCellKeys(float lat, float lon, float margin, std::string keys[9]);
// The further cell keys a geographic collection visits after those of
// geoCellKeys (partKeys): every cell of the index that holds a position
// whose screening distance from the centre is within radius, nearest first.
int geoFurtherCellKeys(float lat, float lon, float radius, const std::string* partKeys, int partCount,
                       std::vector<std::string>& keys);

// The screen's part in the searches' progress texts: the screen implements
// it and hands it in, so that the searches call nothing of the screen.
struct SearchDisplay {
    // Status line 1 as a plain strip for a progress text: the strip in the
    // background colour, then the text colour, text justified (left, centre).
    void (*plainStatusLine)(int textColour, int backgroundColour);
    // The list panel selected for the progress texts, justified (left, centre).
    void (*listPanel)();
};

// length below 2: nothing (false); below 90: the city search for the prefix
// text of that length in state; 90 or more: the coordinate search of text.
// True when the centre was found (the list may still be empty).
bool searchCity(const SearchDisplay& display, const std::string& state, const std::string& text, int length);
// value above 85.0: an FM frequency in MHz, otherwise a TV channel. Returns
// the number of stations added.
int searchChannel(const SearchDisplay& display, float value);
// text holds the first 2 to 6 call characters. True when the list is not empty.
bool searchCall(const SearchDisplay& display, const std::string& text, int length);
