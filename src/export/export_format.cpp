// SPDX-License-Identifier: MIT
#include "export/export_format.h"

#include "core/save_file.h"

namespace ExportFormats {
// Turns a list of series into a file's bytes in one of two formats and puts them on disk. The
// words "csv" and "sr" are defined once here; reading a command-line word and completing a file
// name both build on them. writeFile makes the whole content in memory through fileBytes first, so
// a failed conversion returns before the disk is touched.
QString extension(ExportFormat format) {
    return format == ExportFormat::Sigrok ? QStringLiteral("sr") : QStringLiteral("csv");
}

std::optional<ExportFormat> fromText(const QString &word) {
    // The comparison minds case: "sr" gives Sigrok, "SR" gives none.
    for (const ExportFormat format : {ExportFormat::Csv, ExportFormat::Sigrok})
        if (word == extension(format))
            return format;
    return std::nullopt;
}

ExportFormat forFileName(const QString &path) {
    return path.endsWith(QLatin1String(".sr"), Qt::CaseInsensitive) ? ExportFormat::Sigrok : ExportFormat::Csv;
}

QString withExtension(const QString &path, ExportFormat format) {
    return withExtension(path, extension(format));
}

QString withExtension(const QString &path, const QString &extension) {
    // A different extension is kept: "run.sr" asked for "csv" becomes "run.sr.csv".
    const QString suffix = QLatin1Char('.') + extension;
    return path.endsWith(suffix, Qt::CaseInsensitive) ? path : path + suffix;
}

SigrokResult<QByteArray> fileBytes(ExportFormat format, const QList<CsvSeriesData> &series, std::int64_t firstSecond) {
    if (format == ExportFormat::Csv)
        return CsvText::multipleSeriesCsvBytes(series, firstSecond);
    return SigrokSession::build(series, SamplingInterval::Seconds1, firstSecond);
}

SigrokStatus writeFile(const QString &path, ExportFormat format, const QList<CsvSeriesData> &series) {
    const SigrokResult<QByteArray> file = fileBytes(format, series);
    if (!file)
        return file.error();
    const SaveFile::Result written = SaveFile::writeFileSafely(path, file.value());
    if (!written)
        return SigrokError{SigrokError::Kind::WriteFailed, written.error};
    return std::monostate{};
}
} // namespace ExportFormats
