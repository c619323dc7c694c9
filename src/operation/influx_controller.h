// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "export/influx_lines.h"
#include "influx/influx_sender.h"
#include "influx/influx_target.h"
#include "operation/history_controller.h"
#include "operation/notes_controller.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"
#include "secrets/secret_store.h"
#include "workflows/download_sender.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The window's sending to InfluxDB: the series on the chart, or a kept
// download, to the server last used (remembered beside the history; the
// password or token in the secret store, never in that file). The outcome is
// one notification; the history learns which downloads arrived and, when the
// user set one, when their logs started.
class InfluxController {
public:
    // One series to send, with what the window's dialog shows of it.
    struct Item : SendItem {
        bool startChanged = false; // set by the user: the history keeps it
        ChartSeriesPtr series;     // on the chart: takes the start the user sets
    };

    InfluxController(OperationState &state, OperationPlatform &platform, HistoryController &history,
                     NotesController &notes, SecretStore &secrets);

    // The server, database or bucket and user last sent to (or none yet).
    InfluxTarget savedTarget() const;
    void saveTarget(const InfluxTarget &target);
    SecretStore &secrets() { return _secrets; }

    // The series on the chart, each with what it is sent as and its notes.
    QList<Item> chartItems() const;
    // A kept download, as the history has it; none (and a message) when it
    // cannot be read.
    std::optional<Item> historyItem(qint64 id);

    // True while a sending runs; a second one waits for none and is refused.
    Observable<bool> sending{false};

    // Keeps the starts the user set (the history, the chart's series), then
    // sends every item with a known start; says how it went in one
    // notification and returns it.
    QCoro::Task<InfluxStatus> send(InfluxTarget target, QString secret, QList<Item> items);

private:
    OperationState &_state;
    OperationPlatform &_platform;
    HistoryController &_history;
    NotesController &_notes;
    SecretStore &_secrets;
};
