// SPDX-License-Identifier: MIT
// The Street Atlas export: the station list written as the text waypoint
// file "t2.txt" and turned into a map file by the converter qarn. Runs after
// a search when F6 asked for it.
#pragma once
#include <string>

// The temporary waypoint file, in the data folder when the viewer runs from
// a CD-ROM, else in the current folder. Deleted at quit and by fatalExit.
constexpr const char* waypointFileName = "t2.txt";

// The waypoint file's path for this run.
std::string waypointFilePath();
// The converter program: "qarn" next to the veltrano program, else in the
// current folder, else the first on the PATH. Empty when there is none.
std::string findConverter();
// The exported maps' name without folder or extension: "V" and the city,
// the frequency or channel, "_" and the last call written, or after a
// coordinate search the centre's whole degrees ("V39N105W").
std::string exportBaseName(const std::string& lastCall);
// The Street Atlas file's name: exportBaseName, ".sa" and the version digit.
std::string streetAtlasFileName(const std::string& lastCall, int version);
// The Street Atlas version digit of a program path: the first digit met
// from its next-to-last character backwards (0 when there is none).
int streetAtlasVersion(const std::string& savers);
// The folder of savers as a Linux path ending in "/" (a DOS path on a Wine
// drive resolved as the finder does).
std::string streetAtlasFolder(const std::string& savers);

// The second waypoint file, for the maps of any map program: beside
// t2.txt, removed once the converter has read it.
constexpr const char* mapWaypointFileName = "t2map.txt";
std::string mapWaypointFilePath();
// The folder NAME.gpx and NAME.kml go to, as the status line names it:
// the data folder when the viewer runs from a CD-ROM (a database folder
// not the user's own), else the current folder.
std::string mapFileFolder();

// Writes the waypoint file of the current list (writeWaypointFile returns
// how many stations it wrote, or -1 when the file cannot be created, with
// the call letters of the last one).
int writeWaypointFile(const std::string& path, std::string& lastCall);
// The same list for any map: every station with usable coordinates, named
// by its call, with frequency or channel, class, distance and city as its
// comment, coloured as the Street Atlas symbols are. Nothing is written
// (0) when no station has usable coordinates.
int writeMapWaypointFile(const std::string& path, std::string& lastCall);
// The export (F6): with a Street Atlas chosen, the Street Atlas file in the
// folder of savers; in every case NAME.gpx and NAME.kml (exportBaseName)
// through a second converter run. exportStatus tells the status line what
// was written where, or why not (exportFailed then set).
void writeStreetAtlasFile();
