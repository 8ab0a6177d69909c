// SPDX-License-Identifier: MIT
#include "viewer/ui/choices.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/viewer/graphics.h"
#include "platform/viewer/keyboard.h"
#include "platform/viewer/mouse.h"
#include "platform/viewer/textformat.h"
#include "viewer/database/geodesy.h"
#include "viewer/export/finder.h"
#include "viewer/export/profile.h"
#include "viewer/ui/details.h"
#include "viewer/ui/input.h"
#include "viewer/ui/list_display.h"
#include "viewer/ui/main_loop.h"
#include "viewer/ui/screen.h"
#include "viewer/ui/viewer_state.h"

namespace {

constexpr int keyAllowance = 15;
constexpr int rowHeight = 14;
constexpr int labelX = 5;
constexpr int valueX = 246;
constexpr std::size_t spclCapacity = 29;

int quarter() { return viewerState.maxx / 4; }

std::string latitudeText(float value) {
    std::string text;
    formatLatitude(value, text);
    return text;
}

std::string longitudeText(float value) {
    std::string text;
    formatLongitude(value, text);
    return text;
}

void row(int k, const std::string& text, int x = labelX) { outTextXY(x, rowHeight * k, text); }

const char* powerSelectionText(int noclassD) {
    switch (noclassD) {
    case 0: return "All       ";
    case 1: return "NoBoosters";
    default: return "NoLowPower";
    }
}

const char* displayModeText(int mode) {
    switch (mode) {
    case 1: return "FM   ";
    case 2: return "TV   ";
    default: return "TV&FM";
    }
}

const char* distanceClassText(int distanceClass, bool metric) {
    switch (distanceClass) {
    case 0: return "All  ";
    case 1: return "Es   ";
    case 2: return metric ? "1000km" : "<600mi";
    case 3: return metric ? "<640km" : "<400mi";
    case 4: return metric ? "<320km" : "<200mi";
    default: return metric ? "<160km" : "<100mi";
    }
}

const char* sectorText(int sector) {
    static const char* const texts[] = {"All  ", "North", "East ", "South", "West "};
    return sector >= 0 && sector <= 4 ? texts[sector] : texts[0];
}

const char* shapeText(const std::string& objshap) {
    if (objshap.compare(0, 2, "12") == 0) return "Dot     ";
    if (!objshap.empty() && objshap[0] == '1') return "Diamond ";
    if (!objshap.empty() && objshap[0] == '4') return "Square  ";
    if (!objshap.empty() && objshap[0] == '5') return "Triangle";
    return "";
}

std::string nextSize(const std::string& size) {
    static const char* const cycle[] = {"s", "m", "l", "vl", "vs"};
    for (int i = 0; i < 5; ++i)
        if (size == cycle[i]) return cycle[(i + 1) % 5];
    return size;
}

void nextShape(std::string& shape) {
    if (shape.size() >= 2 && shape[0] == '1' && shape[1] == '2') shape[1] = '6';
    else if (!shape.empty() && shape[0] == '1') shape[0] = '4';
    else if (!shape.empty() && shape[0] == '4') shape = "51";
    else if (!shape.empty() && shape[0] == '5') shape = "12";
    if (shape.size() > 2) shape.resize(2);
}

bool isLetterOrDigit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The finder's input line: readInputLine into a buffer of that capacity.
int finderInputLine(std::string& text, int capacity, int x, bool toUpper) {
    InputBuffer buffer;
    buffer.size = capacity;
    int result = readInputLine(buffer, x, toUpper);
    text = buffer.text;
    return result;
}

// The screen's side of the Street Atlas finder's box.
const FinderScreen finderScreen{drawPanel, finderInputLine};

void messageStrip() { plainStatusLine1(black, lightGrey); }

// Reads a line into a box of the choices screen: the screen rectangle
// becomes the viewport. True when a line was accepted.
bool readBoxLine(int x1, int y1, int x2, int y2, int capacity, std::string& text) {
    setViewport(x1, y1, x2, y2, true);
    InputBuffer buffer;
    buffer.size = capacity;
    if (readInputLine(buffer, 50, false) != 0) return false;
    text = buffer.text.substr(0, static_cast<std::size_t>(capacity - 1));
    return true;
}

// The window's close button on this screen (and in its boxes): the changes
// are dropped as Esc drops them, then the viewer quits.
[[noreturn]] void closeOnChoices() {
    mouseHide();
    loadProfile();
    setActiveReference();
    quitViewer();
}

// Puts back the close handler of the screen below when the screen is left.
struct CloseHandlerScope {
    CloseHandler below;
    explicit CloseHandlerScope(CloseHandler handler) : below(setCloseHandler(handler)) {}
    ~CloseHandlerScope() { setCloseHandler(below); }
    CloseHandlerScope(const CloseHandlerScope&) = delete;
    CloseHandlerScope& operator=(const CloseHandlerScope&) = delete;
};

}  // namespace

float increasedDistance(float distance) {
    if (distance > 100) distance = 200;
    if (distance > 80) distance += 100;
    if (distance > 20 && distance < 80) distance += 25;
    if (distance <= 20) distance = 25;
    return distance;
}

float decreasedDistance(float distance) {
    if (distance < 30) distance = 12;
    if (distance > 25 && distance < 125) distance -= 25;
    if (distance > 100) distance -= 100;
    return distance;
}

void applySpecialLocationText(const std::string& text) {
    ViewerState& v = viewerState;
    std::size_t i = 0;
    while (i < text.size() && !isLetterOrDigit(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && isLetterOrDigit(text[i])) ++i;
    v.spcl = text.substr(start, i - start).substr(0, spclCapacity);
    if (i >= text.size()) return;
    float lat = 0, lon = 0;
    if (parseCoordinates(text, static_cast<int>(i + 1), static_cast<int>(text.size()), lat, lon) != 0) return;
    if (std::fabs(lat) < 90.0f && std::fabs(lon) < 180.0f) {
        v.specialLat = lat;
        v.specialLon = lon;
    }
}

void applyHiliteDateText(const std::string& text) {
    ViewerState& v = viewerState;
    if (!text.empty() && (text[0] == 'a' || text[0] == 'A')) {
        v.typedHiliteDate = -1;
        v.hiliteThreshold = -1;
        return;
    }
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN + 1) value = INT32_MIN + 1;
    v.typedHiliteDate = static_cast<std::int32_t>(value);
    v.hiliteThreshold = value >= 0 && value < 300000 ? static_cast<std::int32_t>(value + 1000000)
                                                     : static_cast<std::int32_t>(value);
}

ChoicesResult applyChoicesKey(int scanCode) {
    ViewerState& v = viewerState;
    int q = quarter();
    std::string text;
    switch (scanCode) {
    case scan::f1: v.onlyop = v.onlyop ? 0 : 1; break;
    case scan::f2: v.noclassD = v.noclassD == 0 ? 1 : v.noclassD == 1 ? 2 : 0; break;
    case scan::f3:
        v.displayMode = v.displayMode == 1 ? 2 : v.displayMode == 2 ? 3 : 1;
        v.userDisplayMode = v.displayMode;
        break;
    case scan::f4: v.distance = increasedDistance(v.distance); break;
    case scan::f5: v.distance = decreasedDistance(v.distance); break;
    case scan::f6: v.freqDistanceClass = v.freqDistanceClass >= 5 ? 0 : v.freqDistanceClass + 1; break;
    case scan::f7: v.freqSector = v.freqSector >= 4 ? 0 : v.freqSector + 1; break;
    case scan::f8: v.locref = v.locref == 0 ? -1 : v.locref < 0 ? 1 : 0; break;
    case scan::f9:
        if (readBoxLine(q, rowHeight * 19 + 3, 3 * q, rowHeight * 21 + 3, 50, text) && text.size() >= 2)
            applySpecialLocationText(text);
        break;
    case scan::f10:
        saveProfileShown();
        setActiveReference();
        return ChoicesResult::leave;
    case scan::ctrlF1: v.metric = v.metric ? 0 : 1; break;
    case scan::ctrlF1 + 1: v.seconds = v.seconds ? 0 : 1; break;
    case scan::ctrlF1 + 2:
        v.patdly = v.patdly == 0 ? 4000 : v.patdly / 2;
        if (v.patdly < 25) v.patdly = 0;
        break;
    case scan::ctrlF1 + 3: v.txtsiz = nextSize(v.txtsiz); break;
    case scan::ctrlF1 + 4: v.objsiz = nextSize(v.objsiz); break;
    case scan::ctrlF1 + 5: nextShape(v.objshap); break;
    case scan::ctrlF1 + 7: chooseStreetAtlas(finderScreen); break;
    case scan::altF1:
        if (readBoxLine(v.maxx / 2 + 47, rowHeight * 8 + 3, 3 * q, rowHeight * 9 + 3, 15, text) && text.size() >= 3)
            applyHiliteDateText(text);
        break;
    default: break;
    }
    return ChoicesResult::stay;
}

// The F10 band is the 14 pixels around the drawn "F10 SAVE CHANGES AND
// RETURN" line (screen y 419 to 432), the band above the one its row number
// would give.
int choicesMouseKey(int x, int y) {
    int q = quarter();
    int t = y - 36 - 14 - 5;
    if (!(q < x && x < 3 * q && t > 0)) return 0;
    if (t < 56) return scan::f1;
    int u = t - 14;
    static const struct {
        int below;
        int key;
    } bands[] = {{70, scan::f2},          {84, scan::f3},          {98, scan::f4},          {112, scan::f5},
                 {126, scan::f6},         {140, scan::f7},         {154, scan::f8},         {182, 0},
                 {196, scan::f9},         {238, 0},                {252, scan::ctrlF1},     {266, scan::ctrlF1 + 1},
                 {280, scan::ctrlF1 + 2}, {294, scan::ctrlF1 + 3}, {308, scan::ctrlF1 + 4}, {322, scan::ctrlF1 + 5},
                 {336, scan::ctrlF1 + 7}, {350, 0},                {364, scan::f10}};
    for (const auto& band : bands)
        if (u < band.below) return band.key;
    return 0;
}

void drawChoicesScreen() {
    ViewerState& v = viewerState;
    int q = quarter();
    bool metric = v.metric != 0;
    setViewport(0, 0, v.maxx, v.maxy, true);
    drawRegionPanel(v.regions.menuBar, solidFill, darkGrey);
    drawPanel(q - 3, 46, 3 * q + 3, v.maxy - 10, solidFill, lightRed);
    drawPanel(q, 49, 3 * q, v.maxy - 13, solidFill, lightGrey);
    int panelHeight = (v.maxy - 13) - 49;

    setColour(blue);
    setTextStyle(triplexFont, 1);
    // Rows are vertically centred on y = 14 k, so that each stands inside
    // the mouse band of its key.
    setTextJustify(HJustify::centre, VJustify::centre);
    outTextXY(q, 10, "CHOICES");
    setColour(black);
    setTextStyle(smallFont, 4);
    outTextXY(q, rowHeight * 2, "Press indicated function key to change");
    setTextJustify(HJustify::left, VJustify::centre);
    setColour(yellow);
    setTextStyle(bitmapFont, 1);
    row(3, "STATION DISPLAY SETTINGS       NOW", 10);

    setColour(black);
    setTextStyle(smallFont, 4);
    row(4, v.onlyop ? "F1 Show all stations, applications, etc..  OP&CP ONLY"
                    : "F1 Show only operating and CP stations...  SHOW ALL");
    if (v.typedHiliteDate < 0)
        row(5, "Alt-F1 Hilite Data Starting yymmdd or 'all'. ALL");
    else
        row(5, formatText("Alt-F1 Hilite Starting yymmdd or 'all'.......  %06ld", static_cast<long>(v.typedHiliteDate)));
    row(6, "F2 Change Station Power Selection........");
    row(6, powerSelectionText(v.noclassD), valueX);
    row(7, "F3 Change Display Mode TV/FM/TV&FM.......");
    row(7, displayModeText(v.displayMode), valueX);
    row(8, "F4 Increase City Search Distance..........");
    outTextXY(valueX, rowHeight * 8 + 7,
              metric ? formatText("%2.0fkm", static_cast<double>(v.distance) / 0.62)
                     : formatText("%2.0fmi", static_cast<double>(v.distance)));
    row(9, "F5 Decrease City Search Distance...........");
    row(10, "F6 Change Frequency Search Distance.......");
    row(10, distanceClassText(v.freqDistanceClass, metric), valueX);
    row(11, "F7 Change Frequency Search Azimuth........");
    row(11, sectorText(v.freqSector), valueX);
    row(12, "F8 Choose Reference Location: (city,station,special)");
    if (v.locref == 0) {
        row(13, "Active Reference Location is CITY/GEO", 15);
        row(14, formatText("%s %s", v.state.c_str(), v.city.c_str()), 50);
    } else if (v.locref < 0) {
        row(13, "Active Reference Location is STATION", 15);
        row(14, v.stn, 50);
    } else {
        row(13, "Active Reference Location is SPECIAL", 15);
        row(14, v.spcl, 50);
        row(14, latitudeText(v.specialLat), 110);
        row(14, longitudeText(v.specialLon), 180);
    }
    row(15, "F9 Modify special location: ");
    row(16, v.spcl, 50);
    row(16, latitudeText(v.specialLat), 110);
    row(16, longitudeText(v.specialLon), 180);
    row(17, "Format: name  dd mm ss N  ddd mm.mmm W (either form)");
    row(18, "    -------------------------------------------");
    row(19, v.metric ? "Ctrl-F1 Change to English measures........... METRIC"
                     : "Ctrl-F1 Change to metric measures............ ENGLISH");
    row(20, v.seconds ? "Ctrl-F2 Change to decimal minutes...... minutes/seconds"
                      : "Ctrl-F2 Change to minutes/seconds...... decimal minutes");
    row(21, formatText("Ctrl-F3 Change plotting delay................. %5d", v.patdly));
    row(22, formatText("Ctrl-F4 Change Street Atlas(R) Text Size..... %s", v.txtsiz.c_str()));
    row(23, formatText("Ctrl-F5 Change Street Atlas(R) Symbol Size.. %s", v.objsiz.c_str()));
    row(24, "Ctrl-F6 Change FM Symbol Shape (TV=star).... ");
    row(24, shapeText(v.objshap), 260);
    row(25, v.savers.empty() ? std::string("Ctrl-F8 Street Atlas version .............. No SA Output")
                             : formatText("Ctrl-F8 Street Atlas= %s", v.savers.c_str()));
    setColour(yellow);
    outTextXY(5, panelHeight - 40, "Esc RETURN UNCHANGED    F10 SAVE CHANGES AND RETURN");
}

void runChoicesScreen() {
    CloseHandlerScope closing(closeOnChoices);
    messageStrip();
    drawChoicesScreen();
    int allowance = keyAllowance;
    while (allowance > 0) {
        mouseShow();
        int x = 0, y = 0;
        if (mouseReleases(x, y) > 0) {
            mouseHide();
            int key = choicesMouseKey(x, y);
            if (key != 0 && applyChoicesKey(key) == ChoicesResult::leave) return;
        } else {
            if (!keyWaiting()) continue;
            int code = readKey();
            if (code == keyEscape) {
                mouseHide();
                loadProfile();
                setActiveReference();
                return;
            }
            if (code != 0) continue;
            allowance -= 1;
            int scanCode = readKey();
            mouseHide();
            if (applyChoicesKey(scanCode) == ChoicesResult::leave) return;
        }
        messageStrip();
        drawChoicesScreen();
    }
    mouseHide();
}
