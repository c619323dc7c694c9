// SPDX-License-Identifier: MIT
#pragma once

#include "model/data_note.h"
#include "model/device_entry.h"
#include "model/energy_model.h"
#include "model/quantity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// A download as InfluxDB's line protocol, the text every time-series engine
// that speaks it (InfluxDB 1.x to 3.x, Telegraf) takes in:
//   joulix,meter=JX0001,product=Joulix\ Energy\ Meter,series=Run\ 1 voltage=5.12,current=0.5,power=2.56,energy=12.8 1734441600
// one line per record, its time the log's start plus the record's seconds,
// in whole seconds since 1970 (precision "s"). A note on the data is a line
// of its own, tagged with the meter and the series, at the clock time of its
// start, with its end (a range) in milliseconds since 1970:
//   joulix_note,meter=JX0001,series=Run\ 1 text="charger \"B\" plugged in",end=1734441900000i 1734441660
namespace InfluxLines {
// The measurement every record's line has, and every note's.
inline constexpr const char *kMeasurement = "joulix";
inline constexpr const char *kNoteMeasurement = "joulix_note";

// How many lines go in one request, for joulix-cli and the window alike: a
// few hundred kilobytes, well under any server's limit, and few requests for
// a full meter.
inline constexpr int kLinesPerBatch = 5000;

// What a series' lines are tagged with; an empty tag is left out (the
// protocol has no empty tag values).
struct Tags {
    QString meter;   // the serial number, else the device path's last part
    QString product; // the meter's product name
    QString series;  // the series' name
    // The fields each line carries, in the protocol's order (voltage,
    // current, power, energy); empty: all four.
    QList<Quantity> fields = {};
};

// The tags of a series from `meter`: the serial number names the meter, else
// the device path's last part.
Tags tagsFor(const MeterIdentity &meter, const QString &series);

// A tag value as the protocol takes it: commas, equals signs and spaces
// behind a backslash; characters the protocol cannot carry (line breaks and
// the other control characters) become spaces, and a value that ends in a
// backslash gets a space after it (nothing else keeps that backslash from
// escaping the separator that follows).
QByteArray escapeTag(const QString &value);

// A field's value: the shortest decimal text that reads back as the same
// double ("5.12", "1e-07").
QByteArray fieldValue(double value);

// A string field's value, in its double quotes: double quotes and
// backslashes behind a backslash; line breaks and the other control
// characters, which the protocol cannot carry in a field, become spaces.
QByteArray stringField(const QString &value);

// A note's line: `note`'s seconds are those of the records its start is
// added to, as for the records' lines.
QByteArray noteLine(const DataNote &note, const Tags &tags, const QDateTime &start);

// Which of `records` a note at `atS` goes with: the first at or after it,
// else the last; -1 when there are none.
qsizetype noteRecord(const EnergyRecords &records, std::int64_t atS);

// The lines of `records` logged from `start` on, at most `maxLines` records
// a batch, each batch ending with a line break; each of `notes` in the batch
// of its record (noteRecord), or in a batch of their own when there are no
// records.
QList<QByteArray> batches(const EnergyRecords &records, const Tags &tags, const QDateTime &start, int maxLines,
                          const DataNotes &notes = {});
// All of them in one text.
QByteArray lines(const EnergyRecords &records, const Tags &tags, const QDateTime &start);
} // namespace InfluxLines
