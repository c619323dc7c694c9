// SPDX-License-Identifier: MIT
#include "operation/csv_export_service.h"

CsvExportService &CsvExportService::instance() {
    static CsvExportService *_instance = new CsvExportService(); // lives for the whole process
    return *_instance;
}
