// SPDX-License-Identifier: MIT
#pragma once
// Records as a meter logs them, and a way to a history file from outside,
// for the history's tests.

#include "history/download_history.h"
#include "protocol/record_codec.h"
#include "protocol/record_encoder.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <sqlite3.h>

#include <bit>
#include <cmath>

namespace HistoryTestRecords {
// A record as the meter sends it, decoded by the meter's own decoder.
inline EnergyModel meterRecord(double voltage, double current, float energy, std::uint16_t time) {
    const auto bytes = RecordEncoder::encode(voltage, current, energy, time);
    return *RecordCodec::parseEnergyData(QByteArrayView(reinterpret_cast<const char *>(bytes.data()), 12));
}

// A charging log of n records `every` seconds apart, as a meter logs it;
// `volts` sets the charger.
inline EnergyRecords chargingLog(int n, int start = 0, int every = 1, double volts = 5.0) {
    EnergyRecords records;
    records.reserve(n);
    float energy = 0;
    for (int t = 0; t < n; ++t) {
        const double voltage = volts + 0.0123 * std::sin(t / 50.0);
        const double current = 1.2 + 0.4 * std::cos(t / 170.0) + 0.0007 * (t % 7);
        energy += float(voltage * current);
        records.append(meterRecord(voltage, current, energy, std::uint16_t(start + t * every)));
    }
    return records;
}

// A meter with nothing plugged in: the same record every second.
inline EnergyRecords idleLog(int n) {
    EnergyRecords records;
    for (int t = 0; t < n; ++t)
        records.append(meterRecord(5.1234, 0.0, 0.0f, std::uint16_t(t)));
    return records;
}

inline bool sameBits(double a, double b) { return std::bit_cast<quint64>(a) == std::bit_cast<quint64>(b); }

inline bool identical(const EnergyRecords &a, const EnergyRecords &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].time() != b[i].time() || !sameBits(a[i].voltage(), b[i].voltage()) ||
            !sameBits(a[i].current(), b[i].current()) || !sameBits(a[i].energy(), b[i].energy()))
            return false;
    return true;
}

inline const MeterIdentity kMeter{QStringLiteral("Joulix USB Meter"), QStringLiteral("JX-0042"),
                                  QStringLiteral("/dev/hidraw3")};

inline QDateTime at(int hour, int minute, int second = 0, int ms = 0) {
    return QDateTime(QDate(2026, 12, 17), QTime(hour, minute, second, ms));
}

// Runs SQL on a database file outside the history class.
inline bool runSql(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The schema version written in the file.
inline int userVersion(const QString &path) {
    sqlite3 *db = nullptr;
    int version = -1;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return version;
}
} // namespace HistoryTestRecords
