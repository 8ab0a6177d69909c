// SPDX-License-Identifier: MIT
#include "viewer/ui/screen.h"

#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/ui/version.h"

void drawPanel(int x1, int y1, int x2, int y2, int fillPattern, int fillColour) {
    int saved = getColour();
    setColour(lightGrey);
    setViewport(x1, y1, x2, y2, true);
    clearViewport();
    setFillStyle(fillPattern, fillColour);
    int w = x2 - x1, h = y2 - y1;
    fillRectangle(0, 0, w, h);
    setViewport(x1 + 1, y1 + 1, x2 - 1, y2 - 1, true);
    setColour(saved);
}

void drawRegionPanel(const ScreenRegion& region, int fillPattern, int fillColour) {
    drawPanel(region.x1, region.y1, region.x2, region.y2, fillPattern, fillColour);
}

void drawMenuBar(int labelColour, int backgroundColour, int keyColour) {
    setColour(lightGrey);
    drawPanel(0, 0, viewerState.maxx, 11, solidFill, backgroundColour);
    setTextStyle(smallFont, 4);
    setTextJustify(HJustify::left, VJustify::centre);
    struct Label {
        int x;
        int colour;  // -1 the key colour, -2 the label colour
        const char* text;
    };
    static const Label labels[] = {
        {10, -1, "F1"},   {21, -2, "Help"},        {56, -1, "F2"},  {69, -2, "About"},
        {110, -1, "F3"},  {123, -2, "City"},       {154, -1, "F4"}, {167, -2, "State"},
        {198, -1, "F5"},  {211, -2, "FreqCallGeo"}, {282, -1, "F6"}, {295, -2, "WrtSA"},
        {336, -1, "F7"},  {349, -2, "RefSTN"},     {390, -1, "F8"}, {444, -1, "F9"},
        {457, -2, "Field"}, {500, -1, "F10"},      {518, white, "Choices"},
        {570, yellow, "Alt+F4"}, {605, white, "QUIT"},
    };
    for (const Label& l : labels) {
        setColour(l.colour == -1 ? keyColour : l.colour == -2 ? labelColour : l.colour);
        outTextXY(l.x, 3, l.text);
    }
    setTextStyle(bitmapFont, 1);
}

void drawStatusLine2() {
    const ScreenRegion& r = viewerState.regions.statusLine2;
    drawRegionPanel(r, solidFill, darkGrey);
    setColour(lightGrey);
    setTextJustify(HJustify::centre, VJustify::centre);
    std::uint16_t d = viewerState.databaseCounts.antennaFileDate;
    outTextXY(viewerState.maxx / 2, 5,
              formatText("FCC files dated %d %02d %02d", ((d >> 9) & 127) + 1980, (d >> 5) & 15, d & 31));
    setTextJustify(HJustify::left, VJustify::centre);
    setColour(black);
}

void drawListHeader(int backgroundColour) {
    const ScreenRegion& r = viewerState.regions.listPanel;
    setTextJustify(HJustify::centre, VJustify::centre);
    drawRegionPanel(r, solidFill, backgroundColour);
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::centre);
    setColour(cyan);
    outTextXY(6, 7, " Freq    Call     Dist St City");
    setColour(lightCyan);
    setTextJustify(HJustify::right, VJustify::centre);
    outTextXY(r.width() - 5, 7, "^ PageUp");
    outTextXY(r.width() - 5, r.height() - 7, "v PageDn");
    setTextJustify(HJustify::left, VJustify::centre);
}

void selectListPanel() {
    const ScreenRegion& r = viewerState.regions.listPanel;
    setViewport(r.x1, r.y1, r.x2, r.y2, true);
    setTextJustify(HJustify::left, VJustify::centre);
}

void drawDetailsPlaceholder() {
    const ScreenRegion& r = viewerState.regions.detailsPanel;
    drawRegionPanel(r, solidFill, blue);
    setTextJustify(HJustify::centre, VJustify::centre);
    setColour(lightCyan);
    setTextStyle(bitmapFont, 1);
    outTextXY(r.width() / 2, r.height() / 2 - 8, "Station Details");
    outTextXY(r.width() / 2, r.height() / 2 + 8, "Shown Here");
}

void drawDetailsFrame() {
    const ScreenRegion& r = viewerState.regions.detailsPanel;
    int saved = getColour();
    drawRegionPanel(r, solidFill, brown);
    setTextJustify(HJustify::centre, VJustify::centre);
    setColour(darkGrey);
    setTextStyle(triplexFont, 4);
    outTextXY(r.width() / 2, r.height() / 2 - 12, programName);
    setTextStyle(triplexFont, 2);
    outTextXY(r.width() / 2, r.height() - 45, formatText("Ver %s %s", programVersion, programDate));
    setTextStyle(bitmapFont, 1);
    setTextJustify(HJustify::left, VJustify::centre);
    setColour(saved);
}

void drawTitlePanel() {
    const ScreenRegion& r = viewerState.regions.listPanel;
    setColour(yellow);
    drawListHeader(darkGrey);
    setTextJustify(HJustify::centre, VJustify::centre);
    int cx = (viewerState.maxx - r.x1) / 2;
    int h = r.height();
    setTextStyle(triplexFont, 5);
    setColour(lightRed);
    outTextXY(cx, h / 3, programName);
    setTextStyle(triplexFont, 2);
    setColour(yellow);
    outTextXY(cx, h - 130, formatText("%s %s", programRelease, programDate));
}
