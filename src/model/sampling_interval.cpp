// SPDX-License-Identifier: MIT
#include "model/sampling_interval.h"

#include <map>

namespace SamplingIntervals {

// Lists the accepted numbers rather than casting: a cast of 3 would give an enum value that
// matches no case in rateDescription.
std::optional<SamplingInterval> fromSeconds(int seconds) {
    switch (seconds) {
    case 1:
        return SamplingInterval::Seconds1;
    case 2:
        return SamplingInterval::Seconds2;
    case 4:
        return SamplingInterval::Seconds4;
    default:
        return std::nullopt;
    }
}

std::optional<SamplingInterval> fromText(const QString &text) {
    // Exactly one character, so "04" is refused. For a character that is no digit, digitValue
    // gives -1, which fromSeconds answers with none.
    if (text.size() != 1)
        return std::nullopt;
    return fromSeconds(text.at(0).digitValue());
}

QString toText(SamplingInterval interval) { return QString::number(seconds(interval)); }

QString rateDescription(SamplingInterval interval) {
    switch (interval) {
    case SamplingInterval::Seconds1:
        return QStringLiteral("1 SPS (1 sample per second)");
    case SamplingInterval::Seconds2:
        return QStringLiteral("0.5 SPS (1 sample every 2 seconds)");
    case SamplingInterval::Seconds4:
        return QStringLiteral("0.25 SPS (1 sample every 4 seconds)");
    }
    return {};
}

EnergyRecords keepOnInterval(const EnergyRecords &records, SamplingInterval interval) {
    const int divisor = seconds(interval);
    if (divisor == 1)
        return records;
    EnergyRecords kept;
    // Goes by the time, not the position: at 4 s, the times 3, 4, 5 and 8 leave 4 and 8.
    for (const auto &record : records)
        if (record.time() % divisor == 0)
            kept.append(record);
    return kept;
}

std::optional<std::int64_t> commonestStep(const EnergyRecords &records) {
    if (records.size() < 2)
        return std::nullopt;
    std::map<std::int64_t, qsizetype> steps;
    // A log mostly repeats one step: the count of the step before is at hand.
    auto previous = steps.end();
    for (qsizetype i = 1; i < records.size(); ++i) {
        const std::int64_t step = records[i].time() - records[i - 1].time();
        // Inserting into a map keeps its iterators valid, and try_emplace leaves an existing count
        // alone, so a step that comes back goes on counting.
        if (previous == steps.end() || previous->first != step)
            previous = steps.try_emplace(step, 0).first;
        ++previous->second;
    }
    std::int64_t commonest = 0;
    qsizetype most = 0;
    // The map runs from the smallest step up, so the strict comparison settles a tie: times 0, 1,
    // 2, 4, 6 hold the steps 1 and 2 twice each and give 1.
    for (const auto &[step, count] : steps)
        if (count > most) {
            commonest = step;
            most = count;
        }
    return commonest;
}

SamplingInterval commonestInterval(const EnergyRecords &records) {
    // No step becomes 0, which fromSeconds refuses just as it refuses 3; both end as 1 s.
    return fromSeconds(int(commonestStep(records).value_or(0))).value_or(SamplingInterval::Seconds1);
}
} // namespace SamplingIntervals
