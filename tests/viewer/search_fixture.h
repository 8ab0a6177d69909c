// SPDX-License-Identifier: MIT
// A small station database written by hand for the search tests: nine
// records around two invented Maryland communities and one in Pennsylvania,
// and the four indexes that name them, in the layouts the viewer reads.
// Also the reading of list rows, status line 1 and texts from a headless log.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/database/record.h"

// One hand-written record: the fields the searches and the list look at.
struct HandRecord {
    const char* id;
    char coordQuality;
    int channelCode;
    const char* classOffset;  // two characters
    const char* community;
    const char* state;
    const char* call;  // up to six characters
    float lat, lon, erp;
    const char* status;      // three characters
    const char* fileNumber;  // up to 14 characters
    const char* kind;        // three characters
};

// The packed form of up to 3 characters of text (alphabet 1).
std::uint16_t packWord(const std::string& three);
StationRecord recordOf(const HandRecord& h);
// The bytes of TVFMDATA.DTA for the records.
std::string recordFile(const std::vector<HandRecord>& records);

// An index file: its first line, then "key start count" lines made by line
// (which is given key, start and count), then the lists of record numbers.
struct IndexList {
    std::string key;
    std::vector<int> numbers;
};
enum class IndexKind { state, call, freq, geo };
std::string indexFile(IndexKind kind, const std::string& firstLine, const std::vector<IndexList>& lists);
std::string indexLine(IndexKind kind, const std::string& key, unsigned start, unsigned count);

// The fixture: records r0..r8 and the indexes, in folder. lastRecord goes to
// CALL.IDX; the GEO.IDX list of cell 36076 also names record 50 (beyond it).
extern const std::vector<HandRecord> handRecords;
void writeHandDatabase(const std::string& folder);

// Texts of a headless log.
struct LoggedText {
    int x = 0, y = 0, colour = 0;
    std::string font;
    std::string text;
};
bool parseLoggedText(const std::string& line, LoggedText& t);
// The rows of the list as drawn after the last list header of the log, each
// "freq|symbol|call|distance|place", and their colours.
struct ListRow {
    std::string text;
    int colour = 0;
    int y = 0;
};
std::vector<ListRow> loggedListRows(const std::vector<std::string>& log);
// The last text drawn at status line 1's centre, and the last list count.
std::string loggedStatusLine(const std::vector<std::string>& log);
std::string loggedListCount(const std::vector<std::string>& log);
// True when a text equal to text was drawn (anywhere, any colour).
bool loggedTextSeen(const std::vector<std::string>& log, const std::string& text);
