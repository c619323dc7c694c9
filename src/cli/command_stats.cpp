// SPDX-License-Identifier: MIT
// joulix-cli stats: the figures of a CSV file's series, over a range.
#include "cli/cli_commands.h"

#include "core/read_file.h"
#include "model/chart_series.h"
#include "model/csv_reader.h"
#include "model/statistics_report.h"

#include <QJsonDocument>

#include <limits>
#include <memory>

// Loads a CSV file whole, parses it into columns, wraps each column in a chart series and writes
// the figures of the records within a range, as JSON or as text. Each stage returns through
// out.fail when it cannot go on, so figures are written only after the file was read, parsed and
// found to hold a record in the range.
int CliCommands::stats(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    const QString &path = options.inputFile;
    const WholeFile::Result file = WholeFile::readFile(path, CsvReader::kMaxFileBytes);
    if (!file)
        return out.fail(Cli::CannotRead, QStringLiteral("cannot read %1: %2").arg(path, file.error));
    // readFile succeeds even when it stopped one byte past the limit, so without this check a
    // cut-off file would be parsed as if it were whole.
    if (file.bytes.size() > CsvReader::kMaxFileBytes)
        return out.fail(Cli::CannotRead, QStringLiteral("cannot read %1: larger than %2 MB")
                                             .arg(path)
                                             .arg(CsvReader::kMaxFileBytes / (1024 * 1024)));
    const CsvReader::Result read = CsvReader::parse(file.bytes);
    if (!read)
        return out.fail(Cli::CannotRead, QStringLiteral("cannot read %1: %2").arg(path, read.error->toString()));
    ChartSeriesList series;
    for (const CsvSeriesData &column : read.series)
        series << std::make_shared<ChartSeries>(column.dataType, column.lineName, 0u, column.data);

    constexpr double kAll = std::numeric_limits<double>::infinity();
    // A bound left out becomes infinite: from 10 alone gives the range 10 to infinity.
    const double from = options.from.value_or(-kAll);
    const double to = options.to.value_or(kAll);
    if (!StatisticsReport::anyRecordBetween(series, from, to)) {
        if (!options.from && !options.to)
            return out.fail(Cli::NoRecords, QStringLiteral("%1 holds no records").arg(path));
        // Words for the message only: from 5 with no upper bound reads "from 5 s to the end".
        const auto bound = [](const std::optional<double> &s, const char *none) {
            return s ? QString::number(*s) + QStringLiteral(" s") : QString::fromLatin1(none);
        };
        return out.fail(Cli::NoRecords, QStringLiteral("%1 holds no records from %2 to %3")
                                            .arg(path, bound(options.from, "the start"), bound(options.to, "the end")));
    }
    if (options.json)
        return out.writeOutput(QJsonDocument(StatisticsReport::figuresJson(series, from, to)).toJson());
    return out.writeOutput(StatisticsReport::clipboardText(series, from, to, {}).toUtf8());
}
