// SPDX-License-Identifier: MIT
#include "pages/operation/operation_logic.h"

#include "core/read_file.h"
#include "core/save_file.h"
#include "events/app_events.h"
#include "model/csv_reader.h"
#include "utils/common_util.h"

#include <QColor>
#include <QFileInfo>
#include <QLoggingCategory>

#include <exception>
#include <utility>

// Takes a meter from connection to a chart and on to a CSV file. Device actions go to usbUtil,
// whose observables are copied into state, while plug events and received records arrive over the
// event bus. A chosen data type is stored as a pending request before the download starts, and
// _processRealData() later turns the records into a series for it. CSV import reaches
// state.addSeries() without a download, and export reads the series back. Code that needs the
// controller after a wait checks _aliveToken first.
Q_LOGGING_CATEGORY(lcOperation, "joulix.operation")

namespace {
// The controller swallows its failures so that none reaches a screen; a
// developer still finds each one under joulix.operation. Call only from
// inside a catch block.
void logSwallowed(const char *where) {
    QString what = QStringLiteral("unknown error");
    try {
        // A bare throw raises the current exception again so that the handlers below can sort it.
        // With none being handled it would end the program.
        throw;
    } catch (const std::exception &e) {
        what = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    qCDebug(lcOperation, "%s failed: %s", where, qPrintable(what));
}

// Notification looks of the export: white text on red for errors, on green for success.
OperationPlatform::NotificationLook errorLook() {
    // The empty third value leaves the duration to the platform.
    return {QColor::fromRgba(0xFFF44336), QColor(Qt::white), std::nullopt};
}
OperationPlatform::NotificationLook successLook() {
    return {QColor::fromRgba(0xFF4CAF50), QColor(Qt::white), std::nullopt};
}

QString exportDialogTitle() { return QStringLiteral("Export CSV Data"); }
QStringList csvExtensions() { return {QStringLiteral("csv")}; }
QString openDialogTitle() { return QStringLiteral("Open CSV Data"); }

// The data types of these series, in order of first appearance.
QStringList typesOf(const QList<CsvSeriesData> &series) {
    QStringList types;
    for (const auto &s : series)
        if (!types.contains(s.dataType))
            types << s.dataType;
    return types;
}

std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

void setUpSingleShot(QTimer &timer, int intervalMs) {
    timer.setSingleShot(true);
    // Qt's default coarse timer may stray by about five percent of the interval.
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
}
} // namespace

// Gives each timer its delay in milliseconds and its action; none runs until a later call starts
// it. The connections have this as their context, so Qt drops them when the controller is
// destroyed.
OperationLogic::OperationLogic(OperationPlatform &platform, UsbUtil &usbUtil, QObject *parent)
    : ControllerBase(parent), usbUtil(usbUtil), csvExportService(CsvExportService::instance()), _platform(platform) {
    setUpSingleShot(_progressDialogTimer, 10);
    setUpSingleShot(_refreshTimer, 1000);
    setUpSingleShot(_chartUpdateTimer, 50);
    setUpSingleShot(_disconnectTimer, 300);
    setUpSingleShot(_clearAndAddTimer, 300);

    connect(&_progressDialogTimer, &QTimer::timeout, this, [this] {
        // Both conditions are read when the 10 ms are over, not when the timer was started. A
        // download that has ended by then opens no dialog, and none is put on top of another one.
        if (!this->usbUtil.isReceiving() || _platform.isDialogOpen())
            return;
        _platform.openDownloadDialog();
        _downloadDialogShown = true;
    });
    connect(&_refreshTimer, &QTimer::timeout, this, [this] {
        // The request must come at least 1000 ms after the last scan began. With a scan at 4500, a
        // request at 5000 is passed over, while one at 5600 leads to a scan unless another is
        // still running.
        if (_refreshRequestTime - _lastScanTime >= 1000 && !_isScanning)
            _performSafeScan();
    });
    connect(&_chartUpdateTimer, &QTimer::timeout, this, [this] { update(); });
    // The returned task is not awaited: a QCoro task starts at once and runs on after its holder
    // has gone.
    connect(&_disconnectTimer, &QTimer::timeout, this, [this] { disconnect(); });
    connect(&_clearAndAddTimer, &QTimer::timeout, this, [this] {
        if (!_clearAndAddRequest)
            return;
        // The exchange empties the slot, so one click on "Clear and Add" leads to one download.
        // The request must be pending before the acquisition starts, because _processRealData()
        // drops records that have none.
        _pendingSeriesRequest = std::exchange(_clearAndAddRequest, std::nullopt);
        _startDataAcquisition();
    });
}

OperationLogic::~OperationLogic() = default;

// --- lifecycle ---------------------------------------------------------------

void OperationLogic::onInit() {
    ControllerBase::onInit();
    // The bus handlers are in place before the USB listener starts, so an event raised during its
    // start is not missed.
    _setupEventListeners();
    usbUtil.initializeUsbListener();
    _bindUsbUtilToState();
    _loadAppVersion();
    // The callback may run after the controller has gone, so it holds only a weak token and checks
    // it before it touches this.
    std::weak_ptr<int> alive = _aliveToken;
    _platform.afterNextFrame([this, alive] {
        if (alive.lock())
            scanDevices();
    });
}

void OperationLogic::onClose() {
    try {
        // Set first, so that a later false from usbUtil finds no connection to end in
        // _onConnectedChanged() and moves no page while the window closes.
        state.isConnected.set(false);
        _progressDialogTimer.stop();
        _refreshTimer.stop();
        _disconnectTimer.stop();
        _clearAndAddTimer.stop();
        _hideProgressDialog();
        usbUtil.stopDataAcquisitionSafely();
        state.clearAllData();
        _usbSubscription.cancel();
        _dataSubscription.cancel();
        _forceChartUpdate();
    } catch (...) {
        logSwallowed("onClose");
    }
}

void OperationLogic::_setupEventListeners() {
    try {
        EventBus &bus = CommonUtil::instance().eventBus();
        _usbSubscription = bus.on<UsbDeviceEvent>([this](const UsbDeviceEvent &event) { _onUsbDeviceEvent(event); });
        // An empty event goes no further. isAcquiring is then cleared when receiving ends, by the
        // binding in _bindUsbUtilToState().
        _dataSubscription = bus.on<DataReceivedEvent>([this](const DataReceivedEvent &event) {
            if (!event.records.isEmpty())
                _processRealData(event.records);
        });
    } catch (...) {
        logSwallowed("_setupEventListeners");
    }
}

// Unplugging and a polling error both empty the chart and go back to the device list. They differ
// in how the connection ends: after an unplug the disconnect waits 300 ms and happens only for the
// current meter, after a polling error it is asked for at once. Other kinds are ignored.
void OperationLogic::_onUsbDeviceEvent(const UsbDeviceEvent &event) {
    if (event.kind == QLatin1String("connected")) {
        _safeRefreshDeviceList();
    } else if (event.kind == QLatin1String("disconnected")) {
        // scanDevices() does nothing while this flag is true, so it has to drop before the delayed
        // refresh asked for below can list the meters.
        state.isConnected.set(false);
        state.clearAllData();
        _forceChartUpdate();
        _safeRefreshDeviceList();
        _checkAndHandleDisconnection(event.path);
        _leaveForDeviceList();
    } else if (event.kind == QLatin1String("polling_error")) {
        state.clearAllData();
        disconnect();
        scanDevices();
        _leaveForDeviceList();
    }
}

void OperationLogic::_leaveForDeviceList() {
    // Whatever was open closes with it, the download dialog included.
    _progressDialogTimer.stop();
    // Returning to the list closes the download dialog too. With the flag left set, a later
    // _hideProgressDialog() would close whatever dialog is open by then.
    _downloadDialogShown = false;
    _platform.returnToDeviceList();
}

void OperationLogic::_onConnectedChanged(bool connected) {
    // The old value has to be read before it is overwritten: only a change from true to false
    // leaves the pages, and a repeated false does nothing.
    const bool wasConnected = state.isConnected();
    state.isConnected.set(connected);
    // However the connection ended (unplugged, lost on a failed command,
    // cancelled), no page of that meter stays open.
    if (wasConnected && !connected)
        _leaveForDeviceList();
}

// Mirrors usbUtil's observables in state and keeps the subscriptions in _usbUtilBindings. The
// connection and receiving flags are not merely copied, since their changes also move pages and
// the download dialog.
void OperationLogic::_bindUsbUtilToState() {
    try {
        _usbUtilBindings.push_back(
            usbUtil.deviceList.subscribe([this](const QList<DeviceEntry> &list) { state.deviceList.set(list); }));
        _usbUtilBindings.push_back(usbUtil.currentDevice.subscribe(
            [this](const std::optional<DeviceEntry> &device) { state.currentDevice.set(device); }));
        _usbUtilBindings.push_back(
            usbUtil.isConnected.subscribe([this](const bool &connected) { _onConnectedChanged(connected); }));
        _usbUtilBindings.push_back(
            usbUtil.statusText.subscribe([this](const QString &text) { state.statusText.set(text); }));
        _usbUtilBindings.push_back(
            usbUtil.logs.subscribe([this](const QStringList &logs) { state.logs.set(logs); }));
        _usbUtilBindings.push_back(usbUtil.isReceiving.subscribe([this](const bool &receiving) {
            if (receiving) {
                _showProgressDialog();
            } else {
                _hideProgressDialog();
                // The download has ended, however it ended (records, none,
                // cancelled, lost): rate changes are allowed again.
                state.isAcquiring.set(false);
            }
        }));
    } catch (...) {
        logSwallowed("_bindUsbUtilToState");
    }
}

void OperationLogic::_loadAppVersion() {
    const QString version = _platform.applicationVersion();
    // An empty answer leaves the version that state already holds.
    if (!version.isEmpty())
        state.appVersion.set(version);
}

// --- download dialog ---------------------------------------------------------

void OperationLogic::_showProgressDialog() {
    _progressDialogTimer.start(); // restarts a pending one
}

void OperationLogic::_hideProgressDialog() {
    // Stopping a wait that is still running means that a download shorter than 10 ms never shows a
    // dialog.
    _progressDialogTimer.stop();
    // Only a download dialog this controller opened is closed: when another
    // dialog was up at the start, none was opened, and that one stays.
    if (std::exchange(_downloadDialogShown, false) && _platform.isDialogOpen())
        _platform.closeTopDialog();
}

// --- device actions ----------------------------------------------------------

QCoro::Task<> OperationLogic::scanDevices() {
    // A scan begins by emptying the chart, so it must not run while a meter is connected and its
    // series may be on show.
    if (state.isConnected())
        co_return;
    try {
        state.clearAllData();
        _forceChartUpdate();
        co_await usbUtil.scanDevices();
    } catch (...) {
        logSwallowed("scanDevices");
    }
}

QCoro::Task<> OperationLogic::connectDevice(DeviceEntry device) {
    // A delayed disconnect still pending was meant for a meter that has gone;
    // it must not close the one connected now.
    _disconnectTimer.stop();
    try {
        state.clearAllData();
        _forceChartUpdate();
        co_await usbUtil.connectDevice(std::move(device));
    } catch (...) {
        // The connection manager has logged it; the caller reads state.isConnected.
        logSwallowed("connectDevice");
    }
}

QCoro::Task<> OperationLogic::disconnect() {
    try {
        co_await usbUtil.disconnectDevice();
    } catch (...) {
        logSwallowed("disconnect");
    }
}

QCoro::Task<bool> OperationLogic::eraseData() {
    // The platform outlives the controller; the controller is not touched
    // after the wait.
    OperationPlatform &platform = _platform;
    // Stays false both for a failed outcome and for an exception, so the one notification below
    // covers the two.
    bool erased = false;
    try {
        const MeterStatus outcome = co_await usbUtil.eraseData();
        erased = outcome.ok();
    } catch (...) {
        logSwallowed("eraseData");
    }
    if (!erased)
        platform.showNotification(QStringLiteral("Error"), QStringLiteral("Failed to erase data"), errorLook());
    co_return erased;
}

// Writes only the state that the download filter reads; nothing is sent to the meter.
void OperationLogic::setSampleRate(const QString &code) { state.sampleRate.set(code); }

// These three send the interval but leave state.sampleRate as it was; applySampleRate() is the one
// that does both.
QCoro::Task<bool> OperationLogic::record1() { return _record(1); }
QCoro::Task<bool> OperationLogic::record2() { return _record(2); }
QCoro::Task<bool> OperationLogic::record4() { return _record(4); }

// isAcquiring is set before the acquisition is started, and isReceiving is usbUtil's own view.
// Either one counts, so there is no gap between asking for a download and its first data.
bool OperationLogic::_downloadUnderWay() const { return state.isAcquiring() || usbUtil.isReceiving(); }

QCoro::Task<bool> OperationLogic::_record(int code, bool reportFailure) {
    // This refusal is shown even when reportFailure is false, which silences only a failure of the
    // command itself.
    if (_downloadUnderWay()) {
        _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("Receiving data cannot send data!"));
        co_return false;
    }
    // Fetched before the wait, because afterwards the controller, and with it the _platform
    // member, may be gone.
    OperationPlatform &platform = _platform;
    bool sent = false;
    try {
        const MeterStatus outcome = co_await usbUtil.setSamplingRate(static_cast<SamplingInterval>(code));
        sent = outcome.ok();
    } catch (...) {
        logSwallowed("setSamplingRate");
    }
    if (!sent && reportFailure)
        platform.showNotification(QStringLiteral("Error"), QStringLiteral("Failed to change the sample rate"),
                                  errorLook());
    co_return sent;
}

QCoro::Task<bool> OperationLogic::applySampleRate(QString code, bool reportFailure) {
    std::weak_ptr<int> alive = _aliveToken;
    // Any other text, such as "3", maps to 0 and ends the call with false, with nothing sent and
    // nothing shown.
    const int command = code == QLatin1String("1")   ? 1
                        : code == QLatin1String("2") ? 2
                        : code == QLatin1String("4") ? 4
                                                     : 0;
    if (command == 0)
        co_return false;
    const bool sent = co_await _record(command, reportFailure);
    // The result is false even for a rate the meter took when the controller has gone meanwhile,
    // because its state can no longer follow.
    if (!sent || !alive.lock())
        co_return false;
    // Only now does the meter log at this interval, so only now may the
    // download filter follow it.
    setSampleRate(code);
    co_return true;
}

void OperationLogic::_forceChartUpdate() {
    state.refreshChart();
    // Each call starts the 50 ms again, so a burst of changes ends in one update() after the last
    // of them. The refresh above is not delayed.
    _chartUpdateTimer.start();
}

void OperationLogic::_safeRefreshDeviceList() {
    // Every call moves the request time and starts the one-second wait again, so three plug events
    // within half a second lead to one scan at most.
    _refreshRequestTime = nowMs();
    _refreshTimer.start(); // cancels and restarts a pending one
}

QCoro::Task<> OperationLogic::_performSafeScan() {
    std::weak_ptr<int> alive = _aliveToken;
    _isScanning = true;
    // Taken when the scan starts, not when it ends; the refresh timer measures the distance to the
    // next request from here.
    _lastScanTime = nowMs();
    try {
        co_await scanDevices();
    } catch (...) {
        logSwallowed("_performSafeScan");
    }
    // Reached after a failed scan as well, since the catch above swallows the error. Otherwise one
    // failure would hold back every later refresh. The flag is a member, so it is touched only
    // while the controller lives.
    if (alive.lock())
        _isScanning = false;
}

void OperationLogic::_checkAndHandleDisconnection(const QString &path) {
    try {
        const auto &device = state.currentDevice();
        // Unplugging some other meter does not start the timer. Within its 300 ms, connectDevice()
        // can still call the disconnect off.
        if (device && CommonUtil::isSameDevice(*device, path))
            _disconnectTimer.start();
    } catch (...) {
        logSwallowed("_checkAndHandleDisconnection");
    }
}

// --- series ------------------------------------------------------------------

void OperationLogic::_startDataAcquisition() {
    try {
        // Set before the start, so _downloadUnderWay() already answers true to anything that asks
        // during the call.
        state.isAcquiring.set(true);
        usbUtil.startDataAcquisition();
    } catch (...) {
        logSwallowed("_startDataAcquisition");
    }
}

// Sends the records through two filters and then needs a pending request to name and colour the
// series. Each early return leaves the chart's series as they were and the request, if there is
// one, pending.
void OperationLogic::_processRealData(const EnergyRecords &received) {
    try {
        // Cleared ahead of the early returns below, so that none of them leaves the flag set.
        state.isAcquiring.set(false);
        EnergyRecords records = CommonUtil::filterEnergyData(received);
        if (records.isEmpty())
            return;
        records = _filterDataBySampleRate(records);
        if (records.isEmpty())
            return;
        if (!_pendingSeriesRequest)
            return;
        const SeriesRequest request = *_pendingSeriesRequest;
        // handleDataTypeSelection() asked this before the download, but the chart can differ by
        // now, and the clear-and-add timer starts a download without asking. A type already on the
        // chart passes without the limit being tested.
        if (state.getSeriesByType(request.dataType).isEmpty() && !state.canAddDataType(request.dataType)) {
            // The request stays pending; the records are dropped.
            _showTypeLimitDialog(request.dataType, request.lineName, request.lineColor);
            return;
        }
        state.addSeries(records, request.dataType, request.lineColor, request.lineName);
        // Given up only once the series is in the list. Records that arrive later without a new
        // choice find no request and are ignored.
        _pendingSeriesRequest.reset();
        _forceChartUpdate();
    } catch (...) {
        logSwallowed("_processRealData");
    }
}

void OperationLogic::handleDataTypeSelection(const QString &dataType, const QString &lineName,
                                             std::uint32_t lineColor) {
    try {
        if (state.canAddDataType(dataType)) {
            // The type must have an axis before anything is downloaded for it, and the request is
            // stored before the start so that the records find it.
            _pendingSeriesRequest = SeriesRequest{dataType, lineName, lineColor};
            _startDataAcquisition();
        } else {
            _showTypeLimitDialog(dataType, lineName, lineColor);
        }
    } catch (...) {
        logSwallowed("handleDataTypeSelection");
    }
}

void OperationLogic::_showTypeLimitDialog(const QString &dataType, const QString &lineName,
                                          std::uint32_t lineColor) {
    const QString message = QStringLiteral("You already have two different data types (") + state.primaryDataType() +
                            QStringLiteral(" and ") + state.secondaryDataType() +
                            QStringLiteral("). Adding a third type (") + dataType +
                            QStringLiteral(") is not supported.\n\nPlease clear the chart first or select an "
                                           "existing data type.");
    // Each action closes its own dialog directly: a navigation step would only
    // close a notification showing at that moment and leave the dialog up.
    OperationPlatform::DialogAction clearAndAdd{
        QStringLiteral("Clear and Add"), OperationPlatform::DialogAction::Kind::Normal,
        [this, request = SeriesRequest{dataType, lineName, lineColor}] {
            _platform.closeTopDialog();
            clearAllDataAndSeries();
            // Kept apart from _pendingSeriesRequest until the timer fires 300 ms later. By then
            // clearAllDataAndSeries() has already asked usbUtil to stop any running acquisition.
            _clearAndAddRequest = request;
            _clearAndAddTimer.start();
        }};
    OperationPlatform::DialogAction cancel{QStringLiteral("Cancel"), OperationPlatform::DialogAction::Kind::Default,
                                           [this] { _platform.closeTopDialog(); }};
    _platform.showDialog(QStringLiteral("Type Limit Reached"), message, {clearAndAdd, cancel});
}

void OperationLogic::clearAllDataAndSeries() {
    state.clearAllData();
    fixAxisAssignment();
    _forceChartUpdate();
    usbUtil.stopDataAcquisitionSafely();
}

void OperationLogic::fixAxisAssignment() {
    // With no series the axes are left as they stand.
    if (state.seriesList().isEmpty())
        return;
    const QStringList types = state.allDataTypes();
    if (types.isEmpty()) {
        state.primaryDataType.set(QString());
        state.secondaryDataType.set(QString());
        return;
    }
    // The types come in order of first appearance, so series of types A, B, A put A on the left
    // and B on the right. A single type empties the right axis, and more than two leave both axes
    // alone.
    if (types.size() == 1) {
        state.primaryDataType.set(types[0]);
        state.secondaryDataType.set(QString());
    } else if (types.size() == 2) {
        state.primaryDataType.set(types[0]);
        state.secondaryDataType.set(types[1]);
    }
    state.refreshChart();
}

EnergyRecords OperationLogic::_filterDataBySampleRate(const EnergyRecords &records) const {
    return filterBySampleRate(records, state.sampleRate());
}

EnergyRecords OperationLogic::filterBySampleRate(const EnergyRecords &records, const QString &rate) {
    if (records.isEmpty())
        return {};
    // A rate other than "2" or "4" counts as 1 and keeps every record.
    const int divisor = rate == QLatin1String("2") ? 2 : rate == QLatin1String("4") ? 4 : 1;
    if (divisor == 1)
        return records;
    EnergyRecords kept;
    // The choice goes by a record's own time, not by its place in the list. With divisor 2, times
    // 1, 2, 3, 4 keep 2 and 4, and a missing record does not shift the rest. A list with odd times
    // alone comes out empty.
    for (const auto &record : records)
        if (record.time() % divisor == 0)
            kept.append(record);
    return kept;
}

// --- CSV export --------------------------------------------------------------

QString OperationLogic::_twoDigits(int n) {
    // 7 becomes "07" and 12 stays "12".
    return n < 10 ? QLatin1Char('0') + QString::number(n) : QString::number(n);
}

// Every part after the year has two digits, so for four-digit years the names sort by time as
// plain text.
QString OperationLogic::suggestedExportFileName(const QDateTime &time) {
    const QDate date = time.date();
    const QTime clock = time.time();
    return QStringLiteral("export_") + QString::number(date.year()) + _twoDigits(date.month()) +
           _twoDigits(date.day()) + _twoDigits(clock.hour()) + _twoDigits(clock.minute()) +
           _twoDigits(clock.second()) + QStringLiteral(".csv");
}

void OperationLogic::_notifyExportError(const QString &message) {
    _platform.showNotification(QStringLiteral("Error"), message, errorLook());
}

// Builds the whole file in memory before the user is asked for a place. An empty result means that
// the reason has already been shown, so the caller just stops.
std::optional<OperationLogic::ExportDraft> OperationLogic::_prepareExport() {
    try {
        QList<CsvSeriesData> series;
        for (const auto &s : state.seriesList())
            series.append({s->dataType(), s->lineName(), s->records()});
        if (series.isEmpty()) {
            _notifyExportError(QStringLiteral("No data to export"));
            return std::nullopt;
        }
        ExportDraft draft;
        draft.suggestedName = suggestedExportFileName(QDateTime::currentDateTime());
        draft.bytes = csvExportService.buildMultipleSeriesCsv(series).toUtf8();
        return draft;
    } catch (const std::exception &e) {
        _notifyExportError(QStringLiteral("Export failed: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        _notifyExportError(QStringLiteral("Export failed: unknown error"));
    }
    // Reached only after one of the handlers above has shown its message.
    return std::nullopt;
}

// Runs after the save dialog, when the controller may be gone, so it works from its arguments
// alone and must not use a member.
void OperationLogic::_finishExport(OperationPlatform &platform, const QString &chosenPath, const QByteArray &bytes) {
    // A "content://" location is stored by the save dialog itself, which got the bytes.
    if (!chosenPath.startsWith(QLatin1String("content://"))) {
        QString path = chosenPath;
        // The ending is compared in lower case: "data.CSV" stays as it is, "data" becomes
        // "data.csv" and "data.txt" becomes "data.txt.csv".
        if (!path.toLower().endsWith(QLatin1String(".csv")))
            path += QStringLiteral(".csv");
        const SaveFile::Result written = SaveFile::writeFileSafely(path, bytes);
        if (!written) {
            platform.showNotification(QStringLiteral("Error"), QStringLiteral("Export failed: ") + written.error,
                                      errorLook());
            return;
        }
    }
    platform.showNotification(QStringLiteral("Success"), QStringLiteral("CSV exported successfully"), successLook());
}

// A null what stands for an exception that is no std::exception and so has no text to show.
void OperationLogic::_reportExportFailure(OperationPlatform &platform, const char *what) {
    platform.showNotification(QStringLiteral("Error"),
                              QStringLiteral("Export failed: ") +
                                  (what ? QString::fromLocal8Bit(what) : QStringLiteral("unknown error")),
                              errorLook());
}

QCoro::Task<> OperationLogic::showShareDialog() {
    // The draft lives in the coroutine's frame, so its bytes last through the wait. The file holds
    // the chart as it was when the export was asked for, whatever changes while the dialog is
    // open.
    const std::optional<ExportDraft> draft = _prepareExport();
    if (!draft)
        co_return;
    // The platform outlives this controller; nothing after the wait for the
    // user touches the controller.
    OperationPlatform &platform = _platform;
    try {
        const std::optional<QString> chosen =
            co_await platform.saveFileDialog(exportDialogTitle(), draft->suggestedName, csvExtensions(), draft->bytes);
        if (chosen) // otherwise cancelled: nothing is written or shown
            _finishExport(platform, *chosen, draft->bytes);
    } catch (const std::exception &e) {
        _reportExportFailure(platform, e.what());
    } catch (...) {
        _reportExportFailure(platform, nullptr);
    }
}

// --- CSV import ----------------------------------------------------------------

bool OperationLogic::_refuseFileDuringDownload() {
    // True means that the refusal has been shown already, so callers return without a message of
    // their own.
    if (!_downloadUnderWay())
        return false;
    _platform.showNotification(QStringLiteral("Tips"), QStringLiteral("Receiving data cannot open a file!"));
    return true;
}

// colorAt is taken by value because a coroutine copies such parameters into its frame; a reference
// could dangle after the wait for the dialog.
QCoro::Task<> OperationLogic::openCsvFile(SeriesColorAt colorAt) {
    if (_refuseFileDuringDownload())
        co_return;
    std::weak_ptr<int> alive = _aliveToken;
    OperationPlatform &platform = _platform;
    std::optional<QString> chosen;
    try {
        chosen = co_await platform.openFileDialog(openDialogTitle(), csvExtensions());
    } catch (...) {
        // chosen stays empty after a failed dialog, which then ends the same way as a cancelled
        // one.
        logSwallowed("openFileDialog");
    }
    if (!chosen || !alive.lock())
        co_return; // cancelled: nothing changes
    openCsvPath(*chosen, colorAt);
}

// Checks the file in steps, from reading and parsing to the number of types, and changes the chart
// only in _addFileSeries(). A file refused on the way leaves the series as they were.
void OperationLogic::openCsvPath(const QString &path, const SeriesColorAt &colorAt) {
    const QString fileName = QFileInfo(path).fileName();
    try {
        // Asked again although openCsvFile() has asked, because a download may have started while
        // the file dialog was open.
        if (_refuseFileDuringDownload())
            return;
        const ReadFile::Result file = ReadFile::readFile(path, CsvReader::kMaxFileBytes);
        if (!file) {
            _showOpenError(fileName, file.error);
            return;
        }
        const CsvReader::Result read = CsvReader::parse(file.bytes);
        if (!read) {
            _showOpenError(fileName, read.error->toString());
            return;
        }
        // A column without a single value has nothing to draw, and its type
        // would still take one of the chart's two axes.
        QList<CsvSeriesData> series;
        // Counted for the closing message: of three columns with one empty, two become series and
        // the message tells of one left out.
        int skipped = 0;
        for (const auto &s : read.series) {
            if (s.data.isEmpty())
                ++skipped;
            else
                series.append(s);
        }
        if (series.isEmpty()) {
            _showOpenError(fileName, QStringLiteral("no column holds a value"));
            return;
        }
        // The file is judged on its own first. With more than two types it would not fit even an
        // empty chart, so it gets a plain error and no offer to clear.
        const QStringList fileTypes = typesOf(series);
        if (fileTypes.size() > 2) {
            _showOpenError(fileName, QStringLiteral("it holds %1 data types (%2); a chart shows at most two")
                                         .arg(fileTypes.size())
                                         .arg(fileTypes.join(QStringLiteral(", "))));
            return;
        }
        // Joins the chart's types with the file's. A chart with A and B and a file with B and C
        // make three, which leads to the offer to clear; a file with B alone makes two and is
        // added directly.
        QStringList types = state.allDataTypes();
        for (const auto &type : fileTypes)
            if (!types.contains(type))
                types << type;
        if (types.size() > 2) {
            _showFileTypeLimitDialog(fileName, series, skipped, colorAt);
            return;
        }
        _addFileSeries(fileName, series, skipped, colorAt);
    } catch (const std::exception &e) {
        _showOpenError(fileName, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        _showOpenError(fileName, QStringLiteral("unknown error"));
    }
}

void OperationLogic::_showOpenError(const QString &fileName, const QString &reason) {
    OperationPlatform::DialogAction ok{QStringLiteral("OK"), OperationPlatform::DialogAction::Kind::Default,
                                       [this] { _platform.closeTopDialog(); }};
    _platform.showDialog(QStringLiteral("Error"),
                         QStringLiteral("Cannot open ") + fileName + QStringLiteral(": ") + reason, {ok});
}

void OperationLogic::_showFileTypeLimitDialog(const QString &fileName, const QList<CsvSeriesData> &series, int skipped,
                                              const SeriesColorAt &colorAt) {
    const QString message = QStringLiteral("You already have the data types (") +
                            state.allDataTypes().join(QStringLiteral(" and ")) + QStringLiteral("). Adding ") +
                            fileName + QStringLiteral(" with the data types (") +
                            typesOf(series).join(QStringLiteral(" and ")) +
                            QStringLiteral(") is not supported.\n\nPlease clear the chart first or open a file "
                                           "with the existing data types.");
    // The action holds copies of the parsed series and of the colour function, since this call may
    // have returned by the time the button is pressed. The file is not read a second time.
    OperationPlatform::DialogAction clearAndAdd{QStringLiteral("Clear and Add"),
                                                OperationPlatform::DialogAction::Kind::Normal,
                                                [this, fileName, series, skipped, colorAt] {
                                                    _platform.closeTopDialog();
                                                    // A download may have started while the dialog was
                                                    // up. The check comes before the clearing, so a
                                                    // refusal leaves the chart untouched.
                                                    if (_refuseFileDuringDownload())
                                                        return;
                                                    clearAllDataAndSeries();
                                                    _addFileSeries(fileName, series, skipped, colorAt);
                                                }};
    OperationPlatform::DialogAction cancel{QStringLiteral("Cancel"), OperationPlatform::DialogAction::Kind::Default,
                                           [this] { _platform.closeTopDialog(); }};
    _platform.showDialog(QStringLiteral("Type Limit Reached"), message, {clearAndAdd, cancel});
}

void OperationLogic::_addFileSeries(const QString &fileName, const QList<CsvSeriesData> &series, int skipped,
                                    const SeriesColorAt &colorAt) {
    // The count is taken before each series joins, so on a chart with two series the file's get
    // colours 2 and 3. Both callers have settled beforehand that no more than two types result.
    for (const auto &s : series)
        state.addSeries(s.data, s.dataType, colorAt(state.seriesCount()), s.lineName);
    // Run once after the last series, so that the axes follow the order of types in the whole
    // list.
    fixAxisAssignment();
    _forceChartUpdate();
    // arg() applies only to the last literal, so a file name that contains "%1" stays as it is.
    QString message = QStringLiteral("Opened ") + fileName + QStringLiteral(": %1 series").arg(series.size());
    if (skipped > 0)
        message += skipped == 1 ? QStringLiteral(" (1 column without values left out)")
                                : QStringLiteral(" (%1 columns without values left out)").arg(skipped);
    _platform.showNotification(QStringLiteral("Success"), message, successLook());
}
