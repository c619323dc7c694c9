// SPDX-License-Identifier: MIT
#pragma once

#include "core/controller_registry.h"
#include "core/observable.h"
#include "events/app_events.h"
#include "meter/usb_util.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "pages/operation/operation_platform.h"
#include "pages/operation/operation_state.h"
#include "utils/csv_export_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The one controller behind both screens: turns meter-link events and fields
// into changes of the operation state, offers the screens their device
// actions, turns each finished download into a series and exports the series
// as CSV. It reaches the screens only through OperationPlatform.
//
// No public operation lets an error reach its caller.
class OperationLogic : public ControllerBase {
    Q_OBJECT
public:
    // The series asked for and not yet delivered.
    struct SeriesRequest {
        QString dataType;
        QString lineName;
        std::uint32_t lineColor = 0; // ARGB
        bool operator==(const SeriesRequest &) const = default;
    };

    explicit OperationLogic(OperationPlatform &platform, UsbUtil &usbUtil = UsbUtil::instance(),
                            QObject *parent = nullptr);
    ~OperationLogic() override;

    OperationState state;
    UsbUtil &usbUtil;
    CsvExportService &csvExportService;

    void onInit() override;
    void onClose() override;

    // --- device actions ------------------------------------------------------
    QCoro::Task<> scanDevices();
    QCoro::Task<> connectDevice(DeviceEntry device);
    QCoro::Task<> disconnect();
    // Each of these reports whether the meter took the command; a refusal or a
    // failure has been shown to the user by then.
    QCoro::Task<bool> eraseData();
    void setSampleRate(const QString &code);
    QCoro::Task<bool> record1();
    QCoro::Task<bool> record2();
    QCoro::Task<bool> record4();
    // Sends the rate code ("1", "2" or "4") to the meter and, only once the
    // meter has taken it, stores it as the state's sampleRate. False, with
    // sampleRate unchanged, when refused (a download under way), when the
    // meter did not take it, or for any other code. Without reportFailure a
    // failed command is left for the caller to report (a refusal still shows).
    QCoro::Task<bool> applySampleRate(QString code, bool reportFailure = true);

    // --- series --------------------------------------------------------------
    void handleDataTypeSelection(const QString &dataType, const QString &lineName, std::uint32_t lineColor);
    void clearAllDataAndSeries();
    void fixAxisAssignment();
    const std::optional<SeriesRequest> &pendingSeriesRequest() const { return _pendingSeriesRequest; }

    // Keeps the records whose time is a multiple of the chosen sampling interval.
    EnergyRecords _filterDataBySampleRate(const EnergyRecords &records) const;
    // The same for a given rate code: "2" and "4" keep every 2nd and 4th second,
    // "1" and any other code keep everything (the list itself, no copy).
    static EnergyRecords filterBySampleRate(const EnergyRecords &records, const QString &rate);

    // --- CSV export ----------------------------------------------------------
    QCoro::Task<> showShareDialog();
    // "export_YYYYMMDDHHMMSS.csv" for the given local time.
    static QString suggestedExportFileName(const QDateTime &time);
    static QString _twoDigits(int n);

    // --- CSV import ----------------------------------------------------------
    // The colour of the series that becomes the n-th (0-based) on the chart.
    using SeriesColorAt = std::function<std::uint32_t(int n)>;
    // Asks for a CSV file this program (or joulix-cli) wrote and opens it.
    QCoro::Task<> openCsvFile(SeriesColorAt colorAt);
    // Adds one series per column of the file that holds values, or shows
    // why it cannot: nothing on the chart changes unless every such column
    // is added. The meter is not involved; while a download is under way the
    // file is refused, since the download adds its own series.
    void openCsvPath(const QString &path, const SeriesColorAt &colorAt);

private:
    void _setupEventListeners();
    void _bindUsbUtilToState();
    void _loadAppVersion();
    void _onUsbDeviceEvent(const UsbDeviceEvent &event);
    void _showProgressDialog();
    void _hideProgressDialog();
    void _processRealData(const EnergyRecords &records);
    void _forceChartUpdate();
    void _startDataAcquisition();
    void _safeRefreshDeviceList();
    QCoro::Task<> _performSafeScan();
    void _checkAndHandleDisconnection(const QString &path);
    void _showTypeLimitDialog(const QString &dataType, const QString &lineName, std::uint32_t lineColor);
    QCoro::Task<bool> _record(int code, bool reportFailure = true);
    bool _downloadUnderWay() const;
    void _onConnectedChanged(bool connected);
    // The meter is gone: close whatever is open over the operation page, and
    // the page itself, back to the device list.
    void _leaveForDeviceList();
    void _notifyExportError(const QString &message);
    struct ExportDraft {
        QString suggestedName;
        QByteArray bytes;
    };
    std::optional<ExportDraft> _prepareExport();
    static void _finishExport(OperationPlatform &platform, const QString &chosenPath, const QByteArray &bytes);
    static void _reportExportFailure(OperationPlatform &platform, const char *what);
    bool _refuseFileDuringDownload();
    void _showOpenError(const QString &fileName, const QString &reason);
    void _showFileTypeLimitDialog(const QString &fileName, const QList<CsvSeriesData> &series, int skipped,
                                  const SeriesColorAt &colorAt);
    void _addFileSeries(const QString &fileName, const QList<CsvSeriesData> &series, int skipped,
                        const SeriesColorAt &colorAt);

    OperationPlatform &_platform;

    QTimer _progressDialogTimer; // 10 ms before the download dialog opens
    QTimer _refreshTimer;        // 1 s trailing de-bounce of device-list refreshes
    QTimer _chartUpdateTimer;    // 50 ms second chart refresh
    QTimer _disconnectTimer;     // 300 ms delayed disconnect after a removal
    QTimer _clearAndAddTimer;    // 300 ms before the re-request of "Clear and Add"

    bool _downloadDialogShown = false;
    bool _isScanning = false;
    std::int64_t _lastScanTime = 0;    // ms since the epoch
    std::int64_t _refreshRequestTime = 0; // ms since the epoch

    Subscription _usbSubscription;
    Subscription _dataSubscription;
    std::vector<Subscription> _usbUtilBindings;

    std::optional<SeriesRequest> _pendingSeriesRequest;
    std::optional<SeriesRequest> _clearAndAddRequest;

    // Coroutines still waiting when the controller goes away check this before
    // touching it again.
    std::shared_ptr<int> _aliveToken = std::make_shared<int>(0);
};
