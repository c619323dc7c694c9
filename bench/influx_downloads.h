// SPDX-License-Identifier: MIT
#pragma once

// What the InfluxDB benchmarks send and where: 10 downloads of 65,536
// records, one meter's, each its own series; one database on a local
// influxd, dropped and made again before every sending so that each writes
// the same new points, and counted back after it.
#include "bench_session.h"
#include "export/influx_lines.h"
#include "support/influx_server.h"

#include <QDateTime>

namespace InfluxDownloads {
constexpr int kDownloads = 10;
constexpr int kRecords = 65536;
constexpr qint64 kPoints = qint64(kDownloads) * kRecords;
inline const char *const kDatabase = "bench";

struct Download {
    InfluxLines::Tags tags;
    QDateTime start;
    EnergyRecords records;
};

// The logs of BenchSession::session, tagged "download 1"… and all started
// at the same hour.
inline QList<Download> downloads() {
    const QDateTime start(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC);
    QList<Download> all;
    for (const CsvSeriesData &log : BenchSession::session(kDownloads, kRecords))
        all << Download{{QStringLiteral("JX0001"), QStringLiteral("Joulix Energy Meter"),
                         QStringLiteral("download %1").arg(all.size() + 1)},
                        start,
                        log.data};
    return all;
}

// The database as it is before every sending: new and empty.
inline bool freshDatabase(InfluxServer &server) {
    return server.query(QStringLiteral("DROP DATABASE \"%1\"").arg(QLatin1String(kDatabase))).status == 200 &&
           server.createDatabase(QLatin1String(kDatabase));
}

// How many points the database holds (every line has a voltage); -1 when it
// cannot be read.
inline qint64 pointsStored(InfluxServer &server) {
    const QList<QJsonArray> rows =
        server.rows(QStringLiteral("SELECT COUNT(voltage) FROM %1").arg(QLatin1String(InfluxLines::kMeasurement)),
                    QLatin1String(kDatabase));
    return rows.isEmpty() ? -1 : rows.first().at(1).toInteger(-1);
}
} // namespace InfluxDownloads
