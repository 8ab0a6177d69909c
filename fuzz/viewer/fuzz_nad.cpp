// SPDX-License-Identifier: MIT
// nad2783.dat through loadDatumShiftTable, then the shift of a position
// taken from the first eight bytes.
#include <cstring>

#include "fuzz/viewer/fuzz_common.h"
#include "viewer/database/geodesy.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::Pieces in{data, size};
    std::uint8_t raw[8];
    for (std::uint8_t& b : raw) b = in.byte();
    float lat = 0, lon = 0;
    std::memcpy(&lat, raw, 4);
    std::memcpy(&lon, raw + 4, 4);
    fuzzsupport::reset();
    fuzzsupport::writeFile("nad2783.dat", in.rest());
    int n = loadDatumShiftTable();
    if (n > datumShiftCapacity) std::abort();
    applyDatumShift(lat, lon);
    float a = 39.5f, b = 76.5f;
    applyDatumShift(a, b);
    return 0;
}
