// SPDX-License-Identifier: MIT
#include "model/record_filter.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace RecordFilter {
// Sifts downloaded records in stages and counts what each stage leaves out: first values beyond
// the limits and stray zero times, then repeated times, then times off the sampling interval.
// forSeries runs them all, by calling plausible and thinning its result, while filter returns
// plausible's records without the counts. The Outcome carries the counts on to leftOutText, which
// puts them into words.
bool withinLimits(double voltage, double current, double power, std::int64_t time) {
    // Written so that NaN fails every test.
    return time >= 0 && time <= kMaxTime && std::fabs(current) < 1000 && std::fabs(power) < 1000000 &&
           std::fabs(voltage) < 1000;
}

Outcome plausible(const EnergyRecords &records) {
    Outcome outcome;
    if (records.isEmpty())
        return outcome;
    // Stays -1 when no record has a time above 0; the zero rule below then drops nothing.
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
        // For times 0, 0, 5, 0, 6 firstTimed is 2: the first two zeros pass and the later one is
        // dropped as implausible. Of the two that pass, the second then falls as a repeated time.
        const bool zeroRuleOk = firstTimed < 0 || j < firstTimed || r.time() != 0;
        if (zeroRuleOk && withinLimits(r.voltage(), r.current(), r.power(), r.time()))
            kept.append(r);
    }
    outcome.implausible = records.size() - kept.size();
    if (kept.isEmpty())
        return outcome;
    // The sort must be stable: records of equal time keep their download order, so the first one
    // downloaded is the one that stays below.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const EnergyModel &a, const EnergyModel &b) { return a.time() < b.time(); });
    outcome.records.reserve(kept.size());
    for (const auto &r : kept) {
        // Sorting has put equal times side by side, so a look at the last kept record finds every
        // repeat.
        if (outcome.records.isEmpty() || outcome.records.last().time() != r.time())
            outcome.records.append(r);
    }
    outcome.repeatedTimes = kept.size() - outcome.records.size();
    return outcome;
}

EnergyRecords filter(const EnergyRecords &records) { return plausible(records).records; }

Outcome forSeries(const EnergyRecords &downloaded, SamplingInterval interval) {
    Outcome outcome = plausible(downloaded);
    // Taken before the next line replaces the records, as the difference in size is the number off
    // the interval.
    const qsizetype before = outcome.records.size();
    outcome.records = SamplingIntervals::keepOnInterval(outcome.records, interval);
    outcome.offInterval = before - outcome.records.size();
    return outcome;
}

QString leftOutText(const Outcome &outcome, SamplingInterval interval) {
    QStringList reasons;
    if (outcome.implausible > 0)
        reasons << QStringLiteral("%1 with implausible values").arg(outcome.implausible);
    if (outcome.repeatedTimes > 0)
        reasons << (outcome.repeatedTimes == 1 ? QStringLiteral("1 with a repeated time")
                                               : QStringLiteral("%1 with repeated times").arg(outcome.repeatedTimes));
    if (outcome.offInterval > 0)
        reasons << QStringLiteral("%1 off the %2 s interval")
                       .arg(outcome.offInterval)
                       .arg(SamplingIntervals::seconds(interval));
    return reasons.join(QStringLiteral(", "));
}
} // namespace RecordFilter
