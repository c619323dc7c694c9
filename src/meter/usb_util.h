#pragma once

#include "core/observable.h"
#include "model/device_entry.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The connection manager of the meter link: follows hot-plug notifications,
// keeps the meters found by the last scan, connects to one, sends its commands
// and downloads its memory. One per process (UsbUtil::instance()); tests may
// build their own.
//
// No operation throws to its caller except connectDevice(); every other
// failure is logged and turned into a status text.
class UsbUtil : public QObject {
    Q_OBJECT
public:
    static UsbUtil &instance();

    explicit UsbUtil(QObject *parent = nullptr);
    ~UsbUtil() override;

    // --- observable fields ---------------------------------------------------
    Observable<QList<DeviceEntry>> deviceList;
    Observable<std::optional<DeviceEntry>> currentDevice;
    Observable<bool> isConnected{false};
    Observable<QString> statusText{QStringLiteral("Ready")};
    Observable<QStringList> logs;
    Observable<QStringList> connectedUsbPaths;
    Observable<bool> isReceiving{false};

    void addLog(const QString &message, bool isError = false);

    // --- connection ----------------------------------------------------------
    QCoro::Task<> initializeUsbListener();
    QCoro::Task<> scanDevices();
    QCoro::Task<> connectDevice(DeviceEntry device); // throws on failure
    QCoro::Task<> disconnectDevice();

    // --- commands and download -----------------------------------------------
    QCoro::Task<> startDataAcquisition();
    QCoro::Task<> endReceiveData();
    QCoro::Task<> eraseData();
    QCoro::Task<> setSamplingRate(int code);
    QCoro::Task<> stopDataAcquisitionSafely(QString reason = QStringLiteral("正常停止"));

    // The meter-link implementation (HID layer, protocol, download) adds its
    // private members below.
};
