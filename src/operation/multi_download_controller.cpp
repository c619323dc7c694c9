// SPDX-License-Identifier: MIT
#include "operation/multi_download_controller.h"
#include "operation/connection_failure.h"

#include "model/record_filter.h"
#include "operation/operation_looks.h"

// Downloads from several meters at once and turns each finished download into chart series. run()
// stores the requests and one progress line per meter, then starts MeterDownloads, whose progress
// and meterDone signals come back with an index into both lists. So both lists must be in place,
// in the same order, before the downloads start. meterDone() hands the records to the history
// first and then filters them for the chart. The running flag keeps runs from overlapping, and the
// shared _alive flag tells a resumed run() whether the controller still exists.
MultiDownloadController::MultiDownloadController(OperationState &state, OperationPlatform &platform,
                                                 ChartDocument &document, HistoryController &history, QObject *parent)
    : QObject(parent), _state(state), _platform(platform), _document(document), _history(history) {
    connect(&_downloads, &MeterDownloads::progress, this, [this](int index, int, qsizetype records) {
        setLine(index, LineState::Receiving, records);
    });
    connect(&_downloads, &MeterDownloads::meterDone, this, &MultiDownloadController::meterDone);
}

MultiDownloadController::~MultiDownloadController() {
    *_alive = false;
}

// State and count change in one modify() call, so they are published together. The index is not
// checked; it must be a meter's position in the current run.
void MultiDownloadController::setLine(int index, LineState state, qsizetype records) {
    lines.modify([&](QList<Line> &all) {
        all[index].state = state;
        all[index].records = records;
    });
}

QCoro::Task<> MultiDownloadController::run(QList<Request> requests) {
    // A second run is dropped without a message; the lines and requests of the first stay
    // untouched.
    if (running())
        co_return;
    // A copy of the shared pointer keeps the flag readable after the controller is destroyed;
    // reading the member _alive after the co_await would touch freed memory.
    const auto alive = _alive;
    QList<Line> initial;
    QList<DeviceEntry> meters;
    for (const Request &r : requests) {
        initial.append({r.meter, r.label, 0, LineState::Receiving});
        meters.append(r.meter);
    }
    // Kept as a member because meterDone() looks requests up by index and cannot see this
    // coroutine's locals.
    _requests = requests;
    lines.set(initial);
    running.set(true);
    // One time for the whole run: meterDone() passes it to the history for every meter.
    _requestedAt = QDateTime::currentDateTime();
    QCoro::Task<QList<MeterDownloads::Outcome>> downloads = _downloads.run(meters);
    co_await std::move(downloads);
    // The destructor may have run during the wait; then no member may be touched, not even
    // running.
    if (!*alive)
        co_return;
    running.set(false);
}

void MultiDownloadController::meterDone(int index, const MeterDownloads::Outcome &outcome) {
    const Request &request = _requests[index];
    // Tested first, since here too `records` holds an error, which supplies the cause in the
    // message.
    if (outcome.notOpened) {
        setLine(index, LineState::Failed, 0);
        _platform.showNotification(QStringLiteral("Error"),
                                   QStringLiteral("Cannot open %1: no series for it. %2")
                                       .arg(displayName(request.meter),
                                            ConnectionFailure::message(outcome.records.error())),
                                   OperationLooks::error());
        return;
    }
    if (!outcome.records) {
        // Cancelling was asked for, so it brings no notification. The line keeps its last count: a
        // meter stopped at 1200 records still shows 1200.
        if (outcome.records.error().kind == MeterError::Kind::Cancelled) {
            setLine(index, LineState::Cancelled, lines()[index].records);
            return;
        }
        setLine(index, LineState::Failed, lines()[index].records);
        // Named the way the device list names it; the others go on.
        const QString serial = request.meter.serialNumber.isEmpty()
                                   ? QString()
                                   : QStringLiteral(" (serial number %1)").arg(request.meter.serialNumber);
        _platform.showNotification(QStringLiteral("Error"),
                                   QStringLiteral("%1%2 was lost during the download: no series \"%3\"")
                                       .arg(displayName(request.meter), serial, request.label),
                                   OperationLooks::error());
        return;
    }
    const EnergyRecords &received = outcome.records.value();
    // The history gets the records unfiltered and before the test for an empty result, so a
    // download that yields no series can still be kept. All series of this meter share the one
    // origin.
    const SeriesOrigin origin = _history.keep(received, identityOf(request.meter), _requestedAt);
    const RecordFilter::Outcome kept = RecordFilter::forSeries(received, _state.sampleRate());
    if (kept.records.isEmpty()) {
        setLine(index, LineState::Empty, 0);
        return;
    }
    bool added = false;
    for (const Series &wanted : request.series) {
        // Asked anew for each series, as the one just added may have taken the last free data
        // type: with room for one more, two series of different new types give one added and one
        // refused.
        if (!_state.canAddDataType(wanted.dataType)) {
            // Kept in the history all the same: it can be added from there.
            _platform.showNotification(QStringLiteral("Tips"),
                                       QStringLiteral("The chart holds two other data types: no series \"%1\"; the "
                                                      "download is in the history")
                                           .arg(wanted.lineName));
            continue;
        }
        _document.addSeries(kept.records, wanted.dataType, wanted.lineColor, wanted.lineName, origin);
        added = true;
    }
    // Meters that logged side by side line up on the time of day.
    if (added)
        emit _state.clockTimeAsked();
    _state.refreshChart();
    // The count now switches from records received to records charted: 1000 received and 950 left
    // after the filter show 950. One added series is enough for Added; with none the line shows
    // Failed and 0.
    setLine(index, added ? LineState::Added : LineState::Failed, added ? kept.records.size() : 0);
}

// Only passes the request on. The lines change when meterDone() reports each meter, and running
// turns false when run() resumes.
void MultiDownloadController::cancel() {
    _downloads.cancel();
}
