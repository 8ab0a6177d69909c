// SPDX-License-Identifier: MIT
// The program-wide state of the viewer (ViewerState): the run's search and
// list state, the reference locations, the settings named by their profile
// keys, the search settings of the choices screen, the values the details
// panel hands to the pattern and list, the database counts, the datum-shift
// table, the station list and the screen regions. One instance,
// viewerState, read and written by every part of the viewer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/database/counts.h"
#include "viewer/database/geodesy.h"
#include "viewer/database/station_list.h"

// A rectangle of the screen, corners included.
struct ScreenRegion {
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    int width() const { return x2 - x1; }
    int height() const { return y2 - y1; }
};

struct ScreenRegions {
    ScreenRegion menuBar;
    ScreenRegion statusLine1;
    ScreenRegion statusLine2;
    ScreenRegion patternArea;
    ScreenRegion detailsPanel;
    ScreenRegion listPanel;
};

// The regions for a screen of maxx + 1 by maxy + 1 pixels.
ScreenRegions computeScreenRegions(int maxx, int maxy);

struct ViewerState {
    // --- the run
    int runFromCd = 0;
    int firstCdDrive = 0;
    int searchType = 0;  // 0 city or coordinates, 1 frequency/channel, 2 call letters
    int geoSearch = -1;  // -1 none yet, 0 city search, 1 coordinate search
    int cityMatchCount = 0;
    int listCount = 0;
    int listTop = 0;
    int listSelected = 0;
    int rowsPerPage = 42;
    int detailsDelay = 0;
    int fieldDisplay = 0;
    int fieldAzimuth = 0;
    int exportRequested = 0;
    std::string typedState;  // 2 characters
    std::string typedText;   // up to 31 characters
    int typedLength = 0;     // 95 marks coordinate text
    float typedValue = 0;
    float centreLat = 40.0f;  // profile keys lattot, longtot
    float centreLon = 90.0f;
    float refStationLat = 40.0f;  // profile keys locn, locw
    float refStationLon = 90.0f;
    float specialLat = 40.0f;  // profile keys specn, specw
    float specialLon = 90.0f;
    float activeRefLat = 40.0f;
    float activeRefLon = 90.0f;
    std::vector<DatumShiftEntry> datumShift;
    DatabaseCounts databaseCounts;

    // --- the settings, by their profile keys
    int metric = 0;
    int onlyop = 0;
    int noclassD = 2;
    int toscale = 0;
    int locref = 0;
    float distance = 25.0f;
    std::string spcl;
    std::string stn;
    std::string city;
    std::string state;
    int seconds = 0;
    int patdly = 1000;
    std::string txtsiz = "m";
    std::string objsiz = "s";
    std::string objshap = "16";
    std::string objcol = "black";
    std::string savers;

    // --- the search settings of the choices screen (not in the profile)
    int displayMode = 3;      // effective: 1 FM, 2 TV, 3 TV&FM
    int userDisplayMode = 3;  // the user's choice
    int freqDistanceClass = 0;  // 0 All, 1 Es DX, 2..5 600, 400, 200, 100 miles
    int freqSector = 0;         // 0 360deg, 1 North, 2 East, 3 South, 4 West
    std::int32_t typedHiliteDate = -1;
    std::int32_t hiliteThreshold = -1;

    // --- results of the last search, for the list and status line
    std::string foundCity;
    std::string foundState;

    // --- handed on by the details panel and the export
    int patternKind = 0;  // 0 none, 1 Sec 73.215, 2 old or educational, 3 TV directional
    int shortSpaced = 0;  // the 73.215 short-spaced flag
    float referenceAzimuth = 0;
    int commentStrips = 0;
    int tooManyWaypoints = 0;
    std::string exportStatus;  // the last export's files and folders, or why it failed
    int exportFailed = 0;

    // --- the screen
    int maxx = 639;
    int maxy = 479;
    ScreenRegions regions = computeScreenRegions(639, 479);

    StationList stationList;
};

extern ViewerState viewerState;

// Sets activeRefLat / activeRefLon from locref: positive the special
// location, negative the reference station, 0 the centre.
void setActiveReference();
