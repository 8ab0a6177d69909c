// SPDX-License-Identifier: MIT
// The Street Atlas file layout shared by the reader and the writers: the
// process-wide header record, the fixed blocks and the coordinate conversion.
// Used by sa_reader.cpp, sa_writer.cpp, streetatlas.cpp and their tests.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t kSaVersion3 = 0x0100;     // .sa3
constexpr uint16_t kSaVersion4 = 0x0102;     // .sa4 and .sa5
constexpr size_t kSaDisplayBlock = 134;
constexpr size_t kSaItemHead = 13;           // latitude, longitude, serial, flags, extra length
constexpr size_t kSaTripHeader = 44;
constexpr size_t kSaTripRecord = 32;         // start, end and point records of the route section
constexpr size_t kSaMaxLabel = 255;          // the label length is one byte
constexpr uint32_t kSaMaxItems = 0xffff;     // the item count is one word
constexpr uint32_t kSaMaxLinePoints = 0xffff;  // so is the point count of a line item
constexpr double kSaUnitsPerDegree = 8388607.0;
constexpr double kCentreUnset = 1000.0;

// Display block offsets that carry the form (SA3 or SA4/SA5) being written.
constexpr size_t kSaFormWord = 106;          // 04 00 for SA3, 06 00 for SA4/SA5
constexpr size_t kSaChainName1 = 111;        // 'c' for SA3, 'C' for SA4/SA5
constexpr size_t kSaChainName2 = 121;

// The header values that a read SA file replaces and later SA outputs carry.
struct SaHeaderRecord {
    uint16_t version = kSaVersion4;
    std::array<uint8_t, 4> signature{0x4d, 0x3c, 0x2b, 0x1a};
    std::string title = "Doduvedi+";
    uint32_t centre_lat = 0, centre_lon = 0;     // as read; the writer uses the run's centre
    double centre_lat_deg = 0.0, centre_lon_deg = 0.0;
    uint16_t magnitude = 0;                      // as read; the writer uses the run's magnitude
    std::array<uint8_t, kSaDisplayBlock> display{};
    uint16_t word_a = 0x3fff;
    std::array<uint8_t, 8> block_b{0x00, 0x00, 0x05, 0x00, 0x00, 0x02, 0x6c, 0x76};
    std::array<uint8_t, 20> block_c{0x01, 0x00, 0xff, 0x3f, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                    0x01, 0x00, 0x01, 0x00, 0xff, 0x3f, 0x00, 0x00, 0x00, 0x01};
    SaHeaderRecord();
};

// Run-wide state of the Street Atlas module.
struct SaState {
    SaHeaderRecord header;
    uint32_t serial = 0;         // item serial, one counter for the whole run
    int prox_counter = 0;        // numbers the circles read (PROX01 ...)
    long items_expected = 0;     // item count of the file whose header was checked last
};

extern SaState sa_state;
// Back to the state at the start of a run (for tests).
void reset_sa_state();

// Degrees (north and west positive) to an SA coordinate, and back.
uint32_t sa_coord(double degrees);
double sa_degrees(uint32_t value);

// The 44 bytes that open the route section of SA4 and SA5 files.
extern const std::array<uint8_t, kSaTripHeader> sa_trip_header;
