// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/chart_axes.h"
#include "model/chart_series.h"
#include "model/sampling_interval.h"

#include <QObject>
#include <QStringList>

#include <optional>

// The observable model behind both screens and the chart. Screens only read
// it; the controller and the methods below write it. The meters plugged in
// and the connected one are the meters' directory's (MeterDirectory), which
// the screens read themselves.
class OperationState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Observable<ChartSeriesList> seriesList;
    Observable<SamplingInterval> sampleRate{SamplingInterval::Seconds1};
    // The quantities of the left and the right value axis; none until a
    // series of that axis is added.
    Observable<std::optional<Quantity>> primaryDataType;
    Observable<std::optional<Quantity>> secondaryDataType;
    Observable<QString> appVersion{QStringLiteral("0.0.0")};
    Observable<bool> isAcquiring{false};
    // The chart page is open with no meter behind it (kept downloads, CSV
    // files): meters coming and going change the device list only.
    Observable<bool> chartWithoutMeter{false};

    int seriesCount() const;
    QList<Quantity> allDataTypes() const;
    ChartSeriesList getSeriesByType(Quantity dataType) const;
    ChartSeriesList primaryAxisSeries() const;
    ChartSeriesList secondaryAxisSeries() const;
    QString primaryAxisUnit() const;
    QString secondaryAxisUnit() const;
    bool hasValidSeries() const;
    // The value axes as the series have taken them.
    ChartAxes axes() const { return {primaryDataType(), secondaryDataType()}; }
    bool canAddDataType(Quantity dataType) const { return axes().mayJoin(dataType); }

    ChartSeriesPtr addSeries(const EnergyRecords &records, Quantity dataType, std::uint32_t lineColor,
                             const QString &lineName, const SeriesOrigin &origin = {});
    void clearAllData();
    void refreshChart();

    // Asks every view of the chart to rebuild from the state now.
    void rebuildViews() { emit rebuildRequested(); }

signals:
    void rebuildRequested();
    // Series were added that read best on the time of day (several meters
    // downloaded together, a meter's timeline): the chart turns to it.
    void clockTimeAsked();

private:
    QString axisUnit(std::optional<Quantity> axisType) const;
};
