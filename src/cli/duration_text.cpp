// SPDX-License-Identifier: MIT
#include "cli/duration_text.h"

namespace DurationText {

std::optional<std::chrono::seconds> parse(const QString &text) {
    // A year in seconds has 8 digits; more digits can only be too long, and
    // stopping there keeps the number far from overflowing.
    constexpr qsizetype kMostDigits = 8;
    constexpr std::chrono::seconds kLongest = std::chrono::hours(24 * 366);
    if (text.size() < 2 || text.size() > kMostDigits + 1)
        return std::nullopt;
    qint64 number = 0;
    for (const QChar c : QStringView(text).chopped(1)) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        number = number * 10 + (c.unicode() - '0');
    }
    std::chrono::seconds span;
    switch (text.back().unicode()) {
    case 's':
        span = std::chrono::seconds(number);
        break;
    case 'm':
        span = std::chrono::minutes(number);
        break;
    case 'h':
        span = std::chrono::hours(number);
        break;
    default:
        return std::nullopt;
    }
    if (span <= std::chrono::seconds::zero() || span > kLongest)
        return std::nullopt;
    return span;
}

} // namespace DurationText
