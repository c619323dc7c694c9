#include "cli/cli_options.h"

#include "model/data_types.h"

#include <QHash>

namespace Cli {
namespace {
const QStringList kRates{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4")};

std::optional<Command> commandFrom(const QString &word) {
    if (word == QLatin1String("list"))
        return Command::List;
    if (word == QLatin1String("download"))
        return Command::Download;
    if (word == QLatin1String("set-rate"))
        return Command::SetRate;
    if (word == QLatin1String("erase"))
        return Command::Erase;
    if (word == QLatin1String("help"))
        return Command::Help;
    return std::nullopt;
}

ParseResult fail(const QString &message) { return {std::nullopt, message}; }
} // namespace

QString commandName(Command command) {
    switch (command) {
    case Command::List:
        return QStringLiteral("list");
    case Command::Download:
        return QStringLiteral("download");
    case Command::SetRate:
        return QStringLiteral("set-rate");
    case Command::Erase:
        return QStringLiteral("erase");
    case Command::Help:
        break;
    }
    return QStringLiteral("help");
}

ParseResult parse(const QStringList &arguments) {
    Options o;
    QStringList rest;
    // --demo and --help may stand anywhere.
    bool help = false;
    for (const QString &a : arguments) {
        if (a == QLatin1String("--demo"))
            o.demo = true;
        else if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            help = true;
        else
            rest << a;
    }
    if (rest.isEmpty()) {
        if (!help && !o.demo)
            return fail(QStringLiteral("missing command (list, download, set-rate, erase); see joulix-cli --help"));
        o.command = Command::Help;
        return {o, {}};
    }
    const QString word = rest.takeFirst();
    const auto command = commandFrom(word);
    if (!command)
        return fail(QStringLiteral("unknown command '%1'; see joulix-cli --help").arg(word));
    if (*command == Command::Help) {
        o.command = Command::Help;
        if (!rest.isEmpty()) {
            const auto topic = commandFrom(rest.first());
            if (!topic)
                return fail(QStringLiteral("unknown command '%1'").arg(rest.first()));
            o.helpTopic = *topic;
        }
        return {o, {}};
    }
    if (help) {
        o.command = Command::Help;
        o.helpTopic = *command;
        return {o, {}};
    }
    o.command = *command;

    auto takeValue = [&](int &i, QString &out) -> bool {
        if (i + 1 >= rest.size())
            return false;
        out = rest[++i];
        return true;
    };

    QString typeList, nameList;
    bool namesGiven = false;
    for (int i = 0; i < rest.size(); ++i) {
        const QString a = rest[i];
        if (o.command == Command::SetRate) {
            if (o.samplingCode != 0)
                return fail(QStringLiteral("set-rate takes one value: 1, 2 or 4"));
            if (!kRates.contains(a))
                return fail(QStringLiteral("invalid rate '%1': use 1, 2 or 4").arg(a));
            o.samplingCode = a.toInt();
            continue;
        }
        if (a == QLatin1String("--device")) {
            if (!takeValue(i, o.devicePath) || o.devicePath.isEmpty())
                return fail(QStringLiteral("--device needs a path"));
        } else if (o.command == Command::Download && a == QLatin1String("--type")) {
            if (!takeValue(i, typeList))
                return fail(QStringLiteral("--type needs a value: energy, power, voltage or current"));
        } else if (o.command == Command::Download && a == QLatin1String("--rate")) {
            if (!takeValue(i, o.rate) || !kRates.contains(o.rate))
                return fail(QStringLiteral("--rate takes 1, 2 or 4"));
        } else if (o.command == Command::Download && a == QLatin1String("--name")) {
            if (!takeValue(i, nameList))
                return fail(QStringLiteral("--name needs a value"));
            namesGiven = true;
        } else if (o.command == Command::Download && (a == QLatin1String("-o") || a == QLatin1String("--output"))) {
            if (!takeValue(i, o.output) || o.output.isEmpty())
                return fail(QStringLiteral("-o needs a file name (or - for standard output)"));
        } else {
            return fail(QStringLiteral("unexpected argument '%1' for %2; see joulix-cli %2 --help")
                            .arg(a, commandName(o.command)));
        }
    }
    if (o.command == Command::SetRate && o.samplingCode == 0)
        return fail(QStringLiteral("set-rate needs a value: 1, 2 or 4"));
    if (o.command == Command::Download) {
        if (!typeList.isNull()) {
            o.types = typeList.split(QLatin1Char(','));
            for (const QString &t : o.types)
                if (!DataTypes::keys().contains(t))
                    return fail(QStringLiteral("invalid type '%1': use energy, power, voltage or current").arg(t));
        }
        if (namesGiven) {
            o.names = nameList.split(QLatin1Char(','));
            if (o.names.size() > o.types.size())
                return fail(QStringLiteral("--name gives %1 names for %2 types").arg(o.names.size()).arg(o.types.size()));
        }
    }
    return {o, {}};
}

QStringList columnNames(const QStringList &types, const QStringList &names) {
    QStringList result;
    QHash<QString, int> seen;
    for (int i = 0; i < types.size(); ++i) {
        const QString given = names.value(i).trimmed();
        const int count = seen.value(types[i]);
        seen[types[i]] = count + 1;
        if (!given.isEmpty()) {
            result << names.value(i);
            continue;
        }
        const QString label = DataTypes::labelFor(types[i]);
        result << (count == 0 ? label : label + QLatin1Char(' ') + QString::number(count + 1));
    }
    return result;
}

QString generalHelp() {
    return QStringLiteral(
        "Usage: joulix-cli [--demo] <command> [options]\n"
        "\n"
        "Talks to Joulix USB energy meters without the window.\n"
        "\n"
        "Commands:\n"
        "  list        list the meters that are plugged in\n"
        "  download    download the meter's memory and write it as CSV\n"
        "  set-rate    set the meter's logging interval (1, 2 or 4 seconds)\n"
        "  erase       erase the meter's memory\n"
        "\n"
        "Options for every command:\n"
        "  --demo      use the bundled simulated meter instead of hidapi\n"
        "  --help      show help (joulix-cli <command> --help for one command)\n"
        "\n"
        "The HID library can be chosen with the environment variable JOULIX_HIDAPI_LIBRARY.\n"
        "\n"
        "Exit status: 0 success, 2 usage error, 3 no meter found, 4 meter lost or not\n"
        "answering, 5 file cannot be written, 130 interrupted.\n");
}

QString commandHelp(Command command) {
    switch (command) {
    case Command::List:
        return QStringLiteral("Usage: joulix-cli [--demo] list\n"
                              "\n"
                              "Lists the meters: path, vendor:product id in hex, product and manufacturer,\n"
                              "separated by tabs. Prints nothing and exits 0 when there is none.\n");
    case Command::Download:
        return QStringLiteral(
            "Usage: joulix-cli [--demo] download [--device PATH] [--type TYPE[,TYPE...]]\n"
            "                  [--rate 1|2|4] [--name NAME[,NAME...]] [-o FILE]\n"
            "\n"
            "Downloads the meter's memory and writes it as CSV, the same file the window's\n"
            "\"Export CSV\" writes: one line per second, one column per requested type.\n"
            "\n"
            "  --device PATH   the meter to use (default: the first meter found)\n"
            "  --type TYPES    energy, power, voltage or current, comma-separated (default: power)\n"
            "  --rate N        keep only records at multiples of N seconds: 1, 2 or 4 (default 1)\n"
            "  --name NAMES    column names, comma-separated, one per type (default: Power, ...)\n"
            "  -o FILE         write to FILE; - or no -o writes to standard output\n"
            "\n"
            "Progress goes to standard error. Ctrl-C stops the download, ends the transfer\n"
            "on the meter and writes nothing.\n");
    case Command::SetRate:
        return QStringLiteral("Usage: joulix-cli [--demo] set-rate [--device PATH] 1|2|4\n"
                              "\n"
                              "Sets the meter's logging interval: one record every 1, 2 or 4 seconds.\n");
    case Command::Erase:
        return QStringLiteral("Usage: joulix-cli [--demo] erase [--device PATH]\n"
                              "\n"
                              "Erases the meter's memory.\n");
    case Command::Help:
        break;
    }
    return generalHelp();
}

} // namespace Cli
