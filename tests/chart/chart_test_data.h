// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"

#include <QImage>
#include <QList>
#include <QString>

#include <algorithm>
#include <cmath>
#include <memory>

// Series built straight from values: the record field that the data type
// plots carries the value, the other fields stay 0 (power = voltage 1 × current).
namespace ChartTestData {

inline EnergyModel recordOf(Quantity dataType, double value, std::int64_t time) {
    if (dataType == Quantity::Power)
        return EnergyModel::fromDeviceData(1.0, value, 0.0, time);
    if (dataType == Quantity::Voltage)
        return EnergyModel::fromDeviceData(value, 0.0, 0.0, time);
    if (dataType == Quantity::Current)
        return EnergyModel::fromDeviceData(0.0, value, 0.0, time);
    return EnergyModel::fromDeviceData(0.0, 0.0, value, time);
}

// Values at times 0, 1, 2, …
inline ChartSeriesPtr series(Quantity dataType, const QList<double> &values, std::uint32_t color = 0xFFF44336,
                             const QString &name = QStringLiteral("Series")) {
    EnergyRecords records;
    for (qsizetype i = 0; i < values.size(); ++i)
        records.append(recordOf(dataType, values[i], i));
    return std::make_shared<ChartSeries>(dataType, name, color, records);
}

// One record per given time, all with the same value.
inline ChartSeriesPtr seriesAtTimes(Quantity dataType, const QList<std::int64_t> &times, double value = 1.0) {
    EnergyRecords records;
    for (std::int64_t t : times)
        records.append(recordOf(dataType, value, t));
    return std::make_shared<ChartSeries>(dataType, QStringLiteral("Series"), 0xFFF44336, records);
}

inline ChartSeriesPtr emptySeries(Quantity dataType, const QString &name = QStringLiteral("Empty")) {
    return std::make_shared<ChartSeries>(dataType, name, 0xFF2196F3, EnergyRecords{});
}

inline bool near(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
}

// The largest difference of one channel between two pictures of one size.
inline int maxChannelDifference(const QImage &a, const QImage &b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace ChartTestData
