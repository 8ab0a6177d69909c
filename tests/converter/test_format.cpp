// SPDX-License-Identifier: MIT
// The formatting helpers must print exactly what the C library prints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "converter/core/format.h"

namespace {

std::string libc_fixed(double v, int precision, int width, bool zero_pad) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, zero_pad ? "%0*.*f" : "%*.*f", width, precision, v);
    return buf;
}

TEST(FormatTest, FixedMatchesPrintfEverywhere) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> degrees(-180.0, 180.0);
    std::uniform_int_distribution<int> digits(0, 9);
    const double specials[] = {0.0, -0.0, 0.5, 1.5, 2.5, 59.99995, 59.999949999, 40.99999999, -1e-9,
                               1e300, -1e-300, 123456789.125, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    struct Shape { int precision, width; bool zero; };
    const Shape shapes[] = {{6, 0, false}, {4, 7, true}, {0, 2, true}, {0, 3, true}, {1, 7, false}, {4, 8, false}};
    for (const Shape& s : shapes) {
        for (double v : specials) {
            std::string got;
            append_fixed(got, v, s.precision, s.width, s.zero);
            EXPECT_EQ(got, libc_fixed(v, s.precision, s.width, s.zero)) << v;
        }
        for (int i = 0; i < 20000; ++i) {
            // values near the rounding edges of printed minutes, and plain random ones
            double v = i % 2 ? degrees(rng) : std::round(degrees(rng) * 10000.0) / 10000.0 + 0.00005 * (digits(rng) - 4.5);
            std::string got;
            append_fixed(got, v, s.precision, s.width, s.zero);
            ASSERT_EQ(got, libc_fixed(v, s.precision, s.width, s.zero)) << v;
        }
    }
}

// The rounded units against printf's digits: plain random values, every exact
// tie of 4 and 6 decimals (odd multiples of 2^-5 and 2^-7) below 200 with its
// neighbours a few ulps away, and the doubles nearest to the decimal ties.
TEST(FormatTest, FixedUnitsMatchPrintfAtEveryTie) {
    auto libc_units = [](double v, int precision) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", precision, v);
        unsigned long long n = 0;
        for (const char* p = buf; *p; ++p)
            if (*p != '.') n = n * 10 + static_cast<unsigned long long>(*p - '0');
        return n;
    };
    auto check = [&](double v, int precision) {
        unsigned long long got = 0;
        ASSERT_TRUE(fixed_units(v, precision, got)) << v;
        ASSERT_EQ(got, libc_units(v, precision)) << v << " " << precision;
    };
    std::mt19937_64 rng(2026);
    std::uniform_real_distribution<double> minutes(0.0, 60.0), degrees(0.0, 180.0);
    for (int i = 0; i < 1000000; ++i) {
        check(minutes(rng), 4);
        check(degrees(rng), 6);
    }
    for (int precision : {4, 6}) {
        const double step = precision == 4 ? 1.0 / 32 : 1.0 / 128;
        for (int k = 1; k * step < 200.0; k += 2) {
            double v = k * step;
            for (int ulps = 0; ulps < 3; ++ulps) {
                check(v, precision);
                check(std::nextafter(v, 0.0), precision);
                v = std::nextafter(v, 1e9);
            }
        }
        const double unit = precision == 4 ? 1e4 : 1e6;
        std::uniform_int_distribution<long> whole(0, static_cast<long>(180 * unit));
        for (int i = 0; i < 200000; ++i) {
            double v = (static_cast<double>(whole(rng)) + 0.5) / unit;
            check(v, precision);
            check(std::nextafter(v, 0.0), precision);
            check(std::nextafter(v, 1e9), precision);
        }
    }
    for (int precision = 0; precision <= 6; ++precision)
        for (double v : {0.0, 0.5, 1.5, 2.5, 59.99995, 99999.0}) check(v, precision);
    check(999999999.0, 2);
    unsigned long long untouched = 7;
    EXPECT_FALSE(fixed_units(-1.0, 4, untouched));
    EXPECT_FALSE(fixed_units(1e9, 0, untouched));
    EXPECT_FALSE(fixed_units(2e5, 6, untouched));
    EXPECT_FALSE(fixed_units(std::numeric_limits<double>::quiet_NaN(), 4, untouched));
    EXPECT_FALSE(fixed_units(1.0, 7, untouched));
    // The exact conversion keeps to the same range.
    for (auto [v, precision] : std::vector<std::pair<double, int>>{
             {-1.0, 4}, {1e9, 0}, {2e5, 6}, {1e50, 0}, {std::numeric_limits<double>::quiet_NaN(), 4}, {1.0, 7}, {1.0, -1}})
        EXPECT_FALSE(fixed_units_exact(v, precision, untouched)) << v << " " << precision;
    EXPECT_EQ(untouched, 7u);
}

TEST(FormatTest, IntAndLongFormats) {
    for (long v : {0L, 7L, -1L, 32767L, -32768L, 2147483647L, -9223372036854775807L - 1}) {
        std::string got;
        append_int(got, v);
        EXPECT_EQ(got, fmt("%ld", v));
    }
    EXPECT_EQ(fmt("%s-%d", std::string(2000, 'x').c_str(), 5).size(), 2002u);
}

TEST(FormatTest, ZeroPaddedIntsMatchTheCLibrary) {
    // Every value of the narrow-field path and its edges, each width around it.
    for (int width = 0; width <= 6; ++width) {
        for (long v = -20; v <= 12000; ++v) {
            std::string got;
            append_int(got, v, width);
            ASSERT_EQ(got, fmt("%0*ld", width, v)) << v << " " << width;
        }
    }
}

// The six decimals of every track record: random values of every size the
// fast path takes, and values a hair either side of each rounding tie.
TEST(FormatTest, FixedSixDecimalsMatchPrintf) {
    std::mt19937_64 rng(99);
    char got[kFixedCharsMax], want[512];
    auto check = [&](double v, int precision) {
        size_t n = fixed_chars(got, v, precision);
        std::snprintf(want, sizeof want, "%.*f", precision, v);
        if (std::string(got, n) != want) return false;
        if (precision != 6) return true;
        n = fixed6_chars(got, v);
        return std::string(got, n) == want;
    };
    for (double v : {0.0, -0.0, 999.9999994, 999.9999995, 999.9999996, -999.9999996, 1000.0, 99.9999995, 9.9999995,
                     1e9, 1e300, -1e-300, std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(check(v, 6)) << v;
    for (int i = 0; i < 500000; ++i) {
        double v = std::ldexp(static_cast<double>(rng() >> 11), -53) * std::pow(10.0, static_cast<double>(rng() % 11) - 1);
        if (rng() % 2) v = -v;
        ASSERT_TRUE(check(v, 6)) << v;
        // the ties n + 0.5 millionths, and their neighbouring doubles
        double tie = (std::floor(v * 1e6) + 0.5) / 1e6;
        for (double t : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)})
            ASSERT_TRUE(check(t, 6)) << t;
        int p = static_cast<int>(rng() % 7);
        ASSERT_TRUE(check(v, p)) << v << " " << p;
    }
}

}  // namespace
