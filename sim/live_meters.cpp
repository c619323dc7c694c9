// SPDX-License-Identifier: MIT
#include "live_meters.h"

#include "joulix_sim.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

namespace Sim::Live {
namespace {
// What the shared file holds of one meter, one line each:
// "path plugged interval logStartMs seed serial" (serial "-" for none).
struct Entry {
    std::string path;
    bool plugged = true;
    int interval = 1;
    long long logStartMs = 0;
    int seed = 0;
    std::string serial;
};

// The shared file, opened and locked against every other process until
// it goes out of scope.
class LockedFile {
public:
    // Waits until no other process holds the lock. If opening or locking fails, the object still
    // exists but ok() is false, so callers check ok() before read() or write().
    explicit LockedFile(const std::string &path) {
#ifdef _WIN32
        // The share flags let other processes open the file while it is in use here, so they wait
        // at the lock instead of failing to open it.
        _handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (_handle == INVALID_HANDLE_VALUE)
            return;
        OVERLAPPED whole{};
        _locked = LockFileEx(_handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
#else
        // A flock lock belongs to the open file description, so a descriptor inherited through
        // exec would keep the lock alive. O_CLOEXEC prevents that.
        _fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (_fd < 0)
            return;
        // A signal can interrupt the wait, which is then taken up again. Any other error gives up
        // with _locked still false.
        while (::flock(_fd, LOCK_EX) != 0)
            if (errno != EINTR)
                return;
        _locked = true;
#endif
    }
    ~LockedFile() {
#ifdef _WIN32
        if (_handle != INVALID_HANDLE_VALUE) {
            if (_locked) {
                OVERLAPPED whole{};
                UnlockFileEx(_handle, 0, MAXDWORD, MAXDWORD, &whole);
            }
            CloseHandle(_handle);
        }
#else
        if (_fd >= 0)
            ::close(_fd); // drops the lock
#endif
    }
    LockedFile(const LockedFile &) = delete;
    LockedFile &operator=(const LockedFile &) = delete;

    bool ok() const { return _locked; }

    std::string read() {
        std::string text;
        char buffer[4096];
#ifdef _WIN32
        SetFilePointer(_handle, 0, nullptr, FILE_BEGIN);
        DWORD n = 0;
        while (ReadFile(_handle, buffer, sizeof buffer, &n, nullptr) && n > 0)
            text.append(buffer, n);
#else
        ::lseek(_fd, 0, SEEK_SET);
        ssize_t n;
        while ((n = ::read(_fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
#endif
        return text;
    }

    void write(const std::string &text) {
#ifdef _WIN32
        // SetEndOfFile cuts at the current pointer, and read() has left that at the end, so the
        // rewind must come first.
        SetFilePointer(_handle, 0, nullptr, FILE_BEGIN);
        SetEndOfFile(_handle);
        DWORD n = 0;
        WriteFile(_handle, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
#else
        // ftruncate does not move the offset that read() left at the old end. Without the rewind
        // below, the new text would follow a run of zero bytes.
        if (::ftruncate(_fd, 0) != 0)
            return;
        ::lseek(_fd, 0, SEEK_SET);
        // A single ::write may take fewer bytes than it was offered, so the loop goes on from what
        // has been accepted.
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(_fd, text.data() + done, text.size() - done);
            if (n <= 0)
                return;
            done += static_cast<size_t>(n);
        }
#endif
    }

private:
#ifdef _WIN32
    HANDLE _handle = INVALID_HANDLE_VALUE;
#else
    int _fd = -1;
#endif
    bool _locked = false;
};

// A line with fewer than six fields, or with text where a number belongs, is skipped without
// affecting the others. Empty text gives an empty list, which attach() takes as a new file.
std::vector<Entry> parse(const std::string &text) {
    std::vector<Entry> entries;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        Entry e;
        int plugged = 1;
        if (!(fields >> e.path >> plugged >> e.interval >> e.logStartMs >> e.seed >> e.serial))
            continue;
        e.plugged = plugged != 0;
        if (e.serial == "-")
            e.serial.clear();
        entries.push_back(e);
    }
    return entries;
}

// Keeps ASCII and turns each other wchar_t into '?', which leaves one byte per character in the
// file.
std::string narrow(const std::wstring &text) {
    std::string out;
    for (const wchar_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The inverse of parse(). The "-" stands in for an empty serial because >> cannot read an empty
// field, and parse() would then drop the whole line.
std::string format(const std::vector<Entry> &entries) {
    std::ostringstream out;
    for (const Entry &e : entries)
        out << e.path << ' ' << (e.plugged ? 1 : 0) << ' ' << e.interval << ' ' << e.logStartMs << ' ' << e.seed << ' '
            << (e.serial.empty() ? std::string("-") : e.serial) << '\n';
    return out.str();
}

Entry entryOf(const SimulatedMeter &d) {
    // The values are matched to Entry's fields by position, so this list must follow the order in
    // which Entry declares them.
    return Entry{d.path, d.plugged, d.interval, d.logStartMs, d.seed, narrow(d.serial)};
}

// A meter's log at `now`: records at interval, 2 × interval, … since its log
// began, with values of their own clock time (two logs never begin alike).
Bytes liveLog(const SimulatedMeter &d, long long now) {
    const int count = recordsLogged(d, now);
    Bytes log(static_cast<size_t>(count) * 12);
    double energy = 0.0;
    // Clock seconds, not seconds into the log, drive the curves below. The same start, interval
    // and seed therefore give the same records each time, and a longer log only adds to the end.
    const double startS = static_cast<double>(d.logStartMs) / 1000.0;
    for (int k = 1; k <= count; ++k) {
        const double t = startS + static_cast<double>(k * d.interval);
        // The seed shifts the phase, so meters sharing a clock differ. The current stays between
        // 0.13 and 0.77 A.
        const double current = 0.45 + 0.3 * std::sin(t / 300.0 + d.seed) + 0.02 * std::sin(t / 7.0);
        const double voltage = 5.05 + 0.03 * std::sin(t / 61.0 + 0.5 * d.seed);
        // A running total in joules (volts × amperes × seconds), so the loop has to start from the
        // first record even when only the last ones are new.
        energy += voltage * current * d.interval;
        encodeRecord(voltage, current, static_cast<float>(energy), static_cast<unsigned short>(k * d.interval),
                     log.data() + static_cast<size_t>(k - 1) * 12);
    }
    return log;
}

// The position moves on with each regular answer and returns to 0 at the end of a transfer or an
// erase. Garbage answers leave it alone, which is why the pending chunks are checked too.
bool transferring(const SimulatedMeter &d) {
    return d.position > 0 || !d.pending.empty();
}

// Adds and updates meters but removes none; attach() does the removing.
void apply(State &s, const std::vector<Entry> &entries, long long now) {
    for (const Entry &e : entries) {
        SimulatedMeter *d = find(s, e.path.c_str());
        if (!d) {
            auto made = defaultMeter(s);
            made->path = e.path;
            // The pointer stays good after the move, since only ownership of the heap object
            // passes to the list.
            d = made.get();
            s.devices.push_back(std::move(made));
        }
        // Must be worked out before the assignments below overwrite the old values.
        const bool sameLog = d->logStartMs == e.logStartMs && d->interval == e.interval && d->seed == e.seed;
        d->plugged = e.plugged;
        d->interval = e.interval;
        d->logStartMs = e.logStartMs;
        d->seed = e.seed;
        d->serial = widen(e.serial.c_str());
        // Uses the interval and start just taken from the file. At 2 s per record, a log begun 10
        // s ago has 5 records, or 60 bytes; at 12 s it needs 72 and is rebuilt.
        const bool grown = d->stream.size() != static_cast<size_t>(recordsLogged(*d, now)) * 12;
        // Replacing the stream during a download would mix two logs in one transfer. Growth missed
        // meanwhile is found by size in the first pass after the transfer ends.
        if (!transferring(*d) && (!sameLog || grown)) {
            d->stream = liveLog(*d, now);
            d->position = 0;
        }
    }
}
} // namespace

bool enabled(const State &s) {
    return !s.liveFile.empty();
}

long long nowMs() {
    // The file is read afresh on each call, so changing it moves the clock of a running process.
    // If it cannot be opened or does not begin with a number, the system clock is used.
    if (const char *file = std::getenv("JOULIX_CLOCK_FILE"); file && *file) {
        if (std::FILE *f = std::fopen(file, "rb")) {
            char text[64] = {};
            // Reading one byte less than the buffer holds keeps a terminating zero for strtoll.
            const size_t n = std::fread(text, 1, sizeof text - 1, f);
            std::fclose(f);
            char *end = nullptr;
            const long long ms = std::strtoll(text, &end, 10);
            if (n > 0 && end != text)
                return ms;
        }
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int recordsLogged(const SimulatedMeter &d, long long now) {
    // An interval below 1 counts as 1, which also rules out a division by zero.
    const long long step = static_cast<long long>(std::max(d.interval, 1)) * 1000;
    // Only completed intervals count: 7500 ms at 2 s per record gives 3. A start at or after `now`
    // gives 0.
    const long long logged = now > d.logStartMs ? (now - d.logStartMs) / step : 0;
    // The cap is applied before narrowing to int. At 1 s per record the log stops growing after
    // 2500 s.
    return static_cast<int>(std::min<long long>(logged, kCapacity));
}

void attach(State &s, int initialRecords) {
    // Held from the read to the write, so of several processes starting together only one finds
    // the file empty and fills it.
    LockedFile file(s.liveFile);
    if (!file.ok())
        return;
    const long long now = nowMs();
    std::vector<Entry> entries = parse(file.read());
    if (entries.empty()) {
        int seed = 1;
        for (auto &d : s.devices) {
            d->seed = seed++;
            // Dates the start back so that recordsLogged() gives the requested count at once: 300
            // records at 2 s put it 600000 ms before now.
            d->logStartMs = now - static_cast<long long>(initialRecords) * d->interval * 1000;
            entries.push_back(entryOf(*d));
        }
        file.write(format(entries));
    }
    // The file says which meters there are.
    std::erase_if(s.devices, [&entries](const std::unique_ptr<SimulatedMeter> &d) {
        return std::none_of(entries.begin(), entries.end(), [&d](const Entry &e) { return e.path == d->path; });
    });
    apply(s, entries, now);
    // The state at load is not news, so watchPlugs() reports only what changes from here on.
    for (auto &d : s.devices)
        d->toldPlugged = d->plugged;
}

void sync(State &s) {
    if (!enabled(s))
        return;
    LockedFile file(s.liveFile);
    if (file.ok())
        apply(s, parse(file.read()), nowMs());
}

// Reads, changes and writes under one file lock and replaces only this meter's line, so what other
// processes stored for other meters survives. Set the meter's fields before calling.
void store(State &s, SimulatedMeter &d) {
    if (!enabled(s))
        return;
    LockedFile file(s.liveFile);
    if (!file.ok())
        return;
    std::vector<Entry> entries = parse(file.read());
    const auto it = std::find_if(entries.begin(), entries.end(), [&d](const Entry &e) { return e.path == d.path; });
    if (it != entries.end())
        *it = entryOf(d);
    else
        entries.push_back(entryOf(d));
    file.write(format(entries));
    // The log follows the new start or interval at once. After an erase, obey() has already reset
    // the transfer, so the meter gets a fresh log here.
    if (!transferring(d))
        d.stream = liveLog(d, nowMs());
}

void watchPlugs(State &s) {
    // The caller's lock guards this flag, so two callers cannot both start a thread.
    if (!enabled(s) || s.watchingPlugs)
        return;
    s.watchingPlugs = true;
    // Never joined: the state outlives every caller, and so does this.
    std::thread([&s] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // Changes are collected under the lock and told after its release, because a callback
            // that calls back into the library would block on the non-recursive mutex. Paths are
            // copied since a meter may be gone by then.
            std::vector<std::pair<std::string, int>> changes;
            {
                std::lock_guard lock(s.mutex);
                sync(s);
                for (auto &d : s.devices)
                    if (d->plugged != d->toldPlugged) {
                        // Marked while still locked, so a change is told once. A meter unplugged
                        // and replugged between two passes goes unreported.
                        d->toldPlugged = d->plugged;
                        changes.emplace_back(d->path, d->plugged ? HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED
                                                                 : HID_API_HOTPLUG_EVENT_DEVICE_LEFT);
                    }
            }
            for (const auto &[path, event] : changes)
                fireHotplug(path.c_str(), event);
        }
    }).detach();
}
} // namespace Sim::Live
