// SPDX-License-Identifier: MIT
#include "viewer/export/streetatlas.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/textformat.h"
#include "viewer/database/geodesy.h"
#include "viewer/database/record.h"
#include "viewer/export/finder.h"
#include "viewer/ui/viewer_state.h"

namespace {

// Positions already written, to spread the labels of stations that share a
// tower around their symbols.
constexpr int nearDuplicateSlots = 200;
constexpr float samePlace = 0.0005f;

struct NearDuplicate {
    float lat = 0;
    float lon = 0;
    std::uint8_t count = 0;
};

struct NearDuplicateTable {
    std::array<NearDuplicate, nearDuplicateSlots> slots{};
    int nextSlot = 0;

    // The number of earlier stations written at this place.
    int lookUp(float lat, float lon) {
        for (NearDuplicate& s : slots) {
            float dLat = s.lat - lat, dLon = s.lon - lon;
            if (dLat < samePlace && dLat > -samePlace && dLon < samePlace && dLon > -samePlace) {
                // The count stops at its top, so a crowded tower never starts over.
                if (s.count < 255) s.count += 1;
                return s.count;
            }
        }
        slots[static_cast<std::size_t>(nextSlot)] = NearDuplicate{lat, lon, 0};
        nextSlot = (nextSlot + 1) % nearDuplicateSlots;
        return 0;
    }
};

const char* const anchorLines[] = {"! -w ane \n", "! -w ae \n", "! -w ase \n",
                                   "! -w anw \n", "! -w aw \n", "! -w asw \n"};

bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The call letters as the map shows them: a fourth, fifth or sixth
// character that is not a letter or digit ends the text.
std::string exportCall(const StationRecord& r) {
    std::string call = unpackedText(r.callLetters.data(), 2, 6);
    for (std::size_t i = 3; i < call.size(); ++i) {
        if (!isLetterOrDigit(call[i])) {
            call.resize(i);
            break;
        }
    }
    return call;
}

std::string exportLabel(const StationRecord& r) {
    std::string kind = unpackedText(&r.kind, 1, 3);
    std::string status = unpackedText(&r.status, 1, 3);
    std::string service;
    switch (kind.empty() ? ' ' : kind[0]) {
    case 'B': service = "BS"; break;
    case 'X': service = "XL"; break;
    case 'A': service = "AL"; break;
    case 'R': service = "RU"; break;
    case 'S': service = "AX"; break;
    default: break;
    }
    std::string state;
    if (status == "AP ") state = "AP";
    else if (status == "APG") state = "AG";
    else if (status == "APD") state = "AD";
    else if (status.compare(0, 2, "CP") == 0) state = "CP";
    if (!service.empty() && !state.empty()) return formatText("%s %s", service.c_str(), state.c_str());
    return service.empty() ? state : service;
}

std::string exportClass(const StationRecord& r) {
    std::string cls;
    if (r.classOffset[0] != '\0') cls.push_back(r.classOffset[0]);
    if (!cls.empty() && r.classOffset[1] != ' ' && r.classOffset[1] != '\0') cls.push_back(r.classOffset[1]);
    return cls;
}

// A relative path given to the converter starts with "./", so that no name
// can be taken for one of its options or its receiver names.
std::string plainPathArgument(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return "./" + path;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string waypointFilePath() {
    return viewerState.runFromCd ? dataFolderPath(waypointFileName) : std::string(waypointFileName);
}

std::string findConverter() {
    std::array<char, 4096> self{};
    ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n > 0) {
        std::string program(self.data(), static_cast<std::size_t>(n));
        std::string::size_type slash = program.rfind('/');
        if (slash != std::string::npos) {
            std::string beside = program.substr(0, slash + 1) + "qarn";
            if (isExecutableFile(beside)) return beside;
        }
    }
    if (isExecutableFile("qarn")) return "./qarn";
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t i = 0;
    while (i <= folders.size()) {
        std::size_t end = folders.find(':', i);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(i, end - i);
        i = end + 1;
        // An empty entry or "." would be the current folder, already tried;
        // a relative entry is no sure place for a program.
        if (folder.empty() || folder[0] != '/') continue;
        std::string candidate = folder + "/qarn";
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::string();
}

std::string exportBaseName(const std::string& lastCall) {
    const ViewerState& v = viewerState;
    if (v.searchType == 1) {
        // The typed value is a float: a tenth of a megahertz just below its
        // number (94.3 held as 94.299...) still names the frequency typed.
        double value = static_cast<double>(v.typedValue);
        long number = v.typedValue > 85.0f ? static_cast<long>(value * 10.0 + 1e-3) : static_cast<long>(value + 1e-4);
        if (number < 0) number = 0;
        if (number > 9999) number = 9999;
        return formatText("V%04ld", number);
    }
    if (v.searchType == 2) return formatText("V_%s", lastCall.c_str());
    if (v.geoSearch == 1) {
        // A coordinate search: whole degrees of the centre and their
        // hemispheres (the profile's longitudes count west positive).
        double lat = static_cast<double>(v.centreLat), lon = static_cast<double>(v.centreLon);
        if (!std::isfinite(lat)) lat = 0;
        if (!std::isfinite(lon)) lon = 0;
        long latD = std::min(90L, static_cast<long>(std::fabs(lat)));
        long lonD = std::min(180L, static_cast<long>(std::fabs(lon)));
        return formatText("V%02ld%c%03ld%c", latD, lat < 0 ? 'S' : 'N', lonD, lon < 0 ? 'E' : 'W');
    }
    std::string city = v.city.substr(0, 7);
    for (char& c : city)
        if (!isLetter(c)) c = '_';
    city.resize(7, '_');
    return "V" + city;
}

std::string streetAtlasFileName(const std::string& lastCall, int version) {
    return exportBaseName(lastCall) + formatText(".sa%1d", version);
}

int streetAtlasVersion(const std::string& savers) {
    if (savers.size() < 2) return 0;
    for (std::size_t i = savers.size() - 1; i-- > 0;)
        if (savers[i] >= '0' && savers[i] <= '9') return savers[i] - '0';
    return 0;
}

std::string streetAtlasFolder(const std::string& savers) {
    std::string::size_type cut = savers.find_last_of(savers.size() >= 2 && savers[1] == ':' ? "\\" : "/");
    if (cut == std::string::npos) {
        // A drive and a name ("C:SA5.EXE") or a bare name: the drive's root
        // folder or the current folder.
        if (savers.size() >= 2 && savers[1] == ':') return streetAtlasLinuxPath(savers.substr(0, 2) + "\\") + "/";
        return std::string();
    }
    std::string folder = savers.substr(0, cut + 1);
    if (folder.size() >= 2 && folder[1] == ':') {
        std::string local = streetAtlasLinuxPath(folder);
        return local.empty() ? local : local + "/";
    }
    return folder;
}

int writeWaypointFile(const std::string& path, std::string& lastCall) {
    ViewerState& v = viewerState;
    std::FILE* file = openFile(path, "wb");
    if (file == nullptr) return -1;
    NearDuplicateTable table;
    int written = 0;
    std::string text;
    int count = v.listCount < static_cast<int>(v.stationList.order.size()) ? v.listCount
                                                                           : static_cast<int>(v.stationList.order.size());
    for (int i = count - 1; i >= 0; --i) {
        const StationEntry& e = entry(i);
        if (e.coordQuality == 'B') continue;
        if (!(e.latitude > 0.0f && e.longitude > 40.0f && e.longitude < 180.0f)) continue;
        std::string call = exportCall(e);
        std::string label = exportLabel(e);
        std::string cls = exportClass(e);
        if (written == 0)
            text += formatText("! -s -w ctblack -w st%s -w so%s -q 4\n", v.txtsiz.c_str(), v.objsiz.c_str());
        int d = table.lookUp(e.latitude, e.longitude);
        if (e.coordQuality == 'G') text += "! -w cogreen \n";
        else text += d < 6 ? "! -w coblack \n" : "! -w cored \n";
        if (d < 6) text += anchorLines[d];
        float lat = e.latitude, lon = e.longitude;
        if (!v.datumShift.empty()) applyDatumShift(lat, lon);
        int latD = static_cast<int>(lat);
        double latM = (static_cast<double>(lat) - latD) * 60.0;
        int lonD = static_cast<int>(lon);
        double lonM = (static_cast<double>(lon) - lonD) * 60.0;
        bool fm = e.channelCode > 100;
        if (d < 6 && fm)
            text += formatText("W  %-6s N%02d %07.4f W%03d %07.4f Sun Mar 17 04:02:26 1996 %4.1f%s %s;16;;\n",
                               call.c_str(), latD, latM, lonD, lonM, static_cast<double>(fmFrequencyMHz(e.channelCode)),
                               cls.c_str(), label.c_str());
        else if (d < 6)
            text += formatText("W  %-6s N%02d %07.4f W%03d %07.4f Sun Mar 17 04:02:26 1996 %2d%s %s;47;;\n",
                               call.c_str(), latD, latM, lonD, lonM, static_cast<int>(e.channelCode), cls.c_str(),
                               label.c_str());
        else
            text += formatText("W         N%02d %07.4f W%03d %07.4f Sun Mar 17 04:02:26 1996 ;%d;;\n", latD, latM,
                               lonD, lonM, fm ? 16 : 47);
        lastCall = call;
        written += 1;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    closeFile(file);
    return ok ? written : -1;
}

std::string mapWaypointFilePath() {
    return viewerState.runFromCd ? dataFolderPath(mapWaypointFileName) : std::string(mapWaypointFileName);
}

std::string mapFileFolder() {
    if (viewerState.runFromCd) return dataFolderPath("");
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr) return "./";
    std::string folder = buffer;
    return folder.empty() || folder.back() != '/' ? folder + "/" : folder;
}

int writeMapWaypointFile(const std::string& path, std::string& lastCall) {
    ViewerState& v = viewerState;
    NearDuplicateTable table;
    int written = 0;
    std::string text = formatText("! -s -w ctblack -w st%s -w so%s\n", v.txtsiz.c_str(), v.objsiz.c_str());
    int count = v.listCount < static_cast<int>(v.stationList.order.size()) ? v.listCount
                                                                           : static_cast<int>(v.stationList.order.size());
    for (int i = count - 1; i >= 0; --i) {
        const StationEntry& e = entry(i);
        if (e.coordQuality == 'B') continue;
        if (!std::isfinite(e.latitude) || !std::isfinite(e.longitude) || std::fabs(e.latitude) > 90.0f ||
            std::fabs(e.longitude) > 360.0f)
            continue;
        std::string call = unpackedText(e.callLetters.data(), 2, 6);
        while (!call.empty() && call.back() == ' ') call.pop_back();
        int d = table.lookUp(e.latitude, e.longitude);
        if (e.coordQuality == 'G') text += "! -w cogreen \n";
        else text += d < 6 ? "! -w coblack \n" : "! -w cored \n";
        // The description: frequency or channel with the class, the
        // distance from the reference, the city.
        bool fm = e.channelCode > 100;
        std::string cls = exportClass(e);
        std::string what = fm ? formatText("%.1f MHz", static_cast<double>(fmFrequencyMHz(e.channelCode)))
                              : formatText("Ch %d", static_cast<int>(e.channelCode));
        if (!cls.empty()) what += " " + cls;
        std::string distance = "*UNK*";
        if (e.coordQuality != 'G') {
            double miles = greatCircleDistance(e.latitude, e.longitude, v.activeRefLat, v.activeRefLon);
            distance = formatText(miles < 100 ? "%.1f %s" : "%.0f %s", miles, v.metric ? "km" : "mi");
        }
        std::string city(e.community.data(), e.community.size());
        city.resize(std::strlen(city.c_str()));
        while (!city.empty() && city.back() == ' ') city.pop_back();
        std::string state(e.state.data(), e.state.size());
        state.resize(std::strlen(state.c_str()));
        std::string place = city + (!city.empty() && !state.empty() ? " " : "") + state;
        std::string comment = what + ", " + distance + (place.empty() ? "" : ", " + place);
        for (char& c : comment)
            if (c == ';' || c == '\n' || c == '\r') c = ' ';
        float lat = e.latitude, lon = e.longitude;
        if (!v.datumShift.empty()) applyDatumShift(lat, lon);
        char ns = lat < 0 ? 'S' : 'N';
        char ew = lon < 0 || lon > 180.0f ? 'E' : 'W';
        double la = std::fabs(static_cast<double>(lat));
        double lo = lon > 180.0f ? 360.0 - static_cast<double>(lon) : std::fabs(static_cast<double>(lon));
        int latD = static_cast<int>(la), lonD = static_cast<int>(lo);
        text += formatText("W  %-6s %c%02d %07.4f %c%03d %07.4f Sun Mar 17 04:02:26 1996 %s;%d;;\n", call.c_str(), ns,
                           latD, (la - latD) * 60.0, ew, lonD, (lo - lonD) * 60.0, comment.c_str(), fm ? 16 : 47);
        lastCall = exportCall(e);
        written += 1;
    }
    if (written == 0) return 0;
    std::FILE* file = openFile(path, "wb");
    if (file == nullptr) return -1;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    closeFile(file);
    return ok ? written : -1;
}

namespace {

// The converter's reason for a failed run: the first line it wrote to
// standard error, else its exit code.
std::string converterReason(int code, const std::string& errors) {
    std::string line = errors.substr(0, errors.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) return line;
    if (code == 0) return "the converter wrote no file";
    return code < 0 ? std::string("the converter did not run") : formatText("the converter ended with code %d", code);
}

bool fileIsThere(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The Street Atlas map of the list (its waypoint file, then the converter's
// run); returns the status line's account of it.
std::string writeStreetAtlasMap(const std::string& converter, bool& failed) {
    ViewerState& v = viewerState;
    std::string waypoints = waypointFilePath();
    std::string lastCall;
    int written = writeWaypointFile(waypoints, lastCall);
    if (written < 0) {
        failed = true;
        return formatText("Street Atlas map not written: can't write %s", waypoints.c_str());
    }
    if (written < v.listCount) v.tooManyWaypoints = 1;
    // With no station written there is nothing to map: an empty map file
    // would only replace one the user already has under the same name.
    if (written == 0) return std::string();

    int version = streetAtlasVersion(v.savers);
    std::string folder = streetAtlasFolder(v.savers);
    std::string name = streetAtlasFileName(lastCall, version);
    std::string target = plainPathArgument(folder + name);
    std::string errors;
    int code = 0;
    if (version >= 1 && version <= 5) {
        code = runProgram({converter, "-i", plainPathArgument(waypoints), "-o", target}, &errors);
    } else {
        std::string temporary = v.runFromCd ? dataFolderPath("tempo.sa5") : std::string("tempo.sa5");
        code = runProgram({converter, "-i", plainPathArgument(waypoints), "-o", plainPathArgument(temporary)}, &errors);
        if (code == 0 && !copyFile(temporary, target)) {
            code = 4;
            errors = formatText("can't copy %s to %s", temporary.c_str(), target.c_str());
        }
        deleteFile(temporary);
    }
    if (code != 0) {
        failed = true;
        return "Street Atlas map not written: " + converterReason(code, errors);
    }
    return formatText("%s in %s", name.c_str(), folder.empty() ? "./" : folder.c_str());
}

// NAME.gpx and NAME.kml for any map program.
std::string writeMapFiles(const std::string& converter, bool& failed) {
    std::string waypoints = mapWaypointFilePath();
    std::string lastCall;
    int written = writeMapWaypointFile(waypoints, lastCall);
    if (written < 0) {
        failed = true;
        return formatText("Map not written: can't write %s", waypoints.c_str());
    }
    if (written == 0) return std::string();
    std::string base = exportBaseName(lastCall);
    std::string folder = viewerState.runFromCd ? dataFolderPath("") : std::string();
    std::string gpx = folder + base + ".gpx", kml = folder + base + ".kml";
    std::string errors;
    int code = runProgram({converter, "-i", plainPathArgument(waypoints), "-o", plainPathArgument(gpx), "-o",
                           plainPathArgument(kml)},
                          &errors);
    deleteFile(waypoints);
    if (code != 0 || !fileIsThere(gpx) || !fileIsThere(kml)) {
        failed = true;
        return "Map not written: " + converterReason(code, errors);
    }
    return formatText("%s.gpx and %s.kml in %s", base.c_str(), base.c_str(), mapFileFolder().c_str());
}

}  // namespace

void writeStreetAtlasFile() {
    ViewerState& v = viewerState;
    v.exportStatus.clear();
    v.exportFailed = 0;
    if (v.listCount == 0) {
        v.exportRequested = 0;
        return;
    }
    v.tooManyWaypoints = 0;
    std::string converter = findConverter();
    if (converter.empty()) {
        consolePrint("\n\nQARN.EXE NOT PRESENT, CAN'T WRITE FILES FOR STREET ATLAS\n\n");
        waitSeconds(3);
        v.exportRequested = 0;
        return;
    }
    bool failed = false;
    std::string atlas = v.savers.empty() ? std::string() : writeStreetAtlasMap(converter, failed);
    std::string maps = writeMapFiles(converter, failed);
    std::string status = atlas;
    if (!maps.empty()) status += (status.empty() ? "" : "; ") + maps;
    if (!status.empty() && !failed) status = "Wrote " + status;
    v.exportStatus = status;
    v.exportFailed = failed ? 1 : 0;
}
