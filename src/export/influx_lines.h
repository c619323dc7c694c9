// SPDX-License-Identifier: MIT
#pragma once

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
// in whole seconds since 1970 (precision "s").
namespace InfluxLines {
// The measurement every line has.
inline constexpr const char *kMeasurement = "joulix";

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

// The lines of `records` logged from `start` on, at most `maxLines` a batch,
// each batch ending with a line break.
QList<QByteArray> batches(const EnergyRecords &records, const Tags &tags, const QDateTime &start, int maxLines);
// All of them in one text.
QByteArray lines(const EnergyRecords &records, const Tags &tags, const QDateTime &start);
} // namespace InfluxLines
