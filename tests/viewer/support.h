// SPDX-License-Identifier: MIT
// Shared pieces of the viewer's tests: temporary folders, small files, the
// built veltrano run on the headless backend with a script, and the
// in-process state reset. Every test of this executable runs with
// VELTRANO_BACKEND=headless (set before main).
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// A temporary folder, removed with its content at the end of the test.
struct TempFolder {
    std::string path;
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
// Sets a file's modification time to noon (local time) of the given day.
void setFileDay(const std::string& path, int year, int month, int day);

// The result of one run of the built program.
struct ViewerRun {
    int exitStatus = -1;  // -1 when it did not exit normally
    std::string out;      // standard output
    std::string err;      // standard error
    std::vector<std::string> log;  // the headless log, one entry a line
};

// Runs veltrano in folder (its current folder) on the headless backend with
// the script; HOME and XDG_DATA_HOME point into folder/home and folder/data.
// extraEnv holds NAME=VALUE entries added to (or, as NAME= , replacing) the
// environment.
// args are the program's arguments.
ViewerRun runViewer(const std::string& folder, const std::string& script,
                    const std::vector<std::string>& extraEnv = {}, const std::vector<std::string>& args = {});

// The log entries from the first one equal to from (inclusive) onwards;
// empty when there is none.
std::vector<std::string> logFrom(const std::vector<std::string>& log, const std::string& from);
// Index of the first entry equal to line at or after start, or -1.
int findLine(const std::vector<std::string>& log, const std::string& line, std::size_t start = 0);
// How many entries equal line.
int countLines(const std::vector<std::string>& log, const std::string& line);

// A minimal database in folder: CALL.IDX whose first line is "62" and
// lastRecord at offset 4, and (when withCounted) FMCMNTS.DAT of three lines
// (the longest 24 characters with its line end), FMFXDA.DAT of two lines,
// TVDADB.DAT of one line dated 25 February 2002, and nad2783.dat.
void writeSmallDatabase(const std::string& folder, int lastRecord, bool withCounted = true, bool withNad = true);

// Runs a program (argv[0] a path) with its standard output into a string,
// its standard error thrown away.
std::string runCapture(const std::vector<std::string>& argv);
// The same with standard output into the file `outPath` (/dev/null to drop
// it); the exit code, -1 when the program could not run or did not exit.
int runToFile(const std::vector<std::string>& argv, const std::string& outPath);

// A screen PNG written by the headless backend ("shot"), as the EGA colour
// index of each pixel, row by row (640 x 480). Empty when it cannot be read.
std::vector<int> readScreenPng(const std::string& path);

// The headless log of this test process (in-process drawing), and the
// entries written to it since the last call.
std::vector<std::string> newLogLines();

// Resets the viewer's state for an in-process test and opens graphics on
// the headless backend (the screen cleared).
void startInProcessScreen();
