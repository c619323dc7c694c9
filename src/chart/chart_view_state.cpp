// SPDX-License-Identifier: MIT
#include "chart/chart_view_state.h"

#include "chart/time_window.h"

#include <cmath>

void ChartViewState::setWindow(const AxisRange &window, const AxisRange &full) {
    std::optional<AxisRange> next;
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
    if (_markers[0] && !_markers[1])
        index = 1;
    else if (_markers[0] && _markers[1])
        index = std::abs(*_markers[1] - t) < std::abs(*_markers[0] - t) ? 1 : 0;
    setMarker(index, time);
}

void ChartViewState::moveActiveMarker(const ChartSeriesList &seriesList, int direction, double fallback,
                                      const AxisRange &full) {
    std::optional<double> time;
    if (const auto current = _markers[_active])
        time = TimeWindow::neighbourRecordTime(seriesList, *current, direction);
    else
        time = TimeWindow::snapToRecord(seriesList, fallback);
    if (!time)
        return;
    setMarker(_active, *time);
    if (_window && (*time < _window->min || *time > _window->max)) {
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
