// SPDX-License-Identifier: MIT
#include "viewer/export/finder.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/ui/fatal.h"
#include "viewer/ui/viewer_state.h"

namespace {

constexpr std::size_t foundPathCapacity = 49;
constexpr int answerCapacity = 30;  // characters of the typed answer, plus one

char upperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upperText(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = upperChar(c);
    return out;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isDosPath(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// Base and extension of a name as DOS sees it: upper case, blanks dropped,
// the extension after the last dot.
void dosParts(const std::string& name, std::string& base, std::string& ext) {
    std::string squeezed;
    for (char c : upperText(name))
        if (c != ' ') squeezed.push_back(c);
    std::string::size_type dot = squeezed.rfind('.');
    base = dot == std::string::npos ? squeezed : squeezed.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : squeezed.substr(dot + 1);
    base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
}

// True when a long name needs a short name of its own (it is not 8.3 already).
bool needsShortName(const std::string& name) {
    if (name.find(' ') != std::string::npos) return true;
    std::string::size_type dot = name.find('.');
    if (dot != name.rfind('.')) return true;
    std::size_t baseLength = dot == std::string::npos ? name.size() : dot;
    std::size_t extLength = dot == std::string::npos ? 0 : name.size() - dot - 1;
    return baseLength == 0 || baseLength > 8 || extLength > 3;
}

// The entry of folder that the DOS name stands for: the same name in any
// case, else the N-th long name (in name order) that "PREFIX~N.EXT"
// abbreviates. Empty when there is none.
std::string matchEntry(const std::string& folder, const std::string& dosName) {
    std::vector<std::string> names = folderEntries(folder);
    std::string wanted = upperText(dosName);
    for (const std::string& name : names)
        if (upperText(name) == wanted) return name;
    std::string::size_type tilde = wanted.find('~');
    if (tilde == std::string::npos || tilde == 0) return std::string();
    std::string::size_type dot = wanted.find('.', tilde);
    std::string digits = wanted.substr(tilde + 1, dot == std::string::npos ? std::string::npos : dot - tilde - 1);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::string();
    long n = std::strtol(digits.c_str(), nullptr, 10);
    std::string prefix = wanted.substr(0, tilde);
    std::string ext = dot == std::string::npos ? std::string() : wanted.substr(dot + 1);
    long seen = 0;
    for (const std::string& name : names) {
        if (!needsShortName(name)) continue;
        std::string base, longExt;
        dosParts(name, base, longExt);
        if (base.compare(0, prefix.size(), prefix) != 0) continue;
        if (longExt.substr(0, 3) != ext) continue;
        if (++seen == n) return name;
    }
    return std::string();
}

// The folder of Wine's drive letter, or "" when the prefix has no such drive.
std::string driveFolder(char letter) {
    std::string folder = winePrefix() + "/dosdevices/" + static_cast<char>(letter - 'A' + 'a') + ":";
    return isDirectory(folder) ? folder : std::string();
}

bool canOpen(const std::string& path) {
    if (path.empty() || isDirectory(path)) return false;
    std::FILE* f = openFile(path, "rb");
    if (f == nullptr) return false;
    closeFile(f);
    return true;
}

void addFound(std::vector<std::string>& found, const std::string& path) {
    if (static_cast<int>(found.size()) >= streetAtlasFoundCapacity) return;
    if (canOpen(streetAtlasLinuxPath(path))) found.push_back(path.substr(0, foundPathCapacity));
}

}  // namespace

std::string winePrefix() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix != nullptr && *prefix != '\0') return prefix;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && *home != '\0' ? home : ".") + "/.wine";
}

std::vector<char> hardDiskDrives() {
    // Wine's registry names the CD-ROM drives: "d:"="cdrom".
    char firstCd = 'Z';
    std::FILE* reg = openFile(winePrefix() + "/system.reg", "rb");
    if (reg != nullptr) {
        std::string line;
        int c = 0;
        while ((c = std::fgetc(reg)) != EOF) {
            if (c != '\n') {
                line.push_back(static_cast<char>(c));
                if (line.size() < 200) continue;
            }
            std::string up = upperText(line);
            std::string::size_type at = up.find(":\"=\"CDROM\"");
            if (at != std::string::npos && at >= 2 && up[at - 2] == '"') {
                char letter = up[at - 1];
                if (letter >= 'C' && letter < firstCd) firstCd = letter;
            }
            line.clear();
        }
        closeFile(reg);
    }
    std::vector<char> drives;
    for (char letter = static_cast<char>(firstCd - 1); letter >= 'C'; --letter)
        if (!driveFolder(letter).empty()) drives.push_back(letter);
    return drives;
}

std::string streetAtlasLinuxPath(const std::string& path) {
    if (!isDosPath(path)) return path;
    std::string folder = driveFolder(upperChar(path[0]));
    if (folder.empty()) return std::string();
    std::string rest = path.substr(2);
    std::string result = folder;
    std::size_t i = 0;
    while (i <= rest.size()) {
        std::size_t end = rest.find('\\', i);
        if (end == std::string::npos) end = rest.size();
        std::string name = rest.substr(i, end - i);
        i = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == ".." || name.find('/') != std::string::npos) return std::string();
        std::string entry = matchEntry(result, name);
        result += "/" + (entry.empty() ? name : entry);
    }
    return result;
}

bool streetAtlasFileExists(const std::string& path) { return canOpen(streetAtlasLinuxPath(path)); }

std::vector<std::string> scanStreetAtlas(bool& tooMany) {
    std::vector<std::string> found;
    std::vector<char> drives = hardDiskDrives();
    for (int v = 9; v >= 3 && static_cast<int>(found.size()) < streetAtlasFoundCapacity; --v) {
        for (char d : drives)
            for (int n = 1; n <= 4; ++n) addFound(found, formatText("%c:\\progra~1\\street~%1d.0\\sa%1d.exe", d, n, v));
        for (char d : drives) addFound(found, formatText("%c:\\atlas%1d\\sa%1d.exe", d, v, v));
    }
    tooMany = static_cast<int>(found.size()) >= streetAtlasFoundCapacity;
    return found;
}

std::string streetAtlasAnswer(const std::string& answer, const std::vector<std::string>& found) {
    if (answer.size() >= 5) return answer;
    if (answer.empty()) return std::string();
    char c = upperChar(answer[0]);
    if (c >= 'R' && c <= 'V') {
        std::size_t i = static_cast<std::size_t>(c - 'R');
        if (i < found.size()) return found[i];
    }
    return std::string();
}

void chooseStreetAtlas(const FinderScreen& screen) {
    ViewerState& v = viewerState;
    bool tooMany = false;
    std::vector<std::string> found = scanStreetAtlas(tooMany);
    if (tooMany)
        consolePrint("\n TOO MANY SA VERSIONS ");
    else
        v.savers.clear();

    int x = v.maxx / 8;
    setViewport(0, 0, v.maxx, v.maxy, true);
    ScreenImage saved;
    if (!getImage(x - 6, 66, 7 * x + 3, 147, saved)) fatalExit("Not Enough Picture Space");
    setColour(white);
    screen.panel(x - 3, 66, 7 * x + 3, 147, solidFill, lightRed);
    screen.panel(x, 69, 7 * x, 144, solidFill, lightGrey);
    setColour(blue);
    setTextStyle(bitmapFont, 1);
    // Texts are vertically centred on their y, as the input line draws its
    // text in the field.
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(3 * x, 9, "Street Atlas Versions Found");
    setColour(black);
    setTextJustify(HJustify::left, VJustify::centre);
    int y = 11;
    for (std::size_t i = 0; i < found.size(); ++i) {
        y += 9;
        outTextXY(2 * x, y, formatText("%c - %s", static_cast<char>('R' + i), found[i].c_str()));
    }
    y += 9;
    outTextXY(10, y, "Give letter or type SA path: ");

    int fieldY1 = 36 + y + 28, fieldY2 = 36 + y + 39;
    screen.panel(4 * x, fieldY1, 4 * x + 240, fieldY2, solidFill, green);
    setColour(white);
    std::string typed;
    // Linux paths keep their case: the answer is not upper-cased as typed;
    // the letter choice takes R to V in either case.
    if (screen.inputLine(typed, answerCapacity, 5, false) == 0) {
        v.savers = streetAtlasAnswer(typed, found);
        screen.panel(4 * x, fieldY1, 4 * x + 240, fieldY2, solidFill, green);
        setColour(white);
        setTextJustify(HJustify::left, VJustify::centre);
        setTextStyle(bitmapFont, 1);
        outTextXY(5, 5, streetAtlasFileExists(v.savers) ? v.savers : std::string("BAD SA PATH"));
    }
    setViewport(0, 0, v.maxx, v.maxy, true);
    putImage(x - 6, 66, saved);
    v.exportRequested = 0;
}
