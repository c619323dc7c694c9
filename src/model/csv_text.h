// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"
#include "model/quantity.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One series as the exported files see it: its quantity, its name (the CSV
// column's title, the sigrok channel's name) and its records.
struct CsvSeriesData {
    Quantity dataType;
    QString lineName;
    EnergyRecords data;
};

// The CSV text of all series: a header line, then one line per whole second
// from 0 to the largest time of any record, one column per series.
namespace CsvText {
// A header field whose series name holds a comma, a double quote, CR or LF
// is quoted (RFC 4180), so every CSV reader sees one column per series;
// all other fields are written as they are.
// The lines start at second `firstLine` (0 for a whole export; the first
// second of the range for an export of a range).
QString buildMultipleSeriesCsv(const QList<CsvSeriesData> &series, std::int64_t firstLine = 0);
// The same text as UTF-8, made without a detour through QString: what a
// file gets.
QByteArray multipleSeriesCsvBytes(const QList<CsvSeriesData> &series, std::int64_t firstLine = 0);

// A meter's timeline: the same columns, but one line per record, its first
// field its clock time in ISO 8601 local time with its offset under the title
// "Time"; a time with no record has no line. `epochMs[i]` is the clock time
// of `records[i]`, in time order.
QByteArray clockTimeCsvBytes(const QList<Quantity> &types, const QStringList &names, const QList<qint64> &epochMs,
                             const EnergyRecords &records);

// The field as it is, or in double quotes with inner quotes doubled when it
// holds a comma, a double quote, CR or LF.
QString quoteField(const QString &field);

// A series name as the header writes it: a spreadsheet runs a cell that
// starts with '=', '+', '-', '@', a tab or a carriage return as a formula, so
// such a name (and one that starts with an apostrophe, which marks this) gets
// an apostrophe in front; nameFromHeader takes it off again.
QString headerName(const QString &lineName);
QString nameFromHeader(const QString &written);

// At most three significant digits, truncated (a fourth digit never
// carries); voltage and current are first limited to their plausible range.
QString formatValue(Quantity dataType, double value);
// The same field appended to `out`.
void appendValue(QByteArray &out, Quantity dataType, double value);
// The number formatValue shows (NaN where it leaves the field empty): what a
// reader of the CSV export gets back for `value`.
double exportedValue(Quantity dataType, double value);
// Voltage to ±25 V, current to ±7 A; any other type unchanged.
double clampByType(Quantity dataType, double value);
} // namespace CsvText
