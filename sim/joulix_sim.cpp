// SPDX-License-Identifier: MIT
// The simulated meter behind hidapi's C functions.
#include "joulix_sim.h"

#ifdef _WIN32
#define NOMINMAX
#include <windows.h>
#endif

#include "meter/hidapi_abi.h"
#include "protocol/meter_protocol.h"
#include "protocol/record_encoder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Bytes = std::vector<unsigned char>;

constexpr int kReportSize = MeterProtocol::ReportSize;

// One recorded hid_write: a copy of the bytes as given, and the nowNs() reading taken when the
// meter received them, before any blocking.
struct Write {
    Bytes bytes;
    long long timeNs;
};

struct Device {
    // Handles refer to a meter by this number. Ids come from State::nextDeviceId, which only
    // counts up, so a meter created later at the same path does not match an old handle.
    std::uint64_t id = 0;
    std::string path;
    unsigned short vendorId = 0;
    unsigned short productId = 0;
    std::wstring manufacturer;
    std::wstring product;
    std::wstring serial;
    unsigned short release = 0x0100;
    bool plugged = true;

    Bytes stream;
    // Offset in `stream` of the next answer's first byte. It advances by whole answers, so it can
    // end up beyond the end of the stream.
    size_t position = 0;
    // The last interval command received, or the seeded value. Changing it does not alter the
    // records already in `stream`.
    int interval = 1;
    std::deque<Bytes> pending; // answers waiting to be read, in chunks

    int answerSize = kReportSize;
    int chunkSize = kReportSize;
    bool garbage = false;
    // Countdown for answerDataRequest: -1 is off, 0 swallows each request, and a positive value
    // drops by one per request until it reaches 0.
    int stallAfter = -1;
    int unplugAfter = -1; // answers left before the meter drops off the bus
    std::uint32_t junkSeed = 0x2545f491;

    int writeShortBy = 0;
    int writeBlockMs = 0;
    int answerDelayUs = 0;       // a request's answer is readable this long after it
    long long answerReadyNs = 0; // when the last answer becomes readable
    // Having a value is what makes the call fail, so an empty text still counts as a failure;
    // nullopt means the call works. The same holds for the other three texts.
    std::optional<std::wstring> writeError;
    std::optional<std::wstring> readError;
    std::optional<std::wstring> openError;
    int openCause = 0;
    std::optional<std::wstring> nonblockError;

    std::vector<Write> writes;
    int openHandles = 0;
    std::FILE *commandLog = nullptr; // see JOULIX_SIM_COMMAND_LOG
};

struct Callback {
    hid_hotplug_callback_handle handle;
    unsigned short vendorId;
    unsigned short productId;
    int events;
    hid_hotplug_callback_fn fn;
    void *userData;
};

// Everything the C functions share. Hold `mutex` while touching any of it. The mutex is not
// recursive, so code that holds it must not call a function that locks it again, such as
// fireHotplug or withDevice.
struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Device>> devices;
    std::vector<Callback> callbacks;
    std::uint64_t nextDeviceId = 1;
    // Handles start at 1 and are not reused, so a deregistered handle does not come to mean a
    // later callback.
    hid_hotplug_callback_handle nextCallback = 1;
    std::wstring globalError;
    int exitCount = 0;
    bool failExit = false;
};

void seedFromEnvironment(State &s);

State &state() {
    // The function-local static makes the setup run once even if several threads arrive together.
    // The seeding gets the new object as an argument, because calling state() from inside this
    // initializer would re-enter it.
    static State *s = [] {
        auto *fresh = new State(); // outlives every caller
        seedFromEnvironment(*fresh);
        return fresh;
    }();
    return *s;
}

// Decodes UTF-8 by hand, without relying on the locale. The lead byte gives its low bits and the
// number of bytes to follow: C3 A9 starts as 3 with one extra, then (3 << 6) | 0x29 gives 0xE9.
// Null gives an empty string.
std::wstring widen(const char *text) {
    std::wstring out;
    if (!text)
        return out;
    // UTF-8 to code points; wchar_t is wide enough for what the tests use.
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        std::uint32_t cp = *p;
        int extra = 0;
        if (cp >= 0xf0) {
            cp &= 0x07;
            extra = 3;
        } else if (cp >= 0xe0) {
            cp &= 0x0f;
            extra = 2;
        } else if (cp >= 0xc0) {
            cp &= 0x1f;
            extra = 1;
        }
        ++p;
        // Stops early at a byte that is not a continuation byte. The terminating zero is one such
        // byte, so a sequence cut short at the end of the text does not read past it.
        for (int i = 0; i < extra && (*p & 0xc0) == 0x80; ++i, ++p)
            cp = (cp << 6) | (*p & 0x3f);
        // Where wchar_t has 16 bits, code points above 0xffff need a surrogate pair: 0x1F600
        // becomes 0xF600 after the subtraction, then 0xD83D and 0xDE00.
        if (sizeof(wchar_t) == 2 && cp > 0xffff) {
            cp -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xd800 + (cp >> 10)));
            out.push_back(static_cast<wchar_t>(0xdc00 + (cp & 0x3ff)));
        } else {
            out.push_back(static_cast<wchar_t>(cp));
        }
    }
    return out;
}

// The causes joulix_sim_fail_opens_as takes, as the system's own codes.
constexpr int kCauseGone = 3;
// Sets errno, or the last-error value on Windows. `cause` indexes the table, so both tables must
// keep the order of the causes in the header; a value outside 0 to 3 gives the same general code
// as cause 0.
void leaveSystemError(int cause) {
#ifdef _WIN32
    constexpr DWORD codes[] = {ERROR_GEN_FAILURE, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND};
    SetLastError(cause >= 0 && cause <= 3 ? codes[cause] : ERROR_GEN_FAILURE);
#else
    constexpr int codes[] = {EIO, EACCES, EBUSY, ENOENT};
    errno = cause >= 0 && cause <= 3 ? codes[cause] : EIO;
#endif
}

std::optional<std::wstring> errorOrNone(const char *text) {
    if (!text)
        return std::nullopt;
    return widen(text);
}

// Steady-clock time, so delays and write stamps are unaffected by changes to the system time. The
// values are only good for comparing with each other.
long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The caller must hold the state's mutex, and may use the result only while holding it: a reset or
// a removal destroys the Device. A null path finds nothing.
Device *find(State &s, const char *path) {
    if (!path)
        return nullptr;
    for (auto &d : s.devices)
        if (d->path == path)
            return d.get();
    return nullptr;
}

Device *findById(State &s, std::uint64_t id) {
    for (auto &d : s.devices)
        if (d->id == id)
            return d.get();
    return nullptr;
}

void encodeRecord(double voltage, double current, float energy, unsigned short time, unsigned char *out) {
    RecordEncoder::encode(voltage, current, energy, time, out);
}

// Builds `count` records of 12 bytes; a count of zero or less gives an empty log. Energy is a
// running sum of volts times amperes times seconds. With interval 1 the first record has t = 1,
// about 1.99 A and 5.00 V, so its energy is about 9.95; the current later settles near 0.35 A.
Bytes chargingLog(int count, int interval) {
    Bytes log(static_cast<size_t>(std::max(count, 0)) * 12);
    double energy = 0.0;
    for (int k = 0; k < count; ++k) {
        const double t = static_cast<double>((k + 1) * interval);
        // The phone draws 2 A at first and tapers off as its battery fills.
        const double current = 0.35 + 1.65 * std::exp(-t / 150.0) + 0.01 * std::sin(t / 7.0);
        const double voltage = 5.12 - 0.06 * current + 0.005 * std::sin(t / 11.0);
        energy += voltage * current * interval;
        encodeRecord(voltage, current, static_cast<float>(energy), static_cast<unsigned short>(t),
                     log.data() + static_cast<size_t>(k) * 12);
    }
    return log;
}

// Takes the next id from `s`, so the caller must hold the mutex unless `s` is not shared yet. The
// meter is returned without being added to the list.
std::unique_ptr<Device> defaultMeter(State &s) {
    auto d = std::make_unique<Device>();
    d->id = s.nextDeviceId++;
    d->path = JOULIX_SIM_DEFAULT_PATH;
    d->vendorId = 0x1234;
    d->productId = 0x5678;
    d->manufacturer = L"Joulix";
    d->product = L"Joulix Energy Meter";
    d->serial = L"JX0001";
    d->stream = chargingLog(JOULIX_SIM_DEFAULT_RECORDS, 1);
    return d;
}

// Accepts whole decimal numbers from 0 to 1000000. Unset, empty, negative, larger or partly
// numeric text such as "12x" gives the fallback, which itself may lie outside that range, like the
// -1 used for JOULIX_SIM_UNPLUG_AFTER.
int environmentNumber(const char *name, int fallback) {
    const char *text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value >= 0 && value <= 1000000) ? static_cast<int>(value) : fallback;
}

// A process that loads the simulated meter starts with one plugged meter
// holding the default log. Another process (a command-line test, say) can
// shape it through the environment:
//   JOULIX_SIM_METERS        number of meters (default 1; 0 = none)
//   JOULIX_SIM_RECORDS       records in each meter's log (default 300)
//   JOULIX_SIM_INTERVAL      seconds between records (default 1)
//   JOULIX_SIM_UNPLUG_AFTER  the first meter drops off after this many answers
//   JOULIX_SIM_PRODUCT       every meter's product name (empty: none)
//   JOULIX_SIM_SERIALS       the meters' serial numbers, comma-separated, in
//                            order (an empty field: no serial number)
//   JOULIX_SIM_COMMAND_LOG   a folder: each meter appends the code of every
//                            command it receives, one decimal number a line,
//                            to NAME.commands there (NAME: its path's last part)
void seedFromEnvironment(State &s) {
    const int meters = environmentNumber("JOULIX_SIM_METERS", 1);
    const int records = environmentNumber("JOULIX_SIM_RECORDS", JOULIX_SIM_DEFAULT_RECORDS);
    const int interval = std::max(1, environmentNumber("JOULIX_SIM_INTERVAL", 1));
    for (int i = 0; i < meters; ++i) {
        auto d = defaultMeter(s);
        // The first meter keeps the default path. The others get a suffix, "/dev/hidraw-sim0-1"
        // and so on, because meters are looked up by path and so need distinct ones.
        if (i > 0) {
            char path[64];
            std::snprintf(path, sizeof path, "%s-%d", JOULIX_SIM_DEFAULT_PATH, i);
            d->path = path;
        }
        d->stream = chargingLog(records, interval);
        d->interval = interval;
        if (const char *product = std::getenv("JOULIX_SIM_PRODUCT"))
            d->product = widen(product);
        if (const char *serials = std::getenv("JOULIX_SIM_SERIALS")) {
            // The i-th comma-separated field; a meter past the list keeps the default.
            std::string list = serials;
            size_t start = 0;
            // Skips i commas. For "A,,C", meter 1 starts at offset 2 and finds the next comma
            // there too, so its serial is empty; meter 2 starts at 3 and gets "C"; meter 3 runs
            // out of commas and ends with npos.
            for (int field = 0; field < i && start != std::string::npos; ++field) {
                start = list.find(',', start);
                if (start != std::string::npos)
                    ++start;
            }
            if (start != std::string::npos) {
                const size_t end = list.find(',', start);
                d->serial = widen(list.substr(start, end == std::string::npos ? end : end - start).c_str());
            }
        }
        s.devices.push_back(std::move(d));
    }
    if (!s.devices.empty())
        s.devices.front()->unplugAfter = environmentNumber("JOULIX_SIM_UNPLUG_AFTER", -1);
    if (const char *folder = std::getenv("JOULIX_SIM_COMMAND_LOG"); folder && *folder) {
        for (auto &d : s.devices) {
            // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, so the whole path
            // becomes the name. The default path gives "hidraw-sim0.commands".
            const std::string name = d->path.substr(d->path.find_last_of('/') + 1);
            const std::string file = std::string(folder) + "/" + name + ".commands";
            // If the file cannot be opened this stays null, and hid_write then skips the logging.
            d->commandLog = std::fopen(file.c_str(), "ab"); // the same bytes on Windows
        }
    }
}

// Fills a device-information record whose strings live as long as `d`'s.
hid_device_info infoOf(const Device &d) {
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

// Copies the terminator too. The array comes from new[], and hid_free_enumeration releases it with
// delete[].
char *copyString(const std::string &text) {
    char *out = new char[text.size() + 1];
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

wchar_t *copyString(const std::wstring &text) {
    wchar_t *out = new wchar_t[text.size() + 1];
    std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// Handles one data request, with the caller holding the lock. The unplug countdown is checked
// before the stall countdown: with unplugAfter at 2, two requests pass and the third takes the
// meter off. That path fires no hot-plug callback, and the write that caused it still succeeds.
void answerDataRequest(Device &d) {
    if (d.unplugAfter == 0) {
        d.plugged = false;
        return;
    }
    if (d.unplugAfter > 0)
        --d.unplugAfter;
    if (d.stallAfter == 0)
        return;
    if (d.stallAfter > 0)
        --d.stallAfter;
    // Starts out zeroed, so whatever lies past the end of the stream reads as zero bytes. The
    // default log of 300 records is 3600 bytes: the 57th 64-byte answer carries the last 16 of
    // them and 48 zeros, and leaves the position at 3648.
    Bytes answer(static_cast<size_t>(std::max(d.answerSize, 0)), 0);
    if (d.garbage) {
        for (auto &byte : answer) {
            // A fixed generator on wrapping 32-bit arithmetic. The seed is kept in the device, so
            // later answers continue the sequence and a newly made meter repeats the same junk.
            d.junkSeed = d.junkSeed * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>((d.junkSeed >> 24) | 0x01); // never a zero byte
        }
    } else {
        for (size_t i = 0; i < answer.size() && d.position + i < d.stream.size(); ++i)
            answer[i] = d.stream[d.position + i];
        d.position += answer.size();
    }
    // There is one ready time per meter, not one per answer: a new request with a delay also holds
    // back chunks still queued from earlier ones.
    d.answerReadyNs = nowNs() + static_cast<long long>(d.answerDelayUs) * 1000;
    const size_t chunk = static_cast<size_t>(std::max(d.chunkSize, 1));
    // Queues the answer in read-sized pieces: 64 bytes with a chunk size of 24 become 24, 24 and
    // 16. An answer size of 0 queues nothing, so reads return 0.
    for (size_t at = 0; at < answer.size(); at += chunk)
        d.pending.emplace_back(answer.begin() + static_cast<long>(at),
                               answer.begin() + static_cast<long>(std::min(answer.size(), at + chunk)));
}

// Carries out a command while the caller holds the lock. A one-byte write has no report id, so its
// only byte is taken as the code. Unknown codes change nothing.
void obey(Device &d, const unsigned char *data, size_t length) {
    if (length == 0)
        return;
    // Report id first, then the command code.
    const int code = length >= 2 ? data[1] : data[0];
    switch (code) {
    case MeterProtocol::DataRequest:
        answerDataRequest(d);
        break;
    // Unread chunks are dropped along with the rewind; otherwise the next transfer would begin
    // with leftovers of this one.
    case MeterProtocol::EndTransfer:
        d.position = 0;
        d.pending.clear();
        break;
    case MeterProtocol::Erase:
        d.stream.clear();
        d.position = 0;
        d.pending.clear();
        break;
    case MeterProtocol::RecordEverySecond:
    case MeterProtocol::RecordEvery2Seconds:
    case MeterProtocol::RecordEvery4Seconds:
        // Works because the three command codes, 1, 2 and 4, are also the intervals in seconds.
        d.interval = code;
        break;
    default:
        break;
    }
}

// Calls the callbacks registered for `d` outside the lock: they may call back in.
void fireHotplug(const char *path, int event) {
    auto &s = state();
    std::vector<Callback> callbacks;
    // The callbacks get pointers into this local copy, so the strings stay valid even if a
    // callback removes or resets the meter. They are gone once fireHotplug returns.
    Device copy;
    {
        std::lock_guard lock(s.mutex);
        Device *d = find(s, path);
        if (!d)
            return;
        copy.path = d->path;
        copy.vendorId = d->vendorId;
        copy.productId = d->productId;
        copy.manufacturer = d->manufacturer;
        copy.product = d->product;
        copy.serial = d->serial;
        copy.release = d->release;
        // A vendor or product id of 0 matches any. Matches are copied out so that callbacks may
        // register and deregister while this list is being walked.
        for (const auto &c : s.callbacks)
            if ((c.events & event) && (c.vendorId == 0 || c.vendorId == d->vendorId) &&
                (c.productId == 0 || c.productId == d->productId))
                callbacks.push_back(c);
    }
    hid_device_info info = infoOf(copy);
    for (const auto &c : callbacks) {
        // A nonzero result ends the registration. The entry is looked up again by handle because
        // the list may have changed during the call; if it is already gone, nothing is erased.
        if (c.fn(c.handle, &info, event, c.userData) != 0) {
            std::lock_guard lock(s.mutex);
            std::erase_if(s.callbacks, [&c](const Callback &r) { return r.handle == c.handle; });
        }
    }
}

// Looks up a meter and runs `fn` on it under the lock, returning what `fn` returns, or -1 for an
// unknown or null path. `fn` must not call anything that locks the state, nor keep the reference
// for later.
template <typename Fn>
int withDevice(const char *path, Fn &&fn) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Device *d = find(s, path);
    if (!d)
        return -1;
    return fn(*d);
}
} // namespace

struct hid_device_ {
    // An id instead of a pointer: once the meter is removed or reset, the lookup fails cleanly and
    // the handle does not dangle.
    std::uint64_t deviceId;
    std::wstring lastError;
};

namespace {
// The device behind a handle, or nullptr (with the handle's error set) when it
// is gone or unplugged.
Device *liveDevice(State &s, hid_device *handle) {
    Device *d = findById(s, handle->deviceId);
    if (!d || !d->plugged) {
        handle->lastError = L"Device disconnected";
        return nullptr;
    }
    return d;
}
} // namespace

extern "C" {

JOULIX_SIM_API int hid_init(void) { return 0; }

// Only counts the call and reports the chosen result; meters, handles and callbacks stay as they
// are.
JOULIX_SIM_API int hid_exit(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    ++s.exitCount;
    return s.failExit ? -1 : 0;
}

// An id of 0 matches any. The list keeps the order of the meters and owns copies of its strings,
// so it stays valid after the lock is released and the meters change. Without a match the result
// is null.
JOULIX_SIM_API struct hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    hid_device_info *first = nullptr;
    // Points at the link to fill next, first `first` and then each entry's `next`, so the first
    // entry needs no special case.
    hid_device_info **tail = &first;
    for (const auto &d : s.devices) {
        if (!d->plugged || (vendor_id && vendor_id != d->vendorId) || (product_id && product_id != d->productId))
            continue;
        auto *info = new hid_device_info(infoOf(*d));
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
        // Read before the delete, since the link is part of the entry being freed.
        hid_device_info *next = devs->next;
        delete[] devs->path;
        delete[] devs->serial_number;
        delete[] devs->manufacturer_string;
        delete[] devs->product_string;
        delete devs;
        devs = next;
    }
}

JOULIX_SIM_API hid_device *hid_open_path(const char *path) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Device *d = find(s, path);
    // Checked before the set failure, so an absent meter reports cause 3 even when
    // joulix_sim_fail_opens_as chose another. The text goes to globalError because a failed open
    // leaves no handle to hold it.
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
    s.globalError.clear();
    ++d->openHandles;
    return new hid_device_{d->id, {}};
}

// Opens the first plugged meter with exactly these ids; 0 is no wildcard here, and the serial
// number is ignored. The lock is confined to the search because hid_open_path takes it again.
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
    return hid_open_path(path.c_str());
}

// The mode is ignored because reads here do not wait in either mode; the call can only fail for a
// lost meter or a set failure.
JOULIX_SIM_API int hid_set_nonblocking(hid_device *dev, int) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Device *d = liveDevice(s, dev);
    if (!d)
        return -1;
    if (d->nonblockError) {
        dev->lastError = *d->nonblockError;
        return -1;
    }
    return 0;
}

// Records, logs and obeys the write, then reports its length. A write refused with an error does
// none of these. A data request queues its answer before this returns, so the answer delay runs
// from the request, not from the end of the blocking.
JOULIX_SIM_API int hid_write(hid_device *dev, const unsigned char *data, size_t length) {
    auto &s = state();
    int written = -1;
    int blockMs = 0;
    {
        std::lock_guard lock(s.mutex);
        Device *d = liveDevice(s, dev);
        if (!d)
            return -1;
        if (d->writeError) {
            dev->lastError = *d->writeError;
            return -1;
        }
        d->writes.push_back({Bytes(data, data + length), nowNs()});
        if (d->commandLog && length > 0) {
            std::fprintf(d->commandLog, "%d\n", length >= 2 ? data[1] : data[0]);
            std::fflush(d->commandLog);
        }
        obey(*d, data, length);
        // Only the reported count shrinks: the command was already carried out in full. With
        // short_by at 1, a 65-byte write returns 64; the count stops at 0 so that it cannot look
        // like the -1 of a failure.
        written = std::max(0, static_cast<int>(length) - d->writeShortBy);
        blockMs = d->writeBlockMs;
    }
    // Blocks like a stuck USB transfer: without the lock, so the rest of the
    // meter keeps working.
    if (blockMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(blockMs));
    return written;
}

// Delivers one queued chunk per call, oldest first. The timeout is ignored: with nothing queued,
// or the answer not due yet, it returns 0 at once. A set read failure leaves the queue alone, so
// the chunks can still be read once it is lifted.
JOULIX_SIM_API int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Device *d = liveDevice(s, dev);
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
    std::memcpy(data, chunk.data(), n);
    return static_cast<int>(n);
}

JOULIX_SIM_API int hid_read(hid_device *dev, unsigned char *data, size_t length) {
    return hid_read_timeout(dev, data, length, 0);
}

// With a null handle it gives the text of the last open. The pointer leads into the stored string,
// so it is good only until that text changes or the handle is closed. An empty text is returned as
// null.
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
        // Looks up by id alone, not through liveDevice, so that closing a handle of an unplugged
        // meter still lowers its count. If the meter was removed, only the handle is freed.
        if (Device *d = findById(s, dev->deviceId))
            --d->openHandles;
    }
    delete dev;
}

JOULIX_SIM_API int hid_hotplug_register_callback(unsigned short vendor_id, unsigned short product_id, int events,
                                                 int flags, hid_hotplug_callback_fn callback, void *user_data,
                                                 hid_hotplug_callback_handle *callback_handle) {
    // Needs a callback and at least one of the two known events; otherwise nothing is registered
    // and the handle is not written.
    if (!callback || !(events & (HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED | HID_API_HOTPLUG_EVENT_DEVICE_LEFT)))
        return -1;
    auto &s = state();
    std::vector<std::string> present;
    hid_hotplug_callback_handle handle;
    {
        std::lock_guard lock(s.mutex);
        handle = s.nextCallback++;
        s.callbacks.push_back({handle, vendor_id, product_id, events, callback, user_data});
        if (flags & HID_API_HOTPLUG_ENUMERATE)
            for (const auto &d : s.devices)
                if (d->plugged)
                    present.push_back(d->path);
    }
    // Written before the arrival calls below, so a callback that runs during the registration can
    // already find its handle there.
    if (callback_handle)
        *callback_handle = handle;
    for (const auto &path : present)
        fireHotplug(path.c_str(), HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
}

JOULIX_SIM_API int hid_hotplug_deregister_callback(hid_hotplug_callback_handle callback_handle) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    const auto removed = std::erase_if(
        s.callbacks, [callback_handle](const Callback &c) { return c.handle == callback_handle; });
    return removed ? 0 : -1;
}

// --- control ----------------------------------------------------------------

JOULIX_SIM_API int joulix_sim_set_answer_delay(const char *path, int microseconds) {
    return withDevice(path, [microseconds](Device &d) {
        d.answerDelayUs = std::max(microseconds, 0);
        return 0;
    });
}

JOULIX_SIM_API void joulix_sim_reset(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.devices.clear();
    // nextDeviceId is not reset, so the new meter gets a fresh id, and this is what makes older
    // handles fail. The environment is not applied again.
    s.devices.push_back(defaultMeter(s));
    s.globalError.clear();
    s.exitCount = 0;
    s.failExit = false;
}

JOULIX_SIM_API int joulix_sim_add_device(const char *path, unsigned short vendor_id, unsigned short product_id,
                                         const char *manufacturer, const char *product) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    // A path must be new because the lookups return the first match; a second meter with the same
    // path could not be reached by it. Null names become empty strings.
    if (!path || find(s, path))
        return -1;
    auto d = std::make_unique<Device>();
    d->id = s.nextDeviceId++;
    d->path = path;
    d->vendorId = vendor_id;
    d->productId = product_id;
    d->manufacturer = widen(manufacturer);
    d->product = widen(product);
    s.devices.push_back(std::move(d));
    return 0;
}

JOULIX_SIM_API int joulix_sim_remove_device(const char *path) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    const auto removed =
        std::erase_if(s.devices, [path](const std::unique_ptr<Device> &d) { return path && d->path == path; });
    return removed ? 0 : -1;
}

// The state changes first and the lock is released before fireHotplug, which locks again. A
// callback therefore already sees the meter as plugged. Plugging one that is already plugged fires
// the callbacks again.
JOULIX_SIM_API int joulix_sim_plug(const char *path) {
    if (withDevice(path, [](Device &d) {
            d.plugged = true;
            return 0;
        }) != 0)
        return -1;
    fireHotplug(path, HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
}

JOULIX_SIM_API int joulix_sim_unplug(const char *path) {
    if (withDevice(path, [](Device &d) {
            d.plugged = false;
            // Unread answers are lost with the connection, while the log and its position are
            // kept, so after plugging in again the transfer goes on from where it was.
            d.pending.clear();
            return 0;
        }) != 0)
        return -1;
    fireHotplug(path, HID_API_HOTPLUG_EVENT_DEVICE_LEFT);
    return 0;
}

// Copies the bytes, so the caller may free them afterwards. Answers queued from the old stream are
// dropped, and the length need not be a multiple of the record size.
JOULIX_SIM_API int joulix_sim_set_stream(const char *path, const unsigned char *bytes, size_t length) {
    return withDevice(path, [&](Device &d) {
        d.stream.assign(bytes, bytes + length);
        d.position = 0;
        d.pending.clear();
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_load_log(const char *path, int count, int interval_s) {
    return withDevice(path, [&](Device &d) {
        d.stream = chargingLog(count, std::max(interval_s, 1));
        d.position = 0;
        d.pending.clear();
        return 0;
    });
}

JOULIX_SIM_API void joulix_sim_encode_record(double voltage, double current, float energy, unsigned short time,
                                             unsigned char out[12]) {
    encodeRecord(voltage, current, energy, time, out);
}

// Gives 0 for an unknown path, the same as for a meter that is rewound.
JOULIX_SIM_API size_t joulix_sim_stream_position(const char *path) {
    size_t position = 0;
    withDevice(path, [&](Device &d) {
        position = d.position;
        return 0;
    });
    return position;
}

JOULIX_SIM_API int joulix_sim_set_stalled(const char *path, int after_answers) {
    return withDevice(path, [&](Device &d) {
        // Negative values all become -1, the value the countdown leaves alone. Chunks queued
        // before a stall can still be read.
        d.stallAfter = after_answers < 0 ? -1 : after_answers;
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_set_answer(const char *path, int size, int chunk, int garbage) {
    return withDevice(path, [&](Device &d) {
        d.answerSize = std::max(size, 0);
        d.chunkSize = std::max(chunk, 1);
        d.garbage = garbage != 0;
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_fail_writes(const char *path, const char *error) {
    return withDevice(path, [&](Device &d) {
        d.writeError = errorOrNone(error);
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_fail_reads(const char *path, const char *error) {
    return withDevice(path, [&](Device &d) {
        d.readError = errorOrNone(error);
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_fail_opens(const char *path, const char *error) {
    return joulix_sim_fail_opens_as(path, error, 0);
}

JOULIX_SIM_API int joulix_sim_fail_opens_as(const char *path, const char *error, int cause) {
    return withDevice(path, [&](Device &d) {
        d.openError = errorOrNone(error);
        d.openCause = cause;
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_fail_nonblocking(const char *path, const char *error) {
    return withDevice(path, [&](Device &d) {
        d.nonblockError = errorOrNone(error);
        return 0;
    });
}

// The two settings are independent and negative values count as 0. The blocking happens without
// the lock, so other threads can use the meter meanwhile.
JOULIX_SIM_API int joulix_sim_set_write_behaviour(const char *path, int short_by, int block_ms) {
    return withDevice(path, [&](Device &d) {
        d.writeShortBy = std::max(short_by, 0);
        d.writeBlockMs = std::max(block_ms, 0);
        return 0;
    });
}

JOULIX_SIM_API void joulix_sim_fail_exit(int fail) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.failExit = fail != 0;
}

JOULIX_SIM_API int joulix_sim_write_count(const char *path) {
    return withDevice(path, [](Device &d) { return static_cast<int>(d.writes.size()); });
}

// Copies at most `capacity` bytes but returns the full length of the write, so a larger result
// tells the caller it was cut: 65 bytes with a capacity of 16 copy 16 and return 65. A bad index
// gives -1.
JOULIX_SIM_API int joulix_sim_write_at(const char *path, int index, unsigned char *out, size_t capacity) {
    return withDevice(path, [&](Device &d) {
        if (index < 0 || static_cast<size_t>(index) >= d.writes.size())
            return -1;
        const Bytes &bytes = d.writes[static_cast<size_t>(index)].bytes;
        std::memcpy(out, bytes.data(), std::min(capacity, bytes.size()));
        return static_cast<int>(bytes.size());
    });
}

JOULIX_SIM_API long long joulix_sim_write_time_ns(const char *path, int index) {
    // Stays -1 for an unknown path as well as for an index out of range.
    long long time = -1;
    withDevice(path, [&](Device &d) {
        if (index >= 0 && static_cast<size_t>(index) < d.writes.size())
            time = d.writes[static_cast<size_t>(index)].timeNs;
        return 0;
    });
    return time;
}

JOULIX_SIM_API int joulix_sim_clear_writes(const char *path) {
    return withDevice(path, [](Device &d) {
        d.writes.clear();
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_interval(const char *path) {
    return withDevice(path, [](Device &d) { return d.interval; });
}

// Counts opens minus closes for this meter. Unplugging does not lower it, so a handle left open
// across an unplug still shows.
JOULIX_SIM_API int joulix_sim_open_handles(const char *path) {
    return withDevice(path, [](Device &d) { return d.openHandles; });
}

JOULIX_SIM_API int joulix_sim_exit_count(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.exitCount;
}

JOULIX_SIM_API int joulix_sim_hotplug_callback_count(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.callbacks.size());
}

} // extern "C"

namespace {
// The first load starts like a fresh meter, shaped by the environment.
struct Init {
    // Runs when the library is loaded, so the environment is read then and not at the first hidapi
    // call; changes the process makes to the variables afterwards have no effect.
    Init() { state(); }
} init;
} // namespace
