// SPDX-License-Identifier: MIT
// Station comments: the builder's comment list (one "facility ID|comment" a
// line) read and written as FMCMNTS.DAT, "id|call|comment|" lines in ascending
// order of the ID. Called by the builder.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "tools/dbbuild/lines.h"

namespace dbbuild {

struct SourceReport;

struct Comment {
    std::string text;
    std::string where;    // "path:line" of the line it came from
};

// The viewer looks comments up with a 497-byte line buffer.
constexpr size_t kCommentLineBuffer = 497;
constexpr size_t kMaxComments = 65535;   // counted in 16 bits

void readComments(const std::string& content, SourceReport& report,
                  std::map<uint32_t, Comment>& comments);
// The same, line by line from a reader; false when it could not be read to
// its end (reader.error() says why).
bool readComments(LineReader& reader, SourceReport& report,
                  std::map<uint32_t, Comment>& comments);

// FMCMNTS.DAT for the comments whose ID is a station's (calls: ID -> call
// letters of its first record); the others are skipped and reported.
std::string buildCommentsFile(const std::map<uint32_t, Comment>& comments,
                              const std::map<uint32_t, std::string>& calls, SourceReport& report,
                              size_t& written);

}  // namespace dbbuild
