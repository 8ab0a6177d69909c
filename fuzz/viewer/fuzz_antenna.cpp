// SPDX-License-Identifier: MIT
// FMFXDA.DAT and TVDADB.DAT through the pattern area. The first byte picks
// the file (bit 0: TV) and the field display (bit 1), the next 106 bytes are
// the highlighted station's record (its antenna make, model, rotation and
// power), the rest is the antenna file; its record count is its number of
// lines, as the start-up counts it.
//
// A search by halving that misses too often ends the viewer ("Couldn't find
// antenna entry."), as does a failing seek; the harness runs the look-up
// first and leaves such inputs out of the drawing.
#include <algorithm>

#include "fuzz/viewer/fuzz_common.h"
#include "viewer/antenna/pattern.h"
#include "viewer/database/station_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + stationRecordSize) return -1;
    fuzzsupport::Pieces in{data, size};
    std::uint8_t flags = in.byte();
    std::array<std::uint8_t, stationRecordSize> bytes{};
    for (std::uint8_t& b : bytes) b = in.byte();
    std::string file = in.rest();
    bool tv = flags & 1;
    const AntennaFileLayout& layout = tv ? tvAntennaLayout : fmAntennaLayout;

    fuzzsupport::reset();
    fuzzsupport::writeFile(layout.fileName, file);
    fuzzsupport::writeFile(tv ? fmAntennaLayout.fileName : tvAntennaLayout.fileName, "");
    ViewerState& v = viewerState;
    std::int32_t lines = static_cast<std::int32_t>(std::count(file.begin(), file.end(), '\n'));
    (tv ? v.databaseCounts.tvAntennaCount : v.databaseCounts.fmAntennaCount) = lines;

    StationRecord record = decodeStationRecord(bytes);
    std::string make = unpackedText(&record.antennaMake, 1, 3);
    std::string model = unpackedText(record.antennaModel.data(), 5, 14);
    std::FILE* f = openFile(layout.fileName, "rb");
    std::string found;
    AntennaSearch result = findAntennaRecord(f, layout, lines, make + model, found);
    closeFile(f);
    if (result == AntennaSearch::found) {
        PatternTable table{};
        buildPatternTable(found, layout, record.patternRotation, table);
        fillPatternGaps(table);
        float minimum = 0, mean = 0;
        patternStatistics(table, minimum, mean);
        softenLobes(table);
    }
    if (result == AntennaSearch::tooManyMisses || result == AntennaSearch::seekFailed) return 0;

    appendStation(record);
    v.listCount = v.stationList.listCount;
    v.patternKind = tv ? 3 : 1 + (flags >> 2 & 1);
    v.fieldDisplay = (flags >> 1) & 1;
    v.fieldAzimuth = flags % 180;
    v.referenceAzimuth = static_cast<float>(flags) * 1.5f;
    drawAntennaPattern();
    closeAllFiles();
    return 0;
}
