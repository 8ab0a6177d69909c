// SPDX-License-Identifier: MIT
#include "tools/dbbuild/indexes.h"

#include <cstdlib>
#include <map>

#include "tools/dbbuild/text.h"

namespace dbbuild {

std::string geoCellKey(float latN, float lonW)
{
    int la = std::abs(static_cast<int>(latN)) & ~3;
    int lo = std::abs(static_cast<int>(lonW)) & ~3;
    if (la < 20)
        return "00000";   // everything south of 20 N shares one cell
    if (la > 51)
        la = 52;
    return format("%02d%03d", la, lo);
}

bool numberAt(const std::string& line, size_t offset, unsigned long& value)
{
    size_t i = offset;
    while (i < line.size() && line[i] == ' ')
        ++i;
    size_t first = i;
    unsigned long v = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - first < 12)
        v = v * 10 + static_cast<unsigned long>(line[i++] - '0');
    value = v;
    return i > first;
}

namespace {

// How the viewer reads one index file.
struct Layout {
    const char* name;
    size_t firstLineBuffer;
    size_t entryBuffer;
    size_t startOffset;
    size_t countOffset;
    int keyKind;          // 0: text key at offset 0, 1: channel number at offset 0
};

const Layout kState{"STATE.IDX", 20, 18, 2, 9, 0};
const Layout kCall{"CALL.IDX", 15, 18, 2, 9, 0};
const Layout kFreq{"FREQ.IDX", 40, 50, 3, 10, 1};
const Layout kGeo{"GEO.IDX", 40, 50, 6, 12, 0};

std::string entryLine(const Layout& layout, const std::string& key, unsigned long start,
                      size_t count)
{
    unsigned c = static_cast<unsigned>(count);
    if (&layout == &kFreq)
        return format("%3s%7lu%7u\n", key.c_str(), start, c);
    if (&layout == &kGeo)
        return format("%5s %6lu%6u\n", key.c_str(), start, c);
    return format("%-2s%7lu%6u\n", key.c_str(), start, c);
}

// The checks that the viewer's reading needs: the line with its line end fits
// the buffer (a read takes at most size - 1 characters), and key, start and
// count read back from their offsets as written.
bool lineFits(const Layout& layout, const std::string& line, const std::string& key,
              unsigned long start, size_t count, std::string& error)
{
    unsigned long s = 0, c = 0, k = 0;
    bool ok = line.size() <= layout.entryBuffer - 1 && numberAt(line, layout.startOffset, s) &&
              s == start && numberAt(line, layout.countOffset, c) && c == count;
    if (ok && layout.keyKind == 1)
        ok = numberAt(line, 0, k) && format("%lu", k) == std::string(trimmed(key));
    else if (ok)
        ok = line.compare(0, key.size(), key) == 0;
    if (!ok)
        error = format("%s: the line for key \"%s\" (start %lu, count %zu) would not fit the "
                       "viewer's %zu-byte line buffer and field offsets",
                       layout.name, key.c_str(), start, count, layout.entryBuffer);
    return ok;
}

bool writeIndex(const Layout& layout, const std::string& firstLine,
                const std::map<std::string, std::vector<uint16_t>>& lists, std::string& out,
                std::string& error)
{
    if (firstLine.size() > layout.firstLineBuffer - 1) {
        error = format("%s: first line \"%s\" would not fit the viewer's %zu-byte buffer",
                       layout.name, std::string(trimmed(firstLine)).c_str(),
                       layout.firstLineBuffer);
        return false;
    }
    // The lines have fixed widths: their total length, and with it the offset
    // of the first list, is known before the offsets are written.
    size_t textLength = firstLine.size();
    for (const auto& [key, list] : lists)
        textLength += entryLine(layout, key, 0, list.size()).size();
    out = firstLine;
    unsigned long start = textLength;
    std::string data;
    for (const auto& [key, list] : lists) {
        std::string line = entryLine(layout, key, start, list.size());
        if (!lineFits(layout, line, key, start, list.size(), error))
            return false;
        out += line;
        for (uint16_t r : list) {
            uint8_t bytes[2];
            put_u16(bytes, r);
            data.append(reinterpret_cast<const char*>(bytes), 2);
        }
        start += 2 * list.size();
    }
    if (out.size() != textLength) {
        error = format("%s: index lines changed their width", layout.name);
        return false;
    }
    out += data;
    return true;
}

const Layout& layoutOf(IndexFile file)
{
    switch (file) {
    case IndexFile::State: return kState;
    case IndexFile::Call: return kCall;
    case IndexFile::Freq: return kFreq;
    case IndexFile::Geo: return kGeo;
    }
    return kState;
}

}  // namespace

std::string indexEntryLine(IndexFile file, const std::string& key, unsigned long start,
                           size_t count)
{
    return entryLine(layoutOf(file), key, start, count);
}

bool indexLineFits(IndexFile file, const std::string& line, const std::string& key,
                   unsigned long start, size_t count, std::string& error)
{
    return lineFits(layoutOf(file), line, key, start, count, error);
}

bool buildIndexes(const std::vector<Station>& stations, IndexFiles& out, std::string& error)
{
    if (stations.size() > kMaxRecords) {
        error = format("%zu station records; the database holds at most %zu", stations.size(),
                       kMaxRecords);
        return false;
    }
    std::map<std::string, std::vector<uint16_t>> states, prefixes, channels, cells;
    for (size_t i = 0; i < stations.size(); ++i) {
        const Station& s = stations[i];
        uint16_t r = static_cast<uint16_t>(i);
        states[upper(s.state)].push_back(r);
        if (!s.call.empty() && s.call[0] != ' ')
            prefixes[upper(s.call.substr(0, 2))].push_back(r);
        // Channel numbers sort as numbers: the key is the number right-aligned.
        channels[format("%3d", s.fm ? s.channel : channelCode(s))].push_back(r);
        if (s.coordQuality != 'B')
            cells[geoCellKey(s.latitude, s.longitude)].push_back(r);
    }
    if (states.size() > kMaxStateLines) {
        error = format("%zu states and provinces; the viewer's table holds %zu", states.size(),
                       kMaxStateLines);
        return false;
    }
    if (prefixes.size() > kMaxStateLines) {
        error = format("%zu call prefixes (first two call letters); the viewer's table holds %zu",
                       prefixes.size(), kMaxStateLines);
        return false;
    }
    long last = static_cast<long>(stations.size()) - 1;
    if (!writeIndex(kState, format("%zu\n", states.size()), states, out.state, error) ||
        !writeIndex(kCall, format("%-3zu %ld\n", prefixes.size(), last), prefixes, out.call,
                    error) ||
        !writeIndex(kFreq, format("%zu\n", channels.size()), channels, out.freq, error) ||
        !writeIndex(kGeo, format("%zu\n", cells.size()), cells, out.geo, error))
        return false;
    unsigned long n = 0, lastRead = 0;
    if (!numberAt(out.call, 0, n) || n != prefixes.size() || out.call.find(' ') > 3 ||
        !numberAt(out.call, 4, lastRead) || static_cast<long>(lastRead) != last) {
        error = "CALL.IDX: the first line would not read back as the prefix count and the last "
                "record number";
        return false;
    }
    out.states = states.size();
    out.prefixes = prefixes.size();
    out.channels = channels.size();
    out.cells = cells.size();
    return true;
}

}  // namespace dbbuild
