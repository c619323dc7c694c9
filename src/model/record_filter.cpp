// SPDX-License-Identifier: MIT
#include "model/record_filter.h"

#include <algorithm>
#include <cmath>

namespace RecordFilter {
bool withinLimits(double voltage, double current, double power, std::int64_t time) {
    // Written so that NaN fails every test.
    return time >= 0 && time <= 10001 && std::fabs(current) < 1000 && std::fabs(power) < 1000000 &&
           std::fabs(voltage) < 1000;
}

EnergyRecords filter(const EnergyRecords &records) {
    if (records.isEmpty())
        return {};
    qsizetype firstTimed = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].time() > 0) {
            firstTimed = i;
            break;
        }
    }
    EnergyRecords kept;
    kept.reserve(records.size());
    for (qsizetype j = 0; j < records.size(); ++j) {
        const EnergyModel &r = records[j];
        const bool zeroRuleOk = firstTimed < 0 || j < firstTimed || r.time() != 0;
        if (zeroRuleOk && withinLimits(r.voltage(), r.current(), r.power(), r.time()))
            kept.append(r);
    }
    if (kept.isEmpty())
        return {};
    std::stable_sort(kept.begin(), kept.end(),
                     [](const EnergyModel &a, const EnergyModel &b) { return a.time() < b.time(); });
    EnergyRecords result;
    result.reserve(kept.size());
    for (const auto &r : kept) {
        if (result.isEmpty() || result.last().time() != r.time())
            result.append(r);
    }
    return result;
}
} // namespace RecordFilter
