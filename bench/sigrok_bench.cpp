// SPDX-License-Identifier: MIT
// Making and writing a sigrok session file: 10 series of 65,536 records each
// (a full meter log per series, 1 s apart), built in memory and written
// through the safe file writer. Beside it, in the same runs, the baseline:
// the same number of raw sample bytes (10 × 65,536 × 4) written with the same
// writer, so the figures show what the samples, the zip archive and its
// compression add to a plain write.
//   sigrok_bench [RUNS]
#include "bench_session.h"
#include "core/save_file.h"
#include "export/export_format.h"
#include "export/sigrok_session.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace BenchSession;

namespace {
constexpr int kSeries = 10;
constexpr int kRecords = 65536;
constexpr int kDefaultRuns = 9;

} // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : kDefaultRuns;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "sigrok_bench: no temporary folder\n");
        return 1;
    }
    const QList<CsvSeriesData> series = session(kSeries, kRecords);
    const QString srPath = dir.filePath(QStringLiteral("bench.sr"));
    const QString rawPath = dir.filePath(QStringLiteral("bench.raw"));
    const QString csvPath = dir.filePath(QStringLiteral("bench.csv"));
    const QByteArray raw(qsizetype{kSeries} * kRecords * 4, '\x5a');

    Figures build;
    Figures buildAndWrite;
    Figures csvWrite;
    Figures baseline;
    qint64 fileSize = 0;
    for (int run = 0; run < runs; ++run) {
        // Interleaved, so that the case and its baseline share the machine's load.
        QElapsedTimer timer;
        timer.start();
        const SigrokResult<QByteArray> built = SigrokSession::build(series, SamplingInterval::Seconds1);
        build.ms.push_back(elapsedMs(timer));
        if (!built) {
            std::fprintf(stderr, "sigrok_bench: building failed: %s\n", qPrintable(built.error().detail));
            return 1;
        }

        timer.start();
        const SigrokStatus written = ExportFormats::writeFile(srPath, ExportFormat::Sigrok, series);
        buildAndWrite.ms.push_back(elapsedMs(timer));
        if (!written) {
            std::fprintf(stderr, "sigrok_bench: writing failed: %s\n", qPrintable(written.error().detail));
            return 1;
        }
        fileSize = QFileInfo(srPath).size();

        timer.start();
        const SigrokStatus csv = ExportFormats::writeFile(csvPath, ExportFormat::Csv, series);
        csvWrite.ms.push_back(elapsedMs(timer));
        if (!csv) {
            std::fprintf(stderr, "sigrok_bench: the CSV write failed: %s\n", qPrintable(csv.error().detail));
            return 1;
        }

        timer.start();
        const SaveFile::Result plain = SaveFile::writeFileSafely(rawPath, raw);
        baseline.ms.push_back(elapsedMs(timer));
        if (!plain) {
            std::fprintf(stderr, "sigrok_bench: the raw write failed: %s\n", qPrintable(plain.error));
            return 1;
        }
    }

    QFile loadavg(QStringLiteral("/proc/loadavg"));
    const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
    std::printf("sigrok session file: %d series x %d records at 1 s, %d runs, wall time; load average %s\n", kSeries,
                kRecords, runs, load.constData());
    std::printf("  .sr file %lld bytes, from %lld bytes of float32 samples\n", static_cast<long long>(fileSize),
                static_cast<long long>(raw.size()));
    build.print("build in memory");
    buildAndWrite.print("build + write (.sr)");
    csvWrite.print("the same series as CSV, build + write");
    baseline.print("baseline: raw samples' bytes, same writer");
    std::printf("  median build + write against the baseline: %.1fx (CSV: %.1fx)\n",
                buildAndWrite.median() / baseline.median(), csvWrite.median() / baseline.median());
    return 0;
}
