/*
 * Tests date and time formatting and parsing for a DateFormat, which pairs an order of day, month
 * and year with a separator character. One test sets LC_TIME to "C" to show the default that
 * CurrentDateFormat falls back to. The others pass explicit formats and check that ParseDateTime
 * accepts what the formatters write and refuses malformed or impossible dates.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/LocaleFormat.h"

namespace quorvel {
namespace {

using Order = DateFormat::Order;

// Builds a std::tm the way the C library counts, with years from 1900 and months from 0, so
// Make(2012, 1, 1, 0, 0, 0) gives tm_year 112 and tm_mon 0; every other field stays zero.
std::tm Make(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(LocaleFormat, WithoutLocaleTheGermanFormIsUsed) {
    std::setlocale(LC_TIME, "C");
    const DateFormat format = CurrentDateFormat();
    EXPECT_EQ(format.order, Order::DayMonthYear);
    EXPECT_EQ(format.separator, '.');
    EXPECT_EQ(FormatDateTime(Make(2012, 1, 1, 0, 0, 0)), "01.01.2012 00:00:00");
}

TEST(LocaleFormat, FormatsInEachOrder) {
    const std::tm t = Make(2023, 11, 3, 14, 5, 9);
    // Day and month are zero-padded to two digits. The minutes variant drops the seconds, and the
    // short date drops the time.
    EXPECT_EQ(FormatDateTime(t, {Order::DayMonthYear, '.'}), "03.11.2023 14:05:09");
    EXPECT_EQ(FormatDateTimeMinutes(t, {Order::MonthDayYear, '/'}), "11/03/2023 14:05");
    EXPECT_EQ(FormatShortDate(t, {Order::YearMonthDay, '-'}), "2023-11-03");
}

TEST(LocaleFormat, ParsesWhatItWritesAndRefusesTheRest) {
    struct Case {
        const char* text;
        DateFormat format;
        bool ok;
        int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    };
    const DateFormat de{Order::DayMonthYear, '.'};
    const DateFormat us{Order::MonthDayYear, '/'};
    // Accepted are a single-digit day, missing seconds, a missing time and a leap day. Refused are
    // impossible dates, hour 24, a dangling colon, empty text and trailing text.
    const Case cases[] = {
        {"01.01.2012 00:00:00", de, true, 1, 1, 2012, 0, 0, 0},
        {"29.02.2024 23:59:59", de, true, 29, 2, 2024, 23, 59, 59},
        {"3.11.2023 14:05", de, true, 3, 11, 2023, 14, 5, 0},
        {"03.11.2023", de, true, 3, 11, 2023, 0, 0, 0},
        {"11/03/2023 14:05:09", us, true, 3, 11, 2023, 14, 5, 9},
        {"01.01.2012 00:00:00", us, false, 0, 0, 0, 0, 0, 0}, // a German text under a US locale
        {"31.02.2023 10:00:00", de, false, 0, 0, 0, 0, 0, 0}, // no such day
        {"01.13.2023", de, false, 0, 0, 0, 0, 0, 0},
        {"01.01.2012 24:00:00", de, false, 0, 0, 0, 0, 0, 0},
        {"01.01.2012 10:00:", de, false, 0, 0, 0, 0, 0, 0},
        {"", de, false, 0, 0, 0, 0, 0, 0},
        {"heute", de, false, 0, 0, 0, 0, 0, 0},
        {"01.01.2012 10:00:00 extra", de, false, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseDateTime(c.text, c.format);
        // ASSERT stops the test on a mismatch, so parsed is dereferenced below only when it holds
        // a value.
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(parsed->tm_mday, c.day) << c.text;
            EXPECT_EQ(parsed->tm_mon + 1, c.month) << c.text;
            EXPECT_EQ(parsed->tm_year + 1900, c.year) << c.text;
            EXPECT_EQ(parsed->tm_hour, c.hour) << c.text;
            EXPECT_EQ(parsed->tm_min, c.minute) << c.text;
            EXPECT_EQ(parsed->tm_sec, c.second) << c.text;
        }
    }
}

} // namespace
} // namespace quorvel
