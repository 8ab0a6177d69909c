// SPDX-License-Identifier: MIT
// Inputs found by the viewer's fuzz targets (fuzz/viewer), each fed again
// the way its target feeds it, with what the viewer must do with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "tests/viewer/support.h"
#include "viewer/database/geodesy.h"
#include "viewer/ui/viewer_state.h"

// fuzz_nad: a position far outside the range of int (here -2.34e38 degrees)
// made the cell of the datum shift convert it to int. Such a position now
// falls in cell -32768, which no table entry has, and the shift of the last
// probe applies as for any other cell not in the table.
TEST(FuzzRegressions, DatumCellOfAHugePosition) {
    TempFolder folder;
    writeFile(folder.file("nad2783.dat"), "7541   0.0000123  -0.0000456\n");
    std::vector<DatumShiftEntry> table = parseDatumShiftLines(readFile(folder.file("nad2783.dat")));
    ASSERT_EQ(table.size(), 1u);

    const float values[] = {-2.34193e+38f, 3.0e38f, INFINITY, -INFINITY, NAN};
    for (float lat : values) {
        EXPECT_EQ(datumCellKey(lat, 76.5f), 7500 + (-32768 + 21)) << lat;
        EXPECT_EQ(datumCellKey(39.5f, lat), (-32768 + 63) * 100 + 41) << lat;
        float a = lat, b = 76.5f;
        applyDatumShift(table, a, b);
        EXPECT_FLOAT_EQ(b, 76.5f - 0.0000456f);
    }
    // Positions in the range keep their cells.
    EXPECT_EQ(datumCellKey(39.5f, 76.5f), 7541);
    EXPECT_EQ(datumCellKey(-1e9f, 76.5f), 7500 + (static_cast<std::int16_t>(static_cast<int>(-1e9 - 19.0)) & ~3) + 21);
}
