// SPDX-License-Identifier: MIT
#include "model/csv_text.h"

#include "model/data_types.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
std::int64_t pow10(int n) {
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}
} // namespace

namespace CsvText {
double clampByType(Quantity dataType, double value) {
    switch (dataType) {
    case Quantity::Voltage:
        return std::clamp(value, -25.0, 25.0);
    case Quantity::Current:
        return std::clamp(value, -7.0, 7.0);
    case Quantity::Energy:
    case Quantity::Power:
        break;
    }
    return value;
}

double exportedValue(Quantity dataType, double value) {
    const QString text = formatValue(dataType, value);
    return text.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : text.toDouble();
}

QString formatValue(Quantity dataType, double value) {
    const double v = clampByType(dataType, value);
    // Energy is not range-checked when a download is filtered, so a broken
    // record can carry NaN or infinity here; it exports as an empty field
    // rather than failing the whole file.
    if (!std::isfinite(v))
        return {};
    if (v == 0)
        return QStringLiteral("0");
    const QString sign = v < 0 ? QStringLiteral("-") : QString();
    double a = std::fabs(v);
    if (a < 0.000001)
        return QStringLiteral("0");
    if (a >= 1000)
        return sign + QString::number(std::trunc(a), 'f', 0);

    // a × 10^e with 0.1 ≤ a < 1.
    int e = 0;
    while (a >= 1) {
        a /= 10;
        ++e;
    }
    while (a < 0.1) {
        a *= 10;
        --e;
    }
    // The first three digits. Rounding at the 15th digit swallows the noise of
    // the normalisation; cutting at the 3rd truncates, so 1.999 stays 1.99.
    std::int64_t m = std::llround(a * 1e15) / 1'000'000'000'000LL;
    if (m >= 1000) { // a was a hair below 1 and rounded up to the next decade
        m /= 10;
        ++e;
    }

    // The value is m × 10^(e−3): written with 3 − e digits after the point,
    // but never more than six (smaller digits are cut off).
    int decimals = 3 - e;
    if (decimals <= 0)
        return sign + QString::number(m * pow10(-decimals));
    std::int64_t digits = m;
    if (decimals > 6) {
        digits /= pow10(decimals - 6);
        decimals = 6;
    }
    QString text = QString::number(digits).rightJustified(decimals + 1, QLatin1Char('0'));
    text.insert(text.size() - decimals, QLatin1Char('.'));
    return sign + text;
}

QString quoteField(const QString &field) {
    const bool special = field.contains(QLatin1Char(',')) || field.contains(QLatin1Char('"')) ||
                         field.contains(QLatin1Char('\r')) || field.contains(QLatin1Char('\n'));
    if (!special)
        return field;
    QString quoted = field;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString buildMultipleSeriesCsv(const QList<CsvSeriesData> &series, std::int64_t firstLine) {
    std::int64_t maxTime = -1;
    for (const auto &s : series)
        for (const auto &record : s.data)
            maxTime = std::max(maxTime, record.time());

    QString text = QStringLiteral("Time (s)");
    for (const auto &s : series)
        text += QLatin1Char(',') +
                quoteField(s.lineName + QStringLiteral(" (") + DataTypes::unit(s.dataType) + QLatin1Char(')'));
    text += QLatin1Char('\n');
    if (maxTime < 0)
        return text;

    // Per series: time → formatted value; a later record of the same time wins.
    std::vector<QHash<std::int64_t, QString>> columns;
    columns.reserve(series.size());
    for (const auto &s : series) {
        QHash<std::int64_t, QString> column;
        column.reserve(s.data.size());
        const auto valueOf = DataTypes::info(s.dataType).valueOf;
        for (const auto &record : s.data)
            column.insert(record.time(), formatValue(s.dataType, valueOf(record)));
        columns.push_back(std::move(column));
    }

    for (std::int64_t k = firstLine; k <= maxTime; ++k) {
        text += QString::number(k);
        for (const auto &column : columns) {
            text += QLatin1Char(',');
            const auto it = column.constFind(k);
            if (it != column.constEnd())
                text += *it;
        }
        text += QLatin1Char('\n');
    }
    return text;
}
} // namespace CsvText
