// SPDX-License-Identifier: MIT
#include "converter/core/symbols.h"

#include "converter/core/settings.h"

const std::array<const char*, kSymbolCodes> symbol_names = {
    "Agricultural",     "Airport",         "Amusement",      "Arrow, Down",
    "Arrow, Left",      "Arrow, Right",    "Arrow, Up",      "Bank",
    "Beach",            "Boat Ramp",       "Campground",     "Cemetary",
    "Circle",           "Construction",    "Cross",          "Delivery Stop",
    "Diamond",          "Doctor/Dentist",  "Education",      "Emergency",
    "Fishing",          "Fuel",            "Golf Course",    "Government Building",
    "Historic Site",    "Home",            "Industrial",     "Information",
    "Library",          "Lodging",         "Mountain",       "National capitol",
    "One Way Down",     "One Way Left",    "One Way Right",  "One Way Up",
    "Park",             "Parking",         "Phone",          "Picnic",
    "Post Office",      "Power",           "Religious Star", "Religious Cross",
    "Restaurant",       "Sports",          "Square",         "Star",
    "State Capitol",    "Stop Sign",       "Triangle Down",  "Triangle Up",
    "Zoo",              "Bike",            "Bridge",         "Church",
    "Police"};

namespace {
constexpr uint16_t kGps45None = 0;
constexpr uint16_t kGps3None = 18;

// Codes 0-56 as listed; codes 57-99 carry the table's no-equivalent value.
template <size_t N>
constexpr std::array<uint16_t, kSymbolTable> make_table(const uint16_t (&named)[N], uint16_t none) {
    static_assert(N == kSymbolCodes);
    std::array<uint16_t, kSymbolTable> table{};
    for (size_t i = 0; i < kSymbolTable; ++i) table[i] = i < N ? named[i] : none;
    return table;
}

constexpr uint16_t kGps45Named[kSymbolCodes] = {
    13, 0, 0, 0, 15, 0, 0, 0, 0, 5,     //  0- 9
    11, 9, 0, 12, 0, 3, 0, 0, 0, 14,    // 10-19
    4, 2, 10, 0, 0, 1, 0, 0, 0, 0,      // 20-29
    0, 0, 0, 0, 7, 0, 0, 0, 0, 0,       // 30-39
    0, 0, 0, 0, 0, 0, 0, 0, 0, 8,       // 40-49
    0, 6, 0, 0, 0, 0, 0};               // 50-56

constexpr uint16_t kGps3Named[kSymbolCodes] = {
    171, 0x400A, 13, 154, 0x2004, 0x4009, 0x4007, 6, 163, 150,          //  0- 9
    151, 14, 0x2006, 0x4005, 0x2007, 170, 0x4006, 162, 1, 156,          // 10-19
    7, 8, 0x2005, 152, 18, 10, 0x4004, 18, 18, 153,                     // 20-29
    161, 0x4008, 18, 0x4012, 19, 18, 159, 158, 155, 160,                // 30-39
    18, 18, 0x2008, 18, 11, 169, 18, 21, 18, 157,                       // 40-49
    0x400B, 0, 172, 18, 164, 18, 18};                                   // 50-56

// The 16-bit symbol numbers of the newer waypoint layouts (D108 and later),
// as Garmin's published device interface document enumerates them
// (Symbol_Type): marine 0-37, user 150-193, land 8192-8256, aviation
// 16384-16402. Each named code takes the number of the receiver symbol of the
// same meaning; a code without one sends the waypoint dot (18).
constexpr uint16_t kGarminNone = 18;   // sym_wpt_dot
constexpr uint16_t kGarminNamed[kSymbolCodes] = {
    18, 16384, 8204, 18, 18, 18, 18, 6, 8244, 150,                    //  0- 9
    151, 8235, 18, 18, 18, 18, 2, 156, 8216, 166,                    // 10-19
    7, 8, 8197, 8237, 8239, 10, 18, 157, 18, 173,                    // 20-29
    8246, 8203, 18, 18, 18, 18, 159, 158, 155, 160,                  // 30-39
    8214, 18, 18, 18, 11, 169, 15, 18, 18, 18,                       // 40-49
    18, 18, 8219, 18, 8233, 8236, 8249};                             // 50-56

// Receiver symbols that no code sends but whose meaning a code has: the
// other colours of a diamond or square, a dot, a stadium, a museum, fast food.
struct SymbolAlias { uint16_t number; int code; };
constexpr SymbolAlias kGarminAliases[] = {
    {3, 16}, {16, 46}, {36, 12}, {8217, 45}, {8211, 24}, {8208, 44}};

// Smallest code whose table entry is `number`; -1 when there is none.
int find_code(const std::array<uint16_t, kSymbolTable>& table, int number) {
    for (int code = 0; code < kSymbolTable; ++code)
        if (table[static_cast<size_t>(code)] == number) return code;
    return -1;
}
}  // namespace

const std::array<uint16_t, kSymbolTable> gps45_symbol_table = make_table(kGps45Named, kGps45None);
const std::array<uint16_t, kSymbolTable> gps3_symbol_table = make_table(kGps3Named, kGps3None);
const std::array<uint16_t, kSymbolTable> garmin_symbol_table = make_table(kGarminNamed, kGarminNone);

int gps45_symbol(int number) {
    if (number == kGps45None) return run.default_icon;
    return find_code(gps45_symbol_table, number);
}

int gps3_symbol(int number) {
    if (number == kGps3None) return run.default_icon;
    return find_code(gps3_symbol_table, number);
}

int gps45_number(int code) {
    if (code < 0 || code >= kSymbolTable) return kGps45None;
    return gps45_symbol_table[static_cast<size_t>(code)];
}

int gps3_number(int code) {
    if (code < 0 || code >= kSymbolTable) return kGps3None;
    return gps3_symbol_table[static_cast<size_t>(code)];
}

int garmin_symbol(int number) {
    if (number == kGarminNone) return run.default_icon;
    int code = find_code(garmin_symbol_table, number);
    if (code >= 0) return code;
    for (const SymbolAlias& a : kGarminAliases)
        if (a.number == number) return a.code;
    return run.default_icon;
}

int garmin_number(int code) {
    if (code < 0 || code >= kSymbolTable) return kGarminNone;
    return garmin_symbol_table[static_cast<size_t>(code)];
}
