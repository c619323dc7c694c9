// SPDX-License-Identifier: MIT
#pragma once

// The intervals the tests wait on, and the limits of those waits. An
// interval the application keeps in a header is taken from there; one it
// keeps inside a source file is written out here, once, with where it lives.
// The limits leave room for a busy machine: they bound a failing wait, they
// never measure speed.
#include "meter/hotplug_filter.h"

namespace TestTiming {

// The hot-plug notifier forwards notices of one path at least this far apart.
inline constexpr int kHotplugDebounceMs = int(HotplugDebouncer::kWindowMs);
// DeviceController (device_controller.cpp): a refresh of the device list
// waits this long, and one asked for within this long of the last scan's
// start is dropped.
inline constexpr int kRefreshDebounceMs = 1000;
// DeviceController: the connected meter's removal disconnects it this much later.
inline constexpr int kDisconnectDelayMs = 300;
// AcquisitionController (acquisition_controller.cpp): "clear the chart and add"
// goes ahead this much later.
inline constexpr int kClearAndAddDelayMs = 300;
// OperationPage (operation_page.cpp): "Erase" sends the rate command, and
// the erase command this much later.
inline constexpr int kEraseAfterRateMs = 100;
// HotplugNotifier (hotplug_notifier.cpp): where the system sends no notices,
// the HID devices are listed again this often.
inline constexpr int kRescanMs = 2000;
// MeterLink (meter_link_download.cpp): one read of the meter's answer, and
// how long a download goes on without data before it gives up.
inline constexpr int kReadLimitMs = 2000;
inline constexpr int kNoDataLimitMs = 5000;

// The application's delays are precise timers, which never fire early; the
// test's clock and the timer's may still round a millisecond apart.
inline constexpr int kTimerClockSlackMs = 2;

// A wait that has clearly outlasted a timer of `ms` (the timer had all its
// time and as much again) before a check that it did nothing.
constexpr int clearlyPast(int ms) { return 2 * ms; }

// How long a plug or unplug may take to show on the device list, the
// connection or the pages: the notifier's de-bounce, a rescan where there are
// no notices, and the refresh's de-bounce, with room for a loaded machine.
inline constexpr int kNoticeLimitMs = 4 * (kHotplugDebounceMs + kRescanMs + kRefreshDebounceMs);
// Past the notifier's de-bounce of a path: the next notice of it is heard.
inline constexpr int kPastHotplugDebounceMs = kHotplugDebounceMs + 50;
// Past the refresh de-bounce: a refresh asked for now scans again.
inline constexpr int kPastRefreshDebounceMs = kRefreshDebounceMs + 100;

} // namespace TestTiming
