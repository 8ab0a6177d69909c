// SPDX-License-Identifier: MIT
// Typed input of the dialogs: the keys of the input come as BIOS key bytes
// (a zero byte takes the next as a scan code). The first byte picks the
// dialog: the bare input line (with or without upper case), F3 and F4 (state
// and city), F5 (frequency, call letters or coordinates) against a small
// database, or the coordinate parsing of the typed text. Enter and Esc are
// appended so that every dialog ends.
#include "fuzz/viewer/fuzz_common.h"
#include "tests/viewer/search_fixture.h"
#include "viewer/database/counts.h"
#include "viewer/database/geodesy.h"
#include "viewer/ui/input.h"
#include "viewer/ui/main_loop.h"

// The small database of the search tests writes through this.
void writeFile(const std::string& path, const std::string& content) { fuzzsupport::writeFile(path.c_str(), content); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    writeHandDatabase(".");
    fuzzsupport::writeFile("FMCMNTS.DAT", "100|x|a comment|\n");
    fuzzsupport::writeFile("FMFXDA.DAT", "");
    fuzzsupport::writeFile("TVDADB.DAT", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 256) return -1;
    std::uint8_t mode = data[0] % 6;
    fuzzsupport::reset();
    ViewerState& v = viewerState;
    if (!loadDatabaseCounts(v.databaseCounts)) std::abort();
    if (mode == 5) {
        std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        float lat = 0, lon = 0;
        int start = size > 1 ? data[1] % 8 : 0;
        parseCoordinates(text, start, static_cast<int>(text.size()), lat, lon);
        return 0;
    }
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0 && i + 1 < size)
            pushExtendedKey(data[++i]);
        else
            pushCharacterKey(data[i]);
    }
    for (int i = 0; i < 8; ++i) {
        pushCharacterKey(13);
        pushCharacterKey(27);
    }
    InputBuffer buffer;
    switch (mode) {
    case 0: readInputLine(buffer, 5, true); break;
    case 1: readInputLine(buffer, 5, false); break;
    case 2: handleKey(0x3D); break;  // F3
    case 3: handleKey(0x3E); break;  // F4
    default: handleKey(0x3F); break; // F5
    }
    closeAllFiles();
    return 0;
}
