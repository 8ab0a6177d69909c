// SPDX-License-Identifier: MIT
#include "viewer/database/geodesy.h"

#include <cmath>

#include "platform/viewer/dos.h"
#include "viewer/database/counts.h"
#include "viewer/ui/viewer_state.h"

namespace {

constexpr std::size_t datumLineBuffer = 50;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The decimal number (sign, digits, fraction, exponent) at text[p] up to
// end, after leading spaces when skipSpaces; 0 when there is none.
double decimalAt(const std::string& text, std::size_t p, std::size_t end, bool skipSpaces) {
    if (end > text.size()) end = text.size();
    if (skipSpaces)
        while (p < end && text[p] == ' ') ++p;
    std::string number;
    if (p < end && (text[p] == '-' || text[p] == '+')) number.push_back(text[p++]);
    bool digits = false;
    while (p < end && isDigit(text[p])) {
        number.push_back(text[p++]);
        digits = true;
    }
    if (p < end && text[p] == '.') {
        number.push_back(text[p++]);
        while (p < end && isDigit(text[p])) {
            number.push_back(text[p++]);
            digits = true;
        }
    }
    if (!digits) return 0;
    if (p + 1 < end && (text[p] == 'e' || text[p] == 'E')) {
        std::size_t q = p + 1;
        std::string exponent = "e";
        if (q < end && (text[q] == '-' || text[q] == '+')) exponent.push_back(text[q++]);
        if (q < end && isDigit(text[q])) {
            while (q < end && isDigit(text[q])) exponent.push_back(text[q++]);
            number += exponent;
        }
    }
    return std::strtod(number.c_str(), nullptr);
}

// The decimal integer at text[p] (sign and digits) up to end; 0 when none.
long integerAt(const std::string& text, std::size_t p, std::size_t end) {
    bool negative = false;
    if (p < end && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    long value = 0;
    while (p < end && isDigit(text[p])) {
        if (value < 100000000L) value = value * 10 + (text[p] - '0');
        ++p;
    }
    return negative ? -value : value;
}

// The shared arc of the distance and the bearing, in radians.
double arcBetween(double phi1, double lambda1, double phi2, double lambda2) {
    double c = std::sin(phi2) * std::sin(phi1) + std::cos(phi2) * std::cos(phi1) * std::cos(lambda1 - lambda2);
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c);
}

// Truncation toward zero with the two lowest bits of the 16-bit value cleared.
// A value outside the range of int (or not a number), as a damaged record or
// a typed position can hold, takes the cell -32768, which no table entry has.
int cellOf(double value) {
    if (!(value > -2147483648.0 && value < 2147483648.0)) return -32768;
    auto t = static_cast<std::int16_t>(static_cast<int>(value));
    return static_cast<std::int16_t>(t & ~3);
}

}  // namespace

std::vector<DatumShiftEntry> parseDatumShiftLines(const std::string& text) {
    std::vector<DatumShiftEntry> table;
    std::size_t p = 0;
    while (p < text.size() && table.size() < static_cast<std::size_t>(datumShiftCapacity)) {
        // One read of the 50-byte buffer; the rest of a longer line is passed
        // over instead of being taken as a line of its own.
        std::size_t lineEnd = text.find('\n', p);
        std::size_t next = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        std::string line = text.substr(p, std::min(next - p, datumLineBuffer - 1));
        p = next;
        DatumShiftEntry e;
        e.cellKey = static_cast<std::int16_t>(leadingNumber(line, 0));
        e.dLat = static_cast<float>(decimalAt(line, 7, line.size(), true));
        e.dLon = static_cast<float>(decimalAt(line, 18, line.size(), true));
        table.push_back(e);
    }
    return table;
}

int loadDatumShiftTable() {
    viewerState.datumShift.clear();
    std::FILE* f = openFile("nad2783.dat", "rb");
    if (f == nullptr) return -1;
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    // 150 lines of at most 49 characters are read; a few kilobytes more cover
    // the line ends of lines that were cut.
    while (text.size() < 64 * 1024 && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    closeFile(f);
    viewerState.datumShift = parseDatumShiftLines(text);
    return static_cast<int>(viewerState.datumShift.size());
}

float greatCircleDistance(float lat1, float lon1, float lat2, float lon2, int metric) {
    const double k = degreesPerRadian;
    double d = arcBetween(lat1 / k, lon1 / k, lat2 / k, lon2 / k);
    double f = metric != 0 ? kmPerDegree : milesPerDegree;
    return static_cast<float>(f * d * k);
}

float greatCircleDistance(float lat1, float lon1, float lat2, float lon2) {
    return greatCircleDistance(lat1, lon1, lat2, lon2, viewerState.metric);
}

float azimuthDeg(float targetLat, float targetLon, float originLat, float originLon) {
    const double k = degreesPerRadian;
    double phi1 = targetLat / k, lambda1 = targetLon / k, phi2 = originLat / k, lambda2 = originLon / k;
    double d = arcBetween(phi1, lambda1, phi2, lambda2);
    if (d < 1e-5) return 0.0f;
    double s = std::sin(d) * std::cos(phi2);
    if (std::fabs(s) < 1e-5) s = 1e-5;
    double x = (std::sin(phi1) - std::sin(phi2) * std::cos(d)) / s;
    if (x > 1.0) x = 1.0;
    if (x < -1.0) x = -1.0;
    auto a = static_cast<float>(std::acos(x) * k);
    if (std::sin(lambda1 - lambda2) >= 0) return 360.0f - a;
    return a;
}

float screeningDistance(float lat1, float lon1, float lat2, float lon2) {
    auto dy = static_cast<float>(static_cast<double>(lat1 - lat2) * 90.0);
    auto dx = static_cast<float>(static_cast<double>(lon1 - lon2) * 50.0);
    return std::sqrt(dx * dx + dy * dy);
}

int datumCellKey(float lat, float lon) {
    int lonCell = cellOf(static_cast<double>(lon) - 61.0) + 63;
    int latCell = cellOf(static_cast<double>(lat) - 19.0) + 21;
    return lonCell * 100 + latCell;
}

void applyDatumShift(const std::vector<DatumShiftEntry>& table, float& lat, float& lon) {
    if (table.empty()) return;
    int key = datumCellKey(lat, lon);
    int low = 0, high = static_cast<int>(table.size()) - 1, mid = 0;
    while (low <= high) {
        mid = (low + high) / 2;
        int diff = key - table[static_cast<std::size_t>(mid)].cellKey;
        if (diff == 0) break;
        if (diff < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    const DatumShiftEntry& e = table[static_cast<std::size_t>(mid)];
    lat = lat + e.dLat;
    lon = lon + e.dLon;
}

void applyDatumShift(float& lat, float& lon) { applyDatumShift(viewerState.datumShift, lat, lon); }

int parseCoordinates(const std::string& text, int start, int end, float& lat, float& lon) {
    if (start < 0) start = 0;
    std::size_t e = end < 0 ? 0 : static_cast<std::size_t>(end);
    if (e > text.size()) e = text.size();
    std::size_t p = static_cast<std::size_t>(start);
    auto skipSpaces = [&] {
        while (p < e && text[p] == ' ') ++p;
        return p < e;
    };
    auto skipWord = [&] {
        while (p < e && (isLetter(text[p]) || isDigit(text[p]))) ++p;
    };
    auto skipToSpace = [&] {
        while (p < e && text[p] != ' ') ++p;
    };
    // Degrees and minutes (decimal, or whole with seconds) at p.
    auto angle = [&](double& value) {
        if (!skipSpaces()) return false;
        double degrees = static_cast<double>(integerAt(text, p, e));
        skipWord();
        if (!skipSpaces()) return false;
        double minutes = 0;
        if ((p + 1 < e && text[p + 1] == '.') || (p + 2 < e && text[p + 2] == '.')) {
            minutes = decimalAt(text, p, e, false);
        } else {
            minutes = static_cast<double>(integerAt(text, p, e));
            skipWord();
            if (!skipSpaces()) return false;
            minutes += decimalAt(text, p, e, false) / 60.0;
        }
        value = degrees + minutes / 60.0;
        return true;
    };
    double latitude = 0, longitude = 0;
    if (!angle(latitude)) return 1;
    skipToSpace();
    if (!skipSpaces()) return 1;
    if (text[p] == 's' || text[p] == 'S') latitude = -latitude;
    ++p;
    if (!angle(longitude)) return 1;
    skipToSpace();
    if (!skipSpaces()) return 1;
    if (text[p] == 'e' || text[p] == 'E') longitude = -longitude;
    lat = static_cast<float>(latitude);
    lon = static_cast<float>(longitude);
    return 0;
}
