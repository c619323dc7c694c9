// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/device_entry.h"
#include "model/quantity.h"
#include "operation/chart_document.h"
#include "operation/history_controller.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"
#include "workflows/meter_downloads.h"

#include <QDateTime>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Several meters downloading side by side, each through a link of its own and
// into series of its own (one per data type asked for). Each meter's download
// becomes its series as soon as it ends; a meter that is lost costs only its
// own series, and says so by name. The connected meter of the window, if
// any, is left alone.
class MultiDownloadController : public QObject {
    Q_OBJECT
public:
    // One series a meter's download becomes.
    struct Series {
        Quantity dataType = Quantity::Power;
        QString lineName;
        std::uint32_t lineColor = 0; // ARGB
    };
    struct Request {
        DeviceEntry meter;
        QString label; // the meter's line in the progress
        QList<Series> series;
    };
    enum class LineState { Receiving, Added, Empty, Failed, Cancelled };
    // One meter's download as the progress dialog shows it.
    struct Line {
        DeviceEntry meter;
        QString label;
        qsizetype records = 0; // received so far, then the series' records
        LineState state = LineState::Receiving;
        bool operator==(const Line &other) const {
            return meter.path == other.meter.path && label == other.label && records == other.records &&
                   state == other.state;
        }
    };

    MultiDownloadController(OperationState &state, OperationPlatform &platform, ChartDocument &document,
                            HistoryController &history, QObject *parent = nullptr);
    ~MultiDownloadController() override;

    // One line per meter asked for, in the order asked.
    Observable<QList<Line>> lines;
    // True from the start of run() until every meter's download has ended.
    Observable<bool> running{false};

    // Downloads every meter of `requests` at once; returns when all have ended.
    QCoro::Task<> run(QList<Request> requests);
    // Stops every download still running; what has been added stays.
    void cancel();

private:
    // Meter `index` is done: its series, or why there are none.
    void meterDone(int index, const MeterDownloads::Outcome &outcome);
    void setLine(int index, LineState state, qsizetype records);

    OperationState &_state;
    OperationPlatform &_platform;
    ChartDocument &_document;
    HistoryController &_history;
    MeterDownloads _downloads;
    QList<Request> _requests;
    QDateTime _requestedAt; // when the downloads' first data requests went out
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
