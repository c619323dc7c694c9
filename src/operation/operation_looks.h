// SPDX-License-Identifier: MIT
#pragma once

#include "operation/operation_platform.h"

#include <QColor>

// The looks of the controllers' notifications: white text on red for errors,
// on green for success, dark text on orange for a warning.
namespace OperationLooks {
inline OperationPlatform::NotificationLook error() {
    return {QColor::fromRgba(0xFFF44336), QColor(Qt::white), std::nullopt};
}
inline OperationPlatform::NotificationLook success() {
    return {QColor::fromRgba(0xFF4CAF50), QColor(Qt::white), std::nullopt};
}
inline OperationPlatform::NotificationLook warning() {
    return {QColor::fromRgba(0xFFFF9800), QColor::fromRgba(0xFF212121), std::nullopt};
}
} // namespace OperationLooks
