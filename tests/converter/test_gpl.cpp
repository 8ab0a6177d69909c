// SPDX-License-Identifier: MIT
// GPL track files: records assembled here byte by byte from the 56-byte
// layout (kind, latitude and longitude doubles with east positive, the time
// in seconds since 1970), read into the store and written back from it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/core/item.h"
#include "converter/core/settings.h"
#include "converter/core/store.h"
#include "converter/formats/gpl.h"
#include "test_support.h"

namespace {

constexpr uint32_t kMay28 = 864848644;    // 1997-05-28 19:44:04 UTC
constexpr uint32_t kFeb03 = 981173106;    // 2001-02-03 04:05:06 UTC

void le(std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// One record as the layout gives it; `kind` and the unused fields may be set
// to show that the reader ignores them.
std::string record(double lat, double lon_east, uint32_t time, uint32_t kind = 3, double unused = 0.0) {
    std::string r;
    le(r, kind, 4);
    le(r, 0, 4);
    le(r, std::bit_cast<uint64_t>(lat), 8);
    le(r, std::bit_cast<uint64_t>(lon_east), 8);
    for (int i = 0; i < 3; ++i) le(r, std::bit_cast<uint64_t>(unused), 8);
    le(r, time, 4);
    le(r, 0, 4);
    return r;
}

struct Decoded {
    uint32_t kind, zero1, zero2;
    double lat, lon, d1, d2, d3;
    uint32_t time;
};

uint64_t get(const std::string& s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

std::vector<Decoded> decode(const std::string& file) {
    std::vector<Decoded> out;
    for (size_t at = 0; at + 56 <= file.size(); at += 56) {
        out.push_back({static_cast<uint32_t>(get(file, at, 4)), static_cast<uint32_t>(get(file, at + 4, 4)),
                       static_cast<uint32_t>(get(file, at + 52, 4)),
                       std::bit_cast<double>(get(file, at + 8, 8)), std::bit_cast<double>(get(file, at + 16, 8)),
                       std::bit_cast<double>(get(file, at + 24, 8)), std::bit_cast<double>(get(file, at + 32, 8)),
                       std::bit_cast<double>(get(file, at + 40, 8)), static_cast<uint32_t>(get(file, at + 48, 4))});
    }
    return out;
}

std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void set_tz(const char* zone) {
    if (zone) setenv("TZ", zone, 1);
    else unsetenv("TZ");
    tzset();
}

struct Point {
    char lat_hemi;
    int lat_deg, lat_min, lat_frac;
    char lon_hemi;
    int lon_deg, lon_min, lon_frac;
    std::string date;
    bool new_track;
};

std::vector<Point> loaded_tracks() {
    std::vector<Point> out;
    for (long i = 1; i <= store.track_count; ++i) {
        store.new_segment = false;
        load_track_point(i);
        out.push_back({cur_item.lat_hemi, cur_item.lat_deg, cur_item.lat_min, cur_item.lat_frac,
                       cur_item.lon_hemi, cur_item.lon_deg, cur_item.lon_min, cur_item.lon_frac,
                       cur_item.date_text, store.new_segment});
    }
    rewind_track_temp();
    return out;
}

class Gpl : public testing::Test {
protected:
    std::filesystem::path dir, start_dir;
    std::string saved_tz;
    bool had_tz = false;
    void SetUp() override {
        start_dir = std::filesystem::current_path();
        if (const char* tz = std::getenv("TZ")) saved_tz = tz, had_tz = true;
        reset_converter_state();
        errors_fatal = 0;
        set_tz("UTC");
        dir = std::filesystem::temp_directory_path() /
              ("qarn-gpl-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::filesystem::current_path(start_dir);
        reset_converter_state();
        set_tz(had_tz ? saved_tz.c_str() : nullptr);
        std::filesystem::remove_all(dir);
    }
    void read_bytes(const std::string& bytes) {
        run.cur_input_name = (dir / "in.gpl").string();
        std::ofstream(run.cur_input_name, std::ios::binary) << bytes;
        read_gpl(std::fopen(run.cur_input_name.c_str(), "rb"), run.cur_input_name);
    }
    std::string write_file(const std::string& name = "out.gpl") {
        run.cur_output_name = (dir / name).string();
        write_gpl(run.cur_output_name);
        return slurp(run.cur_output_name);
    }
};

TEST_F(Gpl, RecordBecomesTrackPointInUniversalTime) {
    // The kind and the unused doubles are ignored; longitude is east positive.
    read_bytes(record(40.5, -77.25, kMay28, 99, 123.0));
    auto pts = loaded_tracks();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].lat_hemi, 'N');
    EXPECT_EQ(pts[0].lat_deg, 40);
    EXPECT_EQ(pts[0].lat_min, 30);
    EXPECT_EQ(pts[0].lon_hemi, 'W');
    EXPECT_EQ(pts[0].lon_deg, 77);
    EXPECT_EQ(pts[0].lon_min, 15);
    EXPECT_EQ(pts[0].date, "Wed May 28 19:44:04 1997");
    EXPECT_TRUE(pts[0].new_track);   // the first track point of the run

    // Universal time in any zone, as the writer takes the dates.
    reset_converter_state();
    set_tz("EST5EDT,M4.1.0,M10.5.0");
    read_bytes(record(40.5, -77.25, kMay28));
    EXPECT_EQ(loaded_tracks()[0].date, "Wed May 28 19:44:04 1997");
}

TEST_F(Gpl, ReadAndWrittenAgainInAnotherZoneTheFileIsTheSame) {
    std::string bytes = record(40.5, -77.25, kMay28) + record(-33.5, 151.25, kFeb03);
    for (const char* zone : {"UTC", "EST5EDT,M4.1.0,M10.5.0", "JST-9"}) {
        reset_converter_state();
        set_tz(zone);
        read_bytes(bytes);
        EXPECT_EQ(write_file(), bytes) << zone;
    }
}

TEST_F(Gpl, WholeRecordsOnlyAndPointsContinueTheTrack) {
    std::string two = record(40.5, -77.25, kMay28) + record(-33.5, 151.25, kFeb03);
    struct Case { size_t size; size_t points; } cases[] = {{112, 2}, {111, 1}, {57, 1}, {55, 0}, {0, 0}};
    for (const auto& c : cases) {
        reset_converter_state();
        read_bytes(two.substr(0, c.size));
        EXPECT_EQ(store.track_count, static_cast<long>(c.points)) << c.size;
    }
    // A second file goes on with the same track: no new track starts.
    reset_converter_state();
    read_bytes(two);
    read_bytes(two);
    auto pts = loaded_tracks();
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_TRUE(pts[0].new_track);
    for (size_t i = 1; i < pts.size(); ++i) EXPECT_FALSE(pts[i].new_track) << i;
    EXPECT_EQ(pts[1].lat_hemi, 'S');
    EXPECT_EQ(pts[1].lon_hemi, 'E');
    EXPECT_EQ(pts[1].date, "Sat Feb 03 04:05:06 2001");
}

TEST_F(Gpl, RecordsWithoutAPositionAreSkippedWithAMessage) {
    const double nan = std::bit_cast<double>(0x7ff8000000000000ULL);
    std::string bytes = record(40.5, -77.25, kMay28) + record(nan, 0.0, kMay28) +
                        record(1e300, 0.0, kMay28) + record(10.0, -181.0, kMay28) +
                        record(-33.5, 151.25, kFeb03);
    testing::internal::CaptureStderr();
    read_bytes(bytes);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "File " + run.cur_input_name + ": 3 records without a valid position skipped\n");
    EXPECT_EQ(store.track_count, 2);
}

TEST_F(Gpl, WriterFillsTheRecordsFromTheStoredPoints) {
    store_item_line("T  N40 30.0000 W077 15.0000 Wed May 28 19:44:04 1997");
    store_item_line("T  S33 30.0000 E151 15.0000 Sat Feb 03 04:05:06 2001");
    auto recs = decode(write_file());
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].lat, 40.5);
    EXPECT_EQ(recs[0].lon, -77.25);
    EXPECT_EQ(recs[0].time, kMay28);
    EXPECT_EQ(recs[1].lat, -33.5);
    EXPECT_EQ(recs[1].lon, 151.25);
    EXPECT_EQ(recs[1].time, kFeb03);
    for (const auto& r : recs) {
        EXPECT_EQ(r.kind, 3u);
        EXPECT_EQ(r.zero1 | r.zero2, 0u);
        EXPECT_EQ(r.d1, 0.0);
        EXPECT_EQ(r.d2, 0.0);
        EXPECT_EQ(r.d3, 0.0);
    }
    // The date is taken as universal time, whatever the local zone.
    set_tz("EST5EDT,M4.1.0,M10.5.0");
    EXPECT_EQ(decode(write_file("local.gpl"))[0].time, kMay28);
}

TEST_F(Gpl, WriteThenReadGivesTheSamePoints) {
    // Through the track temp file as well: every pass reads it from the start.
    for (bool temp_file : {false, true}) {
        reset_converter_state();
        std::filesystem::current_path(dir);
        if (temp_file) {
            run.track_capacity = 0;
            ASSERT_TRUE(open_track_temp_for_writing());
        }
        const char* lines[] = {"T  N40 30.1234 W077 15.5678 Wed May 28 19:44:04 1997",
                               "N  New Track Start",
                               "T  S00 00.0001 E000 00.0001 Sat Feb 03 04:05:06 2001",
                               "T  N89 59.9999 E179 59.9999 Fri Dec 31 23:59:59 2038"};
        for (const char* l : lines) store_item_line(l);
        if (temp_file) reopen_track_temp_for_reading();
        auto before = loaded_tracks();
        std::string first = write_file("a.gpl");
        EXPECT_EQ(write_file("b.gpl"), first) << "second pass differs, temp file " << temp_file;
        ASSERT_EQ(first.size(), 3 * 56u);
        EXPECT_EQ(decode(first)[2].time, 2177452799u);   // past 2038: the full 32 bits

        close_and_remove_track_temp();
        store = ItemStore{};
        cur_item = Item{};
        run.track_capacity = 4096;
        read_bytes(first);
        auto after = loaded_tracks();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].lat_hemi, before[i].lat_hemi) << i;
            EXPECT_EQ(after[i].lat_deg, before[i].lat_deg) << i;
            EXPECT_EQ(after[i].lat_min, before[i].lat_min) << i;
            EXPECT_EQ(after[i].lat_frac, before[i].lat_frac) << i;
            EXPECT_EQ(after[i].lon_hemi, before[i].lon_hemi) << i;
            EXPECT_EQ(after[i].lon_deg, before[i].lon_deg) << i;
            EXPECT_EQ(after[i].lon_min, before[i].lon_min) << i;
            EXPECT_EQ(after[i].lon_frac, before[i].lon_frac) << i;
            EXPECT_EQ(after[i].date, before[i].date) << i;
        }
    }
}

}  // namespace

namespace {

// Positions at the limits of a position and at zero of either sign: the track
// point each record gives, and the record that point is written back as.
TEST_F(Gpl, PositionsAtTheLimitsAndNegativeZero) {
    const double above90 = std::nextafter(90.0, 91.0), above180 = std::nextafter(180.0, 181.0);
    struct Row {
        double lat, lon_east;
        bool kept;
        const char* lat_text;   // hemisphere, degrees, minutes.fraction as stored
        const char* lon_text;
        double lat_out, lon_out;   // written back (a zero always +0.0)
    } rows[] = {
        {90.0, 0.0, true, "N90 00.0000", "W000 00.0000", 90.0, 0.0},
        {-90.0, 0.0, true, "S90 00.0000", "W000 00.0000", -90.0, 0.0},
        {0.0, 180.0, true, "N00 00.0000", "E180 00.0000", 0.0, 180.0},
        {0.0, -180.0, true, "N00 00.0000", "W180 00.0000", 0.0, -180.0},
        {-90.0, -180.0, true, "S90 00.0000", "W180 00.0000", -90.0, -180.0},
        {above90, 0.0, false, "", "", 0, 0},
        {-above90, 0.0, false, "", "", 0, 0},
        {0.0, above180, false, "", "", 0, 0},
        {0.0, -above180, false, "", "", 0, 0},
        {-0.0, -0.0, true, "N00 00.0000", "W000 00.0000", 0.0, 0.0},
        {-0.0, 0.0, true, "N00 00.0000", "W000 00.0000", 0.0, 0.0},
        // Below zero by less than the printed places: a zero, stored as such.
        {-1e-9, 1e-9, true, "N00 00.0000", "W000 00.0000", 0.0, 0.0},
    };
    std::string bytes;
    for (const Row& r : rows) bytes += record(r.lat, r.lon_east, kMay28);
    testing::internal::CaptureStderr();
    read_bytes(bytes);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "File " + run.cur_input_name + ": 4 records without a valid position skipped\n");
    auto text = [](char hemi, int deg, int min, int frac, bool lat) {
        char buf[32];
        std::snprintf(buf, sizeof buf, lat ? "%c%02d %02d.%04d" : "%c%03d %02d.%04d", hemi, deg, min, frac);
        return std::string(buf);
    };
    auto pts = loaded_tracks();
    auto recs = decode(write_file());
    ASSERT_EQ(pts.size(), recs.size());
    size_t at = 0;
    for (const Row& r : rows) {
        if (!r.kept) continue;
        SCOPED_TRACE(std::to_string(r.lat) + " " + std::to_string(r.lon_east));
        ASSERT_LT(at, pts.size());
        const Point& p = pts[at];
        EXPECT_EQ(text(p.lat_hemi, p.lat_deg, p.lat_min, p.lat_frac, true), r.lat_text);
        EXPECT_EQ(text(p.lon_hemi, p.lon_deg, p.lon_min, p.lon_frac, false), r.lon_text);
        // Bit for bit: a zero is written as +0.0, never -0.0.
        EXPECT_EQ(std::bit_cast<uint64_t>(recs[at].lat), std::bit_cast<uint64_t>(r.lat_out)) << recs[at].lat;
        EXPECT_EQ(std::bit_cast<uint64_t>(recs[at].lon), std::bit_cast<uint64_t>(r.lon_out)) << recs[at].lon;
        ++at;
    }
    EXPECT_EQ(at, pts.size());
}

}  // namespace
