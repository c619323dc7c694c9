// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_directory.h"
#include "model/device_entry.h"
#include "model/sampling_interval.h"
#include "operation/acquisition_controller.h"
#include "operation/chart_document.h"
#include "operation/device_controller.h"
#include "operation/influx_controller.h"
#include "operation/multi_download_controller.h"
#include "operation/notes_controller.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// What the screens call: the one controller per window, named as the screens
// know it. It holds the operation state and three controllers, each with one
// job: the device controller (listing, connection, interval, erase), the
// acquisition controller (a download that becomes a series) and the chart
// document (the series, their types and axes, CSV export and import).
//
// Made once by the application's start-up, which hands it by reference to the
// screens; start() follows the meters, close() (the window closes) stops a
// running download and every subscription.
//
// No public operation lets an error reach its caller.
class OperationLogic : public QObject {
    Q_OBJECT
public:
    using SeriesRequest = AcquisitionController::SeriesRequest;
    using SeriesColorAt = ChartDocument::SeriesColorAt;

    OperationLogic(OperationPlatform &platform, MeterDirectory &usbUtil, QObject *parent = nullptr);
    ~OperationLogic() override;

    OperationState state;

    // Starts the hot-plug listener, the following of the meter link and,
    // after the first frame, a scan.
    void start();
    // The window closes: a running download stops, the subscriptions end.
    // Runs once; later calls do nothing.
    void close();

    DeviceController &devices() { return *_devices; }
    AcquisitionController &acquisition() { return *_acquisition; }
    ChartDocument &document() { return *_document; }
    HistoryController &history() { return *_history; }
    MultiDownloadController &multiDownload() { return *_multiDownload; }
    InfluxController &influx() { return *_influx; }
    NotesController &notes() { return *_notes; }

    // --- device actions ------------------------------------------------------
    QCoro::Task<> scanDevices() { return _devices->scanDevices(); }
    // A failure has been shown to the user, with its cause.
    QCoro::Task<MeterStatus> connectDevice(DeviceEntry device) { return _devices->connectDevice(std::move(device)); }
    QCoro::Task<> disconnect() { return _devices->disconnect(); }
    QCoro::Task<bool> eraseData() { return _devices->eraseData(); }
    QCoro::Task<bool> eraseMeter() { return _devices->eraseMeter(); }
    QCoro::Task<bool> changeSampleRate(SamplingInterval interval) { return _devices->changeSampleRate(interval); }
    void setSampleRate(SamplingInterval interval) { state.sampleRate.set(interval); }
    QCoro::Task<bool> record1() { return _devices->sendSampleRate(SamplingInterval::Seconds1); }
    QCoro::Task<bool> record2() { return _devices->sendSampleRate(SamplingInterval::Seconds2); }
    QCoro::Task<bool> record4() { return _devices->sendSampleRate(SamplingInterval::Seconds4); }
    QCoro::Task<bool> applySampleRate(SamplingInterval interval, bool reportFailure = true) {
        return _devices->applySampleRate(interval, reportFailure);
    }

    // The chart page opens, or closes, with no meter connected.
    void setChartWithoutMeter(bool open) { state.chartWithoutMeter.set(open && !_devices->isConnected()); }

    // --- download ------------------------------------------------------------
    void handleDataTypeSelection(Quantity dataType, const QString &lineName, std::uint32_t lineColor,
                                 std::optional<DeviceEntry> meter = std::nullopt) {
        _acquisition->handleDataTypeSelection(dataType, lineName, lineColor, std::move(meter));
    }
    const std::optional<SeriesRequest> &pendingSeriesRequest() const { return _acquisition->pendingSeriesRequest(); }
    void cancelDownload() { _acquisition->cancelDownload(); }
    bool addFromHistory(qint64 id, Quantity dataType, const QString &lineName, std::uint32_t lineColor) {
        return _acquisition->addFromHistory(id, dataType, lineName, lineColor);
    }
    bool addTimeline(const QString &meterKey, Quantity dataType, const QString &lineName, std::uint32_t lineColor) {
        return _acquisition->addTimeline(meterKey, dataType, lineName, lineColor);
    }

    // --- series and files ----------------------------------------------------
    void clearAllDataAndSeries() { _document->clearAllDataAndSeries(); }
    void fixAxisAssignment() { _document->fixAxisAssignment(); }
    QCoro::Task<> showShareDialog() { return _document->showShareDialog(); }
    QCoro::Task<> exportSeries(ChartDocument::ExportRequest request) { return _document->exportSeries(request); }
    QCoro::Task<> exportChartImage(QByteArray png) { return _document->exportChartImage(std::move(png)); }
    bool holdsRecords(const TimeSpan &span, const std::optional<SeriesPlacement> &placement = std::nullopt) const {
        return _document->holdsRecords(span, placement);
    }
    QCoro::Task<> openCsvFile(SeriesColorAt colorAt) { return _document->openCsvFile(std::move(colorAt)); }
    void openCsvPath(const QString &path, const SeriesColorAt &colorAt) { _document->openCsvPath(path, colorAt); }

private:
    void loadAppVersion();
    // The views rebuild once after any change of the series or their axes,
    // however many changes one step made.
    void followChartChanges();
    void requestViewRebuild();

    OperationPlatform &_platform;
    MeterDirectory &_usb;
    std::unique_ptr<DeviceController> _devices;
    std::unique_ptr<ChartDocument> _document;
    std::unique_ptr<HistoryController> _history;
    std::unique_ptr<AcquisitionController> _acquisition;
    std::unique_ptr<MultiDownloadController> _multiDownload;
    std::unique_ptr<NotesController> _notes;
    std::unique_ptr<InfluxController> _influx;
    std::vector<Subscription> _chartSubscriptions;
    bool _rebuildQueued = false;
    bool _closed = false;
    // Coroutines still waiting when the controller goes away check this before
    // touching it again.
    std::shared_ptr<int> _aliveToken = std::make_shared<int>(0);
};
