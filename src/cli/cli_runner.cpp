// SPDX-License-Identifier: MIT
#include "cli/cli_runner.h"

#include "meter/meter_directory.h"
#include "workflows/meter_collector.h"
#include "workflows/meter_downloads.h"

#include <utility>

CliRunner::CliRunner(MeterDirectory &usb, QTextStream &err, int outputFd) : _out(err, outputFd), _context{usb, _out} {
    // The directory's own diagnostics (the scan), with --verbose; the meters a
    // command opens are links of its own, whose lines the command passes on.
    _logSubscription = usb.logs.subscribe([this](const QStringList &lines) {
        if (!lines.isEmpty())
            _out.diagnostic(lines.first());
    });
}

void CliRunner::interrupt(bool terminate) {
    if (std::exchange(_context.interrupted, true))
        return;
    _context.terminated = terminate;
    // A running download stops at once and ends as cancelled; the collector
    // ends every meter's transfer and returns.
    if (_context.downloads)
        _context.downloads->cancel();
    if (_context.collector)
        _context.collector->stop();
}

QCoro::Task<int> CliRunner::run(const Cli::Options &options) {
    _out.setQuiet(options.quiet);
    _out.setVerbose(options.verbose);
    switch (options.command) {
    case Cli::Command::List:
        co_return co_await CliCommands::list(_context, options);
    case Cli::Command::Download:
        co_return co_await CliCommands::download(_context, options);
    case Cli::Command::SetRate:
    case Cli::Command::Erase:
        co_return co_await CliCommands::meterSetting(_context, options);
    case Cli::Command::Stats:
        co_return CliCommands::stats(_context, options);
    case Cli::Command::History:
        co_return co_await CliCommands::history(_context, options);
    case Cli::Command::Push:
        co_return co_await CliCommands::push(_context, options);
    case Cli::Command::Collect:
        co_return co_await CliCommands::collect(_context, options);
    case Cli::Command::Timeline:
        co_return co_await CliCommands::timeline(_context, options);
    case Cli::Command::Note:
    case Cli::Command::Notes:
        co_return CliCommands::notes(_context, options);
    case Cli::Command::Version:
        co_return _out.writeOutput(Cli::versionText().toUtf8());
    case Cli::Command::Help:
        break;
    }
    co_return _out.writeOutput(
        (options.helpTopic ? Cli::commandHelp(*options.helpTopic) : Cli::generalHelp()).toUtf8());
}
