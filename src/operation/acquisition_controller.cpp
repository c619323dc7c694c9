// SPDX-License-Identifier: MIT
#include "operation/acquisition_controller.h"

#include "base/common_util.h"
#include "model/data_types.h"
#include "model/sampling_interval.h"
#include "operation/operation_looks.h"
#include "operation/single_shot.h"
#include "operation/swallowed_errors.h"

#include <utility>

AcquisitionController::AcquisitionController(OperationState &state, OperationPlatform &platform, UsbUtil &usb,
                                             ChartDocument &document, HistoryController &history, QObject *parent)
    : QObject(parent), _state(state), _platform(platform), _usb(usb), _document(document), _history(history) {
    setUpSingleShot(_progressDialogTimer, 10);
    setUpSingleShot(_clearAndAddTimer, 300);
    connect(&_progressDialogTimer, &QTimer::timeout, this, [this] {
        if (!_usb.isReceiving() || _platform.isDialogOpen())
            return;
        _platform.openDownloadDialog();
        _downloadDialogShown = true;
    });
    connect(&_clearAndAddTimer, &QTimer::timeout, this, [this] {
        if (!_clearAndAddRequest)
            return;
        _pendingSeriesRequest = std::exchange(_clearAndAddRequest, std::nullopt);
        _startDataAcquisition();
    });
}

AcquisitionController::~AcquisitionController() = default;

void AcquisitionController::start() {
    try {
        _dataSubscription =
            CommonUtil::instance().eventBus().on<DataReceivedEvent>([this](const DataReceivedEvent &event) {
                if (!event.records.isEmpty())
                    _processRealData(event.records);
            });
        _receivingBinding =
            _usb.isReceiving.subscribe([this](const bool &receiving) { onReceivingChanged(receiving); });
    } catch (...) {
        logSwallowed("AcquisitionController::start");
    }
}

void AcquisitionController::stop() {
    _progressDialogTimer.stop();
    _clearAndAddTimer.stop();
    _dataSubscription.cancel();
}

void AcquisitionController::onReceivingChanged(bool receiving) {
    if (receiving) {
        _showProgressDialog();
    } else {
        _hideProgressDialog();
        // The download has ended, however it ended (records, none,
        // cancelled, lost): rate changes are allowed again.
        _state.isAcquiring.set(false);
    }
}

void AcquisitionController::_showProgressDialog() {
    _progressDialogTimer.start(); // restarts a pending one
}

void AcquisitionController::_hideProgressDialog() {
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
    _usb.endReceiveData();
}

void AcquisitionController::stopDownload() {
    _usb.stopDataAcquisitionSafely();
}

void AcquisitionController::_startDataAcquisition() {
    try {
        _state.isAcquiring.set(true);
        _usb.startDataAcquisition();
    } catch (...) {
        logSwallowed("_startDataAcquisition");
    }
}

void AcquisitionController::_processRealData(const EnergyRecords &received) {
    try {
        _state.isAcquiring.set(false);
        // Kept before the series appears, so that nothing the meter sent is
        // lost if the window goes; a history that fails only warns.
        _history.keep(received);
        const SamplingInterval interval = _state.sampleRate();
        const RecordFilter::Outcome outcome = RecordFilter::forSeries(received, interval);
        // The user asked for a series: when none appears, or a part of the
        // download is missing from it, the notice says why.
        const bool added = addRecords(outcome.records);
        if (added || (outcome.records.isEmpty() && _pendingSeriesRequest))
            showLeftOut(outcome, received.size(), interval);
    } catch (...) {
        logSwallowed("_processRealData");
    }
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
    if (_state.getSeriesByType(dataType).isEmpty() && !_state.canAddDataType(dataType)) {
        showTypeLimitDialog(request);
        return false;
    }
    const RecordFilter::Outcome outcome = RecordFilter::forSeries(records.value(), interval);
    if (outcome.records.isEmpty()) {
        _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("No plausible records in that download"));
        return false;
    }
    _pendingSeriesRequest = request;
    if (addRecords(outcome.records))
        showLeftOut(outcome, records.value().size(), interval);
    return true;
}

bool AcquisitionController::addRecords(const EnergyRecords &records) {
    if (records.isEmpty() || !_pendingSeriesRequest)
        return false;
    const SeriesRequest request = *_pendingSeriesRequest;
    if (_state.getSeriesByType(request.dataType).isEmpty() && !_state.canAddDataType(request.dataType)) {
        // The request stays pending; the records are dropped.
        showTypeLimitDialog(request);
        return false;
    }
    _document.addSeries(records, request.dataType, request.lineColor, request.lineName);
    _pendingSeriesRequest.reset();
    _state.refreshChart();
    return true;
}

void AcquisitionController::handleDataTypeSelection(Quantity dataType, const QString &lineName,
                                                    std::uint32_t lineColor) {
    try {
        const SeriesRequest request{dataType, lineName, lineColor};
        if (_state.canAddDataType(dataType)) {
            _pendingSeriesRequest = request;
            _startDataAcquisition();
        } else {
            showTypeLimitDialog(request);
        }
    } catch (...) {
        logSwallowed("handleDataTypeSelection");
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
