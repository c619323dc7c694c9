// SPDX-License-Identifier: MIT
#pragma once

#include "model/device_entry.h"

#include <QList>
#include <QString>

// Which HID devices are meters of ours, and which device a path names: the
// rules the listing, the hot-plug notifier and the connection all use.
namespace MeterRecognition {
// A meter by a word of its product or maker name ("joulix", "power meter"…)
// or by a known vendor and product id.
bool isMeter(const DeviceEntry &device);
QList<DeviceEntry> metersAmong(const QList<DeviceEntry> &devices);
// Whether a hot-plugged path looks like a HID or measuring device: only the
// log lines mark it; no decision is taken on it.
bool looksLikeTargetPath(const QString &path);
// Whether `path` names the entry's device: the path alone says so (see
// sameDevicePath); two meters of one kind may share a product name or have
// none at all.
bool isSameDevice(const DeviceEntry &entry, const QString &path);
} // namespace MeterRecognition
