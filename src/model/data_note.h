// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

// A person's note on downloaded data: a short text at a time, or over a time
// range, in the seconds of the download it belongs to (the meter's log
// seconds), or of its series where the series came from no download (a
// file), whose notes the chart holds in memory.
struct DataNote {
    qint64 id = 0;
    qint64 downloadId = 0; // 0: a series with no download
    std::int64_t atS = 0;
    std::optional<std::int64_t> endS; // a range: its end, at or after atS
    QString text;
    QDateTime created;

    bool isRange() const { return endS.has_value(); }
    bool operator==(const DataNote &) const = default;
};
using DataNotes = QList<DataNote>;
