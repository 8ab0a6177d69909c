// SPDX-License-Identifier: MIT
// The station record of TVFMDATA.DTA as the builder writes it: the fields the
// readers derive from the FCC's records (Station), the two packed encodings
// (three characters a 16-bit word, the 16-bit date) and the 106-byte record.
// Used by the FCC readers (which fill a Station) and by the builder.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dbbuild {

constexpr size_t kRecordSize = 106;
constexpr size_t kMaxRecords = 65536;   // record numbers are unsigned 16-bit

using RecordBytes = std::array<uint8_t, kRecordSize>;

// One station as it goes into the database. Text fields hold only characters
// their encoding can carry (the readers see to it); lengths are the field sizes
// or less, shorter texts are padded with spaces.
struct Station {
    uint32_t stationId = 0;        // FCC facility ID; 0 writes a blank field
    char coordQuality = ' ';       // ' ' usable, 'B' none given, 'G' whole degrees only
    bool fm = false;
    int channel = 0;               // FM 200..300, TV 1..90
    std::string classOffset;       // FM class ("A", "C3"); TV offset character or empty
    std::string community;         // up to 19 characters
    std::string state;             // up to 2 characters
    std::string call;              // up to 6, alphabet 1
    std::string fullCall;          // the FCC's call sign as it writes it ("" none)
    float latitude = 0;            // NAD27 degrees, north positive
    float longitude = 0;           // NAD27 degrees, west positive
    float erpKw = 0;
    int16_t haatM = 0;
    int16_t amslM = 0;
    std::string status;            // 3 characters, alphabet 1
    std::string fileNumber;        // up to 14, alphabet 1, packed form
    uint16_t date = 0;             // packed date, 0 none
    char service = ' ';            // M V B X A R S L C
    char antennaKind = ' ';        // ' ' non-directional, 'D' FM directional, 'V' TV directional
    char polarisation = ' ';       // H V C E or ' '
    std::string longName;          // up to 29 characters, alphabet 2
    uint32_t antennaId = 0;        // FCC directional antenna ID, 0 none
    int16_t rotationTenths = 0;    // pattern rotation, tenths of a degree
};

// The channel byte: TV channel number, or FM channel - 100.
uint8_t channelCode(const Station& s);

// Packing: character codes of the two alphabets (-1 when not carried).
int alphabet1Code(char c);
int alphabet2Code(char c);
bool fitsAlphabet1(std::string_view text);
// Packs the text, padded with spaces to 3 * words characters (longer texts are
// cut), into words; false when a character is not in the alphabet (1 or 2).
bool packText(std::string_view text, int alphabet, uint16_t* words, size_t wordCount);
// Packed date; 0 when the year is outside 1935..2062 or month/day invalid.
uint16_t packDate(int year, int month, int day);

// Antenna make and model keys of a directional antenna ID: "FCC" and
// "ID<number>" padded to 14; the pattern files are keyed the same way.
std::string antennaMake(uint32_t antennaId);
std::string antennaModel(uint32_t antennaId);

// Little-endian helpers.
void put_u16(uint8_t* p, uint16_t v);
void put_i16(uint8_t* p, int16_t v);
void put_u32(uint8_t* p, uint32_t v);
void put_f32(uint8_t* p, float v);

// The FCC's call sign beside the six characters of the record: the spare
// words at bytes 62 and 88 hold what follows the call letters (trailing
// blanks cut) in the FCC's call, packed in alphabet 1 (up to six characters:
// "WBAL" + "-TV", "KATA-C" + "D"); kFullCallStored in the first word when
// the FCC's call is the call letters themselves; both 0 when the FCC's call
// is unknown or does not fit.
constexpr uint16_t kFullCallStored = 0xFFFF;
void callTail(const Station& s, uint16_t tail[2]);

// The 106-byte record; false when a text does not fit its alphabet (a fault of
// the reader, never of the input).
bool encodeRecord(const Station& s, RecordBytes& out);

}  // namespace dbbuild
