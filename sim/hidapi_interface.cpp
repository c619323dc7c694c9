// SPDX-License-Identifier: MIT
// hidapi's C functions, as the simulated meters answer them: listing,
// opening, reads and writes, errors, hot-plug callbacks.
#include "joulix_sim.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

#include "live_meters.h"
#include "simulated_meter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Sim;

namespace {
// The causes joulix_sim_fail_opens_as takes, as the system's own codes.
constexpr int kCauseGone = 3;
// The cause is an index into the table, so the order of the codes is part of the control
// interface: 1 gives EACCES, or ERROR_ACCESS_DENIED on Windows. Anything outside 0 to 3 falls back
// to entry 0's code, which also keeps the index in bounds.
void leaveSystemError(int cause) {
#ifdef _WIN32
    constexpr DWORD codes[] = {ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND};
    SetLastError(cause >= 0 && cause <= 3 ? codes[cause] : ERROR_GEN_FAILURE);
#else
    constexpr int codes[] = {EIO, EACCES, EBUSY, ENOENT};
    errno = cause >= 0 && cause <= 3 ? codes[cause] : EIO;
#endif
}

// Fills a device-information record whose strings live as long as `d`'s.
hid_device_info infoOf(const SimulatedMeter &d) {
    // The pointers are borrowed from the meter, hence the casts. Whoever keeps the record beyond
    // the meter's life or the lock must copy the strings, as hid_enumerate does, or keep a copy of
    // the meter, as fireHotplug does.
    hid_device_info info{};
    info.path = const_cast<char *>(d.path.c_str());
    info.vendor_id = d.vendorId;
    info.product_id = d.productId;
    info.serial_number = const_cast<wchar_t *>(d.serial.c_str());
    info.release_number = d.release;
    info.manufacturer_string = const_cast<wchar_t *>(d.manufacturer.c_str());
    info.product_string = const_cast<wchar_t *>(d.product.c_str());
    info.usage_page = 0xff00;
    info.usage = 0x0001;
    info.interface_number = 0;
    info.next = nullptr;
    info.bus_type = HID_API_BUS_USB;
    return info;
}

char *copyString(const std::string &text) {
    // One more than the size for the terminator: "abc" takes 4 bytes. The caller owns the array
    // and must release it with delete[], which hid_free_enumeration does.
    char *out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

wchar_t *copyString(const std::wstring &text) {
    wchar_t *out = new wchar_t[text.size() + 1];
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}
} // namespace

// Calls the callbacks registered for the device outside the lock: they may call back in.
void Sim::fireHotplug(const char *path, int event) {
    auto &s = state();
    std::vector<Callback> callbacks;
    // Owns the strings the callbacks will see. The real meter may be removed by another thread, or
    // by a callback, once the lock is released.
    SimulatedMeter copy;
    {
        std::lock_guard lock(s.mutex);
        SimulatedMeter *d = find(s, path);
        if (!d)
            return;
        copy.path = d->path;
        copy.vendorId = d->vendorId;
        copy.productId = d->productId;
        copy.manufacturer = d->manufacturer;
        copy.product = d->product;
        copy.serial = d->serial;
        copy.release = d->release;
        // Events are a bit mask, and an id of 0 matches any meter: vendor 0 with product 5 takes
        // product 5 of every vendor. Matches are copied, since the callbacks may change the list
        // while it is being walked.
        for (const auto &c : s.callbacks)
            if ((c.events & event) && (c.vendorId == 0 || c.vendorId == d->vendorId) &&
                (c.productId == 0 || c.productId == d->productId))
                callbacks.push_back(c);
    }
    hid_device_info info = infoOf(copy);
    for (const auto &c : callbacks) {
        // A non-zero result ends the registration. The lock is taken again only for the removal,
        // which goes by handle because positions in the list may have changed meanwhile.
        if (c.fn(c.handle, &info, event, c.userData) != 0) {
            std::lock_guard lock(s.mutex);
            std::erase_if(s.callbacks, [&c](const Callback &r) { return r.handle == c.handle; });
        }
    }
}

// Holds an id instead of a pointer, so a handle that outlives its meter finds nothing rather than
// freed memory. The error text belongs to the handle, and a later successful call does not clear
// it.
struct hid_device_ {
    std::uint64_t deviceId;
    std::wstring lastError;
};

namespace {
// The device behind a handle, or nullptr (with the handle's error set) when it
// is gone or unplugged.
SimulatedMeter *liveDevice(State &s, hid_device *handle) {
    // The state's lock must be held here and for as long as the returned pointer is used.
    SimulatedMeter *d = findById(s, handle->deviceId);
    if (!d || !d->plugged) {
        handle->lastError = L"Device disconnected";
        return nullptr;
    }
    return d;
}
} // namespace

extern "C" {

JOULIX_SIM_API int hid_init(void) { return 0; }

JOULIX_SIM_API int hid_exit(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    ++s.exitCount;
    return s.failExit ? -1 : 0;
}

// Lists the plugged meters in the order of the state's list; an id of 0 matches any. No match
// gives nullptr. The caller owns the list and gives it back through hid_free_enumeration.
JOULIX_SIM_API struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Live::sync(s);
    hid_device_info *first = nullptr;
    // Points at the link to fill next, first the head and then the last record's next, so the
    // first record needs no special case.
    hid_device_info **tail = &first;
    for (const auto &d : s.devices) {
        if (!d->plugged || (vendor_id && vendor_id != d->vendorId) || (product_id && product_id != d->productId))
            continue;
        auto *info = new hid_device_info(infoOf(*d));
        // The record from infoOf still points into the meter. Each of the four strings is replaced
        // by a copy, because the list is used without the lock and its strings are deleted with
        // it.
        info->path = copyString(d->path);
        info->serial_number = copyString(d->serial);
        info->manufacturer_string = copyString(d->manufacturer);
        info->product_string = copyString(d->product);
        *tail = info;
        tail = &info->next;
    }
    return first;
}

JOULIX_SIM_API void hid_free_enumeration(struct hid_device_info *devs) {
    while (devs) {
        // Read before the record is deleted. A null list is accepted and does nothing.
        hid_device_info *next = devs->next;
        delete[] devs->path;
        delete[] devs->serial_number;
        delete[] devs->manufacturer_string;
        delete[] devs->product_string;
        delete devs;
        devs = next;
    }
}

// Failures leave both a text for hid_error(nullptr) and a system error code, as there is no handle
// yet to carry them. Being absent or unplugged comes before a configured open error.
JOULIX_SIM_API hid_device *hid_open_path(const char *path) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Live::sync(s);
    SimulatedMeter *d = find(s, path);
    if (!d || !d->plugged) {
        s.globalError = L"Device not found";
        leaveSystemError(kCauseGone);
        return nullptr;
    }
    if (d->openError) {
        s.globalError = *d->openError;
        leaveSystemError(d->openCause);
        return nullptr;
    }
    // A successful open wipes the text of an earlier failed one.
    s.globalError.clear();
    ++d->openHandles;
    return new hid_device_{d->id, {}};
}

// Takes the first plugged meter with exactly these ids: 0 is no wildcard here, unlike in
// hid_enumerate, and the serial number is ignored.
JOULIX_SIM_API hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *) {
    std::string path;
    {
        auto &s = state();
        std::lock_guard lock(s.mutex);
        for (const auto &d : s.devices)
            if (d->plugged && d->vendorId == vendor_id && d->productId == product_id) {
                path = d->path;
                break;
            }
    }
    // Called after the block has released the lock, because hid_open_path takes it again.
    return hid_open_path(path.c_str());
}

// The mode itself is not stored, since hid_read_timeout returns at once in either case; only the
// configured error or a disconnected meter has an effect.
JOULIX_SIM_API int hid_set_nonblocking(hid_device *dev, int) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    SimulatedMeter *d = liveDevice(s, dev);
    if (!d)
        return -1;
    if (d->nonblockError) {
        dev->lastError = *d->nonblockError;
        return -1;
    }
    return 0;
}

// The order is: connection, configured error, sync of a live meter, held erase, record, obey. A
// write that fails on the way is neither recorded nor obeyed. The final wait comes after the
// command has taken effect.
JOULIX_SIM_API int hid_write(hid_device *dev, const unsigned char *data, size_t length) {
    auto &s = state();
    int written = -1;
    int blockMs = 0;
    {
        // A unique_lock, because the held erase has to release it halfway.
        std::unique_lock lock(s.mutex);
        SimulatedMeter *d = liveDevice(s, dev);
        if (!d)
            return -1;
        if (d->writeError) {
            dev->lastError = *d->writeError;
            return -1;
        }
        // A live meter's log as it is when a transfer begins.
        if (Live::enabled(s) && d->position == 0 && d->pending.empty()) {
            Live::sync(s);
            // Looked up again rather than trusting the pointer from before the sync.
            d = liveDevice(s, dev);
            if (!d)
                return -1;
        }
        // A held erase: the meter takes its time, unlocked, before it obeys.
        if (d->holdEraseMs > 0 && length >= 2 && data[1] == MeterProtocol::Erase) {
            // Copied while the lock is still held; afterwards the meter may no longer exist.
            const int holdMs = d->holdEraseMs;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            lock.lock();
            // During the sleep another thread may have unplugged or removed the meter, so the old
            // pointer must not be used. In that case the erase is lost and the write fails.
            d = liveDevice(s, dev);
            if (!d)
                return -1;
        }
        d->writes.push_back({Bytes(data, data + length), nowNs()});
        if (d->commandLog && length > 0) {
            // The command is the second byte, after the report number; a write of a single byte
            // logs that byte. The flush puts the line in the log before the command is obeyed.
            std::fprintf(d->commandLog, "%d\n", length >= 2 ? data[1] : data[0]);
            std::fflush(d->commandLog);
        }
        obey(*d, data, length);
        // Only the reported count is short: 65 bytes with a shortfall of 1 report 64, and a
        // shortfall above the length reports 0 rather than a negative number, which would read as
        // an error.
        written = std::max(0, static_cast<int>(length) - d->writeShortBy);
        blockMs = d->writeBlockMs;
    }
    // Blocks like a stuck USB transfer: without the lock, so the rest of the
    // meter keeps working.
    if (blockMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
    return written;
}

// Never waits: the timeout is ignored, and 0 means that no answer is queued or that its time has
// not come, so callers have to poll. Each successful call takes one chunk off the queue.
JOULIX_SIM_API int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    SimulatedMeter *d = liveDevice(s, dev);
    if (!d)
        return -1;
    if (d->readError) {
        dev->lastError = *d->readError;
        return -1;
    }
    if (d->pending.empty() || nowNs() < d->answerReadyNs)
        return 0;
    Bytes chunk = std::move(d->pending.front());
    d->pending.pop_front();
    // Like a real input report: what does not fit is lost.
    const size_t n = std::min(length, chunk.size());
    // With a 64-byte chunk and room for 8, the first 8 bytes are delivered and the other 56 are
    // gone, since the chunk has already left the queue.
    std::memcpy(data, chunk.data(), n);
    return static_cast<int>(n);
}

JOULIX_SIM_API int hid_read(hid_device *dev, unsigned char *data, size_t length) {
    return hid_read_timeout(dev, data, length, 0);
}

// Without a handle it gives the text of the last open. An empty text gives nullptr. The pointer
// leads into the stored text, so it holds only until that text changes or the handle is closed.
JOULIX_SIM_API const wchar_t *hid_error(hid_device *dev) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    const std::wstring &text = dev ? dev->lastError : s.globalError;
    return text.empty() ? nullptr : text.c_str();
}

JOULIX_SIM_API void hid_close(hid_device *dev) {
    if (!dev)
        return;
    auto &s = state();
    {
        std::lock_guard lock(s.mutex);
        // Looked up by id and without asking whether it is plugged, so closing after an unplug
        // still lowers the count. If the meter was removed there is nothing to count, but the
        // handle is freed all the same.
        if (SimulatedMeter *d = findById(s, dev->deviceId))
            --d->openHandles;
    }
    delete dev;
}

// A registration needs a callback and at least one of the two known events. The handle is handed
// out before the first call, so the callback can already use it when the present meters are
// announced.
JOULIX_SIM_API int hid_hotplug_register_callback(unsigned short vendor_id, unsigned short product_id, int events,
                                                 int flags, hid_hotplug_callback_fn callback, void *user_data,
                                                 hid_hotplug_callback_handle *callback_handle) {
    if (!callback || !(events & (HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED | HID_API_HOTPLUG_EVENT_DEVICE_LEFT)))
        return -1;
    auto &s = state();
    std::vector<std::string> present;
    hid_hotplug_callback_handle handle;
    {
        std::lock_guard lock(s.mutex);
        handle = s.nextCallback++;
        s.callbacks.push_back({handle, vendor_id, product_id, events, callback, user_data});
        // Only paths are collected, unfiltered; fireHotplug applies the ids and the event mask. A
        // callback registered for departures alone is therefore not called for these.
        if (flags & HID_API_HOTPLUG_ENUMERATE)
            for (const auto &d : s.devices)
                if (d->plugged)
                    present.push_back(d->path);
    }
    if (callback_handle)
        *callback_handle = handle;
    {
        // In a block of its own so that the lock is free again before fireHotplug, which takes it.
        std::lock_guard lock(s.mutex);
        Live::watchPlugs(s);
    }
    for (const auto &path : present)
        fireHotplug(path.c_str(), HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
}

// Gives -1 for a handle that is not registered, including one already dropped because its callback
// returned non-zero.
JOULIX_SIM_API int hid_hotplug_deregister_callback(hid_hotplug_callback_handle callback_handle) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    const auto removed = std::erase_if(
        s.callbacks, [callback_handle](const Callback &c) { return c.handle == callback_handle; });
    return removed ? 0 : -1;
}
} // extern "C"
