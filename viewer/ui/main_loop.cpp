// SPDX-License-Identifier: MIT
#include "viewer/ui/main_loop.h"

#include <cstdlib>

#include "platform/viewer/console.h"
#include "platform/viewer/dos.h"
#include "platform/viewer/graphics.h"
#include "platform/viewer/keyboard.h"
#include "platform/viewer/mouse.h"
#include "platform/viewer/textformat.h"
#include "viewer/antenna/pattern.h"
#include "viewer/database/search.h"
#include "viewer/export/profile.h"
#include "viewer/export/streetatlas.h"
#include "viewer/ui/about.h"
#include "viewer/ui/choices.h"
#include "viewer/ui/details.h"
#include "viewer/ui/help.h"
#include "viewer/ui/input.h"
#include "viewer/ui/list_display.h"
#include "viewer/ui/screen.h"

namespace {

constexpr int typedTextCapacity = 31;

// The screen's side of the searches' progress texts.
const SearchDisplay searchDisplay{plainStatusLine1, selectListPanel};

void deleteWaypointFile() {
    if (viewerState.runFromCd)
        deleteFile(dataFolderPath(waypointFileName));
    else
        deleteFile(waypointFileName);
}

// The folder of the installed sample database.
constexpr const char* installedDatabase = "/usr/share/veltrano/db";

[[noreturn]] void missingDatabase() {
    std::string folder = databaseFolder().empty() ? std::string(".") : databaseFolder();
    consolePrintf("\nNo station database in %s.", folder.c_str());
    consolePrintf("\nThe installed one: veltrano %s", installedDatabase);
    consolePrint("\nTo build your own: veltrano-dbbuild --fm-text FM.TXT --tv-csv TV.CSV -o DIR,"
                 "\nthen veltrano DIR (or VELTRANO_DB=DIR veltrano).");
    fatalExit("Can't open CALL.IDX file.");
}

[[noreturn]] void graphicsSetupFailed(const std::string& errorText) {
    consolePrintf("\nGraphics setup error: %s\n", errorText.c_str());
    consolePrint("Press a key");
    consoleWaitKey();
    std::exit(1);
}

// The details after an arrow key: the frame at once when no countdown was
// running, then the countdown of patdly idle polls.
void afterArrowKey() {
    ViewerState& v = viewerState;
    if (v.detailsDelay == 0) {
        clearPatternArea();
        drawDetailsFrame();
    }
    v.detailsDelay = v.patdly;
    drawStationDetails();
}

void redrawListAndDetails() {
    drawList();
    drawStationDetails();
}

// Step 4 of every search: its kind, an empty list, the list header on grey.
void beginSearch(int type) {
    ViewerState& v = viewerState;
    v.searchType = type;
    clearStationList();
    v.listCount = 0;
    v.listTop = 0;
    v.listSelected = 0;
    v.cityMatchCount = 0;
    drawListHeader(darkGrey);
}

void showFoundList(int type) {
    sortStationList(type);
    redrawListAndDetails();
    if (viewerState.exportRequested) writeStreetAtlasFile();
}

// F3 and F4: the state (when asked for), then the city prefix.
void askStateAndCity(bool askState) {
    ViewerState& v = viewerState;
    InputBuffer buffer;
    if (askState) {
        if (askSearchInput(stateInputMode, buffer) != 0) return;
        if (buffer.count != 2 || buffer.text.size() < 2) return;
        v.typedState = buffer.text.substr(0, 2);
    }
    if (askSearchInput(cityInputMode, buffer) != 0) return;
    drawAboutBox();
    drawDetailsFrame();
    if (buffer.count == 0 || buffer.text.empty()) return;
    v.typedText = buffer.text.substr(0, typedTextCapacity);
    v.typedLength = static_cast<int>(v.typedText.size());
    runCitySearch();
}

// F5: a frequency or channel, call letters, or coordinates.
void askCombinedSearch() {
    ViewerState& v = viewerState;
    InputBuffer buffer;
    if (askSearchInput(combinedInputMode, buffer) != 0) return;
    drawAboutBox();
    drawDetailsFrame();
    if (buffer.count == 0 || buffer.text.empty()) return;
    std::string text = buffer.text.substr(0, typedTextCapacity);
    switch (classifySearchInput(text)) {
    case SearchInputKind::coordinates:
        v.typedText = text;
        v.typedState.assign(1, '_');
        v.typedLength = 95;
        runCitySearch();
        break;
    case SearchInputKind::callLetters:
        if (text.size() < 2) return;
        v.typedText = text;
        v.typedLength = static_cast<int>(text.size());
        runCallSearch();
        break;
    case SearchInputKind::number:
        v.typedValue = static_cast<float>(std::strtod(text.c_str(), nullptr));
        if (v.typedValue < 2.0f || v.typedValue >= 108.0f) return;
        runFrequencySearch();
        break;
    }
}

void turnFieldAzimuth(int step) {
    ViewerState& v = viewerState;
    if (!v.fieldDisplay) return;
    v.fieldAzimuth += step;
    if (v.fieldAzimuth < 0) v.fieldAzimuth += 360;
    if (v.fieldAzimuth > 359) v.fieldAzimuth -= 360;
    drawAntennaPattern();
}

}  // namespace

// --- start-up

void runStartup() {
    ViewerState& v = viewerState;
    // Step 2, the defaults, comes first here: the CD-ROM check only adds to them.
    v = ViewerState{};
    CdromInfo cd = cdromCheck();
    if (cd.driveCount > 0) {
        v.firstCdDrive = cd.firstDrive;
        v.runFromCd = currentDrive() >= cd.firstDrive ? 1 : 0;
    }
    consoleClear();
    consoleGotoXY(5, 5);
    // No database at all: say where it was looked for and where one is,
    // before the datum table's message would hide that.
    if (std::FILE* callIndex = openFile("CALL.IDX", "rb"); callIndex != nullptr)
        closeFile(callIndex);
    else
        missingDatabase();
    if (loadDatumShiftTable() < 0) {
        consolePrint("\nCan't open nad2783.dat file; slight errors in SA mapping.");
        waitSeconds(2);
    }
    if (!loadDatabaseCounts(v.databaseCounts)) fatalExit("Can't open CALL.IDX file.");
    if (v.runFromCd) {
        std::FILE* profile = openFile(dataFolderPath("Veltrano.prf"), "rb");
        if (profile == nullptr) {
            consolePrint("\nSetting up C:\\_PEXO    ");
            makeDirectory(dataFolder());
        } else {
            closeFile(profile);
        }
    }
    loadProfile();
    setCloseHandler(quitViewer);
    consolePrint("\nGetting Preferences / Choices.");
    waitSeconds(1);
    setActiveReference();

    std::string errorText;
    if (!openGraphics(errorText)) graphicsSetupFailed(errorText);
    v.maxx = getMaxX();
    v.maxy = getMaxY();
    setViewport(0, 0, v.maxx, v.maxy, true);
    v.regions = computeScreenRegions(v.maxx, v.maxy);

    drawInitialScreen();
    v.rowsPerPage = 42;
    mouseReset();
    mouseSetPosition(320, 120);
}

void drawInitialScreen() {
    drawDetailsPlaceholder();
    drawTitlePanel();
    drawAboutBox();
    drawStatusLine2();
}

int viewerMain() {
    runStartup();
    runMainLoop();
}

// --- the loop

void redrawStep() {
    closeAllFiles();
    setColour(lightGrey);
    drawMenuBar(lightCyan, blue, yellow);
    drawStatusLine1();
}

void runMainLoop() {
    ViewerState& v = viewerState;
    while (true) {
        redrawStep();
        bool clickAsKey = false;
        while (!clickAsKey) {
            if (v.detailsDelay > 0) {
                v.detailsDelay -= 1;
                if (v.detailsDelay == 0) drawStationDetails();
            }
            mouseShow();
            int x = 0, y = 0;
            if (mouseReleases(x, y) > 0) {
                mouseHide();
                clickAsKey = handleClick(x, y);
                continue;
            }
            if (keyWaiting()) break;
        }
        if (clickAsKey) continue;
        int code = readKey();
        if (code != 0) continue;
        int scanCode = readKey();
        mouseHide();
        handleKey(scanCode);
    }
}

MouseHit mouseTableAction(int x, int y, int maxx, int maxy) {
    MouseHit hit;
    if (y < 11) {
        static const struct {
            int from;
            int scanCode;
        } bands[] = {{10, scan::f1},  {56, scan::f2},  {110, scan::f3}, {154, scan::f4},
                     {198, scan::f5}, {282, scan::f6}, {336, scan::f7}, {390, scan::f8},
                     {444, scan::f9}, {500, scan::f10}, {570, scan::altF4}};
        if (x < 10 || x >= maxx) return hit;
        for (const auto& band : bands)
            if (x >= band.from) hit.scanCode = band.scanCode;
        hit.action = MouseAction::key;
        return hit;
    }
    if (y <= 36 || x <= 288) return hit;
    if (y < 46) {
        hit.action = MouseAction::key;
        hit.scanCode = scan::pageUp;
    } else if (y > maxy - 10) {
        hit.action = MouseAction::key;
        hit.scanCode = scan::pageDown;
    } else {
        hit.action = MouseAction::listSelect;
    }
    return hit;
}

bool handleClick(int x, int y) {
    ViewerState& v = viewerState;
    MouseHit hit = mouseTableAction(x, y, v.maxx, v.maxy);
    if (hit.action == MouseAction::key) {
        handleKey(hit.scanCode);
        return true;
    }
    if (hit.action == MouseAction::listSelect && v.listCount > 0) {
        selectClickedRow(y);
        redrawListAndDetails();
    }
    return false;
}

void handleKey(int scanCode) {
    ViewerState& v = viewerState;
    bool listExists = v.listCount > 0;
    switch (scanCode) {
    case scan::f1:
        showHelpScreen();
        if (v.listCount == 0)
            drawInitialScreen();
        else
            redrawListAndDetails();
        break;
    case scan::f2: drawInitialScreen(); break;
    case scan::f3:
        v.exportRequested = 0;
        askStateAndCity(v.typedState.size() < 2);
        break;
    case scan::f4:
        v.exportRequested = 0;
        askStateAndCity(true);
        break;
    case scan::f5:
        v.exportRequested = 0;
        askCombinedSearch();
        break;
    case scan::f6:
        v.exportRequested = 1;
        repeatLastSearch();
        break;
    case scan::f7: makeReferenceStation(); break;
    case scan::f8: drawStationDetails(); break;
    case scan::f9:
        v.fieldDisplay = v.fieldDisplay ? 0 : 1;
        drawStationDetails();
        break;
    case scan::f10:
        runChoicesScreen();
        drawAboutBox();
        drawDetailsFrame();
        if (v.listCount == 0)
            drawInitialScreen();
        else
            repeatLastSearch();
        break;
    case scan::left: turnFieldAzimuth(-1); break;
    case scan::right: turnFieldAzimuth(1); break;
    case scan::ctrlLeft: turnFieldAzimuth(-15); break;
    case scan::ctrlRight: turnFieldAzimuth(15); break;
    case scan::up:
        if (!listExists) break;
        unhighlightRow();
        if (moveSelectionUp()) drawList();
        afterArrowKey();
        break;
    case scan::down:
        if (!listExists) break;
        unhighlightRow();
        if (moveSelectionDown()) drawList();
        afterArrowKey();
        break;
    case scan::pageUp:
        if (listExists && movePageUp()) redrawListAndDetails();
        break;
    case scan::pageDown:
        if (listExists && movePageDown()) redrawListAndDetails();
        break;
    case scan::home:
        if (!listExists) break;
        moveHome();
        redrawListAndDetails();
        break;
    case scan::end:
        if (!listExists) break;
        moveEnd();
        redrawListAndDetails();
        break;
    case scan::altF4:
    case scan::altF10: quitViewer();
    default: break;
    }
}

// --- station movement

bool moveSelectionUp() {
    ViewerState& v = viewerState;
    int n = v.listCount, r = v.rowsPerPage;
    bool redraw = false;
    v.listSelected -= 1;
    if (v.listSelected < 0) {
        v.listSelected = n - 1;
        if (v.listSelected - v.listTop > r - 1) v.listTop = n - r;
        redraw = true;
    }
    if (v.listSelected < v.listTop) {
        v.listTop = v.listTop - r + 3;
        if (v.listTop < 0) v.listTop = 0;
        redraw = true;
    }
    return redraw;
}

bool moveSelectionDown() {
    ViewerState& v = viewerState;
    int n = v.listCount, r = v.rowsPerPage;
    bool redraw = false;
    v.listSelected += 1;
    if (v.listSelected >= n) {
        v.listSelected = 0;
        v.listTop = 0;
        redraw = true;
    }
    if (v.listSelected - v.listTop > r - 1) {
        v.listTop = v.listTop + r - 3;
        if (n - r < v.listTop) v.listTop = n - r;
        redraw = true;
    }
    return redraw;
}

bool movePageUp() {
    ViewerState& v = viewerState;
    int r = v.rowsPerPage;
    if (v.listCount <= r) return false;
    v.listTop = v.listTop - r + 3;
    if (v.listTop < 0) v.listTop = 0;
    if (v.listSelected > v.listTop + r - 1) v.listSelected = v.listTop + r - 1;
    return true;
}

bool movePageDown() {
    ViewerState& v = viewerState;
    int n = v.listCount, r = v.rowsPerPage;
    if (n <= r) return false;
    v.listTop = v.listTop + r - 3;
    if (n - r < v.listTop) v.listTop = n - r;
    if (v.listTop < 0) v.listTop = 0;
    if (v.listSelected < v.listTop) v.listSelected = v.listTop;
    return true;
}

void moveHome() {
    ViewerState& v = viewerState;
    v.listSelected = 0;
    if (v.listSelected < v.listTop) v.listTop = 0;
}

void moveEnd() {
    ViewerState& v = viewerState;
    v.listSelected = v.listCount - 1;
    if (v.listSelected - v.listTop > v.rowsPerPage - 1) v.listTop = v.listCount - v.rowsPerPage;
}

void selectClickedRow(int y) {
    ViewerState& v = viewerState;
    int row = (y - 48) / 10 + v.listTop;
    v.listSelected = row < v.listCount - 1 ? row : v.listCount - 1;
    if (v.listSelected < 0) v.listSelected = 0;
}

// --- search input and dispatch

SearchInputKind classifySearchInput(const std::string& text) {
    for (char c : text) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (letter) return text.size() > 15 ? SearchInputKind::coordinates : SearchInputKind::callLetters;
    }
    return SearchInputKind::number;
}

void runCitySearch() {
    ViewerState& v = viewerState;
    beginSearch(0);
    bool found = searchCity(searchDisplay, v.typedState, v.typedText, v.typedLength);
    v.listCount = v.stationList.listCount;
    if (!found || v.listCount == 0) {
        selectListPanel();
        setColour(lightRed);
        outTextXY(15, 200, "No matching stations found for");
        outTextXY(15, 220, formatText("%s, %s ", v.typedText.c_str(), v.typedState.c_str()));
    } else {
        sortStationList(0);
        v.listSelected = selectCityStation(v.foundCity, v.foundState, v.displayMode);
        if (v.listSelected - v.listTop > v.rowsPerPage - 1) v.listTop = v.listSelected - v.rowsPerPage / 2;
        redrawListAndDetails();
        if (v.exportRequested) writeStreetAtlasFile();
    }
    mouseSetPosition(320, 200);
}

void runFrequencySearch() {
    ViewerState& v = viewerState;
    beginSearch(1);
    int added = searchChannel(searchDisplay, v.typedValue);
    v.listCount = v.stationList.listCount;
    if (added == 0 || v.listCount == 0) {
        drawListHeader(darkGrey);
        selectListPanel();
        // The search takes values above 85.0 as FM frequencies; the message
        // names them the same way.
        if (v.typedValue > 85.0f)
            outTextXY(1, 200, formatText("No stations match filter on %2.1f MHz", static_cast<double>(v.typedValue)));
        else
            outTextXY(1, 200, formatText("No stations match filter on chan %2.0f", static_cast<double>(v.typedValue)));
    } else {
        showFoundList(1);
    }
    mouseSetPosition(320, 200);
}

void runCallSearch() {
    ViewerState& v = viewerState;
    if (v.typedLength < 2) return;
    beginSearch(2);
    bool found = searchCall(searchDisplay, v.typedText, v.typedLength);
    v.listCount = v.stationList.listCount;
    if (!found || v.listCount == 0) {
        selectListPanel();
        outTextXY(1, 200, formatText("  Call   %s   wasn't found.", v.typedText.c_str()));
        return;
    }
    v.cityMatchCount = 1;
    showFoundList(2);
    mouseSetPosition(320, 100);
}

void repeatLastSearch() {
    switch (viewerState.searchType) {
    case 1: runFrequencySearch(); break;
    case 2: runCallSearch(); break;
    default: runCitySearch(); break;
    }
}

// --- F7, quit, fatal exit

void makeReferenceStation() {
    ViewerState& v = viewerState;
    if (v.listCount > 0) {
        const StationEntry& e = entry(v.listSelected);
        v.stn = unpackedText(e.callLetters.data(), 2, 6);
        v.refStationLat = e.latitude;
        v.refStationLon = e.longitude;
        if (v.locref < 0) {
            v.activeRefLat = v.refStationLat;
            v.activeRefLon = v.refStationLon;
        }
    }
    redrawListAndDetails();
}

void quitViewer() {
    // A close of the window while the quit runs changes nothing.
    setCloseHandler(nullptr);
    closeAllFiles();
    saveProfileShown();
    mouseReset();
    waitSeconds(1);
    closeGraphics();
    consoleTextMode();
    consoleClear();
    consoleGotoXY(1, 1);
    deleteWaypointFile();
    std::exit(0);
}

namespace {

// The window's close button during the fatal pause ends it at once.
[[noreturn]] void endFatalPause() {
    closeGraphics();
    std::exit(0);
}

}  // namespace

void fatalExit(const std::string& message) {
    // With the window open the message is shown in it, on the text screen's
    // grid, for the pause, as well as on the terminal; the window closes at
    // the end of the pause (or when its close button is pressed).
    setCloseHandler(graphicsActive() ? endFatalPause : nullptr);
    if (graphicsActive()) {
        setViewport(0, 0, getMaxX(), getMaxY(), true);
        clearViewport();
        mouseHide();
        consoleScreenHome();
    }
    closeAllFiles();
    consolePrintf("\n\n\n%s", message.c_str());
    deleteWaypointFile();
    waitSeconds(15);
    closeGraphics();
    std::exit(0);
}
