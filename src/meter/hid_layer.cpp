// SPDX-License-Identifier: MIT
#include "meter/hid_layer.h"
#include "meter/open_failure.h"

#include "meter/hid_errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QPromise>
#include <QThreadPool>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <array>

using namespace std::chrono_literals;

namespace {
// Room for one hid_read call. Longer replies are gathered over several reads in readReport.
constexpr std::size_t kReceiveBufferSize = 1024;

// Follows the slot pointer unchecked, so callers test isDeviceOpen first. The result is null once
// the entry has been closed.
hid_device *handleOf(const DeviceEntry &entry) { return static_cast<hid_device *>(entry.handle->device); }
} // namespace

QString fromWide(const wchar_t *text) {
    if (!text)
        return {};
    // fromWCharArray knows whether wchar_t holds UTF-16 (Windows) or UCS-4.
    return QString::fromWCharArray(text, static_cast<qsizetype>(std::wcslen(text)));
}

// Every text is copied into a QString, so the entry stays valid after the hidapi list it came from
// is freed.
DeviceEntry deviceEntryFromInfo(const hid_device_info &info) {
    DeviceEntry entry;
    entry.path = info.path ? QString::fromUtf8(info.path) : QString();
    entry.vendorId = info.vendor_id;
    entry.productId = info.product_id;
    entry.serialNumber = fromWide(info.serial_number);
    entry.releaseNumber = info.release_number;
    entry.manufacturer = fromWide(info.manufacturer_string);
    entry.productName = fromWide(info.product_string);
    entry.usagePage = info.usage_page;
    entry.usage = info.usage;
    entry.interfaceNumber = info.interface_number;
    return entry;
}

QStringList HidLayer::candidateLibraries() {
    const QString chosen = qEnvironmentVariable("JOULIX_HIDAPI_LIBRARY");
    // A name set here is the only candidate: when it fails to load, the usual names are not tried.
    if (!chosen.isEmpty())
        return {chosen};
#ifdef _WIN32
    // Never by bare name: the search order would try the current folder,
    // where anyone may have put a hidapi.dll.
    QStringList names;
    // applicationDirPath needs an application object. Without one, only the system folder is
    // listed.
    if (QCoreApplication::instance())
        names << QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("hidapi.dll"));
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small.
    // Both leave the system folder out.
    if (length > 0 && length < MAX_PATH)
        names << QDir(QString::fromWCharArray(system, static_cast<qsizetype>(length)))
                     .absoluteFilePath(QStringLiteral("hidapi.dll"));
    return names;
#elif defined(__APPLE__)
    return {QStringLiteral("libhidapi.dylib"), QStringLiteral("libhidapi.0.dylib")};
#else
    // The hidraw build comes first; the libusb build is tried only when that one does not load.
    return {QStringLiteral("libhidapi-hidraw.so.0"), QStringLiteral("libhidapi-libusb.so.0")};
#endif
}

// The first call loads the library, or logs that it could not. Later calls return the same layer
// and never retry the load.
HidLayer &HidLayer::instance() {
    static HidLayer *layer = new HidLayer(); // lives for the whole process
    return *layer;
}

// Stops at the first candidate that loads. The early return leaves _loadError empty even when an
// earlier name failed; only when all fail are their messages joined.
HidLayer::HidLayer() {
    QStringList failures;
    for (const QString &name : candidateLibraries()) {
        auto library = std::make_unique<QLibrary>(name);
        if (library->load()) {
            _library = std::move(library);
            return;
        }
        failures << library->errorString();
    }
    _loadError = failures.join(QStringLiteral("; "));
    qWarning().noquote() << "hidapi library not available:" << _loadError;
}

QString HidLayer::libraryFileName() const { return _library ? _library->fileName() : QString(); }

// Unlike require, reports a missing library or function by nullptr, for callers that can do
// without it or must not throw.
QFunctionPointer HidLayer::resolveOptional(const char *name) {
    return isAvailable() ? _library->resolve(name) : nullptr;
}

// The cast is not checked: name and Fn must belong together, as the types in hidapi_abi.h pair
// them.
template <typename Fn>
Fn HidLayer::require(const char *name) {
    if (!isAvailable())
        throw HidException(HidException::Step::Library, QStringLiteral("hidapi library not available (%1)").arg(_loadError));
    auto fn = reinterpret_cast<Fn>(_library->resolve(name));
    if (!fn)
        throw HidException(HidException::Step::Library, QStringLiteral("Function %1 not found in %2").arg(QLatin1String(name), libraryFileName()));
    return fn;
}

// Used while another error's message is being built, so a failure to fetch the text becomes the
// text instead of an exception that would hide the first error. A null device asks for hidapi's
// global error, as after a failed open.
QString HidLayer::errorOf(hid_device *device) {
    try {
        return fromWide(require<hid_error_fn>("hid_error")(device));
    } catch (const std::exception &e) {
        return errorText(e);
    }
}

// Shuts hidapi down when nothing uses it: no open entry, no hot-plug registration, no write under
// way and no close pending. Runs after each listing and each close; hidapi initialises itself
// again on the next enumerate or open.
void HidLayer::exitIfIdle() {
    if (!_open.isEmpty() || _keepRunning)
        return;
    {
        // A write still blocked on the I/O thread uses the library.
        std::lock_guard lock(_ioMutex);
        if (!_busy.isEmpty() || !_closeWhenIdle.isEmpty())
            return;
    }
    // A failed shutdown must not fail the listing or the close that caused it.
    try {
        if (require<hid_exit_fn>("hid_exit")() == -1)
            throw HidException(HidException::Step::Other, QStringLiteral("HidApi did not exit correctly."));
    } catch (const std::exception &e) {
        qWarning().noquote() << "Uncaught error:" << e.what();
    }
}

QList<DeviceEntry> HidLayer::listDevices() {
    // Both functions are resolved before the list is built, so a missing free function throws
    // before there is a list to leak.
    auto enumerate = require<hid_enumerate_fn>("hid_enumerate");
    auto freeEnumeration = require<hid_free_enumeration_fn>("hid_free_enumeration");
    QList<DeviceEntry> entries;
    // Vendor 0 and product 0 match every HID device.
    hid_device_info *first = enumerate(0, 0);
    for (const hid_device_info *node = first; node; node = node->next)
        entries.append(deviceEntryFromInfo(*node));
    if (first)
        freeEnumeration(first);
    // Comes after the list is freed, because hid_exit may end the library's use.
    exitIfIdle();
    return entries;
}

bool HidLayer::isDeviceOpen(const DeviceEntry &entry) const { return entry.handle && entry.handle->device; }

void HidLayer::openDevice(const DeviceEntry &entry) {
    if (isDeviceOpen(entry))
        throw HidUsageError(QStringLiteral("Device is already open."));
    // Resolved before the device is opened: a missing function then throws with no handle left to
    // close.
    auto openPath = require<hid_open_path_fn>("hid_open_path");
    auto setNonblocking = require<hid_set_nonblocking_fn>("hid_set_nonblocking");
    const QByteArray path = entry.path.toUtf8();
    // Cleared so that a code read after a failure belongs to this open and not to an earlier call.
    OpenFailure::clearSystemError();
    hid_device *device = openPath(path.constData());
    if (!device) {
        // Read at once, before errorOf makes further calls that could overwrite it.
        const int systemError = OpenFailure::lastSystemError();
        throw HidException(HidException::Step::Open, QStringLiteral("Failed to open hid device. Error: ") + errorOf(nullptr),
                           systemError);
    }
    if (setNonblocking(device, 1) == -1) {
        // A handle left behind here would make every later open of this entry
        // fail with "already open", so the half-opened device is closed again.
        const QString error = errorOf(device);
        // The error text was fetched first, since hid_error needs a handle that is still open.
        require<hid_close_fn>("hid_close")(device);
        throw HidException(HidException::Step::Open, QStringLiteral("Failed to set non blocking mode. Error: ") + error);
    }
    // The slot is filled only when both steps have succeeded. Its place in _open is what keeps
    // exitIfIdle from shutting the library down.
    entry.handle->device = device;
    _open.append(entry.handle);
}

// True when a write on the I/O thread is using the handle: the I/O thread
// closes it when that write returns.
bool HidLayer::closeDeferred(hid_device *device) {
    // The test and the mark share one lock with finishIo's countdown. Either the write is still
    // counted and finishIo will find the mark, or it has ended and the caller closes: the handle
    // is closed once.
    std::lock_guard lock(_ioMutex);
    if (!_busy.contains(device))
        return false;
    _closeWhenIdle.insert(device);
    return true;
}

void HidLayer::closeDevice(const DeviceEntry &entry) {
    if (!isDeviceOpen(entry))
        throw HidUsageError(QStringLiteral("Device is not open."));
    // Resolved before any state changes, so a throw here leaves the entry open as it was.
    auto close = require<hid_close_fn>("hid_close");
    hid_device *const device = handleOf(entry);
    // Cleared even when the real close is deferred: the entry counts as closed at once, and a
    // waiting readReport sees the change and ends.
    entry.handle->device = nullptr;
    _open.removeAll(entry.handle);
    if (!closeDeferred(device))
        close(device);
    exitIfIdle();
}

// Returns the error instead of throwing it, because on an I/O thread there is no caller to catch
// it; sendReport carries it back through the promise.
std::optional<HidException> HidLayer::writeBlocking(hid_device *device, hid_write_fn write, const QByteArray &report) {
    const int written =
        write(device, reinterpret_cast<const unsigned char *>(report.constData()), static_cast<size_t>(report.size()));
    if (written == -1)
        return HidException(HidException::Step::Write,
                            QStringLiteral("Failed to write %1 bytes. Error: ").arg(report.size()) + errorOf(device));
    // A report is sent whole or not at all.
    if (written != report.size())
        return HidException(HidException::Step::ShortWrite,
                            QStringLiteral("Failed to write %1 bytes. Error: only %2 bytes were sent")
                                .arg(report.size())
                                .arg(written));
    return std::nullopt;
}

namespace {
// Puts the id's low byte in front of the data: id 5 with bytes 01 02 gives 05 01 02. hid_write
// must then report 3 bytes, since the id counts too.
QByteArray reportBytes(QByteArrayView data, int reportId) {
    QByteArray buffer;
    buffer.reserve(data.size() + 1);
    buffer.append(static_cast<char>(reportId & 0xff));
    buffer.append(data);
    return buffer;
}
} // namespace

// Everything that can throw comes before the count goes up. Each successful return must be matched
// by one finishIo, or a later close of the handle would stay deferred.
hid_device *HidLayer::beginWrite(const DeviceEntry &entry, hid_write_fn &write) {
    if (!isDeviceOpen(entry))
        throw HidUsageError(QStringLiteral("Device is not open."));
    write = require<hid_write_fn>("hid_write");
    hid_device *const device = handleOf(entry);
    std::lock_guard lock(_ioMutex);
    ++_busy[device]; // a close while the write runs waits for finishIo
    return device;
}

void HidLayer::writeReport(const DeviceEntry &entry, QByteArrayView data, int reportId) {
    hid_write_fn write = nullptr;
    hid_device *const device = beginWrite(entry, write);
    const std::optional<HidException> error = writeBlocking(device, write, reportBytes(data, reportId));
    // Called before the error is thrown, so a failed write is counted down as well.
    finishIo(device);
    if (error)
        throw *error;
}

QThreadPool *HidLayer::ioPool() {
    if (!_ioPool) {
        // Lives as long as the process (never waited for): a write still
        // blocked at exit must not hold up the exit, and one blocked write
        // must not hold up the writes to other devices.
        _ioPool = new QThreadPool();
        _ioPool->setMaxThreadCount(8);
    }
    return _ioPool;
}

// Two writes on one handle count 2, 1, 0; only the one that reaches 0 carries out a close
// requested meanwhile.
void HidLayer::finishIo(hid_device *device) {
    bool closeNow = false;
    {
        std::lock_guard lock(_ioMutex);
        if (--_busy[device] <= 0) {
            _busy.remove(device);
            closeNow = _closeWhenIdle.remove(device);
        }
    }
    // The close itself runs outside the lock, so a slow one does not block other writes.
    // resolveOptional is used because an exception must not escape on an I/O thread.
    if (closeNow) {
        if (auto close = reinterpret_cast<hid_close_fn>(resolveOptional("hid_close")))
            close(device);
    }
}

// Entry and data are taken by value, as a coroutine's references could dangle once it suspends.
QCoro::Task<> HidLayer::sendReport(DeviceEntry entry, QByteArray data, int reportId) {
    hid_write_fn write = nullptr;
    hid_device *const device = beginWrite(entry, write);
    auto promise = std::make_shared<QPromise<std::optional<HidException>>>();
    QFuture<std::optional<HidException>> done = promise->future();
    promise->start();
    // The job owns its bytes and its share of the promise, so it can finish after the caller has
    // stopped waiting. The layer is never deleted, which keeps `this` valid.
    ioPool()->start([this, promise, device, write, report = reportBytes(data, reportId)] {
        promise->addResult(writeBlocking(device, write, report));
        // The write is counted down before the promise finishes, so the resumed caller can close
        // the device without a deferral by this write.
        finishIo(device);
        promise->finish();
    });
    const std::optional<HidException> error = co_await done;
    if (error)
        throw *error;
}

QCoro::Task<QByteArray> HidLayer::readReport(DeviceEntry entry, int length, std::chrono::milliseconds timeout) {
    if (!isDeviceOpen(entry))
        throw HidUsageError(QStringLiteral("Device is not open."));
    auto read = require<hid_read_fn>("hid_read");
    QElapsedTimer clock;
    clock.start();
    // Reads only through the handle it started with: a close (or a close and a
    // new open) while we wait ends this read.
    hid_device *const device = handleOf(entry);
    std::array<unsigned char, kReceiveBufferSize> buffer{};
    QByteArray result;
    result.reserve(length);
    while (handleOf(entry) == device) {
        // The handle is non-blocking (set in openDevice), so 0 means no report is waiting.
        const int n = read(device, buffer.data(), buffer.size());
        if (n == -1)
            throw HidException(HidException::Step::Read, QStringLiteral("Failed to receive input report. Error: ") + errorOf(device));
        if (n > 0) {
            // Bytes beyond `length` are dropped: with 60 of 64 gathered and a report of 10, 4 are
            // taken and 6 are lost.
            const qsizetype take = std::min<qsizetype>(n, length - result.size());
            result.append(reinterpret_cast<const char *>(buffer.data()), take);
            if (result.size() >= length)
                co_return result;
        }
        // The limit covers the whole reply, not each report. It is tested after the read, so even
        // a limit of 0 gets one attempt. Bytes gathered so far are discarded on timeout.
        if (clock.elapsed() >= timeout.count())
            throw HidTimeoutError(static_cast<int>(timeout.count()));
        // Gives the event loop a turn; a close can happen here, which is why the loop compares the
        // handle again.
        co_await QCoro::sleepFor(1ms);
    }
    co_return result;
}
