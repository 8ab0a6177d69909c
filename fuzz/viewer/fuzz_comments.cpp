// SPDX-License-Identifier: MIT
// FMCMNTS.DAT through the comment look-up: the first four bytes are the
// station number looked for, the rest is the file. The comment found is
// broken into strips and shown as the details panel shows it.
#include "fuzz/viewer/fuzz_common.h"
#include "viewer/database/station_list.h"
#include "viewer/ui/details.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Pieces in{data, size};
    std::uint32_t key = 0;
    for (int i = 0; i < 4; ++i) key |= static_cast<std::uint32_t>(in.byte()) << (8 * i);
    bool fieldDisplay = key & 0x80000000u;
    key &= 0x7FFFFFFFu;
    fuzzsupport::reset();
    fuzzsupport::writeFile("FMCMNTS.DAT", in.rest());

    std::FILE* file = openFile("FMCMNTS.DAT", "rb");
    std::string line;
    if (findStationComment(file, static_cast<long>(key), line)) {
        std::vector<std::string> strips = breakCommentText(commentText(line));
        for (const std::string& s : strips)
            if (s.size() > commentStripWidth) std::abort();
    }
    closeFile(file);

    // The same through the panel's look-up for a station of that number.
    StationRecord record;
    std::string id = std::to_string(key % 1000000);
    record.stationId.fill(' ');
    for (std::size_t i = 0; i < id.size() && i < record.stationId.size(); ++i) record.stationId[i] = id[i];
    appendStation(record);
    viewerState.listCount = viewerState.stationList.listCount;
    viewerState.fieldDisplay = fieldDisplay;
    showStationComments(0);
    closeAllFiles();
    return 0;
}
