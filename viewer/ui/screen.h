// SPDX-License-Identifier: MIT
// The fixed parts of the viewer's screen: the panel primitive every screen
// uses, the menu bar, status line 2, the list header and list panel, and the
// panels shown before a station is selected (details placeholder, details
// frame, title panel). Used by the main loop, the searches, the details,
// choices and help screens.
#pragma once

#include "viewer/ui/viewer_state.h"

// Outlines (colour 7) and fills a rectangle with the fill pattern and colour,
// then leaves the viewport on its inside (one pixel in from each edge, with
// clipping). The drawing colour is kept.
void drawPanel(int x1, int y1, int x2, int y2, int fillPattern, int fillColour);
// drawPanel over a screen region.
void drawRegionPanel(const ScreenRegion& region, int fillPattern, int fillColour);
// The menu bar of function-key labels; the main loop passes (11, 1, 14).
void drawMenuBar(int labelColour, int backgroundColour, int keyColour);
// Status line 2: the date of the FCC files.
void drawStatusLine2();
// The list header on the list panel: column titles and the page hints.
void drawListHeader(int backgroundColour);
// Viewport on the list panel, text justified (left, centre).
void selectListPanel();
// The details panel before any station: "Station Details" / "Shown Here".
void drawDetailsPlaceholder();
// The empty details frame the station details are drawn over.
void drawDetailsFrame();
// The title panel in the list panel.
void drawTitlePanel();
