// SPDX-License-Identifier: MIT
#include "chart/chart_view_state.h"

#include "chart/time_window.h"

#include <algorithm>
#include <cmath>

// Holds what the user has chosen to see: the zoom window, two markers with one of them active, and
// seconds or clock time. Setters compare first and signal only a real change, and an absent window
// means the whole axis. Marker moves go through setMarker and may pull the window along through
// setWindow. A switch of time style takes effect on the axis in placement, which shifts window and
// markers to the new times before it signals.
void ChartViewState::setWindow(const AxisRange &window, const AxisRange &full) {
    std::optional<AxisRange> next;
    // A window over the whole axis is stored as none. The interval is always set to 0, so the
    // comparison below depends on the edges alone.
    if (!TimeWindow::coversAll(window, full))
        next = AxisRange{window.min, window.max, 0.0};
    if (next == _window)
        return;
    _window = next;
    emit viewChanged();
}

void ChartViewState::resetView() {
    if (!_window)
        return;
    _window.reset();
    emit viewChanged();
}

void ChartViewState::setMarker(int index, double time) {
    // Keeps the lowest bit, so any index lands on one of the two markers.
    index &= 1;
    if (_markers[index] == time && _active == index)
        return;
    _markers[index] = time;
    _active = index;
    emit markersChanged();
}

void ChartViewState::clearMarkers() {
    if (!hasMarkers())
        return;
    _markers[0].reset();
    _markers[1].reset();
    _active = 0;
    emit markersChanged();
}

void ChartViewState::placeMarkerNear(const ChartSeriesList &seriesList, double t) {
    const double time = TimeWindow::snapToRecord(seriesList, t);
    int index = 0;
    // With both set, the one nearer to the raw time t moves, and a tie moves the first: markers at
    // 100 and 400 with t at 300 move the second.
    if (_markers[0] && !_markers[1])
        index = 1;
    else if (_markers[0] && _markers[1])
        index = std::abs(*_markers[1] - t) < std::abs(*_markers[0] - t) ? 1 : 0;
    setMarker(index, time);
}

void ChartViewState::moveActiveMarker(const ChartSeriesList &seriesList, int direction, double fallback,
                                      const AxisRange &full) {
    std::optional<double> time;
    // A marker that is set steps to a neighbouring record; one that is not starts at the record
    // found for `fallback`. If no time comes back, nothing changes.
    if (const auto current = _markers[_active])
        time = TimeWindow::neighbourRecordTime(seriesList, *current, direction);
    else
        time = TimeWindow::snapToRecord(seriesList, fallback);
    if (!time)
        return;
    setMarker(_active, *time);
    if (_window && (*time < _window->min || *time > _window->max)) {
        // Pans by just the overshoot: a window 100 … 200 with the marker at 230 gets a delta of
        // 30, and with the marker at 90 a delta of -10.
        const double delta = *time < _window->min ? *time - _window->min : *time - _window->max;
        setWindow(TimeWindow::panBy(*_window, delta, full), full);
    }
}

void ChartViewState::reset() {
    resetView();
    clearMarkers();
}

void ChartViewState::setShowsClockTime(bool clockTime) {
    if (clockTime == _clockTime)
        return;
    _clockTime = clockTime;
    emit clockTimeChanged(clockTime);
}

namespace {
// Two overloads let one comparison serve binary_search, which compares a record with a time in
// either order.
double timeOf(const EnergyModel &record) { return double(record.time()); }
double timeOf(double time) { return time; }
} // namespace

const SeriesPlacement &ChartViewState::placement(const ChartSeriesList &seriesList) {
    const bool clock = _clockTime && SeriesPlacements::anyStartKnown(seriesList);
    // onClock is given the previous placement, so _placement must stay untouched until the result
    // is in `next`.
    SeriesPlacement next =
        clock ? SeriesPlacements::onClock(seriesList, &_placement) : SeriesPlacements::inSeconds(seriesList);
    // Between seconds and the clock the window and the markers keep to the
    // records they showed: moved as the series moved that has a record at
    // the active marker, or else the first series on both axes (exactly
    // right for one series, or several that started together).
    if (next.clockTime != _placement.clockTime && (_window || hasMarkers())) {
        std::optional<std::int64_t> delta;
        const std::optional<double> active = _markers[_active] ? _markers[_active] : _markers[1 - _active];
        // The first pass wants a series with a record exactly at the marker, the second takes any
        // series that has an offset on both axes.
        for (const bool atMarker : {true, false}) {
            for (const ChartSeriesPtr &series : seriesList) {
                const std::optional<std::int64_t> was = _placement.offsetOf(*series);
                const std::optional<std::int64_t> now = next.offsetOf(*series);
                if (!was || !now)
                    continue;
                if (atMarker) {
                    // The marker is in the old axis's times, so it is looked up in the series as
                    // the old placement had it.
                    const ChartSeriesPtr shown = _placement.placedOf(series);
                    const EnergyRecords &records = shown->records();
                    if (!active || !std::binary_search(records.begin(), records.end(), *active,
                                                       [](const auto &a, const auto &b) { return timeOf(a) < timeOf(b); }))
                        continue;
                }
                // An offset going from 0 to 3600 moves a window 100 … 200 to 3700 … 3800.
                delta = *now - *was;
                break;
            }
            if (delta)
                break;
        }
        if (delta) {
            const double by = double(*delta);
            if (_window)
                _window = AxisRange{_window->min + by, _window->max + by, _window->interval};
            for (std::optional<double> &marker : _markers)
                if (marker)
                    *marker += by;
        } else {
            // With no series on both axes the old times mean nothing on the new one, so the window
            // and markers are dropped.
            _window.reset();
            _markers[0].reset();
            _markers[1].reset();
        }
        // Stored before the signals, so a listener that asks for the placement again gets the new
        // axis and does not shift everything twice.
        _placement = std::move(next);
        emit viewChanged();
        emit markersChanged();
        return _placement;
    }
    _placement = std::move(next);
    return _placement;
}
