// SPDX-License-Identifier: MIT
// Station records of TVFMDATA.DTA as the list and the details panel show
// them: the input is cut into 106-byte records (at most 60), each appended to
// the station list; the list is sorted by the first byte's search type and
// every station's details are drawn (with empty comment and antenna files).
#include "fuzz/viewer/fuzz_common.h"
#include "viewer/database/station_list.h"
#include "viewer/ui/details.h"
#include "viewer/ui/list_display.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    fuzzsupport::writeFile("FMCMNTS.DAT", "");
    fuzzsupport::writeFile("FMFXDA.DAT", "");
    fuzzsupport::writeFile("TVDADB.DAT", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return -1;
    fuzzsupport::reset();
    ViewerState& v = viewerState;
    int type = data[0] % 3;
    v.metric = data[0] >> 2 & 1;
    v.locref = (data[0] >> 3 & 3) - 1;
    v.seconds = data[0] >> 5 & 1;
    setActiveReference();
    std::size_t count = (size - 1) / stationRecordSize;
    if (count > 60) count = 60;
    for (std::size_t i = 0; i < count; ++i) {
        std::array<std::uint8_t, stationRecordSize> bytes{};
        std::copy(data + 1 + i * stationRecordSize, data + 1 + (i + 1) * stationRecordSize, bytes.begin());
        appendStation(decodeStationRecord(bytes));
    }
    v.listCount = v.stationList.listCount;
    if (v.listCount == 0) return 0;
    sortStationList(type);
    v.searchType = type;
    drawList();
    for (int i = 0; i < v.listCount; ++i) {
        v.listSelected = i;
        v.listTop = i - i % v.rowsPerPage;
        v.detailsDelay = 0;
        drawStationDetails();
    }
    closeAllFiles();
    return 0;
}
