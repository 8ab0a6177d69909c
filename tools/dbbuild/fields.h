// SPDX-License-Identifier: MIT
// Conversions of single FCC fields into station record fields, shared by the
// FM and TV readers: call letters, file number and its date, status code,
// service letter, licensee name, community, position, rotation, antenna ID.
// Each returns false with a reason when the field cannot be taken as it is.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/dbbuild/record.h"

namespace dbbuild {

// Why a line is skipped: a short category for the summary and a detail for
// the line's own message.
struct Problem {
    std::string category;
    std::string detail;
};

bool fail(Problem& problem, std::string category, std::string detail);

// Things the builder changed or left out without skipping the record.
struct Notes {
    size_t fileNumbersCut = 0;          // packed form longer than 14 characters
    size_t fileNumbersOther = 0;        // not of the B...-YYYYMMDD... form
    size_t fileNumberDatesBad = 0;      // B form with a date outside 1935..2062
    size_t antennaIdsNotNumbers = 0;    // directional, antenna ID not a number
    size_t directionalWithoutId = 0;    // directional, no antenna ID
    size_t positionsNotShifted = 0;     // NAD83 input with no NAD27 transformation
    size_t callsNotCallSigns = 0;       // study export: a name in the call field, no call kept
};

// Call letters into at most six characters (see the README's mapping);
// deleted is set for the "D"-prefixed call of a deleted facility.
bool convertCall(std::string_view raw, char service, std::string& call, bool& deleted,
                 Problem& problem);
// The same, with the FCC's call sign in full (what the six characters were
// made from; empty for a placeholder or none).
bool convertCall(std::string_view raw, char service, std::string& call, std::string& full,
                 bool& deleted, Problem& problem);

// File number into its 14-character packed form and the record date.
void convertFileNumber(std::string_view raw, std::string& packed, uint16_t& date, Notes& notes);

// FCC status ("LIC", "CP MOD", "VAC" ...) into the three-character code.
std::string convertStatus(std::string_view raw);

// Service codes into the service letter; false for an unknown code.
bool fmServiceLetter(std::string_view code, char& letter);
bool tvServiceLetter(std::string_view code, char& letter);

// Licensee into at most 29 characters of alphabet 2.
std::string convertLongName(std::string_view raw);
// Community into at most 19 printable characters.
std::string convertCommunity(std::string_view raw);
// State or province: one or two letters.
bool convertState(std::string_view raw, std::string& state, Problem& problem);

// Position from hemisphere letters and degrees, minutes, seconds texts.
// All blank (or "-"): no position, quality 'B'. Whole degrees in both: 'G'.
bool convertPosition(std::string_view ns, std::string_view latD, std::string_view latM,
                     std::string_view latS, std::string_view ew, std::string_view lonD,
                     std::string_view lonM, std::string_view lonS, double& lat, double& lon,
                     char& quality, Problem& problem);

// Pattern rotation in degrees into tenths, 0 <= value < 3600; blank gives 0.
bool convertRotation(std::string_view raw, int16_t& tenths, Problem& problem);

// Directional antenna ID: a number, or 0 with a note.
uint32_t convertAntennaId(std::string_view raw, bool directional, Notes& notes);

// Facility ID: a positive number below 10,000,000, or 0 for none ("-", "-1").
bool convertFacilityId(std::string_view raw, uint32_t& id, Problem& problem);

// A number field: absent ("-", blank) gives 0 and false in present.
bool convertNumber(std::string_view raw, const char* name, double& value, bool& present,
                   Problem& problem);

}  // namespace dbbuild
