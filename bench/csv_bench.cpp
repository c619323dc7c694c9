// SPDX-License-Identifier: MIT
// Exporting and opening a CSV file of 10 series × 65,536 records (a full
// meter log per series, 1 s apart), each beside the plain file work of the
// same bytes, in the same runs:
//  - export: the text made and written through the safe file writer, against
//    the same bytes written through the same writer;
//  - open: the file read and parsed into series, against the same file's
//    bytes read.
//   csv_bench [RUNS]
#include "bench_session.h"
#include "core/read_file.h"
#include "core/save_file.h"
#include "export/export_format.h"
#include "model/csv_reader.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace BenchSession;

namespace {
constexpr int kSeries = 10;
constexpr int kRecords = 65536;
constexpr int kDefaultRuns = 9;
constexpr qint64 kReadLimit = 256 * 1024 * 1024;
} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : kDefaultRuns;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "csv_bench: no temporary folder\n");
        return 1;
    }
    const QList<CsvSeriesData> series = session(kSeries, kRecords);
    const QString csvPath = dir.filePath(QStringLiteral("bench.csv"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.csv"));

    Figures exportCsv, writePlain, openCsv, readPlain;
    qint64 fileSize = 0;
    qsizetype valuesRead = 0;
    for (int run = 0; run < runs; ++run) {
        // Interleaved, so that each case and its baseline share the machine's load.
        QElapsedTimer timer;
        timer.start();
        if (!ExportFormats::writeFile(csvPath, ExportFormat::Csv, series)) {
            std::fprintf(stderr, "csv_bench: the export failed\n");
            return 1;
        }
        exportCsv.ms.push_back(elapsedMs(timer));

        const WholeFile::Result file = WholeFile::readFile(csvPath, kReadLimit);
        if (!file) {
            std::fprintf(stderr, "csv_bench: cannot read the export: %s\n", qPrintable(file.error));
            return 1;
        }
        fileSize = file.bytes.size();
        timer.start();
        if (!SaveFile::writeFileSafely(plainPath, file.bytes)) {
            std::fprintf(stderr, "csv_bench: the plain write failed\n");
            return 1;
        }
        writePlain.ms.push_back(elapsedMs(timer));

        timer.start();
        const WholeFile::Result opened = WholeFile::readFile(csvPath, kReadLimit);
        const CsvReader::Result parsed = CsvReader::parse(opened.bytes);
        openCsv.ms.push_back(elapsedMs(timer));
        if (!parsed) {
            std::fprintf(stderr, "csv_bench: the export does not read back: %s\n",
                         qPrintable(parsed.error->toString()));
            return 1;
        }
        valuesRead = 0;
        for (const CsvSeriesData &s : parsed.series)
            valuesRead += s.data.size();

        timer.start();
        const WholeFile::Result plain = WholeFile::readFile(plainPath, kReadLimit);
        readPlain.ms.push_back(elapsedMs(timer));
        if (!plain) {
            std::fprintf(stderr, "csv_bench: the plain read failed\n");
            return 1;
        }
    }

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    std::printf("CSV file: %d series x %d records at 1 s (%lld bytes, %lld values read back), %d runs, wall time;"
                " load average %s\n",
                kSeries, kRecords, static_cast<long long>(fileSize), static_cast<long long>(valuesRead), runs,
                load.constData());
    exportCsv.print("export: text made + written");
    writePlain.print("baseline: the same bytes, same writer");
    openCsv.print("open: read + parsed into series");
    readPlain.print("baseline: the same file's bytes read");
    std::printf("  medians against their baselines: export %.1fx, open %.1fx\n",
                exportCsv.median() / writePlain.median(), openCsv.median() / readPlain.median());
    return 0;
}
