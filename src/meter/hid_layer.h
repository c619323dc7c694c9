// SPDX-License-Identifier: MIT
#pragma once

#include "meter/hid_errors.h"
#include "meter/hidapi_abi.h"
#include "model/device_entry.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFunctionPointer>
#include <QHash>
#include <QLibrary>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

// The thin layer over hidapi. The library is loaded at run time: the file named
// by JOULIX_HIDAPI_LIBRARY when set, otherwise the platform's usual names (on
// Windows by absolute path: the executable's folder, then the system folder).
// Functions are resolved by name on first use. When no library loads, every
// call fails with a HidException and the rest of the program keeps running.
//
// Calls are made from the UI thread. hid_write may block (a stuck USB
// transfer), so sendReport runs it on one of the layer's I/O threads and its caller
// can give up waiting; a handle closed while such a write is under way is
// closed by that thread once the write returns. Errors: HidException,
// HidUsageError, HidTimeoutError (hid_errors.h).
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
    // Sends the report id followed by the data bytes, nothing more. Fewer
    // bytes written than given is a failure, like -1.
    void writeReport(const DeviceEntry &entry, QByteArrayView data, int reportId);
    // The same write, made on an I/O thread; the UI thread stays free while
    // hid_write blocks.
    QCoro::Task<> sendReport(DeviceEntry entry, QByteArray data, int reportId);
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
    // Checks the entry is open, resolves hid_write and counts the write as under
    // way on the handle; finishIo ends it.
    hid_device *beginWrite(const DeviceEntry &entry, hid_write_fn &write);
    // Null on success, otherwise the error message.
    std::optional<HidException> writeBlocking(hid_device *device, hid_write_fn write, const QByteArray &report);
    QThreadPool *ioPool();
    bool closeDeferred(hid_device *device);
    void finishIo(hid_device *device);

    std::unique_ptr<QLibrary> _library;
    QString _loadError;
    QList<std::shared_ptr<DeviceEntry::HandleSlot>> _open;
    bool _keepRunning = false;

    // The I/O threads and the handles they are using, shared with them.
    QThreadPool *_ioPool = nullptr;
    std::mutex _ioMutex;
    QHash<hid_device *, int> _busy;
    QSet<hid_device *> _closeWhenIdle;
};

// Builds an entry (closed) from one node of hidapi's device list; text fields
// hidapi leaves out are empty.
DeviceEntry deviceEntryFromInfo(const hid_device_info &info);
QString fromWide(const wchar_t *text);
