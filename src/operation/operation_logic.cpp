// SPDX-License-Identifier: MIT
#include "operation/operation_logic.h"

#include <utility>

// Builds the controllers in the order they need each other: the document and history come before
// the acquisition, and the notes before the influx controller. Any change of the series list or of
// an axis type then asks for a rebuild of the views, which is queued on the event loop. start()
// and close() bracket the working life, and a second close() does nothing.
OperationLogic::OperationLogic(OperationPlatform &platform, MeterDirectory &usbUtil, QObject *parent)
    : QObject(parent), _platform(platform), _usb(usbUtil) {
    // _acquisition is still null here; the lambda reads it through this only when called, so it
    // must not run before the constructor has made it.
    _devices =
        std::make_unique<DeviceController>(state, platform, usbUtil, [this] { _acquisition->forgetDownloadDialog(); });
    _document = std::make_unique<ChartDocument>(
        state, platform, [this] { return _devices->downloadUnderWay(); }, [this] { _acquisition->stopDownload(); });
    _history = std::make_unique<HistoryController>(state, platform);
    _acquisition = std::make_unique<AcquisitionController>(state, platform, usbUtil, *_document, *_history);
    _multiDownload = std::make_unique<MultiDownloadController>(state, platform, *_document, *_history);
    _notes = std::make_unique<NotesController>(state, platform, *_history);
    _influx = std::make_unique<InfluxController>(state, platform, *_history, *_notes, platform.secretStore());
    followChartChanges();
}

void OperationLogic::followChartChanges() {
    _chartSubscriptions.push_back(
        state.seriesList.subscribe([this](const ChartSeriesList &) { requestViewRebuild(); }));
    _chartSubscriptions.push_back(
        state.primaryDataType.subscribe([this](const std::optional<Quantity> &) { requestViewRebuild(); }));
    _chartSubscriptions.push_back(
        state.secondaryDataType.subscribe([this](const std::optional<Quantity> &) { requestViewRebuild(); }));
}

void OperationLogic::requestViewRebuild() {
    // exchange() returns the old flag, so three changes in one step queue a single rebuild.
    if (std::exchange(_rebuildQueued, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the rebuild, so a change made during it queues another.
            _rebuildQueued = false;
            state.rebuildViews();
        },
        Qt::QueuedConnection);
}

OperationLogic::~OperationLogic() = default;

void OperationLogic::start() {
    _acquisition->start();
    _devices->start();
    loadAppVersion();
    // The frame may come after the controller has been destroyed; the token then no longer locks.
    std::weak_ptr<int> alive = _aliveToken;
    _platform.afterNextFrame([this, alive] {
        if (alive.lock())
            scanDevices();
    });
}

void OperationLogic::close() {
    if (std::exchange(_closed, true))
        return;
    _devices->stop();
    _acquisition->stop();
    _acquisition->hideProgressDialog();
    _acquisition->stopDownload();
    state.clearAllData();
    state.refreshChart();
}

void OperationLogic::loadAppVersion() {
    const QString version = _platform.applicationVersion();
    if (!version.isEmpty())
        state.appVersion.set(version);
}
