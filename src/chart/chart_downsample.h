// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

// Thinning of long series for display: Largest-Triangle-Three-Buckets keeps
// the points that shape the line, so a series of ten thousand records draws
// with a couple of thousand points and looks the same.
namespace ChartDownsample {

// Series up to this many records are drawn as they are.
inline constexpr qsizetype kMaxDisplayPoints = 2000;

// How many points a series of n records is drawn with on a plot of the given
// width: n itself up to 2000, otherwise 0.8 points per pixel (200 … 2000) or
// a share of n that shrinks as n grows, whichever is more.
qsizetype displayTarget(qsizetype n, double plotWidth);

// The LTTB core over n points given by x(i) and y(i), calling keep(i) for
// each chosen index in ascending order: exactly `target` indices, the first
// and the last always among them; on equal areas the earliest candidate wins.
// With target >= n, target < 3 or n < 3 it keeps every index.
template <typename X, typename Y, typename Keep>
void lttbIndices(qsizetype n, qsizetype target, X &&x, Y &&y, Keep &&keep) {
    if (target >= n || target < 3 || n < 3) {
        for (qsizetype i = 0; i < n; ++i)
            keep(i);
        return;
    }
    const double every = static_cast<double>(n - 2) / static_cast<double>(target - 2);
    qsizetype a = 0;
    keep(a);
    for (qsizetype i = 0; i < target - 2; ++i) {
        const auto avgStart = static_cast<qsizetype>(std::floor(static_cast<double>(i + 1) * every)) + 1;
        const auto avgEnd = std::min(static_cast<qsizetype>(std::floor(static_cast<double>(i + 2) * every)) + 1, n);
        double avgX = 0.0;
        double avgY = 0.0;
        if (avgEnd > avgStart) {
            for (qsizetype j = avgStart; j < avgEnd; ++j) {
                avgX += x(j);
                avgY += y(j);
            }
            const auto count = static_cast<double>(avgEnd - avgStart);
            avgX /= count;
            avgY /= count;
        }

        const auto start = static_cast<qsizetype>(std::floor(static_cast<double>(i) * every)) + 1;
        const auto end = std::min(static_cast<qsizetype>(std::floor(static_cast<double>(i + 1) * every)) + 1, n - 1);
        const double ax = x(a);
        const double ay = y(a);
        // The first candidate stands when no area is a number.
        qsizetype chosen = std::min(start, n - 2);
        double maxArea = -1.0;
        for (qsizetype j = start; j < end; ++j) {
            const double area = std::abs((y(j) - ay) * (ax - avgX) - (ax - x(j)) * (avgY - ay));
            if (area > maxArea) {
                maxArea = area;
                chosen = j;
            }
        }
        keep(chosen);
        a = chosen;
    }
    keep(n - 1);
}

// LTTB over n points that fall into stretches a line must not join: each
// gap lies after the index `gaps[k]` (ascending, each below n - 1), and each
// stretch between two gaps is thinned on its own, with a share of `target`
// as large as its share of the points. A stretch keeps at least its first
// and last point, so a lone point between two gaps stays. Calls keep(i) for
// each chosen index in ascending order and gap(g) after the last index
// before each gap. Without gaps it keeps what lttbIndices keeps.
template <typename X, typename Y, typename Keep, typename Gap>
void lttbStretches(qsizetype n, qsizetype target, const qsizetype *gaps, qsizetype gapCount, X &&x, Y &&y, Keep &&keep,
                   Gap &&gap) {
    qsizetype begin = 0;
    for (qsizetype k = 0; k <= gapCount && begin < n; ++k) {
        const qsizetype end = k < gapCount ? gaps[k] + 1 : n;
        const qsizetype length = end - begin;
        const qsizetype share =
            target >= n ? length
                        : static_cast<qsizetype>(std::llround(static_cast<double>(target) *
                                                              static_cast<double>(length) / static_cast<double>(n)));
        if (share < 3 && length > 2) {
            // Too few points for the buckets: the stretch's two ends.
            keep(begin);
            keep(end - 1);
        } else {
            lttbIndices(
                length, share, [&](qsizetype i) { return x(begin + i); }, [&](qsizetype i) { return y(begin + i); },
                [&](qsizetype i) { keep(begin + i); });
        }
        if (k < gapCount)
            gap(end - 1);
        begin = end;
    }
}

// The records LTTB keeps out of `records`, x being the record's time and y
// its value; `records` unchanged when there is nothing to thin.
EnergyRecords lttbSample(const EnergyRecords &records, qsizetype target, ChartSeries::ValueOf valueOf);

// The records a series is drawn with: all of them up to 2000, else the LTTB
// sample of displayTarget() records.
EnergyRecords downsampleForDisplay(const EnergyRecords &records, ChartSeries::ValueOf valueOf, double plotWidth);

} // namespace ChartDownsample
