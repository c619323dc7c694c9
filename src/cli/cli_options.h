// SPDX-License-Identifier: MIT
#pragma once

#include "export/export_format.h"
#include "influx/influx_target.h"
#include "model/quantity.h"
#include "model/sampling_interval.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>

// The command line of joulix-cli, parsed without side effects.
namespace Cli {

// The exit statuses; the same cause gives the same status in every command.
enum ExitCode {
    Ok = 0,
    HidUnavailable = 1, // the HID library cannot be loaded or cannot list devices
    Usage = 2,
    NoMeter = 3,
    MeterLost = 4,    // lost, not answering, or the command was not taken
    CannotWrite = 5,  // the output file or standard output
    NoRecords = 6,    // the meter holds no records to write; stats: none in the range
    NotConfirmed = 7, // erase was not confirmed at the prompt
    CannotRead = 8,   // stats: the file cannot be read or is no CSV of this program
    // Sending to an InfluxDB server (push, download --push), one per cause:
    ServerUnreachable = 9,
    ServerTimedOut = 10,
    ServerCertificate = 11, // https: the certificate is not trusted
    LoginRefused = 12,
    DatabaseMissing = 13,
    ServerRejected = 14,    // the server refused the lines
    ServerFailed = 15,      // 5xx, still after the retries
    CannotSend = 16,        // this build has no network support
    Interrupted = 130,
};

enum class Command { Help, Version, List, Download, SetRate, Erase, Stats, History, Push, Collect, Timeline, Note, Notes };

struct Options {
    Command command = Command::Help;
    std::optional<Command> helpTopic; // help for one command; none = general help
    bool demo = false;
    bool quiet = false;   // no progress and no summary on standard error
    bool verbose = false; // the meter link's log lines on standard error
    bool json = false;    // list: a JSON array
    bool yes = false;     // erase: no confirmation
    QString devicePath;   // "" = the only meter plugged in
    QString serial;       // "" = any serial number
    bool all = false;     // download: every meter at once, one file each in outputDir
    QString outputDir;    // download --all: the folder of the files
    QList<Quantity> types{Quantity::Power};
    SamplingInterval rate = SamplingInterval::Seconds1; // download: keep records at multiples of it
    QStringList names;                                  // column names, one per type; "" = default name
    QString output = QStringLiteral("-");               // "-" = standard output
    // download: --format, or else the output's extension (".sr": a sigrok
    // session), or else CSV
    ExportFormat format = ExportFormat::Csv;
    bool noHistory = false;          // download: keep nothing in the history
    std::optional<qint64> historyId; // history export ID, note ID, notes ID; none: list the history
    QString inputFile;               // stats: the CSV file
    std::optional<double> from;      // stats: the range, seconds, ends included
    std::optional<double> to;
    SamplingInterval samplingInterval = SamplingInterval::Seconds1; // set-rate
    // download: --format influx, InfluxDB line protocol instead of a file format
    bool influxLines = false;
    // download: when the log started (--start); none: estimated from the
    // download's time and the last record
    std::optional<QDateTime> start;
    // push, download --push: the server and its database or bucket
    InfluxTarget influx;
    bool push = false;      // download: send right after writing
    bool pending = false;   // push: every kept download not yet sent there
    QList<qint64> pushIds;  // push: these kept downloads
    bool again = false;     // push: send even what the server already has
    // collect: the meters (-d and -s may repeat; a meter matching any is
    // collected; none: every meter), how often, once, erase once kept
    QStringList devicePaths;
    QStringList serials;
    std::optional<std::chrono::seconds> every;
    bool once = false;
    bool erase = false;
    QString configFile; // collect --config: options from this file (withConfig)
    QList<Quantity> sentFields; // collect -t: the fields sent; empty: all four
    // timeline: the clock-time range, ends included
    std::optional<QDateTime> fromTime;
    std::optional<QDateTime> toTime;
    // note: at this second of the download (--at, or --from), to this one
    // (--to; none: a note at a time), and its text
    std::int64_t noteAt = 0;
    std::optional<std::int64_t> noteEnd;
    QString noteText;
};


struct ParseResult {
    std::optional<Options> options;
    QString error; // one line, when options is empty
};

ParseResult parse(const QStringList &arguments); // arguments without the program name
// collect --config FILE: the arguments with the file's options after the
// command's name (collect_config.h); an error line when the file cannot be
// used. Other arguments come back as they are.
ParseResult withConfig(const QStringList &arguments);

QString generalHelp();
QString commandHelp(Command command);
QString commandName(Command command);
QString versionText();

// Default column names: "Power", "Power 2", ... counted per type, like the window.
QStringList columnNames(const QList<Quantity> &types, const QStringList &names);

} // namespace Cli
