// SPDX-License-Identifier: MIT
#include "workflows/record_files.h"

#include "core/save_file.h"

namespace RecordFiles {
RecordFileResult bytes(const EnergyRecords &records, const RecordFileSpec &spec) {
    if (spec.influxLines)
        return InfluxLines::lines(records, spec.tags, spec.start);
    QList<CsvSeriesData> series;
    for (int i = 0; i < spec.types.size(); ++i)
        series.append({spec.types[i], spec.columnNames.value(i), records});
    const SigrokResult<QByteArray> file = ExportFormats::fileBytes(spec.format, series);
    if (!file)
        return SigrokSession::errorText(file.error());
    return file.value();
}

RecordFileStatus write(const QString &path, const EnergyRecords &records, const RecordFileSpec &spec) {
    const RecordFileResult file = bytes(records, spec);
    if (!file)
        return file.error();
    if (const SaveFile::Result written = SaveFile::writeFileSafely(path, file.value()); !written)
        return written.error;
    return std::monostate{};
}
} // namespace RecordFiles
