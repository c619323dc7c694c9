#pragma once

#include "meter/hidapi_abi.h"
#include "model/device_entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFunctionPointer>
#include <QLibrary>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

// The thin layer over hidapi. The library is loaded at run time: the file named
// by JOULIX_HIDAPI_LIBRARY when set, otherwise the platform's usual names.
// Functions are resolved by name on first use. When no library loads, every
// call fails with a HidException and the rest of the program keeps running.
//
// Every call runs on the UI thread. Errors: HidException, HidUsageError,
// HidTimeoutError (hid_errors.h).
class HidLayer {
public:
    static HidLayer &instance();

    bool isAvailable() const { return _library && _library->isLoaded(); }
    QString loadError() const { return _loadError; }
    QString libraryFileName() const;

    QList<DeviceEntry> listDevices();
    void openDevice(const DeviceEntry &entry);
    void closeDevice(const DeviceEntry &entry);
    bool isDeviceOpen(const DeviceEntry &entry) const;
    // Sends the report id followed by the data bytes, nothing more.
    void writeReport(const DeviceEntry &entry, QByteArrayView data, int reportId);
    // Exactly `length` bytes, fewer when the entry is closed while reading, or
    // HidTimeoutError when they do not arrive within `timeout`.
    QCoro::Task<QByteArray> readReport(DeviceEntry entry, int length, std::chrono::milliseconds timeout);

    // A function of the loaded library, or nullptr (also when none is loaded).
    QFunctionPointer resolveOptional(const char *name);

    // While a hot-plug callback is registered with the library itself, shutting
    // the library down would silently unregister it, so hid_exit is held back.
    void setKeepLibraryRunning(bool keep) { _keepRunning = keep; }

    // The library names tried on this platform, in order.
    static QStringList candidateLibraries();

private:
    HidLayer();
    template <typename Fn>
    Fn require(const char *name);
    QString errorOf(hid_device *device);
    void exitIfIdle();

    std::unique_ptr<QLibrary> _library;
    QString _loadError;
    QList<std::shared_ptr<DeviceEntry::HandleSlot>> _open;
    bool _keepRunning = false;
};

// Builds an entry (closed) from one node of hidapi's device list; text fields
// hidapi leaves out are empty.
DeviceEntry deviceEntryFromInfo(const hid_device_info &info);
QString fromWide(const wchar_t *text);
