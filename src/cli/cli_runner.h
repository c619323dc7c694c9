// SPDX-License-Identifier: MIT
#pragma once

#include "cli/cli_options.h"
#include "core/observable.h"
#include "export/influx_lines.h"
#include "history/download_history.h"
#include "influx/influx_sender.h"
#include "meter/meter_result.h"
#include "model/device_entry.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>
#include <vector>

class MeterLink;
class MeterDirectory;

// Runs one joulix-cli command against the meter link and returns its exit code.
// Messages for the user go to `err` as single lines, in English; listings and
// CSV go to the output descriptor, every write checked.
class CliRunner {
public:
    CliRunner(MeterDirectory &usb, QTextStream &err, int outputFd = 1);

    QCoro::Task<int> run(const Cli::Options &options);

    // Called for SIGINT (through a timer on the event loop): a running
    // download stops.
    void interrupt();
    bool interrupted() const { return _interrupted; }

private:
    QCoro::Task<int> list(const Cli::Options &options);
    QCoro::Task<int> download(const Cli::Options &options);
    // download --all: every meter side by side, one file each.
    QCoro::Task<int> downloadAll(const Cli::Options &options);
    QCoro::Task<int> command(const Cli::Options &options);
    int stats(const Cli::Options &options);
    QCoro::Task<int> history(const Cli::Options &options);
    // push: kept downloads to the server.
    QCoro::Task<int> push(const Cli::Options &options);
    // Sends these kept downloads to the options' server, one after another,
    // and records each that arrived; the first failure ends it (exit code
    // of its kind), the ones not sent stay pending.
    QCoro::Task<int> sendDownloads(const Cli::Options &options, DownloadHistory &history, const QList<qint64> &ids);
    // The plausible records at the options' rate, one column per type, to
    // the output in the options' format; `whenNone` says why there are no
    // records at all. `kept` gets the number of records written, `leftOut`
    // the reasons the filters left others out (empty when none).
    // `tags` and `start`: the lines' with --format influx.
    int writeRecords(const Cli::Options &options, const EnergyRecords &decoded, const QString &whenNone, int &kept,
                     QString &leftOut, const InfluxLines::Tags &tags, const QDateTime &start);
    // The download's id in the history; none (and a warning) when it cannot
    // be kept.
    std::optional<qint64> keepInHistory(const MeterIdentity &meter, SamplingInterval interval,
                                        const EnergyRecords &records, const std::optional<QDateTime> &start,
                                        const QString &name);
    // Lists the meters; an exit code on failure.
    QCoro::Task<std::optional<int>> scan(QList<DeviceEntry> &meters);
    // Scans and picks the meter the options name (--device, --serial, or the
    // only one plugged in); an exit code on failure.
    QCoro::Task<std::optional<int>> findMeter(const Cli::Options &options, DeviceEntry &chosen);
    // Opens the chosen meter; an exit code on failure.
    QCoro::Task<std::optional<int>> open(const DeviceEntry &meter);
    QCoro::Task<> disconnect();
    bool confirmErase(const DeviceEntry &meter);
    int fail(int code, const QString &message);
    // "message: detail" with the exit code for the error's kind.
    int failOn(const QString &message, const MeterError &error);
    // Writes to the output; exit status 5 and a message when it fails.
    int writeOutput(const QByteArray &bytes);
    void note(const QString &line); // progress and summaries, silent with --quiet

    MeterDirectory &_usb;
    QTextStream &_err;
    int _outputFd;
    bool _interrupted = false;
    bool _quiet = false;
    bool _verbose = false;
    Subscription _logSubscription;
    // download --all: the meters' links while they download, and their logs
    // with --verbose.
    std::vector<std::shared_ptr<MeterLink>> _allLinks;
    std::vector<Subscription> _linkLogs;
};
