// SPDX-License-Identifier: MIT
#pragma once

#include "model/csv_text.h"

// The process's CSV exporter: stateless, one instance per process. The text
// itself is built by the pure functions in model/csv_text.h.
class CsvExportService {
public:
    static CsvExportService &instance();

    CsvExportService(const CsvExportService &) = delete;
    CsvExportService &operator=(const CsvExportService &) = delete;

    QString buildMultipleSeriesCsv(const QList<CsvSeriesData> &series, std::int64_t firstLine = 0) const {
        return CsvText::buildMultipleSeriesCsv(series, firstLine);
    }
    QByteArray multipleSeriesCsvBytes(const QList<CsvSeriesData> &series, std::int64_t firstLine = 0) const {
        return CsvText::multipleSeriesCsvBytes(series, firstLine);
    }
    static QString _formatValue(Quantity dataType, double value) { return CsvText::formatValue(dataType, value); }
    static double _clampByType(Quantity dataType, double value) { return CsvText::clampByType(dataType, value); }

private:
    CsvExportService() = default;
};
