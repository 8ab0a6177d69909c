// SPDX-License-Identifier: MIT
#include "viewer/database/search.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/database/counts.h"
#include "viewer/database/geodesy.h"
#include "viewer/database/station_list.h"
#include "viewer/ui/fatal.h"
#include "viewer/ui/viewer_state.h"

namespace {

constexpr int stateTableCapacity = 120;
constexpr int cityNameLength = 13;

// How one index file is read: its name in messages, the line buffers and the
// offsets of the numbers in an entry line.
struct IndexLayout {
    const char* fileName;
    const char* seekName;  // as the rewind message names it
    std::size_t countBuffer;
    std::size_t entryBuffer;
    std::size_t startOffset;
    std::size_t countOffset;
};

const IndexLayout stateIndex{"STATE.IDX", "state.idx", 20, 18, 2, 9};
const IndexLayout callIndex{"CALL.IDX", "call.idx", 15, 18, 2, 9};
const IndexLayout freqIndex{"FREQ.IDX", "freq.idx", 40, 50, 3, 10};
const IndexLayout geoIndex{"GEO.IDX", "geo.idx", 40, 50, 6, 12};

struct IndexEntry {
    std::string line;
    std::uint32_t start = 0;
    std::uint32_t count = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The unsigned decimal number at offset after leading spaces; false when no
// digit stands there or the number does not fit 32 bits.
bool numberAt(const std::string& line, std::size_t offset, std::uint32_t& value) {
    std::size_t i = offset;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || !isDigit(line[i])) return false;
    std::uint64_t v = 0;
    for (; i < line.size() && isDigit(line[i]); ++i) {
        v = v * 10 + static_cast<std::uint64_t>(line[i] - '0');
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<std::uint32_t>(v);
    return true;
}

// One line read into a buffer of the given size. False at the end of the
// file; tooLong when the line does not fit the buffer with its line end.
bool readIndexLine(std::FILE* f, std::size_t buffer, std::string& line, bool& tooLong) {
    if (!readLineChunk(f, buffer, line)) return false;
    tooLong = line.back() != '\n' && line.size() == buffer - 1 && std::fgetc(f) != EOF;
    return true;
}

// The console message of an index file that cannot be read as its layout
// says; the search then reports nothing, as for a missing index.
void badIndexLine(const IndexLayout& layout, int lineNumber) {
    consolePrint(formatText("Bad line %d in %s file.", lineNumber, layout.fileName));
    waitSeconds(5);
}

// An index file opened and positioned on its first entry line, with the
// number of entries of its first line.
struct OpenIndex {
    std::FILE* file = nullptr;
    std::uint32_t entryCount = 0;
    int lineNumber = 1;
};

// Opens the index: false with the console message when it is missing.
bool openIndex(const IndexLayout& layout, OpenIndex& index) {
    index.file = openFile(layout.fileName, "rb");
    if (index.file == nullptr) {
        consolePrint(formatText("Can't open %s file.", layout.fileName));
        waitSeconds(5);
        return false;
    }
    return true;
}

// Rewinds the index and reads its count line; false (file closed, message
// given) when that line is not a number (or, with countEndsBefore, when the
// number does not end before that offset).
bool rewindIndex(const IndexLayout& layout, OpenIndex& index, std::size_t countEndsBefore = 0) {
    if (std::fseek(index.file, 0, SEEK_SET) != 0) fatalExit(formatText("1-Bad seek %s file", layout.seekName));
    std::string line;
    bool tooLong = false;
    index.lineNumber = 1;
    bool ok = readIndexLine(index.file, layout.countBuffer, line, tooLong) && !tooLong &&
              numberAt(line, 0, index.entryCount);
    if (ok && countEndsBefore > 0) {
        std::size_t i = 0;
        while (i < line.size() && line[i] == ' ') ++i;
        while (i < line.size() && isDigit(line[i])) ++i;
        ok = i < countEndsBefore;
    }
    if (!ok) {
        closeFile(index.file);
        badIndexLine(layout, 1);
        return false;
    }
    return true;
}

enum class EntryRead { entry, end, bad };

// The next entry line with its start and count.
EntryRead nextEntry(const IndexLayout& layout, OpenIndex& index, IndexEntry& entry) {
    bool tooLong = false;
    if (!readIndexLine(index.file, layout.entryBuffer, entry.line, tooLong)) return EntryRead::end;
    index.lineNumber += 1;
    if (tooLong || !numberAt(entry.line, layout.startOffset, entry.start) ||
        !numberAt(entry.line, layout.countOffset, entry.count)) {
        closeFile(index.file);
        badIndexLine(layout, index.lineNumber);
        return EntryRead::bad;
    }
    return EntryRead::entry;
}

bool keyMatches(const std::string& line, const std::string& key) {
    return equalNoCase(line.data(), std::min(line.size(), key.size()), key, key.size());
}

// The open TVFMDATA.DTA of one search.
struct RecordSource {
    std::FILE* file = nullptr;
    // The file mapped read-only when that works (a record is then taken from
    // the page cache in place); otherwise each record is read by its position.
    FileMapping map;
};

bool openRecords(RecordSource& source) {
    source.file = openFile("TVFMDATA.DTA", "rb");
    if (source.file == nullptr) return false;
    mapFile(source.file, source.map);
    return true;
}

void closeRecords(RecordSource& source) {
    unmapFile(source.map);
    closeFile(source.file);
}

// The bytes of record number; false for one past the end of the file (as it
// was when mapped), with seekFailed for one that could not be read at all.
bool recordBytes(const RecordSource& source, std::uint32_t number,
                 std::array<std::uint8_t, stationRecordSize>& bytes, bool& seekFailed) {
    const std::uint64_t at = static_cast<std::uint64_t>(stationRecordSize) * number;
    seekFailed = false;
    if (source.map.bytes != nullptr) {
        if (at > source.map.size || source.map.size - at < stationRecordSize) return false;
        std::memcpy(bytes.data(), source.map.bytes + at, bytes.size());
        return true;
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = pread(fileno(source.file), bytes.data() + got, bytes.size() - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) seekFailed = true;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// What a list of records does with each record it reads.
enum class Take { next, stop };

// Reads the records of one index list from the open TVFMDATA.DTA and hands
// them to take in the list's order: numbers above the last record are
// skipped, a record that cannot be read is fatal (or, with seekEnds, ends the
// list), one past the end of the file ends the list. take decides per record;
// Take::stop ends the list and makes the result false.
template <typename Fn>
bool readListRecords(std::FILE* index, const IndexEntry& entry, RecordSource& data, bool seekEnds, Fn&& take) {
    RecordNumberReader reader;
    reader.file = index;
    reader.begin(entry.start);
    const std::int32_t last = viewerState.databaseCounts.lastRecordIndex;
    for (std::uint32_t i = 0; i < entry.count; ++i) {
        std::uint32_t number = 0;
        if (!reader.next(number)) break;
        if (static_cast<std::int64_t>(number) > last) continue;
        std::array<std::uint8_t, stationRecordSize> bytes{};
        bool seekFailed = false;
        if (!recordBytes(data, number, bytes, seekFailed)) {
            if (seekFailed && !seekEnds) fatalExit("Bad seek in TVFMDATA.DTA");
            break;
        }
        if (take(decodeStationRecord(bytes)) == Take::stop) return false;
    }
    return true;
}

// Appends an accepted record; Take::stop when the list is full.
Take accept(const StationRecord& record, int& added) {
    if (!appendStation(record)) return Take::stop;
    viewerState.stationList.foundCount += 1;
    added += 1;
    return Take::next;
}

// The three letters of the status code and the kind letter, unpacked in place.
struct StatusCode {
    char text[3];
};
StatusCode statusCode(const StationRecord& r) {
    StatusCode code{};
    unpackText(code.text, 3, &r.status, 1, 1);
    return code;
}
char kindLetter(const StationRecord& r) {
    char c[1];
    unpackText(c, 1, &r.kind, 1, 1);
    return c[0];
}

bool oneOf(const StatusCode& code, std::initializer_list<const char*> codes) {
    for (const char* c : codes)
        if (std::memcmp(code.text, c, 3) == 0) return true;
    return false;
}

long freeMemoryBytes() {
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages < 0 || size < 0) return 0;
    if (pages > 0x7FFFFFFFL / size) return 0x7FFFFFFFL;
    return pages * size;
}

bool geographicCollection(const SearchDisplay& display, int y);

}  // namespace

// --- the record-number reader

void RecordNumberReader::begin(std::uint32_t start) {
    if (start == 0) return;
    base = start;
    position = 0;
    block.clear();
    blockStart = 0;
}

bool RecordNumberReader::next(std::uint32_t& value) {
    // The values come from the file as one seek and one read each would give
    // them; they are read 256 at a time so that a long list costs few calls.
    std::uint32_t offset = position - blockStart;
    if (position < blockStart || offset / 2 >= block.size() || offset % 2 != 0) {
        std::uint64_t at = static_cast<std::uint64_t>(base) + position;
        block.clear();
        blockStart = position;
        if (file == nullptr || at > 0x7FFFFFFFull || std::fseek(file, static_cast<long>(at), SEEK_SET) != 0) return false;
        unsigned char bytes[512];
        std::size_t n = std::fread(bytes, 1, sizeof bytes, file);
        for (std::size_t i = 0; i + 1 < n; i += 2) block.push_back(getU16(bytes + i));
        offset = 0;
        if (block.empty()) return false;
    }
    value = block[offset / 2];
    position += 2;
    return true;
}

// --- filters and cells

bool passesRecordFilters(const StationRecord& r, int displayMode) {
    const ViewerState& v = viewerState;
    // A record with a number that is not finite is damaged: no search takes it.
    if (isDamagedRecord(r)) return false;
    bool fm = isFmRecord(r);
    char kind = kindLetter(r);
    if (v.noclassD == 2) {
        if (r.classOffset[0] == 'D' && r.erpKw < 0.1f) return false;
        if (!fm && r.erpKw < 10.0f) return false;
    }
    if (v.noclassD != 0 && kind == 'B') return false;
    if (v.onlyop != 0) {
        const StatusCode status = statusCode(r);
        if (kind == 'S') return false;
        if (oneOf(status, {"AP ", "AD ", "AL ", "APD", "CPC", "CPO", "DE ", "LID", "NEW", "PR "})) return false;
        if (!oneOf(status, {"CP ", "CPM", "LI ", "USE", "SOP", "OPE", "LIS", "CPO", "NEW"}) && kind == 'A') return false;
    }
    if (displayMode == 2 && fm) return false;
    if (displayMode == 1 && !fm) return false;
    if (recordDateNumber(r) < v.hiliteThreshold) return false;
    return true;
}

bool passesChannelDistance(float refLat, float refLon, float stationLat, float stationLon, int distanceClass, int sector) {
    if (distanceClass == 0 && sector == 0) return true;
    auto dy = static_cast<float>(static_cast<double>(refLat - stationLat) * 90.0);
    auto dx = static_cast<float>(static_cast<double>(refLon - stationLon) * 50.0);
    float s = std::sqrt(dx * dx + dy * dy);
    switch (distanceClass) {
    case 1:
        if (s < 600.0f || s > 1700.0f) return false;
        break;
    case 2: if (s > 600.0f) return false; break;
    case 3: if (s > 400.0f) return false; break;
    case 4: if (s > 200.0f) return false; break;
    case 5: if (s > 100.0f) return false; break;
    default: break;
    }
    if (sector == 0) return true;
    // A station at the reference point itself lies in every sector.
    if (dx == 0.0f && dy == 0.0f) return true;
    float t = dx == 0.0f ? INFINITY : std::fabs(dy / dx);
    switch (sector) {
    case 1: return dy <= 0.0f && t >= 0.7f;
    case 2: return dx >= 0.0f && t <= 1.4f;
    case 3: return dy >= 0.0f && t >= 0.7f;
    case 4: return dx <= 0.0f && t <= 1.4f;
    default: return true;
    }
}

// The cell of a coordinate: the absolute value of the truncated degrees with
// the two lowest bits cleared, as the database builder writes the keys.
int geoCell(float degrees) {
    if (!(degrees > -1000.0f && degrees < 1000.0f)) return 0;   // NaN and absurd values
    return std::abs(static_cast<int>(degrees)) & ~3;
}

bool onTheMap(float lat, float lon) { return std::fabs(lat) <= 90.0f && std::fabs(lon) <= 180.0f; }

int geoCellKeys(float lat, float lon, float margin, std::string keys[9]) {
    if (!onTheMap(lat, lon)) return 0;  // no cell holds it
    int a0 = geoCell(lat), ap = geoCell(lat + margin), am = geoCell(lat - margin);
    int o0 = geoCell(lon), op = geoCell(lon + margin), om = geoCell(lon - margin);
    for (int* a : {&a0, &ap, &am}) {
        if (*a < 20) {
            *a = 0;
            o0 = op = om = 0;
        }
    }
    for (int* a : {&a0, &ap, &am})
        if (*a > 51) *a = 52;
    struct Cell {
        int lat, lon;
        bool visit;
    };
    const Cell cells[9] = {
        {a0, o0, true},
        {ap, o0, ap != a0},
        {am, o0, am != a0},
        {a0, op, op != o0},
        {a0, om, om != o0},
        {ap, op, ap != a0 && op != o0},
        {ap, om, ap != a0 && om != o0},
        {am, op, am != a0 && op != o0},
        {am, om, am != a0 && om != o0},
    };
    int n = 0;
    for (const Cell& c : cells) {
        if (!c.visit) continue;
        std::string key = formatText("%02d%03d", c.lat, c.lon);
        bool seen = false;
        for (int i = 0; i < n; ++i) seen = seen || keys[i] == key;
        if (!seen) keys[n++] = key;
    }
    return n;
}

namespace {

// The nearest distance from c to the values of one axis of a cell: the
// degrees whose truncation, made positive, lies in [k, k + 4) (with below
// the range [lo, hi) folded the same way).
double nearestOnAxis(double c, int k, int width) {
    auto gap = [c](double lo, double hi) { return std::max({0.0, lo - c, c - hi}); };
    if (k == 0) return gap(-width, width);
    return std::min(gap(k, k + width), gap(-(k + width), -k));
}

}  // namespace

int geoFurtherCellKeys(float lat, float lon, float radius, const std::string* partKeys, int partCount,
                       std::vector<std::string>& keys) {
    keys.clear();
    if (!onTheMap(lat, lon) || !(radius >= 0.0f)) return 0;
    struct Found {
        double distance;
        std::string key;
    };
    std::vector<Found> found;
    // Every key the index can hold: latitude cells 0 (below 20 degrees, with
    // longitude cell 0), 20 to 48 and 52 (52 degrees and more); longitude
    // cells 0 to 180.
    for (int a = 0; a <= 52; a += (a == 0 ? 20 : 4)) {
        double dy = a == 0 ? nearestOnAxis(lat, 0, 20) : a == 52 ? std::min({std::max(0.0, 52.0 - lat), std::max(0.0, lat + 52.0)})
                                                      : nearestOnAxis(lat, a, 4);
        for (int o = 0; o <= 180; o += 4) {
            if (a == 0 && o > 0) break;
            double dx = a == 0 ? 0.0 : nearestOnAxis(lon, o, 4);
            double distance = std::sqrt(dy * 90.0 * dy * 90.0 + dx * 50.0 * dx * 50.0);
            // A little slack for the single-precision screening of the records.
            if (distance > static_cast<double>(radius) + 0.01) continue;
            std::string key = formatText("%02d%03d", a, o);
            if (std::find(partKeys, partKeys + partCount, key) != partKeys + partCount) continue;
            found.push_back({distance, key});
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const Found& x, const Found& y) { return x.distance < y.distance; });
    for (Found& f : found) keys.push_back(std::move(f.key));
    return static_cast<int>(keys.size());
}

// --- the city and coordinate search

bool searchCity(const SearchDisplay& display, const std::string& state, const std::string& text, int length) {
    ViewerState& v = viewerState;
    // A database the builder replaced meanwhile is counted again.
    reloadDatabaseCountsIfChanged(v.databaseCounts);
    if (length < 2) return false;
    if (length >= 90) {
        float lat = 0, lon = 0;
        if (parseCoordinates(text, 0, static_cast<int>(text.size()), lat, lon) != 0) return false;
        // Degrees and minutes typed together (4221.5 N) are no position:
        // nothing is searched and the centre stays.
        if (!onTheMap(lat, lon)) return false;
        v.centreLat = lat;
        v.centreLon = lon;
        v.geoSearch = 1;
        return geographicCollection(display, 130);
    }
    std::string prefix = text.substr(0, std::min(text.size(), static_cast<std::size_t>(length)));
    display.plainStatusLine(blue, lightGrey);
    display.listPanel();
    setColour(yellow);
    outTextXY(15, 80, "Finding geographic coordinates for");
    outTextXY(15, 90, formatText("%s, %s ", prefix.c_str(), state.c_str()));

    OpenIndex index;
    if (!openIndex(stateIndex, index) || !rewindIndex(stateIndex, index)) return false;
    IndexEntry stateEntry, e;
    std::uint32_t read = 0;
    for (; read < index.entryCount; ++read) {
        EntryRead r = nextEntry(stateIndex, index, e);
        if (r == EntryRead::bad) return false;
        if (r == EntryRead::end) break;
        if (read + 1 > static_cast<std::uint32_t>(stateTableCapacity)) fatalExit("Too many states");
        if (equalNoCase(e.line.data(), std::min<std::size_t>(e.line.size(), 2), state, 2)) stateEntry = e;
    }
    v.displayMode = v.userDisplayMode;
    display.plainStatusLine(blue, lightGrey);

    RecordSource data;
    if (!openRecords(data)) fatalExit("Can't open TVFMDATA.DTA file.");
    double latSum = 0, lonSum = 0;
    int matches = 0;
    std::string foundCity, foundState;
    const std::size_t n = prefix.size();
    readListRecords(index.file, stateEntry, data, true, [&](const StationRecord& r) {
        if (n > r.community.size() || !equalNoCase(r.community.data(), r.community.size(), prefix, n)) return Take::next;
        if (r.coordQuality == 'B' || isDamagedRecord(r)) return Take::next;
        latSum += r.latitude;
        lonSum += r.longitude;
        matches += 1;
        foundCity.assign(r.community.data(), cityNameLength);
        if (matches == 1) {
            display.listPanel();
            setColour(yellow);
            outTextXY(15, 100, formatText("%s, %s ", foundCity.c_str(), state.c_str()));
        }
        foundCity = foundCity.substr(0, foundCity.find(','));
        foundState.assign(r.state.data(), r.state.size());
        return Take::next;
    });
    closeRecords(data);
    closeFile(index.file);
    v.cityMatchCount = matches;
    if (matches == 0) return false;
    v.foundCity = foundCity;
    v.foundState = foundState;
    // The profile's city and state are those of the last city search (as the
    // profile keeps them: no trailing blanks, at most 15 and 4 characters).
    auto kept = [](std::string value, std::size_t capacity) {
        value = value.substr(0, capacity);
        value.erase(value.find_last_not_of(' ') + 1);
        return value;
    };
    v.city = kept(foundCity, 15);
    v.state = kept(foundState, 4);
    v.centreLat = static_cast<float>(latSum / matches);
    v.centreLon = static_cast<float>(lonSum / matches);
    waitSeconds(1);
    display.listPanel();
    setColour(yellow);
    outTextXY(15, 110, formatText("City coords lat %6.3f long %6.3f", static_cast<double>(v.centreLat),
                                  static_cast<double>(v.centreLon)));
    v.geoSearch = 0;
    return geographicCollection(display, 140);
}

namespace {

bool geographicCollection(const SearchDisplay& display, int y) {
    ViewerState& v = viewerState;
    display.plainStatusLine(blue, lightGrey);
    display.listPanel();
    OpenIndex index;
    if (!openIndex(geoIndex, index) || !rewindIndex(geoIndex, index)) return false;
    float margin = v.distance > 70.0f ? 2.0f : 1.0f;
    std::string partKeys[9];
    int partCount = geoCellKeys(v.centreLat, v.centreLon, margin, partKeys);
    // The cells of the margin, then every further cell that holds a position
    // within the radius, so that no station within it is missed.
    std::vector<std::string> keys(partKeys, partKeys + partCount), further;
    geoFurtherCellKeys(v.centreLat, v.centreLon, v.distance, partKeys, partCount, further);
    keys.insert(keys.end(), further.begin(), further.end());
    const int cellCount = static_cast<int>(keys.size());
    RecordSource data;
    int added = 0;
    int drawn = 0;
    bool full = false;
    for (int c = 0; c < cellCount && !full; ++c) {
        if (c > 0 && !rewindIndex(geoIndex, index)) return false;
        IndexEntry cell, e;
        bool found = false;
        for (std::uint32_t i = 0; i < index.entryCount && !found; ++i) {
            EntryRead r = nextEntry(geoIndex, index, e);
            if (r == EntryRead::bad) {
                closeRecords(data);
                return false;
            }
            if (r == EntryRead::end) break;
            if (keyMatches(e.line, keys[c])) {
                cell = e;
                found = true;
            }
        }
        if (!found) continue;
        // The panel has room for the lines of nine cells.
        if (drawn < 9) {
            display.plainStatusLine(blue, lightGrey);
            display.listPanel();
            setColour(yellow);
            outTextXY(15, y, formatText("Searching %s   file size %d", keys[c].c_str(), static_cast<int>(cell.count)));
            outTextXY(15, y + 10, formatText("   previously found %d  free %ld", v.stationList.foundCount, freeMemoryBytes()));
            y += 30;
            drawn += 1;
        }
        if (data.file == nullptr && !openRecords(data)) fatalExit("Can't find TVFMDATA.DTA file");
        full = !readListRecords(index.file, cell, data, false, [&](const StationRecord& r) {
            if (!passesRecordFilters(r, v.displayMode)) return Take::next;
            if (screeningDistance(r.latitude, r.longitude, v.centreLat, v.centreLon) > v.distance) return Take::next;
            return accept(r, added);
        });
    }
    closeRecords(data);
    closeFile(index.file);
    if (v.locref == 0) {
        v.activeRefLat = v.centreLat;
        v.activeRefLon = v.centreLon;
    }
    return true;
}

}  // namespace

// --- the channel search

int searchChannel(const SearchDisplay& display, float value) {
    ViewerState& v = viewerState;
    // A database the builder replaced meanwhile is counted again.
    reloadDatabaseCountsIfChanged(v.databaseCounts);
    int channel = 0;
    if (value > 85.0f) {
        channel = static_cast<int>(std::floor((static_cast<double>(value) + 0.101) * 5.0)) - 240;
        if (channel < 200 || channel > 300) return 0;
        v.displayMode = 1;
    } else {
        channel = static_cast<int>(value);
        if (channel < 2 || channel > 83) return 0;
        v.displayMode = 2;
    }
    OpenIndex index;
    if (!openIndex(freqIndex, index) || !rewindIndex(freqIndex, index)) return 0;
    IndexEntry found, e;
    bool any = false;
    for (std::uint32_t i = 0; i < index.entryCount; ++i) {
        EntryRead r = nextEntry(freqIndex, index, e);
        if (r == EntryRead::bad) return 0;
        if (r == EntryRead::end) break;
        std::uint32_t key = 0;
        if (numberAt(e.line, 0, key) && key == static_cast<std::uint32_t>(channel)) {
            found = e;
            any = true;
        }
    }
    if (!any) {
        closeFile(index.file);
        return 0;
    }
    display.plainStatusLine(yellow, lightGrey);
    outTextXY(1, 5, formatText("Searching %d ", channel));
    display.listPanel();
    RecordSource data;
    if (!openRecords(data)) fatalExit("Can't find TVFMDATA.DTA file");
    float refLat = v.centreLat, refLon = v.centreLon;
    if (v.locref > 0) {
        refLat = v.specialLat;
        refLon = v.specialLon;
    } else if (v.locref < 0) {
        refLat = v.refStationLat;
        refLon = v.refStationLon;
    }
    int added = 0;
    readListRecords(index.file, found, data, false, [&](const StationRecord& r) {
        if (!passesRecordFilters(r, v.displayMode)) return Take::next;
        if (!passesChannelDistance(refLat, refLon, r.latitude, r.longitude, v.freqDistanceClass, v.freqSector))
            return Take::next;
        return accept(r, added);
    });
    closeRecords(data);
    closeFile(index.file);
    return added;
}

// --- the call-letter search

bool searchCall(const SearchDisplay& display, const std::string& text, int length) {
    ViewerState& v = viewerState;
    // A database the builder replaced meanwhile is counted again.
    reloadDatabaseCountsIfChanged(v.databaseCounts);
    if (length < 2 || text.size() < 2) return false;
    if ((text[0] == 'N' || text[0] == 'n') && (text[1] == 'E' || text[1] == 'e')) {
        display.listPanel();
        outTextXY(5, 150, "Can't search for NEW as call letters.");
        return false;
    }
    OpenIndex index;
    if (!openIndex(callIndex, index) || !rewindIndex(callIndex, index, 4)) return false;
    v.displayMode = 3;
    IndexEntry found, e;
    bool any = false;
    const std::string prefix = text.substr(0, 2);
    // The table of the index holds 120 lines; every line is compared here,
    // so an index with more prefixes is still searched to its end.
    for (std::uint32_t i = 0; i < index.entryCount; ++i) {
        EntryRead r = nextEntry(callIndex, index, e);
        if (r == EntryRead::bad) return false;
        if (r == EntryRead::end) break;
        if (keyMatches(e.line, prefix)) {
            found = e;
            any = true;
        }
    }
    if (!any) {
        closeFile(index.file);
        display.listPanel();
        outTextXY(10, 40, "call (prefix) not found ");
        waitSeconds(1);
        return false;
    }
    RecordSource data;
    if (!openRecords(data)) fatalExit("Can't open TVFMDATA.DTA file.");
    std::size_t typed = std::min<std::size_t>(static_cast<std::size_t>(length), text.size());
    std::size_t n = std::min<std::size_t>(typed, 6);
    // A typed -FM (or -TV, -DT) also finds the FM (TV) station whose call
    // sign the FCC writes without it (KSFH-FM is KSFH). -LP, -LD, -CD and
    // -CA are parts of the FCC's call signs themselves.
    std::string base = text.substr(0, typed);
    base.erase(base.find_last_not_of(' ') + 1);
    int suffixed = 0;  // 1 FM, 2 TV
    for (const char* suffix : {"-FM", "-TV", "-DT"}) {
        if (base.size() > 4 && equalNoCase(base.data() + base.size() - 3, 3, suffix, 3)) {
            suffixed = suffix[1] == 'F' ? 1 : 2;
            base.resize(base.size() - 3);
            break;
        }
    }
    int added = 0;
    readListRecords(index.file, found, data, false, [&](const StationRecord& r) {
        char call[6];
        unpackText(call, 6, r.callLetters.data(), 2, 1);
        bool match = false;
        if (typed <= 6) {
            match = equalNoCase(call, 6, text, n);
        } else {
            // A seventh character is compared with the FCC's call sign the
            // record carries, blanks after it standing for its end as after
            // the six characters.
            std::string full = shownCallSign(r);
            full.resize(std::max(full.size(), typed), ' ');
            match = equalNoCase(full.data(), full.size(), text, typed);
        }
        if (!match && suffixed == (isFmRecord(r) ? 1 : 2)) {
            std::string full = shownCallSign(r);
            full.erase(full.find_last_not_of(' ') + 1);
            match = full.size() == base.size() && equalNoCase(full.data(), full.size(), base, base.size());
        }
        if (!match) return Take::next;
        return accept(r, added);
    });
    closeRecords(data);
    closeFile(index.file);
    return v.stationList.listCount > 0;
}
