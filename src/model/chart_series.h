// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/quantity.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// Where a series came from: the meter (none for a file), when its log started
// (invalid when nobody knows, as for a file), and the download of the
// history it is, if it is one.
struct SeriesOrigin {
    std::optional<MeterIdentity> meter;
    QDateTime start;
    bool startEstimated = true; // the download's time less its last record's
    std::optional<qint64> historyId;
    // The downloads of the history a series is made of (a meter's timeline
    // joins several), oldest first: each with the series' second at which
    // that download's second 0 lies. Empty: `historyId` alone, at 0.
    struct HistoryPart {
        qint64 downloadId = 0;
        qint64 offsetS = 0;
        bool operator==(const HistoryPart &) const = default;
    };
    QList<HistoryPart> historyParts;

    // A second of a download.
    struct DownloadSecond {
        qint64 downloadId = 0;
        std::int64_t seconds = 0;
    };
    // The parts, with `historyId` alone read as one part at 0.
    QList<HistoryPart> parts() const;
    // Which download, and which of its seconds, series second `seriesS` is:
    // the last part that starts at or before it (else the first); none for
    // a series of no download.
    std::optional<DownloadSecond> downloadAt(std::int64_t seriesS) const;
    // The series' second of second `downloadS` of download `downloadId`;
    // none when the series holds no part of it.
    std::optional<std::int64_t> seriesSecondOf(qint64 downloadId, std::int64_t downloadS) const;
};

// One downloaded series: a quantity, a name, a colour (ARGB), its records in
// ascending time, one per second at most, and where it came from. Created
// once, never changed;
// series are shared by pointer and compare by identity. Only the start of
// its log can be set afterwards.
class ChartSeries {
public:
    ChartSeries(Quantity dataType, QString lineName, std::uint32_t lineColor, EnergyRecords records,
                SeriesOrigin origin = {});

    Quantity dataType() const { return _dataType; }
    const QString &lineName() const { return _lineName; }
    std::uint32_t lineColor() const { return _lineColor; }
    const SeriesOrigin &origin() const { return _origin; }
    // When the log started, as the user says (the only part of a series that
    // changes after it is made).
    void setStart(const QDateTime &start, bool estimated) {
        _origin.start = start;
        _origin.startEstimated = estimated;
    }
    const std::optional<MeterIdentity> &meter() const { return _origin.meter; }
    const EnergyRecords &records() const { return data.get(); }

    // The value this series plots for a record: its quantity's field.
    double getDisplayValue(const EnergyModel &record) const;

    // The same choice resolved once, for readers that walk thousands of
    // records (the chart).
    using ValueOf = double (*)(const EnergyModel &);
    ValueOf displayValueOf() const;

    Observable<EnergyRecords> data;

private:
    Quantity _dataType;
    QString _lineName;
    std::uint32_t _lineColor;
    SeriesOrigin _origin;
};

// When a log started, as estimated for a download read at `readAt`: the
// meter is taken to have logged until it was read.
QDateTime estimatedLogStart(const QDateTime &readAt, std::int64_t lastRecordTime);

using ChartSeriesPtr = std::shared_ptr<ChartSeries>;
using ChartSeriesList = QList<ChartSeriesPtr>;
