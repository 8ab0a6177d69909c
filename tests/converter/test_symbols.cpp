// SPDX-License-Identifier: MIT
// Map symbol codes and the receivers' symbol numbers.
#include <gtest/gtest.h>

#include <string>

#include "converter/core/settings.h"
#include "converter/core/symbols.h"

namespace {

struct DefaultIconScope {
    int saved = run.default_icon;
    explicit DefaultIconScope(int icon) { run.default_icon = icon; }
    ~DefaultIconScope() { run.default_icon = saved; }
};

TEST(Symbols, Names) {
    EXPECT_STREQ(symbol_names[0], "Agricultural");
    EXPECT_STREQ(symbol_names[3], "Arrow, Down");
    EXPECT_STREQ(symbol_names[11], "Cemetary");
    EXPECT_STREQ(symbol_names[25], "Home");
    EXPECT_STREQ(symbol_names[31], "National capitol");
    EXPECT_STREQ(symbol_names[56], "Police");
}

// Received numbers to codes (the default icon where a number has none) and
// codes to the numbers sent, for both receiver tables.
TEST(Symbols, Lookups) {
    struct Case {
        const char* what;
        int (*lookup)(int);
        int default_icon, argument, expected;
    } cases[] = {
        {"gps45_symbol", gps45_symbol, 12, 1, 25},     // Home
        {"gps45_symbol", gps45_symbol, 12, 0, 12},     // the default icon
        {"gps45_symbol", gps45_symbol, 47, 0, 47},     // ... as the run sets it
        {"gps45_symbol", gps45_symbol, 12, 16, -1},
        {"gps45_symbol", gps45_symbol, 12, 13, 0},     // Agricultural
        {"gps45_symbol", gps45_symbol, 12, 15, 4},     // Arrow, Left
        {"gps45_symbol", gps45_symbol, 12, 6, 51},     // Triangle Up
        {"gps45_symbol", gps45_symbol, 12, -1, -1},
        // Codes 24, 27, 28 and others send 18; receiving 18 gives the default icon.
        {"gps3_number", gps3_number, 12, 24, 18},
        {"gps3_number", gps3_number, 12, 27, 18},
        {"gps3_number", gps3_number, 12, 28, 18},
        {"gps3_symbol", gps3_symbol, 12, 18, 12},
        {"gps3_symbol", gps3_symbol, 47, 18, 47},
        {"gps3_symbol", gps3_symbol, 12, 0, 51},       // Triangle Up
        {"gps3_symbol", gps3_symbol, 12, 0x400A, 1},   // Airport
        {"gps3_symbol", gps3_symbol, 12, 0x4012, 33},  // One Way Left
        {"gps3_symbol", gps3_symbol, 12, 172, 52},     // Zoo
        {"gps3_symbol", gps3_symbol, 12, 2, -1},
        {"gps45_number", gps45_number, 12, 1, 0},      // Airport: the receiver's own default
        {"gps45_number", gps45_number, 12, 25, 1},
        {"gps45_number", gps45_number, 12, 49, 8},
        {"gps3_number", gps3_number, 12, 1, 0x400A},
        {"gps3_number", gps3_number, 12, 50, 0x400B},
        {"gps3_number", gps3_number, 12, 51, 0},
    };
    for (const Case& c : cases) {
        DefaultIconScope icon(c.default_icon);
        EXPECT_EQ(c.lookup(c.argument), c.expected) << c.what << "(" << c.argument << "), default icon " << c.default_icon;
    }
}

TEST(Symbols, CodesWithoutNameSendTheNoEquivalentValue) {
    for (int code = kSymbolCodes; code < kSymbolTable; ++code) {
        EXPECT_EQ(gps45_number(code), 0) << code;
        EXPECT_EQ(gps3_number(code), 18) << code;
    }
    for (int code : {-1, 100, 1000}) {
        EXPECT_EQ(gps45_number(code), 0) << code;
        EXPECT_EQ(gps3_number(code), 18) << code;
    }
}

TEST(Symbols, EveryNamedGps45NumberLeadsBackToItsCode) {
    // Numbers other than 0 are sent by one code only in the GPS 45 table.
    for (int code = 0; code < kSymbolCodes; ++code) {
        int number = gps45_number(code);
        if (number != 0) {
            EXPECT_EQ(gps45_symbol(number), code) << code;
        }
    }
}

TEST(Symbols, Gps3LookupGivesTheSmallestCode) {
    for (int code = 0; code < kSymbolCodes; ++code) {
        int number = gps3_number(code);
        if (number == 18) continue;
        int found = gps3_symbol(number);
        ASSERT_GE(found, 0) << code;
        EXPECT_LE(found, code);
        EXPECT_EQ(gps3_number(found), number);
    }
}

}  // namespace
