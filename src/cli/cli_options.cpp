// SPDX-License-Identifier: MIT
#include "cli/cli_options.h"

#include "base/app_info.h"
#include "cli/collect_config.h"
#include "cli/duration_text.h"
#include "model/data_types.h"

#include <QCommandLineParser>
#include <array>
#include <cmath>

namespace Cli {
namespace {

// Turns the arguments of joulix-cli into a checked set of options or one error text, and holds the
// version and help texts. withConfig is the entry that also reads a config file: it runs parse on
// the command line, and for collect with --config runs it again with the file's arguments put in.
// parse registers a table of options with Qt's parser, settles the command word, checks that
// command's own arguments, then the options several commands share. It returns at the first error
// or as soon as nothing further applies, and no state outlives a call. columnNames fills in the
// column titles the user left out.
std::optional<Command> commandFrom(const QString &word) {
    // The comparison is exact and case-sensitive, so "List" or "setrate" runs through to the empty
    // result at the end.
    if (word == QLatin1String("list"))
        return Command::List;
    if (word == QLatin1String("download"))
        return Command::Download;
    if (word == QLatin1String("set-rate"))
        return Command::SetRate;
    if (word == QLatin1String("erase"))
        return Command::Erase;
    if (word == QLatin1String("stats"))
        return Command::Stats;
    if (word == QLatin1String("history"))
        return Command::History;
    if (word == QLatin1String("push"))
        return Command::Push;
    if (word == QLatin1String("collect"))
        return Command::Collect;
    if (word == QLatin1String("timeline"))
        return Command::Timeline;
    if (word == QLatin1String("note"))
        return Command::Note;
    if (word == QLatin1String("notes"))
        return Command::Notes;
    if (word == QLatin1String("help"))
        return Command::Help;
    // No word stands for Command::Version, which parse sets from the --version flag; "version"
    // typed as a word is therefore an unknown command.
    return std::nullopt;
}

// A result without options is what tells the caller that parsing failed. The message carries no
// program name, because main writes "joulix-cli: " in front of it.
ParseResult fail(const QString &message) {
    return {std::nullopt, message};
}

// An option and the commands it belongs to (none: every command).
struct OptionRule {
    // The names must be listed with the long one last, since longName takes the last.
    QCommandLineOption option;
    // An empty list skips the check that the option fits the command, so a new option meant for
    // one command has to name it here.
    QList<Command> commands;
    // Qt treats an option without a value name as a flag, and the check for repeated options uses
    // the same test: giving a flag twice is accepted, giving a value twice is not.
    bool takesValue() const { return !option.valueName().isEmpty(); }
    // Takes the last name, so {"h", "help"} gives "--help" and {"demo"} gives "--demo". Error
    // texts use this form even when the user typed the short one.
    QString longName() const { return QStringLiteral("--") + option.names().constLast(); }
};

// Without a value name the parser takes no value for the option, and takesValue is false.
QCommandLineOption flag(const QStringList &names) {
    return QCommandLineOption(names);
}
// The value name is what makes the parser expect a value. The description stays empty because the
// help texts below are written by hand and not built by Qt.
QCommandLineOption valued(const QStringList &names, const QString &valueName) {
    return QCommandLineOption(names, QString(), valueName);
}
} // namespace

// The way back from commandFrom, for error texts that point to a command's help. Version comes
// back as the flag "--version", as no command word exists for it.
QString commandName(Command command) {
    // The switch has no default case, so a compiler that warns about unhandled enumerators can
    // point here when a command is added.
    switch (command) {
    case Command::List:
        return QStringLiteral("list");
    case Command::Download:
        return QStringLiteral("download");
    case Command::SetRate:
        return QStringLiteral("set-rate");
    case Command::Erase:
        return QStringLiteral("erase");
    case Command::Stats:
        return QStringLiteral("stats");
    case Command::History:
        return QStringLiteral("history");
    case Command::Push:
        return QStringLiteral("push");
    case Command::Collect:
        return QStringLiteral("collect");
    case Command::Timeline:
        return QStringLiteral("timeline");
    case Command::Note:
        return QStringLiteral("note");
    case Command::Notes:
        return QStringLiteral("notes");
    case Command::Version:
        return QStringLiteral("--version");
    case Command::Help:
        // Leaves the switch for the return below it, which also gives the function a result on
        // every path.
        break;
    }
    return QStringLiteral("help");
}

// The text ends with its own line break, so it can be written out as it is.
QString versionText() {
    return QStringLiteral("joulix-cli %1\n").arg(AppInfo::version());
}

// Expects the arguments without the program's name. The steps build on each other: syntax,
// repeated options, the command word, whether the options fit the command, the command's own
// words, and last the shared options. Later steps count on the earlier ones, for example that
// --all can be set for download alone.
ParseResult parse(const QStringList &arguments) {
    using C = Command;
    // The table is walked three times: to register the options, to refuse repeated values and to
    // refuse options foreign to the command. The names looked up as strings further down must
    // match the ones here, because Qt answers an undefined name with a warning and "not set".
    const QList<OptionRule> rules{
        {flag({"h", "help"}), {}},
        {flag({"V", "version"}), {}},
        {flag({"q", "quiet"}), {}},
        {flag({"v", "verbose"}), {}},
        {flag({"demo"}), {}},
        {valued({"d", "device"}, "PATH"), {C::Download, C::SetRate, C::Erase, C::Collect, C::Timeline}},
        {valued({"s", "serial"}, "SERIAL"), {C::Download, C::SetRate, C::Erase, C::Collect, C::Timeline}},
        {flag({"all"}), {C::Download}},
        {valued({"output-dir"}, "DIR"), {C::Download}},
        {valued({"t", "type"}, "TYPES"), {C::Download, C::History, C::Timeline, C::Collect}},
        {valued({"r", "rate"}, "N"), {C::Download, C::History}},
        {valued({"n", "name"}, "NAMES"), {C::Download, C::History}},
        {valued({"o", "output"}, "FILE"), {C::Download, C::History, C::Timeline}},
        {valued({"f", "format"}, "FORMAT"), {C::Download, C::History, C::Timeline}},
        {flag({"no-history"}), {C::Download}},
        {flag({"json"}), {C::List, C::Stats, C::History, C::Collect, C::Notes}},
        {valued({"from"}, "S"), {C::Stats, C::Timeline, C::Note}},
        {valued({"to"}, "S"), {C::Stats, C::Timeline, C::Note}},
        {valued({"at"}, "S"), {C::Note}},
        {flag({"y", "yes"}), {C::Erase}},
        {valued({"start"}, "TIME"), {C::Download}},
        {flag({"push"}), {C::Download, C::Collect}},
        {flag({"pending"}), {C::Push}},
        {flag({"again"}), {C::Push}},
        {valued({"url"}, "URL"), {C::Download, C::Push, C::Collect}},
        {valued({"db"}, "NAME"), {C::Download, C::Push, C::Collect}},
        {valued({"org"}, "ORG"), {C::Download, C::Push, C::Collect}},
        {valued({"bucket"}, "BUCKET"), {C::Download, C::Push, C::Collect}},
        {valued({"user"}, "USER"), {C::Download, C::Push, C::Collect}},
        {flag({"once"}), {C::Collect}},
        {valued({"every"}, "DURATION"), {C::Collect}},
        {flag({"erase"}), {C::Collect}},
        {valued({"config"}, "FILE"), {C::Collect}},
    };
    QCommandLineParser parser;
    // Letters behind a single dash are read as short options: -qy is -q and -y, and -oFILE is -o
    // with the value FILE, as the general help promises.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const OptionRule &rule : rules)
        parser.addOption(rule.option);
    // Qt takes the first element of the list for the program's name and skips it, so one is put in
    // front; without it the first real argument would be lost. parse reports a failure by its
    // result, where process would end the program itself.
    if (!parser.parse(QStringList{QStringLiteral("joulix-cli")} + arguments)) {
        QString error = parser.errorText();
        // Qt's sentence may end in a full stop, which would stand before the semicolon of the hint
        // added next.
        if (error.endsWith(QLatin1Char('.')))
            error.chop(1);
        return fail(error + QStringLiteral("; see joulix-cli --help"));
    }

    // Filled step by step and returned by value. A field that no step touches keeps the default it
    // has in Options.
    Options o;
    o.demo = parser.isSet(QStringLiteral("demo"));
    o.quiet = parser.isSet(QStringLiteral("quiet"));
    o.verbose = parser.isSet(QStringLiteral("verbose"));
    // Checked before the command is known, so the pair is refused even together with --help.
    if (o.quiet && o.verbose)
        return fail(QStringLiteral("--quiet and --verbose exclude each other"));
    // The words that are not options or their values, in the order given. Options may stand before
    // or after them, so "-o a.csv download" and "download -o a.csv" both leave just "download"
    // here.
    QStringList rest = parser.positionalArguments();
    // collect takes several meters; everywhere else an option given twice
    // is a mistake.
    const bool collecting = !rest.isEmpty() && commandFrom(rest.first()) == Command::Collect;
    // Runs before the command word is settled, so a doubled value is reported even when the
    // command is missing or unknown.
    for (const OptionRule &rule : rules) {
        // The exception covers these two options and collect alone: "collect -s A -s B" passes,
        // while "download -s A -s B" stops with "--serial is given more than once".
        const bool repeats = collecting && (rule.longName() == QLatin1String("--device") ||
                                            rule.longName() == QLatin1String("--serial"));
        // Qt counts values by option and not by spelling, so "-o a --output b" gives a size of 2
        // and is refused.
        if (rule.takesValue() && !repeats && parser.values(rule.option).size() > 1)
            return fail(QStringLiteral("%1 is given more than once").arg(rule.longName()));
    }

    // Read once and used in both places below: without a command it asks for the general help,
    // with one for that command's help.
    const bool help = parser.isSet(QStringLiteral("help"));
    // Without a command word there is still something to do for --help, --demo alone and
    // --version. Help is tested first, so -h with -V shows the help; -q alone still ends in the
    // missing command error.
    if (rest.isEmpty()) {
        if (help || o.demo) {
            o.command = Command::Help;
            return {o, {}};
        }
        if (parser.isSet(QStringLiteral("version"))) {
            o.command = Command::Version;
            return {o, {}};
        }
        return fail(QStringLiteral("missing command (list, download, set-rate, erase); see joulix-cli --help"));
    }
    // From here on rest holds just the command's own arguments, which is why the checks below
    // start counting at its first element.
    const QString word = rest.takeFirst();
    const auto command = commandFrom(word);
    if (!command)
        return fail(QStringLiteral("unknown command '%1'; see joulix-cli --help").arg(word));
    // The help command leaves before any check of options against commands. "help erase" sets
    // erase as the topic, plain "help" leaves the topic as it was, and "help help" comes out as
    // the general help in commandHelp.
    if (*command == Command::Help) {
        o.command = Command::Help;
        if (!rest.isEmpty()) {
            const auto topic = commandFrom(rest.first());
            if (!topic)
                return fail(QStringLiteral("unknown command '%1'; see joulix-cli --help").arg(rest.first()));
            o.helpTopic = *topic;
        }
        return {o, {}};
    }
    // Has to come before the command's own checks: "set-rate --help" gives no rate and would
    // otherwise fail with "set-rate needs a value".
    if (help) {
        o.command = Command::Help;
        o.helpTopic = *command;
        return {o, {}};
    }
    // --version wins over the command, whose arguments are then not looked at.
    if (parser.isSet(QStringLiteral("version"))) {
        o.command = Command::Version;
        return {o, {}};
    }
    o.command = *command;

    // Compares what was given with the table: "erase --rate 2" ends as "--rate does not apply to
    // erase; see joulix-cli erase --help". The code below leans on this and does not ask again
    // whether, say, --start belongs to the command.
    for (const OptionRule &rule : rules) {
        if (!rule.commands.isEmpty() && !rule.commands.contains(o.command) && parser.isSet(rule.option))
            return fail(QStringLiteral("%1 does not apply to %2; see joulix-cli %2 --help")
                            .arg(rule.longName(), commandName(o.command)));
    }

    // This chain deals with the words left in rest and with options whose meaning depends on the
    // command. --from and --to, for example, are seconds for stats, clock times for timeline and
    // whole seconds for note, each kept in fields of its own.
    if (o.command == Command::SetRate) {
        // None and too many are told apart so that the message fits; past both tests rest.first()
        // can be read.
        if (rest.isEmpty())
            return fail(QStringLiteral("set-rate needs a value: 1, 2 or 4"));
        if (rest.size() > 1)
            return fail(QStringLiteral("set-rate takes one value: 1, 2 or 4"));
        const std::optional<SamplingInterval> interval = SamplingIntervals::fromText(rest.first());
        if (!interval)
            return fail(QStringLiteral("invalid rate '%1': use 1, 2 or 4").arg(rest.first()));
        o.samplingInterval = *interval;
    } else if (o.command == Command::History) {
        // Plain "history" has no further words and leaves historyId unset, which the later steps
        // take as the request for the list.
        if (!rest.isEmpty()) {
            if (rest.first() != QLatin1String("export"))
                return fail(
                    QStringLiteral("unknown history command '%1': use history or history export ID").arg(rest.first()));
            // Counts "export" itself, so the ID is the second word and rest[1] exists from here
            // on.
            if (rest.size() != 2)
                return fail(QStringLiteral("history export takes one download ID"));
            bool ok = false;
            const qint64 id = rest[1].toLongLong(&ok);
            // toLongLong takes the whole word or fails, so "12a" is refused as well as an empty
            // word. Zero and negative numbers are readable but are no ID here.
            if (!ok || id <= 0)
                return fail(QStringLiteral("invalid download ID '%1'").arg(rest[1]));
            // A set ID is what marks an export below, where the list and the export part ways over
            // the options they take.
            o.historyId = id;
        }
    } else if (o.command == Command::Stats) {
        if (rest.isEmpty())
            return fail(QStringLiteral("stats needs a CSV file"));
        if (rest.size() > 1)
            return fail(QStringLiteral("stats takes one file"));
        // Just the name is kept; whether the file exists or can be read is not tested while
        // parsing.
        o.inputFile = rest.first();
        // Pairs each option's name with a pointer to the field it fills, so that one loop serves
        // both bounds. A bound that is not given stays empty and does not limit the range.
        for (const auto &[name, bound] :
             {std::pair{QStringLiteral("from"), &o.from}, std::pair{QStringLiteral("to"), &o.to}}) {
            if (!parser.isSet(name))
                continue;
            bool ok = false;
            const double seconds = parser.value(name).toDouble(&ok);
            if (!ok || !std::isfinite(seconds))
                return fail(QStringLiteral("--%1 takes a number of seconds").arg(name));
            *bound = seconds;
        }
        // Applies when both bounds are given. Equal bounds pass: --from 30 --to 30 asks for the
        // records at second 30.
        if (o.from && o.to && *o.from > *o.to)
            return fail(QStringLiteral("--from %1 is after --to %2").arg(*o.from).arg(*o.to));
    } else if (o.command == Command::Push) {
        o.pending = parser.isSet(QStringLiteral("pending"));
        // The IDs are kept in the order typed, and one typed twice stays in the list twice. The
        // first bad one ends the parsing.
        for (const QString &word : rest) {
            bool ok = false;
            const qint64 id = word.toLongLong(&ok);
            if (!ok || id <= 0)
                return fail(QStringLiteral("invalid download ID '%1'").arg(word));
            o.pushIds << id;
        }
        // True in the two wrong cases: --pending together with IDs (true == true), and neither of
        // them (false == false). What passes has exactly one of the two.
        if (o.pending == !o.pushIds.isEmpty())
            return fail(QStringLiteral("push takes download IDs (as history lists them) or --pending"));
        o.again = parser.isSet(QStringLiteral("again"));
        // Comes after the check above, so --again always goes with a list of IDs from here on.
        if (o.again && o.pending)
            return fail(QStringLiteral("--again sends what the server already has; --pending what it has not: "
                                       "choose one"));
    } else if (o.command == Command::Collect) {
        // collect picks its meters by options, so a stray word, such as a serial number without
        // -s, is an error and not quietly dropped.
        if (!rest.isEmpty())
            return fail(QStringLiteral("unexpected argument '%1' for collect; see joulix-cli collect --help")
                            .arg(rest.first()));
        // The complete lists for collect. The single devicePath and serial are set further down
        // for every command, and value() gives them the last one when an option is repeated.
        o.devicePaths = parser.values(QStringLiteral("device"));
        o.serials = parser.values(QStringLiteral("serial"));
        // An option written as "--serial=" has an empty value, which names no meter. Both lists
        // are joined for the test, so one message serves for both options.
        for (const QString &value : o.devicePaths + o.serials)
            if (value.isEmpty())
                return fail(QStringLiteral("--device and --serial need a value"));
        o.once = parser.isSet(QStringLiteral("once"));
        o.erase = parser.isSet(QStringLiteral("erase"));
        // For collect the types say which fields are sent, so they go to sentFields; the types
        // used for columns are not touched. split keeps empty pieces, so "power," hands an empty
        // key to fromKey as well.
        if (parser.isSet(QStringLiteral("type")))
            for (const QString &t : parser.value(QStringLiteral("type")).split(QLatin1Char(','))) {
                const std::optional<Quantity> quantity = DataTypes::fromKey(t);
                if (!quantity)
                    return fail(QStringLiteral("invalid type '%1': use energy, power, voltage or current").arg(t));
                o.sentFields << *quantity;
            }
        // Empty when the option is not given, which is how withConfig sees that there is no file
        // to read.
        o.configFile = parser.value(QStringLiteral("config"));
        if (parser.isSet(QStringLiteral("every"))) {
            // An empty result stands for text that is not a duration, and the test that follows
            // turns it into the error.
            o.every = DurationText::parse(parser.value(QStringLiteral("every")));
            if (!o.every)
                return fail(QStringLiteral("--every takes a duration, as 90s, 10m or 2h"));
            // Stands inside the branch for a given --every, so --once is refused just when an
            // interval was asked for too.
            if (o.once)
                return fail(QStringLiteral("--once collects each meter once: leave out --every"));
        }
        // The other server options of a collect without --push are refused further down, before
        // its early return.
        if (parser.isSet(QStringLiteral("url")) && !parser.isSet(QStringLiteral("push")))
            return fail(QStringLiteral("--url is for --push"));
    } else if (o.command == Command::Timeline) {
        if (!rest.isEmpty())
            return fail(QStringLiteral("unexpected argument '%1' for timeline; see joulix-cli timeline --help")
                            .arg(rest.first()));
        // A timeline is one meter's, so there is no default to the meter plugged in. Either option
        // will do, and both may be given.
        if (!parser.isSet(QStringLiteral("device")) && !parser.isSet(QStringLiteral("serial")))
            return fail(QStringLiteral("timeline needs the meter: --serial SERIAL or --device PATH"));
        // The same pairing as for stats, but into clock times. A time written without an offset is
        // read as local time.
        for (const auto &[name, bound] : {std::pair{QStringLiteral("from"), &o.fromTime},
                                          std::pair{QStringLiteral("to"), &o.toTime}}) {
            if (!parser.isSet(name))
                continue;
            const QDateTime time = QDateTime::fromString(parser.value(name), Qt::ISODateWithMs);
            // fromString reports unreadable text by an invalid QDateTime, which must not reach the
            // options as a bound.
            if (!time.isValid())
                return fail(QStringLiteral("--%1 takes an ISO 8601 time, as 2026-12-17T09:30:00+01:00").arg(name));
            *bound = time;
        }
        // QDateTime compares moments and not digits: 10:00+02:00 and 09:00+01:00 are both 08:00
        // UTC, so that pair passes as an empty span and not as a wrong order.
        if (o.fromTime && o.toTime && *o.fromTime > *o.toTime)
            return fail(QStringLiteral("--from is after --to"));
    } else if (o.command == Command::Note || o.command == Command::Notes) {
        // The two commands share the ID check; from there notes takes nothing more, while note
        // goes on to its text and its time.
        const bool adding = o.command == Command::Note;
        if (rest.isEmpty())
            return fail(adding ? QStringLiteral("note needs a download ID and a text")
                               : QStringLiteral("notes needs a download ID"));
        bool ok = false;
        const qint64 id = rest.first().toLongLong(&ok);
        if (!ok || id <= 0)
            return fail(QStringLiteral("invalid download ID '%1'").arg(rest.first()));
        // The same field as for history export. The later step that reads it asks for the history
        // command too, so the two do not mix.
        o.historyId = id;
        if (!adding) {
            if (rest.size() > 1)
                return fail(QStringLiteral("notes takes one download ID"));
        } else {
            // Exactly the ID and one text: unquoted, "note 7 --at 5 motor on" leaves three words
            // and is refused before half a sentence is kept. A text of nothing but spaces counts
            // as missing.
            if (rest.size() != 2 || rest[1].trimmed().isEmpty())
                return fail(QStringLiteral("note takes a download ID and one text (in quotes)"));
            // Kept as typed; trimming served just to find out whether it is blank.
            o.noteText = rest[1];
            const bool at = parser.isSet(QStringLiteral("at"));
            const bool from = parser.isSet(QStringLiteral("from"));
            const bool to = parser.isSet(QStringLiteral("to"));
            // True when neither form is given (false == false) and when both are mixed (true ==
            // true). After this it is either --at alone or at least one end of a range.
            if (at == (from || to))
                return fail(QStringLiteral("note takes --at S, or --from S --to S"));
            // Refuses a range with one end. Past this line from and to agree, so testing one of
            // them is enough to know that it is a range.
            if (from != to)
                return fail(QStringLiteral("a range takes both --from S and --to S"));
            // Reads an option as whole seconds; "1.5", "-3" and an empty value give no result. 0
            // is accepted.
            const auto seconds = [&parser](const QString &name) -> std::optional<std::int64_t> {
                bool whole = false;
                const qint64 value = parser.value(name).toLongLong(&whole);
                if (!whole || value < 0)
                    return std::nullopt;
                return value;
            };
            // Tests every option that was given before a value is used. The dereferences below
            // depend on it, as reading an empty optional is undefined behaviour.
            for (const QString &name : {QStringLiteral("at"), QStringLiteral("from"), QStringLiteral("to")})
                if (parser.isSet(name) && !seconds(name))
                    return fail(QStringLiteral("--%1 takes whole seconds of the download, 0 or more").arg(name));
            // One field holds the note's time or a range's first second, depending on which form
            // was given.
            o.noteAt = *seconds(at ? QStringLiteral("at") : QStringLiteral("from"));
            if (to) {
                // Set for a range alone, so an empty noteEnd is what marks a note at a single
                // time.
                o.noteEnd = *seconds(QStringLiteral("to"));
                // A range may start and end at the same second; it then still counts as a range,
                // since noteEnd is set.
                if (*o.noteEnd < o.noteAt)
                    return fail(QStringLiteral("--from %1 is after --to %2").arg(o.noteAt).arg(*o.noteEnd));
            }
        }
    } else if (!rest.isEmpty()) {
        // Reached by list, download and erase, which take no words. Both values go into one arg
        // call, which fills %2 in both places and leaves a "%2" typed by the user as it is.
        return fail(QStringLiteral("unexpected argument '%1' for %2; see joulix-cli %2 --help")
                        .arg(rest.first(), commandName(o.command)));
    }

    // From here on the options are read by name, whatever the command; one that does not belong to
    // it was refused above and so reads as not set.
    o.json = parser.isSet(QStringLiteral("json"));
    o.yes = parser.isSet(QStringLiteral("yes"));
    if (parser.isSet(QStringLiteral("device"))) {
        o.devicePath = parser.value(QStringLiteral("device"));
        // An empty path has to be refused: an empty devicePath means that the option was not
        // given, as the check for --all below shows.
        if (o.devicePath.isEmpty())
            return fail(QStringLiteral("--device needs a path"));
    }
    if (parser.isSet(QStringLiteral("serial"))) {
        // Treated as the path above, and for the same reason: an empty serial stands for no choice
        // by serial number.
        o.serial = parser.value(QStringLiteral("serial"));
        if (o.serial.isEmpty())
            return fail(QStringLiteral("--serial needs a serial number"));
    }
    o.all = parser.isSet(QStringLiteral("all"));
    if (o.all) {
        // Relies on both fields being filled just above, so this block has to stay after them.
        if (!o.devicePath.isEmpty() || !o.serial.isEmpty())
            return fail(QStringLiteral("--all names every meter; leave out --device and --serial"));
        if (parser.isSet(QStringLiteral("output")))
            return fail(QStringLiteral("--all writes one file per meter into --output-dir, not --output"));
        // A missing --output-dir and an empty one both give an empty string, so one test covers
        // the two.
        o.outputDir = parser.value(QStringLiteral("output-dir"));
        if (o.outputDir.isEmpty())
            return fail(QStringLiteral("--all needs --output-dir DIR"));
    } else if (parser.isSet(QStringLiteral("output-dir"))) {
        // Without --all there is one output, named by --output, so a directory would have no
        // effect; the user is told instead.
        return fail(QStringLiteral("--output-dir is for download --all"));
    }
    o.noHistory = parser.isSet(QStringLiteral("no-history"));
    o.push = parser.isSet(QStringLiteral("push"));
    // True for the push command, which takes no --push of its own, and for download and collect
    // with --push.
    const bool sends = o.command == Command::Push || o.push;
    // A collect that does not send is complete here. --url without --push was refused in its own
    // branch, so the four names left are enough.
    if (o.command == Command::Collect && !o.push) {
        for (const char *server : {"db", "org", "bucket", "user"})
            if (parser.isSet(QString::fromLatin1(server)))
                return fail(QStringLiteral("--%1 is for --push").arg(QString::fromLatin1(server)));
        return {o, {}};
    }
    // After the return above this concerns download without --push, the one other command that may
    // be given these options. It names the option at fault instead of dropping the server
    // settings.
    for (const char *server : {"url", "db", "org", "bucket", "user"}) {
        const QString name = QString::fromLatin1(server);
        if (parser.isSet(name) && !sends)
            return fail(QStringLiteral("--%1 is for --push").arg(name));
    }
    if (sends) {
        // StrictMode makes a mistyped address invalid, where Qt's default mode would try to repair
        // it and might point to another server than the one meant.
        o.influx.server = QUrl(parser.value(QStringLiteral("url")), QUrl::StrictMode);
        o.influx.database = parser.value(QStringLiteral("db"));
        o.influx.organisation = parser.value(QStringLiteral("org"));
        o.influx.bucket = parser.value(QStringLiteral("bucket"));
        o.influx.user = parser.value(QStringLiteral("user"));
        // Tested before problem(), so that a forgotten --url gets a message that names the option.
        if (!parser.isSet(QStringLiteral("url")))
            return fail(QStringLiteral("sending needs --url URL"));
        // An empty text means that nothing is wrong with the target. The message passes on as it
        // is, so it must read well behind "joulix-cli: ".
        if (const QString problem = o.influx.problem(); !problem.isEmpty())
            return fail(problem);
        // What is sent is a download kept in the history, and one of them: --no-history would
        // leave nothing to send, and --all would give several.
        if (o.command == Command::Download && o.push && (o.all || o.noHistory))
            return fail(QStringLiteral("--push sends one kept download: leave out --all and --no-history"));
    }
    // Applies to download by the table above. A time without an offset is read as local time, as
    // with the bounds of timeline.
    if (parser.isSet(QStringLiteral("start"))) {
        const QDateTime start = QDateTime::fromString(parser.value(QStringLiteral("start")), Qt::ISODateWithMs);
        if (!start.isValid())
            return fail(QStringLiteral("--start takes an ISO 8601 time, as 2026-12-17T09:30:00+01:00"));
        o.start = start;
    }
    // The list of downloads ends here. The table allows the export's options for history as a
    // whole, so the list has to refuse them itself: "history --rate 2" gives "--rate is for
    // history export".
    if (o.command == Command::History && !o.historyId) {
        for (const char *exportOnly : {"type", "rate", "name", "output", "format"})
            if (parser.isSet(QString::fromLatin1(exportOnly)))
                return fail(QStringLiteral("--%1 is for history export").arg(QString::fromLatin1(exportOnly)));
        return {o, {}};
    }
    // The counterpart for an export, which chooses its form with --format.
    if (o.command == Command::History && o.json)
        return fail(QStringLiteral("--json is for the history list"));
    // The rest describes how records are written, which concerns download, history export and
    // timeline. A command added with an output of its own has to be let through here, or its
    // --output and --type are accepted but not read.
    if (o.command != Command::Download && o.command != Command::History && o.command != Command::Timeline)
        return {o, {}};

    // Not given, the rate keeps its default from Options. timeline does not get here with a rate,
    // as the table refuses it.
    if (parser.isSet(QStringLiteral("rate"))) {
        const std::optional<SamplingInterval> rate = SamplingIntervals::fromText(parser.value(QStringLiteral("rate")));
        if (!rate)
            return fail(QStringLiteral("--rate takes 1, 2 or 4"));
        o.rate = *rate;
    }
    if (parser.isSet(QStringLiteral("output"))) {
        o.output = parser.value(QStringLiteral("output"));
        // An empty name would look like no name at all, which means standard output; "--output="
        // is more likely a shell variable that was empty.
        if (o.output.isEmpty())
            return fail(QStringLiteral("--output needs a file name (or - for standard output)"));
    }
    // The file name decides first and --format has the last word: "-o log.sr" alone gives a sigrok
    // session, "-o log.sr -f csv" writes CSV into that file. The output must therefore be read
    // before this line.
    o.format = ExportFormats::forFileName(o.output);
    if (parser.isSet(QStringLiteral("format"))) {
        const QString word = parser.value(QStringLiteral("format"));
        const std::optional<ExportFormat> format = ExportFormats::fromText(word);
        // influx is kept as a flag of its own beside the format. It is tested before the missing
        // format, so the word is accepted whatever fromText makes of it, and o.format then still
        // holds the choice by file name.
        if (word == QLatin1String("influx")) {
            if (o.all)
                return fail(QStringLiteral("--format influx writes one meter's lines; leave out --all"));
            o.influxLines = true;
        } else if (!format) {
            return fail(QStringLiteral("--format takes csv, sr or influx"));
        } else {
            o.format = *format;
        }
    }
    if (parser.isSet(QStringLiteral("type"))) {
        // The list starts out with the default, which the user's types replace; without clearing,
        // "-t voltage" would add to it.
        o.types.clear();
        for (const QString &t : parser.value(QStringLiteral("type")).split(QLatin1Char(','))) {
            const std::optional<Quantity> quantity = DataTypes::fromKey(t);
            if (!quantity)
                return fail(QStringLiteral("invalid type '%1': use energy, power, voltage or current").arg(t));
            // The order typed is kept and becomes the order of the columns, which --name follows.
            // A type may appear twice; columnNames then numbers the titles.
            o.types << *quantity;
        }
    }
    if (parser.isSet(QStringLiteral("name"))) {
        o.names = parser.value(QStringLiteral("name")).split(QLatin1Char(','));
        // Comes after --type, as it needs the final number of columns. "-t power,voltage -n A,B,C"
        // fails with 3 names for 2 types; fewer names are fine, since columnNames fills the rest.
        if (o.names.size() > o.types.size())
            return fail(QStringLiteral("--name gives %1 names for %2 types").arg(o.names.size()).arg(o.types.size()));
    }
    return {o, {}};
}

// The command line has to pass parse by itself before the file is opened, because that first pass
// is what finds the command and the file's name. Failures and other commands come back unchanged.
ParseResult withConfig(const QStringList &arguments) {
    ParseResult parsed = parse(arguments);
    if (!parsed.options || parsed.options->command != Command::Collect || parsed.options->configFile.isEmpty())
        return parsed;
    const CollectConfig::Arguments fromFile = CollectConfig::readArguments(parsed.options->configFile);
    // A file that cannot be turned into arguments ends with its own message; collecting does not
    // go on without it.
    if (!fromFile)
        return fail(fromFile.error().message);
    // The file's options first, then the command line's own.
    const qsizetype at = arguments.indexOf(QStringLiteral("collect")) + 1;
    // For "-q collect --once --config F", at is 2, which gives "-q collect", the file's arguments,
    // then "--once --config F". The joined list goes through every check again: --every both in
    // the file and on the command line counts as given twice, while --device and --serial add up.
    return parse(arguments.mid(0, at) + fromFile.value() + arguments.mid(at));
}

// Gives one title per type, in the same order: the user's name where there is one, else the type's
// label, numbered from the second column of that type on.
QStringList columnNames(const QList<Quantity> &types, const QStringList &names) {
    QStringList result;
    // Counts the columns so far of each quantity, with the enumerator's value as index. The values
    // must stay within 0 to 3, because operator[] does not check; a fifth quantity needs a larger
    // array.
    std::array<int, 4> seen{};
    for (int i = 0; i < types.size(); ++i) {
        // value(i) gives an empty string past the end of the list, so a short list of names needs
        // no test of its own.
        const QString given = names.value(i).trimmed();
        // The count is taken before it is raised, and columns with a name of their own count too.
        // Types power, power, power with the names ",Pump" give "Power", "Pump" and "Power 3", as
        // the third column finds a count of 2.
        const int count = seen[static_cast<std::size_t>(types[i])]++;
        if (!given.isEmpty()) {
            // The name goes in as typed, with its outer spaces; the trimmed copy just tells
            // whether it is blank.
            result << names.value(i);
            continue;
        }
        const QString &label = DataTypes::label(types[i]);
        // The first column of a type has the plain label, so the usual file with one column per
        // type shows no numbers.
        result << (count == 0 ? label : label + QLatin1Char(' ') + QString::number(count + 1));
    }
    return result;
}

// Written by hand and not built from the option table or the command list, so a new command,
// shared option or exit status has to be added here as well. It ends with a line break and is
// ready to print.
QString generalHelp() {
    return QStringLiteral("Usage: joulix-cli [OPTION]... COMMAND [COMMAND OPTION]...\n"
                          "\n"
                          "Talks to Joulix USB energy meters without the window.\n"
                          "\n"
                          "Commands:\n"
                          "  list        list the meters that are plugged in\n"
                          "  download    download the meter's memory and write it as CSV\n"
                          "  set-rate    set the meter's logging interval (1, 2 or 4 seconds)\n"
                          "  erase       erase the meter's memory\n"
                          "  stats FILE  the figures of a CSV file this program wrote\n"
                          "  history     list the downloads kept; history export ID writes one\n"
                          "  push        send kept downloads to an InfluxDB server\n"
                          "  note        add a note to a kept download, at a time or over a range\n"
                          "  notes       list a kept download's notes\n"
                          "  collect     download every meter unattended, keep it, erase it, send it\n"
                          "  timeline    one meter's records from the history, on clock time\n"
                          "  help [COMMAND]  show help for one command\n"
                          "\n"
                          "Options for every command:\n"
                          "      --demo      use the bundled simulated meter instead of hidapi\n"
                          "  -q, --quiet     no progress and no summary on standard error\n"
                          "  -v, --verbose   also print the meter link's log lines on standard error\n"
                          "  -h, --help      show help (joulix-cli COMMAND --help for one command)\n"
                          "  -V, --version   print the version and exit\n"
                          "\n"
                          "Options take their value as --output FILE, --output=FILE, -o FILE or -oFILE.\n"
                          "The HID library can be chosen with the environment variable JOULIX_HIDAPI_LIBRARY.\n"
                          "\n"
                          "Exit status:\n"
                          "  0    success\n"
                          "  1    the HID library cannot be loaded or cannot list devices\n"
                          "  2    usage error, or several meters plugged in and none named with --device\n"
                          "  3    no meter found (or none at --device PATH, or not exactly one with\n"
                          "       --serial SERIAL)\n"
                          "  4    the meter was lost, did not answer or did not take the command\n"
                          "  5    the output file or standard output cannot be written\n"
                          "  6    the meter holds no records; nothing is written\n"
                          "  7    erase was not confirmed\n"
                          "  8    the file to read cannot be read or is not a CSV of this program\n"
                          "  9    the InfluxDB server cannot be reached\n"
                          "  10   the InfluxDB server did not answer in time\n"
                          "  11   the InfluxDB server's certificate is not trusted\n"
                          "  12   the InfluxDB server refused the login (user, password or token)\n"
                          "  13   the database, organisation or bucket does not exist on the server\n"
                          "  14   the InfluxDB server refused the data\n"
                          "  15   the InfluxDB server failed (5xx), still after retrying\n"
                          "  16   this build cannot send to a server\n"
                          "  130  interrupted (Ctrl-C)\n");
}

// One text per command, kept apart from the rules that parse enforces: an option added to the
// table shows up here when someone writes it in.
QString commandHelp(Command command) {
    switch (command) {
    case Command::List:
        return QStringLiteral("Usage: joulix-cli [--demo] list [--json]\n"
                              "\n"
                              "Lists the meters: a header line, then one line per meter with its path,\n"
                              "vendor:product id in hex, product, manufacturer and serial number (what\n"
                              "--serial picks a meter by), separated by tabs.\n"
                              "Prints nothing on standard output when there is none, and exits 0.\n"
                              "\n"
                              "      --json      print a JSON array of objects with path, vendor_id,\n"
                              "                  product_id, product, manufacturer and serial\n");
    // An example for the default of --start in this text: a download made at 10:00:00 whose last
    // record is at 600 seconds is taken to have started at 09:50:00. Where the meter stopped
    // logging earlier, the user has to give the time.
    case Command::Download:
        return QStringLiteral("Usage: joulix-cli [--demo] download [-d PATH] [-s SERIAL] [-t TYPE[,TYPE...]]\n"
                              "                  [-r 1|2|4] [-n NAME[,NAME...]] [-o FILE] [-f csv|sr]\n"
                              "       joulix-cli [--demo] download --all --output-dir DIR [-t ...] [-r ...]\n"
                              "                  [-n ...] [-f csv|sr]\n"
                              "\n"
                              "Downloads the meter's memory and writes it as CSV, the same file the window's\n"
                              "\"Export CSV\" writes: one line per second, one column per requested type.\n"
                              "Or as a sigrok session (.sr) that sigrok-cli and PulseView open: one analog\n"
                              "channel per requested type, one sample per second, NaN where no record is.\n"
                              "\n"
                              "  -d, --device=PATH   the meter to use (default: the one plugged in; needed when\n"
                              "                      there are several)\n"
                              "  -s, --serial=SERIAL the meter with this serial number (with -d: both match)\n"
                              "  -t, --type=TYPES    energy, power, voltage or current, comma-separated\n"
                              "                      (default: power)\n"
                              "  -r, --rate=N        keep only records at multiples of N seconds: 1, 2 or 4\n"
                              "                      (default 1)\n"
                              "  -n, --name=NAMES    column names, comma-separated, one per type\n"
                              "                      (default: Power, ...)\n"
                              "  -o, --output=FILE   write to FILE, replacing it only once the whole file is\n"
                              "                      written; - or no -o writes to standard output\n"
                              "  -f, --format=FORMAT csv, sr or influx (InfluxDB line protocol, for Telegraf or\n"
                              "                      a bulk import; default: sr when FILE ends in .sr, else csv)\n"
                              "      --start=TIME    when the log started, ISO 8601 (default: the download's\n"
                              "                      time less the last record's, the meter taken to have\n"
                              "                      logged until it was read)\n"
                              "      --push          also send the download to InfluxDB (see joulix-cli push\n"
                              "                      --help for --url, --db, --org, --bucket, --user); the\n"
                              "                      file is written and the download kept first\n"
                              "      --no-history    keep nothing of this download in the history\n"
                              "      --all           every meter at once, side by side, one file per meter in\n"
                              "                      --output-dir, named after its serial number (after the\n"
                              "                      last part of its path when it has none or shares it)\n"
                              "\n"
                              "Progress goes to standard error. A meter that holds no records leaves FILE\n"
                              "alone (exit 6). Ctrl-C stops the download, ends the transfer on the meter and\n"
                              "writes nothing. With --all, a meter lost on the way is named on standard\n"
                              "error and gets no file, the others do; the status is 0 only when every\n"
                              "meter's file is written.\n");
    case Command::SetRate:
        return QStringLiteral("Usage: joulix-cli [--demo] set-rate [-d PATH] [-s SERIAL] 1|2|4\n"
                              "\n"
                              "Sets the meter's logging interval: one record every 1, 2 or 4 seconds.\n"
                              "\n"
                              "  -d, --device=PATH   the meter to use (default: the one plugged in; needed when\n"
                              "                      there are several)\n"
                              "  -s, --serial=SERIAL the meter with this serial number (with -d: both match)\n");
    case Command::Erase:
        return QStringLiteral("Usage: joulix-cli [--demo] erase [-d PATH] [-s SERIAL] [-y]\n"
                              "\n"
                              "Erases the meter's memory. Asks for confirmation on a terminal; without a\n"
                              "terminal, --yes is required.\n"
                              "\n"
                              "  -d, --device=PATH   the meter to use (default: the one plugged in; needed when\n"
                              "                      there are several)\n"
                              "  -s, --serial=SERIAL the meter with this serial number (with -d: both match)\n"
                              "  -y, --yes           erase without asking\n");
    // The two forms in the usage lines match the split in parse: --json belongs to the list, and
    // the options for type, rate, name, output and format to the export.
    case Command::History:
        return QStringLiteral("Usage: joulix-cli history [--json]\n"
                              "       joulix-cli history export ID [-t TYPE[,TYPE...]] [-r 1|2|4] [-n NAME[,NAME...]]\n"
                              "                                 [-o FILE] [-f csv|sr]\n"
                              "\n"
                              "Every download (of the window and of joulix-cli download) is kept in a local\n"
                              "database unless download --no-history. history lists them, newest first: ID,\n"
                              "time, meter, serial number, interval, records and duration, tab-separated, or\n"
                              "with --json as a JSON array. history export writes one as download would:\n"
                              "the same options, the same files.\n");
    // Sending again leaves the same points because InfluxDB identifies a point by measurement,
    // tags and time; a repeated one overwrites its equal and adds nothing.
    case Command::Push:
        return QStringLiteral(
            "Usage: joulix-cli push (ID... | --pending) --url URL (--db NAME | --org ORG --bucket BUCKET)\n"
            "                       [--user USER]\n"
            "\n"
            "Sends kept downloads (IDs as history --json lists them) to an InfluxDB server\n"
            "in its line protocol: measurement joulix, tags meter (serial number, else the\n"
            "path's last part), product and series (the download's name), fields voltage,\n"
            "current, power and energy, one point per record at the log's start plus the\n"
            "record's seconds. Sending a download again leaves the same points.\n"
            "\n"
            "      --url=URL       the server, http:// or https:// (certificates are checked)\n"
            "      --db=NAME       InfluxDB 1.x: the database (/write), with --user USER\n"
            "      --org=ORG       InfluxDB 2.x and 3.x: the organisation and the bucket\n"
            "      --bucket=BUCKET (/api/v2/write), with a token\n"
            "      --pending       every kept download not yet sent to this server and\n"
            "                      database or bucket\n"
            "\n"
            "The password comes from the environment variable JOULIX_INFLUX_PASSWORD, the\n"
            "token from JOULIX_INFLUX_TOKEN, else from the desktop's secret store, where\n"
            "the window keeps it: never from an argument, which other users can read in\n"
            "the process list. The history records which downloads reached which server\n"
            "(history --json: sent_to), and how far each meter's run was sent there:\n"
            "what the server already has is not sent again (joulix-cli collect keeps the\n"
            "same marks).\n"
            "\n"
            "      --again         send the downloads whole, even what the server has\n");
    // Both bounds are described as inclusive, which fits parse accepting the same number for
    // --from and --to.
    case Command::Stats:
        return QStringLiteral("Usage: joulix-cli stats FILE [--from S] [--to S] [--json]\n"
                              "\n"
                              "The figures of each column of a CSV file that the window or joulix-cli wrote,\n"
                              "the same as the chart's statistics: records, duration, min, mean, max, and\n"
                              "the energy of a power column (by trapezoids) or an energy column (last minus\n"
                              "first, with the mean power), the charge of a current column.\n"
                              "\n"
                              "      --from=S    only the records at S seconds or later\n"
                              "      --to=S      only the records at S seconds or earlier\n"
                              "      --json      one JSON object: {\"columns\": [{\"name\", \"type\", \"records\",\n"
                              "                  \"duration_s\", \"min\", \"mean\", \"max\", \"energy_wh\", ...}]}\n"
                              "\n"
                              "Without --json: tab-separated lines, as the statistics' Copy gives them.\n"
                              "A range that holds no record is an error (exit 6).\n");
    // The default interval in this text works out as 80 % of 2500, which is 2000 records: 2000
    // seconds or 33 min 20 s at one record a second, and four times that at 4 seconds. The string
    // does not go through arg, so its percent sign prints as it stands.
    case Command::Collect:
        return QStringLiteral(
            "Usage: joulix-cli collect [--once] [--every DURATION] [--erase] [-t TYPES]\n"
            "                          [-d PATH | -s SERIAL]... [--push --url URL (--db NAME |\n"
            "                          --org ORG --bucket BUCKET) [--user USER]] [--json]\n"
            "                          [--config FILE]\n"
            "\n"
            "Collects meters without a person: each meter plugged in (at the start, or\n"
            "later) is downloaded at once, then every DURATION, and kept in the history,\n"
            "where its downloads join into one timeline (joulix-cli timeline).\n"
            "\n"
            "  -t, --type=TYPES    the fields sent: energy, power, voltage or current,\n"
            "                      comma-separated (default: all four)\n"
            "  -d, --device=PATH   collect the meter at PATH; -d and -s may repeat, and a\n"
            "  -s, --serial=SERIAL meter that matches any is collected (default: every meter)\n"
            "      --every=DURATION  90s, 10m, 2h (default: before the meter's memory can\n"
            "                      fill: 80 % of 2500 records at its interval, 33 min 20 s\n"
            "                      at 1 s)\n"
            "      --once          collect every meter plugged in once and exit: 0 when each\n"
            "                      was collected, 4 when one was lost or held by another\n"
            "                      program, 3 when there is none\n"
            "      --erase         erase a meter once its download is kept, then set its\n"
            "                      interval again; what it logged between the download and\n"
            "                      the erase is the erase's gap, reported\n"
            "      --push          send new records to InfluxDB (as joulix-cli push; the\n"
            "                      secret as push takes it): each record once, tagged with\n"
            "                      series = the meter's serial number; the history marks how\n"
            "                      far each run was sent, so nothing is sent twice, and\n"
            "                      while the server is down the records wait for it\n"
            "      --json          one JSON object per event on standard output instead\n"
            "                      (time, event, meter, run, records, new, ...)\n"
            "      --config=FILE   the same options from a file (collect.conf), first\n"
            "\n"
            "One line per event on standard error: TIME METER EVENT DETAILS, TIME in ISO\n"
            "8601 local time. Events: found, downloaded, kept, sent, erased, full, in_use,\n"
            "lost, not_kept, server_down, server_back. A meter held by another program is\n"
            "tried again at its next turn. SIGTERM ends every transfer and exits 0;\n"
            "Ctrl-C does the same and exits 130.\n");
    // The bounds are clock times here, unlike the seconds that stats and note take under the same
    // option names.
    case Command::Timeline:
        return QStringLiteral(
            "Usage: joulix-cli timeline (-s SERIAL | -d PATH) [--from TIME] [--to TIME]\n"
            "                           [-t TYPES] [-n NAMES] [-o FILE] [-f csv|sr|influx]\n"
            "\n"
            "Writes one meter's runs (its logs between erases) from the history, joined\n"
            "on clock time, each record once. The CSV is the one download writes but for\n"
            "its first column, \"Time\", in ISO 8601 local time with its offset, and it has\n"
            "one line per record: a gap has no lines. Open CSV and joulix-cli stats read\n"
            "it. The sigrok session and the line protocol carry the same records.\n"
            "\n"
            "  -s, --serial=SERIAL the meter's serial number (with -d where meters share it)\n"
            "  -d, --device=PATH   the meter's path, for a meter without a serial number\n"
            "      --from=TIME     only records at TIME or later (ISO 8601)\n"
            "      --to=TIME       only records at TIME or earlier (ISO 8601)\n"
            "\n"
            "Runs whose start is not known (a meter read full at its first download) are\n"
            "left out, and counted on standard error.\n");
    // The usage line shows the two forms that parse lets through, --at alone or --from with --to,
    // and TEXT as a single argument.
    case Command::Note:
        return QStringLiteral(
            "Usage: joulix-cli note ID (--at S | --from S --to S) TEXT\n"
            "\n"
            "Adds a note to kept download ID (as history lists them): TEXT at S seconds of\n"
            "the download, or over the range from S to S. The note stays with the download\n"
            "in the history (joulix-cli notes ID, history --json) and is sent to InfluxDB\n"
            "with it (measurement joulix_note: tags meter and series, field text, and for\n"
            "a range the field end in milliseconds since 1970), once per server.\n"
            "\n"
            "      --at=S          the note's time: whole seconds of the download\n"
            "      --from=S        a range: its first and its last second\n"
            "      --to=S\n");
    case Command::Notes:
        return QStringLiteral("Usage: joulix-cli notes ID [--json]\n"
                              "\n"
                              "Lists the notes of kept download ID by time, one a line: its second (or\n"
                              "FROM-TO seconds), a tab and its text.\n"
                              "\n"
                              "      --json      a JSON array: [{\"id\", \"at_s\", \"end_s\" (null for a note at\n"
                              "                  a time), \"text\", \"created\"}]\n");
    // Neither has a text of its own, so both end in the general help. "help help" comes this way.
    case Command::Version:
    case Command::Help:
        break;
    }
    return generalHelp();
}

} // namespace Cli
