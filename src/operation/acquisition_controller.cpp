// SPDX-License-Identifier: MIT
#include "operation/acquisition_controller.h"
#include "operation/connection_failure.h"

#include "model/data_types.h"
#include "model/sampling_interval.h"
#include "operation/operation_looks.h"
#include "operation/single_shot.h"
#include "workflows/timeline_series.h"

#include <utility>

AcquisitionController::AcquisitionController(OperationState &state, OperationPlatform &platform, MeterDirectory &usb,
                                             ChartDocument &document, HistoryController &history, QObject *parent)
    : QObject(parent), _state(state), _platform(platform), _usb(usb), _document(document), _history(history) {
    setUpSingleShot(_progressDialogTimer, 10);
    setUpSingleShot(_clearAndAddTimer, 300);
    connect(&_progressDialogTimer, &QTimer::timeout, this, [this] {
        if (!_receiving || _platform.isDialogOpen())
            return;
        _platform.openDownloadDialog();
        _downloadDialogShown = true;
    });
    connect(&_clearAndAddTimer, &QTimer::timeout, this, [this] {
        if (!_clearAndAddRequest)
            return;
        _pendingSeriesRequest = std::exchange(_clearAndAddRequest, std::nullopt);
        startDataAcquisition();
    });
}

AcquisitionController::~AcquisitionController() {
    *_alive = false;
    _otherMeterReceiving.cancel();
    // A download from another meter ends with the window; the connected
    // meter's link belongs to the connection manager.
    if (const auto link = _downloadingLink.lock(); link && link != _usb.link())
        link->close();
}

void AcquisitionController::start() {
    _receivingConnection =
        connect(&_usb, &MeterDirectory::receivingChanged, this, &AcquisitionController::onReceivingChanged);
}

void AcquisitionController::stop() {
    _progressDialogTimer.stop();
    _clearAndAddTimer.stop();
    disconnect(_receivingConnection);
}

void AcquisitionController::onReceivingChanged(bool receiving) {
    _receiving = receiving;
    if (receiving) {
        showProgressDialog();
    } else {
        hideProgressDialog();
        // The download has ended, however it ended (records, none,
        // cancelled, lost): rate changes are allowed again.
        _state.isAcquiring.set(false);
    }
}

void AcquisitionController::showProgressDialog() {
    _progressDialogTimer.start(); // restarts a pending one
}

void AcquisitionController::hideProgressDialog() {
    _progressDialogTimer.stop();
    // Only a download dialog this controller opened is closed: when another
    // dialog was up at the start, none was opened, and that one stays.
    if (std::exchange(_downloadDialogShown, false) && _platform.isDialogOpen())
        _platform.closeTopDialog();
}

void AcquisitionController::forgetDownloadDialog() {
    _progressDialogTimer.stop();
    _downloadDialogShown = false;
}

void AcquisitionController::cancelDownload() {
    // Ends the transfer on the meter and the download with it, as cancelled,
    // so that the next request starts a download of its own.
    if (const auto link = _downloadingLink.lock()) {
        link->stopDownload();
        return;
    }
    _usb.endReceiveData();
}

void AcquisitionController::stopDownload() {
    if (const auto link = _downloadingLink.lock(); link && link != _usb.link()) {
        link->stopDownload();
        return;
    }
    _usb.stopDownload();
}

void AcquisitionController::startDataAcquisition() {
    _state.isAcquiring.set(true);
    // A download still receiving hands its records to the request now
    // pending: the meter sends one download at a time. One that is ending
    // (stopped, cancelled) is followed by a download of its own.
    if (const auto link = _downloadingLink.lock()) {
        if (!link->isReceiving())
            _downloadAgain = true;
        return;
    }
    downloadForSeries();
}

std::shared_ptr<MeterLink> AcquisitionController::linkFor(const std::optional<DeviceEntry> &other) {
    const std::shared_ptr<MeterLink> connected = _usb.link();
    if (!other || (connected && sameDevicePath(connected->device().path, other->path)))
        return connected;
    MeterResult<std::shared_ptr<MeterLink>> opened = MeterLink::open(*other);
    if (!opened) {
        _platform.showNotification(
            QStringLiteral("Error"),
            QStringLiteral("Cannot open %1: %2").arg(displayName(*other), ConnectionFailure::message(opened.error())),
            OperationLooks::error());
        return nullptr;
    }
    // Its download dialog follows this meter, as it follows the connected one.
    _otherMeterReceiving =
        opened.value()->isReceiving.subscribe([this](const bool &receiving) { onReceivingChanged(receiving); });
    return opened.value();
}

QCoro::Task<> AcquisitionController::downloadForSeries() {
    const auto alive = _alive;
    const std::optional<DeviceEntry> other = _pendingSeriesRequest ? _pendingSeriesRequest->meter : std::nullopt;
    const std::shared_ptr<MeterLink> link = linkFor(other);
    if (!link) {
        if (!other)
            co_await _usb.downloadRecords(); // logs that no meter is connected
        if (*alive)
            _state.isAcquiring.set(false);
        co_return;
    }
    _downloadingLink = link;
    const MeterIdentity meter = identityOf(link->device());
    const bool ownLink = link != _usb.link();
    // The start of its log is reckoned from the first data request.
    const QDateTime requestedAt = QDateTime::currentDateTime();
    const MeterResult<EnergyRecords> outcome = co_await link->download();
    if (!*alive)
        co_return;
    _downloadingLink.reset();
    if (ownLink) {
        _otherMeterReceiving.cancel();
        link->close();
        onReceivingChanged(false);
        if (!outcome && outcome.error().kind != MeterError::Kind::Cancelled)
            _platform.showNotification(QStringLiteral("Error"),
                                       QStringLiteral("%1 was lost during the download").arg(displayName(link->device())),
                                       OperationLooks::error());
    }
    // A failure of the connected meter is the connection manager's to report
    // (the screens go back to the device list); a download that ended
    // without records adds nothing.
    if (outcome && !outcome.value().isEmpty())
        processRealData(outcome.value(), meter, requestedAt);
    if (std::exchange(_downloadAgain, false) && _pendingSeriesRequest)
        downloadForSeries();
}

void AcquisitionController::processRealData(const EnergyRecords &received, const MeterIdentity &meter,
                                            const QDateTime &requestedAt) {
    _state.isAcquiring.set(false);
    // Kept before the series appears, so that nothing the meter sent is
    // lost if the window goes; a history that fails only warns.
    const SeriesOrigin origin = _history.keep(received, meter, requestedAt);
    const SamplingInterval interval = _state.sampleRate();
    const RecordFilter::Outcome outcome = RecordFilter::forSeries(received, interval);
    // The user asked for a series: when none appears, or a part of the
    // download is missing from it, the notice says why.
    const bool added = addRecords(outcome.records, origin);
    if (added || (outcome.records.isEmpty() && _pendingSeriesRequest))
        showLeftOut(outcome, received.size(), interval);
}

void AcquisitionController::showLeftOut(const RecordFilter::Outcome &outcome, qsizetype downloaded,
                                        SamplingInterval interval) {
    if (outcome.leftOut() == 0)
        return;
    const QString reasons = RecordFilter::leftOutText(outcome, interval);
    const QString message = outcome.records.isEmpty()
                                ? QStringLiteral("None of the %1 records downloaded was added: %2")
                                      .arg(downloaded)
                                      .arg(reasons)
                                : QStringLiteral("%1 of %2 records added; left out: %3")
                                      .arg(outcome.records.size())
                                      .arg(downloaded)
                                      .arg(reasons);
    _platform.showNotification(QStringLiteral("Tips"), message);
}

bool AcquisitionController::addFromHistory(qint64 id, Quantity dataType, const QString &lineName,
                                           std::uint32_t lineColor) {
    const HistoryResult<EnergyRecords> records = _history.records(id);
    if (!records) {
        _platform.showNotification(QStringLiteral("Error"),
                                   QStringLiteral("Cannot add the download: ") +
                                       HistoryErrors::describe(records.error()),
                                   OperationLooks::error());
        return false;
    }
    const HistoryResult<HistoryEntry> entry = _history.entry(id);
    const SamplingInterval interval = entry ? entry.value().interval : _state.sampleRate();
    const SeriesRequest request{dataType, lineName, lineColor};
    if (!_state.canAddDataType(dataType)) {
        showTypeLimitDialog(request);
        return false;
    }
    const RecordFilter::Outcome outcome = RecordFilter::forSeries(records.value(), interval);
    if (outcome.records.isEmpty()) {
        _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("No plausible records in that download"));
        return false;
    }
    _pendingSeriesRequest = request;
    SeriesOrigin origin;
    origin.historyId = id;
    if (entry) {
        origin.meter = entry.value().meter;
        origin.start = entry.value().start;
        origin.startEstimated = entry.value().startEstimated;
    }
    if (addRecords(outcome.records, origin))
        showLeftOut(outcome, records.value().size(), interval);
    return true;
}

bool AcquisitionController::addTimeline(const QString &meterKey, Quantity dataType, const QString &lineName,
                                        std::uint32_t lineColor) {
    const HistoryResult<TimelineSeries> read = _history.withDatabase(
        [&meterKey](DownloadHistory &db) { return TimelineSeriesOf::read(db, meterKey); });
    if (!read) {
        _platform.showNotification(QStringLiteral("Error"),
                                   QStringLiteral("Cannot add the timeline: ") + HistoryErrors::describe(read.error()),
                                   OperationLooks::error());
        return false;
    }
    const TimelineSeries &timeline = read.value();
    const SeriesRequest request{dataType, lineName, lineColor};
    if (!_state.canAddDataType(dataType)) {
        showTypeLimitDialog(request);
        return false;
    }
    if (timeline.records.isEmpty()) {
        _platform.showNotification(QStringLiteral("Tips"),
                                   timeline.leftOut > 0
                                       ? QStringLiteral("No run of %1 knows when it started: set a start first")
                                             .arg(meterKey)
                                       : QStringLiteral("No plausible records of %1 in the history").arg(meterKey));
        return false;
    }
    _pendingSeriesRequest = request;
    if (!addRecords(timeline.records, timeline.origin))
        return true;
    // Its runs lie where they were logged: on the time of day.
    emit _state.clockTimeAsked();
    if (timeline.leftOut > 0 || timeline.implausible > 0)
        _platform.showNotification(
            QStringLiteral("Tips"),
            QStringLiteral("%1 records left out: %2 of runs whose start is not known, %3 with implausible values")
                .arg(timeline.leftOut + timeline.implausible)
                .arg(timeline.leftOut)
                .arg(timeline.implausible));
    return true;
}

bool AcquisitionController::addRecords(const EnergyRecords &records, const SeriesOrigin &origin) {
    if (records.isEmpty() || !_pendingSeriesRequest)
        return false;
    const SeriesRequest request = *_pendingSeriesRequest;
    if (!_state.canAddDataType(request.dataType)) {
        // The request stays pending; the records are dropped.
        showTypeLimitDialog(request);
        return false;
    }
    _document.addSeries(records, request.dataType, request.lineColor, request.lineName, origin);
    _pendingSeriesRequest.reset();
    _state.refreshChart();
    return true;
}

void AcquisitionController::handleDataTypeSelection(Quantity dataType, const QString &lineName,
                                                    std::uint32_t lineColor, std::optional<DeviceEntry> meter) {
    const SeriesRequest request{dataType, lineName, lineColor, std::move(meter)};
    if (_state.canAddDataType(dataType)) {
        _pendingSeriesRequest = request;
        startDataAcquisition();
    } else {
        showTypeLimitDialog(request);
    }
}

void AcquisitionController::showTypeLimitDialog(const SeriesRequest &request) {
    const auto keyOf = [](std::optional<Quantity> type) { return type ? DataTypes::key(*type) : QString(); };
    const QString message = QStringLiteral("You already have two different data types (") +
                            keyOf(_state.primaryDataType()) + QStringLiteral(" and ") +
                            keyOf(_state.secondaryDataType()) + QStringLiteral("). Adding a third type (") +
                            DataTypes::key(request.dataType) +
                            QStringLiteral(") is not supported.\n\nPlease clear the chart first or select an "
                                           "existing data type.");
    _document.askTypeLimit(message, [this, request] {
        _document.clearAllDataAndSeries();
        _clearAndAddRequest = request;
        _clearAndAddTimer.start();
    });
}
