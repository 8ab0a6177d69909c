// SPDX-License-Identifier: MIT
// The station records (TVFMDATA.DTA) and the four indexes (CALL.IDX,
// FREQ.IDX, STATE.IDX, GEO.IDX) through the searches as the main loop runs
// them. The input is five length-prefixed pieces (two bytes little endian,
// then the bytes), one per file in that order, then a selector byte and the
// typed text.
//
// A STATE.IDX of more than 120 entry lines ends the viewer ("Too many
// states") by design; such inputs are skipped.
#include <algorithm>

#include "fuzz/viewer/fuzz_common.h"
#include "viewer/database/counts.h"
#include "viewer/ui/main_loop.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Pieces in{data, size};
    const char* names[5] = {"TVFMDATA.DTA", "CALL.IDX", "FREQ.IDX", "STATE.IDX", "GEO.IDX"};
    std::string files[5];
    for (std::string& f : files) f = in.piece();
    if (std::count(files[3].begin(), files[3].end(), '\n') > 120) return -1;
    std::uint8_t selector = in.byte();
    std::string text = in.rest().substr(0, 31);

    fuzzsupport::reset();
    for (int i = 0; i < 5; ++i) fuzzsupport::writeFile(names[i], files[i]);
    fuzzsupport::writeFile("FMCMNTS.DAT", "");
    fuzzsupport::writeFile("FMFXDA.DAT", "");
    fuzzsupport::writeFile("TVDADB.DAT", "");
    ViewerState& v = viewerState;
    if (!loadDatabaseCounts(v.databaseCounts)) return 0;
    v.userDisplayMode = v.displayMode = 1 + selector / 4 % 3;
    v.freqDistanceClass = selector / 16 % 6;
    switch (selector % 4) {
    case 0:  // city prefix: the state, then the city text
        v.typedState = text.substr(0, 2);
        v.typedText = text.size() > 2 ? text.substr(2) : std::string();
        v.typedLength = static_cast<int>(v.typedText.size());
        runCitySearch();
        break;
    case 1:  // coordinates
        v.typedState = "_";
        v.typedText = text;
        v.typedLength = 95;
        runCitySearch();
        break;
    case 2:
        v.typedValue = static_cast<float>(std::strtod(text.c_str(), nullptr));
        if (v.typedValue < 2.0f || v.typedValue >= 108.0f) break;
        runFrequencySearch();
        break;
    default:
        v.typedText = text;
        v.typedLength = static_cast<int>(text.size());
        runCallSearch();
        break;
    }
    closeAllFiles();
    return 0;
}
