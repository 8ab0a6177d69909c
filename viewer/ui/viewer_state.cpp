// SPDX-License-Identifier: MIT
#include "viewer/ui/viewer_state.h"

ViewerState viewerState;

ScreenRegions computeScreenRegions(int maxx, int maxy) {
    int split = static_cast<int>(0.45 * maxx);
    int patternBottom = static_cast<int>(0.7 * maxy - 5);
    ScreenRegions r;
    r.menuBar = {0, 0, maxx, 11};
    r.statusLine1 = {0, 12, maxx, 23};
    r.statusLine2 = {0, 24, maxx, 35};
    r.patternArea = {0, 36, split, patternBottom};
    r.detailsPanel = {0, patternBottom + 1, split, maxy};
    r.listPanel = {split + 1, 36, maxx, maxy};
    return r;
}

void setActiveReference() {
    ViewerState& v = viewerState;
    if (v.locref > 0) {
        v.activeRefLat = v.specialLat;
        v.activeRefLon = v.specialLon;
    } else if (v.locref < 0) {
        v.activeRefLat = v.refStationLat;
        v.activeRefLon = v.refStationLon;
    } else {
        v.activeRefLat = v.centreLat;
        v.activeRefLon = v.centreLon;
    }
}
