// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/series_note.h"
#include "operation/history_controller.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The notes on the chart's series: those of a series from the history are
// its downloads', kept there; those of a series of no download (a CSV file),
// or whose download left the history, are held here while the series is on
// the chart. A change that cannot be
// kept costs one notification and changes nothing.
class NotesController {
public:
    NotesController(OperationState &state, OperationPlatform &platform, HistoryController &history);

    // The chart's notes, by time; a download's note once, on the first of
    // its series.
    Observable<SeriesNotes> notes;

    // The series a note at series second `atS` goes on: the first with a
    // record at that time (within its first and last record), else the
    // first; none without series.
    ChartSeriesPtr seriesAt(std::int64_t atS) const;
    // Adds a note at `atS` (to `endS`: a range) of `series`' seconds.
    bool add(const ChartSeriesPtr &series, std::int64_t atS, std::optional<std::int64_t> endS, const QString &text);
    bool changeText(const SeriesNote &note, const QString &text);
    bool remove(const SeriesNote &note);
    // The notes of `series`, in its seconds, as they go with it to a server.
    DataNotes notesOf(const ChartSeries &series) const;

    // Reads the notes of the series on the chart again.
    void reload();

private:
    bool failed(const QString &what, const HistoryError &error);

    OperationState &_state;
    OperationPlatform &_platform;
    HistoryController &_history;
    // The notes of series of no download, by series.
    QHash<const ChartSeries *, DataNotes> _inMemory;
    qint64 _nextMemoryId = 1;
    std::vector<Subscription> _subscriptions;
};
