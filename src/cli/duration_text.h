// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <chrono>
#include <optional>

// A span of time as people write it on a command line or in a settings
// file: a whole number and its unit, "90s", "10m", "2h". The collector's
// --every and collect.conf's `every` both read it here.
namespace DurationText {
// The span `text` names; none when it is not a positive whole number
// followed by s, m or h (no space, no other unit, nothing after it), or
// when it would be longer than a year.
std::optional<std::chrono::seconds> parse(const QString &text);
} // namespace DurationText
