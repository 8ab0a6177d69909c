// SPDX-License-Identifier: MIT
// The station list display: status line 1, the plain status line of the
// searches' progress texts and of the profile's save, the highlight bar, the
// list rows and the list. Used by the main loop, the choices screen and the
// details panel.
#pragma once
#include <string>

#include "viewer/database/station_list.h"

// Status line 1: the last search's centre, radius, filters and reference,
// and the number of stations in the list.
void drawStatusLine1();
// The centred text of status line 1 for the present state.
std::string statusLine1Text();
// Status line 1 as a plain strip for progress texts (justification left, centre).
void plainStatusLine1(int textColour, int backgroundColour);
// saveProfile with "Writing  VELTRANO.PRF" on status line 1 while it writes
// (when graphics are on).
void saveProfileShown();
// The bar behind a list row: mode 1 cyan, any other mode black. Leaves the
// viewport inside the bar.
void drawHighlightBar(int x1, int y1, int x2, int y2, int mode);
// One list row: mode 0 normal, 1 highlighted, 2 normal on a cleared bar.
void drawListRow(int index, int mode);
// The colour of a list row of an entry in a mode.
int listRowColour(const StationEntry& e, int mode);
// The five column texts of a list row: frequency, symbol, call, distance, place.
struct ListRowTexts {
    std::string frequency, symbol, call, distance, place;
};
ListRowTexts listRowTexts(const StationEntry& e);
// The visible rows of the list (nothing when the list is empty); a list that
// stopped at its capacity says so at the foot of the panel.
void drawList();
// The highlighted row drawn back in its normal form.
void unhighlightRow();

// The note of a list that stopped at 2000 stations.
constexpr const char* listFullText = "Stopped at 2000 stations";
