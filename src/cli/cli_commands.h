// SPDX-License-Identifier: MIT
#pragma once

#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "export/influx_lines.h"
#include "history/download_history.h"
#include "model/device_entry.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>

#include <memory>
#include <optional>

class MeterCollector;
class MeterDownloads;
class MeterDirectory;

// What every command of joulix-cli works with: the meters, where it speaks,
// and whether Ctrl-C was pressed.
struct CliContext {
    MeterDirectory &usb;
    CliOutput &out;
    bool interrupted = false;
    bool terminated = false; // by SIGTERM: collect ends as it would, with status 0
    // The downloads under way, which Ctrl-C stops.
    MeterDownloads *downloads = nullptr;
    // The collector at work, which Ctrl-C and SIGTERM stop.
    MeterCollector *collector = nullptr;
};

// One function per command (one file each); each returns the exit status.
namespace CliCommands {
QCoro::Task<int> list(CliContext &context, const Cli::Options &options);
// download, and download --all (command_download_all.cpp).
QCoro::Task<int> download(CliContext &context, const Cli::Options &options);
QCoro::Task<int> downloadAll(CliContext &context, const Cli::Options &options);
// set-rate and erase.
QCoro::Task<int> meterSetting(CliContext &context, const Cli::Options &options);
int stats(CliContext &context, const Cli::Options &options);
QCoro::Task<int> history(CliContext &context, const Cli::Options &options);
QCoro::Task<int> push(CliContext &context, const Cli::Options &options);
QCoro::Task<int> collect(CliContext &context, const Cli::Options &options);
QCoro::Task<int> timeline(CliContext &context, const Cli::Options &options);
// note (adds one to a kept download) and notes (lists a download's).
int notes(CliContext &context, const Cli::Options &options);
} // namespace CliCommands

// The pieces several commands share.
namespace CliSteps {
// Notes as history --json and notes --json give them: [{id, at_s, end_s
// (null for a note at a time), text, created}].
QJsonArray notesJson(const DataNotes &notes);
// A text as one cell of a tab-separated line.
QString cell(QString text);
// Lists the meters; an exit status on failure.
QCoro::Task<std::optional<int>> scan(CliContext &context, QList<DeviceEntry> &meters);
// Scans and picks the meter the options name (--device, --serial, or the
// only one plugged in); an exit status on failure.
QCoro::Task<std::optional<int>> findMeter(CliContext &context, const Cli::Options &options, DeviceEntry &chosen);
// The plausible records at the options' rate, one column per type, to the
// output in the options' format; `whenNone` says why there are no records
// at all. `written` gets the number of records written, `leftOut` the
// reasons the filters left others out (empty when none). `tags` and
// `start`: the lines' with --format influx.
int writeRecords(CliContext &context, const Cli::Options &options, const EnergyRecords &decoded,
                 const QString &whenNone, int &written, QString &leftOut, const InfluxLines::Tags &tags,
                 const QDateTime &start);
// Keeps a download whose first data request went out at `requestedAt` in
// the history; its id, or none (and a warning) when it cannot be kept.
std::optional<qint64> keepInHistory(CliContext &context, const MeterIdentity &meter, SamplingInterval interval,
                                    const EnergyRecords &records, const std::optional<QDateTime> &start,
                                    const QString &name, const QDateTime &requestedAt);
// Opens the history at its usual place; none (and exit status 8 in
// `status`) when it cannot be opened.
std::unique_ptr<DownloadHistory> openHistory(CliContext &context, int &status);
// Sends these kept downloads to the options' server, one after another,
// and records each that arrived; the first failure ends it (exit status of
// its kind), the ones not sent stay pending.
QCoro::Task<int> sendKept(CliContext &context, const Cli::Options &options, DownloadHistory &history,
                          const QList<qint64> &ids);
// The password or token of `target` (none when it needs none); an exit
// status, and the reason on standard error, when it needs one and none is
// to be found.
QCoro::Task<std::optional<int>> serverSecret(CliContext &context, const InfluxTarget &target,
                                             std::optional<QString> &secret);
} // namespace CliSteps
