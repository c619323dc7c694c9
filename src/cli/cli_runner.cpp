#include "cli/cli_runner.h"

#include "meter/usb_util.h"
#include "pages/operation/operation_logic.h"
#include "utils/common_util.h"
#include "utils/csv_export_service.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace std::chrono_literals;

namespace {
const QString kScanError = QStringLiteral("Scan error");
const QString kDownloadDone = QStringLiteral("Data reception and processing have been completed");

QString idText(const DeviceEntry &d) {
    return QStringLiteral("%1:%2").arg(d.vendorId, 4, 16, QLatin1Char('0')).arg(d.productId, 4, 16, QLatin1Char('0'));
}

bool stderrIsTerminal() {
#ifdef _WIN32
    return false;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// The newest error line of the meter link, without its prefix and time stamp.
QString lastError(const QStringList &logs) {
    for (const QString &line : logs) {
        if (line.startsWith(QStringLiteral("❌ "))) {
            const int dash = line.indexOf(QStringLiteral(" - "));
            return dash >= 0 ? line.mid(dash + 3) : line;
        }
    }
    return {};
}
} // namespace

CliRunner::CliRunner(UsbUtil &usb, QTextStream &out, QTextStream &err) : _usb(usb), _out(out), _err(err) {}

int CliRunner::fail(int code, const QString &message) {
    _err << "joulix-cli: " << message << Qt::endl;
    return code;
}

QCoro::Task<int> CliRunner::run(const Cli::Options &options) {
    switch (options.command) {
    case Cli::Command::List:
        co_return co_await list();
    case Cli::Command::Download:
        co_return co_await download(options);
    case Cli::Command::SetRate:
    case Cli::Command::Erase:
        co_return co_await command(options);
    case Cli::Command::Help:
        break;
    }
    _out << (options.helpTopic ? Cli::commandHelp(*options.helpTopic) : Cli::generalHelp());
    co_return Cli::Ok;
}

QCoro::Task<int> CliRunner::list() {
    co_await _usb.scanDevices();
    if (_usb.statusText() == kScanError)
        co_return fail(Cli::Failure, QStringLiteral("cannot list HID devices: ") + lastError(_usb.logs()));
    for (const DeviceEntry &d : _usb.deviceList())
        _out << d.path << '\t' << idText(d) << '\t' << d.productName << '\t' << d.manufacturer << '\n';
    _out.flush();
    co_return Cli::Ok;
}

QCoro::Task<std::optional<int>> CliRunner::connect(const QString &devicePath) {
    co_await _usb.scanDevices();
    if (_usb.statusText() == kScanError)
        co_return fail(Cli::NoMeter, QStringLiteral("cannot list HID devices: ") + lastError(_usb.logs()));
    const QList<DeviceEntry> meters = _usb.deviceList();
    std::optional<DeviceEntry> chosen;
    for (const DeviceEntry &d : meters) {
        if (devicePath.isEmpty() || d.path == devicePath) {
            chosen = d;
            break;
        }
    }
    if (!chosen) {
        co_return fail(Cli::NoMeter, devicePath.isEmpty() ? QStringLiteral("no meter found")
                                                          : QStringLiteral("no meter at ") + devicePath);
    }
    try {
        co_await _usb.connectDevice(*chosen);
    } catch (const std::exception &e) {
        co_return fail(Cli::MeterLost, QStringLiteral("cannot open the meter at %1: %2")
                                           .arg(chosen->path, QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<> CliRunner::disconnect() {
    if (_usb.isConnected())
        co_await _usb.disconnectDevice();
}

QCoro::Task<int> CliRunner::command(const Cli::Options &options) {
    if (auto failed = co_await connect(options.devicePath))
        co_return *failed;
    if (options.command == Cli::Command::Erase)
        co_await _usb.eraseData();
    else
        co_await _usb.setSamplingRate(options.samplingCode);
    // A send that failed has ended the connection.
    if (!_usb.isConnected())
        co_return fail(Cli::MeterLost, QStringLiteral("the meter stopped answering: ") + lastError(_usb.logs()));
    co_await disconnect();
    _err << (options.command == Cli::Command::Erase
                 ? QStringLiteral("erased the meter's memory")
                 : QStringLiteral("set the logging interval to %1 s").arg(options.samplingCode))
         << Qt::endl;
    co_return Cli::Ok;
}

QCoro::Task<int> CliRunner::download(const Cli::Options &options) {
    // Fail before the download, not after it, when the file cannot be written.
    if (options.output != QLatin1String("-")) {
        const QFileInfo target(options.output);
        const QFileInfo folder(target.absolutePath());
        if (!folder.isDir() || !folder.isWritable() || target.isDir())
            co_return fail(Cli::CannotWrite, QStringLiteral("cannot write %1: the folder does not exist or is not "
                                                            "writable")
                                                 .arg(options.output));
    }
    if (auto failed = co_await connect(options.devicePath))
        co_return *failed;
    const QString path = _usb.currentDevice() ? _usb.currentDevice()->path : QString();

    std::optional<EnergyRecords> received;
    bool pollingError = false;
    auto dataSub = CommonUtil::instance().eventBus().on<DataReceivedEvent>(
        [&](const DataReceivedEvent &e) { received = e.records; });
    auto errorSub = CommonUtil::instance().eventBus().on<UsbDeviceEvent>([&](const UsbDeviceEvent &e) {
        if (e.kind == QLatin1String("polling_error"))
            pollingError = true;
    });

    const bool terminal = stderrIsTerminal();
    int lastShown = 0;
    auto progress = QObject::connect(&_usb, &UsbUtil::packetStored, [&](int packets, qsizetype bytes) {
        if (terminal) {
            _err << QStringLiteral("\rreceived %1 reports, %2 bytes, %3 records").arg(packets).arg(bytes).arg(bytes / 12);
            _err.flush();
        } else if (packets - lastShown >= 50) {
            lastShown = packets;
            _err << QStringLiteral("received %1 reports, %2 bytes, %3 records").arg(packets).arg(bytes).arg(bytes / 12)
                 << Qt::endl;
        }
    });

    QElapsedTimer clock;
    clock.start();
    co_await _usb.startDataAcquisition();
    bool started = _usb.isReceiving();
    // The download ends by itself: polling stops, the records are decoded, the
    // end command goes to the meter.
    while (!_interrupted && _usb.isConnected() && !pollingError) {
        if (!_usb.isReceiving() && (_usb.statusText() == kDownloadDone || !started))
            break;
        started = started || _usb.isReceiving();
        co_await QCoro::sleepFor(20ms);
    }
    QObject::disconnect(progress);
    if (terminal)
        _err << '\n';
    co_await QCoro::sleepFor(0ms); // let the queued data event arrive

    if (_interrupted) {
        // The safe stop of a running download also ends the transfer on the meter.
        co_await _usb.stopDataAcquisitionSafely();
        co_await disconnect();
        co_return fail(Cli::Interrupted, QStringLiteral("interrupted; nothing written"));
    }
    if (!_usb.isConnected())
        co_return fail(Cli::MeterLost, QStringLiteral("the meter was lost during the download: ") + lastError(_usb.logs()));
    if (pollingError) {
        co_await disconnect();
        co_return fail(Cli::MeterLost, QStringLiteral("the download failed: ") + lastError(_usb.logs()));
    }
    co_await disconnect();

    const EnergyRecords decoded = received.value_or(EnergyRecords{});
    const EnergyRecords kept =
        OperationLogic::filterBySampleRate(CommonUtil::filterEnergyData(decoded), options.rate);

    QList<CsvSeriesData> series;
    const QStringList names = Cli::columnNames(options.types, options.names);
    for (int i = 0; i < options.types.size(); ++i)
        series.append({options.types[i], names[i], kept});
    const QByteArray csv = CsvExportService::instance().buildMultipleSeriesCsv(series).toUtf8();

    if (options.output == QLatin1String("-")) {
        _out.flush();
        std::fwrite(csv.constData(), 1, static_cast<size_t>(csv.size()), stdout);
        std::fflush(stdout);
    } else {
        QSaveFile file(options.output);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
            co_return fail(Cli::CannotWrite, QStringLiteral("cannot write %1: %2").arg(options.output, file.errorString()));
    }
    _err << QStringLiteral("downloaded %1 records from %2 in %3 s; %4 kept; wrote %5")
                .arg(decoded.size())
                .arg(path)
                .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                .arg(kept.size())
                .arg(options.output == QLatin1String("-") ? QStringLiteral("standard output") : options.output)
         << Qt::endl;
    co_return Cli::Ok;
}
