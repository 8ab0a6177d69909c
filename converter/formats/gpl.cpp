// SPDX-License-Identifier: MIT
// GPL track files: one 56-byte little-endian record per track point, no header.
//   0 kind (32-bit, written 3)     4 32-bit 0
//   8 latitude (double, north +)  16 longitude (double, EAST +)
//  24, 32, 40 doubles (written 0.0)
//  48 time (32-bit, seconds since 1970, universal time)   52 32-bit 0
// Reading turns each record into a T item line dated in universal time, and
// writing takes each stored track point's date as universal time, so that a
// file read and written again keeps its times in any time zone.
#include "converter/formats/gpl.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/core/le_bytes.h"
#include "converter/core/outfile.h"
#include "converter/core/run.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/text/helpers.h"

using namespace le_bytes;

namespace {

constexpr size_t kRecordSize = 56;
constexpr size_t kRecordsPerBlock = 4096;   // records read or written per file access

// The fields reading a coordinate's printed text back gives (deg, whole and
// ten-thousandths of minutes as format_lat / format_lon set them).
void read_back(int deg, int whole, int frac, double& minutes, double& seconds, double& value) {
    minutes = whole + frac / 10000.0;
    seconds = frac * 60.0 / 10000.0;
    value = deg + minutes / 60.0;
}

// Stores one record as a track point; false when its position is no position.
// The point is stored as reading the item line "T  <lat> <lon> <date>" would
// store it (the position as printed to 1e-4 minute), without that line being
// built and parsed back.
bool store_record(std::span<const uint8_t> rec) {
    double lat = get_f64(rec, 8);
    double lon = -get_f64(rec, 16);
    if (!(std::fabs(lat) <= 90.0) || !(std::fabs(lon) <= 180.0)) return false;   // also NaN
    utc_date_item(static_cast<int64_t>(get_u32(rec, 48)));
    set_lat_fields(lat);   // hemisphere, degrees, minutes and their fraction as printed
    set_lon_fields(lon);
    double lat_value = 0, lon_value = 0;
    read_back(cur_item.lat_deg, cur_item.lat_min, cur_item.lat_frac, cur_item.lat_minutes, cur_item.lat_seconds,
              lat_value);
    read_back(cur_item.lon_deg, cur_item.lon_min, cur_item.lon_frac, cur_item.lon_minutes, cur_item.lon_seconds,
              lon_value);
    cur_item.kind = 'T';
    cur_item.name.clear();
    cur_item.comment.clear();
    cur_item.lowrance_icon = -1;
    cur_item.lat = cur_item.lat_hemi == 'S' ? -lat_value : lat_value;
    cur_item.lon = cur_item.lon_hemi == 'E' ? -lon_value : lon_value;
    push_unnamed_track_point();
    return true;
}

}  // namespace

void read_gpl(std::FILE* file, const std::string& name) {
    if (!file) return;
    std::vector<uint8_t> block(kRecordSize * kRecordsPerBlock);
    size_t held = 0;   // bytes of a record not yet complete are kept at the front
    long skipped = 0;
    for (;;) {
        size_t n = std::fread(block.data() + held, 1, block.size() - held, file);
        if (n == 0) break;
        held += n;
        size_t whole = held - held % kRecordSize;
        for (size_t at = 0; at < whole; at += kRecordSize)
            if (!store_record(std::span(block).subspan(at, kRecordSize))) ++skipped;
        for (size_t i = whole; i < held; ++i) block[i - whole] = block[i];
        held -= whole;
    }
    std::fclose(file);
    // A trailing piece shorter than a record is not a record.
    if (skipped > 0)
        err_printf("File %s: %ld records without a valid position skipped\n",
                   name.c_str(), skipped);
}

namespace {
std::string_view bytes_of(const std::vector<uint8_t>& block) {
    return std::string_view(reinterpret_cast<const char*>(block.data()), block.size());
}
}  // namespace

void write_gpl(const std::string& name) {
    OutFile file;
    if (!outfile_open(file, name)) return;
    std::vector<uint8_t> block;
    block.reserve(kRecordSize * kRecordsPerBlock);
    const long count = store.track_count;
    if (count == 0) return outfile_skip(file);
    for (long i = 1; i <= count; ++i) {
        // The numbers only (the record has no position texts); loading also reads
        // the date text into the date fields.
        load_track_point(i, false);
        // Magnitudes and hemispheres; a zero stays a plain zero, never -0.0.
        double lat = cur_item.lat_hemi == 'S' && cur_item.lat != 0.0 ? -cur_item.lat : cur_item.lat;
        double lon = cur_item.lon_hemi == 'W' && cur_item.lon != 0.0 ? -cur_item.lon : cur_item.lon;
        // The seconds since 1970 of the date as universal time, in 32 bits.
        uint32_t seconds = static_cast<uint32_t>(receiver_seconds(0.0)) +
                           static_cast<uint32_t>(kReceiverEpoch);
        // Straight into the block: the fields at their offsets, the rest 0.
        const size_t at = block.size();
        block.resize(at + kRecordSize);
        uint8_t* rec = block.data() + at;
        std::memset(rec, 0, kRecordSize);
        store_u32(rec, 3);
        store_f64(rec + 8, lat);
        store_f64(rec + 16, lon);
        store_u32(rec + 48, seconds);
        if (block.size() >= kRecordSize * kRecordsPerBlock) {
            outfile_write(file, bytes_of(block));
            block.clear();
        }
    }
    outfile_write(file, bytes_of(block));
    rewind_track_temp();
    outfile_close(file);
}
