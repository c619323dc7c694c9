// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/usb_util.h"
#include "model/record_filter.h"
#include "operation/chart_document.h"
#include "operation/history_controller.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

// A download that becomes a series: the series asked for, the download
// dialog while the meter sends, the records that arrive (kept at multiples of
// the sampling interval) and the series they become.
class AcquisitionController : public QObject {
    Q_OBJECT
public:
    // The series asked for and not yet delivered.
    struct SeriesRequest {
        Quantity dataType;
        QString lineName;
        std::uint32_t lineColor = 0; // ARGB
        bool operator==(const SeriesRequest &) const = default;
    };

    AcquisitionController(OperationState &state, OperationPlatform &platform, UsbUtil &usb, ChartDocument &document,
                          HistoryController &history, QObject *parent = nullptr);
    ~AcquisitionController() override;

    // Follows the meter link's downloads; stop() ends that.
    void start();
    void stop();

    // Asks the meter for its records, to become a series of this type, name
    // and colour; a third data type asks first whether to clear the chart.
    void handleDataTypeSelection(Quantity dataType, const QString &lineName, std::uint32_t lineColor);
    // Adds download `id` of the history as a series, chosen as for a new
    // download; false (and a message) when its records cannot be read.
    bool addFromHistory(qint64 id, Quantity dataType, const QString &lineName, std::uint32_t lineColor);
    const std::optional<SeriesRequest> &pendingSeriesRequest() const { return _pendingSeriesRequest; }
    // The download dialog's Cancel: ends the transfer on the meter.
    void cancelDownload();
    // Stops a running download (the chart was cleared, the window closes).
    void stopDownload();
    // The screens go back to the device list: the download dialog goes with them.
    void forgetDownloadDialog();
    void _hideProgressDialog();

private:
    void _showProgressDialog();
    void _startDataAcquisition();
    void _processRealData(const EnergyRecords &records);
    // Plausible records on the interval become the pending request's series;
    // false when none did (no records, no request, or the type limit).
    bool addRecords(const EnergyRecords &records);
    // Says how many records the filters left out of a download, and why.
    void showLeftOut(const RecordFilter::Outcome &outcome, qsizetype downloaded, SamplingInterval interval);
    void showTypeLimitDialog(const SeriesRequest &request);
    void onReceivingChanged(bool receiving);

    OperationState &_state;
    OperationPlatform &_platform;
    UsbUtil &_usb;
    ChartDocument &_document;
    HistoryController &_history;

    QTimer _progressDialogTimer; // 10 ms before the download dialog opens
    QTimer _clearAndAddTimer;    // 300 ms before the re-request of "Clear and Add"
    bool _downloadDialogShown = false;

    Subscription _dataSubscription;
    Subscription _receivingBinding;
    std::optional<SeriesRequest> _pendingSeriesRequest;
    std::optional<SeriesRequest> _clearAndAddRequest;
};
