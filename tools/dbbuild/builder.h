// SPDX-License-Identifier: MIT
// The database builder: its command line, the run that reads every input,
// builds the nine database files in memory, refuses what the viewer could not
// read, and writes them through a temporary folder renamed into place.
// Called by main and by the tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "tools/dbbuild/fcc.h"

namespace dbbuild {

struct Options {
    std::vector<std::pair<InputForm, std::string>> inputs;
    std::vector<std::string> patternFiles;
    std::vector<std::string> commentFiles;
    std::string outputDir;
    bool csvIsNad83 = true;
    bool help = false;
    bool version = false;
};

// Exit codes.
constexpr int kExitOk = 0;
constexpr int kExitRefused = 1;     // bad data or a failed write: nothing written
constexpr int kExitUsage = 2;

extern const char* const kUsage;

// Parses argv; kExitOk, or kExitUsage with the reason in err.
int parseOptions(int argc, const char* const* argv, Options& options, std::string& err);

// The whole build. Summary lines go to out, skipped lines and errors to err.
int runBuild(const Options& options, std::string& out, std::string& err);

// The nine file names, in the order they are written.
extern const char* const kDatabaseFiles[9];

}  // namespace dbbuild
