// SPDX-License-Identifier: MIT
#include "viewer/ui/about.h"

#include "platform/viewer/graphics.h"
#include "platform/viewer/textformat.h"
#include "viewer/ui/screen.h"
#include "viewer/ui/version.h"

void drawAboutBox() {
    const ScreenRegion& r = viewerState.regions.patternArea;
    int cx = r.width() / 2;
    drawRegionPanel(r, solidFill, blue);
    setTextJustify(HJustify::centre, VJustify::centre);
    setColour(yellow);
    setTextStyle(triplexFont, 1);
    outTextXY(cx, 20, programName);
    outTextXY(cx, 48, "FCC TVFM Database Viewer");
    setColour(white);
    setTextStyle(bitmapFont, 1);
    outTextXY(cx, 70, formatText("%s  %s", programRelease, programDate));
    outTextXY(cx, 90, "This is a Secondary Source");
    outTextXY(cx, 180, "QARN Interface to");
    outTextXY(cx, 190, "Delorme Street Atlas(R)");
    setColour(yellow);
    outTextXY(cx, 220, "---- NOTICE ----");
    setColour(white);
    for (int y : {230, 240, 250, 270, 280}) outTextXY(cx, y, "");
    setColour(lightRed);
    setTextStyle(bitmapFont, 1);
}
