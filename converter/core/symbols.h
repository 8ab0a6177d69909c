// SPDX-License-Identifier: MIT
// Map symbol codes (0-56 named, tables of 100) and their translation to and
// from the receivers' symbol numbers.
#pragma once
#include <array>
#include <cstdint>

constexpr int kSymbolCodes = 57;
constexpr int kSymbolTable = 100;

extern const std::array<const char*, kSymbolCodes> symbol_names;
extern const std::array<uint16_t, kSymbolTable> gps45_symbol_table;
extern const std::array<uint16_t, kSymbolTable> gps3_symbol_table;
// The 16-bit symbol numbers of the receivers that announce their layouts
// (waypoint layouts D108, D109, D110).
extern const std::array<uint16_t, kSymbolTable> garmin_symbol_table;

// Receiver number -> map symbol code; default_icon for 0 (gps45) / 18 (gps3),
// -1 when no code sends that number.
int gps45_symbol(int number);
int gps3_symbol(int number);
// Map symbol code -> receiver number; codes outside 0-99 give the table's
// no-equivalent value (0, resp. 18).
int gps45_number(int code);
int gps3_number(int code);
// The same for the 16-bit symbol numbers: default_icon for the waypoint dot
// (18) and for a number that no code stands for; 18 for a code without one.
int garmin_symbol(int number);
int garmin_number(int code);
