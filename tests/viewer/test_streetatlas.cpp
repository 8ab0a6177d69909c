// SPDX-License-Identifier: MIT
// The Street Atlas export: the waypoint file against its golden file, the
// output names and version digits, the converter found and really run, the
// tempo.sa5 route, and the cases that write or run nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/viewer/dos.h"
#include "platform/viewer/textformat.h"
#include "tests/viewer/export_fixture.h"
#include "tests/viewer/search_fixture.h"
#include "tests/viewer/support.h"
#include "viewer/database/geodesy.h"
#include "viewer/export/streetatlas.h"

extern char** environ;

namespace {

std::string builtConverter() {
    std::string program = VELTRANO_PROGRAM;  // <build>/viewer/veltrano
    std::string viewerFolder = program.substr(0, program.rfind('/'));
    return viewerFolder.substr(0, viewerFolder.rfind('/')) + "/qarn";
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The list of the golden file, in list order (the export writes it from the
// last entry to the first): six stations on one tower and two more there,
// one elsewhere, and four that are not exported.
void fillGoldenList() {
    viewerState = ViewerState{};
    clearStationList();
    const TestStation stations[] = {
        {"WQXR-F", 120, "B1", "   ", "LIC", 40.5f, 74.0f, ' '},
        {"WSTH  ", 130, "A ", "   ", "LIC", -33.5f, 71.0f, ' '},    // southern hemisphere
        {"WEST  ", 130, "A ", "   ", "LIC", 45.0f, 30.0f, ' '},     // east of 40 W
        {"WTV   ", 8, "+ ", "   ", "LIC", 42.25f, 71.5f, 'G'},       // seventh and eighth at the tower
        {"WFM   ", 140, "A ", "   ", "LIC", 42.25f, 71.5f, ' '},
        {"WBAD  ", 140, "A ", "   ", "LIC", 42.25f, 71.5f, 'B'},    // bad coordinates
        {"W9XY  ", 200, "A1", "   ", "CPM", 42.25f, 71.5f, ' '},
        {"WBZ   ", 150, "B ", "S  ", "APD", 42.25f, 71.5f, ' '},
        {"KQED  ", 100, "C ", "R  ", "XYZ", 42.25f, 71.5f, 'G'},
        {"WNET  ", 9, "+ ", "A  ", "APG", 42.25f, 71.5f, ' '},
        {"WXYZ  ", 101, "A ", "X  ", "AP ", 42.250244140625f, 71.5f, ' '},  // within 0.0005 of the tower
        {"KABC  ", 132, "B1", "B  ", "CP ", 42.25f, 71.5f, ' '},
        {"WFAR  ", 130, "A ", "   ", "LIC", 42.0f, 180.0f, ' '},    // not west of 180
    };
    for (const TestStation& s : stations) appendTestStation(s);
}

}  // namespace

TEST(StreetAtlasExport, WaypointFileMatchesGolden) {
    TempFolder tmp;
    fillGoldenList();
    std::string lastCall;
    EXPECT_EQ(writeWaypointFile(tmp.file("t2.txt"), lastCall), 9);
    EXPECT_EQ(lastCall, "WQXR");
    EXPECT_EQ(readFile(tmp.file("t2.txt")),
              readFile(std::string(VELTRANO_SOURCE_DIR) + "/tests/reference/viewer/streetatlas-t2.txt"));
}

TEST(StreetAtlasExport, DatumShiftMovesThePositionOnly) {
    TempFolder tmp;
    viewerState = ViewerState{};
    clearStationList();
    appendTestStation({"WBZ   ", 132, "B ", "   ", "LIC", 42.25f, 71.5f, ' '});
    appendTestStation({"WBZ   ", 132, "B ", "   ", "LIC", 42.25f, 71.5f, ' '});
    // 1/256 degree north and 1/128 degree west (exact in a float): the
    // near-duplicate test still sees the tower's own position.
    viewerState.datumShift = {{static_cast<std::int16_t>(datumCellKey(42.25f, 71.5f)), 0.00390625f, 0.0078125f}};
    std::string lastCall;
    ASSERT_EQ(writeWaypointFile(tmp.file("t2.txt"), lastCall), 2);
    EXPECT_EQ(readFile(tmp.file("t2.txt")),
              "! -s -w ctblack -w stm -w sos -q 4\n"
              "! -w coblack \n! -w ane \n"
              "W  WBZ    N42 15.2344 W071 30.4688 Sun Mar 17 04:02:26 1996 94.3B ;16;;\n"
              "! -w coblack \n! -w ae \n"
              "W  WBZ    N42 15.2344 W071 30.4688 Sun Mar 17 04:02:26 1996 94.3B ;16;;\n");
}

TEST(StreetAtlasExport, OutputNames) {
    struct Case {
        int searchType;
        float typedValue;
        const char* city;
        const char* lastCall;
        int version;
        const char* name;
    };
    const Case cases[] = {
        {1, 94.3f, "", "", 5, "V0943.sa5"},
        {1, 88.1f, "", "", 4, "V0881.sa4"},
        {1, 107.9f, "", "", 3, "V1079.sa3"},
        {1, 9.0f, "", "", 8, "V0009.sa8"},
        {0, 0, "ROME", "", 5, "VROME___.sa5"},
        {0, 0, "ST. LOUIS PARK", "", 5, "VST__LOU.sa5"},
        {0, 0, "", "", 0, "V_______.sa0"},
        {2, 0, "BOSTON", "WBZ", 6, "V_WBZ.sa6"},
    };
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        viewerState.searchType = c.searchType;
        viewerState.typedValue = c.typedValue;
        viewerState.city = c.city;
        EXPECT_EQ(streetAtlasFileName(c.lastCall, c.version), c.name) << c.name;
    }
    // A coordinate search is named by its centre, whatever city the profile
    // still holds: whole degrees and hemispheres (west positive).
    struct Centre {
        float lat, lon;
        const char* name;
    };
    const Centre centres[] = {
        {39.75f, 105.22f, "V39N105W"}, {4.99f, 7.5f, "V04N007W"}, {-33.9f, -151.2f, "V33S151E"}, {0.0f, 0.0f, "V00N000W"},
    };
    for (const Centre& c : centres) {
        viewerState = ViewerState{};
        viewerState.searchType = 0;
        viewerState.geoSearch = 1;
        viewerState.city = "FAIRBANKS";
        viewerState.centreLat = c.lat;
        viewerState.centreLon = c.lon;
        EXPECT_EQ(exportBaseName("WBZ"), c.name);
        EXPECT_EQ(streetAtlasFileName("WBZ", 5), std::string(c.name) + ".sa5");
    }
}

TEST(StreetAtlasExport, VersionDigitAndFolder) {
    struct Case {
        const char* savers;
        int version;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/atlas5/sa5.exe", 5, "/opt/atlas5/"},
        {"/opt/sa/SA8.EXE", 8, "/opt/sa/"},
        {"/opt/atlas/sa.exe", 0, "/opt/atlas/"},
        {"/opt/sa/sa9", 0, "/opt/sa/"},  // the last character is not looked at
        {"atlas4/sa4.exe", 4, "atlas4/"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(streetAtlasVersion(c.savers), c.version) << c.savers;
        EXPECT_EQ(streetAtlasFolder(c.savers), c.folder) << c.savers;
    }
}

// The whole export with the built converter: found on the PATH, run with its
// arguments as they are, so that a folder named like a shell command is only
// a folder; the map file read back with the converter.
TEST(StreetAtlasExport, ConverterWritesTheMapIntoTheStreetAtlasFolder) {
    std::string qarn = builtConverter();
    ASSERT_TRUE(fileExists(qarn)) << qarn;
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", (folderOf(qarn) + ":/usr/bin:/bin").c_str());
    std::string atlas = tmp.file("Atlas 5; touch pwned; $(touch pwned2) 'q\"");
    ASSERT_EQ(::mkdir(atlas.c_str(), 0777), 0);
    writeFile(atlas + "/sa5.exe", "");

    fillGoldenList();
    viewerState.savers = atlas + "/sa5.exe";
    viewerState.searchType = 1;
    viewerState.typedValue = 94.3f;
    viewerState.exportRequested = 1;
    writeStreetAtlasFile();

    std::string map = atlas + "/V0943.sa5";
    ASSERT_TRUE(fileExists(map));
    EXPECT_FALSE(fileExists(tmp.file("pwned")));
    EXPECT_FALSE(fileExists(tmp.file("pwned2")));
    EXPECT_TRUE(fileExists(tmp.file("t2.txt")));
    EXPECT_EQ(viewerState.tooManyWaypoints, 1);  // four stations were not written
    EXPECT_EQ(viewerState.exportRequested, 1);

    // Read back: every named station with its position, symbol, colour and anchor.
    std::string copy = tmp.file("back.sa5");
    ASSERT_TRUE(copyFile(map, copy));
    std::string listing = runCapture({qarn, "-i", copy, "-a"});
    const char* const expected[] = {
        "-w coblack -w ctblack -w sos -w stm -w ane\nW  KABC   N42 15.0000 W071 30.0000 ",
        " 94.3B1 BS CP;16;",
        "-w ae\nW  WXYZ   N42 15.0146 W071 30.0000 ",
        "-w ase\nW  WNET   N42 15.0000 W071 30.0000 ",
        " 9+ AL AG;47;",
        "-w cogreen",
        "W  KQED   N42 15.0000 W071 30.0000 ",
        "W  WQXR   N40 30.0000 W074 00.0000 ",
        "-w cored",
    };
    for (const char* e : expected) EXPECT_NE(listing.find(e), std::string::npos) << e << "\n" << listing;

    // The maps for any map program beside it, in the current folder, and the
    // status line's account of both.
    EXPECT_TRUE(fileExists(tmp.file("V0943.gpx")));
    EXPECT_TRUE(fileExists(tmp.file("V0943.kml")));
    EXPECT_EQ(viewerState.exportStatus, "Wrote V0943.sa5 in " + atlas + "/; V0943.gpx and V0943.kml in " + tmp.path + "/");
    EXPECT_EQ(viewerState.exportFailed, 0);
}

// Version 8: the converter writes tempo.sa5 in the current folder, which is
// copied to the .sa8 name and removed.
TEST(StreetAtlasExport, NewerVersionGoesThroughTempoSa5) {
    std::string qarn = builtConverter();
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", (folderOf(qarn) + ":/usr/bin:/bin").c_str());
    ASSERT_EQ(::mkdir(tmp.file("sa8").c_str(), 0777), 0);
    fillGoldenList();
    viewerState.savers = tmp.file("sa8/sa8.exe");
    viewerState.searchType = 0;
    viewerState.city = "ROME";
    writeStreetAtlasFile();
    EXPECT_TRUE(fileExists(tmp.file("sa8/VROME___.sa8")));
    EXPECT_FALSE(fileExists(tmp.file("tempo.sa5")));
}

// No list, no Street Atlas, no converter: nothing is written or run; only
// the missing converter says so.
TEST(StreetAtlasExport, NothingToDo) {
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", "/nonexistent");
    struct Case {
        bool withList;
        const char* savers;
    };
    const Case cases[] = {{false, "/opt/atlas5/sa5.exe"}, {true, ""}, {true, "/opt/atlas5/sa5.exe"}};
    for (const Case& c : cases) {
        viewerState = ViewerState{};
        clearStationList();
        if (c.withList) appendTestStation({"WBZ   ", 132, "B ", "   ", "LIC", 42.25f, 71.5f, ' '});
        viewerState.savers = c.savers;
        viewerState.exportRequested = 1;
        viewerState.tooManyWaypoints = 1;
        writeStreetAtlasFile();
        EXPECT_EQ(viewerState.exportRequested, 0);
        EXPECT_EQ(viewerState.tooManyWaypoints, c.withList ? 0 : 1);
        EXPECT_FALSE(fileExists(tmp.file("t2.txt")));
    }
}

// All stations outside the exported area: the waypoint file has no line, no
// map file replaces one of the same name, and the status line says so.
TEST(StreetAtlasExport, NoStationWrittenRunsNothing) {
    std::string qarn = builtConverter();
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", (folderOf(qarn) + ":/usr/bin:/bin").c_str());
    viewerState = ViewerState{};
    clearStationList();
    appendTestStation({"WEST  ", 132, "B ", "   ", "LIC", 45.0f, 30.0f, ' '});
    viewerState.savers = tmp.file("sa5.exe");
    viewerState.searchType = 2;
    writeStreetAtlasFile();
    EXPECT_EQ(readFile(tmp.file("t2.txt")), "");
    EXPECT_FALSE(fileExists(tmp.file("V_.sa5")));
    EXPECT_EQ(viewerState.tooManyWaypoints, 1);
}

namespace {

// The Placemark of the named station in a KML text ("" when none).
std::string placemarkOf(const std::string& kml, const std::string& call) {
    std::size_t at = kml.find("<name>" + call + "</name>");
    if (at == std::string::npos) return std::string();
    std::size_t begin = kml.rfind("<Placemark>", at), end = kml.find("</Placemark>", at);
    return kml.substr(begin, end - begin);
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

}  // namespace

// Without a Street Atlas chosen, F6 still writes NAME.gpx and NAME.kml: every
// station with usable coordinates (also outside the Street Atlas area),
// named by its call, its frequency or channel, class and distance as the
// description (upper case, as the converter reads text files), coloured as
// the Street Atlas symbols are.
TEST(MapExport, GpxAndKmlWithoutAStreetAtlas) {
    std::string qarn = builtConverter();
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", (folderOf(qarn) + ":/usr/bin:/bin").c_str());
    fillGoldenList();
    viewerState.searchType = 1;
    viewerState.typedValue = 94.3f;
    viewerState.exportRequested = 1;
    writeStreetAtlasFile();

    EXPECT_EQ(viewerState.exportStatus, "Wrote V0943.gpx and V0943.kml in " + tmp.path + "/");
    EXPECT_EQ(viewerState.exportFailed, 0);
    EXPECT_EQ(viewerState.exportRequested, 1);
    EXPECT_EQ(viewerState.tooManyWaypoints, 0);
    EXPECT_FALSE(fileExists(tmp.file("t2.txt")));
    EXPECT_FALSE(fileExists(tmp.file(mapWaypointFileName)));
    ASSERT_TRUE(fileExists(tmp.file("V0943.gpx")));
    std::string kml = readFile(tmp.file("V0943.kml"));
    EXPECT_EQ(countOf(kml, "<Placemark>"), 12) << kml;   // all but the bad coordinates
    EXPECT_EQ(placemarkOf(kml, "WBAD"), "");
    EXPECT_NE(placemarkOf(kml, "WSTH").find("<coordinates>-71.000000,-33.500000</coordinates>"), std::string::npos);
    EXPECT_NE(placemarkOf(kml, "WEST").find("<coordinates>-30.000000,45.000000</coordinates>"), std::string::npos);
    EXPECT_NE(placemarkOf(kml, "WQXR-F").find("<coordinates>-74.000000,40.500000</coordinates>"), std::string::npos);
    // Colours: black, red from the seventh at one place, green for the
    // coordinates the FCC marks unreliable.
    struct Colour {
        const char* call;
        const char* icon;
    };
    const Colour colours[] = {{"KABC", "ff000000"}, {"W9XY", "ff000000"}, {"WFM", "ff0000ff"},
                              {"WTV", "ff00ff00"},  {"KQED", "ff00ff00"}, {"WQXR-F", "ff000000"}};
    for (const Colour& c : colours)
        EXPECT_NE(placemarkOf(kml, c.call).find(std::string("<IconStyle><color>") + c.icon), std::string::npos) << c.call;
    float miles = greatCircleDistance(42.25f, 71.5f, 40.0f, 90.0f, 0);
    EXPECT_NE(placemarkOf(kml, "KABC").find(formatText("<description>94.3 MHZ B1, %.0f MI</description>",
                                                       static_cast<double>(miles))),
              std::string::npos)
        << placemarkOf(kml, "KABC");
    EXPECT_NE(placemarkOf(kml, "WNET").find("<description>CH 9 +, "), std::string::npos);
    EXPECT_NE(placemarkOf(kml, "WTV").find("<description>CH 8 +, *UNK*</description>"), std::string::npos);
}

// The database folder is not the user's own: the maps go to the data folder.
TEST(MapExport, IntoTheDataFolderFromACdRom) {
    std::string qarn = builtConverter();
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", (folderOf(qarn) + ":/usr/bin:/bin").c_str());
    WithEnv data("XDG_DATA_HOME", tmp.file("data").c_str());
    ASSERT_TRUE(makeDirectory(tmp.file("data/veltrano")));
    fillGoldenList();
    viewerState.runFromCd = 1;
    viewerState.searchType = 2;
    writeStreetAtlasFile();
    EXPECT_EQ(viewerState.exportStatus, "Wrote V_WQXR.gpx and V_WQXR.kml in " + tmp.file("data/veltrano/"));
    EXPECT_TRUE(fileExists(tmp.file("data/veltrano/V_WQXR.kml")));
    EXPECT_FALSE(fileExists(tmp.file("V_WQXR.kml")));
    EXPECT_FALSE(fileExists(tmp.file("data/veltrano/t2map.txt")));
}

// A converter run that fails is reported with the converter's own reason;
// the maps for other programs are still written.
TEST(MapExport, AFailedStreetAtlasFileIsReported) {
    std::string qarn = builtConverter();
    TempFolder tmp;
    InFolder cwd(tmp.path);
    WithEnv path("PATH", (folderOf(qarn) + ":/usr/bin:/bin").c_str());
    fillGoldenList();
    viewerState.savers = tmp.file("gone/sa5.exe");   // a folder that is not there
    viewerState.searchType = 0;
    viewerState.city = "ROME";
    viewerState.exportRequested = 1;
    writeStreetAtlasFile();
    EXPECT_EQ(viewerState.exportFailed, 1);
    const std::string& status = viewerState.exportStatus;
    EXPECT_EQ(status.rfind("Street Atlas map not written: ", 0), 0u) << status;
    EXPECT_NE(status.find(tmp.file("gone/VROME___.sa5")), std::string::npos) << status;
    EXPECT_NE(status.find("; VROME___.gpx and VROME___.kml in " + tmp.path + "/"), std::string::npos) << status;
    EXPECT_TRUE(fileExists(tmp.file("VROME___.kml")));
}

// The whole run: F6 after a call search, the status line says where the maps went.
TEST(MapExport, StatusLineAfterF6) {
    std::string qarn = builtConverter();
    TempFolder folder;
    writeHandDatabase(folder.path);
    ViewerRun run = runViewer(folder.path, "F5 \"wbz\" Enter F6 Alt-F4", {"PATH=" + folderOf(qarn) + ":/usr/bin:/bin"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::string drawn = "\"Wrote V_WBZ.gpx and V_WBZ.kml in " + folder.path + "/\"";
    bool seen = false;
    for (const std::string& line : run.log) seen = seen || line.find(drawn) != std::string::npos;
    EXPECT_TRUE(seen) << drawn;
    EXPECT_TRUE(fileExists(folder.file("V_WBZ.gpx")));
}
