// SPDX-License-Identifier: MIT
#include "viewer/database/record.h"

#include <sys/types.h>

#include <cmath>
#include <cstring>

#include "platform/viewer/textformat.h"

std::uint16_t getU16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::int16_t getI16(const std::uint8_t* bytes) { return static_cast<std::int16_t>(getU16(bytes)); }

float getF32(const std::uint8_t* bytes) {
    std::uint32_t bits = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void putU16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void putF32(std::uint8_t* bytes, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

namespace {

template <std::size_t N>
void getChars(const std::uint8_t* bytes, std::array<char, N>& out) {
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<char>(bytes[i]);
}

template <std::size_t N>
void putChars(std::uint8_t* bytes, const std::array<char, N>& in) {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(in[i]);
}

template <std::size_t N>
void getWords(const std::uint8_t* bytes, std::array<std::uint16_t, N>& out) {
    for (std::size_t i = 0; i < N; ++i) out[i] = getU16(bytes + 2 * i);
}

template <std::size_t N>
void putWords(std::uint8_t* bytes, const std::array<std::uint16_t, N>& in) {
    for (std::size_t i = 0; i < N; ++i) putU16(bytes + 2 * i, in[i]);
}

char alphabetChar(int code, int alphabet) {
    if (code == 0) return ' ';
    if (code == 1) return ',';
    if (code == 2) return alphabet == 2 ? '-' : '.';
    if (code == 3) return alphabet == 2 ? '\'' : '-';
    if (code <= 13) return static_cast<char>('0' + code - 4);
    // 14..39 are the letters A..Z; a code above 39 continues the same rule.
    return static_cast<char>(code + 51);
}

}  // namespace

StationRecord decodeStationRecord(const std::array<std::uint8_t, stationRecordSize>& bytes) {
    const std::uint8_t* b = bytes.data();
    StationRecord r;
    getChars(b + 0, r.stationId);
    r.coordQuality = static_cast<char>(b[7]);
    r.channelCode = b[8];
    getChars(b + 9, r.classOffset);
    getChars(b + 11, r.community);
    getChars(b + 30, r.state);
    getWords(b + 32, r.callLetters);
    r.latitude = getF32(b + 36);
    r.longitude = getF32(b + 40);
    r.erpKw = getF32(b + 44);
    r.haatM = getI16(b + 48);
    r.status = getU16(b + 50);
    getWords(b + 52, r.fileNumber);
    r.spare62 = getU16(b + 62);
    r.kind = getU16(b + 64);
    getWords(b + 66, r.longName);
    r.date = getU16(b + 86);
    r.spare88 = getU16(b + 88);
    r.amslM = getI16(b + 90);
    r.antennaMake = getU16(b + 92);
    getWords(b + 94, r.antennaModel);
    r.patternRotation = getI16(b + 104);
    return r;
}

std::array<std::uint8_t, stationRecordSize> encodeStationRecord(const StationRecord& r) {
    std::array<std::uint8_t, stationRecordSize> bytes{};
    std::uint8_t* b = bytes.data();
    putChars(b + 0, r.stationId);
    b[7] = static_cast<std::uint8_t>(r.coordQuality);
    b[8] = r.channelCode;
    putChars(b + 9, r.classOffset);
    putChars(b + 11, r.community);
    putChars(b + 30, r.state);
    putWords(b + 32, r.callLetters);
    putF32(b + 36, r.latitude);
    putF32(b + 40, r.longitude);
    putF32(b + 44, r.erpKw);
    putU16(b + 48, static_cast<std::uint16_t>(r.haatM));
    putU16(b + 50, r.status);
    putWords(b + 52, r.fileNumber);
    putU16(b + 62, r.spare62);
    putU16(b + 64, r.kind);
    putWords(b + 66, r.longName);
    putU16(b + 86, r.date);
    putU16(b + 88, r.spare88);
    putU16(b + 90, static_cast<std::uint16_t>(r.amslM));
    putU16(b + 92, r.antennaMake);
    putWords(b + 94, r.antennaModel);
    putU16(b + 104, static_cast<std::uint16_t>(r.patternRotation));
    return bytes;
}

bool readStationRecord(std::FILE* file, std::uint32_t recordNumber, StationRecord& record, bool* seekFailed) {
    if (seekFailed != nullptr) *seekFailed = false;
    std::uint32_t offset = static_cast<std::uint32_t>(stationRecordSize) * recordNumber;
    if (file == nullptr || ::fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        if (seekFailed != nullptr) *seekFailed = true;
        return false;
    }
    std::array<std::uint8_t, stationRecordSize> bytes{};
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
    record = decodeStationRecord(bytes);
    return true;
}

void unpackText(char* dest, int maxChars, const std::uint16_t* words, int wordCount, int alphabet) {
    int written = 0;
    for (int i = 0; i < wordCount && written < maxChars; ++i) {
        int w = words[i];
        int c1 = w / 1600;
        int c2 = (w - 1600 * c1) / 40;
        int c3 = w - 1600 * c1 - 40 * c2;
        const int codes[3] = {c1, c2, c3};
        for (int code : codes) {
            if (written >= maxChars) break;
            dest[written++] = alphabetChar(code, alphabet);
        }
    }
}

std::string unpackedText(const std::uint16_t* words, int wordCount, int maxChars, int alphabet) {
    std::string text(static_cast<std::size_t>(maxChars < 0 ? 0 : maxChars), ' ');
    int limit = maxChars < 3 * wordCount ? maxChars : 3 * wordCount;
    unpackText(text.data(), limit, words, wordCount, alphabet);
    text.resize(static_cast<std::size_t>(limit < 0 ? 0 : limit));
    return text;
}

bool isFmRecord(const StationRecord& record) {
    char c = record.classOffset[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

float fmFrequencyMHz(int channelCode) {
    return static_cast<float>((channelCode + 100 - 200) * 0.2 + 87.9);
}

void formatRecordDate(std::uint16_t date, std::string& longText, std::string& shortText) {
    if (date == 0) {
        longText.assign(1, '_');
        shortText.assign(1, '_');
        return;
    }
    int year = ((date >> 9) & 127) + 1935;
    int month = (date >> 5) & 15;
    int day = date & 31;
    int shortYear = year > 1999 ? year - 2000 : year - 1900;
    if (month == 15) {
        longText = formatText("%04dmo%02d", year, day);
        shortText = formatText("%02dmo%02d", shortYear, day);
    } else {
        longText = formatText("%04d%02d%02d", year, month, day);
        shortText = formatText("%02d%02d%02d", shortYear, month, day);
    }
}

std::int32_t recordDateNumber(const StationRecord& record) {
    if (record.date == 0) return 350000;
    // The number the short date text reads as (its digits up to the first
    // letter), computed from the fields: the year is 0 to 99 and the month and
    // day below 100, so each takes two digits.
    const int date = record.date;
    const int year = ((date >> 9) & 127) + 1935;
    const int month = (date >> 5) & 15;
    const int day = date & 31;
    const int shortYear = year > 1999 ? year - 2000 : year - 1900;
    std::int32_t n = month == 15 ? shortYear : shortYear * 10000 + month * 100 + day;
    if (n >= 0 && n < 300000) n += 1000000;
    return n;
}

namespace {

const StatusInfo statusTable[] = {
    {"AD ", "Req to Allot", '!', false, false},  {"AL ", "Alloted", 'A', false, false},
    {"AP ", "Application", '@', false, false},   {"APG", "Appl. Granted", '+', true, true},
    {"APD", "Appl. Denied", '!', false, false},  {"CP ", "Constr Permit", '+', true, false},
    {"CPC", "CP Cancelled", '-', false, false},  {"CPM", "Modified CP", '+', true, false},
    {"CPO", "CP Off Air", '+', false, false},    {"DE ", "Req to Delete", '-', false, false},
    {"LI ", "Licensed", ' ', true, false},       {"LID", "Lic Cancelled", '-', false, false},
    {"LIS", "Lic Silent", 'S', true, false},     {"OPE", "Operating", ' ', true, false},
    {"NEW", "New", '!', false, false},           {"PR ", "Proposed", '!', false, false},
    {"USE", "", '!', true, false},               {"SOP", "", '!', true, false},
};
const StatusInfo otherStatus = {"", "", '!', true, true};

const KindInfo kindTable[] = {
    {'M', "Full Service", 0}, {'V', "Full Service", 0}, {'B', "Booster", 0},
    {'X', "Translator", 0},   {'A', "Allocation", '@'}, {'R', "Rulemaking", '#'},
    {'S', "Aux Facility", '^'}, {'L', "Low Power FM", 0}, {'C', "TV Class A", 0},
};
const KindInfo otherKind = {0, "", 0};

}  // namespace

const StatusInfo& statusInfo(const std::string& code) {
    for (const StatusInfo& s : statusTable)
        if (code.size() >= 3 && code.compare(0, 3, s.code) == 0) return s;
    return otherStatus;
}

const KindInfo& kindInfo(char letter) {
    for (const KindInfo& k : kindTable)
        if (k.letter == letter) return k;
    return otherKind;
}

char listSymbol(const StationRecord& record) {
    std::string status = unpackedText(&record.status, 1, 3);
    std::string kind = unpackedText(&record.kind, 1, 3);
    char symbol = statusInfo(status).listSymbol;
    char replaced = kindInfo(kind[0]).listSymbol;
    return replaced != 0 ? replaced : symbol;
}

std::string fccCallSign(const StationRecord& record) {
    if (record.spare62 == 0 && record.spare88 == 0) return "";
    std::string call = unpackedText(record.callLetters.data(), 2, 6);
    call.erase(call.find_last_not_of(' ') + 1);
    if (record.spare62 == 0xFFFF) return call;
    const std::uint16_t tail[2] = {record.spare62, record.spare88};
    std::string rest = unpackedText(tail, 2, 6);
    rest.erase(rest.find_last_not_of(' ') + 1);
    return call + rest;
}

std::string shownCallSign(const StationRecord& record) {
    std::string full = fccCallSign(record);
    if (!full.empty()) return full;
    std::string call = unpackedText(record.callLetters.data(), 2, 6);
    if (call.size() == 6 && call[5] == 'C') call += 'A';
    if (call.size() == 6 && call[5] == 'L') call += 'P';
    return call;
}

bool isDamagedRecord(const StationRecord& record) {
    return !std::isfinite(record.latitude) || !std::isfinite(record.longitude) || !std::isfinite(record.erpKw);
}
