// SPDX-License-Identifier: MIT
// The control functions tests call to shape the simulated meters (joulix_sim.h).
#include "joulix_sim.h"

#include "live_meters.h"
#include "simulated_meter.h"

#include <algorithm>
#include <cstring>

using namespace Sim;

extern "C" {

// Negative delays are stored as 0.
JOULIX_SIM_API int joulix_sim_set_answer_delay(const char *path, int microseconds) {
    return withDevice(path, [microseconds](SimulatedMeter &d) {
        d.answerDelayUs = std::max(microseconds, 0);
        return 0;
    });
}

// Leaves one meter, the default one, in place of the former ones, and an empty global error. It
// calls no hot-plug callbacks, and error texts kept in open handles are untouched.
JOULIX_SIM_API void joulix_sim_reset(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.devices.clear();
    s.devices.push_back(defaultMeter(s));
    s.globalError.clear();
    s.exitCount = 0;
    s.failExit = false;
}

// The path is the key by which the other control functions find a meter, so a null path or one
// already in use is refused with -1 and nothing changes. No arrival event is sent from here;
// joulix_sim_plug does that.
JOULIX_SIM_API int joulix_sim_add_device(const char *path, unsigned short vendor_id, unsigned short product_id,
                                         const char *manufacturer, const char *product) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    if (!path || find(s, path))
        return -1;
    auto d = std::make_unique<SimulatedMeter>();
    // Handles remember this id rather than the path, so a meter added under the path of a removed
    // one does not take over the old handles.
    d->id = s.nextDeviceId++;
    d->path = path;
    d->vendorId = vendor_id;
    d->productId = product_id;
    d->manufacturer = widen(manufacturer);
    d->product = widen(product);
    s.devices.push_back(std::move(d));
    return 0;
}

// Sends no departure event. Handles still open on the meter stay allocated, but their next call
// finds no meter and fails as disconnected.
JOULIX_SIM_API int joulix_sim_remove_device(const char *path) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    // The test for null comes first because comparing a std::string with a null pointer is
    // undefined; a null path matches no meter and gives -1.
    const auto removed =
        std::erase_if(s.devices, [path](const std::unique_ptr<SimulatedMeter> &d) { return path && d->path == path; });
    return removed ? 0 : -1;
}

// The state is changed first and the event sent afterwards, so a callback that lists or opens the
// meter already finds it plugged. There is no check for a meter that was plugged before: the event
// is sent again.
JOULIX_SIM_API int joulix_sim_plug(const char *path) {
    if (withDevice(path, [](SimulatedMeter &d) {
            d.plugged = true;
            d.toldPlugged = true;
            Live::store(state(), d);
            return 0;
        }) != 0)
        return -1;
    // Sent after withDevice has returned, because fireHotplug takes the state's lock itself.
    fireHotplug(path, HID_API_HOTPLUG_EVENT_DEVICE_ARRIVED);
    return 0;
}

JOULIX_SIM_API int joulix_sim_unplug(const char *path) {
    if (withDevice(path, [](SimulatedMeter &d) {
            d.plugged = false;
            d.toldPlugged = false;
            // Answers queued before the unplug must not come out of a read after the next plug.
            // The stream and its position are kept.
            d.pending.clear();
            Live::store(state(), d);
            return 0;
        }) != 0)
        return -1;
    fireHotplug(path, HID_API_HOTPLUG_EVENT_DEVICE_LEFT);
    return 0;
}

// Copies the bytes, so the caller may free them afterwards. Going back to position 0 and dropping
// the queued answers keeps pieces of the former stream out of later reads.
JOULIX_SIM_API int joulix_sim_set_stream(const char *path, const unsigned char *bytes, size_t length) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.stream.assign(bytes, bytes + length);
        d.position = 0;
        d.pending.clear();
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_load_log(const char *path, int count, int interval_s) {
    return withDevice(path, [&](SimulatedMeter &d) {
        // The interval is at least 1 second: 0 or -5 gives a log with an interval of 1.
        d.stream = chargingLog(count, std::max(interval_s, 1));
        d.position = 0;
        d.pending.clear();
        return 0;
    });
}

// Needs no meter and takes no lock. The size in the parameter is not enforced by the language: the
// caller must provide 12 writable bytes.
JOULIX_SIM_API void joulix_sim_encode_record(double voltage, double current, float energy, unsigned short time,
                                             unsigned char out[12]) {
    encodeRecord(voltage, current, energy, time, out);
}

// The position comes out through the captured variable and the result of withDevice is dropped, so
// an unknown path gives 0, just like a stream not yet read.
JOULIX_SIM_API size_t joulix_sim_stream_position(const char *path) {
    size_t position = 0;
    withDevice(path, [&](SimulatedMeter &d) {
        position = d.position;
        return 0;
    });
    return position;
}

JOULIX_SIM_API int joulix_sim_set_stalled(const char *path, int after_answers) {
    return withDevice(path, [&](SimulatedMeter &d) {
        // All negative values become -1, while 0 is kept as a count of its own.
        d.stallAfter = after_answers < 0 ? -1 : after_answers;
        return 0;
    });
}

// A size of 0 is allowed, but a chunk is at least 1 byte: size -1 and chunk 0 are stored as 0 and
// 1.
JOULIX_SIM_API int joulix_sim_set_answer(const char *path, int size, int chunk, int garbage) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.answerSize = std::max(size, 0);
        d.chunkSize = std::max(chunk, 1);
        d.garbage = garbage != 0;
        return 0;
    });
}

// The error stays until it is set again. While it is set, hid_write returns -1 before it records
// or obeys anything.
JOULIX_SIM_API int joulix_sim_fail_writes(const char *path, const char *error) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.writeError = errorOrNone(error);
        return 0;
    });
}

// hid_read_timeout looks at this error before the queue, so answers already waiting stay there and
// can be read once the error is lifted.
JOULIX_SIM_API int joulix_sim_fail_reads(const char *path, const char *error) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.readError = errorOrNone(error);
        return 0;
    });
}

// Cause 0 stands for the general input/output failure.
JOULIX_SIM_API int joulix_sim_fail_opens(const char *path, const char *error) {
    return joulix_sim_fail_opens_as(path, error, 0);
}

// The cause is stored unchecked; leaveSystemError turns values outside 0 to 3 into the general
// failure. An unplugged meter is reported as not found before this error is considered.
JOULIX_SIM_API int joulix_sim_fail_opens_as(const char *path, const char *error, int cause) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.openError = errorOrNone(error);
        d.openCause = cause;
        return 0;
    });
}

JOULIX_SIM_API int joulix_sim_fail_nonblocking(const char *path, const char *error) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.nonblockError = errorOrNone(error);
        return 0;
    });
}

// Neither setting stops the command: the meter obeys all the bytes, then the wait runs, and only
// the returned count is reduced.
JOULIX_SIM_API int joulix_sim_set_write_behaviour(const char *path, int short_by, int block_ms) {
    return withDevice(path, [&](SimulatedMeter &d) {
        d.writeShortBy = std::max(short_by, 0);
        d.writeBlockMs = std::max(block_ms, 0);
        return 0;
    });
}

// A failing hid_exit is still counted in joulix_sim_exit_count.
JOULIX_SIM_API void joulix_sim_fail_exit(int fail) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.failExit = fail != 0;
}

// Counts the writes that reached the meter; those refused by a set error or a disconnected meter
// leave no entry.
JOULIX_SIM_API int joulix_sim_write_count(const char *path) {
    return withDevice(path, [](SimulatedMeter &d) { return static_cast<int>(d.writes.size()); });
}

// Index 0 is the oldest write since the last clearing. The full length is returned even if less
// was copied: a 65-byte write read with a capacity of 8 copies 8 bytes and returns 65, so the
// caller can notice the cut.
JOULIX_SIM_API int joulix_sim_write_at(const char *path, int index, unsigned char *out, size_t capacity) {
    return withDevice(path, [&](SimulatedMeter &d) {
        if (index < 0 || static_cast<size_t>(index) >= d.writes.size())
            return -1;
        const Bytes &bytes = d.writes[static_cast<size_t>(index)].bytes;
        std::memcpy(out, bytes.data(), std::min(capacity, bytes.size()));
        return static_cast<int>(bytes.size());
    });
}

// Gives -1 for an unknown path or an index out of range. The time is taken when the meter obeys,
// so after any held erase.
JOULIX_SIM_API long long joulix_sim_write_time_ns(const char *path, int index) {
    long long time = -1;
    withDevice(path, [&](SimulatedMeter &d) {
        if (index >= 0 && static_cast<size_t>(index) < d.writes.size())
            time = d.writes[static_cast<size_t>(index)].timeNs;
        return 0;
    });
    return time;
}

JOULIX_SIM_API int joulix_sim_clear_writes(const char *path) {
    return withDevice(path, [](SimulatedMeter &d) {
        d.writes.clear();
        return 0;
    });
}

// Replaces all meters by the seeded ones and returns how many there are. A null or empty file name
// is refused before anything is touched.
JOULIX_SIM_API int joulix_sim_live_use(const char *file) {
    if (!file || !*file)
        return -1;
    auto &s = state();
    std::lock_guard lock(s.mutex);
    s.liveFile = file;
    s.devices.clear();
    seedMeters(s);
    return static_cast<int>(s.devices.size());
}

// Takes the lock itself so that the sync comes before the lookup: the pointer is then from the
// list as synced. An unknown path gives -1.
JOULIX_SIM_API int joulix_sim_live_records(const char *path) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Live::sync(s);
    SimulatedMeter *d = find(s, path);
    return d ? Live::recordsLogged(*d, Live::nowMs()) : -1;
}

JOULIX_SIM_API long long joulix_sim_live_log_start_ms(const char *path) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    Live::sync(s);
    SimulatedMeter *d = find(s, path);
    return d ? d->logStartMs : -1;
}

JOULIX_SIM_API int joulix_sim_interval(const char *path) {
    return withDevice(path, [](SimulatedMeter &d) { return d.interval; });
}

// Raised by hid_open_path and lowered by hid_close, also while the meter is unplugged: two opens
// and one close leave 1.
JOULIX_SIM_API int joulix_sim_open_handles(const char *path) {
    return withDevice(path, [](SimulatedMeter &d) { return d.openHandles; });
}

JOULIX_SIM_API int joulix_sim_exit_count(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return s.exitCount;
}

// Also falls when a callback ends its own registration by returning non-zero.
JOULIX_SIM_API int joulix_sim_hotplug_callback_count(void) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    return static_cast<int>(s.callbacks.size());
}

} // extern "C"
