// SPDX-License-Identifier: MIT
#pragma once

#include "export/sigrok_session.h"
#include "model/csv_text.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The file formats the series are exported in: the CSV text ("Export CSV",
// joulix-cli's default) or a sigrok session (.sr) that sigrok-cli and
// PulseView open.
enum class ExportFormat { Csv, Sigrok };

namespace ExportFormats {
// "csv" or "sr": the word on the command line and the file name's extension.
QString extension(ExportFormat format);
// The format of a word on the command line ("csv", "sr"); any other word is none.
std::optional<ExportFormat> fromText(const QString &word);
// The format a file name asks for: a name ending in ".sr" (in any case) is a
// sigrok session, any other name CSV.
ExportFormat forFileName(const QString &path);
// `path`, with the format's extension added unless it already ends in it (in
// any case).
QString withExtension(const QString &path, ExportFormat format);
// `path`, with "." + `extension` added unless it already ends in it (in any case).
QString withExtension(const QString &path, const QString &extension);

// The whole file. A sigrok session holds one sample per second from the first
// record on, NaN where a series has no record: sigrok keeps a sample rate in
// whole hertz, so a log of one record every 2 or 4 s is written at 1 Hz, just
// as the CSV text has a line for every second.
// `firstSecond`: where the file starts, 0 for a whole export, the range's
// first second for a range.
SigrokResult<QByteArray> fileBytes(ExportFormat format, const QList<CsvSeriesData> &series,
                                   std::int64_t firstSecond = 0);
// Makes the file and writes it through SaveFile::writeFileSafely: the file at
// `path` is replaced whole, or left as it was on any failure (WriteFailed,
// with the system's words).
SigrokStatus writeFile(const QString &path, ExportFormat format, const QList<CsvSeriesData> &series);
} // namespace ExportFormats
