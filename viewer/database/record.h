// SPDX-License-Identifier: MIT
// The station record of TVFMDATA.DTA (106 bytes, little-endian) and its
// decoding helpers: packed text in two alphabets, the FM/TV rule, the FM
// frequency, the packed date and its sort number, and the status and kind
// tables. Used by the searches, the station list, the list and details
// panels, the antenna pattern and the map export.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr int stationRecordSize = 106;

struct StationRecord {
    std::array<char, 7> stationId{};  // ASCII digits, space-padded
    char coordQuality = ' ';           // "B" bad, "G" unreliable
    std::uint8_t channelCode = 0;      // 1..90 TV channel; 91..255 FM, channel = code + 100
    std::array<char, 2> classOffset{};
    std::array<char, 19> community{};
    std::array<char, 2> state{};
    std::array<std::uint16_t, 2> callLetters{};  // packed, alphabet 1
    float latitude = 0;                          // degrees, north positive
    float longitude = 0;                         // degrees, west positive
    float erpKw = 0;
    std::int16_t haatM = 0;
    std::uint16_t status = 0;                     // packed, alphabet 1
    std::array<std::uint16_t, 5> fileNumber{};    // packed, alphabet 1
    std::uint16_t spare62 = 0;
    std::uint16_t kind = 0;                       // packed, alphabet 1
    std::array<std::uint16_t, 10> longName{};     // packed, alphabet 2
    std::uint16_t date = 0;                       // packed date, 0 = none
    std::uint16_t spare88 = 0;
    std::int16_t amslM = 0;
    std::uint16_t antennaMake = 0;                // packed, alphabet 1
    std::array<std::uint16_t, 5> antennaModel{};  // packed, alphabet 1
    std::int16_t patternRotation = 0;             // tenths of a degree
};

// Little-endian fields.
std::uint16_t getU16(const std::uint8_t* bytes);
std::int16_t getI16(const std::uint8_t* bytes);
float getF32(const std::uint8_t* bytes);
void putU16(std::uint8_t* bytes, std::uint16_t value);
void putF32(std::uint8_t* bytes, float value);

// The record's fields from its 106 bytes, and back.
StationRecord decodeStationRecord(const std::array<std::uint8_t, stationRecordSize>& bytes);
std::array<std::uint8_t, stationRecordSize> encodeStationRecord(const StationRecord& record);

// Seeks the open TVFMDATA.DTA to 106 x recordNumber and reads one record.
// Returns false when fewer than 106 bytes could be read; seekFailed is set
// when the seek itself failed (the caller's fatal message).
bool readStationRecord(std::FILE* file, std::uint32_t recordNumber, StationRecord& record, bool* seekFailed = nullptr);

// Decodes wordCount packed words (three characters each) into dest, writing
// at most maxChars characters and no terminator. alphabet is 1 or 2.
void unpackText(char* dest, int maxChars, const std::uint16_t* words, int wordCount, int alphabet);
// unpackText into a string of at most maxChars characters.
std::string unpackedText(const std::uint16_t* words, int wordCount, int maxChars, int alphabet = 1);

// The FCC's call sign of a record as it writes it: the call letters without
// their trailing blanks, followed by what the two spare words (bytes 62 and
// 88) hold of it beyond them, up to six characters packed in alphabet 1
// ("WBAL" + "-TV", "KATA-C" + "D"); the word 0xFFFF at byte 62 says that the
// call letters are the whole call. Empty when the record does not carry it
// (both words 0: a database of an older builder).
std::string fccCallSign(const StationRecord& record);
// The call sign the details show: the FCC's, else the six call letters
// with an "A" after a sixth "C" and a "P" after a sixth "L".
std::string shownCallSign(const StationRecord& record);
// A record damaged in a number the searches and panels use: its latitude,
// longitude or ERP is not finite.
bool isDamagedRecord(const StationRecord& record);

// True when byte 9 (the first class character) is a letter.
bool isFmRecord(const StationRecord& record);
// (code + 100 - 200) x 0.2 + 87.9, for channel codes above 90.
float fmFrequencyMHz(int channelCode);
// The long text "%04d%02d%02d" (or "%04dmo%02d" for month 15) and the short
// text with a two-digit year; both "_" for a date of 0.
void formatRecordDate(std::uint16_t date, std::string& longText, std::string& shortText);
// 350000 for no date; otherwise the short date text read as a number, plus
// 1,000,000 when that is at least 0 and below 300,000.
std::int32_t recordDateNumber(const StationRecord& record);

// The status table: long name (empty when the code has none), list symbol,
// and whether the operating-only setting keeps the code (kind letter "A"
// then decides for "APG" and for codes not in the table).
struct StatusInfo {
    const char* code;       // three characters
    const char* longName;   // "" when none
    char listSymbol;
    bool keptOperatingOnly;
    bool droppedForAllocation;  // dropped under operating-only when the kind letter is "A"
};
// The entry of a three-character status code (the "any other" entry when not listed).
const StatusInfo& statusInfo(const std::string& code);

// The kind word's first character (service letter): the name the details
// show ("" when none) and the list symbol that replaces the status symbol
// (0 when the status symbol stands).
struct KindInfo {
    char letter;
    const char* serviceName;
    char listSymbol;
};
const KindInfo& kindInfo(char letter);
// The list symbol of a record: the status symbol, replaced by "^", "#" or "@"
// for the kind letters "S", "R" and "A".
char listSymbol(const StationRecord& record);
