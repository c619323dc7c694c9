// SPDX-License-Identifier: MIT
#pragma once

#include "model/quantity.h"

#include <QList>

#include <optional>

// The chart's two value axes and the one rule about them: a chart shows at
// most two data types; the first takes the left axis, the second the right,
// and a third has no place until the chart is cleared. A value: asking what
// a quantity would do changes nothing.
class ChartAxes {
public:
    static constexpr int kMaxTypes = 2;
    enum class Axis { Left, Right };

    ChartAxes() = default;
    ChartAxes(std::optional<Quantity> left, std::optional<Quantity> right);
    // The axes that `types`, added in this order, take; the types beyond the
    // second are left out (see fits).
    static ChartAxes of(const QList<Quantity> &types);
    // Whether `types` (in any number of series) fit on one chart.
    static bool fits(const QList<Quantity> &types);

    std::optional<Quantity> left() const { return _left; }
    std::optional<Quantity> right() const { return _right; }
    QList<Quantity> types() const;
    // Both axes are taken.
    bool full() const { return _left && _right; }

    // The axis a series of `quantity` goes on: its type's own axis, else the
    // free one; none when both are taken by other types.
    std::optional<Axis> axisFor(Quantity quantity) const;
    bool mayJoin(Quantity quantity) const { return axisFor(quantity).has_value(); }
    // Whether every one of `quantities` may join, together.
    bool mayJoinAll(const QList<Quantity> &quantities) const;
    // The axes once a series of `quantity` has joined (unchanged when it may not).
    ChartAxes with(Quantity quantity) const;

    bool operator==(const ChartAxes &) const = default;

private:
    std::optional<Quantity> _left;
    std::optional<Quantity> _right;
};
