// SPDX-License-Identifier: MIT
// The station record: decoding of records built byte by byte, packed text in
// both alphabets, the FM rule and frequency, the packed date and its sort
// number, the status and kind symbols, and reading by record number.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/viewer/support.h"
#include "viewer/database/record.h"

namespace {

using Bytes = std::array<std::uint8_t, stationRecordSize>;

void put(Bytes& b, std::size_t offset, std::initializer_list<int> values) {
    for (int v : values) b[offset++] = static_cast<std::uint8_t>(v);
}

void putText(Bytes& b, std::size_t offset, const char* text) {
    for (std::size_t i = 0; text[i] != '\0'; ++i) b[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// WBZ-FM-like FM record, every field set by hand.
Bytes handMadeFmRecord() {
    Bytes b{};
    b.fill(0);
    putText(b, 0, "  12345");       // stationId
    putText(b, 7, "G");             // coordQuality
    put(b, 8, {132});               // channelCode: FM channel 232, 94.3 MHz
    putText(b, 9, "B1");            // class
    putText(b, 11, "BOSTON             ");  // community, 19 characters
    putText(b, 30, "MA");
    // call "WBZ   ": W = 14 + 22 = 36, B = 15, Z = 39: 36*1600 + 15*40 + 39 = 58239 = 0xE37F
    put(b, 32, {0x7F, 0xE3, 0x00, 0x00});
    put(b, 36, {0x00, 0x00, 0x2A, 0x42});  // latitude 42.5 = 0x422A0000
    put(b, 40, {0x00, 0x80, 0x8E, 0x42});  // longitude 71.25 = 0x428E8000
    put(b, 44, {0x00, 0x00, 0x48, 0x42});  // ERP 50.0 = 0x42480000
    put(b, 48, {0x2C, 0x01});              // HAAT 300
    // status "LI ": L = 25, I = 22: 25*1600 + 22*40 = 40880 = 0x9FB0
    put(b, 50, {0xB0, 0x9F});
    // file number "BLH-" then spaces: B=15, L=25, H=21 -> 15*1600+25*40+21 = 25021 = 0x61BD;
    // "-" = 3 then two spaces -> 3*1600 = 4800 = 0x12C0
    put(b, 52, {0xBD, 0x61, 0xC0, 0x12, 0, 0, 0, 0, 0, 0});
    put(b, 62, {0x34, 0x12});  // spare62 0x1234
    // kind "MDH": M = 26, D = 17, H = 21: 26*1600 + 17*40 + 21 = 42301 = 0xA53D
    put(b, 64, {0x3D, 0xA5});
    // long name "O'B" in alphabet 2: O = 28, ' = 3, B = 15: 28*1600 + 3*40 + 15 = 44935 = 0xAF87
    put(b, 66, {0x87, 0xAF});
    // date 15 July 1995: (60 << 9) | (7 << 5) | 15 = 30959 = 0x78EF
    put(b, 86, {0xEF, 0x78});
    put(b, 88, {0x78, 0x56});  // spare88 0x5678
    put(b, 90, {0xFF, 0xFF});  // AMSL -1
    // antenna make "JAM": J = 23, A = 14, M = 26: 23*1600 + 14*40 + 26 = 37386 = 0x920A
    put(b, 92, {0x0A, 0x92});
    put(b, 104, {0xD2, 0x04});  // pattern rotation 1234 (tenths)
    return b;
}

}  // namespace

TEST(StationRecord, DecodesARecordBuiltByHand) {
    StationRecord r = decodeStationRecord(handMadeFmRecord());
    EXPECT_EQ(std::string(r.stationId.data(), 7), "  12345");
    EXPECT_EQ(r.coordQuality, 'G');
    EXPECT_EQ(r.channelCode, 132);
    EXPECT_EQ(std::string(r.classOffset.data(), 2), "B1");
    EXPECT_EQ(std::string(r.community.data(), 19), "BOSTON             ");
    EXPECT_EQ(std::string(r.state.data(), 2), "MA");
    EXPECT_EQ(unpackedText(r.callLetters.data(), 2, 6), "WBZ   ");
    EXPECT_EQ(r.latitude, 42.5f);
    EXPECT_EQ(r.longitude, 71.25f);
    EXPECT_EQ(r.erpKw, 50.0f);
    EXPECT_EQ(r.haatM, 300);
    EXPECT_EQ(unpackedText(&r.status, 1, 3), "LI ");
    EXPECT_EQ(unpackedText(r.fileNumber.data(), 5, 14), "BLH-          ");
    EXPECT_EQ(r.spare62, 0x1234);
    EXPECT_EQ(unpackedText(&r.kind, 1, 3), "MDH");
    EXPECT_EQ(unpackedText(r.longName.data(), 10, 29, 2).substr(0, 3), "O'B");
    EXPECT_EQ(r.date, 30959);
    EXPECT_EQ(r.spare88, 0x5678);
    EXPECT_EQ(r.amslM, -1);
    EXPECT_EQ(unpackedText(&r.antennaMake, 1, 3), "JAM");
    EXPECT_EQ(r.patternRotation, 1234);
    // And the fields go back to the same bytes.
    EXPECT_EQ(encodeStationRecord(r), handMadeFmRecord());
}

TEST(StationRecord, UnpacksBothAlphabets) {
    struct Case {
        std::uint16_t word;
        int alphabet;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "   "},
        {39 * 1600 + 39 * 40 + 39, 1, "ZZZ"},
        {1600 * 3 + 40 * 2 + 1, 1, "-.,"},
        {1600 * 3 + 40 * 2 + 1, 2, "'-,"},
        {4 * 1600 + 13 * 40 + 14, 1, "09A"},
        {40 * 1600, 1, "[  "},        // a first code of 40 continues the letter rule
        {65535, 1, "[YB"},            // 40, 38, 15
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpackedText(&c.word, 1, 3, c.alphabet), c.text) << c.word << " alphabet " << c.alphabet;
    }
}

TEST(StationRecord, UnpackWritesAtMostMaxCharsAndNoTerminator) {
    const std::uint16_t words[2] = {39 * 1600 + 39 * 40 + 39, 39 * 1600 + 39 * 40 + 39};
    char dest[8];
    std::memset(dest, '#', sizeof dest);
    unpackText(dest, 4, words, 2, 1);
    EXPECT_EQ(std::string(dest, 8), "ZZZZ####");
}

TEST(StationRecord, FmRuleIsTheFirstClassCharacter) {
    struct Case {
        char c;
        bool fm;
    };
    for (Case c : {Case{'A', true}, Case{'z', true}, Case{'+', false}, Case{' ', false}, Case{'-', false}}) {
        StationRecord r;
        r.channelCode = 200;  // above 90 and still TV when byte 9 is not a letter
        r.classOffset = {c.c, ' '};
        EXPECT_EQ(isFmRecord(r), c.fm) << c.c;
    }
}

TEST(StationRecord, FmFrequency) {
    EXPECT_NEAR(fmFrequencyMHz(91), 86.1f, 1e-4);
    EXPECT_NEAR(fmFrequencyMHz(100), 87.9f, 1e-4);
    EXPECT_NEAR(fmFrequencyMHz(101), 88.1f, 1e-4);
    EXPECT_NEAR(fmFrequencyMHz(132), 94.3f, 1e-4);
    EXPECT_NEAR(fmFrequencyMHz(200), 107.9f, 1e-4);
}

TEST(StationRecord, DateTextsAndDateNumbers) {
    struct Case {
        std::uint16_t date;
        const char* longText;
        const char* shortText;
        std::int32_t number;
    };
    const Case cases[] = {
        {0, "_", "_", 350000},
        {(0 << 9) | (1 << 5) | 1, "19350101", "350101", 350101},       // 1 January 1935
        {(60 << 9) | (7 << 5) | 15, "19950715", "950715", 950715},     // 15 July 1995
        {(64 << 9) | (12 << 5) | 31, "19991231", "991231", 991231},    // 31 December 1999
        {(67 << 9) | (3 << 5) | 1, "20020301", "020301", 1020301},     // 1 March 2002
        {(94 << 9) | (12 << 5) | 31, "20291231", "291231", 1291231},   // 31 December 2029
        {(63 << 9) | (15 << 5) | 5, "1998mo05", "98mo05", 1000098},    // 1998, no month, 5
    };
    for (const Case& c : cases) {
        std::string longText, shortText;
        formatRecordDate(c.date, longText, shortText);
        EXPECT_EQ(longText, c.longText) << c.date;
        EXPECT_EQ(shortText, c.shortText) << c.date;
        StationRecord r;
        r.date = c.date;
        EXPECT_EQ(recordDateNumber(r), c.number) << c.date;
    }
}

// The filter's date number is the number the short date text reads as (its
// digits up to the first other character), for every packed date.
TEST(StationRecord, DateNumberIsTheShortTextReadAsANumber) {
    for (std::uint32_t date = 1; date <= 0xFFFF; ++date) {
        std::string longText, shortText;
        formatRecordDate(static_cast<std::uint16_t>(date), longText, shortText);
        std::int32_t n = 0;
        for (char c : shortText) {
            if (c < '0' || c > '9') break;
            n = n * 10 + (c - '0');
        }
        if (n < 300000) n += 1000000;
        StationRecord r;
        r.date = static_cast<std::uint16_t>(date);
        ASSERT_EQ(recordDateNumber(r), n) << date << " " << shortText;
    }
}

TEST(StationRecord, ListSymbolFromStatusAndKind) {
    auto word = [](const char* three) {
        auto code = [](char c) {
            if (c == ' ') return 0;
            if (c >= '0' && c <= '9') return 4 + (c - '0');
            return 14 + (c - 'A');
        };
        return static_cast<std::uint16_t>(code(three[0]) * 1600 + code(three[1]) * 40 + code(three[2]));
    };
    struct Case {
        const char* status;
        const char* kind;
        char symbol;
    };
    const Case cases[] = {
        {"LI ", "M  ", ' '}, {"OPE", "V  ", ' '}, {"CP ", "M  ", '+'}, {"AP ", "M  ", '@'},
        {"AL ", "X  ", 'A'}, {"LID", "M  ", '-'}, {"LIS", "M  ", 'S'}, {"XYZ", "M  ", '!'},
        {"LIS", "A  ", '@'}, {"LI ", "S  ", '^'}, {"CP ", "R  ", '#'}, {"USE", "B  ", '!'},
    };
    for (const Case& c : cases) {
        StationRecord r;
        r.status = word(c.status);
        r.kind = word(c.kind);
        EXPECT_EQ(listSymbol(r), c.symbol) << c.status << " " << c.kind;
    }
    EXPECT_STREQ(statusInfo("CPM").longName, "Modified CP");
    EXPECT_STREQ(statusInfo("SOP").longName, "");
    EXPECT_STREQ(kindInfo('C').serviceName, "TV Class A");
    EXPECT_STREQ(kindInfo('Q').serviceName, "");
}

TEST(StationRecord, ReadsByRecordNumberAndStopsAtAShortRecord) {
    TempFolder dir;
    std::string data;
    for (int n = 0; n < 3; ++n) {
        Bytes b = handMadeFmRecord();
        b[8] = static_cast<std::uint8_t>(100 + n);
        data.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    data.append(50, 'x');  // a fourth record cut short
    writeFile(dir.file("TVFMDATA.DTA"), data);
    std::FILE* f = std::fopen(dir.file("TVFMDATA.DTA").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    StationRecord r;
    bool seekFailed = true;
    EXPECT_TRUE(readStationRecord(f, 2, r, &seekFailed));
    EXPECT_FALSE(seekFailed);
    EXPECT_EQ(r.channelCode, 102);
    EXPECT_TRUE(readStationRecord(f, 0, r));
    EXPECT_EQ(r.channelCode, 100);
    EXPECT_FALSE(readStationRecord(f, 3, r, &seekFailed));
    EXPECT_FALSE(seekFailed);
    EXPECT_FALSE(readStationRecord(f, 65535, r));
    std::fclose(f);
}
