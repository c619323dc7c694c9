// SPDX-License-Identifier: MIT
#pragma once

// The simulated meter's control functions, resolved from the library named in
// JOULIX_HIDAPI_LIBRARY: the same library the HID layer loads, so both see one
// meter.

#include "meter/hid_layer.h"

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <stdexcept>

// Gives tests typed access to the C functions of a library loaded at run time, so that they can
// steer the simulated meter by calling members like methods. The first instance() call loads the
// library and fills each function pointer by symbol name, and a failure at either step throws
// before a caller gets the object. The small wrappers convert between QByteArray and the raw
// pointer and length pairs of the C side. The object holds no meter state of its own: writes(),
// for instance, asks the library afresh on each call.
struct SimControl {
    static constexpr const char *kMeterPath = "/dev/hidraw-sim0";

    // These signatures must match the library's exports exactly, since a symbol lookup yields an
    // untyped address and the compiler can't spot a mismatch.
    void (*reset)();
    int (*addDevice)(const char *, unsigned short, unsigned short, const char *, const char *);
    int (*removeDevice)(const char *);
    int (*plug)(const char *);
    int (*unplug)(const char *);
    int (*setStreamBytes)(const char *, const unsigned char *, size_t);
    int (*loadLog)(const char *, int, int);
    void (*encodeRecord)(double, double, float, unsigned short, unsigned char *);
    size_t (*streamPosition)(const char *);
    int (*setStalled)(const char *, int);
    int (*setAnswer)(const char *, int, int, int);
    int (*setAnswerDelay)(const char *, int);
    int (*failWrites)(const char *, const char *);
    int (*setWriteBehaviour)(const char *, int, int);
    int (*failReads)(const char *, const char *);
    int (*failOpens)(const char *, const char *);
    int (*failOpensAs)(const char *, const char *, int);
    int (*failNonblocking)(const char *, const char *);
    void (*failExit)(int);
    int (*writeCount)(const char *);
    int (*writeAt)(const char *, int, unsigned char *, size_t);
    long long (*writeTimeNs)(const char *, int);
    int (*clearWrites)(const char *);
    int (*interval)(const char *);
    int (*openHandles)(const char *);
    int (*exitCount)();

    static SimControl &instance() {
        // Built on the first call; if the constructor throws, the next call tries again.
        static SimControl control;
        return control;
    }

    void setStream(const QByteArray &bytes, const char *path = kMeterPath) {
        // The size travels with the pointer, so zero bytes inside the stream don't cut it short.
        setStreamBytes(path, reinterpret_cast<const unsigned char *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    }

    QList<QByteArray> writes(const char *path = kMeterPath) const {
        QList<QByteArray> all;
        const int n = writeCount(path);
        for (int i = 0; i < n; ++i) {
            unsigned char buffer[256];
            const int length = writeAt(path, i, buffer, sizeof buffer);
            // The reported length is capped at the buffer: a result of 300 still copies only 256
            // bytes.
            all.append(QByteArray(reinterpret_cast<const char *>(buffer), qMin<int>(length, int(sizeof buffer))));
        }
        return all;
    }

    QByteArray record(double voltage, double current, float energy, unsigned short time) const {
        unsigned char bytes[12];
        encodeRecord(voltage, current, energy, time, bytes);
        return QByteArray(reinterpret_cast<const char *>(bytes), 12);
    }

private:
    // The library the HID layer loads (JOULIX_HIDAPI_LIBRARY, or on Windows
    // the hidapi.dll beside the program), so both share one meter.
    SimControl() : _library(HidLayer::candidateLibraries().value(0)) {
        // An empty candidate list gives an empty name, which fails here too. Loading explicitly,
        // before the first lookup, lets the error carry the library's own reason.
        if (!_library.load())
            throw std::runtime_error("simulated meter not loaded: " + _library.errorString().toStdString());
        // A new function pointer above needs its own line here, or the null check in bind() never
        // covers it.
        bind(reset, "joulix_sim_reset");
        bind(addDevice, "joulix_sim_add_device");
        bind(removeDevice, "joulix_sim_remove_device");
        bind(plug, "joulix_sim_plug");
        bind(unplug, "joulix_sim_unplug");
        bind(setStreamBytes, "joulix_sim_set_stream");
        bind(loadLog, "joulix_sim_load_log");
        bind(encodeRecord, "joulix_sim_encode_record");
        bind(streamPosition, "joulix_sim_stream_position");
        bind(setStalled, "joulix_sim_set_stalled");
        bind(setAnswer, "joulix_sim_set_answer");
        bind(setAnswerDelay, "joulix_sim_set_answer_delay");
        bind(failWrites, "joulix_sim_fail_writes");
        bind(setWriteBehaviour, "joulix_sim_set_write_behaviour");
        bind(failReads, "joulix_sim_fail_reads");
        bind(failOpens, "joulix_sim_fail_opens");
        bind(failOpensAs, "joulix_sim_fail_opens_as");
        bind(failNonblocking, "joulix_sim_fail_nonblocking");
        bind(failExit, "joulix_sim_fail_exit");
        bind(writeCount, "joulix_sim_write_count");
        bind(writeAt, "joulix_sim_write_at");
        bind(writeTimeNs, "joulix_sim_write_time_ns");
        bind(clearWrites, "joulix_sim_clear_writes");
        bind(interval, "joulix_sim_interval");
        bind(openHandles, "joulix_sim_open_handles");
        bind(exitCount, "joulix_sim_exit_count");
    }

    template <typename Fn>
    void bind(Fn &fn, const char *name) {
        // Fn is deduced from the member passed in, so the cast follows that member's declaration.
        fn = reinterpret_cast<Fn>(_library.resolve(name));
        if (!fn)
            throw std::runtime_error(std::string("simulated meter lacks ") + name);
    }

    // Initialised before the constructor's body runs, so bind() can use it.
    QLibrary _library;
};
