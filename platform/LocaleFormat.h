#pragma once
// Dates and times in "the user's locale format": the order of day, month and year and the
// date separator come from the process's LC_TIME locale (call setlocale(LC_ALL, "") at start);
// without a locale (C/POSIX) the German form day.month.year is used. Safe from any thread
// once the locale is set.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct DateFormat {
    enum class Order { DayMonthYear, MonthDayYear, YearMonthDay };
    Order order = Order::DayMonthYear;
    char separator = '.';
};

// The current LC_TIME locale's short date form.
DateFormat CurrentDateFormat();

// "dd.mm.yyyy" in the locale's order and separator.
std::string FormatShortDate(const std::tm& time, const DateFormat& format = CurrentDateFormat());
// Short date, a blank, "hh:nn:ss".
std::string FormatDateTime(const std::tm& time, const DateFormat& format = CurrentDateFormat());
// Short date, a blank, "hh:nn" (the log's time stamp form).
std::string FormatDateTimeMinutes(const std::tm& time, const DateFormat& format = CurrentDateFormat());

// Parses a short date optionally followed by a blank and "hh:nn" or "hh:nn:ss" in the given
// form. nullopt when the text does not match or names no valid date or time.
std::optional<std::tm> ParseDateTime(std::string_view text, const DateFormat& format = CurrentDateFormat());

// The local time now.
std::tm LocalNow();

} // namespace quorvel
