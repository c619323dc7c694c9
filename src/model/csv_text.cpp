// SPDX-License-Identifier: MIT
#include "model/csv_text.h"

#include "model/data_types.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

namespace {
std::int64_t pow10(int n) {
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}
void appendInteger(QByteArray &out, std::int64_t value) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end - text);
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
    QByteArray text;
    appendValue(text, dataType, value);
    return text.isEmpty() ? std::numeric_limits<double>::quiet_NaN() : text.toDouble();
}

void appendValue(QByteArray &out, Quantity dataType, double value) {
    const double v = clampByType(dataType, value);
    // Energy is not range-checked when a download is filtered, so a broken
    // record can carry NaN or infinity here; it exports as an empty field
    // rather than failing the whole file.
    if (!std::isfinite(v))
        return;
    double a = std::fabs(v);
    if (v == 0 || a < 0.000001) {
        out += '0';
        return;
    }
    if (v < 0)
        out += '-';
    if (a >= 1000) {
        // Whole units: exact in an integer up to 2^53, Qt's own digits beyond.
        if (a < 9.0e15)
            appendInteger(out, static_cast<std::int64_t>(std::trunc(a)));
        else
            out += QByteArray::number(std::trunc(a), 'f', 0);
        return;
    }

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
    if (decimals <= 0) {
        appendInteger(out, m * pow10(-decimals));
        return;
    }
    std::int64_t digits = m;
    if (decimals > 6) {
        digits /= pow10(decimals - 6);
        decimals = 6;
    }
    // The digits, with zeros in front up to decimals + 1 of them, and the
    // point before the last `decimals`.
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, digits).ptr;
    const int written = static_cast<int>(end - text);
    const int width = std::max(written, decimals + 1);
    const int zeros = width - written;
    for (int i = 0; i < width; ++i) {
        if (i == width - decimals)
            out += '.';
        out += i < zeros ? '0' : text[i - zeros];
    }
}

QString formatValue(Quantity dataType, double value) {
    QByteArray text;
    appendValue(text, dataType, value);
    return QString::fromLatin1(text);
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

namespace {
bool startsLikeAFormula(const QString &text) {
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r'");
    return !text.isEmpty() && kFormulaStarts.contains(text.front());
}
} // namespace

QString headerName(const QString &lineName) {
    return startsLikeAFormula(lineName) ? QLatin1Char('\'') + lineName : lineName;
}

QString nameFromHeader(const QString &written) {
    return written.startsWith(QLatin1Char('\'')) && startsLikeAFormula(written.mid(1)) ? written.mid(1) : written;
}

QString buildMultipleSeriesCsv(const QList<CsvSeriesData> &series, std::int64_t firstLine) {
    return QString::fromUtf8(multipleSeriesCsvBytes(series, firstLine));
}

QByteArray clockTimeCsvBytes(const QList<Quantity> &types, const QStringList &names, const QList<qint64> &epochMs,
                             const EnergyRecords &records) {
    QString header = QStringLiteral("Time");
    for (qsizetype i = 0; i < types.size(); ++i)
        header += QLatin1Char(',') + quoteField(headerName(names.value(i)) + QStringLiteral(" (") +
                                                DataTypes::unit(types[i]) + QLatin1Char(')'));
    QByteArray text = header.toUtf8() + '\n';
    text.reserve(text.size() + records.size() * (26 + 8 * types.size()));
    for (qsizetype r = 0; r < records.size() && r < epochMs.size(); ++r) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(epochMs[r]);
        text += local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate).toLatin1();
        for (const Quantity type : types) {
            text += ',';
            appendValue(text, type, DataTypes::info(type).valueOf(records[r]));
        }
        text += '\n';
    }
    return text;
}

QByteArray multipleSeriesCsvBytes(const QList<CsvSeriesData> &series, std::int64_t firstLine) {
    std::int64_t maxTime = -1;
    for (const auto &s : series)
        for (const auto &record : s.data)
            maxTime = std::max(maxTime, record.time());

    QString header = QStringLiteral("Time (s)");
    for (const auto &s : series)
        header += QLatin1Char(',') +
                  quoteField(headerName(s.lineName) + QStringLiteral(" (") + DataTypes::unit(s.dataType) +
                             QLatin1Char(')'));
    header += QLatin1Char('\n');
    QByteArray text = header.toUtf8();
    if (maxTime < firstLine)
        return text;

    // Per series, its records in time order (as they come, unless they do
    // not), walked along with the lines; of records of the same time, the
    // later one is written.
    struct Column {
        const CsvSeriesData *series;
        double (*valueOf)(const EnergyModel &);
        std::vector<qsizetype> order;
        std::size_t next = 0;
    };
    std::vector<Column> columns;
    columns.reserve(static_cast<std::size_t>(series.size()));
    for (const auto &s : series) {
        Column column{&s, DataTypes::info(s.dataType).valueOf, {}, 0};
        column.order.resize(static_cast<std::size_t>(s.data.size()));
        std::iota(column.order.begin(), column.order.end(), qsizetype{0});
        const auto earlier = [&s](qsizetype x, qsizetype y) { return s.data[x].time() < s.data[y].time(); };
        if (!std::is_sorted(column.order.begin(), column.order.end(), earlier))
            std::stable_sort(column.order.begin(), column.order.end(), earlier);
        columns.push_back(std::move(column));
    }

    // Room for the usual line at once (a far-off time asks for no more than 64 MiB ahead).
    const double expected = double(maxTime - firstLine + 1) * double(8 + 6 * series.size());
    text.reserve(text.size() + qsizetype(std::min(expected, 64.0 * 1024 * 1024)));
    for (std::int64_t k = firstLine; k <= maxTime; ++k) {
        appendInteger(text, k);
        for (Column &column : columns) {
            text += ',';
            const EnergyRecords &records = column.series->data;
            const std::size_t count = column.order.size();
            std::size_t &at = column.next;
            while (at < count && records[column.order[at]].time() < k)
                ++at;
            if (at == count || records[column.order[at]].time() != k)
                continue;
            while (at + 1 < count && records[column.order[at + 1]].time() == k)
                ++at;
            appendValue(text, column.series->dataType, column.valueOf(records[column.order[at]]));
            ++at;
        }
        text += '\n';
    }
    return text;
}
} // namespace CsvText
