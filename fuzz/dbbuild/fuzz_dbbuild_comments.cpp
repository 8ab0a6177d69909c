// SPDX-License-Identifier: MIT
// The comment list reader and FMCMNTS.DAT made from what it took, for
// stations of the facility IDs 1 to 999 (every third one without a call).
// Every line written fits the viewer's line buffer.
#include <cstdlib>

#include "fuzz/dbbuild/fuzz_common.h"
#include "tools/dbbuild/comments.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string content(reinterpret_cast<const char*>(data), size);
    dbbuild::SourceReport report;
    report.path = "comments";
    std::map<uint32_t, dbbuild::Comment> comments;
    dbbuild::readComments(content, report, comments);
    if (report.read != comments.size() + dbfuzz::total(report.skipped))
        std::abort();
    std::map<uint32_t, std::string> calls;
    for (uint32_t id = 1; id < 1000; ++id)
        calls[id] = id % 3 ? "WTST" : "";
    size_t written = 0;
    std::string file = dbbuild::buildCommentsFile(comments, calls, report, written);
    size_t lines = 0, start = 0;
    while (start < file.size()) {
        size_t end = file.find('\n', start);
        if (end == std::string::npos || end + 1 - start > dbbuild::kCommentLineBuffer - 1)
            std::abort();
        ++lines;
        start = end + 1;
    }
    if (lines != written)
        std::abort();
    return 0;
}
