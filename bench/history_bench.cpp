// SPDX-License-Identifier: MIT
// The download history's costs: keeping a 65,536-record download (one
// transaction, the records packed, synced to disk) beside writing the same
// records' meter bytes to a file with the same sync; listing 1,000 kept
// downloads; the size a download takes in the database. Min / median / max
// of several runs.
#include "bench_session.h"
#include "core/save_file.h"
#include "history/download_history.h"
#include "history/record_pack.h"
#include "protocol/record_codec.h"
#include "protocol/record_encoder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace BenchSession;

namespace {
// The largest count whose times fit the encoder's 16-bit field without repeating: t runs from 0 to
// 65,535, and one record more would wrap to 0.
constexpr int kRecords = 65536;
constexpr int kListed = 1000;

// One more than the longest label printed below, which has 51 characters, so the figures line up.
constexpr int kLabelWidth = 52;

// A meter's charging log: the records and the meter's bytes of them.
void chargingLog(EnergyRecords &records, QByteArray &bytes) {
    float energy = 0;
    for (int t = 0; t < kRecords; ++t) {
        // Slow waves plus a small seven-step sawtooth keep neighbouring records from being
        // identical, so the packer does not get constant input. At t = 0 the voltage is 5.0, the
        // current 1.6 and the energy 8.0.
        const double voltage = 5.0 + 0.0123 * std::sin(t / 50.0);
        const double current = 1.2 + 0.4 * std::cos(t / 170.0) + 0.0007 * (t % 7);
        energy += float(voltage * current);
        const auto record = RecordEncoder::encode(voltage, current, energy, std::uint16_t(t));
        const QByteArrayView view(reinterpret_cast<const char *>(record.data()), RecordEncoder::RecordBytes);
        bytes.append(view);
        // The record is parsed back from its own bytes instead of being built from the doubles, so
        // the list and the byte array hold the same values with the same rounding.
        records.append(*RecordCodec::parseEnergyData(view));
    }
}
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and so gives one run; without an argument there are
    // seven.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 7;
    QTemporaryDir dir;
    EnergyRecords records;
    QByteArray meterBytes;
    chargingLog(records, meterBytes);
    const MeterIdentity meter{QStringLiteral("Joulix Energy Meter"), QStringLiteral("JX0001"),
                              QStringLiteral("/dev/hidraw0")};

    Figures keep, plain, pack;
    qint64 packed = 0;
    for (int run = 0; run < runs; ++run) {
        // A new database for each run, so that every download is added to an empty one. The file
        // of run 0 is used again below, for reading back and for the file size.
        const QString path = dir.filePath(QStringLiteral("keep-%1.sqlite").arg(run));
        // Opened before the timer starts, so creating the database is not part of the cost of
        // keeping a download.
        auto history = DownloadHistory::open(path);
        if (!history) {
            std::fprintf(stderr, "history_bench: %s\n", qPrintable(HistoryErrors::describe(history.error())));
            return 1;
        }
        QElapsedTimer timer;
        timer.start();
        // Timed alone to show its share; add() packs the records again within its own time, so the
        // two figures overlap and must not be added up.
        const QByteArray bytes = RecordPack::pack(records);
        pack.ms.push_back(elapsedMs(timer));
        packed = bytes.size();

        timer.start();
        if (!history.value()->add(meter, SamplingInterval::Seconds1, QDateTime::currentDateTime(), records)) {
            std::fprintf(stderr, "history_bench: the download was not kept\n");
            return 1;
        }
        keep.ms.push_back(elapsedMs(timer));

        timer.start();
        // Each run writes under a new name, so the baseline never replaces an existing file.
        if (!SaveFile::writeFileSafely(dir.filePath(QStringLiteral("plain-%1.bin").arg(run)), meterBytes)) {
            std::fprintf(stderr, "history_bench: the plain write failed\n");
            return 1;
        }
        plain.ms.push_back(elapsedMs(timer));
    }

    // 1,000 downloads of 100 records each, then the list as the window asks
    // for it (newest first, no records read).
    const QString listPath = dir.filePath(QStringLiteral("list.sqlite"));
    auto history = DownloadHistory::open(listPath);
    if (!history)
        return 1;
    const EnergyRecords small = records.mid(0, 100);
    QElapsedTimer filling;
    filling.start();
    // The added seconds give each download a later time than the one before, and so the list a
    // definite order.
    for (int i = 0; i < kListed; ++i)
        if (!history.value()->add(meter, SamplingInterval::Seconds1, QDateTime::currentDateTime().addSecs(i), small))
            return 1;
    const double fillMs = elapsedMs(filling);
    Figures list, readBack;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto entries = history.value()->list();
        // The time is taken before the result is checked, so the check costs nothing in the
        // figure.
        list.ms.push_back(elapsedMs(timer));
        if (!entries || entries.value().size() != kListed)
            return 1;
        timer.start();
        // Opens the database anew each time, so the figure includes the opening, and also the
        // closing, since the temporary history is released when this statement ends. The 1 asks
        // for the only download in that file; the size check below confirms that it is the full
        // one.
        const auto back = DownloadHistory::open(dir.filePath(QStringLiteral("keep-0.sqlite"))).value()->records(1);
        readBack.ms.push_back(elapsedMs(timer));
        if (!back || back.value().size() != kRecords)
            return 1;
    }

    std::printf("download history: %d records per download, %d runs, wall time\n", kRecords, runs);
    // The packed size is that of the last run, and every run packs the same records. The meter's
    // bytes come to 65,536 x 12 = 786,432.
    std::printf("  packed records %lld bytes (%.2f bytes a record; the meter's bytes: %lld, 12 a record)\n",
                static_cast<long long>(packed), double(packed) / kRecords, static_cast<long long>(meterBytes.size()));
    std::printf("  database file with one download: %lld bytes\n",
                static_cast<long long>(QFileInfo(dir.filePath(QStringLiteral("keep-0.sqlite"))).size()));
    pack.print("packing the records", kLabelWidth);
    keep.print("keeping the download (pack, insert, commit, sync)", kLabelWidth);
    plain.print("baseline: the meter's bytes through the safe writer", kLabelWidth);
    // The keeping side includes packing, while the baseline's bytes were ready before its timer
    // started.
    std::printf("  median keep against the baseline: %.1fx\n", keep.median() / plain.median());
    readBack.print("opening the history and reading the records back", kLabelWidth);
    std::printf("  filling %d downloads of 100 records: %.0f ms (%.2f ms each)\n", kListed, fillMs, fillMs / kListed);
    list.print("listing 1,000 downloads", kLabelWidth);
    return 0;
}
