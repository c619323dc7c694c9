// SPDX-License-Identifier: MIT
#pragma once

// The four quantities a series can show. What each one has (its word in
// files, unit, label, how its value comes from a record) is in data_types.h.
enum class Quantity { Energy, Power, Voltage, Current };
