// SPDX-License-Identifier: MIT
#pragma once

#include "core/result.h"
#include "export/export_format.h"
#include "export/influx_lines.h"
#include "model/energy_model.h"
#include "model/quantity.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

// How a download's records are written to a file: one column per data type
// in one of the export formats, or InfluxDB line protocol.
struct RecordFileLayout {
    QList<Quantity> types{Quantity::Power};
    QStringList columnNames; // one per type
    ExportFormat format = ExportFormat::Csv;
    bool influxLines = false;
    // The lines' tags and the log's start (line protocol only).
    InfluxLines::Tags tags;
    QDateTime start;
};

// The failure's own words ("No space left on device", "more than … samples").
using RecordFileResult = Result<QByteArray, QString>;
using RecordFileStatus = Result<std::monostate, QString>;

namespace RecordFiles {
// The whole file of `records` (already filtered for the series).
RecordFileResult bytes(const EnergyRecords &records, const RecordFileLayout &layout);
// Makes the file and writes it through the safe writer: the file at `path`
// is replaced whole, or left as it was on any failure.
RecordFileStatus write(const QString &path, const EnergyRecords &records, const RecordFileLayout &layout);
} // namespace RecordFiles
