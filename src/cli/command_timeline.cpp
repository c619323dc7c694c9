// SPDX-License-Identifier: MIT
// joulix-cli timeline: one meter's runs from the history, joined on clock
// time, each record once.
#include "cli/cli_commands.h"

#include "core/save_file.h"
#include "export/export_format.h"
#include "model/csv_text.h"
#include "model/record_filter.h"
#include "workflows/timeline_series.h"

#include <cmath>
#include <map>

namespace {
// The key the collector keeps the meter under: its serial number, its path,
// or both where meters share a serial number.
QString timelineKey(const Cli::Options &options) {
    // A serial number A1 with the path /dev/x gives the key "A1@/dev/x".
    if (!options.serial.isEmpty() && !options.devicePath.isEmpty())
        return options.serial + QLatin1Char('@') + options.devicePath;
    return options.serial.isEmpty() ? options.devicePath : options.serial;
}
} // namespace

// Reads one meter's records under a single key, drops those outside the limits, then encodes the
// rest in one of three ways: line protocol, a Sigrok file or clock-time CSV. Each branch only
// fills bytes, so the choice between standard output and a file is made once, at the end.
QCoro::Task<int> CliCommands::timeline(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    int status = Cli::Ok;
    // openHistory reports through status why it returned null, and that becomes the command's exit
    // code.
    const std::unique_ptr<DownloadHistory> history = CliSteps::openHistory(context, status);
    if (!history)
        co_return status;
    const QString key = timelineKey(options);
    const HistoryResult<MeterTimeline> read = history->timeline(key, options.fromTime, options.toTime);
    if (!read)
        co_return out.fail(Cli::CannotRead,
                           QStringLiteral("cannot read the history: ") + HistoryErrors::describe(read.error()));
    QList<TimedRecord> timed;
    // Filtering comes first, so the check for emptiness, the time origin of the Sigrok grid and
    // the count in the closing note all refer to the kept records.
    for (const TimedRecord &t : read.value().records) {
        const EnergyModel &r = t.record;
        if (RecordFilter::withinLimits(r.voltage(), r.current(), r.power(), r.time()))
            timed.append(t);
    }
    // Only a warning, and given before the check for emptiness: when every run lacks a start, the
    // user still learns why nothing was found.
    if (read.value().leftOut > 0)
        out.warn(QStringLiteral("%1 records of %2 runs are left out: their start is not known (set it with the "
                                "window, or download --start)")
                     .arg(read.value().leftOut)
                     .arg(read.value().runsWithoutStart.size()));
    if (timed.isEmpty())
        co_return out.fail(Cli::NoRecords, QStringLiteral("the history holds no records of %1%2")
                                               .arg(key, options.fromTime || options.toTime
                                                             ? QStringLiteral(" in that range")
                                                             : QString()));

    QByteArray bytes;
    const QStringList names = Cli::columnNames(options.types, options.names);
    if (options.influxLines) {
        // Each run at its own start, tagged with the timeline's name.
        std::map<qint64, std::pair<QDateTime, EnergyRecords>> runs;
        for (const TimedRecord &t : timed) {
            auto &run = runs[t.runId];
            // The run's start is worked back from its first kept record: one at 60 s with epochMs
            // 1700000060000 gives 1700000000000. This holds even when the range cuts off the run's
            // beginning.
            if (run.second.isEmpty())
                run.first = QDateTime::fromMSecsSinceEpoch(t.epochMs - t.record.time() * 1000);
            run.second.append(t.record);
        }
        const HistoryResult<QList<HistoryRun>> meterRuns = history->runs(key);
        // Failing to read the runs does not stop the export; the tags are then built from an empty
        // identity and the key.
        const MeterIdentity identity =
            meterRuns ? TimelineSeriesOf::meterOf(*history, meterRuns.value()) : MeterIdentity();
        const InfluxLines::Tags tags = InfluxLines::tagsFor(identity, key);
        for (const auto &[id, run] : runs)
            bytes += InfluxLines::lines(run.second, tags, run.first);
    } else if (options.format == ExportFormat::Sigrok) {
        // Seconds from the first record on one grid; a gap is NaN.
        const qint64 firstMs = timed.first().epochMs;
        EnergyRecords records;
        for (const TimedRecord &t : timed) {
            const EnergyModel &r = t.record;
            // Rounds to the nearest whole second, so a record 2,600 ms after the first lands on
            // second 3.
            const auto second = std::int64_t(std::llround(double(t.epochMs - firstMs) / 1000.0));
            // A record's own time counts from the start of its run, so records of different runs
            // would overlap; the copy carries the shared time instead.
            records.append(EnergyModel::fromDeviceData(r.voltage(), r.current(), r.energy(), second));
        }
        QList<CsvSeriesData> series;
        // Each series gets the full list of records and differs only in type and name. value(i)
        // yields an empty name where the list is shorter than the types.
        for (qsizetype i = 0; i < options.types.size(); ++i)
            series.append({options.types[i], names.value(i), records});
        const SigrokResult<QByteArray> file = ExportFormats::fileBytes(ExportFormat::Sigrok, series);
        if (!file)
            co_return out.fail(Cli::CannotWrite, QStringLiteral("cannot write %1: %2")
                                                     .arg(options.output, SigrokSession::errorText(file.error())));
        bytes = file.value();
    } else {
        // Two parallel lists: the same index must mean the same record in both.
        QList<qint64> epochMs;
        EnergyRecords records;
        for (const TimedRecord &t : timed) {
            epochMs.append(t.epochMs);
            records.append(t.record);
        }
        bytes = CsvText::clockTimeCsvBytes(options.types, names, epochMs, records);
    }
    // With "-" the data itself goes to the output, and the closing note about a written file is
    // skipped.
    if (options.output == QLatin1String("-"))
        co_return out.writeOutput(bytes);
    if (const SaveFile::Result written = SaveFile::writeFileSafely(options.output, bytes); !written)
        co_return out.fail(Cli::CannotWrite, QStringLiteral("cannot write %1: %2").arg(options.output, written.error));
    out.note(QStringLiteral("wrote %1 records of %2 to %3").arg(timed.size()).arg(key, options.output));
    co_return Cli::Ok;
}
