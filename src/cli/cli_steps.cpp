// SPDX-License-Identifier: MIT
// The pieces several commands of joulix-cli share: finding the meter, keeping
// a download, writing its records.
#include "cli/cli_commands.h"

#include "meter/meter_directory.h"
#include "model/record_filter.h"
#include "workflows/download_keeping.h"
#include "workflows/record_files.h"

namespace {
const QString kStandardOutput = QStringLiteral("standard output");

void listMeters(CliOutput &out, const QList<DeviceEntry> &meters) {
    for (const DeviceEntry &d : meters)
        out.err() << "  " << d.path << '\t' << d.productName << '\t' << d.serialNumber << Qt::endl;
}
} // namespace

namespace CliSteps {
QCoro::Task<std::optional<int>> scan(CliContext &context, QList<DeviceEntry> &meters) {
    const MeterResult<QList<DeviceEntry>> listed = co_await context.usb.scanDevices();
    if (!listed)
        co_return context.out.failOn(QStringLiteral("cannot list HID devices"), listed.error());
    meters = listed.value();
    co_return std::nullopt;
}

QCoro::Task<std::optional<int>> findMeter(CliContext &context, const Cli::Options &options, DeviceEntry &chosen) {
    CliOutput &out = context.out;
    QList<DeviceEntry> meters;
    if (auto failed = co_await scan(context, meters))
        co_return *failed;
    const QString &devicePath = options.devicePath;
    const QString &serial = options.serial;
    if (devicePath.isEmpty() && serial.isEmpty() && meters.size() > 1) {
        // Taking the first one found could erase, or re-time, the wrong
        // meter's log.
        const int status = out.fail(
            Cli::Usage,
            QStringLiteral("%1 meters are plugged in; choose one with --device PATH or --serial SERIAL:").arg(meters.size()));
        listMeters(out, meters);
        co_return status;
    }
    QList<DeviceEntry> matching;
    for (const DeviceEntry &d : meters)
        if ((devicePath.isEmpty() || d.path == devicePath) && (serial.isEmpty() || d.serialNumber == serial))
            matching << d;
    if (matching.size() == 1) {
        chosen = matching.first();
        co_return std::nullopt;
    }
    const int noMeter = CliExit::forMeter(MeterError::Kind::NotFound);
    if (matching.size() > 1) {
        // Cheap meters often share one serial number.
        const int status =
            out.fail(noMeter, QStringLiteral("%1 meters report serial number %2; choose one with --device PATH:")
                                  .arg(matching.size())
                                  .arg(serial));
        listMeters(out, matching);
        co_return status;
    }
    if (!serial.isEmpty())
        co_return out.fail(noMeter, devicePath.isEmpty()
                                        ? QStringLiteral("no meter with serial number ") + serial
                                        : QStringLiteral("no meter at %1 with serial number %2").arg(devicePath, serial));
    co_return out.fail(noMeter, devicePath.isEmpty() ? QStringLiteral("no meter found")
                                                     : QStringLiteral("no meter at ") + devicePath);
}

int writeRecords(CliContext &context, const Cli::Options &options, const EnergyRecords &decoded,
                 const QString &whenNone, int &written, QString &leftOut, const InfluxLines::Tags &tags,
                 const QDateTime &start) {
    CliOutput &out = context.out;
    const bool toFile = options.output != QLatin1String("-");
    const RecordFilter::Outcome outcome = RecordFilter::forSeries(decoded, options.rate);
    const EnergyRecords &plausible = outcome.records;
    written = int(plausible.size());
    leftOut = RecordFilter::leftOutText(outcome, options.rate);
    const QString target = toFile ? options.output : kStandardOutput;
    // Like the window, which adds no series then: the target stays as it was.
    if (decoded.isEmpty())
        return out.fail(Cli::NoRecords, QStringLiteral("%1; %2 left as it was").arg(whenNone, target));
    if (plausible.isEmpty())
        return out.fail(Cli::NoRecords,
                        QStringLiteral("none of the %1 records is plausible at rate %2 (%3); %4 left as it was")
                            .arg(decoded.size())
                            .arg(SamplingIntervals::seconds(options.rate))
                            .arg(leftOut, target));

    RecordFileLayout layout;
    layout.types = options.types;
    layout.columnNames = Cli::columnNames(options.types, options.names);
    layout.format = options.format;
    layout.influxLines = options.influxLines;
    layout.tags = tags;
    layout.start = start;
    if (!toFile) {
        const RecordFileResult file = RecordFiles::bytes(plausible, layout);
        if (!file)
            return out.fail(Cli::CannotWrite, QStringLiteral("cannot write standard output: ") + file.error());
        return out.writeOutput(file.value());
    }
    if (const RecordFileStatus saved = RecordFiles::write(options.output, plausible, layout); !saved)
        return out.fail(Cli::CannotWrite, QStringLiteral("cannot write %1: %2").arg(options.output, saved.error()));
    return Cli::Ok;
}

std::unique_ptr<DownloadHistory> openHistory(CliContext &context, int &status) {
    auto history = DownloadHistory::open(DownloadHistory::defaultPath());
    if (!history) {
        status = context.out.fail(Cli::CannotRead,
                                  QStringLiteral("cannot open the history: ") + HistoryErrors::describe(history.error()));
        return nullptr;
    }
    status = Cli::Ok;
    return std::move(history.value());
}

std::optional<qint64> keepInHistory(CliContext &context, const MeterIdentity &meter, SamplingInterval interval,
                                    const EnergyRecords &records, const std::optional<QDateTime> &start,
                                    const QString &name, const QDateTime &requestedAt) {
    auto history = DownloadHistory::open(DownloadHistory::defaultPath());
    if (!history) {
        context.out.warn(QStringLiteral("the download is not kept in the history: ") +
                         HistoryErrors::describe(history.error()));
        return std::nullopt;
    }
    DownloadToKeep download;
    download.meter = meter;
    download.interval = interval;
    download.time = QDateTime::currentDateTime();
    download.requestedAt = requestedAt;
    download.records = records;
    download.start = start;
    download.name = name;
    const KeepOutcome kept = DownloadKeeping::keep(*history.value(), download);
    if (kept.notNamed)
        context.out.warn(QStringLiteral("the kept download is not named: ") + HistoryErrors::describe(*kept.notNamed));
    if (!kept.kept) {
        context.out.warn(QStringLiteral("the download is not kept in the history: ") +
                         HistoryErrors::describe(kept.kept.error()));
        return std::nullopt;
    }
    return kept.kept.value().id;
}
} // namespace CliSteps
