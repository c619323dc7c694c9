// SPDX-License-Identifier: MIT
#pragma once

#include "model/csv_text.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <QDateTime>

#include <optional>

// Reads back the CSV text that CsvText::buildMultipleSeriesCsv writes: a
// "Time (s)" column, then one column per series titled name + " (" + unit + ")".
//
// Tolerated beyond what the writer produces: a UTF-8 byte-order mark, CRLF
// line ends, a last line without its line end, blank lines at the very end,
// gaps in the time column and any plain decimal number ("+" signs, exponents,
// "nan", "inf", hex and decimal commas are refused).
namespace CsvReader {

// Larger files are refused before anything is parsed.
inline constexpr qsizetype kMaxFileBytes = 160 * 1024 * 1024;
// At most this many values in all columns together (each becomes a record
// of 40 bytes), and at most this many series columns.
inline constexpr qsizetype kMaxValues = 2'500'000;
inline constexpr qsizetype kMaxSeriesColumns = 1000;

struct Error {
    qsizetype line = 0;   // 1-based; 0 when the error concerns the whole file
    qsizetype column = 0; // 1-based field number on that line; 0 when none
    QString message;

    // "line 5, column 3: "abc" is not a number", or the message alone.
    QString toString() const;
};

struct Result {
    // One entry per series column, in the file's order: the data-type key
    // from the column's unit, the name before the unit, and one record per
    // non-empty field (a column may have none).
    QList<CsvSeriesData> series;
    // A meter's timeline (first column "Time", ISO 8601 clock times): the
    // clock time of its first line, and every record's time in seconds from it.
    std::optional<QDateTime> start;
    std::optional<Error> error;

    explicit operator bool() const { return !error; }
};

Result parse(QByteArrayView bytes);

} // namespace CsvReader
