// SPDX-License-Identifier: MIT
#pragma once

#include "model/energy_model.h"

#include <QList>

// Where a series has no records. A meter's log can stop and go on later (a
// run of records, then one hours on), or several runs between erases can be
// joined into one timeline: the time between two consecutive records more
// than twice the commonest step apart was not measured. The chart does not
// draw a line across it, a reading inside it shows no value, and the
// statistics leave it out.
namespace SeriesGaps {

// Each gap as the index of the record before it (the record after it is the
// next one), in ascending order. None for fewer than three records: two
// records have one step, which is the commonest.
using Gaps = QList<qsizetype>;
Gaps find(const EnergyRecords &records);

// The gaps after records first … end - 2, i.e. those between two records of
// the index range [first, end), as the index range [begin, stop) into `gaps`.
struct Within {
    qsizetype begin = 0;
    qsizetype stop = 0;
    qsizetype count() const { return stop - begin; }
};
Within within(const Gaps &gaps, qsizetype first, qsizetype end);

// Whether t lies inside a gap further than `reach` seconds from the records
// on either side of it.
bool inGap(const EnergyRecords &records, const Gaps &gaps, double t, double reach = 0.0);

} // namespace SeriesGaps
