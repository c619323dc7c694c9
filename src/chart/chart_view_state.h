// SPDX-License-Identifier: MIT
#pragma once

#include "chart/chart_scales.h"
#include "model/chart_series.h"
#include "model/series_placement.h"

#include <QObject>

#include <optional>

// How the user is exploring the chart: the time window it is zoomed to (none:
// the full range, as the chart opens) and the two markers A and B, one of
// them active (moved by the arrow keys). Shared by the chart surface, the
// statistics panel and the page's keys; it outlives the chart card.
class ChartViewState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<AxisRange> &window() const { return _window; }
    bool isZoomed() const { return _window.has_value(); }
    // Shows `window`; a window that covers all of `full` is the full view.
    void setWindow(const AxisRange &window, const AxisRange &full);
    void resetView();

    const std::optional<double> (&markers() const)[2] { return _markers; }
    std::optional<double> marker(int index) const { return _markers[index & 1]; }
    int activeMarker() const { return _active; }
    bool hasMarkers() const { return _markers[0] || _markers[1]; }
    // Places marker `index` (0 = A, 1 = B) at `time` and makes it active.
    void setMarker(int index, double time);
    void clearMarkers();

    // A click at time t: places A, then B, then moves the nearer of the two;
    // markers sit on record times.
    void placeMarkerNear(const ChartSeriesList &seriesList, double t);
    // Moves the active marker to the next record time (direction > 0) or the
    // previous one; without markers places A at the record nearest to
    // `fallback`. A zoomed window follows a marker that leaves it.
    void moveActiveMarker(const ChartSeriesList &seriesList, int direction, double fallback, const AxisRange &full);

    // Back to how the chart opens: full view, no markers.
    void reset();

    // Whether the time axis reads as the time of day where the series'
    // start is known (seconds by default). A preference: reset() keeps it.
    bool showsClockTime() const { return _clockTime; }
    void setShowsClockTime(bool clockTime);

    // How `seriesList` sits on the time axis now: each series at its own
    // start on the clock (where some series knows its start), else each at
    // its own second 0. Moved copies are kept from one call to the next.
    const SeriesPlacement &placement(const ChartSeriesList &seriesList);
    // The placement worked out last.
    const SeriesPlacement &currentPlacement() const { return _placement; }

signals:
    void viewChanged();
    void clockTimeChanged(bool clockTime);
    void markersChanged();

private:
    std::optional<AxisRange> _window;
    std::optional<double> _markers[2];
    int _active = 0;
    bool _clockTime = false;
    SeriesPlacement _placement;
};
