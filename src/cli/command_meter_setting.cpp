// SPDX-License-Identifier: MIT
// joulix-cli set-rate and erase: one command to one meter.
#include "cli/cli_commands.h"

#include "workflows/meter_commands.h"

#include <csignal>
#include <iostream>
#include <string>

namespace {
// Asks on standard error, which keeps the prompt out of standard output. Only y or yes counts as
// consent, in either case and with spaces around it; an empty line or another word means no.
bool confirmErase(CliOutput &out, const DeviceEntry &meter) {
    out.err() << QStringLiteral("Erase all records on the meter at %1? [y/N] ").arg(meter.path);
    out.err().flush();
    // Nothing is open yet: Ctrl-C at the prompt simply ends the program.
    const auto previous = std::signal(SIGINT, SIG_DFL);
    std::string answer;
    // At the end of input no Enter has ended the prompt's line, so that is done here; the answer
    // stays empty and counts as no.
    if (!std::getline(std::cin, answer))
        out.err() << '\n';
    // Put back before the meter is opened, since the default action would end the program in the
    // middle of a command.
    std::signal(SIGINT, previous);
    const QString word = QString::fromStdString(answer).trimmed().toLower();
    return word == QLatin1String("y") || word == QLatin1String("yes");
}
} // namespace

// Runs either command on a single meter. For an erase, the prompt comes after the meter is found,
// because it names the meter's path, and before anything is sent to it.
QCoro::Task<int> CliCommands::meterSetting(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    const bool erase = options.command == Cli::Command::Erase;
    // Without a terminal nobody can answer the prompt, so this fails before looking for a meter.
    if (erase && !options.yes && !isTerminal(stdin))
        co_return out.fail(Cli::Usage, QStringLiteral("erase needs --yes when standard input is not a terminal"));
    DeviceEntry meter;
    if (auto failed = co_await CliSteps::findMeter(context, options, meter))
        co_return *failed;
    if (erase && !options.yes && !confirmErase(out, meter))
        co_return out.fail(Cli::NotConfirmed, QStringLiteral("not confirmed; the meter's memory is unchanged"));
    const auto log = [&out](const QString &line) { out.diagnostic(line); };
    // (the task is named: g++ 12 destroys a temporary inside a co_await
    // expression twice)
    QCoro::Task<MeterCommands::Outcome> command =
        erase ? MeterCommands::erase(meter, log) : MeterCommands::setInterval(meter, options.samplingInterval, log);
    const MeterCommands::Outcome taken = co_await std::move(command);
    // A meter that could not be opened is told apart from one that opened but did not take the
    // command; the latter always exits with MeterLost.
    if (taken.notOpened)
        co_return out.failOn(QStringLiteral("cannot open the meter at %1").arg(meter.path), taken.status.error());
    if (!taken.status)
        co_return out.fail(Cli::MeterLost,
                           withDetail(QStringLiteral("the meter did not take the command"), taken.status.error()));
    out.note(erase ? QStringLiteral("erased the meter's memory")
                   : QStringLiteral("set the logging interval to %1 s")
                         .arg(SamplingIntervals::seconds(options.samplingInterval)));
    co_return Cli::Ok;
}
