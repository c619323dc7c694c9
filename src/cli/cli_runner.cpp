// SPDX-License-Identifier: MIT
#include "cli/cli_runner.h"

#include "base/common_util.h"
#include "core/read_file.h"
#include "core/save_file.h"
#include "export/export_format.h"
#include "meter/meter_directory.h"
#include "meter/meter_link.h"
#include "model/csv_reader.h"
#include "model/csv_text.h"
#include "model/record_filter.h"
#include "model/statistics_report.h"
#include "protocol/record_codec.h"
#include "secrets/desktop_secret_store.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <utility>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {
const QString kStandardOutput = QStringLiteral("standard output");

QString idText(const DeviceEntry &d) {
    return QStringLiteral("%1:%2").arg(d.vendorId, 4, 16, QLatin1Char('0')).arg(d.productId, 4, 16, QLatin1Char('0'));
}

bool isTerminal(FILE *stream) {
#ifdef _WIN32
    // _isatty() is true for the NUL device too; only a console has a mode.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

QByteArray listText(const QList<DeviceEntry> &meters) {
    QString text = QStringLiteral("PATH\tID\tPRODUCT\tMANUFACTURER\n");
    for (const DeviceEntry &d : meters)
        text += d.path + QLatin1Char('\t') + idText(d) + QLatin1Char('\t') + d.productName + QLatin1Char('\t') +
                d.manufacturer + QLatin1Char('\n');
    return text.toUtf8();
}

QByteArray listJson(const QList<DeviceEntry> &meters) {
    QJsonArray array;
    for (const DeviceEntry &d : meters) {
        QJsonObject meter;
        meter.insert(QStringLiteral("path"), d.path);
        meter.insert(QStringLiteral("vendor_id"), d.vendorId);
        meter.insert(QStringLiteral("product_id"), d.productId);
        meter.insert(QStringLiteral("product"), d.productName);
        meter.insert(QStringLiteral("manufacturer"), d.manufacturer);
        meter.insert(QStringLiteral("serial"), d.serialNumber);
        array.append(meter);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// The history as JSON: newest first, one object per download.
QByteArray historyJson(const QList<HistoryEntry> &entries) {
    QJsonArray array;
    for (const HistoryEntry &e : entries) {
        QJsonObject download;
        download.insert(QStringLiteral("id"), e.id);
        download.insert(QStringLiteral("time"), e.time.toOffsetFromUtc(e.time.offsetFromUtc()).toString(Qt::ISODate));
        download.insert(QStringLiteral("product"), e.meter.product);
        download.insert(QStringLiteral("serial"), e.meter.serial);
        download.insert(QStringLiteral("path"), e.meter.path);
        download.insert(QStringLiteral("interval_s"), SamplingIntervals::seconds(e.interval));
        download.insert(QStringLiteral("records"), e.records);
        download.insert(QStringLiteral("duration_s"), qint64(e.durationS()));
        download.insert(QStringLiteral("name"), e.name);
        download.insert(QStringLiteral("start"), e.start.toOffsetFromUtc(e.start.offsetFromUtc()).toString(Qt::ISODate));
        download.insert(QStringLiteral("start_estimated"), e.startEstimated);
        download.insert(QStringLiteral("sent_to"), QJsonArray::fromStringList(e.sentTo));
        array.append(download);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// A text as one cell of a tab-separated line.
QString cell(QString text) {
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// The history as a table: a header line, then one tab-separated line a download.
QByteArray historyTable(const QList<HistoryEntry> &entries) {
    QString text = QStringLiteral("ID\tTime\tMeter\tSerial\tInterval (s)\tRecords\tDuration (s)\tName\n");
    for (const HistoryEntry &e : entries)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                    .arg(e.id)
                    .arg(e.time.toString(Qt::ISODate), cell(e.meter.product), cell(e.meter.serial))
                    .arg(SamplingIntervals::seconds(e.interval))
                    .arg(e.records)
                    .arg(e.durationS())
                    .arg(cell(e.name));
    return text.toUtf8();
}

// The exit status for a failure of the meter link.
int exitCodeFor(MeterError::Kind kind) {
    switch (kind) {
    case MeterError::Kind::LibraryMissing:
        return Cli::HidUnavailable;
    case MeterError::Kind::NotFound:
        return Cli::NoMeter;
    case MeterError::Kind::Cancelled:
        return Cli::Interrupted;
    case MeterError::Kind::OpenFailed:
    case MeterError::Kind::AccessDenied:
    case MeterError::Kind::Busy:
    case MeterError::Kind::WriteFailed:
    case MeterError::Kind::ShortWrite:
    case MeterError::Kind::TimedOut:
    case MeterError::Kind::Stalled:
    case MeterError::Kind::Lost:
    case MeterError::Kind::TooLong:
        break;
    }
    return Cli::MeterLost;
}

// "message: detail", or the message alone when the error carries no detail.
// The exit status for a failed sending.
int exitCodeFor(InfluxError::Kind kind) {
    switch (kind) {
    case InfluxError::Kind::Unreachable:
        return Cli::ServerUnreachable;
    case InfluxError::Kind::TimedOut:
        return Cli::ServerTimedOut;
    case InfluxError::Kind::BadCertificate:
        return Cli::ServerCertificate;
    case InfluxError::Kind::LoginRefused:
        return Cli::LoginRefused;
    case InfluxError::Kind::DatabaseMissing:
        return Cli::DatabaseMissing;
    case InfluxError::Kind::Rejected:
        return Cli::ServerRejected;
    case InfluxError::Kind::ServerFailed:
        return Cli::ServerFailed;
    case InfluxError::Kind::BadTarget:
        return Cli::Usage;
    case InfluxError::Kind::Unsupported:
        return Cli::CannotSend;
    }
    return Cli::ServerFailed;
}

QString withDetail(const QString &message, const MeterError &error) {
    return error.detail.isEmpty() ? message : message + QStringLiteral(": ") + error.detail;
}
} // namespace

CliRunner::CliRunner(MeterDirectory &usb, QTextStream &err, int outputFd) : _usb(usb), _err(err), _outputFd(outputFd) {
    _logSubscription = _usb.logs.subscribe([this](const QStringList &lines) {
        if (_verbose && !lines.isEmpty())
            _err << lines.first() << Qt::endl;
    });
}

void CliRunner::interrupt() {
    if (std::exchange(_interrupted, true))
        return;
    // A running download stops at once and ends as cancelled.
    if (_usb.isReceiving())
        _usb.stopDataAcquisitionSafely();
    for (const auto &link : _allLinks)
        link->stopDownload();
}

int CliRunner::fail(int code, const QString &message) {
    _err << "joulix-cli: " << message << Qt::endl;
    return code;
}

void CliRunner::note(const QString &line) {
    if (!_quiet)
        _err << line << Qt::endl;
}

int CliRunner::writeOutput(const QByteArray &bytes) {
    const SaveFile::Result written = SaveFile::writeToDescriptor(_outputFd, bytes);
    if (!written)
        return fail(Cli::CannotWrite, QStringLiteral("cannot write standard output: ") + written.error);
    return Cli::Ok;
}

QCoro::Task<int> CliRunner::run(const Cli::Options &options) {
    _quiet = options.quiet;
    _verbose = options.verbose;
    switch (options.command) {
    case Cli::Command::List:
        co_return co_await list(options);
    case Cli::Command::Download:
        co_return co_await download(options);
    case Cli::Command::SetRate:
    case Cli::Command::Erase:
        co_return co_await command(options);
    case Cli::Command::Stats:
        co_return stats(options);
    case Cli::Command::History:
        co_return co_await history(options);
    case Cli::Command::Push:
        co_return co_await push(options);
    case Cli::Command::Version:
        co_return writeOutput(Cli::versionText().toUtf8());
    case Cli::Command::Help:
        break;
    }
    co_return writeOutput((options.helpTopic ? Cli::commandHelp(*options.helpTopic) : Cli::generalHelp()).toUtf8());
}

int CliRunner::stats(const Cli::Options &options) {
    const QString &path = options.inputFile;
    const WholeFile::Result file = WholeFile::readFile(path, CsvReader::kMaxFileBytes);
    if (!file)
        return fail(Cli::CannotRead, QStringLiteral("cannot read %1: %2").arg(path, file.error));
    if (file.bytes.size() > CsvReader::kMaxFileBytes)
        return fail(Cli::CannotRead, QStringLiteral("cannot read %1: larger than %2 MB")
                                         .arg(path)
                                         .arg(CsvReader::kMaxFileBytes / (1024 * 1024)));
    const CsvReader::Result read = CsvReader::parse(file.bytes);
    if (!read)
        return fail(Cli::CannotRead, QStringLiteral("cannot read %1: %2").arg(path, read.error->toString()));
    ChartSeriesList series;
    for (const CsvSeriesData &column : read.series)
        series << std::make_shared<ChartSeries>(column.dataType, column.lineName, 0u, column.data);

    constexpr double kAll = std::numeric_limits<double>::infinity();
    const double from = options.from.value_or(-kAll);
    const double to = options.to.value_or(kAll);
    if (!StatisticsReport::anyRecordBetween(series, from, to)) {
        if (!options.from && !options.to)
            return fail(Cli::NoRecords, QStringLiteral("%1 holds no records").arg(path));
        const auto bound = [](const std::optional<double> &s, const char *none) {
            return s ? QString::number(*s) + QStringLiteral(" s") : QString::fromLatin1(none);
        };
        return fail(Cli::NoRecords, QStringLiteral("%1 holds no records from %2 to %3")
                                        .arg(path, bound(options.from, "the start"), bound(options.to, "the end")));
    }
    if (options.json)
        return writeOutput(QJsonDocument(StatisticsReport::figuresJson(series, from, to)).toJson());
    return writeOutput(StatisticsReport::clipboardText(series, from, to, {}).toUtf8());
}

int CliRunner::failOn(const QString &message, const MeterError &error) {
    return fail(exitCodeFor(error.kind), withDetail(message, error));
}

QCoro::Task<std::optional<int>> CliRunner::scan(QList<DeviceEntry> &meters) {
    const MeterResult<QList<DeviceEntry>> listed = co_await _usb.scanDevices();
    if (!listed)
        co_return failOn(QStringLiteral("cannot list HID devices"), listed.error());
    meters = listed.value();
    co_return std::nullopt;
}

QCoro::Task<int> CliRunner::list(const Cli::Options &options) {
    QList<DeviceEntry> meters;
    if (auto failed = co_await scan(meters))
        co_return *failed;
    if (options.json)
        co_return writeOutput(listJson(meters));
    if (meters.isEmpty()) {
        note(QStringLiteral("no meter found"));
        co_return Cli::Ok;
    }
    co_return writeOutput(listText(meters));
}

QCoro::Task<std::optional<int>> CliRunner::findMeter(const Cli::Options &options, DeviceEntry &chosen) {
    QList<DeviceEntry> meters;
    if (auto failed = co_await scan(meters))
        co_return *failed;
    const QString &devicePath = options.devicePath;
    const QString &serial = options.serial;
    if (devicePath.isEmpty() && serial.isEmpty() && meters.size() > 1) {
        // Taking the first one found could erase, or re-time, the wrong
        // meter's log.
        const int status = fail(Cli::Usage, QStringLiteral("%1 meters are plugged in; choose one with --device PATH or --serial SERIAL:")
                                                .arg(meters.size()));
        for (const DeviceEntry &d : meters)
            _err << "  " << d.path << '\t' << d.productName << '\t' << d.serialNumber << Qt::endl;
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
    const int noMeter = exitCodeFor(MeterError::Kind::NotFound);
    if (matching.size() > 1) {
        // Cheap meters often share one serial number.
        const int status =
            fail(noMeter, QStringLiteral("%1 meters report serial number %2; choose one with --device PATH:")
                              .arg(matching.size())
                              .arg(serial));
        for (const DeviceEntry &d : matching)
            _err << "  " << d.path << '\t' << d.productName << '\t' << d.serialNumber << Qt::endl;
        co_return status;
    }
    if (!serial.isEmpty())
        co_return fail(noMeter, devicePath.isEmpty()
                                    ? QStringLiteral("no meter with serial number ") + serial
                                    : QStringLiteral("no meter at %1 with serial number %2").arg(devicePath, serial));
    co_return fail(noMeter, devicePath.isEmpty() ? QStringLiteral("no meter found")
                                                 : QStringLiteral("no meter at ") + devicePath);
}

QCoro::Task<std::optional<int>> CliRunner::open(const DeviceEntry &meter) {
    const MeterStatus opened = co_await _usb.connectDevice(meter);
    if (!opened)
        co_return failOn(QStringLiteral("cannot open the meter at %1").arg(meter.path), opened.error());
    co_return std::nullopt;
}

QCoro::Task<> CliRunner::disconnect() {
    if (_usb.isConnected())
        co_await _usb.disconnectDevice();
}

bool CliRunner::confirmErase(const DeviceEntry &meter) {
    _err << QStringLiteral("Erase all records on the meter at %1? [y/N] ").arg(meter.path);
    _err.flush();
    // Nothing is open yet: Ctrl-C at the prompt simply ends the program.
    const auto previous = std::signal(SIGINT, SIG_DFL);
    std::string answer;
    if (!std::getline(std::cin, answer))
        _err << '\n';
    std::signal(SIGINT, previous);
    const QString word = QString::fromStdString(answer).trimmed().toLower();
    return word == QLatin1String("y") || word == QLatin1String("yes");
}

QCoro::Task<int> CliRunner::command(const Cli::Options &options) {
    const bool erase = options.command == Cli::Command::Erase;
    if (erase && !options.yes && !isTerminal(stdin))
        co_return fail(Cli::Usage, QStringLiteral("erase needs --yes when standard input is not a terminal"));
    DeviceEntry meter;
    if (auto failed = co_await findMeter(options, meter))
        co_return *failed;
    if (erase && !options.yes && !confirmErase(meter))
        co_return fail(Cli::NotConfirmed, QStringLiteral("not confirmed; the meter's memory is unchanged"));
    if (auto failed = co_await open(meter))
        co_return *failed;
    MeterStatus taken = meterOk();
    if (erase)
        taken = co_await _usb.eraseData();
    else
        taken = co_await _usb.setSamplingRate(options.samplingInterval);
    co_await disconnect();
    if (!taken)
        co_return fail(Cli::MeterLost, withDetail(QStringLiteral("the meter did not take the command"), taken.error()));
    note(erase ? QStringLiteral("erased the meter's memory")
               : QStringLiteral("set the logging interval to %1 s")
                     .arg(SamplingIntervals::seconds(options.samplingInterval)));
    co_return Cli::Ok;
}

namespace {
// What became of one meter of download --all.
struct MeterDownload {
    DeviceEntry meter;
    QString file;
    std::shared_ptr<MeterLink> link;
    int reports = 0;
    int lastShown = 0;
    std::optional<MeterResult<EnergyRecords>> outcome;
};

QCoro::Task<> awaitInto(QCoro::Task<MeterResult<EnergyRecords>> task, std::optional<MeterResult<EnergyRecords>> &into) {
    into = co_await std::move(task);
}
} // namespace

QCoro::Task<int> CliRunner::downloadAll(const Cli::Options &options) {
    if (!QFileInfo(options.outputDir).isDir())
        co_return fail(Cli::CannotWrite, QStringLiteral("cannot write into %1: not a folder").arg(options.outputDir));
    QList<DeviceEntry> meters;
    if (auto failed = co_await scan(meters))
        co_return *failed;
    if (meters.isEmpty())
        co_return fail(exitCodeFor(MeterError::Kind::NotFound), QStringLiteral("no meter found"));

    const QStringList stems = meterFileStems(meters);
    const QString extension =
        options.format == ExportFormat::Sigrok ? QStringLiteral(".sr") : QStringLiteral(".csv");
    std::vector<std::unique_ptr<MeterDownload>> jobs;
    int status = Cli::Ok;
    const auto failMeter = [&](int code, const QString &message) {
        fail(code, message);
        // A lost meter says most about the run; otherwise the first failure.
        if (status == Cli::Ok || code == Cli::MeterLost)
            status = code;
    };
    for (qsizetype i = 0; i < meters.size(); ++i) {
        auto job = std::make_unique<MeterDownload>();
        job->meter = meters[i];
        job->file = QDir(options.outputDir).filePath(stems[i] + extension);
        MeterResult<std::shared_ptr<MeterLink>> opened = MeterLink::open(meters[i]);
        if (!opened) {
            failMeter(exitCodeFor(opened.error().kind),
                      withDetail(QStringLiteral("cannot open the meter at %1").arg(meters[i].path), opened.error()));
            continue;
        }
        job->link = opened.value();
        jobs.push_back(std::move(job));
    }

    // Every meter downloads side by side; each one's progress is a line of
    // its own, named by its file.
    const bool terminal = isTerminal(stderr);
    std::vector<QMetaObject::Connection> progress;
    std::vector<QCoro::Task<>> running;
    for (const auto &job : jobs) {
        MeterDownload *j = job.get();
        progress.push_back(QObject::connect(j->link.get(), &MeterLink::packetStored, [this, j, terminal](int packets, qsizetype bytes) {
            j->reports = packets;
            if (_quiet || (packets - j->lastShown < (terminal ? 10 : 50)))
                return;
            j->lastShown = packets;
            _err << QFileInfo(j->file).fileName() << ": received " << packets << " reports, "
                 << bytes / RecordCodec::RecordSize << " records" << Qt::endl;
        }));
        _allLinks.push_back(j->link);
        if (_verbose)
            _linkLogs.push_back(j->link->logs.subscribe([this, j](const QStringList &lines) {
                if (!lines.isEmpty())
                    _err << QFileInfo(j->file).fileName() << ": " << lines.first() << Qt::endl;
            }));
    }
    QElapsedTimer clock;
    clock.start();
    for (const auto &job : jobs)
        running.push_back(awaitInto(job->link->download(), job->outcome));
    for (auto &task : running)
        co_await std::move(task);
    for (const auto &connection : progress)
        QObject::disconnect(connection);
    _linkLogs.clear();
    _allLinks.clear();

    for (const auto &job : jobs) {
        job->link->close();
        const MeterResult<EnergyRecords> &outcome = *job->outcome;
        const QString name = QFileInfo(job->file).fileName();
        if (_interrupted)
            continue;
        if (!outcome) {
            failMeter(exitCodeFor(outcome.error().kind),
                      withDetail(QStringLiteral("the meter at %1 was lost during the download").arg(job->meter.path),
                                 outcome.error()) +
                          QStringLiteral("; %1 not written").arg(name));
            continue;
        }
        const EnergyRecords &decoded = outcome.value();
        std::optional<qint64> kept;
        if (!decoded.isEmpty() && !options.noHistory)
            kept = keepInHistory(identityOf(job->meter), options.rate, decoded, options.start, QString());
        Cli::Options one = options;
        one.output = job->file;
        int written = 0;
        QString leftOut;
        const int wrote = writeRecords(one, decoded,
                                       QStringLiteral("the meter at %1 holds no records").arg(job->meter.path), written,
                                       leftOut, {}, QDateTime());
        if (wrote != Cli::Ok) {
            if (status == Cli::Ok)
                status = wrote;
            continue;
        }
        note(QStringLiteral("downloaded %1 records from %2; %3 kept%4; wrote %5%6")
                 .arg(decoded.size())
                 .arg(job->meter.path)
                 .arg(written)
                 .arg(leftOut.isEmpty() ? QString() : QStringLiteral(" (left out: %1)").arg(leftOut))
                 .arg(job->file)
                 .arg(kept ? QStringLiteral("; history download %1").arg(*kept) : QString()));
    }
    if (_interrupted)
        co_return fail(Cli::Interrupted, QStringLiteral("interrupted; nothing written"));
    if (status == Cli::Ok)
        note(QStringLiteral("%1 meters in %2 s").arg(jobs.size()).arg(clock.elapsed() / 1000.0, 0, 'f', 1));
    co_return status;
}

QCoro::Task<int> CliRunner::download(const Cli::Options &options) {
    if (options.all)
        co_return co_await downloadAll(options);
    const bool toFile = options.output != QLatin1String("-");
    // Fail before the download, not after it, when the file cannot be written:
    // a trial temporary file beside it gets the system's own reason.
    if (toFile) {
        const QFileInfo target(options.output);
        if (target.isDir())
            co_return fail(Cli::CannotWrite, QStringLiteral("cannot write %1: Is a directory").arg(options.output));
        if (!target.exists() || target.isFile()) {
            QSaveFile trial(options.output);
            if (!trial.open(QIODevice::WriteOnly))
                co_return fail(Cli::CannotWrite,
                               QStringLiteral("cannot write %1: %2").arg(options.output, trial.errorString()));
            trial.cancelWriting();
        }
    }
    DeviceEntry meter;
    if (auto failed = co_await findMeter(options, meter))
        co_return *failed;
    if (auto failed = co_await open(meter))
        co_return *failed;

    // Whole records received so far; the end of the download replaces the
    // count with the decoded records, the number the summary gives.
    const bool terminal = isTerminal(stderr);
    int reports = 0;
    int lastShown = 0;
    auto progressLine = [&](qsizetype records) {
        return QStringLiteral("received %1 reports, %2 records").arg(reports).arg(records);
    };
    auto progress = QObject::connect(&_usb, &MeterDirectory::packetStored, [&](int packets, qsizetype bytes) {
        reports = packets;
        if (_quiet)
            return;
        if (terminal) {
            _err << '\r' << progressLine(bytes / RecordCodec::RecordSize);
            _err.flush();
        } else if (packets - lastShown >= 50) {
            lastShown = packets;
            _err << progressLine(bytes / RecordCodec::RecordSize) << Qt::endl;
        }
    });

    QElapsedTimer clock;
    clock.start();
    // The download ends by itself: polling stops, the records are decoded, the
    // end command goes to the meter. A Ctrl-C before it starts leaves the
    // meter alone.
    MeterResult<EnergyRecords> downloaded = MeterError{MeterError::Kind::Cancelled, {}};
    if (!_interrupted)
        downloaded = co_await _usb.downloadRecords();
    QObject::disconnect(progress);
    if (!_quiet && reports > 0) {
        if (downloaded && !downloaded.value().isEmpty())
            _err << (terminal ? "\r" : "") << progressLine(downloaded.value().size()) << '\n';
        else if (terminal)
            _err << '\n';
        _err.flush();
    }

    if (_interrupted) {
        // interrupt() has stopped a running download, which also ended the
        // transfer on the meter.
        co_await disconnect();
        co_return fail(Cli::Interrupted, QStringLiteral("interrupted; nothing written"));
    }
    if (!downloaded) {
        const MeterError &error = downloaded.error();
        const bool lost = !_usb.isConnected();
        co_await disconnect();
        co_return failOn(lost ? QStringLiteral("the meter was lost during the download")
                              : QStringLiteral("the download failed"),
                         error);
    }
    co_await disconnect();

    const EnergyRecords &decoded = downloaded.value();
    // Kept before anything is written, so that a file that fails to write
    // loses nothing; a history that cannot keep it costs a warning only. A
    // name given for the download's column names the kept download too, so
    // that it is sent under the same name now and later.
    const QString givenName = options.names.value(0).trimmed();
    std::optional<qint64> kept;
    if (!decoded.isEmpty() && !options.noHistory)
        kept = keepInHistory(identityOf(meter), options.rate, decoded, options.start, givenName);
    const QDateTime readAt = QDateTime::currentDateTime();
    QString seriesName = givenName.isEmpty() ? Cli::columnNames(options.types, options.names).value(0) : givenName;
    QDateTime start =
        options.start.value_or(estimatedLogStart(readAt, decoded.isEmpty() ? 0 : decoded.last().time()));
    if (kept && givenName.isEmpty())
        seriesName = QStringLiteral("download %1").arg(*kept);
    int written = 0;
    QString leftOut;
    if (const int status = writeRecords(options, decoded, QStringLiteral("the meter holds no records"), written,
                                        leftOut, InfluxLines::tagsFor(identityOf(meter), seriesName), start);
        status != Cli::Ok)
        co_return status;
    note(QStringLiteral("downloaded %1 records from %2 in %3 s; %4 kept%5; wrote %6%7")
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
        co_return fail(Cli::CannotRead, QStringLiteral("the download is not kept in the history, so it is not sent"));
    auto history = DownloadHistory::open(DownloadHistory::defaultPath());
    if (!history)
        co_return fail(Cli::CannotRead,
                       QStringLiteral("cannot open the history: ") + HistoryErrors::describe(history.error()));
    const QList<qint64> justKept{*kept};
    co_return co_await sendDownloads(options, *history.value(), justKept);
}

int CliRunner::writeRecords(const Cli::Options &options, const EnergyRecords &decoded, const QString &whenNone,
                            int &kept, QString &leftOut, const InfluxLines::Tags &tags, const QDateTime &start) {
    const bool toFile = options.output != QLatin1String("-");
    const RecordFilter::Outcome outcome = RecordFilter::forSeries(decoded, options.rate);
    const EnergyRecords &plausible = outcome.records;
    kept = int(plausible.size());
    leftOut = RecordFilter::leftOutText(outcome, options.rate);
    const QString target = toFile ? options.output : kStandardOutput;
    // Like the window, which adds no series then: the target stays as it was.
    if (decoded.isEmpty())
        return fail(Cli::NoRecords, QStringLiteral("%1; %2 left as it was").arg(whenNone, target));
    if (plausible.isEmpty())
        return fail(Cli::NoRecords,
                    QStringLiteral("none of the %1 records is plausible at rate %2 (%3); %4 left as it was")
                        .arg(decoded.size())
                        .arg(SamplingIntervals::seconds(options.rate))
                        .arg(leftOut, target));

    if (options.influxLines) {
        const QByteArray lines = InfluxLines::lines(plausible, tags, start);
        if (!toFile)
            return writeOutput(lines);
        if (const SaveFile::Result saved = SaveFile::writeFileSafely(options.output, lines); !saved)
            return fail(Cli::CannotWrite, QStringLiteral("cannot write %1: %2").arg(options.output, saved.error));
        return Cli::Ok;
    }
    QList<CsvSeriesData> series;
    const QStringList names = Cli::columnNames(options.types, options.names);
    for (int i = 0; i < options.types.size(); ++i)
        series.append({options.types[i], names[i], plausible});

    if (!toFile) {
        const SigrokResult<QByteArray> file = ExportFormats::fileBytes(options.format, series);
        if (!file)
            return fail(Cli::CannotWrite,
                        QStringLiteral("cannot write standard output: ") + SigrokSession::errorText(file.error()));
        return writeOutput(file.value());
    }
    if (const SigrokStatus written = ExportFormats::writeFile(options.output, options.format, series); !written)
        return fail(
            Cli::CannotWrite,
            QStringLiteral("cannot write %1: %2").arg(options.output, SigrokSession::errorText(written.error())));
    return Cli::Ok;
}

std::optional<qint64> CliRunner::keepInHistory(const MeterIdentity &meter, SamplingInterval interval,
                                               const EnergyRecords &records, const std::optional<QDateTime> &start,
                                               const QString &name) {
    auto history = DownloadHistory::open(DownloadHistory::defaultPath());
    HistoryResult<qint64> kept = history
                                     ? history.value()->add(meter, interval, QDateTime::currentDateTime(), records, start)
                                     : HistoryResult<qint64>(history.error());
    if (kept && !name.isEmpty())
        if (const HistoryStatus named = history.value()->rename(kept.value(), name); !named)
            _err << "joulix-cli: warning: the kept download is not named: " << HistoryErrors::describe(named.error())
                 << Qt::endl;
    if (!kept) {
        _err << "joulix-cli: warning: the download is not kept in the history: "
             << HistoryErrors::describe(kept.error()) << Qt::endl;
        return std::nullopt;
    }
    return kept.value();
}

QCoro::Task<int> CliRunner::history(const Cli::Options &options) {
    auto opened = DownloadHistory::open(DownloadHistory::defaultPath());
    if (!opened)
        co_return fail(Cli::CannotRead,
                       QStringLiteral("cannot open the history: ") + HistoryErrors::describe(opened.error()));
    DownloadHistory &history = *opened.value();
    if (!options.historyId) {
        const HistoryResult<QList<HistoryEntry>> entries = history.list();
        if (!entries)
            co_return fail(Cli::CannotRead,
                           QStringLiteral("cannot read the history: ") + HistoryErrors::describe(entries.error()));
        co_return writeOutput(options.json ? historyJson(entries.value()) : historyTable(entries.value()));
    }
    const HistoryResult<EnergyRecords> records = history.records(*options.historyId);
    const HistoryResult<HistoryEntry> entry = history.entry(*options.historyId);
    if (!records || !entry)
        co_return fail(Cli::CannotRead,
                       QStringLiteral("cannot read download %1 of the history: %2")
                           .arg(*options.historyId)
                           .arg(HistoryErrors::describe(records ? entry.error() : records.error())));
    int kept = 0;
    QString leftOut;
    const int status = writeRecords(options, records.value(),
                                    QStringLiteral("download %1 holds no records").arg(*options.historyId), kept,
                                    leftOut, InfluxLines::tagsFor(entry.value().meter, entry.value().nameOrId()),
                                    entry.value().start);
    if (status == Cli::Ok && !leftOut.isEmpty())
        note(QStringLiteral("wrote %1 of the download's %2 records (left out: %3)")
                 .arg(kept)
                 .arg(records.value().size())
                 .arg(leftOut));
    co_return status;
}

QCoro::Task<int> CliRunner::push(const Cli::Options &options) {
    auto opened = DownloadHistory::open(DownloadHistory::defaultPath());
    if (!opened)
        co_return fail(Cli::CannotRead,
                       QStringLiteral("cannot open the history: ") + HistoryErrors::describe(opened.error()));
    DownloadHistory &history = *opened.value();
    QList<qint64> ids = options.pushIds;
    if (options.pending) {
        const HistoryResult<QList<qint64>> pending = history.notSentTo(options.influx.key());
        if (!pending)
            co_return fail(Cli::CannotRead,
                           QStringLiteral("cannot read the history: ") + HistoryErrors::describe(pending.error()));
        ids = pending.value();
        if (ids.isEmpty()) {
            note(QStringLiteral("every kept download has been sent to %1").arg(options.influx.key()));
            co_return Cli::Ok;
        }
    }
    co_return co_await sendDownloads(options, history, ids);
}

QCoro::Task<int> CliRunner::sendDownloads(const Cli::Options &options, DownloadHistory &history,
                                          const QList<qint64> &ids) {
    // The secret comes from the environment, else from the desktop's secret
    // store (where the window keeps it); never from an argument, which would
    // show in the process list. A 1.x server without a user needs none.
    const InfluxTarget &target = options.influx;
    const char *variable = target.usesToken() ? "JOULIX_INFLUX_TOKEN" : "JOULIX_INFLUX_PASSWORD";
    QString secret = qEnvironmentVariable(variable);
    const bool needsSecret = target.usesToken() || !target.user.isEmpty();
    if (secret.isEmpty() && needsSecret) {
        const std::unique_ptr<SecretStore> store = makeDesktopSecretStore();
        if (store->available())
            secret = (co_await store->read(target.secretKey())).value_or(QString());
    }
    if (secret.isEmpty() && needsSecret)
        co_return fail(Cli::Usage,
                       QStringLiteral("set %1 in the environment, or keep the %2 in the desktop's secret store (the "
                                      "window's Send to InfluxDB… does): the %2 is never taken from an argument")
                           .arg(QString::fromLatin1(variable),
                                target.usesToken() ? QStringLiteral("token") : QStringLiteral("password")));
    InfluxSender sender(target, secret);
    const QString server = target.key();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qint64 id = ids[i];
        const HistoryResult<HistoryEntry> entry = history.entry(id);
        const HistoryResult<EnergyRecords> records = history.records(id);
        if (!entry || !records)
            co_return fail(Cli::CannotRead, QStringLiteral("cannot read download %1 of the history: %2")
                                                .arg(id)
                                                .arg(HistoryErrors::describe(entry ? records.error() : entry.error())));
        const RecordFilter::Outcome series = RecordFilter::forSeries(records.value(), entry.value().interval);
        const QList<QByteArray> batches = InfluxLines::batches(
            series.records, InfluxLines::tagsFor(entry.value().meter, entry.value().nameOrId()), entry.value().start,
            InfluxLines::kLinesPerBatch);
        const InfluxStatus sent = co_await sender.send(batches);
        if (!sent) {
            const qsizetype left = ids.size() - i;
            co_return fail(exitCodeFor(sent.error().kind),
                           QStringLiteral("download %1 was not sent to %2: %3; %4 not sent (joulix-cli push --pending "
                                          "sends %5 later)")
                               .arg(id)
                               .arg(server, InfluxErrors::describe(sent.error()))
                               .arg(left == 1 ? QStringLiteral("it is") : QStringLiteral("%1 downloads are").arg(left))
                               .arg(left == 1 ? QStringLiteral("it") : QStringLiteral("them")));
        }
        if (const HistoryStatus marked = history.markSent(id, server, QDateTime::currentDateTime()); !marked)
            _err << "joulix-cli: warning: download " << id << " was sent, but the history cannot record it: "
                 << HistoryErrors::describe(marked.error()) << Qt::endl;
        note(QStringLiteral("sent download %1 (%2 points) to %3").arg(id).arg(series.records.size()).arg(server));
    }
    co_return Cli::Ok;
}
