// SPDX-License-Identifier: MIT
#include "workflows/record_files.h"

#include "core/save_file.h"

namespace RecordFiles {
// Turns a download's records into a file. bytes() builds the whole content in memory, as line
// protocol or as one series per data type, and write() hands it to the safe writer.
RecordFileResult bytes(const EnergyRecords &records, const RecordFileLayout &layout) {
    if (layout.influxLines)
        return InfluxLines::lines(records, layout.tags, layout.start);
    QList<CsvSeriesData> series;
    // Each series gets the same records under another type; value() gives an empty name where
    // there are fewer names than types.
    for (int i = 0; i < layout.types.size(); ++i)
        series.append({layout.types[i], layout.columnNames.value(i), records});
    const SigrokResult<QByteArray> file = ExportFormats::fileBytes(layout.format, series);
    if (!file)
        return SigrokSession::errorText(file.error());
    return file.value();
}

RecordFileStatus write(const QString &path, const EnergyRecords &records, const RecordFileLayout &layout) {
    // Built before the path is touched, so a failed export leaves the old file alone.
    const RecordFileResult file = bytes(records, layout);
    if (!file)
        return file.error();
    if (const SaveFile::Result written = SaveFile::writeFileSafely(path, file.value()); !written)
        return written.error;
    return std::monostate{};
}
} // namespace RecordFiles
