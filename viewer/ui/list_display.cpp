// SPDX-License-Identifier: MIT
#include "viewer/ui/list_display.h"

#include <cmath>
#include <cstdint>

#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/database/geodesy.h"
#include "viewer/database/record.h"
#include "viewer/export/profile.h"
#include "viewer/ui/screen.h"
#include "viewer/ui/viewer_state.h"

namespace {

// The radius text of a radius in miles; empty for 0.
std::string radiusText(double miles) {
    if (miles == 0) return "";
    if (viewerState.metric != 0) return formatText("Rad %2.0fkm", miles / mileToKmDivisor);
    return formatText("Rad %2.0fmi", miles);
}

// The centre as status line 1 names it: the coordinates, the found city, or text.
std::string centreText(const char* none) {
    const ViewerState& v = viewerState;
    if (v.geoSearch == 1)
        return formatText("%5.2fN %6.2fW", static_cast<double>(v.centreLat), static_cast<double>(v.centreLon));
    if (v.geoSearch == 0) return formatText("%s %s", v.foundCity.c_str(), v.foundState.c_str());
    return none;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The file number reduced to a number: letters dropped, "-" as 200, "." as
// 19, then the leading decimal number (saturating instead of overflowing;
// no sign can remain, so the number is never negative).
std::int64_t reducedFileNumber(const std::string& fileNumber) {
    std::string reduced;
    for (char c : fileNumber) {
        if (isLetter(c)) continue;
        if (c == '-')
            reduced += "200";
        else if (c == '.')
            reduced += "19";
        else
            reduced.push_back(c);
    }
    std::size_t i = 0;
    while (i < reduced.size() && (reduced[i] == ' ' || reduced[i] == '\t')) ++i;
    if (i < reduced.size() && reduced[i] == '+') ++i;
    std::int64_t value = 0;
    for (; i < reduced.size() && isDigit(reduced[i]); ++i) {
        if (value > (INT64_MAX - 9) / 10) return INT64_MAX;
        value = value * 10 + (reduced[i] - '0');
    }
    return value;
}

}  // namespace

std::string statusLine1Text() {
    const ViewerState& v = viewerState;
    std::string reference;
    if (v.locref == 0)
        reference = centreText("not yet set");
    else if (v.locref < 0)
        reference = v.stn;
    else
        reference = v.spcl;
    if (v.searchType == 2)
        return formatText("Call Search for All Stations    Distance ref below is %s", reference.c_str());

    std::string records = v.onlyop != 0 ? "Lic/CP-on-Air" : "All Records";
    std::string radius;
    if (v.searchType == 1) {
        static const double classRadius[] = {0, 0, 600, 400, 200, 100};
        if (v.freqDistanceClass == 0)
            radius = "All";
        else if (v.freqDistanceClass == 1)
            radius = "Es DX";
        else if (v.freqDistanceClass >= 2 && v.freqDistanceClass <= 5)
            radius = radiusText(classRadius[v.freqDistanceClass]);
    } else {
        radius = radiusText(static_cast<double>(v.distance));
    }
    std::string mode;
    if (v.displayMode == 1)
        mode = "FM";
    else if (v.displayMode == 2)
        mode = "TV";
    else if (v.displayMode == 3 && v.searchType != 1)
        mode = "FM&TV";
    std::string power;
    if (v.noclassD == 0)
        power = "all powers";
    else if (v.noclassD == 1)
        power = "no boosters";
    else if (v.noclassD == 2)
        power = v.displayMode == 1 ? ">=100W" : v.displayMode == 2 ? ">=10kW" : v.displayMode == 3 ? "TV>=10kW FM>=100W" : "";
    if (v.searchType == 1) {
        static const char* const sectors[] = {"360deg", "North", "East ", "South", "West "};
        std::string azimuth = v.freqSector >= 0 && v.freqSector <= 4 ? sectors[v.freqSector] : "";
        return formatText("Frq dst %s %s from %s %s %s %s  Dst ref below %s", radius.c_str(), azimuth.c_str(),
                          reference.c_str(), mode.c_str(), power.c_str(), records.c_str(), reference.c_str());
    }
    return formatText("%s of %s %s %s %s  Dist ref below %s", radius.c_str(), centreText("not set").c_str(),
                      mode.c_str(), power.c_str(), records.c_str(), reference.c_str());
}

void drawStatusLine1() {
    const ViewerState& v = viewerState;
    drawRegionPanel(v.regions.statusLine1, solidFill, darkGrey);
    setTextStyle(smallFont, 4);
    setTextJustify(HJustify::centre, VJustify::centre);
    // After an export (F6) the line says what it wrote and where, or why not.
    bool exported = v.exportRequested != 0 && !v.exportStatus.empty();
    setColour(exported && v.exportFailed != 0 ? white : yellow);
    outTextXY((v.maxx - 30) / 2, 3, exported ? v.exportStatus : statusLine1Text());
    setTextJustify(HJustify::left, VJustify::centre);
    if (v.tooManyWaypoints != 0) {
        setColour(white);
        outTextXY(v.maxx - 84, 3, "Too Many Wpts");
    } else {
        setColour(lightGreen);
        outTextXY(v.maxx - 30, 3, formatText("%4d", v.listCount));
    }
    setTextStyle(bitmapFont, 1);
}

void plainStatusLine1(int textColour, int backgroundColour) {
    drawRegionPanel(viewerState.regions.statusLine1, solidFill, backgroundColour);
    setTextJustify(HJustify::left, VJustify::centre);
    setColour(textColour);
}

void saveProfileShown() {
    if (graphicsActive()) {
        plainStatusLine1(black, lightRed);
        setColour(black);
        outTextXY(1, 5, "Writing  VELTRANO.PRF");
    }
    saveProfile();
}

void drawHighlightBar(int x1, int y1, int x2, int y2, int mode) {
    int colour = mode == 1 ? cyan : black;
    setColour(colour);
    setFillStyle(solidFill, colour);
    setViewport(x1, y1, x2, y2, true);
    clearViewport();
    int w = x2 - x1, h = y2 - y1;
    fillRectangle(0, 0, w, h);
    setViewport(x1 + 1, y1 + 1, x2 - 1, y2 - 1, true);
}

int listRowColour(const StationEntry& e, int mode) {
    const ViewerState& v = viewerState;
    std::string fileNumber = unpackedText(e.fileNumber.data(), 5, 14);
    bool dt = false;
    for (std::size_t p = 1; p <= 6 && p + 1 < fileNumber.size(); ++p) dt = dt || (fileNumber[p] == 'D' && fileNumber[p + 1] == 'T');
    bool inCity = v.searchType == 0 && v.geoSearch == 0 &&
                  equalNoCase(e.community.data(), e.community.size(), v.foundCity, v.foundCity.size()) &&
                  equalNoCase(e.state.data(), e.state.size(), v.foundState, 2);
    int colour = 0;
    if (!dt)
        colour = inCity ? yellow : mode == 1 ? white : lightGrey;
    else
        colour = mode == 1 ? black : inCity ? lightCyan : cyan;
    if (fileNumber.empty() || fileNumber[0] != 'R') {
        std::int64_t n = reducedFileNumber(fileNumber);
        if (n < 0 || n < v.hiliteThreshold) colour = blue;
    }
    return colour;
}

ListRowTexts listRowTexts(const StationEntry& e) {
    ListRowTexts t;
    int value = e.channelCode > 90 ? e.channelCode + 100 : e.channelCode;
    if (value > 100)
        t.frequency = formatText("%5.1f%s", (value - 200) * 0.2 + 87.9, std::string(e.classOffset.data(), 2).c_str());
    else
        t.frequency = formatText("%3d%c   ", value, e.classOffset[0]);
    t.symbol = formatText("%c", listSymbol(e));
    t.call = unpackedText(e.callLetters.data(), 2, 6);
    if (e.coordQuality == 'G' || e.coordQuality == 'B') {
        t.distance = "*UNK*";
    } else if (!std::isfinite(e.latitude) || !std::isfinite(e.longitude)) {
        t.distance = "      ";  // a damaged position: blank
    } else {
        double d = greatCircleDistance(e.latitude, e.longitude, viewerState.activeRefLat, viewerState.activeRefLon);
        t.distance = formatText(d < 100 ? "%5.1f " : "%5.0f ", d);
    }
    t.place = formatText("%c%c %s", e.state[0], e.state[1], std::string(e.community.data(), e.community.size()).c_str());
    return t;
}

void drawListRow(int index, int mode) {
    const ViewerState& v = viewerState;
    if (index < 0 || index >= v.listCount || index >= v.stationList.listCount) return;
    const StationEntry& e = entry(index);
    int y = (index - v.listTop) * 10 + 18;
    if (mode != 0) {
        const ScreenRegion& list = v.regions.listPanel;
        drawHighlightBar(list.x1 + 1, list.y1 + y - 5, list.x2 - 1, list.y1 + y + 5, mode);
        y = 5;
    }
    setColour(listRowColour(e, mode));
    ListRowTexts t = listRowTexts(e);
    outTextXY(4, y, t.frequency);
    outTextXY(64, y, t.symbol);
    outTextXY(80, y, t.call);
    outTextXY(136, y, t.distance);
    outTextXY(184, y, t.place);
}

void drawList() {
    ViewerState& v = viewerState;
    if (v.listCount <= 0) return;
    drawListHeader(black);
    setFillStyle(solidFill, black);
    for (int i = v.listTop; i < v.listTop + v.rowsPerPage; ++i) drawListRow(i, 0);
    if (v.stationList.full) {
        setColour(lightRed);
        outTextXY(6, v.regions.listPanel.height() - 7, listFullText);
    }
    v.commentStrips = 0;
}

void unhighlightRow() {
    const ViewerState& v = viewerState;
    if (v.listCount <= 0) return;
    if (v.commentStrips < 2) {
        drawListRow(v.listSelected, 2);
        selectListPanel();
    } else {
        drawList();
    }
}
