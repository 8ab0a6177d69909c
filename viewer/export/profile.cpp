// SPDX-License-Identifier: MIT
#include "viewer/export/profile.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/textformat.h"
#include "viewer/ui/fatal.h"
#include "viewer/ui/viewer_state.h"

namespace {

// One read of the line buffer holds at most this many characters; the rest
// of a longer line is passed over.
constexpr std::size_t lineCapacity = 74;
constexpr std::size_t valueColumn = 8;
constexpr std::size_t saversColumn = 6;

bool beginsWith(const std::string& line, const char* key) {
    return line.compare(0, std::char_traits<char>::length(key), key) == 0;
}

// The text from a column on ("" when the line is shorter).
const char* from(const std::string& line, std::size_t column) {
    return column <= line.size() ? line.c_str() + column : "";
}

// The decimal integer at column 8: leading white space, an optional sign and
// the digits up to the first other character; 0 when there are none.
int integerValue(const std::string& line) {
    long value = std::strtol(from(line, valueColumn), nullptr, 10);
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

// The decimal number at column 8; 0 when there is none (or it is not finite).
float decimalValue(const std::string& line) {
    const char* text = from(line, valueColumn);
    while (*text == ' ' || *text == '\t') ++text;
    // Only a plain decimal number: no "inf", "nan" or hexadecimal forms.
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '.') return 0.0f;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return 0.0f;
    double value = std::strtod(text, nullptr);
    if (!std::isfinite(value) || std::fabs(value) > 1.0e30) return 0.0f;
    return static_cast<float>(value);
}

// The characters of class chosen by keep, from column 8 on, at most max.
template <typename Keep>
std::string filteredValue(const std::string& line, std::size_t column, std::size_t max, Keep keep) {
    std::string value;
    for (std::size_t i = column; i < line.size(); ++i) {
        if (!keep(static_cast<unsigned char>(line[i]))) continue;
        if (value.size() < max) value.push_back(line[i]);
    }
    return value;
}

// From column 8 to the line end: leading spaces skipped, at most max
// characters kept, trailing white space removed.
std::string textValue(const std::string& line, std::size_t max) {
    std::size_t i = valueColumn;
    while (i < line.size() && line[i] == ' ') ++i;
    std::string value = i < line.size() ? line.substr(i, max) : std::string();
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    return value;
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Reads the next line of the file without its line end (a carriage return
// before the line feed, as DOS editors leave them, is dropped too), cut to
// what one read of the line buffer holds. False at the end of the file.
bool nextLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    bool any = false;
    while ((c = std::fgetc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (line.size() < lineCapacity) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

}  // namespace

std::string profileReadName() {
    return viewerState.runFromCd ? dataFolderPath("Veltrano.prf") : std::string("Veltrano.prf");
}

std::string profileWriteName() {
    return viewerState.runFromCd ? dataFolderPath("VELTRANO.PRF") : std::string("VELTRANO.PRF");
}

void readProfileLine(const std::string& line) {
    ViewerState& v = viewerState;
    if (beginsWith(line, "metric")) v.metric = integerValue(line);
    if (beginsWith(line, "onlyop")) v.onlyop = integerValue(line);
    if (beginsWith(line, "noclassD")) v.noclassD = integerValue(line);
    if (beginsWith(line, "toscale")) v.toscale = integerValue(line);
    if (beginsWith(line, "locref")) v.locref = integerValue(line);
    if (beginsWith(line, "specn")) v.specialLat = decimalValue(line);
    if (beginsWith(line, "specw")) v.specialLon = decimalValue(line);
    if (beginsWith(line, "locn")) v.refStationLat = decimalValue(line);
    if (beginsWith(line, "locw")) v.refStationLon = decimalValue(line);
    if (beginsWith(line, "lattot")) v.centreLat = decimalValue(line);
    if (beginsWith(line, "longtot")) v.centreLon = decimalValue(line);
    if (beginsWith(line, "distance")) v.distance = static_cast<float>(integerValue(line));
    if (beginsWith(line, "seconds")) v.seconds = integerValue(line);
    if (beginsWith(line, "patdly")) v.patdly = integerValue(line);
    if (beginsWith(line, "savers"))
        v.savers = filteredValue(line, saversColumn, lineCapacity, [](unsigned char c) { return c != ' '; });
    if (beginsWith(line, "txtsiz")) v.txtsiz = filteredValue(line, valueColumn, 3, isLetter);
    if (beginsWith(line, "objsiz")) v.objsiz = filteredValue(line, valueColumn, 3, isLetter);
    if (beginsWith(line, "objshap")) v.objshap = filteredValue(line, valueColumn, 3, isDigit);
    if (beginsWith(line, "objcol")) v.objcol = filteredValue(line, valueColumn, 5, isLetter);
    if (beginsWith(line, "spcl")) v.spcl = textValue(line, 29);
    if (beginsWith(line, "stn")) v.stn = textValue(line, 29);
    if (beginsWith(line, "city")) v.city = textValue(line, 15);
    if (beginsWith(line, "state")) v.state = textValue(line, 4);
}

void loadProfile() {
    ViewerState& v = viewerState;
    std::FILE* file = openFile(profileReadName(), "rb");
    if (file == nullptr && v.runFromCd) {
        file = openFile("Veltrano.prf", "rb");
        if (file == nullptr) return;
        copyFile("VELTRANO.PRF", dataFolder());
    }
    if (file == nullptr) return;
    consolePrint("\nVELTRANO.PRF found");
    v.seconds = 0;
    v.specialLat = 0.0f;
    v.specialLon = 0.0f;
    v.locref = 0;
    v.metric = 0;
    v.distance = 25.0f;
    std::string line;
    while (nextLine(file, line)) readProfileLine(line);
    closeFile(file);
}

std::string profileText() {
    ViewerState& v = viewerState;
    if (v.spcl.size() < 2 || v.spcl.size() > 22) {
        v.spcl = "DEF_SPCL";
        v.specialLat = 40.0f;
        v.specialLon = 90.0f;
    }
    auto d = [](float f) { return static_cast<double>(f); };
    std::string text;
    text += formatText("metric   %2d\n", v.metric);
    text += formatText("onlyop   %2d\n", v.onlyop);
    text += formatText("noclassD %2d\n", v.noclassD);
    text += formatText("toscale  %2d\n", v.toscale);
    text += formatText("locref   %2d\n", v.locref);
    text += formatText("specn    %10.7f\n", d(v.specialLat));
    text += formatText("specw    %10.7f\n", d(v.specialLon));
    text += formatText("locn     %10.7f\n", d(v.refStationLat));
    text += formatText("locw     %10.7f\n", d(v.refStationLon));
    text += formatText("lattot   %10.7f\n", d(v.centreLat));
    text += formatText("longtot  %10.7f\n", d(v.centreLon));
    text += formatText("distance %4.0f\n", d(v.distance));
    text += formatText("spcl     %s\n", v.spcl.c_str());
    text += formatText("stn      %s\n", v.stn.c_str());
    text += formatText("city     %s\n", v.city.c_str());
    text += formatText("state    %s\n", v.state.c_str());
    text += formatText("seconds  %2d\n", v.seconds);
    text += formatText("patdly   %4d\n", v.patdly);
    text += formatText("txtsiz   %s\n", v.txtsiz.c_str());
    text += formatText("objsiz   %s\n", v.objsiz.c_str());
    text += formatText("objshap  %s\n", v.objshap.c_str());
    text += formatText("objcol   %s\n", v.objcol.c_str());
    text += formatText("savers   %s\n", v.savers.c_str());
    return text;
}

void saveProfile() {
    ViewerState& v = viewerState;
    std::string text = profileText();
    // The new profile is written beside the old one and renamed over it, so
    // a profile copied read-only from a CD-ROM is replaced too; a name that
    // is no regular file (a FIFO, a device) is not written at all.
    if (!replaceFile(profileWriteName(), text))
        fatalExit(v.runFromCd ? "Can't open profile save file [CD]." : "Can't open profile save file [HD].");
}
