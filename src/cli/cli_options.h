#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line of joulix-cli, parsed without side effects.
namespace Cli {

enum ExitCode {
    Ok = 0,
    Failure = 1,
    Usage = 2,
    NoMeter = 3,
    MeterLost = 4,
    CannotWrite = 5,
    Interrupted = 130,
};

enum class Command { Help, List, Download, SetRate, Erase };

struct Options {
    Command command = Command::Help;
    std::optional<Command> helpTopic; // help for one command; none = general help
    bool demo = false;
    QString devicePath;         // "" = the first meter
    QStringList types{QStringLiteral("power")};
    QString rate = QStringLiteral("1");
    QStringList names;          // column names, one per type; "" = default name
    QString output = QStringLiteral("-"); // "-" = standard output
    int samplingCode = 0;       // set-rate: 1, 2 or 4
};

struct ParseResult {
    std::optional<Options> options;
    QString error; // one line, when options is empty
};

ParseResult parse(const QStringList &arguments); // arguments without the program name

QString generalHelp();
QString commandHelp(Command command);
QString commandName(Command command);

// Default column names: "Power", "Power 2", ... counted per type, like the window.
QStringList columnNames(const QStringList &types, const QStringList &names);

} // namespace Cli
