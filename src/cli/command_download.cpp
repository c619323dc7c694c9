// SPDX-License-Identifier: MIT
// joulix-cli download: one meter's memory to a file or standard output, kept
// in the history and, with --push, sent.
#include "cli/cli_commands.h"

#include "model/chart_series.h"
#include "workflows/download_keeping.h"
#include "workflows/meter_downloads.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

namespace {
const QString kStandardOutput = QStringLiteral("standard output");

// Fails before the download, not after it, when the file cannot be written:
// a trial temporary file beside it gets the system's own reason.
std::optional<int> checkWritable(CliOutput &out, const QString &path) {
    const QFileInfo target(path);
    if (target.isDir())
        return out.fail(Cli::CannotWrite, QStringLiteral("cannot write %1: Is a directory").arg(path));
    if (!target.exists() || target.isFile()) {
        QSaveFile trial(path);
        if (!trial.open(QIODevice::WriteOnly))
            return out.fail(Cli::CannotWrite, QStringLiteral("cannot write %1: %2").arg(path, trial.errorString()));
        trial.cancelWriting();
    }
    return std::nullopt;
}
} // namespace

QCoro::Task<int> CliCommands::download(CliContext &context, const Cli::Options &options) {
    if (options.all)
        co_return co_await downloadAll(context, options);
    CliOutput &out = context.out;
    const bool toFile = options.output != QLatin1String("-");
    if (toFile)
        if (auto failed = checkWritable(out, options.output))
            co_return *failed;
    DeviceEntry meter;
    if (auto failed = co_await CliSteps::findMeter(context, options, meter))
        co_return *failed;

    // Whole records received so far; the end of the download replaces the
    // count with the decoded records, the number the summary gives.
    const bool terminal = isTerminal(stderr);
    int reports = 0;
    int lastShown = 0;
    auto progressLine = [&](qsizetype records) {
        return QStringLiteral("received %1 reports, %2 records").arg(reports).arg(records);
    };
    MeterDownloads downloads;
    QObject::connect(&downloads, &MeterDownloads::progress, [&](int, int packets, qsizetype records) {
        reports = packets;
        if (out.quiet())
            return;
        if (terminal) {
            out.err() << '\r' << progressLine(records);
            out.err().flush();
        } else if (packets - lastShown >= 50) {
            lastShown = packets;
            out.err() << progressLine(records) << Qt::endl;
        }
    });
    QObject::connect(&downloads, &MeterDownloads::logged,
                     [&out](int, const QString &line) { out.diagnostic(line); });

    QElapsedTimer clock;
    clock.start();
    // The download ends by itself: polling stops, the records are decoded, the
    // end command goes to the meter. A Ctrl-C before it starts leaves the
    // meter alone.
    MeterDownloads::Outcome downloaded{meter, MeterError{MeterError::Kind::Cancelled, {}}, false, false};
    QDateTime requestedAt;
    if (!context.interrupted) {
        context.downloads = &downloads;
        requestedAt = QDateTime::currentDateTime();
        QCoro::Task<QList<MeterDownloads::Outcome>> running = downloads.run({meter});
        downloaded = (co_await std::move(running)).first();
        context.downloads = nullptr;
    }
    if (downloaded.notOpened)
        co_return out.failOn(QStringLiteral("cannot open the meter at %1").arg(meter.path), downloaded.records.error());
    if (!out.quiet() && reports > 0) {
        if (downloaded.records && !downloaded.records.value().isEmpty())
            out.err() << (terminal ? "\r" : "") << progressLine(downloaded.records.value().size()) << '\n';
        else if (terminal)
            out.err() << '\n';
        out.err().flush();
    }

    if (context.interrupted)
        // Ctrl-C has stopped a running download, which also ended the
        // transfer on the meter.
        co_return out.fail(Cli::Interrupted, QStringLiteral("interrupted; nothing written"));
    if (!downloaded.records)
        co_return out.failOn(downloaded.lost ? QStringLiteral("the meter was lost during the download")
                                             : QStringLiteral("the download failed"),
                             downloaded.records.error());

    const EnergyRecords &decoded = downloaded.records.value();
    // Kept before anything is written, so that a file that fails to write
    // loses nothing; a history that cannot keep it costs a warning only. A
    // name given for the download's column names the kept download too, so
    // that it is sent under the same name now and later.
    const QString givenName = options.names.value(0).trimmed();
    std::optional<qint64> kept;
    if (!decoded.isEmpty() && !options.noHistory)
        kept = CliSteps::keepInHistory(context, identityOf(meter), options.rate, decoded, options.start, givenName,
                                       requestedAt);
    QString seriesName = givenName.isEmpty() ? Cli::columnNames(options.types, options.names).value(0) : givenName;
    // As the history estimates it: the first data request less the latest record.
    DownloadToKeep estimate;
    estimate.requestedAt = requestedAt;
    estimate.time = QDateTime::currentDateTime();
    estimate.records = decoded;
    estimate.start = options.start;
    const QDateTime start = DownloadKeeping::startOf(estimate);
    if (kept && givenName.isEmpty())
        seriesName = QStringLiteral("download %1").arg(*kept);
    int written = 0;
    QString leftOut;
    if (const int status =
            CliSteps::writeRecords(context, options, decoded, QStringLiteral("the meter holds no records"), written,
                                   leftOut, InfluxLines::tagsFor(identityOf(meter), seriesName), start);
        status != Cli::Ok)
        co_return status;
    out.note(QStringLiteral("downloaded %1 records from %2 in %3 s; %4 kept%5; wrote %6%7")
                 .arg(decoded.size())
                 .arg(meter.path)
                 .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                 .arg(written)
                 .arg(leftOut.isEmpty() ? QString() : QStringLiteral(" (left out: %1)").arg(leftOut))
                 .arg(toFile ? options.output : kStandardOutput)
                 .arg(kept ? QStringLiteral("; history download %1").arg(*kept) : QString()));
    if (!options.push)
        co_return Cli::Ok;
    if (!kept)
        co_return out.fail(Cli::CannotRead,
                           QStringLiteral("the download is not kept in the history, so it is not sent"));
    int status = Cli::Ok;
    const std::unique_ptr<DownloadHistory> history = CliSteps::openHistory(context, status);
    if (!history)
        co_return status;
    const QList<qint64> justKept{*kept};
    co_return co_await CliSteps::sendKept(context, options, *history, justKept);
}
