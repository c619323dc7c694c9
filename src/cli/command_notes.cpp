// SPDX-License-Identifier: MIT
// joulix-cli note and notes: a kept download's notes, added and listed.
#include "cli/cli_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Adds a note to a kept download, or lists the notes it has as text or JSON. notes() opens the
// history and takes one of the two paths by the command. notesJson() and cell() also serve the
// history command, so a change to them alters its output too. In the JSON, a note on a single
// second has end_s as null rather than no such key.
QJsonArray CliSteps::notesJson(const DataNotes &notes) {
    QJsonArray array;
    for (const DataNote &n : notes) {
        QJsonObject note;
        note.insert(QStringLiteral("id"), n.id);
        note.insert(QStringLiteral("at_s"), qint64(n.atS));
        note.insert(QStringLiteral("end_s"), n.endS ? QJsonValue(qint64(*n.endS)) : QJsonValue(QJsonValue::Null));
        note.insert(QStringLiteral("text"), n.text);
        note.insert(QStringLiteral("created"),
                    n.created.toOffsetFromUtc(n.created.offsetFromUtc()).toString(Qt::ISODate));
        array.append(note);
    }
    return array;
}

// Keeps a text within one table cell by turning each tab and line feed into a space. It works on
// its own copy, so the caller's text is unchanged.
QString CliSteps::cell(QString text) {
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

namespace {
// One line a note: its second or its range, a tab, its text.
QByteArray notesText(const DataNotes &notes) {
    QString text;
    for (const DataNote &n : notes) {
        // A note from 30 to 45 gives 30-45, one at 30 alone gives 30. The test is whether an end
        // is set, so an end of 0 would still print as a range.
        const QString when = n.endS ? QStringLiteral("%1-%2").arg(n.atS).arg(*n.endS) : QString::number(n.atS);
        text += when + QLatin1Char('\t') + CliSteps::cell(n.text) + QLatin1Char('\n');
    }
    return text.toUtf8();
}
} // namespace

// Returns a plain exit code, not a task, as nothing in it waits. It relies on the options holding
// a download id.
int CliCommands::notes(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    int status = Cli::Ok;
    const std::unique_ptr<DownloadHistory> history = CliSteps::openHistory(context, status);
    if (!history)
        return status;
    const qint64 id = *options.historyId;
    // Shared by both paths, so an unknown download reads the same whether a note is added or
    // listed.
    const auto unread = [&out, id](const HistoryError &error) {
        return out.fail(Cli::CannotRead, QStringLiteral("cannot read download %1 of the history: %2")
                                             .arg(id)
                                             .arg(HistoryErrors::describe(error)));
    };
    if (options.command == Cli::Command::Note) {
        // NotFound is told as a download that cannot be read; any other error as a note that could
        // not be kept.
        const HistoryResult<DataNote> added = history->addNote(id, options.noteAt, options.noteEnd, options.noteText);
        if (!added)
            return added.error().kind == HistoryError::Kind::NotFound
                       ? unread(added.error())
                       : out.fail(Cli::CannotRead, QStringLiteral("cannot keep the note: ") +
                                                       HistoryErrors::describe(added.error()));
        out.note(QStringLiteral("note %1 added to download %2").arg(added.value().id).arg(id));
        return Cli::Ok;
    }
    const HistoryResult<DataNotes> notes = history->notes(id);
    if (!notes)
        return unread(notes.error());
    // A download without notes gives an empty array as JSON and empty output as text, which has no
    // header line.
    return out.writeOutput(options.json ? QJsonDocument(CliSteps::notesJson(notes.value())).toJson(QJsonDocument::Indented)
                                        : notesText(notes.value()));
}
