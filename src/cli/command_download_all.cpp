// SPDX-License-Identifier: MIT
// joulix-cli download --all: every meter side by side, one file each.
#include "cli/cli_commands.h"

#include "workflows/meter_downloads.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

// Scans for meters, downloads from all of them in one MeterDownloads run, then writes one file per
// meter in turn. The meters, files, shown counts and outcomes are parallel lists, so one index
// means the same meter in each signal handler and in the write loop. Failures before the run
// return at once; later ones are collected in one status, so that one bad meter does not stop the
// others. Files are written only after the whole run has ended, and not at all once it was
// interrupted.
QCoro::Task<int> CliCommands::downloadAll(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    // Checked before the scan, so that a wrong folder ends the command before a meter is touched.
    // A path that does not exist fails here too; the folder is not created.
    if (!QFileInfo(options.outputDir).isDir())
        co_return out.fail(Cli::CannotWrite,
                           QStringLiteral("cannot write into %1: not a folder").arg(options.outputDir));
    QList<DeviceEntry> meters;
    if (auto failed = co_await CliSteps::scan(context, meters))
        co_return *failed;
    if (meters.isEmpty())
        co_return out.fail(CliExit::forMeter(MeterError::Kind::NotFound), QStringLiteral("no meter found"));

    const QStringList stems = meterFileStems(meters);
    // Sigrok alone gets .sr; every other format is written under .csv.
    const QString extension = options.format == ExportFormat::Sigrok ? QStringLiteral(".sr") : QStringLiteral(".csv");
    QStringList files;
    for (const QString &stem : stems)
        files << QDir(options.outputDir).filePath(stem + extension);
    int status = Cli::Ok;
    // Reports one meter's failure and folds its code into the exit status without ending the run.
    // Given code A, then MeterLost, then code B, the status becomes A, then MeterLost, and stays
    // there.
    const auto failMeter = [&](int code, const QString &message) {
        out.fail(code, message);
        // A lost meter says most about the run; otherwise the first failure.
        if (status == Cli::Ok || code == Cli::MeterLost)
            status = code;
    };

    // Every meter downloads side by side; each one's progress is a line of
    // its own, named by its file. A meter that will not open is told at once.
    const bool terminal = isTerminal(stderr);
    QList<int> lastShown(meters.size(), 0);
    // Declared after the lists, the status and failMeter, which the handlers below capture by
    // reference: it is destroyed before them. All of them live in the coroutine's frame and so
    // stay valid while it is suspended.
    MeterDownloads downloads;
    QObject::connect(&downloads, &MeterDownloads::meterDone, [&](int index, const MeterDownloads::Outcome &outcome) {
        // Other failures wait for the loop after the run, which skips the meters told here.
        if (outcome.notOpened)
            failMeter(CliExit::forMeter(outcome.records.error().kind),
                      withDetail(QStringLiteral("cannot open the meter at %1").arg(meters[index].path),
                                 outcome.records.error()));
    });
    QObject::connect(&downloads, &MeterDownloads::progress, [&](int index, int packets, qsizetype records) {
        // The gap counts from this meter's own last line, not in fixed multiples: on a terminal, a
        // line at 12 packets is followed by one at 22 or later.
        if (out.quiet() || (packets - lastShown[index] < (terminal ? 10 : 50)))
            return;
        lastShown[index] = packets;
        out.err() << QFileInfo(files[index]).fileName() << ": received " << packets << " reports, " << records
                  << " records" << Qt::endl;
    });
    QObject::connect(&downloads, &MeterDownloads::logged, [&](int index, const QString &line) {
        out.diagnostic(QFileInfo(files[index]).fileName() + QStringLiteral(": ") + line);
    });
    QElapsedTimer clock;
    clock.start();
    // Points at a local object, so it has to be cleared again after the run; left set, it would
    // dangle once this coroutine returns.
    context.downloads = &downloads;
    // Taken once, so all the downloads kept from this run carry the same request time.
    const QDateTime requestedAt = QDateTime::currentDateTime();
    QCoro::Task<QList<MeterDownloads::Outcome>> running = downloads.run(meters);
    const QList<MeterDownloads::Outcome> outcomes = co_await std::move(running);
    context.downloads = nullptr;

    int opened = 0;
    for (int i = 0; i < outcomes.size(); ++i) {
        const MeterDownloads::Outcome &outcome = outcomes[i];
        if (outcome.notOpened)
            continue;
        ++opened;
        const QString name = QFileInfo(files[i]).fileName();
        if (context.interrupted)
            continue;
        if (!outcome.records) {
            failMeter(CliExit::forMeter(outcome.records.error().kind),
                      withDetail(QStringLiteral("the meter at %1 was lost during the download").arg(outcome.meter.path),
                                 outcome.records.error()) +
                          QStringLiteral("; %1 not written").arg(name));
            continue;
        }
        const EnergyRecords &decoded = outcome.records.value();
        std::optional<qint64> kept;
        // Kept before the file is written, so that a failed write does not lose the records. An
        // empty download is not kept.
        if (!decoded.isEmpty() && !options.noHistory)
            kept = CliSteps::keepInHistory(context, identityOf(outcome.meter), options.rate, decoded, options.start,
                                           QString(), requestedAt);
        // Each meter gets its own copy of the options, which differs only in the output file.
        Cli::Options one = options;
        one.output = files[i];
        int written = 0;
        QString leftOut;
        const int wrote = CliSteps::writeRecords(
            context, one, decoded, QStringLiteral("the meter at %1 holds no records").arg(outcome.meter.path), written,
            leftOut, {}, QDateTime());
        // Fills the status only while it is still Ok, so the code of an earlier failure stands,
        // and the loop goes on to the next meter.
        if (wrote != Cli::Ok) {
            if (status == Cli::Ok)
                status = wrote;
            continue;
        }
        out.note(QStringLiteral("downloaded %1 records from %2; %3 kept%4; wrote %5%6")
                     .arg(decoded.size())
                     .arg(outcome.meter.path)
                     .arg(written)
                     .arg(leftOut.isEmpty() ? QString() : QStringLiteral(" (left out: %1)").arg(leftOut))
                     .arg(files[i])
                     .arg(kept ? QStringLiteral("; history download %1").arg(*kept) : QString()));
    }
    // An interruption outranks whatever status was collected above.
    if (context.interrupted)
        co_return out.fail(Cli::Interrupted, QStringLiteral("interrupted; nothing written"));
    if (status == Cli::Ok)
        out.note(QStringLiteral("%1 meters in %2 s").arg(opened).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    co_return status;
}
