// SPDX-License-Identifier: MIT
// NAD27 and NAD83 through PROJ: the shift table nad2783.dat (one line a
// 4-degree cell, the shift at the cell's centre) and the conversion of NAD83
// input positions to the NAD27 of the station records. Used by the builder and
// by the TV CSV reader.
#pragma once
#include <string>
#include <vector>

struct pj_ctx;
struct PJconsts;

namespace dbbuild {

struct Station;

// The PROJ context and the NAD27 -> NAD83 operation (no ballpark fallback:
// a place that no real transformation covers is reported, not shifted by 0).
struct Datum {
    pj_ctx* context = nullptr;
    PJconsts* operation = nullptr;
    std::string description;     // PROJ version and the operations used
    Datum() = default;
    Datum(const Datum&) = delete;
    Datum& operator=(const Datum&) = delete;
    ~Datum();
};

bool openDatum(Datum& datum, std::string& error);

// NAD27 -> NAD83 shift at a point (degrees, north and west positive); false
// when no transformation covers it.
bool datumShift(Datum& datum, double latN, double lonW, double& dLat, double& dLonW);
// NAD83 position to NAD27 in place; false (position unchanged) when not covered.
bool nad83ToNad27(Datum& datum, double& latN, double& lonW);

// The viewer's cell key of a position: (centre longitude) * 100 + centre latitude.
int datumCellKey(float latN, float lonW, int& centreLat, int& centreLon);

struct DatumTableReport {
    size_t cellsWithStations = 0;
    size_t cellsWritten = 0;
    size_t cellsNotCovered = 0;      // no transformation at the cell centre
    size_t cellsOverLimit = 0;       // beyond the table's 150 lines
    size_t stationsInDroppedCells = 0;
};

constexpr size_t kMaxDatumCells = 150;

// nad2783.dat for the cells that hold stations with usable positions (the 150
// holding most stations when there are more), in ascending key order.
bool buildDatumTable(Datum& datum, const std::vector<Station>& stations, std::string& out,
                     DatumTableReport& report, std::string& error);

}  // namespace dbbuild
