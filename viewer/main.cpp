// SPDX-License-Identifier: MIT
// veltrano: the FCC FM/TV station viewer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/viewer/dos.h"
#include "viewer/ui/main_loop.h"
#include "viewer/ui/version.h"

// Settles which station database folder to use and hands over to viewerMain, whose result becomes
// the exit status. A lone --help or --version prints to standard output and returns 0 before any
// folder is looked at; bad arguments end with a usage line on stderr and status 2. The folder is
// made absolute and stored with setDatabaseFolder before viewerMain starts, because viewerMain
// takes no arguments.
int main(int argc, char** argv) {
    // --help and --version, the GNU way; otherwise at most the database folder.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(
            "Usage: veltrano [DBDIR]\n"
            "The FCC FM and TV station viewer, on the station database in DBDIR\n"
            "(TVFMDATA.DTA, CALL.IDX, FREQ.IDX, STATE.IDX, GEO.IDX ...); without it the\n"
            "folder VELTRANO_DB names, else the current folder. For example\n"
            "  veltrano /usr/share/veltrano/db\n"
            "F1 in the viewer shows its keys; VELTRANO_BACKEND=headless runs it without a\n"
            "window (see the manual page, veltrano(1)).\n"
            "  --help      this text\n"
            "  --version   the program's version\n",
            stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("veltrano %s\n%s %s\n", PACKAGE_VERSION_TEXT, programRelease, programDate);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fprintf(stderr, "veltrano: %s %s\nUsage: veltrano [DBDIR]\n",
                     argc > 2 ? "one database folder at most, not" : "unknown option", argc > 2 ? argv[2] : argv[1]);
        return 2;
    }
    const char* fromEnvironment = std::getenv("VELTRANO_DB");
    // The argument wins over VELTRANO_DB. A variable set to nothing counts as unset, so the
    // current folder is used.
    std::string folder = argc == 2 ? argv[1] : (fromEnvironment != nullptr && *fromEnvironment != '\0') ? fromEnvironment : ".";
    setDatabaseFolder(absoluteFolder(folder));
    return viewerMain();
}
