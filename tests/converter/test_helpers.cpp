// SPDX-License-Identifier: MIT
// Coordinate, date and name helpers of the converter.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "converter/core/format.h"
#include "converter/core/item.h"
#include "converter/text/charset.h"
#include "converter/text/helpers.h"

namespace {

// An empty field comes back as an empty string, which differs from nullopt, the sign that nothing
// is left. A loop over fields must therefore test for nullopt and not for emptiness. Once the text
// is used up, further calls keep giving nullopt.
TEST(NextField, EmptyFieldBetweenSeparatorsCounts) {
    FieldCursor c("W;;x");
    EXPECT_EQ(next_field(c, ";"), std::optional<std::string>("W"));
    EXPECT_EQ(next_field(c, ";"), std::optional<std::string>(""));
    EXPECT_EQ(next_field(c, ";"), std::optional<std::string>("x"));
    EXPECT_EQ(next_field(c, ";"), std::nullopt);
    EXPECT_EQ(next_field(c, ";"), std::nullopt);
}

// The separator that ends a field is consumed with it, so after "abc;" the cursor stands at the
// end and the next call finds nothing. An empty field is reported between two separators but not
// after the last one.
TEST(NextField, TrailingSeparatorGivesNoEmptyLastField) {
    FieldCursor c("abc;");
    EXPECT_EQ(next_field(c, ";"), std::optional<std::string>("abc"));
    EXPECT_EQ(next_field(c, ";"), std::nullopt);
}

// With no separators nothing can end the field, so it runs to the end of the text, the blank in "b
// c" included. After that the cursor is used up like any other.
TEST(NextField, EmptySeparatorListReturnsTheRest) {
    FieldCursor c("a;b c");
    EXPECT_EQ(next_field(c, ";"), std::optional<std::string>("a"));
    EXPECT_EQ(next_field(c, ""), std::optional<std::string>("b c"));
    EXPECT_EQ(next_field(c, ""), std::nullopt);
}

// Each call looks for its own separators from just after the one that ended the field before.
// After "28" the rest is "19:44:04 1997"; ':' then gives "19" and "44", and the blank gives "04".
// The ';' is not found, so the last field runs to the end as "1997".
TEST(NextField, SeparatorsMayChangeBetweenCalls) {
    FieldCursor c("28 19:44:04 1997");
    EXPECT_EQ(next_field(c, " "), std::optional<std::string>("28"));
    EXPECT_EQ(next_field(c, ":"), std::optional<std::string>("19"));
    EXPECT_EQ(next_field(c, ":"), std::optional<std::string>("44"));
    EXPECT_EQ(next_field(c, " "), std::optional<std::string>("04"));
    EXPECT_EQ(next_field(c, ";"), std::optional<std::string>("1997"));
    EXPECT_EQ(next_field(c, ";"), std::nullopt);
}

TEST(NextField, EmptyTextGivesNone) {
    FieldCursor c("");
    EXPECT_EQ(next_field(c, ";"), std::nullopt);
    // A default-constructed cursor behaves like one over an empty text, even when the empty
    // separator list asks for the rest.
    FieldCursor d;
    EXPECT_EQ(next_field(d, ""), std::nullopt);
}

// The tab is not a blank here. Trimming from the end removes one blank and stops at the tab, so
// the blank before the tab stays as well.
TEST(Text, TrimRemovesOnlyBlanks) {
    std::string s = "  ab c \t ";
    trim(s);
    EXPECT_EQ(s, "ab c \t");
    std::string blanks = "    ";
    trim(blanks);
    EXPECT_EQ(blanks, "");
}

TEST(Text, CutNewlineEndsAtTheFirstLineFeed) {
    std::string s = "abc\ndef\n";
    cut_newline(s);
    EXPECT_EQ(s, "abc");
    std::string none = "abc";
    cut_newline(none);
    EXPECT_EQ(none, "abc");
}

// Positions count from 1 so that 0 is free to mean not found: ".LOW" starts at index 3 of
// "abc.LOW" and gives 4.
TEST(Text, FindSubstringIsOneBased) {
    EXPECT_EQ(find_substring("abc.LOW", ".LOW"), 4);
    EXPECT_EQ(find_substring("abc", "x"), 0);
    EXPECT_EQ(find_substring("abc", "abc"), 1);
}

// Letter case counts, so "may" is not a month. "Bad", which month_name gives for a number out of
// range, maps back to 0.
TEST(Names, MonthNumberMatchesExactly) {
    EXPECT_EQ(month_number("Jan"), 1);
    EXPECT_EQ(month_number("Dec"), 12);
    EXPECT_EQ(month_number("may"), 0);
    EXPECT_EQ(month_number("Bad"), 0);
    EXPECT_EQ(month_number(""), 0);
}

TEST(Names, MonthNameIsBadOutOfRange) {
    EXPECT_STREQ(month_name(1), "Jan");
    EXPECT_STREQ(month_name(12), "Dec");
    EXPECT_STREQ(month_name(0), "Bad");
    EXPECT_STREQ(month_name(13), "Bad");
    EXPECT_STREQ(month_name(-1), "Bad");
    // INT_MIN is tried because subtracting 1 from it to get a table index would overflow before
    // any range check made afterwards.
    EXPECT_STREQ(month_name(INT_MIN), "Bad");
}

TEST(Names, WeekdayNameTakesItsArgumentModuloSeven) {
    EXPECT_STREQ(weekday_name(0), "Sun");
    EXPECT_STREQ(weekday_name(6), "Sat");
    EXPECT_STREQ(weekday_name(7), "Sun");
    EXPECT_STREQ(weekday_name(-1), "Sat");
    // The remainder in C++ takes the sign of the dividend, so a negative number needs 7 added
    // before it can be an index. INT_MIN % 7 is -2, which becomes 5; in the same way -1 becomes 6,
    // "Sat".
    EXPECT_STREQ(weekday_name(INT_MIN), weekday_names[((INT_MIN % 7) + 7) % 7]);
    EXPECT_STREQ(weekday_name(INT_MAX), weekday_names[INT_MAX % 7]);
}

// parse_double gives the C library's value, bit for bit, for decimal texts of
// every length around the 15-digit limit, with and without sign and fraction.
TEST(Numbers, ParseDoubleMatchesStrtod) {
    std::mt19937_64 rng(17);
    // Comparing the bytes tells -0.0 from 0.0, which == would treat as equal; "-0" must keep its
    // sign.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // These texts leave the plain sign, digits and point form: exponents, hexadecimal, a second
    // point, doubled signs, leading blanks and trailing characters. strtod reads "0x10" as 16 and
    // "--1" as 0, and parse_double has to do the same.
    std::vector<std::string> fixed = {"0",    "-0",     "-0.000000", "0.0",     "5.",      ".5",
                                      "1e5",  "1.5e3",  "1.2.3",     "12x",     "  -40.5", "+7.25",
                                      "0x10", "--1",    "999999999999999", "9999999999999999",
                                      "0.000000000000001", "123456789.123456", "40.000001;", "-74.123456;1"};
    for (const std::string& t : fixed)
        ASSERT_TRUE(same(parse_double(t), std::strtod(t.c_str(), nullptr))) << t;
    std::string t;
    for (int i = 0; i < 3000000; ++i) {
        // One to 17 digits put texts on both sides of the 15-digit limit. A point is written only
        // between digits, so a value of 0 for point gives an integer text too.
        int digits = 1 + static_cast<int>(rng() % 17);
        int point = static_cast<int>(rng() % (digits + 2));   // past the end: no point
        t.clear();
        if (rng() % 3 == 0) t += '-';
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0) t += '.';
            t += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 8 == 0) t += ';';
        ASSERT_TRUE(same(parse_double(t), std::strtod(t.c_str(), nullptr))) << t;
    }
}

// The date text of a count of seconds is the C library's UTC calendar date,
// across the whole range of four-digit years, at its edges and times of day.
TEST(Dates, UtcDateTextMatchesGmtime) {
    std::mt19937_64 rng(5);
    // The limits are 1000-01-01 00:00:00 and 9999-12-31 23:59:59 UTC. The span is too wide for 32
    // bits, hence the 64-bit generator, and the + 1 in the draw below makes last itself reachable.
    const int64_t first = -30610224000LL, last = 253402300799LL;
    std::vector<int64_t> values = {first, first + 1, -86401, -86400, -1, 0, 1, 86399, 86400, last - 1, last};
    for (int i = 0; i < 300000; ++i) values.push_back(first + static_cast<int64_t>(rng() % static_cast<uint64_t>(last - first + 1)));
    // runs of times a track has: many to a day, across midnights and years
    for (int64_t t = 946684800 - 86400 * 3; t < 946684800 + 86400 * 3; t += 97) values.push_back(t);
    // A step of 61 seconds moves the minute and the second together. The run starts two days
    // before 1970, where the day must be rounded down and not toward zero: -1 is 23:59:59 of the
    // day before.
    for (int64_t t = -86400 * 2; t < 86400 * 2; t += 61) values.push_back(t);
    for (int64_t v : values) {
        std::string got;
        ASSERT_TRUE(utc_date_text(v, got)) << v;
        std::time_t t = static_cast<std::time_t>(v);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&t, &tm), nullptr);
        char want[64];
        // The weekday and month names are English in the "C" locale, which a program starts in. A
        // call to setlocale earlier in the process could change the expected text.
        size_t n = std::strftime(want, sizeof want, "%a %b %d %H:%M:%S %Y", &tm);
        ASSERT_EQ(got, std::string(want, n)) << v;
        // the item's text and the fields read from it
        cur_item = Item{};
        // The result goes into the global cur_item. It is reset for each value, so fields left by
        // the value before cannot make the checks pass.
        utc_date_item(v);
        ASSERT_EQ(cur_item.date_text, got) << v;
        // The C library counts months from 0 and years from 1900, while the item holds calendar
        // numbers.
        ASSERT_EQ(cur_item.month, tm.tm_mon + 1) << v;
        ASSERT_EQ(cur_item.day, tm.tm_mday) << v;
        ASSERT_EQ(cur_item.year, tm.tm_year + 1900) << v;
        ASSERT_EQ(cur_item.hour, tm.tm_hour) << v;
        ASSERT_EQ(cur_item.minute, tm.tm_min) << v;
        ASSERT_EQ(cur_item.second, tm.tm_sec) << v;
    }
    // Out of range the item keeps its text and takes the fields from it.
    cur_item = Item{};
    cur_item.date_text = "Wed May 28 19:44:04 1997";
    utc_date_item(last + 1);
    EXPECT_EQ(cur_item.date_text, "Wed May 28 19:44:04 1997");
    EXPECT_EQ(cur_item.year, 1997);
    EXPECT_EQ(cur_item.minute, 44);
    std::string unchanged = "x";
    // One second outside either limit the year would have three or five digits, and the function
    // reports failure through its return value.
    EXPECT_FALSE(utc_date_text(first - 1, unchanged));
    EXPECT_FALSE(utc_date_text(last + 1, unchanged));
}

// The fields of a date text; texts off the column shape are split at their
// separators, a short text gives zeros. Every field is set, whatever it held.
TEST(Dates, ParseDateText) {
    struct Case {
        const char* text;
        int month, day, hour, minute, second, year;
    } cases[] = {
        {"Wed May 28 19:44:04 1997", 5, 28, 19, 44, 4, 1997},
        {"Sun Dec 31 00:00:59 1989;rest", 12, 31, 0, 0, 59, 1989},   // the year ends at a ';'
        {"Wed Dec  1 03:04:05 1997", 12, 0, 1, 4, 5, 1997},   // blank-padded day: empty field
        {"Wed May 28 19:44:04 19971", 5, 28, 19, 44, 4, 19971},
        {"Wed May 28 19:44:04 199", 5, 28, 19, 44, 4, 199},
        {"Wed May 28 19:44:0x 1997", 5, 28, 19, 44, 0, 1997},
        {"Wed Xyz 28 19:44:04 1997", 0, 28, 19, 44, 4, 1997},
        {"Wed May 28 19-44:04 1997", 5, 28, 19, 4, 0, 0},
        {"Wed May 2+ 19:44:04 1997", 5, 2, 19, 44, 4, 1997},
        {"Wed", 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        cur_item = Item{};
        cur_item.month = cur_item.day = cur_item.hour = cur_item.minute = cur_item.second = cur_item.year = 77;
        parse_date_text(c.text);
        EXPECT_EQ(cur_item.month, c.month) << c.text;
        EXPECT_EQ(cur_item.day, c.day) << c.text;
        EXPECT_EQ(cur_item.hour, c.hour) << c.text;
        EXPECT_EQ(cur_item.minute, c.minute) << c.text;
        EXPECT_EQ(cur_item.second, c.second) << c.text;
        EXPECT_EQ(cur_item.year, c.year) << c.text;
    }
}

// A text of the usual length read at its columns gives what the field splitter
// gives (the same text with a ';' after it is split): every one-character
// change of a date at every column, and random texts of date characters.
TEST(Dates, ParseDateTextColumnsMatchTheSplitter) {
    auto fields = [](const std::string& text) {
        cur_item = Item{};
        parse_date_text(text);
        return std::vector<int>{cur_item.month, cur_item.day, cur_item.hour, cur_item.minute, cur_item.second,
                                cur_item.year};
    };
    const std::string base = "Wed May 28 19:44:04 1997";
    // The bytes 0xb9 and 0xba are '9' and ':' with the top bit set, so a test that ignores that
    // bit would take them for date characters. The NUL is appended as a character because a string
    // built from a literal stops at the first NUL.
    const std::string alphabet = std::string(" :;/+-.0123459aMZ\x7f\xb9\xba") + '\0';
    std::vector<std::string> texts;
    for (size_t at = 0; at < base.size(); ++at)
        for (char c : alphabet) {
            std::string t = base;
            t[at] = c;
            texts.push_back(t);
        }
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        std::string t = base;
        // One to four changes are made, at places 4 to 23, so the weekday and the blank after it
        // stay as they are. The same place can be hit twice.
        for (int k = static_cast<int>(rng() % 4); k >= 0; --k) t[4 + rng() % 20] = alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    // The added ';' makes the text 25 characters long, which takes it off the column shape. It
    // does not alter the fields, since a ';' ends the year anyway.
    for (const std::string& t : texts) ASSERT_EQ(fields(t), fields(t + ";")) << t;
}

// The order of arguments is day, month, year, whereas days_since_epoch takes month, day, year; the
// compiler cannot catch a swap. Sunday is 0, as in weekday_name.
TEST(Dates, DayOfWeek) {
    EXPECT_EQ(day_of_week(28, 5, 1997), 3);    // Wednesday
    EXPECT_EQ(day_of_week(31, 12, 1989), 0);   // Sunday
    EXPECT_EQ(day_of_week(1, 1, 2000), 6);     // Saturday
    EXPECT_EQ(day_of_week(29, 2, 2000), 2);    // Tuesday
    // 1900 is divisible by 100 but not by 400 and has no 29 February, while 2000 has one. Dates
    // just after February show whether the century rule is applied.
    EXPECT_EQ(day_of_week(1, 3, 1900), 4);     // Thursday
}

// The result must be 0 to 6 for any three ints, dates or not. The extreme values would overflow in
// plain int arithmetic, and a negative remainder would fall below 0.
TEST(Dates, DayOfWeekStaysInRangeForOddInputs) {
    const int values[] = {INT_MIN, -1000001, -13, -1, 0, 1, 2, 13, 99, 1000001, INT_MAX};
    for (int d : values)
        for (int m : values)
            for (int y : values) {
                int w = day_of_week(d, m, y);
                EXPECT_GE(w, 0);
                EXPECT_LE(w, 6);
            }
}

// Day counts of dates, and of absurd ones: the formula's 64-bit and
// floating-point steps, each conversion out of the 32-bit range clamped. A
// year below 0 counts as the one above it (year 0 and -1 are one year).
TEST(Dates, DaysSinceEpoch) {
    struct Case {
        int month, day, year;
        int32_t days;
    } cases[] = {
        {12, 31, 1989, 0},
        {1, 1, 1990, 1},
        {5, 28, 1997, 2705},
        {2, 28, 2000, 3711},
        {3, 1, 2000, 3713},   // after the leap day
        {13, 1, 1997, 2925},  // a month past 12 counts on from January
        {0, 1, 1997, 2527},
        {-1, 1, 1997, 2497},
        {5, 28, 0, -726684},
        {5, 28, -1, -726684},
        {0, 0, 0, -726864},
        {13, -1, 0, -726467},
        {13, 13, 13, -721704},
        {5, INT_MIN, 1997, -2147480971},
        {5, INT_MAX, 1997, 2145035755},   // the Julian day clamped to INT32_MAX, less the epoch's
        {INT_MAX, 1, 1997, 2145035755},
        {INT_MIN, 1, 1997, INT32_MIN},
        {5, 28, INT_MAX, 2145035755},
        {5, 28, INT_MIN, INT32_MIN},
        {12, 31, INT_MIN, INT32_MIN},
        {INT_MAX, INT_MAX, INT_MAX, 2145035755},
        {INT_MIN, INT_MIN, INT_MIN, INT32_MIN},
        {-1, INT_MAX, -1, 2145035755},
        {INT_MAX, 0, -1, 2145035755},
        {1, INT_MIN, INT_MAX, 2145035755},
    };
    for (const Case& c : cases)
        EXPECT_EQ(days_since_epoch(c.month, c.day, c.year), c.days) << c.month << "/" << c.day << "/" << c.year;
}

// The calendar date of a day count; far before the calendar's start the
// formula's month and day leave their ranges (and "Bad" names such a month).
TEST(Dates, DateFromDays) {
    struct Case {
        int32_t days;
        int month, day, year;
    } cases[] = {
        {1, 1, 1, 1990},
        {0, 12, 31, 1989},
        {-1, 12, 30, 1989},
        {2705, 5, 28, 1997},
        {-726467, 12, 31, -1},   // the year before 1 is -1
        {-1000000, 2, 3, -749},
        {2145035755, 6, 3, 5874898},
        {INT32_MAX, 7, 10, 5881600},
        {INT32_MIN, -5, -8, -5877620},
    };
    for (const Case& c : cases) {
        int month = 0, day = 0, year = 0;
        date_from_days(c.days, month, day, year);
        EXPECT_EQ(month, c.month) << c.days;
        EXPECT_EQ(day, c.day) << c.days;
        EXPECT_EQ(year, c.year) << c.days;
    }
}

TEST(Dates, DayCountsRoundTrip) {
    // From 1 March 1700 (a century without leap day) to beyond 2100, every day.
    int32_t first = days_since_epoch(3, 1, 1700);
    int32_t last = days_since_epoch(12, 31, 2101);
    // 1700 has no 29 February, so 28 February is the day just before the first one in the loop.
    int prev_weekday = day_of_week(28, 2, 1700);
    for (int32_t n = first; n <= last; ++n) {
        int month = 0, day = 0, year = 0;
        date_from_days(n, month, day, year);
        ASSERT_GE(month, 1) << n;
        ASSERT_LE(month, 12) << n;
        ASSERT_GE(day, 1) << n;
        ASSERT_LE(day, 31) << n;
        ASSERT_EQ(days_since_epoch(month, day, year), n) << month << "/" << day << "/" << year;
        // The round trip alone would pass if both conversions shared a mistake. The weekday,
        // computed from the date and not from the count, must advance by one each day, so a
        // skipped or repeated date shows up here.
        int weekday = day_of_week(day, month, year);
        ASSERT_EQ(weekday, (prev_weekday + 1) % 7) << n;
        prev_weekday = weekday;
    }
}

// The date text and fields of a receiver time. Only the time of day is made
// positive: the truncated day count (0 one second before the epoch) is kept.
// A zone's seconds are clamped to the 32-bit range, NaN gives none.
TEST(ReceiverTime, TextAndFields) {
    const int32_t may28 = 2705 * 86400 + 19 * 3600 + 44 * 60 + 4;
    const double nan = std::nan("");
    struct Case {
        int32_t t;
        double zone;
        const char* text;
        int month, day, year, hour, minute, second;
    } cases[] = {
        {0, 0.0, "Sun Dec 31 00:00:00 1989", 12, 31, 1989, 0, 0, 0},
        {may28, 0.0, "Wed May 28 19:44:04 1997", 5, 28, 1997, 19, 44, 4},
        {may28, -7.0, "Wed May 28 12:44:04 1997", 5, 28, 1997, 12, 44, 4},
        {may28, 5.5, "Thu May 29 01:14:04 1997", 5, 29, 1997, 1, 14, 4},
        {-1, 0.0, "Sun Dec 31 23:59:59 1989", 12, 31, 1989, 23, 59, 59},
        {INT32_MIN, 0.0, "Tue Dec 13 20:45:52 1921", 12, 13, 1921, 20, 45, 52},
        {INT32_MAX, 0.0, "Fri Jan 18 03:14:07 2058", 1, 18, 2058, 3, 14, 7},
        {INT32_MIN, -1e300, "Thu Nov 24 17:31:44 1853", 11, 24, 1853, 17, 31, 44},
        {INT32_MIN, 1e300, "Sun Dec 31 23:59:59 1989", 12, 31, 1989, 23, 59, 59},
        {INT32_MAX, -1e300, "Sun Dec 31 23:59:59 1989", 12, 31, 1989, 23, 59, 59},
        {INT32_MAX, 1e300, "Wed Feb 06 06:28:14 2126", 2, 6, 2126, 6, 28, 14},
        {INT32_MIN, nan, "Tue Dec 13 20:45:52 1921", 12, 13, 1921, 20, 45, 52},
        {INT32_MAX, nan, "Fri Jan 18 03:14:07 2058", 1, 18, 2058, 3, 14, 7},
    };
    for (const Case& c : cases) {
        cur_item = Item{};
        EXPECT_EQ(receiver_time_text(c.t, c.zone), c.text) << c.t << " " << c.zone;
        EXPECT_EQ(cur_item.month, c.month) << c.t << " " << c.zone;
        EXPECT_EQ(cur_item.day, c.day) << c.t << " " << c.zone;
        EXPECT_EQ(cur_item.year, c.year) << c.t << " " << c.zone;
        EXPECT_EQ(cur_item.hour, c.hour) << c.t << " " << c.zone;
        EXPECT_EQ(cur_item.minute, c.minute) << c.t << " " << c.zone;
        EXPECT_EQ(cur_item.second, c.second) << c.t << " " << c.zone;
    }
}

// receiver_seconds reads the date and time from cur_item and subtracts the zone, so a local time
// at -7.0 lies 7 * 3600 seconds later in the count. In the last check it runs as an argument,
// before receiver_time_text writes the fields anew.
TEST(ReceiverTime, SecondsRoundTrip) {
    cur_item = Item{};
    parse_date_text("Wed May 28 19:44:04 1997");
    int32_t t = receiver_seconds(0.0);
    EXPECT_EQ(t, 2705 * 86400 + 19 * 3600 + 44 * 60 + 4);
    EXPECT_EQ(receiver_seconds(-7.0), t + 7 * 3600);
    EXPECT_EQ(receiver_time_text(receiver_seconds(-7.0), -7.0), "Wed May 28 19:44:04 1997");
}

// The receiver time of absurd date fields: the day count's own clamping, the
// zone's, and the sum wrapped to 32 bits.
TEST(ReceiverTime, SecondsOfAbsurdFields) {
    struct Case {
        int month, day, year, hour, minute, second;
        double zone;
        int32_t t;
    } cases[] = {
        {12, 31, INT_MAX, INT_MAX, INT_MIN, 0, 1e300, 1102922353},
        {0, 0, 0, 0, 0, 0, 0.0, 1623459840},
        {5, 28, 1997, 19, 44, 4, -1e300, -1913700604},
        {5, 28, 1997, 19, 44, 4, std::nan(""), 233783044},
    };
    for (const Case& c : cases) {
        cur_item = Item{};
        cur_item.month = c.month;
        cur_item.day = c.day;
        cur_item.year = c.year;
        cur_item.hour = c.hour;
        cur_item.minute = c.minute;
        cur_item.second = c.second;
        EXPECT_EQ(receiver_seconds(c.zone), c.t) << c.year << " " << c.hour << " " << c.zone;
    }
}

// The sign goes into the hemisphere letter and the degrees stay positive. lat_min and lat_frac are
// the whole minutes and the four printed decimals as integers. lat_minutes keeps the unrounded
// minutes, and lat_seconds is their fraction times 60.
TEST(Coordinates, FormatLatSouth) {
    cur_item = Item{};
    EXPECT_EQ(format_lat(-33.5), "S33 30.0000");
    EXPECT_EQ(cur_item.lat_hemi, 'S');
    EXPECT_EQ(cur_item.lat_deg, 33);
    EXPECT_EQ(cur_item.lat_min, 30);
    EXPECT_EQ(cur_item.lat_frac, 0);
    EXPECT_DOUBLE_EQ(cur_item.lat_minutes, 30.0);
    EXPECT_DOUBLE_EQ(cur_item.lat_seconds, 0.0);
}

// Longitudes are positive to the west, the reverse of the common convention: 77.25 is W077 and
// -2.5 is E002. Passing an east-positive value would put the point in the wrong hemisphere.
TEST(Coordinates, FormatLonWestAndEast) {
    cur_item = Item{};
    EXPECT_EQ(format_lon(77.25), "W077 15.0000");
    EXPECT_EQ(cur_item.lon_hemi, 'W');
    EXPECT_EQ(cur_item.lon_deg, 77);
    EXPECT_EQ(cur_item.lon_min, 15);
    EXPECT_EQ(format_lon(-2.5), "E002 30.0000");
    EXPECT_EQ(cur_item.lon_hemi, 'E');
    EXPECT_EQ(cur_item.lon_deg, 2);
    EXPECT_EQ(cur_item.lon_min, 30);
    EXPECT_EQ(cur_item.lon_frac, 0);
}

// The latitude has 0.1 * 60 + 0.5 + 0.00004 = 6.50004 minutes. The text and lat_frac hold the
// rounded 6.5000, while lat_minutes keeps 6.50004 and lat_seconds is 0.50004 * 60 = 30.0024.
TEST(Coordinates, FractionAndSeconds) {
    cur_item = Item{};
    EXPECT_EQ(format_lat(39.1 + 0.5 / 60.0 + 0.00004 / 60.0), "N39 06.5000");
    EXPECT_EQ(cur_item.lat_min, 6);
    EXPECT_EQ(cur_item.lat_frac, 5000);
    EXPECT_NEAR(cur_item.lat_minutes, 6.50004, 1e-9);
    EXPECT_NEAR(cur_item.lat_seconds, 30.0024, 1e-6);
    EXPECT_EQ(format_lon(76.0 + 40.1234 / 60.0), "W076 40.1234");
    EXPECT_EQ(cur_item.lon_min, 40);
    EXPECT_EQ(cur_item.lon_frac, 1234);
}

TEST(Coordinates, MinutesThatPrintAsSixtyReadBackAsSixty) {
    cur_item = Item{};
    // A millionth of a degree is 0.00006 minutes and still prints as 59.9999;
    // a tenth of that rounds up to 60.0000.
    EXPECT_EQ(format_lat(41.0 - 1e-6), "N40 59.9999");
    EXPECT_EQ(cur_item.lat_min, 59);
    EXPECT_EQ(cur_item.lat_frac, 9999);
    // The minutes are 59.999994 and round up to 60.0000, but nothing is carried into the degrees.
    // Code that uses lat_min must therefore accept 60, although lat_minutes stays below it.
    EXPECT_EQ(format_lat(41.0 - 1e-7), "N40 60.0000");
    EXPECT_EQ(cur_item.lat_deg, 40);
    EXPECT_EQ(cur_item.lat_min, 60);
    EXPECT_EQ(cur_item.lat_frac, 0);
    EXPECT_LT(cur_item.lat_minutes, 60.0);
    EXPECT_GT(cur_item.lat_seconds, 59.0);   // from the unrounded fraction
}

// The two and three degree digits are minimum widths. Larger degrees push the minutes to the
// right, so the fields cannot be taken from fixed columns.
TEST(Coordinates, WideDegreesReadBackFromTheirFields) {
    cur_item = Item{};
    EXPECT_EQ(format_lat(123.5), "N123 30.0000");
    EXPECT_EQ(cur_item.lat_deg, 123);
    EXPECT_EQ(cur_item.lat_min, 30);
    EXPECT_EQ(format_lon(-1234.25), "E1234 15.0000");
    EXPECT_EQ(cur_item.lon_deg, 1234);
    EXPECT_EQ(cur_item.lon_min, 15);
    EXPECT_EQ(cur_item.lon_frac, 0);
}

// Zeros, infinities, NaN and huge values: the C library's printed form of
// the format ("-0" never printed), the fields read back from it (a number
// too large for the degrees' int saturates; "nan" and "inf" read as 0).
TEST(Coordinates, ZerosAndAbsurdValues) {
    char huge[400];
    std::snprintf(huge, sizeof huge, "%.0f 00.0000", 1e300);
    const std::string digits = huge;
    const double nan = std::nan("");
    struct Case {
        bool latitude;
        double x;
        std::string text;
        char hemi;
        int deg, min, frac;
    } cases[] = {
        {true, 0.0, "N00 00.0000", 'N', 0, 0, 0},
        {true, -0.0, "N00 00.0000", 'N', 0, 0, 0},
        {false, 0.0, "W000 00.0000", 'W', 0, 0, 0},
        {false, -0.0, "W000 00.0000", 'W', 0, 0, 0},
        {true, 1e300, "N" + digits, 'N', INT_MAX, 0, 0},
        {false, -1e300, "E" + digits, 'E', INT_MAX, 0, 0},
        {true, nan, "Nnan     nan", 'N', 0, 0, 0},
        {false, nan, "Wnan     nan", 'W', 0, 0, 0},
        {false, HUGE_VAL, "Winf 00.0000", 'W', 0, 0, 0},
        {true, -HUGE_VAL, "Sinf 00.0000", 'S', 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + (c.latitude ? " latitude" : " longitude"));
        cur_item = Item{};
        EXPECT_EQ(c.latitude ? format_lat(c.x) : format_lon(c.x), c.text);
        EXPECT_EQ(c.latitude ? cur_item.lat_hemi : cur_item.lon_hemi, c.hemi);
        EXPECT_EQ(c.latitude ? cur_item.lat_deg : cur_item.lon_deg, c.deg);
        EXPECT_EQ(c.latitude ? cur_item.lat_min : cur_item.lon_min, c.min);
        EXPECT_EQ(c.latitude ? cur_item.lat_frac : cur_item.lon_frac, c.frac);
    }
}

// The printed forms and their fields against the C library: "%c%02.0f %07.4f"
// ("%c%03.0f" for a longitude) of the whole degrees and the minutes modf gives,
// the fields read back from that text. Random positions, positions whose
// minutes lie within a few ulps of a 4-decimal tie, and the edges of the
// degree fields.
TEST(Coordinates, PrintedFormsMatchTheCLibrary) {
    auto check = [](bool latitude, double x) {
        char hemi = latitude ? (x < 0 ? 'S' : 'N') : (x < 0 ? 'E' : 'W');
        double m = std::fabs(x), whole = 0.0;
        double minutes = std::modf(m, &whole) * 60.0;
        char want[64];
        std::snprintf(want, sizeof want, latitude ? "%c%02.0f %07.4f" : "%c%03.0f %07.4f", hemi, whole, minutes);
        int deg = -1, min = -1, frac = -1;
        // Reading starts after the hemisphere letter. The decimals are scanned as an integer of
        // their own, so leading zeros vanish: ".0600" gives 600. Anyone who rebuilds the minutes
        // must divide by 10000.
        ASSERT_EQ(std::sscanf(want + 1, "%d %d.%d", &deg, &min, &frac), 3) << want;
        cur_item = Item{};
        ASSERT_EQ(latitude ? format_lat(x) : format_lon(x), want) << x;
        ASSERT_EQ(latitude ? cur_item.lat_hemi : cur_item.lon_hemi, hemi) << x;
        ASSERT_EQ(latitude ? cur_item.lat_deg : cur_item.lon_deg, deg) << x;
        ASSERT_EQ(latitude ? cur_item.lat_min : cur_item.lon_min, min) << x;
        ASSERT_EQ(latitude ? cur_item.lat_frac : cur_item.lon_frac, frac) << x;
        double got_minutes = latitude ? cur_item.lat_minutes : cur_item.lon_minutes;
        ASSERT_EQ(got_minutes, minutes) << x;
        // The equality check above takes 0.0 and -0.0 as the same, so the sign is compared
        // separately.
        ASSERT_EQ(std::signbit(got_minutes), std::signbit(minutes)) << x;
        // the fields alone, as the readers and writers take them
        cur_item = Item{};
        // The setters must fill the same fields without producing a text. The reset just before
        // keeps the values left by format_lat or format_lon from hiding a field they miss.
        if (latitude) set_lat_fields(x);
        else set_lon_fields(x);
        ASSERT_EQ(latitude ? cur_item.lat_hemi : cur_item.lon_hemi, hemi) << x;
        ASSERT_EQ(latitude ? cur_item.lat_deg : cur_item.lon_deg, deg) << x;
        ASSERT_EQ(latitude ? cur_item.lat_min : cur_item.lon_min, min) << x;
        ASSERT_EQ(latitude ? cur_item.lat_frac : cur_item.lon_frac, frac) << x;
        ASSERT_EQ(latitude ? cur_item.lat_minutes : cur_item.lon_minutes, minutes) << x;
        // whole serves here as a throwaway target for modf; its degrees are no longer needed.
        ASSERT_EQ(latitude ? cur_item.lat_seconds : cur_item.lon_seconds, std::modf(minutes, &whole) * 60.0) << x;
    };
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> lat(-90.0, 90.0), lon(-180.0, 180.0);
    // The number counts ten-thousandths of a minute below 60. Half a unit is added to it later, so
    // 65000 gives 6.50005 minutes, halfway between two printed values, where the last bits of the
    // double decide the rounding.
    std::uniform_int_distribution<int> tie(0, 599999);
    for (int i = 0; i < 500000; ++i) {
        check(true, lat(rng));
        check(false, lon(rng));
        // minutes of the form k.kkkk5, nudged by whole ulps of the degrees
        double x = static_cast<int>(rng() % 180) + (tie(rng) + 0.5) / 1e4 / 60.0;
        for (int ulps = static_cast<int>(rng() % 5); ulps > 0; --ulps) x = std::nextafter(x, rng() % 2 ? 0.0 : 1e3);
        // From 90 degrees up the value is checked as a longitude instead; its negative is then
        // checked as an east longitude.
        check(x < 90, x);
        check(false, -x);
    }
    // 99.99999999 keeps 99 degrees and prints 60.0000 minutes, while 100.0 and 1000.0 need one
    // digit more than the minimum width of latitude and longitude. With the factor -1.0, zero
    // becomes -0.0.
    for (double x : {0.0, 1e-300, 99.99999999, 100.0, 999.999999999, 1000.0, 1e-7 + 40.0, 41.0 - 1e-7})
        for (double s : {1.0, -1.0}) {
            check(true, s * x);
            check(false, s * x);
        }
}

// The sign applies to degrees and minutes together: "-75D15" is -(75 + 15 / 60) = -75.25, not
// -74.75. The D may be in either case, and without it the text is plain degrees.
TEST(Coordinates, ParseDegMin) {
    EXPECT_DOUBLE_EQ(parse_deg_min("40D30"), 40.5);
    EXPECT_DOUBLE_EQ(parse_deg_min("-75D15"), -75.25);
    EXPECT_DOUBLE_EQ(parse_deg_min("39d06"), 39.1);
    EXPECT_DOUBLE_EQ(parse_deg_min("-77d30"), -77.5);
    EXPECT_DOUBLE_EQ(parse_deg_min("40"), 40.0);
}

// The leading blank goes, letters become capitals, the apostrophe turns into M, the inner blank
// into '-' and the byte 0xB0 into D.
TEST(Names, CleanName) {
    std::string s = " o'brien 40\xB0";
    clean_name(false, s);
    EXPECT_EQ(s, "OMBRIEN-40D");
}

// With true, the carriage return becomes a blank, and that blank stays at the end; only the
// leading blanks are removed. With false, the point, the control byte and the '!' each become '-'.
TEST(Names, CleanNameKeepsBlanksWhenAsked) {
    std::string s = "  my pt\r";
    clean_name(true, s);
    EXPECT_EQ(s, "MY PT ");
    std::string t = "a.b\x10z!";
    clean_name(false, t);
    EXPECT_EQ(t, "A-B-Z-");
}

// Every windows-1252 letter folds to its ASCII base letter or spelling in
// its case; every other byte, ASCII or not, is kept.
TEST(Names, FoldToAscii) {
    std::string letters;
    for (int c = 0xC0; c <= 0xFF; ++c) letters += static_cast<char>(c);
    EXPECT_EQ(fold_to_ascii(letters),
              "AAAAAAAECEEEEIIIIDNOOOOO\xD7OUUUUYTHss"
              "aaaaaaaeceeeeiiiidnooooo\xF7ouuuuythy");
    EXPECT_EQ(fold_to_ascii("\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xAA\xB5\xBA"), "fSOEZsoezYauo");
    const std::string folded_below = "\x83\x8A\x8C\x8E\x9A\x9C\x9E\x9F\xAA\xB5\xBA";
    std::string others;
    for (int c = 0; c < 0xC0; ++c)
        if (folded_below.find(static_cast<char>(c)) == std::string::npos) others += static_cast<char>(c);
    EXPECT_EQ(fold_to_ascii(others), others);
    EXPECT_EQ(fold_to_ascii("M\xFCnchen"), "Munchen");
}

// The listing keeps the letters of windows-1252 in names; the other
// outputs take A-Z only.
TEST(Names, CleanNameKeepsTheLettersWhenAsked) {
    struct Case { const char* text; bool letters; const char* cleaned; } cases[] = {
        {" caf\xE9 \x9A\xFF!", true, "CAF\xC9-\x8A\x9F-"},
        {" caf\xE9 \x9A\xFF!", false, "CAF-----"},
        {"\xD7\xB0\x80\x93\xDF\xB5", true, "-D--\xDF\xB5"},
        {"\xD7\xB0\x80\x93\xDF\xB5", false, "-D----"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        clean_name(false, s, c.letters);
        EXPECT_EQ(s, c.cleaned) << c.text << " " << c.letters;
    }
}

// Upper case of the store's windows-1252; the small letters without a
// capital in the code page (sharp s, micro sign, f with hook) stay.
TEST(Charset, UpperCaseOfWindows1252) {
    struct Case { const char* text; const char* upper; } cases[] = {
        {"abc xyz 09", "ABC XYZ 09"},
        {"M\xFCnchen", "M\xDCNCHEN"},
        {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},
        {"\xE0\xE7\xF0\xF6\xF8\xFE", "\xC0\xC7\xD0\xD6\xD8\xDE"},
        {"\xDF\xB5\x83\xF7\xAA\xBA", "\xDF\xB5\x83\xF7\xAA\xBA"},
        {"\x80\x8A\xC0\xD7", "\x80\x8A\xC0\xD7"},
    };
    for (const Case& c : cases) EXPECT_EQ(upper(c.text), c.upper) << c.text;
}

// The conversions into and out of the store's windows-1252, against the
// code pages' published tables.
TEST(Charset, Conversions) {
    struct Case { const char* from; const char* to; } utf8[] = {
        {"plain", "plain"},
        {"Caf\xC3\xA9 \xC2\xB0 \xC3\xBF", "Caf\xE9 \xB0 \xFF"},
        // euro sign, S caron, right single quotation mark, oe, trade mark
        {"\xE2\x82\xAC \xC5\xA0 \xE2\x80\x99 \xC5\x93 \xE2\x84\xA2", "\x80 \x8A \x92 \x9C \x99"},
        {"\xC2\x85|\xC2\x9F", "?|?"},                          // C1 control characters
        {"\xD0\x96 \xF0\x9F\x98\x80 \xE2\x82\xAD", "? ? ?"},   // none in windows-1252
        {"cut \xC3", "cut ?"},                                 // a sequence cut short
        {"\x80x", "?x"},                                       // a stray continuation byte
        {"\xC0\xAF|\xED\xA0\x80", "??|???"},                   // overlong; a surrogate
    };
    for (const Case& c : utf8) EXPECT_EQ(utf8_to_cp1252(c.from), c.to) << c.from;

    const Case cp437[] = {
        {"A\x01\x1F\x7F", "A\x01\x1F\x7F"},
        {"\x80\x81\x82\x8E\x90\x94\x99\x9A\xA4\xA5", "\xC7\xFC\xE9\xC4\xC9\xF6\xD6\xDC\xF1\xD1"},
        {"\xE1\xE6\xF8\xFA\xFD\xFF\x9F\x9C", "\xDF\xB5\xB0\xB7\xB2\xA0\x83\xA3"},
        {"\xB0", "\xB0"},                                      // the listings' degree sign
        {"\xB1\xC4\xDB\xE0\xE3\x9E", "??????"},               // box drawing, Greek, peseta
    };
    for (const Case& c : cp437) EXPECT_EQ(cp437_to_cp1252(c.from), c.to) << c.from;

    const Case to_utf8[] = {
        {"plain", "plain"},
        {"\x80\x8A\x9F\xE9\xFF\xA0", "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC3\xA9\xC3\xBF\xC2\xA0"},
        {"\x85\x91\x94\x96\x97", "\xE2\x80\xA6\xE2\x80\x98\xE2\x80\x9D\xE2\x80\x93\xE2\x80\x94"},
        {"\x81\x8D\x8F\x90\x9D", "?????"},                    // bytes of no character
    };
    for (const Case& c : to_utf8) EXPECT_EQ(cp1252_to_utf8(c.from), c.to) << c.from;
    // Every character there and back.
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        if (cp1252_char(static_cast<unsigned char>(b)) != 0) {
            EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(byte)), byte) << b;
        }
    }
}

TEST(Charset, ValidUtf8) {
    struct Case { const char* text; size_t max_chars; bool valid; size_t bytes; } cases[] = {
        {"abc", 10, true, 3},
        {"Caf\xC3\xA9", 10, true, 5},
        {"\xF0\x9F\x98\x80\xEF\xBF\xBD", 10, true, 7},
        {"CAF\x90", 10, false, 0},            // code page 437 E acute
        {"\xC3", 10, false, 0},               // cut short
        {"\xC1\xBF", 10, false, 0},           // overlong
        {"\xE0\x9F\xBF", 10, false, 0},       // overlong
        {"\xED\xA0\x80", 10, false, 0},       // a surrogate
        {"\xF4\x90\x80\x80", 10, false, 0},   // past U+10FFFF
        {"\xF5\x80\x80\x80", 10, false, 0},
        {"ab\xC3\xA9\xFF", 3, true, 4},       // bytes after max_chars characters are not looked at
        {"ab\xC3\xA9\xFF", 4, false, 0},
    };
    for (const Case& c : cases) {
        size_t bytes = 0;
        EXPECT_EQ(valid_utf8_prefix(c.text, c.max_chars, &bytes), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
    EXPECT_TRUE(ascii_only("plain text of more than eight bytes\x7F"));
    EXPECT_FALSE(ascii_only("plain text of more than eight bytes\x80"));
    EXPECT_FALSE(ascii_only("\xE9 first"));
}

TEST(Distance, OneDegreeOfLatitude) {
    const double expected = kEarthRadiusNm * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(great_circle_nm(40.0, 77.0, 41.0, 77.0), expected, 1e-9);
    EXPECT_GT(expected, 60.0);
    EXPECT_LT(expected, 60.01);
    EXPECT_DOUBLE_EQ(great_circle_nm(10.0, 20.0, 10.0, 20.0), 0.0);
}

// The opposite point has the negated latitude and a longitude 180 degrees away: 10 - 180 = -170.
// Here rounding can push the argument of an inverse sine or cosine just past 1, which would give
// NaN.
TEST(Distance, AntipodesAreHalfACircumference) {
    double d = great_circle_nm(30.0, 10.0, -30.0, -170.0);
    EXPECT_FALSE(std::isnan(d));
    EXPECT_NEAR(d, kEarthRadiusNm * 3.14159265358979323846, 1e-6);
}

// Leading blanks and tabs are skipped, then one sign may follow, and reading ends at the first
// non-digit. The sign must touch its digits, so "- 5" gives 0, and leading zeros do not mean
// octal.
TEST(Numbers, ParseIntLikeAtoi) {
    EXPECT_EQ(parse_int("42"), 42);
    EXPECT_EQ(parse_int("  -17xyz"), -17);
    EXPECT_EQ(parse_int("+8"), 8);
    EXPECT_EQ(parse_int("\t 5 6"), 5);
    EXPECT_EQ(parse_int(""), 0);
    EXPECT_EQ(parse_int("abc"), 0);
    EXPECT_EQ(parse_int("-"), 0);
    EXPECT_EQ(parse_int("- 5"), 0);
    EXPECT_EQ(parse_int("007"), 7);
}

// The result stops at the limits of long instead of wrapping. The numbers assume a 64-bit long.
// "-92233720368547758070" has one digit more than the limit, so the check must also hold for the
// multiplication by ten.
TEST(Numbers, ParseIntSaturates) {
    EXPECT_EQ(parse_int("99999999999999999999999999999"), LONG_MAX);
    EXPECT_EQ(parse_int("-99999999999999999999999999999"), LONG_MIN);
    EXPECT_EQ(parse_int("9223372036854775807"), LONG_MAX);
    EXPECT_EQ(parse_int("-9223372036854775808"), LONG_MIN);
    EXPECT_EQ(parse_int("9223372036854775808"), LONG_MAX);
    // At the edge: the last digit decides.
    EXPECT_EQ(parse_int("-9223372036854775809"), LONG_MIN);
    EXPECT_EQ(parse_int("-9223372036854775799"), -9223372036854775799L);
    EXPECT_EQ(parse_int("9223372036854775806"), 9223372036854775806L);
    EXPECT_EQ(parse_int("-92233720368547758070"), LONG_MIN);
}

// The view ends after "123", but "456" follows it in the same memory. A C function given the bare
// pointer would read on and return 123456.
TEST(Numbers, ParseIntReadsOnlyItsView) {
    std::string_view whole = "123456";
    EXPECT_EQ(parse_int(whole.substr(0, 3)), 123);
}

TEST(Numbers, ParseDoubleLikeAtof) {
    EXPECT_DOUBLE_EQ(parse_double("  -12.5abc"), -12.5);
    EXPECT_DOUBLE_EQ(parse_double("3"), 3.0);
    EXPECT_DOUBLE_EQ(parse_double("x"), 0.0);
    EXPECT_DOUBLE_EQ(parse_double(""), 0.0);
    EXPECT_DOUBLE_EQ(parse_double("40D30"), 40.0);
    EXPECT_TRUE(std::isinf(parse_double(std::string(400, '9'))));
    std::string_view whole = "1.25999";
    EXPECT_DOUBLE_EQ(parse_double(whole.substr(0, 4)), 1.25);
}

// A text shape matches exactly the texts a character-by-character reading
// of it accepts: every byte value at every place, one or two places changed.
TEST(Shapes, TextShapeMatchesAsEachCharacterIsRead) {
    // In a shape '9' stands for any digit, '?' for any byte, and other characters for themselves.
    // matches gets a pointer without a length, so the caller must make sure that as many bytes as
    // the shape has can be read.
    static constexpr TextShape kTrack("T  ?99 99.9999 ?999 99.9999 ");
    static constexpr TextShape kShort("99:9");
    static constexpr TextShape kWord(".999999;");
    auto naive = [](std::string_view shape, std::string_view text) {
        for (size_t i = 0; i < shape.size(); ++i) {
            char c = text[i];
            if (shape[i] == '9' ? !(c >= '0' && c <= '9') : shape[i] != '?' && c != shape[i]) return false;
        }
        return true;
    };
    std::mt19937 rng(5);
    auto check = [&](const auto& shape, std::string_view pattern, const std::string& base) {
        ASSERT_TRUE(shape.matches(base.data())) << base;
        for (size_t i = 0; i < base.size(); ++i) {
            for (int b = 0; b < 256; ++b) {
                std::string t = base;
                t[i] = static_cast<char>(b);
                // For every fourth byte value a second, random place is overwritten too, so that
                // two wrong places cannot cancel each other out.
                if (b % 4 == 0) t[rng() % t.size()] = static_cast<char>(rng());
                ASSERT_EQ(shape.matches(t.data()), naive(pattern, t)) << i << " " << b;
            }
        }
    };
    check(kTrack, "T  ?99 99.9999 ?999 99.9999 ", "T  N40 00.0000 W074 00.0000 ");
    std::string odd_hemispheres = "T  N40 00.0000 W074 00.0000 ";
    // Places 3 and 15 are the two '?' of the shape. They must accept even 0xff and NUL, and these
    // bytes must not disturb the comparison of their neighbours.
    odd_hemispheres[3] = '\xff';
    odd_hemispheres[15] = '\0';
    check(kTrack, "T  ?99 99.9999 ?999 99.9999 ", odd_hemispheres);
    check(kShort, "99:9", "09:9");
    check(kWord, ".999999;", ".000000;");
    // The template argument is the number of characters read: nine of "0123456789" are
    // "012345678", which is 12345678 as a number.
    EXPECT_EQ(digits_value<9>("0123456789"), 12345678);
    EXPECT_EQ(digits_value<2>("42"), 42);
}

// A date text read right after a similar one gives the fields it gives on
// its own: texts that differ from the one before in any of their places.
TEST(Dates, DateTextFieldsDoNotDependOnTheTextBefore) {
    auto fields = [] {
        return std::vector<int>{cur_item.day, cur_item.month, cur_item.year, cur_item.hour, cur_item.minute,
                                cur_item.second};
    };
    const std::string base = "Wed May 28 19:44:04 1997";
    const std::string changes("0 9:x\0", 6);   // the NUL too
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        std::string a = base, b = base;
        for (int k = 0; k < 3; ++k) {
            a[rng() % 24] = changes[rng() % changes.size()];
            b[rng() % 24] = changes[rng() % changes.size()];
        }
        if (rng() % 4 == 0) b.resize(rng() % 25);
        // The tilde occurs neither in the base text nor among the changes, so this text differs
        // from b. It displaces whatever might be remembered of an earlier date, and the reading of
        // b that follows counts as one on its own.
        parse_date_text("Wed ~~~ 01 00:00:00 2000");
        parse_date_text(b);
        std::vector<int> alone = fields();
        parse_date_text(a);
        parse_date_text(b);
        ASSERT_EQ(fields(), alone) << a << " / " << b;
    }
}

}  // namespace
