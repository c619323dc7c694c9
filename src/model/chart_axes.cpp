// SPDX-License-Identifier: MIT
#include "model/chart_axes.h"

// Places quantities on the two axes. axisFor alone decides where one goes; mayJoin and with both
// ask it, so the check and the joining agree. The constructor leaves right empty whenever left is,
// and axisFor keeps that up by offering left first. The list methods start from a copy and add one
// quantity at a time, so order matters.
ChartAxes::ChartAxes(std::optional<Quantity> left, std::optional<Quantity> right) : _left(left), _right(right) {
    // A right axis alone, or both axes on one type, is not a chart: the left
    // one fills first, with distinct types.
    if (!_left || _left == _right) {
        _left = _left ? _left : _right;
        _right = std::nullopt;
    }
}

ChartAxes ChartAxes::of(const QList<Quantity> &types) {
    ChartAxes axes;
    for (const Quantity type : types)
        axes = axes.with(type);
    return axes;
}

bool ChartAxes::fits(const QList<Quantity> &types) {
    return ChartAxes().mayJoinAll(types);
}

QList<Quantity> ChartAxes::types() const {
    QList<Quantity> list;
    if (_left)
        list.append(*_left);
    if (_right)
        list.append(*_right);
    return list;
}

std::optional<ChartAxes::Axis> ChartAxes::axisFor(Quantity quantity) const {
    if (!_left || _left == quantity)
        return Axis::Left;
    if (!_right || _right == quantity)
        return Axis::Right;
    return std::nullopt;
}

bool ChartAxes::mayJoinAll(const QList<Quantity> &quantities) const {
    ChartAxes axes = *this;
    for (const Quantity quantity : quantities) {
        // Tested against the axes as the earlier quantities left them: from empty axes, V, A, V
        // passes, while V, A, W fails at W.
        if (!axes.mayJoin(quantity))
            return false;
        axes = axes.with(quantity);
    }
    return true;
}

ChartAxes ChartAxes::with(Quantity quantity) const {
    ChartAxes axes = *this;
    const std::optional<Axis> axis = axisFor(quantity);
    if (axis == Axis::Left)
        axes._left = quantity;
    else if (axis == Axis::Right)
        axes._right = quantity;
    return axes;
}
