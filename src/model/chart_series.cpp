// SPDX-License-Identifier: MIT
#include "model/chart_series.h"

#include "model/data_types.h"

// Holds a series with its origin and translates between its seconds and those of the downloads it
// was joined from. Both directions read the origin through parts(), so a series with only a
// historyId behaves as one part at offset 0.
ChartSeries::ChartSeries(Quantity dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records,
                         SeriesOrigin origin)
    : data(std::move(records)), _dataType(dataType), _lineName(std::move(lineName)), _lineColor(lineColor),
      _origin(std::move(origin)) {}

QList<SeriesOrigin::HistoryPart> SeriesOrigin::parts() const {
    if (!historyParts.isEmpty() || !historyId)
        return historyParts;
    return {HistoryPart{*historyId, 0}};
}

std::optional<SeriesOrigin::DownloadSecond> SeriesOrigin::downloadAt(std::int64_t seriesS) const {
    const QList<HistoryPart> all = parts();
    if (all.isEmpty())
        return std::nullopt;
    const HistoryPart *at = &all.first();
    // The scan keeps the last match, so parts must be in ascending offset: with parts at 0 and
    // 100, series second 130 is second 30 of the second download.
    for (const HistoryPart &part : all)
        if (part.offsetS <= seriesS)
            at = &part;
    return DownloadSecond{at->downloadId, seriesS - at->offsetS};
}

std::optional<std::int64_t> SeriesOrigin::seriesSecondOf(qint64 downloadId, std::int64_t downloadS) const {
    for (const HistoryPart &part : parts())
        if (part.downloadId == downloadId)
            return part.offsetS + downloadS;
    return std::nullopt;
}

QDateTime estimatedLogStart(const QDateTime &readAt, std::int64_t lastRecordTime) {
    // A log read at 12:00 whose last record is at 3600 started at 11:00.
    return readAt.addSecs(-lastRecordTime);
}

double ChartSeries::getDisplayValue(const EnergyModel &record) const {
    return displayValueOf()(record);
}

ChartSeries::ValueOf ChartSeries::displayValueOf() const {
    return DataTypes::info(_dataType).valueOf;
}
