// SPDX-License-Identifier: MIT
#pragma once

// Inside the simulated meter (not exported): the meters on the simulated bus,
// what each does with the commands it is sent, and the shared state the hidapi
// functions (hidapi_interface.cpp) and the control functions
// (control_interface.cpp) work on, under one lock.

#include "meter/hidapi_abi.h"
#include "protocol/meter_protocol.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Sim {
using Bytes = std::vector<unsigned char>;

constexpr int kReportSize = MeterProtocol::ReportSize;

struct Write {
    Bytes bytes;
    long long timeNs;
};

struct SimulatedMeter {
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
    size_t position = 0;
    int interval = 1;
    std::deque<Bytes> pending; // answers waiting to be read, in chunks

    int answerSize = kReportSize;
    int chunkSize = kReportSize;
    bool garbage = false;
    int stallAfter = -1;
    int unplugAfter = -1; // answers left before the meter drops off the bus
    std::uint32_t junkSeed = 0x2545f491;

    int writeShortBy = 0;
    int writeBlockMs = 0;
    int answerDelayUs = 0;       // a request's answer is readable this long after it
    int holdEraseMs = 0;         // an erase waits this long before it is obeyed
    long long answerReadyNs = 0; // when the last answer becomes readable
    std::optional<std::wstring> writeError;
    std::optional<std::wstring> readError;
    std::optional<std::wstring> openError;
    int openCause = 0;
    std::optional<std::wstring> nonblockError;

    std::vector<Write> writes;
    int openHandles = 0;
    // Live mode (live_meters.h): when its log began on the shared clock,
    // and what makes its records its own.
    long long logStartMs = 0;
    int seed = 0;
    bool toldPlugged = true; // what this process's hot-plug callbacks last heard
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

struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<SimulatedMeter>> devices;
    std::vector<Callback> callbacks;
    std::uint64_t nextDeviceId = 1;
    hid_hotplug_callback_handle nextCallback = 1;
    std::wstring globalError;
    int exitCount = 0;
    bool failExit = false;
    std::string liveFile; // JOULIX_SIM_LIVE: see live_meters.h
    bool watchingPlugs = false;
};

// The one state of the loaded library; the first call seeds it from the
// environment.
State &state();

std::wstring widen(const char *text);
std::optional<std::wstring> errorOrNone(const char *text);
long long nowNs();

SimulatedMeter *find(State &s, const char *path);
SimulatedMeter *findById(State &s, std::uint64_t id);

void encodeRecord(double voltage, double current, float energy, unsigned short time, unsigned char *out);
// The log of a phone charging (see joulix_sim_load_log).
Bytes chargingLog(int count, int interval);
// The meter every reset starts with.
std::unique_ptr<SimulatedMeter> defaultMeter(State &s);
// The meters the environment asks for (see simulated_meter.cpp), in the
// live mode's file when there is one.
void seedMeters(State &s);

// What the meter does with a command written to it.
void obey(SimulatedMeter &d, const unsigned char *data, size_t length);

// Tells the hot-plug callbacks registered for the device at `path` about
// `event` (hidapi_interface.cpp).
void fireHotplug(const char *path, int event);

// Runs `fn` on the device at `path` under the lock; -1 for an unknown path.
template <typename Fn>
int withDevice(const char *path, Fn &&fn) {
    auto &s = state();
    std::lock_guard lock(s.mutex);
    SimulatedMeter *d = find(s, path);
    if (!d)
        return -1;
    return fn(*d);
}
} // namespace Sim
