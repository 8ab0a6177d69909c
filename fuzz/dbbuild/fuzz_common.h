// SPDX-License-Identifier: MIT
// Shared part of the database builder's fuzz targets: the PROJ datum opened
// once for the whole run, and one input read by a station reader with the
// checks that hold for any input: every station taken encodes into a record,
// every line looked at is taken, skipped or passed over, every pattern of the
// study export makes a record of the antenna file's length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/dbbuild/datum.h"
#include "tools/dbbuild/fcc.h"
#include "tools/dbbuild/patterns.h"
#include "tools/dbbuild/record.h"

namespace dbfuzz {

inline dbbuild::Datum& datum()
{
    static dbbuild::Datum d;
    static bool open = [] {
        std::string error;
        return dbbuild::openDatum(d, error);
    }();
    if (!open)
        std::abort();
    return d;
}

inline size_t total(const std::map<std::string, size_t>& counts)
{
    size_t n = 0;
    for (const auto& [why, k] : counts)
        n += k;
    return n;
}

inline void readStations(dbbuild::InputForm form, const std::uint8_t* data, std::size_t size)
{
    std::string content(reinterpret_cast<const char*>(data), size);
    dbbuild::ReadContext context;
    context.datum = &datum();
    dbbuild::SourceReport report;
    report.path = "input";
    report.form = form;
    std::vector<dbbuild::Station> stations;
    std::string error;
    if (!dbbuild::readInput(content, report, context, stations, error)) {
        if (error.empty() || !stations.empty())
            std::abort();
        return;
    }
    if (stations.size() != report.taken ||
        report.read != report.taken + total(report.skipped) + total(report.passedOver) ||
        report.messages.size() + report.messagesLeftOut != total(report.skipped))
        std::abort();
    for (const dbbuild::Station& s : stations) {
        dbbuild::RecordBytes r;
        if (!dbbuild::encodeRecord(s, r))
            std::abort();
    }
    std::set<uint32_t> ids;
    for (const auto& [id, p] : context.studyPatterns) {
        if (p.antennaId != id || p.points.size() < 36)
            std::abort();
        ids.insert(id);
    }
    std::string file;
    size_t written = 0;
    if (dbbuild::buildAntennaFile(context.studyPatterns, ids, true, file, written, error) &&
        file.size() != written * dbbuild::kTvAntennaRecord)
        std::abort();
}

}  // namespace dbfuzz
