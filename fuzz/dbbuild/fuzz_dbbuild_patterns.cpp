// SPDX-License-Identifier: MIT
// The pattern list reader and the antenna records made from what it took:
// byte 0 bit 0 picks TVDADB.DAT (set) or FMFXDA.DAT records, the rest is the
// file. Every record has the file's length and its key in place.
#include <cstdlib>

#include "fuzz/dbbuild/fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    bool tv = data[0] & 1;
    std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
    dbbuild::SourceReport report;
    report.path = "patterns";
    std::map<uint32_t, dbbuild::Pattern> patterns;
    dbbuild::readPatterns(content, report, patterns);
    if (report.read != report.taken + dbfuzz::total(report.skipped))
        std::abort();
    std::set<uint32_t> ids;
    for (const auto& [id, p] : patterns) {
        if (p.points.empty() || p.antennaId != id)
            std::abort();
        ids.insert(id);
    }
    std::string file, error;
    size_t written = 0;
    if (!dbbuild::buildAntennaFile(patterns, ids, tv, file, written, error))
        return 0;
    size_t length = tv ? dbbuild::kTvAntennaRecord : dbbuild::kFmAntennaRecord;
    if (written != ids.size() || file.size() != written * length)
        std::abort();
    for (size_t at = 0; at < file.size(); at += length)
        if (file.compare(at, 3, "FCC") != 0 || file[at + length - 1] != '\n')
            std::abort();
    return 0;
}
