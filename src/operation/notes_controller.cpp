// SPDX-License-Identifier: MIT
#include "operation/notes_controller.h"

#include "operation/operation_looks.h"

#include <QSet>

#include <algorithm>

// Notes live in two places: the download history, when the series has a download at the note's
// second that the history still holds, and otherwise a hash keyed by the series' address. Each
// successful add, change or removal ends in reload(), which gathers the notes of the series on the
// chart through notesOf(), drops repeats and publishes them sorted. The subscription made here
// runs the same reload when the series list changes. A history failure goes through failed() and
// returns before the reload.
NotesController::NotesController(OperationState &state, OperationPlatform &platform, HistoryController &history)
    : _state(state), _platform(platform), _history(history) {
    _subscriptions.push_back(state.seriesList.subscribe([this](const ChartSeriesList &) { reload(); }));
}

ChartSeriesPtr NotesController::seriesAt(std::int64_t atS) const {
    const ChartSeriesList &all = _state.seriesList();
    for (const ChartSeriesPtr &series : all) {
        const EnergyRecords &records = series->records();
        if (!records.isEmpty() && records.first().time() <= atS && atS <= records.last().time())
            return series;
    }
    return all.isEmpty() ? nullptr : all.first();
}

bool NotesController::failed(const QString &what, const HistoryError &error) {
    _platform.showNotification(QStringLiteral("Error"), what + HistoryErrors::describe(error), OperationLooks::error());
    return false;
}

bool NotesController::add(const ChartSeriesPtr &series, std::int64_t atS, std::optional<std::int64_t> endS,
                          const QString &text) {
    if (!series)
        return false;
    // A start of 50 with an end of 20 becomes 20 to 50, so the length worked out below is never
    // negative.
    if (endS && *endS < atS)
        std::swap(atS, *endS);
    const std::optional<SeriesOrigin::DownloadSecond> at = series->origin().downloadAt(atS);
    // A series of no download, or whose download left the history, holds
    // its notes here.
    const bool kept = at && _history.withDatabase([&](DownloadHistory &db) { return db.entry(at->downloadId); })
                                    .ok();
    if (!kept) {
        DataNote note;
        // This counter is separate from the database's ids, so the two can hold the same number.
        // What marks a note as held in memory is a downloadId of zero or less.
        note.id = _nextMemoryId++;
        note.atS = atS;
        note.endS = endS;
        note.text = text;
        note.created = QDateTime::currentDateTime();
        _inMemory[series.get()].append(note);
        reload();
        return true;
    }
    // A range keeps the length it has on the series, from the download's
    // second of its start.
    const std::optional<std::int64_t> end = endS ? std::optional<std::int64_t>(at->seconds + (*endS - atS)) : std::nullopt;
    // A range from 100 to 160 whose start is second 40 of the download is stored as 40 to 100.
    const HistoryResult<DataNote> added = _history.withDatabase(
        [&](DownloadHistory &db) { return db.addNote(at->downloadId, at->seconds, end, text); });
    if (!added)
        return failed(QStringLiteral("Cannot keep the note: "), added.error());
    reload();
    return true;
}

bool NotesController::changeText(const SeriesNote &note, const QString &text) {
    if (note.note.downloadId <= 0) {
        for (DataNote &kept : _inMemory[note.series.get()])
            if (kept.id == note.note.id)
                kept.text = text;
        reload();
        return true;
    }
    const HistoryStatus changed =
        _history.withDatabase([&](DownloadHistory &db) { return db.setNoteText(note.note.id, text); });
    if (!changed)
        return failed(QStringLiteral("Cannot change the note: "), changed.error());
    reload();
    return true;
}

bool NotesController::remove(const SeriesNote &note) {
    if (note.note.downloadId <= 0) {
        DataNotes &kept = _inMemory[note.series.get()];
        kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const DataNote &n) { return n.id == note.note.id; }),
                   kept.end());
        reload();
        return true;
    }
    const HistoryStatus removed = _history.withDatabase([&](DownloadHistory &db) { return db.removeNote(note.note.id); });
    if (!removed)
        return failed(QStringLiteral("Cannot remove the note: "), removed.error());
    reload();
    return true;
}

DataNotes NotesController::notesOf(const ChartSeries &series) const {
    // value() gives a copy, empty for a series without an entry, so appending below leaves the
    // held notes alone.
    DataNotes inSeriesSeconds = _inMemory.value(&series);
    for (const SeriesOrigin::HistoryPart &part : series.origin().parts()) {
        const HistoryResult<DataNotes> kept =
            _history.withDatabase([&](DownloadHistory &db) { return db.notes(part.downloadId); });
        if (!kept)
            continue; // the history's one warning says why
        for (DataNote note : kept.value()) {
            // In a part placed at offset 3600, a note at download second 40 lands at series second
            // 3640.
            note.atS += part.offsetS;
            if (note.endS)
                *note.endS += part.offsetS;
            inSeriesSeconds.append(note);
        }
    }
    return inSeriesSeconds;
}

void NotesController::reload() {
    SeriesNotes all;
    // The hash keys are bare addresses. Entries of absent series must go, or a new series made at
    // the same address would inherit old notes.
    QSet<const ChartSeries *> present;
    QSet<qint64> shown; // a download's note once, whichever of its series come first
    for (const ChartSeriesPtr &series : _state.seriesList()) {
        present.insert(series.get());
        for (const DataNote &placed : notesOf(*series)) {
            // Only history notes are compared, as an id from memory may equal one of theirs.
            if (placed.downloadId > 0 && shown.contains(placed.id))
                continue;
            if (placed.downloadId > 0)
                shown.insert(placed.id);
            SeriesNote note{series, placed, placed.atS, placed.endS};
            if (placed.downloadId > 0) {
                // Kept in its download's seconds.
                const std::optional<std::int64_t> offset = series->origin().seriesSecondOf(placed.downloadId, 0);
                // The inner note returns to download seconds while the outer times stay in the
                // series': with offset 3600, 3640 outside and 40 inside.
                note.note.atS -= offset.value_or(0);
                if (note.note.endS)
                    *note.note.endS -= offset.value_or(0);
            }
            all.append(note);
        }
    }
    // The notes of a series that left the chart go with it.
    for (auto it = _inMemory.begin(); it != _inMemory.end();)
        it = present.contains(it.key()) ? std::next(it) : _inMemory.erase(it);
    // A stable sort keeps notes of the same second in series order.
    std::stable_sort(all.begin(), all.end(), [](const SeriesNote &a, const SeriesNote &b) { return a.atS < b.atS; });
    notes.set(all);
}
