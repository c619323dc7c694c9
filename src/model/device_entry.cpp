#include "model/device_entry.h"

#include <QHash>

size_t qHash(const DeviceEntry &entry, size_t seed) noexcept { return qHash(entry.path, seed); }
