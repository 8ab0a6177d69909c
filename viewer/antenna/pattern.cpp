// SPDX-License-Identifier: MIT
#include "viewer/antenna/pattern.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/database/counts.h"
#include "viewer/database/geodesy.h"
#include "viewer/ui/fatal.h"
#include "viewer/ui/screen.h"
#include "viewer/ui/version.h"

namespace {

constexpr char degreeSign = static_cast<char>(248);

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lowerCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The key against the first 17 characters of a record, as strnicmp compares
// them; characters past the end of a short record count as NUL.
int compareKey(const std::string& key, const std::string& record) {
    for (int i = 0; i < antennaKeyLength; ++i) {
        std::size_t k = static_cast<std::size_t>(i);
        unsigned char a = static_cast<unsigned char>(lowerCase(k < key.size() ? key[k] : '\0'));
        unsigned char b = static_cast<unsigned char>(lowerCase(k < record.size() ? record[k] : '\0'));
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// A pixel coordinate from a computed position: truncated toward zero, kept
// within a range the drawing arithmetic cannot overflow (a pattern value far
// above 1 or a broken azimuth must not make an int out of a huge double).
int toPixel(double value) {
    if (std::isnan(value)) return 0;
    if (value > 30000.0) return 30000;
    if (value < -30000.0) return -30000;
    return static_cast<int>(value);
}

double radians(double degrees) { return degrees / degreesPerRadian; }

// Pattern area geometry, in the area's own coordinates.
struct Geometry {
    int width = 0;
    int height = 0;
    int cx = 0;
    int cy = 0;
    int r = 0;
};

Geometry patternGeometry() {
    const ScreenRegion& area = viewerState.regions.patternArea;
    Geometry g;
    g.width = area.width();
    g.height = area.height();
    g.cx = g.width / 2;
    g.cy = g.height / 2 - 20;
    g.r = static_cast<int>((g.cx - 2) * 0.8);
    return g;
}

void drawAxesAndCircle(const Geometry& g) {
    setColour(lightGrey);
    drawCircle(g.cx, g.cy, g.r);
    drawLine(1, g.cy, g.width, g.cy);
    drawLine(g.cx, 1, g.cx, g.height);
}

// The maximum power texts: the bare ERP of a non-directional station, or with
// "max." under a directional one.
std::string maximumText(double erp, bool withMax) {
    if (!std::isfinite(erp)) return "";  // a damaged record: blank
    const char* suffix = withMax ? " max." : "";
    if (erp > 9.99) return formatText("%6.1f kW%s", erp, suffix);
    if (erp > 0.999) return formatText("%6.2f kW%s", erp, suffix);
    return formatText("%4.1f W%s", erp * 1000.0, suffix);
}

// The average and minimum texts, chosen by the power they show.
std::string levelText(double power, const char* what) {
    if (!std::isfinite(power)) return "";  // a damaged record: blank
    if (power > 9.99) return formatText("%4.0f kW %s", power, what);
    if (power > 0.999) return formatText("%4.1f kW %s", power, what);
    return formatText("%4.1f W %s", power * 1000.0, what);
}

// "Approx Power @" towards an azimuth, chosen by the ERP; the reference power
// has one threshold more than the field power.
std::string approxPowerText(double erp, int azimuth, double power, bool reference) {
    if (!std::isfinite(erp) || !std::isfinite(power)) return "";  // a damaged record: blank
    if (reference && erp > 99.9) return formatText("Approx Power @%4d%c %4.0f kW", azimuth, degreeSign, power);
    if (erp > 9.9) return formatText("Approx Power @%4d%c %4.1f kW", azimuth, degreeSign, power);
    if (erp > 0.99) return formatText("Approx Power @%4d%c %4.2f kW", azimuth, degreeSign, power);
    return formatText("Approx Power @%4d%c %4.1f W", azimuth, degreeSign, power * 1000.0);
}

const char* kindText(int kind, bool modelMissing) {
    switch (kind) {
    case 3: return "TV Directional   ";
    case 2: return "Old or Edu. Directional";
    default: return modelMissing ? "Sec 73.215 Short-Spaced" : "Sec 73.215 Directional";
    }
}

void drawNonDirectional(const Geometry& g, double erp) {
    const ViewerState& v = viewerState;
    setColour(lightCyan);
    fillEllipse(g.cx, g.cy, g.r, g.r);
    drawAxesAndCircle(g);
    setColour(white);
    outTextXY(g.cx, g.cy + g.r, maximumText(erp, false));
    if (v.fieldDisplay) {
        setColour(lightGreen);
        outTextXY(10, g.height - 20, "Not Directional");
    }
    if (v.shortSpaced) {
        setColour(white);
        outTextXY(10, g.height - 10, "Sec 73.215 Short-Spaced");
    }
}

// Draws the built table: the polygon, the circles and the power texts.
void drawPattern(const Geometry& g, const PatternTable& table, float minimum, float mean, double erp,
                 const std::string& record, const AntennaFileLayout& layout) {
    const ViewerState& v = viewerState;
    std::vector<Point> polygon(360);
    for (int i = 0; i < 360; ++i) {
        double f = static_cast<double>(table[static_cast<std::size_t>(i)]) * g.r;
        polygon[static_cast<std::size_t>(i)] = {toPixel(g.cx + std::sin(radians(i)) * f),
                                                toPixel(g.cy - std::cos(radians(i)) * f)};
    }
    setColour(lightCyan);
    fillPolygon(polygon);
    drawAxesAndCircle(g);
    int meanRadius = toPixel(g.r * static_cast<double>(mean));
    int minRadius = toPixel(g.r * static_cast<double>(minimum));
    drawCircle(g.cx, g.cy, meanRadius);
    drawCircle(g.cx, g.cy, minRadius);

    setColour(white);
    std::string description;
    if (static_cast<std::size_t>(layout.descriptionColumn) < record.size())
        description = record.substr(static_cast<std::size_t>(layout.descriptionColumn), 17);
    outTextXY(10, g.height - 20, description);
    if (v.locref != 0) {
        setColour(yellow);
        int azimuth = patternIndex(static_cast<double>(v.referenceAzimuth));
        double f = table[static_cast<std::size_t>(azimuth)];
        outTextXY(10, g.height - 30, approxPowerText(erp, azimuth, erp * f * f, true));
    }
    setColour(white);
    outTextXY(10, g.height - 10, kindText(v.patternKind, false));
    double m = mean, n = minimum;
    outTextXY(g.cx, toPixel(g.cy - g.r * m), levelText(erp * m * m, "avg."));
    setTextJustify(HJustify::right, VJustify::centre);
    outTextXY(g.cx, toPixel(g.cy - g.r * n), levelText(erp * n * n, "min."));
    setTextJustify(HJustify::left, VJustify::centre);
}

void drawFieldPower(const Geometry& g, const PatternTable& table, double erp) {
    const ViewerState& v = viewerState;
    setColour(lightGreen);
    int azimuth = patternIndex(v.fieldAzimuth);
    double f = table[static_cast<std::size_t>(azimuth)];
    outTextXY(10, g.height - 40, approxPowerText(erp, azimuth, erp * f * f, false));
    outTextXY(10, g.height - 50, "->CW");
    outTextXY(10, g.height - 60, "<-CCW");
}

// Steps 1 to 12 of a directional station.
void drawDirectional(const Geometry& g, const StationEntry& station) {
    const ViewerState& v = viewerState;
    const AntennaFileLayout& layout = v.patternKind == 3 ? tvAntennaLayout : fmAntennaLayout;
    double erp = station.erpKw;
    std::FILE* file = openFile(layout.fileName, "rb");
    if (file == nullptr) fatalExit(formatText("Can't open %s file.", layout.fileName));

    std::string make = unpackedText(&station.antennaMake, 1, 3);
    std::string model = unpackedText(station.antennaModel.data(), 5, 14);
    if (make.empty() || model.empty() || !isLetter(make[0]) || !isLetter(model[0])) {
        closeFile(file);
        setColour(white);
        outTextXY(10, g.height - 50, "Antenna Model Number Not Given.");
        outTextXY(10, g.height - 10, kindText(v.patternKind, true));
        return;
    }

    std::int32_t count = v.patternKind == 3 ? v.databaseCounts.tvAntennaCount : v.databaseCounts.fmAntennaCount;
    std::string record;
    AntennaSearch found = findAntennaRecord(file, layout, count, make + model, record);
    closeFile(file);
    if (found == AntennaSearch::seekFailed) fatalExit("Bad ant seek [1]");
    if (found == AntennaSearch::tooManyMisses) fatalExit("Couldn't find antenna entry.");

    bool built = false;
    PatternTable table{};
    if (found == AntennaSearch::found && station.patternRotation < 355) {
        buildPatternTable(record, layout, station.patternRotation, table);
        fillPatternGaps(table);
        float minimum = 0, mean = 0;
        patternStatistics(table, minimum, mean);
        softenLobes(table);
        drawPattern(g, table, minimum, mean, erp, record, layout);
        built = true;
    }
    setColour(white);
    if (found != AntennaSearch::found) outTextXY(10, g.height - 10, "Antenna Not Found in FCC FIle");
    outTextXY(g.cx, g.cy + g.r, maximumText(erp, true));
    if (v.fieldDisplay && built) drawFieldPower(g, table, erp);
}

// A line from the centre towards an azimuth and its label beyond the end.
void drawBearing(const Geometry& g, double azimuth, double lineScale, double labelScale, const std::string& label) {
    double s = std::sin(radians(azimuth)), c = std::cos(radians(azimuth));
    moveTo(g.cx, g.cy);
    lineRel(toPixel(s * lineScale * g.r), toPixel(-c * lineScale * g.r));
    int o = toPixel(c * labelScale * g.r);
    o = o < 0 ? o - 7 : o + 7;
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(toPixel(g.cx + s * lineScale * g.r), g.cy - o, label);
    setTextJustify(HJustify::left, VJustify::centre);
}

}  // namespace

float antennaField(const std::string& record, int column, int width) {
    if (column < 0 || width <= 0 || static_cast<std::size_t>(column) >= record.size()) return 0;
    std::string field = record.substr(static_cast<std::size_t>(column), static_cast<std::size_t>(width));
    float value = static_cast<float>(std::strtod(field.c_str(), nullptr));
    return std::isfinite(value) ? value : 0.0f;
}

int patternIndex(double azimuth) {
    if (!std::isfinite(azimuth)) return 0;
    int index = static_cast<int>(std::fmod(azimuth, 360.0));
    return index < 0 ? index + 360 : index;
}

void buildPatternTable(const std::string& record, const AntennaFileLayout& layout, int rotation,
                       PatternTable& table) {
    table.fill(0.0f);
    for (int g = 0; g < 36; ++g) {
        float value = antennaField(record, layout.valuesColumn + 5 * g, 5);
        table[static_cast<std::size_t>(patternIndex(10.0 * g + rotation))] = value;
    }
    for (int i = 0; i < 10; ++i) {
        int column = layout.extrasColumn + 10 * i;
        float azimuth = antennaField(record, column, 5);
        if (azimuth == 0.0f) break;
        table[static_cast<std::size_t>(patternIndex(static_cast<double>(azimuth) + rotation))] =
            antennaField(record, column + 5, 5);
    }
}

void fillPatternGaps(PatternTable& table) {
    bool seen = false;
    float f0 = 0;
    int k0 = 0;
    for (int k = 0; k <= 390; ++k) {
        float f1 = table[static_cast<std::size_t>(k % 360)];
        if (!(f1 > 0.0f)) continue;
        if (seen) {
            for (int j = 1; k0 + j < k; ++j)
                table[static_cast<std::size_t>((k0 + j) % 360)] =
                    f0 + static_cast<float>(j) * (f1 - f0) / static_cast<float>(k - k0);
        }
        seen = true;
        f0 = f1;
        k0 = k;
    }
}

void patternStatistics(PatternTable& table, float& minimum, float& mean) {
    double sum = 0;
    minimum = std::fabs(table[0]);
    for (float& f : table) {
        f = std::fabs(f);
        if (f < minimum) minimum = f;
        sum += f;
    }
    mean = static_cast<float>(sum / 360.0);
}

void softenLobes(PatternTable& table) {
    auto at = [&table](int t) -> float& { return table[static_cast<std::size_t>((t + 360) % 360)]; };
    for (int k = 0; k <= 390; ++k) {
        int t = k % 360;
        float a = at(t - 2), b = at(t + 2), c = at(t);
        if ((c > a && c > b) || (c < a && c < b)) {
            at(t - 1) = c - (c - a) / 4.0f;
            at(t + 1) = c - (c - b) / 4.0f;
            ++k;
        }
    }
}

AntennaSearch findAntennaRecord(std::FILE* file, const AntennaFileLayout& layout, std::int32_t recordCount,
                                const std::string& key, std::string& record) {
    long low = 0, high = recordCount;
    int misses = 0;
    while (low <= high && misses < antennaMissLimit) {
        long mid = (low + high) / 2;
        if (mid < 0 || std::fseek(file, mid * layout.recordLength, SEEK_SET) != 0) return AntennaSearch::seekFailed;
        // A probe past the end (the count may be stale) reads as an empty
        // record, which sorts before every key.
        if (!readLineChunk(file, static_cast<std::size_t>(layout.recordLength - 3), record)) record.clear();
        int diff = compareKey(key, record);
        if (diff == 0) return AntennaSearch::found;
        if (diff < 0)
            high = mid - 1;
        else
            low = mid + 1;
        ++misses;
    }
    record.clear();
    return misses > antennaMissLimit - 2 ? AntennaSearch::tooManyMisses : AntennaSearch::notFound;
}

void clearPatternArea() {
    drawRegionPanel(viewerState.regions.patternArea, solidFill, darkGrey);
    setFillStyle(solidFill, cyan);
}

void drawAntennaPattern() {
    const ViewerState& v = viewerState;
    if (v.listCount < 1) return;
    const StationEntry& station = entry(v.listSelected);
    clearPatternArea();
    Geometry g = patternGeometry();
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::centre);
    bool directional = v.patternKind >= 1 && v.patternKind <= 3;
    if (directional)
        drawDirectional(g, station);
    else
        drawNonDirectional(g, station.erpKw);

    if (v.locref != 0) {
        setColour(yellow);
        std::string name = (v.locref > 0 ? v.spcl : v.stn).substr(0, 6);
        drawBearing(g, v.referenceAzimuth, 0.9, 0.89, name);
    }
    if (v.fieldDisplay && directional) {
        setColour(lightGreen);
        drawBearing(g, v.fieldAzimuth, 0.8, 0.83, formatText("%3d", v.fieldAzimuth));
    }
    setTextJustify(HJustify::centre, VJustify::centre);
    setColour(lightGrey);
    setTextStyle(triplexFont, 1);
    outTextXY(g.width - 60, 10, programName);
    outTextXY(g.width - 25, 27, programVersion);
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::centre);
}
