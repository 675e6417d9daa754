/*
 * Parses a cookie expiry date in any common layout by splitting it into tokens and letting each
 * token fill the first of time, day, month and year that it fits. Two-digit years are widened,
 * out-of-range fields reject the date, and the result is clamped to what the cookie clock can
 * hold.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "platform/url/HTTPCookie.hpp"

namespace quillorchard {

namespace {

// Tab and the punctuation ranges are delimiters; digits, letters, colon, other control bytes and
// bytes above 0x7E stay inside tokens.
bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::vector<std::string_view> dateTokens(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    // The loop runs one past the end so the last token is flushed; adjacent delimiters give no
    // empty tokens.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isDelimiter(static_cast<unsigned char>(text[i]))) {
            if (i > start) {
                tokens.push_back(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return tokens;
}

// Reads minDigits to maxDigits digits at the front; what follows, if anything, must not be a digit.
std::optional<int> leadingNumber(std::string_view& text, std::size_t minDigits, std::size_t maxDigits) {
    // Counts every leading digit, so a run longer than maxDigits fails rather than being cut:
    // 12345 fails as a year.
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) {
        ++digits;
    }
    if (digits < minDigits || digits > maxDigits) {
        return std::nullopt;
    }
    int value = 0;
    std::from_chars(text.data(), text.data() + digits, value);
    text.remove_prefix(digits);
    return value;
}

struct TimeOfDay {
    int hour;
    int minute;
    int second;
};

std::optional<TimeOfDay> timeToken(std::string_view token) {
    const auto hour = leadingNumber(token, 1, 2);
    // Each part takes one or two digits, so 8:5:3 is accepted as 08:05:03.
    if (!hour || token.empty() || token.front() != ':') {
        return std::nullopt;
    }
    token.remove_prefix(1);
    const auto minute = leadingNumber(token, 1, 2);
    if (!minute || token.empty() || token.front() != ':') {
        return std::nullopt;
    }
    token.remove_prefix(1);
    const auto second = leadingNumber(token, 1, 2);
    if (!second) {
        return std::nullopt;
    }
    return TimeOfDay{*hour, *minute, *second};
}

std::optional<int> monthToken(std::string_view token) {
    static constexpr std::array<std::string_view, 12> months = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                "jul", "aug", "sep", "oct", "nov", "dec"};
    // Only the first three letters count, in any case: November matches nov, giving 11.
    if (token.size() < 3) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (equalsIgnoringCase(token.substr(0, 3), months[i])) {
            return static_cast<int>(i) + 1;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<HTTPCookie::Clock::time_point> parseCookieDate(std::string_view text) {
    std::optional<TimeOfDay> time;
    std::optional<int> day;
    std::optional<int> month;
    std::optional<int> year;
    // Trace of Sun, 06 Nov 1994 08:49:37 GMT: Sun fits nothing, 06 becomes the day, Nov month 11,
    // 1994 the year, 08:49:37 the time, and GMT is ignored.
    for (std::string_view token : dateTokens(text)) {
        if (!time && (time = timeToken(token))) {
            continue;
        }
        std::string_view rest = token;
        // While the day is empty, a one- or two-digit number is taken as the day before it can be
        // the year.
        if (!day && (day = leadingNumber(rest, 1, 2))) {
            continue;
        }
        if (!month && (month = monthToken(token))) {
            continue;
        }
        rest = token;
        if (!year) {
            year = leadingNumber(rest, 2, 4);
        }
    }
    if (!time || !day || !month || !year) {
        return std::nullopt;
    }
    int fullYear = *year;
    // Two-digit years 70 to 99 mean 1970 to 1999, and 0 to 69 mean 2000 to 2069.
    if (fullYear >= 70 && fullYear <= 99) {
        fullYear += 1900;
    } else if (fullYear >= 0 && fullYear <= 69) {
        fullYear += 2000;
    }
    if (fullYear < 1601 || time->hour > 23 || time->minute > 59 || time->second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(fullYear),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Rejects days the month lacks, such as 31 April or 29 February 1995.
    if (!date.ok()) {
        return std::nullopt;
    }
    const std::chrono::sys_seconds seconds = std::chrono::sys_days(date) + std::chrono::hours(time->hour) +
                                             std::chrono::minutes(time->minute) +
                                             std::chrono::seconds(time->second);
    // The clock counts nanoseconds and ends in 2262 (and starts in 1677): later dates are its end.
    using Clock = HTTPCookie::Clock;
    const auto first = std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min());
    const auto last = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max());
    return Clock::time_point(std::clamp(seconds, first, last));
}

}  // namespace quillorchard
