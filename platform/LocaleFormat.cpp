/*
 * Derives a day/month/year order and a separator from the LC_TIME locale's nl_langinfo(D_FMT)
 * pattern, and formats and parses date-time texts with them. CurrentDateFormat falls back to the
 * DateFormat defaults when the locale is neutral or the pattern cannot be used. The formatters pad
 * day, month and clock fields to two digits. ParseDateTime splits date and clock with the helpers
 * below, checks the ranges, and lets mktime reject impossible days.
 */
#include "platform/LocaleFormat.h"

#include <clocale>
#include <langinfo.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quorvel {

namespace {

// Treats no locale, "C", "POSIX" and any "C."-prefixed name such as "C.UTF-8" as having no user
// format.
bool IsNeutralLocale(const char* name) {
    return name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 ||
           std::strncmp(name, "C.", 2) == 0;
}

std::string TwoDigits(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// Splits "12.03.2024" into its three numbers by `separator`.
std::optional<std::array<int, 3>> SplitDate(std::string_view text, char separator) {
    // Parts come back in text order, and ParseDateTime maps them by the format's order:
    // "12.03.2024" with '.' gives {12, 3, 2024}. An empty part, a missing separator, or any
    // character after the digits of a part gives nullopt.
    std::array<int, 3> parts{};
    for (int i = 0; i < 3; ++i) {
        size_t end = (i < 2) ? text.find(separator) : text.size();
        if (end == std::string_view::npos || end == 0) {
            return std::nullopt;
        }
        std::string_view digits = text.substr(0, end);
        auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
        if (error != std::errc() || ptr != digits.data() + digits.size()) {
            return std::nullopt;
        }
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    return parts;
}

// Empty text is midnight {0, 0, 0}, and "14:05" gives {14, 5, 0}. A trailing colon ("14:") or a
// fourth part ("1:2:3:4") fails. from_chars accepts a leading minus, so negative parts pass here
// and are rejected by ParseDateTime.
std::optional<std::array<int, 3>> SplitTime(std::string_view text) {
    std::array<int, 3> parts{0, 0, 0};
    for (int i = 0; i < 3 && !text.empty(); ++i) {
        size_t end = text.find(':');
        std::string_view digits = text.substr(0, end);
        auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parts[i]);
        if (error != std::errc() || ptr != digits.data() + digits.size() || digits.empty()) {
            return std::nullopt;
        }
        if (end == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(end + 1);
            if (i == 2 || text.empty()) {
                return std::nullopt;
            }
        }
    }
    return parts;
}

} // namespace

DateFormat CurrentDateFormat() {
    DateFormat format;
    if (IsNeutralLocale(std::setlocale(LC_TIME, nullptr))) {
        return format;
    }
    const char* pattern = nl_langinfo(D_FMT);
    if (pattern == nullptr) {
        return format;
    }
    // The order in which %d, %m and %y/%Y appear, and the first literal between them.
    std::vector<char> fields;
    char separator = 0;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p == '%' && p[1] != '\0') {
            ++p;
            // Flag and E/O modifier characters after '%' are skipped, so "%Od" or "%-d" still
            // count as the day.
            while (*p == 'E' || *p == 'O' || *p == '-' || *p == '_' || *p == '0') {
                ++p;
            }
            if (*p == 'd' || *p == 'e') {
                fields.push_back('d');
            } else if (*p == 'm') {
                fields.push_back('m');
            } else if (*p == 'y' || *p == 'Y') {
                fields.push_back('y');
            } else if (*p == 'F') {
                // %F stands for the whole year-month-day form, so it replaces any fields gathered
                // so far.
                fields = {'y', 'm', 'd'};
                separator = '-';
            }
        } else if (separator == 0 && !fields.empty() && *p != ' ') {
            // Only the first non-blank literal after the first field becomes the separator, so
            // "%d. %m. %Y" yields '.'.
            separator = *p;
        }
        // Covers a '%' followed only by modifiers at the end of the pattern, where p already
        // points at the terminator and the loop's ++p would step past it.
        if (*p == '\0') {
            break;
        }
    }
    // A pattern without exactly three recognised fields, for example one using %b month names,
    // keeps the defaults.
    if (fields.size() != 3 || separator == 0) {
        return format;
    }
    // Day-first needs no branch because DayMonthYear is the default order.
    if (fields[0] == 'm') {
        format.order = DateFormat::Order::MonthDayYear;
    } else if (fields[0] == 'y') {
        format.order = DateFormat::Order::YearMonthDay;
    }
    format.separator = separator;
    return format;
}

std::string FormatShortDate(const std::tm& time, const DateFormat& format) {
    std::string day = TwoDigits(time.tm_mday);
    std::string month = TwoDigits(time.tm_mon + 1);
    // The year is not padded. Example: 12 March 2024 with MonthDayYear and '/' gives "03/12/2024".
    std::string year = std::to_string(time.tm_year + 1900);
    const std::string sep(1, format.separator);
    switch (format.order) {
    case DateFormat::Order::MonthDayYear:
        return month + sep + day + sep + year;
    case DateFormat::Order::YearMonthDay:
        return year + sep + month + sep + day;
    case DateFormat::Order::DayMonthYear:
        break;
    }
    return day + sep + month + sep + year;
}

std::string FormatDateTimeMinutes(const std::tm& time, const DateFormat& format) {
    return FormatShortDate(time, format) + " " + TwoDigits(time.tm_hour) + ":" + TwoDigits(time.tm_min);
}

std::string FormatDateTime(const std::tm& time, const DateFormat& format) {
    return FormatDateTimeMinutes(time, format) + ":" + TwoDigits(time.tm_sec);
}

std::optional<std::tm> ParseDateTime(std::string_view text, const DateFormat& format) {
    // Without a blank, the whole text is the date and the time part is empty, which SplitTime
    // reads as midnight.
    std::string_view datePart = text.substr(0, text.find(' '));
    std::string_view timePart =
        datePart.size() < text.size() ? text.substr(datePart.size() + 1) : std::string_view{};
    auto date = SplitDate(datePart, format.separator);
    auto clock = SplitTime(timePart);
    if (!date || !clock) {
        return std::nullopt;
    }
    int day = (*date)[0], month = (*date)[1], year = (*date)[2];
    if (format.order == DateFormat::Order::MonthDayYear) {
        std::swap(day, month);
    } else if (format.order == DateFormat::Order::YearMonthDay) {
        year = (*date)[0];
        day = (*date)[2];
    }
    const auto [hour, minute, second] = *clock;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 59 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    std::tm result{};
    result.tm_year = year - 1900;
    result.tm_mon = month - 1;
    result.tm_mday = day;
    result.tm_hour = hour;
    result.tm_min = minute;
    result.tm_sec = second;
    // -1 lets mktime decide on daylight saving itself.
    result.tm_isdst = -1;
    std::tm normalised = result;
    // mktime rolls an impossible day forward, so 31 February becomes early March and the changed
    // tm_mday marks the date invalid. It works on a copy, and the unnormalised result is returned
    // with tm_wday and tm_yday left zero.
    if (std::mktime(&normalised) == -1 || normalised.tm_mday != day) {
        return std::nullopt; // 31.02. and the like
    }
    return result;
}

std::tm LocalNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's struct instead of a shared static one.
    localtime_r(&now, &local);
    return local;
}

} // namespace quorvel
