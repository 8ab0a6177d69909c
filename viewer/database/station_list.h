// SPDX-License-Identifier: MIT
// The station list: copies of the records found by the last search, at most
// 2000, in display order. The searches append to it, the main loop empties
// it before each search and sorts it after; the list and details panels, the
// pattern and the export read it by position.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "viewer/database/record.h"

constexpr int stationListCapacity = 2000;

// One station of the list: the record's fields, patternRotation in whole
// degrees, and the link to the entry appended after it.
struct StationEntry : StationRecord {
    StationEntry* next = nullptr;
};

struct StationList {
    StationEntry* head = nullptr;
    std::vector<StationEntry*> order;  // display order, at most stationListCapacity
    int listCount = 0;
    int foundCount = 0;
    bool full = false;  // a search would have accepted more than stationListCapacity
    std::vector<std::unique_ptr<StationEntry>> storage;  // the entries, in append order
};

// Appends a copy of record (patternRotation / 10, truncated) to
// viewerState.stationList. False (and full set) when the list already holds
// 2000 stations. The caller counts foundCount.
bool appendStation(const StationRecord& record);
// Empties the list.
void clearStationList();
// The entry at display position i, 0 <= i < listCount.
StationEntry& entry(int i);
// The sort keys of the search kind: negative when a comes before b. 0 city
// or coordinates (channel code, then as 1), 1 channel (state, then 13
// characters of the community), 2 call letters (their first 5 characters).
int compareStations(const StationEntry& a, const StationEntry& b, int searchType);
// Sorts the list by the keys of the search kind, with the quicksort whose
// order of equal keys the list shows (middle element as pivot, moved to the front).
void sortStationList(int searchType);
// The position of the first station of the found city (0 when none): its
// community equals foundCity over 13 characters and its state foundState,
// case-insensitively, and it is an FM station unless displayMode is 2.
int selectCityStation(const std::string& foundCity, const std::string& foundState, int displayMode);
// Compares the fixed-width field with text over n characters, ignoring case,
// as strnicmp does: text ends at its length, the comparison at a terminator.
bool equalNoCase(const char* field, std::size_t fieldSize, const std::string& text, std::size_t n);
