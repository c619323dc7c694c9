// SPDX-License-Identifier: MIT
#pragma once

#include "cli/cli_commands.h"
#include "cli/cli_options.h"
#include "cli/cli_output.h"
#include "core/observable.h"

#include <QCoro/QCoroTask>
#include <QTextStream>

class MeterDirectory;

// Runs one joulix-cli command and returns its exit status: hands the options
// to the command's own function (command_*.cpp) over the shared workflows.
// Messages for the user go to `err` as single lines, in English; listings and
// files go to the output descriptor, every write checked.
class CliRunner {
public:
    CliRunner(MeterDirectory &usb, QTextStream &err, int outputFd = 1);

    QCoro::Task<int> run(const Cli::Options &options);

    // Called for SIGINT, or with `terminate` for SIGTERM (through a timer on
    // the event loop): a running download stops.
    void interrupt(bool terminate = false);
    bool interrupted() const { return _context.interrupted; }

private:
    CliOutput _out;
    CliContext _context;
    Subscription _logSubscription;
};
