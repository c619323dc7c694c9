// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_series.h"
#include "model/data_note.h"

#include <QList>

#include <cstdint>
#include <optional>

// A note as the chart shows it: on a series, at that series' seconds (the
// note itself is kept in its download's seconds, or in the series' for a
// series of no download).
struct SeriesNote {
    ChartSeriesPtr series;
    DataNote note;
    std::int64_t atS = 0;
    std::optional<std::int64_t> endS;

    bool operator==(const SeriesNote &) const = default;
};
using SeriesNotes = QList<SeriesNote>;
