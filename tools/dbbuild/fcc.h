// SPDX-License-Identifier: MIT
// Readers of the FCC's publications: the FM query text output (fixed 400-byte
// records, with or without line ends) and its pipe-delimited output, the TV
// post-auction technical parameters CSV, the TV query pipe-delimited output
// and the TV study parameter export (stations with their antenna patterns).
// Each turns the lines of one file into Stations and reports every line it
// skips, with its number and the reason. Called by the builder.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/dbbuild/fields.h"
#include "tools/dbbuild/lines.h"
#include "tools/dbbuild/patterns.h"
#include "tools/dbbuild/record.h"

namespace dbbuild {

struct Datum;

enum class InputForm { FmText, FmPipe, TvCsv, TvPipe, TvStudy };
const char* inputFormName(InputForm form);

// What one input file gave.
struct SourceReport {
    std::string path;
    InputForm form = InputForm::FmText;
    size_t read = 0;                         // records (lines) looked at
    size_t taken = 0;                        // stations made from them
    std::map<std::string, size_t> skipped;   // by category
    std::map<std::string, size_t> passedOver;  // rows that are not stations, by kind
    std::vector<std::string> messages;       // "path:line: reason", at most kMaxMessages
    size_t messagesLeftOut = 0;
    uint16_t newestRecordDate = 0;           // packed: the newest date of its records
    uint16_t headerDate = 0;                 // packed: the date its header names (0 none)
    int64_t fileTime = -1;                   // the file's modification time, -1 none
};

constexpr size_t kMaxMessages = 1000;

// Shared state of one build: the lines that made stations (a repeated line is
// skipped as a duplicate), the notes, and the datum for NAD83 input positions.
struct ReadContext {
    Notes notes;
    std::unordered_map<uint64_t, uint64_t> seenLines;  // hash of a line -> source << 32 | line
    uint64_t pendingHash = 0;                          // of the line being read
    bool hashPending = false;
    // Stations held at most; those beyond are counted, not kept (the build
    // is refused for their number, which needs no more).
    size_t heldLimit = kMaxRecords + 1;
    size_t stationsNotHeld = 0;
    std::vector<std::string> sources;                         // paths, by source number
    std::vector<bool> formsWithoutLineEnds;                   // records numbered, not lines
    Datum* datum = nullptr;          // for the TV CSV's and the study's NAD83 positions
    bool csvIsNad83 = true;
    // Patterns of the TV study export by antenna ID (the first row's for each).
    std::map<uint32_t, Pattern> studyPatterns;
    size_t studyPatternsDiffering = 0;   // later rows of an ID with another pattern
};

// Reads one file's content. False only when the file as a whole cannot be read
// in this form (a CSV or export without the expected header); the reason is in
// error.
bool readInput(const std::string& content, SourceReport& report, ReadContext& context,
               std::vector<Station>& out, std::string& error);
// The same, line by line from a reader (a read failure ends it with its reason).
bool readInput(LineReader& reader, SourceReport& report, ReadContext& context,
               std::vector<Station>& out, std::string& error);

}  // namespace dbbuild
