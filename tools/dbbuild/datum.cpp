// SPDX-License-Identifier: MIT
#include "tools/dbbuild/datum.h"

#include <proj.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/dbbuild/record.h"
#include "tools/dbbuild/text.h"

namespace dbbuild {

Datum::~Datum()
{
    if (operation)
        proj_destroy(operation);
    if (context)
        proj_context_destroy(context);
}

bool openDatum(Datum& datum, std::string& error)
{
    datum.context = proj_context_create();
    if (!datum.context) {
        error = "PROJ: cannot create a context";
        return false;
    }
    proj_log_level(datum.context, PJ_LOG_NONE);
    proj_context_set_enable_network(datum.context, 0);
    PJ* nad27 = proj_create(datum.context, "EPSG:4267");
    PJ* nad83 = proj_create(datum.context, "EPSG:4269");
    PJ* op = nullptr;
    if (nad27 && nad83) {
        const char* const options[] = {"ALLOW_BALLPARK=NO", nullptr};
        op = proj_create_crs_to_crs_from_pj(datum.context, nad27, nad83, nullptr, options);
    }
    if (nad27)
        proj_destroy(nad27);
    if (nad83)
        proj_destroy(nad83);
    if (!op) {
        error = "PROJ: no NAD27 to NAD83 transformation (is proj.db of proj-data installed?)";
        return false;
    }
    // Longitude first, latitude second, in degrees.
    datum.operation = proj_normalize_for_visualization(datum.context, op);
    proj_destroy(op);
    if (!datum.operation) {
        error = "PROJ: cannot order the axes of the NAD27 to NAD83 transformation";
        return false;
    }
    PJ_INFO info = proj_info();
    datum.description = format("PROJ %s", info.version);
    return true;
}

static bool transform(Datum& datum, PJ_DIRECTION direction, double& latN, double& lonW)
{
    if (!datum.operation)
        return false;
    PJ_COORD in = proj_coord(-lonW, latN, 0, 0);
    proj_errno_reset(datum.operation);
    PJ_COORD out = proj_trans(datum.operation, direction, in);
    if (proj_errno(datum.operation) != 0 || !std::isfinite(out.lp.lam) ||
        !std::isfinite(out.lp.phi) || out.lp.lam == HUGE_VAL)
        return false;
    latN = out.lp.phi;
    lonW = -out.lp.lam;
    return true;
}

bool datumShift(Datum& datum, double latN, double lonW, double& dLat, double& dLonW)
{
    double lat = latN, lon = lonW;
    if (!transform(datum, PJ_FWD, lat, lon))
        return false;
    dLat = lat - latN;
    dLonW = lon - lonW;
    return true;
}

bool nad83ToNad27(Datum& datum, double& latN, double& lonW)
{
    double lat = latN, lon = lonW;
    if (!transform(datum, PJ_INV, lat, lon))
        return false;
    latN = lat;
    lonW = lon;
    return true;
}

int datumCellKey(float latN, float lonW, int& centreLat, int& centreLon)
{
    // Truncation toward zero, then the two lowest bits cleared, as the viewer
    // computes it.
    int lo = static_cast<int>(static_cast<double>(lonW) - 61.0);
    int la = static_cast<int>(static_cast<double>(latN) - 19.0);
    centreLon = (lo & ~3) + 63;
    centreLat = (la & ~3) + 21;
    return centreLon * 100 + centreLat;
}

bool buildDatumTable(Datum& datum, const std::vector<Station>& stations, std::string& out,
                     DatumTableReport& report, std::string& error)
{
    struct Cell { int lat = 0, lon = 0; size_t stations = 0; double dLat = 0, dLon = 0; };
    std::map<int, Cell> cells;
    for (const Station& s : stations) {
        if (s.coordQuality == 'B' || s.coordQuality == 'G')
            continue;
        int clat, clon;
        int key = datumCellKey(s.latitude, s.longitude, clat, clon);
        Cell& c = cells[key];
        c.lat = clat;
        c.lon = clon;
        ++c.stations;
    }
    report.cellsWithStations = cells.size();
    std::vector<std::pair<int, Cell>> covered;
    for (auto& [key, c] : cells) {
        if (key < -32768 || key > 32767 ||
            !datumShift(datum, c.lat, c.lon, c.dLat, c.dLon)) {
            ++report.cellsNotCovered;
            continue;
        }
        covered.emplace_back(key, c);
    }
    if (covered.size() > kMaxDatumCells) {
        std::stable_sort(covered.begin(), covered.end(), [](const auto& a, const auto& b) {
            return a.second.stations > b.second.stations;
        });
        for (size_t i = kMaxDatumCells; i < covered.size(); ++i)
            report.stationsInDroppedCells += covered[i].second.stations;
        report.cellsOverLimit = covered.size() - kMaxDatumCells;
        covered.resize(kMaxDatumCells);
        std::sort(covered.begin(), covered.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    out.clear();
    for (const auto& [key, c] : covered) {
        // Key from offset 0, latitude shift from offset 7, longitude shift
        // from offset 18; the viewer reads each number from its offset.
        std::string line = format("%-6d %10.7f %10.7f\n", key, c.dLat, c.dLon);
        if (line.size() > 49 || line[6] != ' ' || line[17] != ' ') {
            error = "nad2783.dat: line \"" + line.substr(0, line.size() - 1) +
                    "\" would not fit the viewer's 50-byte line buffer and columns";
            return false;
        }
        out += line;
    }
    report.cellsWritten = covered.size();
    return true;
}

}  // namespace dbbuild
