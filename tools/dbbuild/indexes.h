// SPDX-License-Identifier: MIT
// The four index files: STATE.IDX, CALL.IDX, FREQ.IDX and GEO.IDX, each text
// lines (a count line, then one line a key with the byte offset and length of
// its list) followed by the lists of 16-bit record numbers. Every line is
// checked against the viewer's line buffer and field offsets before it is
// written. Called by the builder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/dbbuild/record.h"

namespace dbbuild {

constexpr size_t kMaxStateLines = 120;   // one table of 120 lines in the viewer

// The GEO.IDX cell key "%02d%03d" of a position.
std::string geoCellKey(float latN, float lonW);

// A decimal number at offset as the viewer reads it: leading spaces skipped,
// digits up to the first other character. False when there is no digit.
bool numberAt(const std::string& line, size_t offset, unsigned long& value);

enum class IndexFile { State, Call, Freq, Geo };

// One entry line of an index file, and the check that the viewer reads key,
// start and count back from it within its line buffer.
std::string indexEntryLine(IndexFile file, const std::string& key, unsigned long start,
                           size_t count);
bool indexLineFits(IndexFile file, const std::string& line, const std::string& key,
                   unsigned long start, size_t count, std::string& error);

struct IndexFiles {
    std::string state, call, freq, geo;
    size_t states = 0, prefixes = 0, channels = 0, cells = 0;
};

// The indexes of the stations (record number = position in the vector).
bool buildIndexes(const std::vector<Station>& stations, IndexFiles& out, std::string& error);

}  // namespace dbbuild
