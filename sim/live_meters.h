// SPDX-License-Identifier: MIT
#pragma once

// The live mode of the simulated meters (JOULIX_SIM_LIVE names a file):
// what a real meter keeps between processes (plugged or not, its interval,
// when its log began) lives in that file, shared by every process that
// loads the library, so a test, the window and a collector see the same
// meters and a process killed half-way leaves them as they were. The log
// grows with the clock of JOULIX_CLOCK_FILE (core/wall_clock.h): one record
// per interval since the log began, at most the meter's capacity, never
// while a download is reading it. An erase begins the log again; a new
// interval does too.
//
// Every function here is called with the state's lock held.

#include "simulated_meter.h"

#include <string>

namespace Sim::Live {
// The most records a meter holds.
constexpr int kCapacity = 2500;

// Whether the live mode is on (JOULIX_SIM_LIVE is set).
bool enabled(const State &s);
// At load: the shared file, written from the meters the environment made
// when it is new or empty, else read into them.
void attach(State &s, int initialRecords);
// Takes in the shared file: plugged, intervals, logs. A meter that is in
// the middle of a transfer keeps the log it is sending.
void sync(State &s);
// A command changed what the meter keeps (erase, interval, plugged): written
// to the shared file at once.
void store(State &s, SimulatedMeter &d);
// The clock, ms since the epoch.
long long nowMs();
// Records logged by a meter whose log began at `logStartMs`.
int recordsLogged(const SimulatedMeter &d, long long nowMs);
// Starts, once, the thread that tells this process's hot-plug callbacks
// when another process plugs or unplugs a meter.
void watchPlugs(State &s);
} // namespace Sim::Live
