// SPDX-License-Identifier: MIT
// joulix-cli history: the kept downloads, or one of them written out.
#include "cli/cli_commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The history as JSON: newest first, one object per download, with its
// notes.
HistoryResult<QByteArray> historyJson(const DownloadHistory &history, const QList<HistoryEntry> &entries) {
    // Nothing is sorted here: the array keeps the order of the entries passed in.
    QJsonArray array;
    for (const HistoryEntry &e : entries) {
        // Notes are read separately for each download. The first failure gives up the whole array,
        // so the caller gets either the complete history or an error, not a shortened list.
        const HistoryResult<DataNotes> notes = history.notes(e.id);
        if (!notes)
            return notes.error();
        QJsonObject download;
        download.insert(QStringLiteral("id"), e.id);
        // A local QDateTime prints in ISO form without its offset. Converting it to a fixed offset
        // keeps the same clock time and adds the offset: 14:00 in a zone two hours ahead of UTC
        // becomes 14:00:00+02:00.
        download.insert(QStringLiteral("time"), e.time.toOffsetFromUtc(e.time.offsetFromUtc()).toString(Qt::ISODate));
        download.insert(QStringLiteral("product"), e.meter.product);
        download.insert(QStringLiteral("serial"), e.meter.serial);
        download.insert(QStringLiteral("path"), e.meter.path);
        download.insert(QStringLiteral("interval_s"), SamplingIntervals::seconds(e.interval));
        download.insert(QStringLiteral("records"), e.records);
        // The cast settles which numeric QJsonValue constructor is taken.
        download.insert(QStringLiteral("duration_s"), qint64(e.durationS()));
        download.insert(QStringLiteral("name"), e.name);
        download.insert(QStringLiteral("start"), e.start.toOffsetFromUtc(e.start.offsetFromUtc()).toString(Qt::ISODate));
        download.insert(QStringLiteral("start_estimated"), e.startEstimated);
        download.insert(QStringLiteral("sent_to"), QJsonArray::fromStringList(e.sentTo));
        download.insert(QStringLiteral("meter_key"), e.meterKey);
        // A download without a run leaves the key out, so a reader of the JSON has to test for it
        // rather than expect 0.
        if (e.runId > 0)
            download.insert(QStringLiteral("run"), e.runId);
        download.insert(QStringLiteral("new_records"), qint64(e.newRecords));
        // Left out in the same way when no erase is recorded after this download.
        if (e.eraseAfter) {
            QJsonObject erase;
            const QDateTime &at = e.eraseAfter->at;
            erase.insert(QStringLiteral("time"), at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate));
            erase.insert(QStringLiteral("gap_records"), e.eraseAfter->gapRecords);
            download.insert(QStringLiteral("erase_after"), erase);
        }
        // Built by the same step as the output of the notes command, so a change to a note's
        // fields shows in both.
        download.insert(QStringLiteral("notes"), CliSteps::notesJson(notes.value()));
        array.append(download);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// The history as a table: a header line, then one tab-separated line a download.
QByteArray historyTable(const QList<HistoryEntry> &entries) {
    // Written even for an empty history, which then prints as the header alone.
    QString text = QStringLiteral("ID\tTime\tMeter\tSerial\tInterval (s)\tRecords\tDuration (s)\tName\n");
    // Product, serial and name go through cell(), since a tab or line feed inside one of them
    // would shift the columns or split the row. The time is printed without the offset that the
    // JSON form adds.
    for (const HistoryEntry &e : entries)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\n")
                    .arg(e.id)
                    .arg(e.time.toString(Qt::ISODate), CliSteps::cell(e.meter.product), CliSteps::cell(e.meter.serial))
                    .arg(SamplingIntervals::seconds(e.interval))
                    .arg(e.records)
                    .arg(e.durationS())
                    .arg(CliSteps::cell(e.name));
    return text.toUtf8();
}
} // namespace

// Without an id it lists the history, as a table or as JSON; with one it writes that download's
// records through the same step as a fresh download. It awaits nothing itself and returns a task
// only to match the other commands.
QCoro::Task<int> CliCommands::history(CliContext &context, const Cli::Options &options) {
    CliOutput &out = context.out;
    int status = Cli::Ok;
    const std::unique_ptr<DownloadHistory> history = CliSteps::openHistory(context, status);
    if (!history)
        co_return status;
    // Both forms of the list are built completely before writeOutput() is called, so a read error
    // leaves no partial output.
    if (!options.historyId) {
        const HistoryResult<QList<HistoryEntry>> entries = history->list();
        if (!entries)
            co_return out.fail(Cli::CannotRead,
                               QStringLiteral("cannot read the history: ") + HistoryErrors::describe(entries.error()));
        if (!options.json)
            co_return out.writeOutput(historyTable(entries.value()));
        const HistoryResult<QByteArray> json = historyJson(*history, entries.value());
        if (!json)
            co_return out.fail(Cli::CannotRead,
                               QStringLiteral("cannot read the history: ") + HistoryErrors::describe(json.error()));
        co_return out.writeOutput(json.value());
    }
    const HistoryResult<EnergyRecords> records = history->records(*options.historyId);
    const HistoryResult<HistoryEntry> entry = history->entry(*options.historyId);
    // Both reads have to succeed. When the records are there, the entry must be what failed; when
    // both failed, the error of the records is the one told.
    if (!records || !entry)
        co_return out.fail(Cli::CannotRead,
                           QStringLiteral("cannot read download %1 of the history: %2")
                               .arg(*options.historyId)
                               .arg(HistoryErrors::describe(records ? entry.error() : records.error())));
    int written = 0;
    QString leftOut;
    // The entry supplies what the records are not asked for here: the meter and name for the tags,
    // and the start time.
    status = CliSteps::writeRecords(context, options, records.value(),
                                    QStringLiteral("download %1 holds no records").arg(*options.historyId), written,
                                    leftOut, InfluxLines::tagsFor(entry.value().meter, entry.value().nameOrId()),
                                    entry.value().start);
    // Says something only when records were left out; a complete export ends without a note.
    if (status == Cli::Ok && !leftOut.isEmpty())
        out.note(QStringLiteral("wrote %1 of the download's %2 records (left out: %3)")
                     .arg(written)
                     .arg(records.value().size())
                     .arg(leftOut));
    co_return status;
}
