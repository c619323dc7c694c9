// SPDX-License-Identifier: MIT
#include "chart/chart_downsample.h"
#include "chart/chart_test_data.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace ChartDownsample;
using namespace ChartTestData;

namespace {

// Tests the thinning of chart records: lttbSample() with a given target, displayTarget() and
// downsampleForDisplay() with a target from the record count and plot width, and lttbStretches()
// with gaps. The helpers build energy records at times 0, 1, 2, …, so a kept record's time is also
// its index, and most checks compare those times. Random input comes from fixed seeds, so each run
// sees the same values.
ChartSeries::ValueOf energyOf() {
    return ChartSeries(Quantity::Energy, "e", 0, {}).displayValueOf();
}

EnergyRecords energyRecords(const QList<double> &values) {
    return series(Quantity::Energy, values)->records();
}

QList<std::int64_t> timesOf(const EnergyRecords &records) {
    QList<std::int64_t> times;
    for (const auto &r : records)
        times << r.time();
    return times;
}

// A random walk from 50 with steps from -1 up to 1, so that neighbouring records differ and the
// thinning has real choices to make.
EnergyRecords noisyRecords(int n, quint32 seed) {
    QRandomGenerator rng(seed);
    QList<double> values;
    double v = 50;
    for (int i = 0; i < n; ++i) {
        v += rng.bounded(2.0) - 1.0;
        values << v;
    }
    return energyRecords(values);
}

} // namespace

// Qt Test calls each private slot as a test; one ending in _data fills the table of rows for the
// test it is named after.
class TestChartDownsample : public QObject {
    Q_OBJECT
private slots:
    void keepsEndsAndExactCount_data();
    void keepsEndsAndExactCount();
    void nothingToThin_data();
    void nothingToThin();
    void earliestCandidateWinsTies();
    void candidatesWithoutNumbersKeepTheFirst();
    void keepsTheSpike();
    void displayCounts_data();
    void displayCounts();
    void stretchesBetweenGapsAreThinnedApart_data();
    void stretchesBetweenGapsAreThinnedApart();
};

// The rows include the tightest cases: "4 to 3" leaves one place for two inner records, and "2001
// to 2000" has to drop exactly one.
void TestChartDownsample::keepsEndsAndExactCount_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("target");
    QTest::newRow("10002 to 1000") << 10002 << 1000;
    QTest::newRow("3000 to 1633") << 3000 << 1633;
    QTest::newRow("2001 to 2000") << 2001 << 2000;
    QTest::newRow("4 to 3") << 4 << 3;
    QTest::newRow("100000 to 283") << 100000 << 283;
}

void TestChartDownsample::keepsEndsAndExactCount() {
    QFETCH(int, n);
    QFETCH(int, target);
    const EnergyRecords records = noisyRecords(n, 7);
    const EnergyRecords sample = lttbSample(records, target, energyOf());
    QCOMPARE(sample.size(), qsizetype(target));
    QCOMPARE(sample.first().time(), records.first().time());
    QCOMPARE(sample.last().time(), records.last().time());
    const auto times = timesOf(sample);
    // is_sorted() lets equal neighbours pass, so adjacent_find() is needed as well: together they
    // prove that the times rise strictly and no record is kept twice.
    QVERIFY(std::is_sorted(times.begin(), times.end()));
    QVERIFY(std::adjacent_find(times.begin(), times.end()) == times.end());
}

// Each row must give back all records: the target is not below the count, or it is under 3 and
// leaves no room for a point between the two ends. With 10 records and target 2, all 10 return.
void TestChartDownsample::nothingToThin_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("target");
    QTest::newRow("target equals n") << 10 << 10;
    QTest::newRow("target above n") << 10 << 50;
    QTest::newRow("target below 3") << 10 << 2;
    QTest::newRow("two records") << 2 << 3;
    QTest::newRow("no records") << 0 << 5;
}

void TestChartDownsample::nothingToThin() {
    QFETCH(int, n);
    QFETCH(int, target);
    const EnergyRecords records = noisyRecords(n, 3);
    QCOMPARE(timesOf(lttbSample(records, target, energyOf())), timesOf(records));
}

void TestChartDownsample::earliestCandidateWinsTies() {
    // n = 5, T = 3: one bucket of candidates 1, 2, 3 against the average of
    // record 4 at (4, 0). From (0, 0) the area is 4·|y|, so records 2 and 3
    // tie; the earlier one is kept.
    QCOMPARE(timesOf(lttbSample(energyRecords({0, 1, 3, 3, 0}), 3, energyOf())), (QList<std::int64_t>{0, 2, 4}));
    // Record 3 now lies below the line, with area 4·|-3| = 12 like record 2. The sign must not
    // count, so the earlier one still wins.
    QCOMPARE(timesOf(lttbSample(energyRecords({0, 1, 3, -3, 0}), 3, energyOf())), (QList<std::int64_t>{0, 2, 4}));
    // A flat series ties everywhere: each bucket keeps its first record.
    QCOMPARE(timesOf(lttbSample(energyRecords(QList<double>(10, 2.0)), 5, energyOf())),
             (QList<std::int64_t>{0, 1, 3, 6, 9}));
}

void TestChartDownsample::candidatesWithoutNumbersKeepTheFirst() {
    const double nan = qQNaN();
    // An area with a NaN in it compares as false with everything, so no candidate can beat
    // another. The bucket must still give one record, its first, to keep the count exact.
    QCOMPARE(timesOf(lttbSample(energyRecords({0, nan, nan, nan, 0}), 3, energyOf())), (QList<std::int64_t>{0, 1, 4}));
}

void TestChartDownsample::keepsTheSpike() {
    QList<double> values(5000, 1.0);
    // Among flat values a triangle has no area; only the spike makes one, so its bucket must
    // choose it although about 17 records share each place.
    values[3217] = 500.0;
    const EnergyRecords sample = lttbSample(energyRecords(values), 300, energyOf());
    QVERIFY(timesOf(sample).contains(3217));
}

// The expected counts agree with 2000·√(2000/n), rounded: 3000 gives 1633, 8000 gives 1000 and
// 100000 gives 283. Width matters in the rows of 20000: a narrow plot stays at 632, width 800
// raises it to 640, and a wide plot stops at 2000.
void TestChartDownsample::displayCounts_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("plotWidth");
    QTest::addColumn<int>("expected");
    QTest::newRow("2000 kept") << 2000 << 800.0 << 2000;
    QTest::newRow("2001 at width 800") << 2001 << 800.0 << 2000;
    QTest::newRow("3000") << 3000 << 800.0 << 1633;
    QTest::newRow("8000") << 8000 << 800.0 << 1000;
    QTest::newRow("20000") << 20000 << 800.0 << 640;
    QTest::newRow("20000 on a narrow plot") << 20000 << 10.0 << 632;
    QTest::newRow("20000 on a wide plot") << 20000 << 4000.0 << 2000;
    QTest::newRow("100000 on a narrow plot") << 100000 << 100.0 << 283;
    QTest::newRow("100000 on an inverted plot") << 100000 << -50.0 << 283;
}

void TestChartDownsample::displayCounts() {
    QFETCH(int, n);
    QFETCH(double, plotWidth);
    QFETCH(int, expected);
    QCOMPARE(displayTarget(n, plotWidth), qsizetype(expected));
    const EnergyRecords records = noisyRecords(n, 11);
    // The target is only a number; this checks that the thinning really returns that many records.
    QCOMPARE(downsampleForDisplay(records, energyOf(), plotWidth).size(), qsizetype(expected));
}

// Points split by gaps: each stretch thinned on its own with its share of
// the target, keeping its ends, the gaps reported between the stretches, so
// no two consecutive kept points lie on either side of a gap.
void TestChartDownsample::stretchesBetweenGapsAreThinnedApart_data() {
    // A gap is named by the index of the point before it. So {4999, 5000} leaves point 5000 alone,
    // and {0, 2, 5, 1500} makes the stretches 0, 1–2, 3–5, 6–1500 and 1501–2999.
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("target");
    QTest::addColumn<QList<qsizetype>>("gaps");
    QTest::newRow("no gap") << 10000 << 1000 << QList<qsizetype>{};
    QTest::newRow("one gap in the middle") << 10000 << 1000 << QList<qsizetype>{4999};
    QTest::newRow("a short stretch first") << 10000 << 1000 << QList<qsizetype>{99};
    QTest::newRow("a lone point between two gaps") << 10001 << 1000 << QList<qsizetype>{4999, 5000};
    QTest::newRow("stretches of one, two and three points") << 3000 << 300 << QList<qsizetype>{0, 2, 5, 1500};
    QTest::newRow("nothing to thin") << 100 << 200 << QList<qsizetype>{49};
}

void TestChartDownsample::stretchesBetweenGapsAreThinnedApart() {
    QFETCH(int, n);
    QFETCH(int, target);
    QFETCH(QList<qsizetype>, gaps);
    const EnergyRecords records = noisyRecords(n, 5);
    const auto x = [&](qsizetype i) { return static_cast<double>(records[i].time()); };
    const auto y = [&](qsizetype i) { return records[i].energy(); };
    // The kept indices, -1 where a gap was reported.
    QList<qsizetype> kept;
    QList<qsizetype> reported;
    lttbStretches(
        n, target, gaps.constData(), gaps.size(), x, y, [&](qsizetype i) { kept << i; },
        [&](qsizetype g) {
            reported << g;
            // Put in the same list as the points, so the order of the two callbacks can be checked
            // below.
            kept << -1;
        });
    QCOMPARE(reported, gaps);
    QList<qsizetype> points = kept;
    points.removeAll(-1);
    QVERIFY(std::is_sorted(points.begin(), points.end()));
    QVERIFY(std::adjacent_find(points.begin(), points.end()) == points.end());
    // Each stretch keeps its first and last point; a gap report stands
    // between the last point before the gap and the first after it.
    qsizetype begin = 0;
    // Runs one past the last gap, as there is one stretch more than gaps. With {99} the stretches
    // are 0–99 and 100–9999; `end` is exclusive.
    for (qsizetype k = 0; k <= gaps.size(); ++k) {
        const qsizetype end = k < gaps.size() ? gaps[k] + 1 : n;
        // In a stretch of one point, begin and end - 1 are the same index, so that point must be
        // kept.
        QVERIFY2(points.contains(begin) && points.contains(end - 1), qPrintable(QString::number(k)));
        // The last stretch has no gap after it. If nothing followed the stretch's last point,
        // value() would give 0 rather than -1 and the check would fail.
        if (k < gaps.size())
            QCOMPARE(kept.value(kept.indexOf(end - 1) + 1), qsizetype(-1));
        begin = end;
    }
    // With nothing to thin, every point must come back, gaps or not. Otherwise the shares of the
    // stretches need not add up to the target exactly, so two points per stretch are allowed: four
    // gaps make five stretches and a tolerance of 10.
    if (target >= n)
        QCOMPARE(points.size(), qsizetype(n));
    else
        QVERIFY2(std::abs(points.size() - target) <= 2 * (gaps.size() + 1), qPrintable(QString::number(points.size())));
    // Without gaps, exactly what LTTB keeps.
    if (gaps.isEmpty()) {
        QList<qsizetype> plain;
        lttbIndices(n, target, x, y, [&](qsizetype i) { plain << i; });
        QCOMPARE(points, plain);
    }
}

// The class has Q_OBJECT in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestChartDownsample)
#include "test_chart_downsample.moc"
