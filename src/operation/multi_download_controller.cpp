// SPDX-License-Identifier: MIT
#include "operation/multi_download_controller.h"
#include "operation/connection_failure.h"

#include "model/record_filter.h"
#include "operation/operation_looks.h"
#include "protocol/meter_protocol.h"

MultiDownloadController::MultiDownloadController(OperationState &state, OperationPlatform &platform,
                                                 ChartDocument &document, HistoryController &history, QObject *parent)
    : QObject(parent), _state(state), _platform(platform), _document(document), _history(history) {}

MultiDownloadController::~MultiDownloadController() {
    *_alive = false;
    for (const auto &link : _links)
        link->close();
}

void MultiDownloadController::setLine(int index, LineState state, qsizetype records) {
    lines.modify([&](QList<Line> &all) {
        all[index].state = state;
        all[index].records = records;
    });
}

QCoro::Task<> MultiDownloadController::run(QList<Request> requests) {
    if (running())
        co_return;
    const auto alive = _alive;
    QList<Line> initial;
    for (const Request &r : requests)
        initial.append({r.meter, r.label, 0, LineState::Receiving});
    lines.set(initial);
    running.set(true);
    std::vector<QCoro::Task<>> downloads;
    for (int i = 0; i < requests.size(); ++i) {
        MeterResult<std::shared_ptr<MeterLink>> opened = MeterLink::open(requests[i].meter);
        if (!opened) {
            setLine(i, LineState::Failed, 0);
            _platform.showNotification(
                QStringLiteral("Error"),
                QStringLiteral("Cannot open %1: no series for it. %2")
                    .arg(displayName(requests[i].meter), ConnectionFailure::message(opened.error())),
                OperationLooks::error());
            continue;
        }
        _links.push_back(opened.value());
        downloads.push_back(downloadOne(opened.value(), i, requests[i]));
    }
    for (auto &download : downloads)
        co_await std::move(download);
    if (!*alive)
        co_return;
    for (const auto &link : _links)
        link->close();
    _links.clear();
    running.set(false);
}

QCoro::Task<> MultiDownloadController::downloadOne(std::shared_ptr<MeterLink> link, int index, Request request) {
    const auto alive = _alive;
    const QMetaObject::Connection progress =
        connect(link.get(), &MeterLink::packetStored, this, [this, index](int, qsizetype bytes) {
            setLine(index, LineState::Receiving, bytes / MeterProtocol::RecordSize);
        });
    const MeterResult<EnergyRecords> outcome = co_await link->download();
    if (!*alive)
        co_return;
    disconnect(progress);
    link->close();
    if (!outcome) {
        if (outcome.error().kind == MeterError::Kind::Cancelled) {
            setLine(index, LineState::Cancelled, lines()[index].records);
            co_return;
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
        co_return;
    }
    const EnergyRecords &received = outcome.value();
    const MeterIdentity meter = identityOf(request.meter);
    const SeriesOrigin origin = _history.keep(received, meter);
    const RecordFilter::Outcome kept = RecordFilter::forSeries(received, _state.sampleRate());
    if (kept.records.isEmpty()) {
        setLine(index, LineState::Empty, 0);
        co_return;
    }
    bool added = false;
    for (const Series &wanted : request.series) {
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
    _state.refreshChart();
    setLine(index, added ? LineState::Added : LineState::Failed, added ? kept.records.size() : 0);
}

void MultiDownloadController::cancel() {
    for (const auto &link : _links)
        link->stopDownload();
}
