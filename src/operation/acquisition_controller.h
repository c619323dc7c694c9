// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "meter/meter_directory.h"
#include "model/record_filter.h"
#include "operation/chart_document.h"
#include "operation/history_controller.h"
#include "operation/operation_platform.h"
#include "operation/operation_state.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

// A download that becomes a series: the series asked for, the meter it comes
// from (the connected one, or another meter plugged in), the download dialog
// while the meter sends, the records its link hands back (kept at multiples
// of the sampling interval) and the series they become.
class AcquisitionController : public QObject {
    Q_OBJECT
public:
    // The series asked for and not yet delivered.
    struct SeriesRequest {
        Quantity dataType;
        QString lineName;
        std::uint32_t lineColor = 0; // ARGB
        // Another meter than the connected one to download from; none: the
        // connected meter.
        std::optional<DeviceEntry> meter = std::nullopt;
        bool operator==(const SeriesRequest &) const = default;
    };

    AcquisitionController(OperationState &state, OperationPlatform &platform, MeterDirectory &usb,
                          ChartDocument &document, HistoryController &history, QObject *parent = nullptr);
    ~AcquisitionController() override;

    // Follows whether the connected meter is sending; stop() ends that.
    void start();
    void stop();

    // Asks the meter for its records, to become a series of this type, name
    // and colour; a third data type asks first whether to clear the chart.
    // `meter`: another meter plugged in to download from instead of the
    // connected one.
    void handleDataTypeSelection(Quantity dataType, const QString &lineName, std::uint32_t lineColor,
                                 std::optional<DeviceEntry> meter = std::nullopt);
    // Adds download `id` of the history as a series, chosen as for a new
    // download; false (and a message) when its records cannot be read.
    bool addFromHistory(qint64 id, Quantity dataType, const QString &lineName, std::uint32_t lineColor);
    // Adds a meter's runs from the history, joined into one series on the
    // time of day (the chart turns to it).
    bool addTimeline(const QString &meterKey, Quantity dataType, const QString &lineName, std::uint32_t lineColor);
    const std::optional<SeriesRequest> &pendingSeriesRequest() const { return _pendingSeriesRequest; }
    // The download dialog's Cancel: ends the transfer on the meter.
    void cancelDownload();
    // Stops a running download (the chart was cleared, the window closes).
    void stopDownload();
    // The screens go back to the device list: the download dialog goes with them.
    void forgetDownloadDialog();
    void hideProgressDialog();

private:
    void showProgressDialog();
    void startDataAcquisition();
    // Downloads from the pending request's meter through its link; the
    // records become the request's series.
    QCoro::Task<> downloadForSeries();
    // The link to download from: the connected meter's, or one opened on
    // `other`; none (and the reason shown) when there is none.
    std::shared_ptr<MeterLink> linkFor(const std::optional<DeviceEntry> &other);
    void processRealData(const EnergyRecords &records, const MeterIdentity &meter, const QDateTime &requestedAt);
    // Plausible records on the interval become the pending request's series;
    // false when none did (no records, no request, or the type limit).
    bool addRecords(const EnergyRecords &records, const SeriesOrigin &origin);
    // Says how many records the filters left out of a download, and why.
    void showLeftOut(const RecordFilter::Outcome &outcome, qsizetype downloaded, SamplingInterval interval);
    void showTypeLimitDialog(const SeriesRequest &request);
    void onReceivingChanged(bool receiving);

    OperationState &_state;
    OperationPlatform &_platform;
    MeterDirectory &_usb;
    ChartDocument &_document;
    HistoryController &_history;

    QTimer _progressDialogTimer; // 10 ms before the download dialog opens
    QTimer _clearAndAddTimer;    // 300 ms before the re-request of "Clear and Add"
    bool _downloadDialogShown = false;

    QMetaObject::Connection _receivingConnection;
    // The meter downloaded from is sending (its link's last word on it).
    bool _receiving = false;
    // The link of the download under way for a series; another meter's link
    // is followed for its dialog and closed when its download ends.
    std::weak_ptr<MeterLink> _downloadingLink;
    // A series was asked for while that download was ending.
    bool _downloadAgain = false;
    Subscription _otherMeterReceiving;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::optional<SeriesRequest> _pendingSeriesRequest;
    std::optional<SeriesRequest> _clearAndAddRequest;
};
