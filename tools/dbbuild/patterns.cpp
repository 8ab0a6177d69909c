// SPDX-License-Identifier: MIT
#include "tools/dbbuild/patterns.h"

#include <algorithm>
#include <cmath>

#include "tools/dbbuild/fcc.h"
#include "tools/dbbuild/record.h"
#include "tools/dbbuild/text.h"

namespace dbbuild {

namespace {

void skipLine(SourceReport& report, const std::string& where, const std::string& category,
              const std::string& detail)
{
    ++report.skipped[category];
    if (report.messages.size() < kMaxMessages)
        report.messages.push_back(where + ": skipped: " + detail);
    else
        ++report.messagesLeftOut;
}

// Linear interpolation of the tabulated points at azimuth a (tenths), around
// the circle.
double interpolate(const std::map<int, double>& points, int a)
{
    auto exact = points.find(a);
    if (exact != points.end())
        return exact->second;
    auto next = points.lower_bound(a);
    int nextAz;
    double nextValue;
    if (next == points.end()) {
        nextAz = points.begin()->first + 3600;
        nextValue = points.begin()->second;
    } else {
        nextAz = next->first;
        nextValue = next->second;
    }
    int prevAz;
    double prevValue;
    if (next == points.begin()) {
        prevAz = points.rbegin()->first - 3600;
        prevValue = points.rbegin()->second;
    } else {
        auto prev = std::prev(next == points.end() ? points.end() : next);
        prevAz = prev->first;
        prevValue = prev->second;
    }
    if (nextAz == prevAz)
        return prevValue;
    return prevValue + (nextValue - prevValue) * (a - prevAz) / (nextAz - prevAz);
}

// "%5.3f" of a relative field; a tabulated 0 is written as 0.001 because the
// viewer takes 0 for a missing value.
std::string fieldText(double v)
{
    if (v < 0.001)
        v = 0.001;
    if (v > 9.999)
        v = 9.999;
    return format("%5.3f", v);
}

}  // namespace

void readPatterns(const std::string& content, SourceReport& report,
                  std::map<uint32_t, Pattern>& patterns)
{
    LineReader reader;
    reader.openText(content, report.path);
    readPatterns(reader, report, patterns);
}

bool readPatterns(LineReader& reader, SourceReport& report,
                  std::map<uint32_t, Pattern>& patterns)
{
    return forEachListLine(reader, report.path, [&](std::string_view t, const std::string& where) {
        ++report.read;
        std::vector<std::string_view> v = split(t, '|');
        if (!v.empty() && trimmed(v.back()).empty())
            v.pop_back();   // a trailing "|"
        uint64_t id;
        if (v.empty() || !parseUnsigned(v[0], id) || id == 0 || id > 0xffffffffull) {
            skipLine(report, where, "bad antenna ID",
                     "antenna ID \"" + (v.empty() ? std::string() : std::string(trimmed(v[0]))) +
                         "\" is not a number");
            return;
        }
        if (v.size() < 3 || v.size() % 2 == 0) {
            skipLine(report, where, "wrong number of fields",
                     format("%zu fields after the antenna ID; azimuth and field come in pairs",
                            v.size() - 1));
            return;
        }
        std::map<int, double> points;
        std::string bad;
        for (size_t i = 1; i + 1 < v.size() && bad.empty(); i += 2) {
            double az, field;
            if (!parseDecimal(v[i], az) || az < 0 || az > 360)
                bad = "azimuth \"" + std::string(trimmed(v[i])) + "\" is not a number of 0 to 360";
            else if (!parseDecimal(v[i + 1], field) || field < 0 || field > 9.999)
                bad = "relative field \"" + std::string(trimmed(v[i + 1])) +
                      "\" is not a number of 0 to 9.999";
            else {
                int tenths = static_cast<int>(std::lround(az * 10)) % 3600;
                auto [it, inserted] = points.emplace(tenths, field);
                if (!inserted && it->second != field)
                    bad = format("azimuth %.1f given twice with different values", tenths / 10.0);
            }
        }
        Pattern& p = patterns[static_cast<uint32_t>(id)];
        for (const auto& [az, field] : points) {
            auto old = p.points.find(az);
            if (bad.empty() && old != p.points.end() && old->second != field)
                bad = format("azimuth %.1f of antenna %u differs from an earlier line", az / 10.0,
                             static_cast<unsigned>(id));
        }
        if (!bad.empty()) {
            if (p.points.empty())
                patterns.erase(static_cast<uint32_t>(id));
            skipLine(report, where, "bad pattern point", bad);
            return;
        }
        p.antennaId = static_cast<uint32_t>(id);
        p.points.insert(points.begin(), points.end());
        ++report.taken;
    }, [&](const std::string& where, size_t length) {
        ++report.read;
        skipLine(report, where, "line too long",
                 format("%zu bytes; a line has at most %zu", length, kMaxLineBytes));
    });
}

std::string antennaRecord(const Pattern& pattern, bool tv)
{
    std::string r = antennaMake(pattern.antennaId) + antennaModel(pattern.antennaId);
    if (tv)
        r += std::string(6, ' ');   // columns 17-22, not read
    double at10[36];
    for (int k = 0; k < 36; ++k) {
        at10[k] = interpolate(pattern.points, k * 100);
        r += fieldText(at10[k]);
    }
    // Up to ten points between the 10-degree ones: those that the 10-degree
    // values miss the most, in azimuth order.
    std::vector<std::pair<double, int>> candidates;
    for (const auto& [az, field] : pattern.points) {
        if (az % 100 == 0)
            continue;
        int k = az / 100;
        double a = at10[k], b = at10[(k + 1) % 36];
        double between = a + (b - a) * (az - 100 * k) / 100.0;
        double miss = std::fabs(field - between);
        if (miss > 0.0005)
            candidates.emplace_back(miss, az);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.first > y.first; });
    if (candidates.size() > 10)
        candidates.resize(10);
    std::vector<int> extras;
    for (const auto& c : candidates)
        extras.push_back(c.second);
    std::sort(extras.begin(), extras.end());
    for (size_t i = 0; i < 10; ++i) {
        if (i < extras.size())
            r += format("%5.1f", extras[i] / 10.0) + fieldText(pattern.points.at(extras[i]));
        else
            r += std::string(10, ' ');
    }
    std::string description = format("FCC DA ID %u", static_cast<unsigned>(pattern.antennaId));
    description.resize(17, ' ');
    r += description;
    size_t length = tv ? kTvAntennaRecord : kFmAntennaRecord;
    r.resize(length - 1, ' ');
    r += '\n';
    return r;
}

bool buildAntennaFile(const std::map<uint32_t, Pattern>& patterns, const std::set<uint32_t>& ids,
                      bool tv, std::string& out, size_t& written, std::string& error)
{
    std::vector<std::string> records;
    for (uint32_t id : ids) {
        auto p = patterns.find(id);
        if (p != patterns.end() && !p->second.points.empty())
            records.push_back(antennaRecord(p->second, tv));
    }
    if (records.size() > kMaxAntennaRecords) {
        error = format("%s: %zu patterns; the viewer counts at most %zu", tv ? "TVDADB.DAT" : "FMFXDA.DAT",
                       records.size(), kMaxAntennaRecords);
        return false;
    }
    // Ascending by the 17-character key, as the viewer's search by halving
    // expects (the keys hold no lower-case letters, so case does not matter).
    std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        return a.compare(0, 17, b, 0, 17) < 0;
    });
    out.clear();
    for (const std::string& r : records)
        out += r;
    written = records.size();
    return true;
}

}  // namespace dbbuild
