// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The records of a download as the history stores them: compact and exact.
//
// Column by column (times, voltages, currents, energies), each value as the
// difference to the one before it in a variable-length integer, the whole
// deflated:
//   times        seconds
//   voltage and current   the meter's whole units and ten-thousandths, so that
//                they read back through the meter's own decoder bit for bit
//   energy       the bits of the meter's float
// A column with a value that this form cannot give back exactly (a number the
// meter cannot send) is stored as plain doubles instead. A 65,536-record log
// of a meter takes about 4 bytes a record.
namespace RecordPack {
QByteArray pack(const EnergyRecords &records);
// The records, or none when the bytes are not a pack this program wrote.
std::optional<EnergyRecords> unpack(QByteArrayView bytes);
} // namespace RecordPack
