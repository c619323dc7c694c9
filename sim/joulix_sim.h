// SPDX-License-Identifier: MIT
#pragma once

// The simulated Joulix meter: a shared library that exports hidapi's C
// functions (hid_enumerate ... hid_exit, and the hot-plug API) and behaves like
// one or more meters, plus the control functions below. Load it in place of
// hidapi by naming it in JOULIX_HIDAPI_LIBRARY.
//
// The meter answers the data request (command 9) with the next 64-byte report
// of its logged byte stream, and with zero bytes once the stream is used up;
// command 10 ends the transfer and rewinds, 5 erases the log, and 1, 2 and 4 set
// the logging interval in seconds.
//
// Control functions name a device by its path. Those returning int give -1 for
// an unknown path. Hot-plug callbacks are called synchronously, from the thread
// that calls joulix_sim_plug / joulix_sim_unplug.

#include <stddef.h>

#ifdef _WIN32
#define JOULIX_SIM_API __declspec(dllexport)
#else
#define JOULIX_SIM_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The meter every reset starts with.
#define JOULIX_SIM_DEFAULT_PATH "/dev/hidraw-sim0"
#define JOULIX_SIM_DEFAULT_RECORDS 300

// Back to one plugged meter at JOULIX_SIM_DEFAULT_PATH (0x1234:0x5678,
// "Joulix" / "Joulix Energy Meter") holding the default log, no faults, no
// recorded writes. Handles opened before the reset fail from now on;
// registered hot-plug callbacks stay.
JOULIX_SIM_API void joulix_sim_reset(void);

// A plugged device with an empty log, added or removed silently (as if it had
// been there all along / never been there). Names are UTF-8.
JOULIX_SIM_API int joulix_sim_add_device(const char *path, unsigned short vendor_id, unsigned short product_id,
                                         const char *manufacturer, const char *product);
JOULIX_SIM_API int joulix_sim_remove_device(const char *path);

// Plugging and unplugging fire the hot-plug callbacks. An unplugged device is
// not listed, and its open handles fail every read and write.
JOULIX_SIM_API int joulix_sim_plug(const char *path);
JOULIX_SIM_API int joulix_sim_unplug(const char *path);

// The raw byte stream the meter serves (records, junk bytes, ...); rewinds.
JOULIX_SIM_API int joulix_sim_set_stream(const char *path, const unsigned char *bytes, size_t length);
// A realistic log: a phone charging at about 5 V, current falling from 2 A,
// `count` records `interval_s` seconds apart, times interval_s, 2*interval_s...
JOULIX_SIM_API int joulix_sim_load_log(const char *path, int count, int interval_s);
// One 12-byte record as the meter stores it.
JOULIX_SIM_API void joulix_sim_encode_record(double voltage, double current, float energy, unsigned short time,
                                             unsigned char out[12]);
JOULIX_SIM_API size_t joulix_sim_stream_position(const char *path);

// -1: answer every request; 0: answer nothing from now on (reads return 0
// bytes); n > 0: answer n more requests, then nothing.
JOULIX_SIM_API int joulix_sim_set_stalled(const char *path, int after_answers);
// Each answer holds `size` bytes (default 64) and is delivered in reads of at
// most `chunk` bytes (default 64); `garbage` != 0 answers with junk bytes
// instead of the log (the log position does not move).
JOULIX_SIM_API int joulix_sim_set_answer(const char *path, int size, int chunk, int garbage);

// Each answer becomes readable `microseconds` after its request (0: at once),
// as a real meter's input report arrives a little after the request.
JOULIX_SIM_API int joulix_sim_set_answer_delay(const char *path, int microseconds);

// Make calls fail with the given hid_error text; NULL ends the failure.
JOULIX_SIM_API int joulix_sim_fail_writes(const char *path, const char *error);
JOULIX_SIM_API int joulix_sim_fail_reads(const char *path, const char *error);
JOULIX_SIM_API int joulix_sim_fail_opens(const char *path, const char *error);
// As joulix_sim_fail_opens, leaving behind the system's code of a cause, as
// the real open() or CreateFile() does: 0 none, 1 access denied, 2 busy,
// 3 no such device. An open of a path not plugged in always leaves cause 3.
JOULIX_SIM_API int joulix_sim_fail_opens_as(const char *path, const char *error, int cause);
JOULIX_SIM_API int joulix_sim_fail_nonblocking(const char *path, const char *error);
// Writes report `short_by` bytes fewer than they were given (0: all), and
// block for `block_ms` before returning (0: at once). The meter still obeys.
JOULIX_SIM_API int joulix_sim_set_write_behaviour(const char *path, int short_by, int block_ms);
// hid_exit returns -1 while set.
JOULIX_SIM_API void joulix_sim_fail_exit(int fail);

// Every write the meter received, in order: the bytes and a steady-clock time
// stamp in nanoseconds.
JOULIX_SIM_API int joulix_sim_write_count(const char *path);
JOULIX_SIM_API int joulix_sim_write_at(const char *path, int index, unsigned char *out, size_t capacity);
JOULIX_SIM_API long long joulix_sim_write_time_ns(const char *path, int index);
JOULIX_SIM_API int joulix_sim_clear_writes(const char *path);

// Live mode (JOULIX_SIM_LIVE, see simulated_meter.cpp): the records the meter
// has logged by now on the shared clock, and when its log began (ms since
// the epoch); -1 for an unknown path.
JOULIX_SIM_API int joulix_sim_live_records(const char *path);
// This process's meters from now on: those of the live mode's `file`, made
// from the environment (JOULIX_SIM_METERS, …) when the file is new. The
// number of meters, or -1.
JOULIX_SIM_API int joulix_sim_live_use(const char *file);
JOULIX_SIM_API long long joulix_sim_live_log_start_ms(const char *path);

// The logging interval in seconds (1, 2 or 4; 1 after a reset).
JOULIX_SIM_API int joulix_sim_interval(const char *path);
JOULIX_SIM_API int joulix_sim_open_handles(const char *path);
JOULIX_SIM_API int joulix_sim_exit_count(void);
JOULIX_SIM_API int joulix_sim_hotplug_callback_count(void);

#ifdef __cplusplus
}
#endif
