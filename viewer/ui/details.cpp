// SPDX-License-Identifier: MIT
#include "viewer/ui/details.h"

#include <cmath>

#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/antenna/pattern.h"
#include "viewer/database/counts.h"
#include "viewer/database/geodesy.h"
#include "viewer/ui/list_display.h"
#include "viewer/ui/screen.h"

namespace {

constexpr char degreeSign = static_cast<char>(248);

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A fixed-width text field of the record as stored (a NUL ends it early).
template <std::size_t N>
std::string fieldText(const std::array<char, N>& field) {
    std::string text(field.data(), N);
    std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    return text;
}

// A coordinate value fit for the integer arithmetic of the texts: anything
// not finite or beyond any position on the earth reads as 0.
float usableDegrees(float value) { return std::isfinite(value) && std::fabs(value) < 1000.0f ? value : 0.0f; }

void formatCoordinate(float value, char positive, char negative, std::string& text) {
    value = usableDegrees(value);
    char hemisphere = value >= 0 ? positive : negative;
    float x = std::fabs(value);
    int d = static_cast<int>(x);
    float f = x - static_cast<float>(d);
    float minutes = 60.0f * f;
    if (viewerState.seconds == 0) {
        text = formatText("%2d%c%06.3f'%c", d, degreeSign, static_cast<double>(minutes), hemisphere);
    } else {
        int m = static_cast<int>(minutes);
        int s = static_cast<int>(60.0f * (minutes - static_cast<float>(m)));
        text = formatText("%2d%c%2d'%02d\"%c", d, degreeSign, m, s, hemisphere);
    }
}

// The status word: the long name of the code (any code beginning "PR" is
// "Proposed"), else the code itself.
std::string statusWord(const std::string& code) {
    if (code.compare(0, 2, "PR") == 0) return "Proposed";
    const char* name = statusInfo(code).longName;
    return *name != '\0' ? std::string(name) : code;
}

const char* polarisationWord(char letter) {
    switch (letter) {
    case 'C': return "Circ.";
    case 'H': return "Horiz.";
    case 'V': return "Vert.";
    case 'E': return "Ellip.";
    default: return "";
    }
}

// The antenna kind letter: pattern kind, 73.215 short-spaced flag, beam tilt.
struct AntennaKind {
    int patternKind;
    bool shortSpaced;
    bool beamTilt;
};

AntennaKind antennaKind(char letter) {
    switch (letter) {
    case 'O': return {0, false, true};
    case 'S': return {0, true, false};
    case 'T': return {0, true, true};
    case '2': return {1, false, false};
    case '3': return {1, false, true};
    case 'D': return {2, false, false};
    case 'E': return {2, false, true};
    case 'V': return {3, false, false};
    case 'W': return {3, false, true};
    default: return {0, false, false};
    }
}

// "B" and the 14 stored characters with "-" as "200" and "." as "19"; empty
// when the first character is not a letter.
std::string expandedFileNumber(const std::string& stored) {
    if (stored.empty() || !isLetter(stored[0])) return "";
    std::string text = "B";
    for (char c : stored) {
        if (c == '-')
            text += "200";
        else if (c == '.')
            text += "19";
        else
            text += c;
    }
    return text;
}

std::string distanceText(float distance, float bearing) {
    double d = distance, b = bearing;
    if (viewerState.metric != 0)
        return d < 100.0 ? formatText("%5.1f km %3.0f deg", d, b) : formatText("%5.0f km %3.0f deg", d, b);
    return d < 100.0 ? formatText("%5.1f mi %3.0f deg", d, b) : formatText("%5.0f mi %3.0f deg", d, b);
}

// The "From:" block: the three reference locations, each with its distance
// and bearing towards the station; the reference azimuth for the pattern.
void drawReferenceLines(const StationEntry& station) {
    ViewerState& v = viewerState;
    if (station.coordQuality == 'B' || station.coordQuality == 'G') {
        outTextXY(22, 118, "FCC Coords Unreliable");
        return;
    }
    std::string cityLabel = v.geoSearch != 0
                                ? formatText("%4.2fN %5.2fW", static_cast<double>(v.centreLat),
                                             static_cast<double>(v.centreLon))
                                : formatText("%s %s", v.state.c_str(), v.city.c_str());
    struct Reference {
        int y;
        bool active;
        std::string label;
        float lat, lon;
    };
    const Reference references[] = {
        {108, v.locref == 0, cityLabel.substr(0, 12), v.centreLat, v.centreLon},
        {118, v.locref < 0, v.stn.substr(0, 11), v.refStationLat, v.refStationLon},
        {128, v.locref > 0, v.spcl.substr(0, 15), v.specialLat, v.specialLon},
    };
    const bool placed = std::isfinite(station.latitude) && std::isfinite(station.longitude);
    for (const Reference& r : references) {
        setColour(r.active ? white : lightGrey);
        outTextXY(22, r.y, r.label);
        if (!placed) continue;  // a damaged position: no distance to show
        float distance = greatCircleDistance(r.lat, r.lon, station.latitude, station.longitude);
        float bearing = azimuthDeg(station.latitude, station.longitude, r.lat, r.lon);
        outTextXY(122, r.y, distanceText(distance, bearing));
    }
    if (!placed) return;
    if (v.locref < 0)
        v.referenceAzimuth = azimuthDeg(v.refStationLat, v.refStationLon, station.latitude, station.longitude);
    else if (v.locref > 0)
        v.referenceAzimuth = azimuthDeg(v.specialLat, v.specialLon, station.latitude, station.longitude);
}

std::string dateLine(std::uint16_t date) {
    if (date == 0) return "Last Updated <\?\?\?\?>";
    std::string longText, shortText;
    formatRecordDate(date, longText, shortText);
    if (longText.size() >= 6) {
        longText.insert(6, 1, ' ');
        longText.insert(4, 1, ' ');
    }
    return formatText("Latest Date %s", longText.c_str());
}

// The most bytes one read of a comment line takes: the file's lines are far
// shorter, and a file without line ends (a damaged or sparse one) then costs
// a few kilobytes a probe, not its whole size.
constexpr int commentReadLimit = 4096;

// Reads one line (through its line feed, or commentReadLimit bytes of a
// longer one), keeping at most commentLineLimit characters of it. False at
// the end of the file.
bool readCommentLine(std::FILE* file, std::string& line) {
    line.clear();
    bool any = false;
    int c;
    for (int n = 0; n < commentReadLimit && (c = std::fgetc(file)) != EOF; ++n) {
        any = true;
        if (line.size() < commentLineLimit) line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return any;
}

// One strip across the top of the screen, light green, text at (x, 5) in black.
void drawCommentStrip(int n, int x, const std::string& text) {
    drawPanel(0, 24 + 11 * n, viewerState.maxx, 35 + 11 * n, solidFill, lightGreen);
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::centre);
    setColour(black);
    outTextXY(x, 5, text);
}

}  // namespace

void formatLatitude(float degrees, std::string& text) { formatCoordinate(degrees, 'N', 'S', text); }

void formatLongitude(float degrees, std::string& text) { formatCoordinate(degrees, 'W', 'E', text); }

void gridLocator(float latitude, float longitude, std::string& text) {
    float l = 180.0f - usableDegrees(longitude);
    float a = usableDegrees(latitude) + 90.0f;
    int li = static_cast<int>(l), ai = static_cast<int>(a);
    float l2 = l - static_cast<float>(20 * (li / 20));
    float a2 = a - static_cast<float>(10 * (ai / 10));
    text.clear();
    text += static_cast<char>('A' + li / 20);
    text += static_cast<char>('A' + ai / 10);
    text += static_cast<char>('0' + static_cast<int>(l2) / 2);
    text += static_cast<char>('0' + static_cast<int>(a2));
    text += static_cast<char>('A' + static_cast<int>(12.0f * (l - static_cast<float>(2 * (li / 2)))));
    text += static_cast<char>('A' + static_cast<int>(24.0f * (a - static_cast<float>(ai))));
}

bool findStationComment(std::FILE* file, long key, std::string& line) {
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0) return false;
    long size = std::ftell(file);
    if (size < 0) return false;
    long low = 0, high = size;
    while (low <= high) {
        long mid = (low + high) / 2;
        long at = mid - 100 < 0 ? 0 : mid - 100;
        if (std::fseek(file, at, SEEK_SET) != 0) return false;
        // The line the seek lands in is partial, except at the very start.
        if (at > 0) readCommentLine(file, line);
        // Nothing left to read after the seek: the key lies before it.
        long diff = -1;
        for (int i = 0; i < 4; ++i) {
            if (!readCommentLine(file, line)) break;
            diff = key - leadingNumber(line);
            if (diff == 0) return true;
        }
        if (diff > 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    line.clear();
    return false;
}

std::string commentText(const std::string& line) {
    std::size_t first = line.find('|');
    if (first == std::string::npos) return "";
    std::size_t second = line.find('|', first + 1);
    if (second == std::string::npos) return "";
    std::size_t end = line.find('|', second + 1);
    if (end == std::string::npos) {
        end = line.size();
        while (end > second + 1 && (line[end - 1] == '\n' || line[end - 1] == '\r')) --end;
    }
    return line.substr(second + 1, end - second - 1);
}

std::vector<std::string> breakCommentText(const std::string& text) {
    std::vector<std::string> lines;
    std::string collected;
    for (char c : text) {
        collected.push_back(c);
        if (collected.size() < commentStripWidth) continue;
        std::size_t space = collected.rfind(' ');
        if (space == std::string::npos || space == 0) {
            lines.push_back(collected);
            collected.clear();
        } else {
            lines.push_back(collected.substr(0, space));
            collected.erase(0, space);
        }
    }
    if (!collected.empty()) lines.push_back(collected);
    return lines;
}

void showStationComments(int index) {
    ViewerState& v = viewerState;
    const StationEntry& station = entry(index);
    long key = leadingNumber(fieldText(station.stationId));
    std::FILE* file = openFile("FMCMNTS.DAT", "rb");
    if (file == nullptr) return;
    std::string line;
    bool found = findStationComment(file, key, line);
    closeFile(file);
    if (!found) return;
    if (v.fieldDisplay) {
        drawCommentStrip(0, 25, "To see comments for this station, toggle field display off (F9)");
        return;
    }
    std::vector<std::string> lines = breakCommentText(commentText(line));
    for (std::size_t n = 0; n < lines.size(); ++n) drawCommentStrip(static_cast<int>(n), 5, lines[n]);
    if (!lines.empty()) v.commentStrips = static_cast<int>(lines.size());
}

void drawStationDetails() {
    ViewerState& v = viewerState;
    if (v.listCount < 1) return;
    drawListRow(v.listSelected, 1);
    if (v.detailsDelay > 0) return;

    const StationEntry& station = entry(v.listSelected);
    drawDetailsFrame();
    int width = v.regions.detailsPanel.width();
    setColour(white);
    setTextJustify(HJustify::left, VJustify::centre);

    int code = station.channelCode;
    bool fm = code > 90;
    int channel = fm ? code + 100 : code;
    std::string classText(station.classOffset.data(), 2);
    std::string callLetters = shownCallSign(station);
    std::string fileNumber = unpackedText(station.fileNumber.data(), 5, 14);
    std::string kind = unpackedText(&station.kind, 1, 3);
    kind.resize(3, ' ');

    setTextStyle(triplexFont, 2);
    if (fm)
        outTextXY(10, 10, formatText("%-5.1f %3d%s", static_cast<double>(fmFrequencyMHz(code)), channel, classText.c_str()));
    else
        outTextXY(10, 10, formatText("Chan %d%c", code, station.classOffset[0]));
    outTextXY(160, 10, callLetters);
    for (std::size_t i = 1; i <= 6 && i + 1 < fileNumber.size(); ++i) {
        if (fileNumber[i] == 'D' && fileNumber[i + 1] == 'T') {
            outTextXY(width - 30, 10, "DT");
            break;
        }
    }

    setTextStyle(bitmapFont, 1);
    outTextXY(10, 28, formatText("%s %s", fieldText(station.state).c_str(), fieldText(station.community).c_str()));
    double erp = station.erpKw;
    // A damaged record's numbers are left blank rather than shown as "nan".
    if (!std::isfinite(erp))
        outTextXY(10, 38, fm ? "Max ERP" : "Vis ERP");
    else if (fm)
        outTextXY(10, 38, formatText("Max ERP %g kW", erp));
    else if (erp > 999.99)
        outTextXY(10, 38, formatText("Vis ERP %g MW", static_cast<double>(station.erpKw / 1000.0f)));
    else
        outTextXY(10, 38, formatText("Vis ERP %g kW", erp));
    outTextXY(150, 38, polarisationWord(kind[2]));
    AntennaKind antenna = antennaKind(kind[1]);
    if (antenna.beamTilt) outTextXY(210, 38, "Beam-Tilt");
    if (v.metric != 0)
        outTextXY(10, 48, formatText("HAAT %2.0f m      Above MSL %2.0f m", static_cast<double>(station.haatM),
                                     static_cast<double>(station.amslM)));
    else
        outTextXY(10, 48, formatText("HAAT %2.0f f      Above MSL %2.0f f", station.haatM * 3.28,
                                     station.amslM * 3.28));

    if (station.coordQuality == 'G') {
        outTextXY(10, 58, "FCC Coords Unreliable");
    } else if (station.coordQuality != 'B' && std::isfinite(station.latitude) && std::isfinite(station.longitude)) {
        std::string text;
        gridLocator(station.latitude, station.longitude, text);
        outTextXY(10, 58, text);
        formatLatitude(station.latitude, text);
        outTextXY(75, 58, text);
        formatLongitude(station.longitude, text);
        outTextXY(width / 2 + 35, 58, text);
    }
    // Low-power TV (LD and LP) shares the service letter of low-power FM.
    outTextXY(10, 68, kind[0] == 'L' && !isFmRecord(station) ? "Low Power TV" : kindInfo(kind[0]).serviceName);
    outTextXY(width / 2, 68, expandedFileNumber(fileNumber));
    outTextXY(10, 78, statusWord(unpackedText(&station.status, 1, 3)));
    outTextXY(10, 88, unpackedText(station.longName.data(), 10, 29, 2));
    outTextXY(10, 98, "From:");
    drawReferenceLines(station);
    setColour(lightGreen);
    outTextXY(10, 140, dateLine(station.date));
    // The label of the antenna identifier; nothing is known to follow it.
    setTextStyle(smallFont, 4);
    outTextXY(210, 138, formatText("antid %s", ""));
    setTextStyle(bitmapFont, 1);

    v.patternKind = antenna.patternKind;
    v.shortSpaced = antenna.shortSpaced ? 1 : 0;
    drawAntennaPattern();
    drawStatusLine2();
    if (channel >= 100 && v.databaseCounts.commentCount > 0) showStationComments(v.listSelected);
}
