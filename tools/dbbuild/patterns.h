// SPDX-License-Identifier: MIT
// Directional antenna patterns: the FCC's pattern list form (antenna ID, then
// azimuth and relative field pairs, "|"-separated, any number of lines per ID)
// read into patterns, and the fixed-length records of FMFXDA.DAT (384 bytes)
// and TVDADB.DAT (402 bytes) keyed by the make and model the station records
// carry. Called by the builder.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "tools/dbbuild/lines.h"
#include <vector>

namespace dbbuild {

struct SourceReport;

// Relative field by azimuth in tenths of a degree (0..3599).
struct Pattern {
    uint32_t antennaId = 0;
    std::map<int, double> points;
};

// Reads a pattern list; bad lines are skipped and reported in report.
void readPatterns(const std::string& content, SourceReport& report,
                  std::map<uint32_t, Pattern>& patterns);
// The same, line by line from a reader; false when it could not be read to
// its end (reader.error() says why).
bool readPatterns(LineReader& reader, SourceReport& report,
                  std::map<uint32_t, Pattern>& patterns);

constexpr size_t kFmAntennaRecord = 384;
constexpr size_t kTvAntennaRecord = 402;
constexpr size_t kMaxAntennaRecords = 32767;   // the viewer counts them in 16 bits

// One record (line end included) of FMFXDA.DAT (tv false) or TVDADB.DAT.
std::string antennaRecord(const Pattern& pattern, bool tv);

// The whole file for the given antenna IDs (those without a pattern are left
// out), sorted by key. False when there would be too many records.
bool buildAntennaFile(const std::map<uint32_t, Pattern>& patterns, const std::set<uint32_t>& ids,
                      bool tv, std::string& out, size_t& written, std::string& error);

}  // namespace dbbuild
