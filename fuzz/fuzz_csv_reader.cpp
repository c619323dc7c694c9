// SPDX-License-Identifier: MIT
// Fuzzes the reading of a saved CSV file: whatever the bytes, the reader stays
// in bounds, says where a file goes wrong, and what it accepts is series the
// export writes back into a file that reads the same again.
#include "fuzz_check.h"
#include "model/csv_reader.h"
#include "model/csv_text.h"
#include "model/data_types.h"

#include <cmath>
#include <cstdint>

namespace {
double quantity(Quantity dataType, const EnergyModel &r) {
    return DataTypes::info(dataType).valueOf(r);
}

void checkSeries(const QList<CsvSeriesData> &series) {
    CHECK(!series.isEmpty() && series.size() <= CsvReader::kMaxSeriesColumns);
    qsizetype values = 0;
    for (const auto &s : series) {
        std::int64_t last = -1;
        for (const auto &r : s.data) {
            CHECK(r.time() > last);
            last = r.time();
            CHECK(std::isfinite(quantity(s.dataType, r)));
            // The record holds its column's quantity and nothing else.
            double others = 0;
            for (const auto &info : DataTypes::all())
                if (info.quantity != s.dataType)
                    others += std::fabs(quantity(info.quantity, r));
            CHECK(others == 0);
        }
        values += s.data.size();
    }
    CHECK(values <= CsvReader::kMaxValues);
}

std::int64_t maxTime(const QList<CsvSeriesData> &series) {
    std::int64_t t = -1;
    for (const auto &s : series)
        if (!s.data.isEmpty())
            t = std::max(t, s.data.last().time());
    return t;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArrayView input(data, qsizetype(size));
    const CsvReader::Result read = CsvReader::parse(input);
    if (!read) {
        CHECK(read.series.isEmpty());
        const CsvReader::Error &e = *read.error;
        CHECK(!e.message.isEmpty());
        CHECK(e.line >= 1 && e.column >= 1); // the size limit is far above the fuzzer's inputs
        CHECK(e.line <= input.count('\n') + 1);
        return 0;
    }
    checkSeries(read.series);

    // Written by the export (one line per second up to the last time, so only
    // for short spans) it reads back as the same series, and writing that
    // gives the same text.
    if (maxTime(read.series) > 20000)
        return 0;
    const QString text = CsvText::buildMultipleSeriesCsv(read.series);
    const CsvReader::Result again = CsvReader::parse(text.toUtf8());
    CHECK(again);
    CHECK(again.series.size() == read.series.size());
    for (qsizetype i = 0; i < read.series.size(); ++i) {
        CHECK(again.series[i].lineName == read.series[i].lineName);
        CHECK(again.series[i].dataType == read.series[i].dataType);
        CHECK(again.series[i].data.size() == read.series[i].data.size());
    }
    CHECK(CsvText::buildMultipleSeriesCsv(again.series) == text);
    return 0;
}
