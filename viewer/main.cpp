// veltrano: the FCC FM/TV station viewer.
#include <cstdio>
#include <cstring>

#include "viewer/ui/main_loop.h"
#include "viewer/ui/version.h"

int main(int argc, char** argv) {
    // --help and --version, the GNU way; the viewer itself takes no arguments.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(
            "Usage: veltrano\n"
            "The FCC FM and TV station viewer. Run it in the folder of a station database\n"
            "(TVFMDATA.DTA, CALL.IDX, FREQ.IDX, STATE.IDX, GEO.IDX ...), for example\n"
            "  cd /usr/share/veltrano/db && veltrano\n"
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
    return viewerMain();
}
