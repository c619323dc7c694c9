// SPDX-License-Identifier: MIT
// The simulated meters themselves: their logs, how they answer the data
// request, the faults they can be told to show, and the environment that
// shapes them when the library is loaded.
#include "simulated_meter.h"

#include "joulix_sim.h"
#include "live_meters.h"
#include "protocol/record_encoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Sim {

State &state() {
    static State *s = [] {
        auto *fresh = new State(); // outlives every caller
        seedMeters(*fresh);
        return fresh;
    }();
    return *s;
}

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
        for (int i = 0; i < extra && (*p & 0xc0) == 0x80; ++i, ++p)
            cp = (cp << 6) | (*p & 0x3f);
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

std::optional<std::wstring> errorOrNone(const char *text) {
    if (!text)
        return std::nullopt;
    return widen(text);
}

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SimulatedMeter *find(State &s, const char *path) {
    if (!path)
        return nullptr;
    for (auto &d : s.devices)
        if (d->path == path)
            return d.get();
    return nullptr;
}

SimulatedMeter *findById(State &s, std::uint64_t id) {
    for (auto &d : s.devices)
        if (d->id == id)
            return d.get();
    return nullptr;
}

void encodeRecord(double voltage, double current, float energy, unsigned short time, unsigned char *out) {
    RecordEncoder::encode(voltage, current, energy, time, out);
}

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

std::unique_ptr<SimulatedMeter> defaultMeter(State &s) {
    auto d = std::make_unique<SimulatedMeter>();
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

namespace {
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
//   JOULIX_SIM_LIVE          a file: the live mode (live_meters.h); the meters
//                            hold JOULIX_SIM_RECORDS records on the clock of
//                            JOULIX_CLOCK_FILE when the file is made
//   JOULIX_SIM_ANSWER_DELAY_US  each answer is readable this long after its
//                            request (a slow meter)
//   JOULIX_SIM_HOLD_ERASE_MS an erase is held this long before the meter
//                            obeys it (a process killed meanwhile never erased)
//   JOULIX_SIM_COMMAND_LOG   a folder: each meter appends the code of every
//                            command it receives, one decimal number a line,
//                            to NAME.commands there (NAME: its path's last part)
} // namespace

void seedMeters(State &s) {
    const int meters = environmentNumber("JOULIX_SIM_METERS", 1);
    const int records = environmentNumber("JOULIX_SIM_RECORDS", JOULIX_SIM_DEFAULT_RECORDS);
    const int interval = std::max(1, environmentNumber("JOULIX_SIM_INTERVAL", 1));
    for (int i = 0; i < meters; ++i) {
        auto d = defaultMeter(s);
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
    for (auto &d : s.devices) {
        d->answerDelayUs = environmentNumber("JOULIX_SIM_ANSWER_DELAY_US", 0);
        d->holdEraseMs = environmentNumber("JOULIX_SIM_HOLD_ERASE_MS", 0);
    }
    if (const char *live = std::getenv("JOULIX_SIM_LIVE"); live && *live && s.liveFile.empty())
        s.liveFile = live;
    if (!s.liveFile.empty())
        Live::attach(s, records);
    if (!s.devices.empty())
        s.devices.front()->unplugAfter = environmentNumber("JOULIX_SIM_UNPLUG_AFTER", -1);
    if (const char *folder = std::getenv("JOULIX_SIM_COMMAND_LOG"); folder && *folder) {
        for (auto &d : s.devices) {
            const std::string name = d->path.substr(d->path.find_last_of('/') + 1);
            const std::string file = std::string(folder) + "/" + name + ".commands";
            d->commandLog = std::fopen(file.c_str(), "ab"); // the same bytes on Windows
        }
    }
}

namespace {
void answerDataRequest(SimulatedMeter &d) {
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
    Bytes answer(static_cast<size_t>(std::max(d.answerSize, 0)), 0);
    if (d.garbage) {
        for (auto &byte : answer) {
            d.junkSeed = d.junkSeed * 1664525u + 1013904223u;
            byte = static_cast<unsigned char>((d.junkSeed >> 24) | 0x01); // never a zero byte
        }
    } else {
        for (size_t i = 0; i < answer.size() && d.position + i < d.stream.size(); ++i)
            answer[i] = d.stream[d.position + i];
        d.position += answer.size();
    }
    d.answerReadyNs = nowNs() + static_cast<long long>(d.answerDelayUs) * 1000;
    const size_t chunk = static_cast<size_t>(std::max(d.chunkSize, 1));
    for (size_t at = 0; at < answer.size(); at += chunk)
        d.pending.emplace_back(answer.begin() + static_cast<long>(at),
                               answer.begin() + static_cast<long>(std::min(answer.size(), at + chunk)));
}
} // namespace

void obey(SimulatedMeter &d, const unsigned char *data, size_t length) {
    if (length == 0)
        return;
    // Report id first, then the command code.
    const int code = length >= 2 ? data[1] : data[0];
    switch (code) {
    case MeterProtocol::DataRequest:
        answerDataRequest(d);
        break;
    case MeterProtocol::EndTransfer:
        d.position = 0;
        d.pending.clear();
        break;
    case MeterProtocol::Erase:
        d.stream.clear();
        d.position = 0;
        d.pending.clear();
        // A live meter logs again from now on.
        d.logStartMs = Live::nowMs();
        Live::store(state(), d);
        break;
    case MeterProtocol::RecordEverySecond:
    case MeterProtocol::RecordEvery2Seconds:
    case MeterProtocol::RecordEvery4Seconds:
        // A live meter begins its log again at a new interval.
        if (d.interval != code)
            d.logStartMs = Live::nowMs();
        d.interval = code;
        Live::store(state(), d);
        break;
    default:
        break;
    }
}

} // namespace Sim

namespace {
// The first load starts like a fresh meter, shaped by the environment.
struct Init {
    Init() { Sim::state(); }
} init;
} // namespace
