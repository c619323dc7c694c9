// SPDX-License-Identifier: MIT
// The pure side of exploring the chart: zoom and pan windows, ticks of a
// window, the extent and thinning of what is in view, and the figures of the
// statistics and markers against values worked out by hand.
#include "chart_test_data.h"

#include "chart/chart_downsample.h"
#include "chart/chart_overlay.h"
#include "chart/chart_series_cache.h"
#include "chart/time_window.h"
#include "model/data_types.h"
#include "model/series_gaps.h"
#include "model/series_statistics.h"
#include "model/statistics_report.h"

#include <QTest>

#include <algorithm>
#include <cmath>

using namespace ChartTestData;

namespace {
// The whole range that the zoom, pan and band tests are held inside. The expected limits in
// windowsStayInsideTheFullRange_data and its coversAll check are written for the ends 0 and 1000,
// so moving either end means reworking those rows.
const AxisRange kFull{0.0, 1000.0, 0.0};

// A small charging log, one record a second (times 0 … 5):
// power 2, 4, 6, 4, 2, 0 W; current 1, 1, 2, 2, 1, 1 A; energy counting up
// 100, 102, 106, 112, 116, 118 J.
ChartSeriesList smallLog() {
    // The order matters: figuresOfASmallLog_data picks a series by its index (0 power, 1 current,
    // 2 energy), and the readout and clipboard tests expect their lines in this order.
    return {series(Quantity::Power, {2, 4, 6, 4, 2, 0}, 0xFFF44336, QStringLiteral("Power")),
            series(Quantity::Current, {1, 1, 2, 2, 1, 1}, 0xFF2196F3, QStringLiteral("Current")),
            series(Quantity::Energy, {100, 102, 106, 112, 116, 118}, 0xFF4CAF50, QStringLiteral("Energy"))};
}

// Records at the given times with the given values, named "Log".
ChartSeriesPtr logOf(Quantity quantity, const QList<std::int64_t> &times, const QList<double> &values) {
    // The value list may be shorter than the time list: the last value then repeats for the
    // remaining records, so strayRecordLog passes a single value for 121 records. With times
    // given, the value list must hold at least one value, since last() is evaluated for each
    // record.
    EnergyRecords records;
    for (qsizetype i = 0; i < times.size(); ++i)
        records.append(recordOf(quantity, values.value(i, values.last()), times[i]));
    return std::make_shared<ChartSeries>(quantity, QStringLiteral("Log"), 0xFFF44336, records);
}

// `count` times a second apart from `start`, and as many from `restart`.
QList<std::int64_t> twoRuns(std::int64_t start, std::int64_t restart, int count) {
    // The second run does not follow on from the first. With start 0, restart 100 and count 11 the
    // times are 0 … 10 and 100 … 110: 10 s covered by each run and 90 s between them.
    QList<std::int64_t> times;
    for (int i = 0; i < count; ++i)
        times.append(start + i);
    for (int i = 0; i < count; ++i)
        times.append(restart + i);
    return times;
}

// A meter that logged about -6.38 W for two minutes (records at 1 … 120 s)
// and one stray record at 10,002 s.
ChartSeriesPtr strayRecordLog() {
    // The figures expected of this log elsewhere come from these times: 120 - 1 = 119 s covered by
    // records, then 10002 - 120 = 9882 s without any. Changing a time here changes the rows of
    // figuresLeaveGapsOut_data and the texts of statisticsTextSaysWhatAGapLeftOut.
    QList<std::int64_t> times;
    for (std::int64_t t = 1; t <= 120; ++t)
        times.append(t);
    times.append(10002);
    return logOf(Quantity::Power, times, {-6.38});
}

// Records at 0 … n-1 with a value that wanders, and one spike.
ChartSeriesPtr longSeries(int n, int spikeAt, double spike) {
    // The sine keeps the ordinary values between 0.5 and 1.5, so a spike of 40 cannot be mistaken
    // for one of them. A negative spikeAt matches no index and gives a series without a spike.
    QList<double> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i)
        values.append(i == spikeAt ? spike : 1.0 + 0.5 * std::sin(i * 0.01));
    return series(Quantity::Power, values);
}
} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once for each row;
// the names and types in QFETCH must match the columns added there. The slots share no state: each
// builds its own series and, where it needs one, its own cache, so they can run singly or in
// another order. Expected figures are written out as sums in the rows, which lets a failing row be
// checked by hand.
class TestTimeWindow : public QObject {
    Q_OBJECT
private slots:
    void zoomKeepsTheAnchorInPlace_data();
    void zoomKeepsTheAnchorInPlace();
    void windowsStayInsideTheFullRange_data();
    void windowsStayInsideTheFullRange();
    void ticksOfAWindowFarFromZero_data();
    void ticksOfAWindowFarFromZero();
    void windowExtentFollowsTheRecordsInView_data();
    void windowExtentFollowsTheRecordsInView();
    void zoomingInRevealsEveryRecord();
    void longWindowsKeepTheirPeaks();
    void neighbourRecordsAcrossSeries();
    void figuresOfASmallLog_data();
    void figuresOfASmallLog();
    void gapsOfALog_data();
    void gapsOfALog();
    void figuresLeaveGapsOut_data();
    void figuresLeaveGapsOut();
    void statisticsTextSaysWhatAGapLeftOut();
    void nearestRecordAndText_data();
    void nearestRecordAndText();
    void readoutLines();
    void readoutInAGap_data();
    void readoutInAGap();
    void clipboardTableOfASmallLog();
    void batteryAnswers_data();
    void batteryAnswers();
};

// A factor below 1 narrows the window and one above 1 widens it. These rows keep clear of the ends
// of kFull, where a window would have to slide and the anchor could not keep its place. Around a
// quarter, for example, 0 … 1000 with factor 0.5 becomes 125 … 625, and the anchor 250 is a
// quarter of the way along both.
void TestTimeWindow::zoomKeepsTheAnchorInPlace_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("anchor");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("expectedSpan");
    QTest::newRow("in around the middle") << 0.0 << 1000.0 << 500.0 << 0.8 << 800.0;
    QTest::newRow("in around a quarter") << 0.0 << 1000.0 << 250.0 << 0.5 << 500.0;
    QTest::newRow("in inside a window") << 200.0 << 400.0 << 380.0 << 0.8 << 160.0;
    QTest::newRow("out inside the range") << 200.0 << 400.0 << 300.0 << 1.25 << 250.0;
    // Half of 6 s would be 3 s, below the least span, so the result is kMinSpan wide instead. The
    // anchor must keep its share of the window even then: 103 is the middle before and after.
    QTest::newRow("no narrower than the least span") << 100.0 << 106.0 << 103.0 << 0.5 << TimeWindow::kMinSpan;
}

void TestTimeWindow::zoomKeepsTheAnchorInPlace() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, anchor);
    QFETCH(double, factor);
    QFETCH(double, expectedSpan);
    const AxisRange view{min, max, 0.0};
    const AxisRange zoomed = TimeWindow::zoomAround(view, anchor, factor, kFull);
    QVERIFY(near(zoomed.max - zoomed.min, expectedSpan));
    // The anchor sits at the same share of the window before and after.
    const double before = (anchor - view.min) / (view.max - view.min);
    // Comparing shares and not positions is what ties the two ends together: a window of the right
    // width that had slid sideways would pass the span check above but fail here.
    const double after = (anchor - zoomed.min) / (zoomed.max - zoomed.min);
    QVERIFY2(std::abs(before - after) < 1e-9, qPrintable(QStringLiteral("%1 vs %2").arg(before).arg(after)));
}

// The argument column depends on the step: the seconds to move by for a pan, the factor for a
// zoom, and unused for a band. For a band, min and max are its two ends as given, in whichever
// order.
void TestTimeWindow::windowsStayInsideTheFullRange_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("argument");
    QTest::addColumn<double>("expectedMin");
    QTest::addColumn<double>("expectedMax");
    QTest::newRow("pan right") << "pan" << 100.0 << 200.0 << 50.0 << 150.0 << 250.0;
    // Moving by 500 would give 1300 … 1400. The window stops at 1000 and keeps its width of 100,
    // so it becomes 900 … 1000 and is not cut short.
    QTest::newRow("pan stops at the end") << "pan" << 800.0 << 900.0 << 500.0 << 900.0 << 1000.0;
    QTest::newRow("pan stops at the start") << "pan" << 50.0 << 150.0 << -500.0 << 0.0 << 100.0;
    // A hundred times 200 s is 20,000 s, longer than the full range, so the result is the full
    // range itself. This is the one row for which coversAll must be true.
    QTest::newRow("zoom out to everything") << "zoom" << 400.0 << 600.0 << 100.0 << 0.0 << 1000.0;
    // The zoom is around the middle, 950, so three times 100 s would be 800 … 1100. The part past
    // the end is given back at the start, which leaves 700 … 1000 with the full 300 s.
    QTest::newRow("zoom out near the end slides back") << "zoom" << 900.0 << 1000.0 << 3.0 << 700.0 << 1000.0;
    QTest::newRow("band in either order") << "band" << 300.0 << 120.0 << 0.0 << 120.0 << 300.0;
    QTest::newRow("narrow band widened around its centre") << "band" << 500.0 << 501.0 << 0.0 << 498.0 << 503.0;
    // A band that runs past the end is cut there, unlike a pan or a zoom, which slide back with
    // their width kept. What is left, 10 s, is still wide enough not to be widened.
    QTest::newRow("band past the end") << "band" << 990.0 << 1200.0 << 0.0 << 990.0 << 1000.0;
}

void TestTimeWindow::windowsStayInsideTheFullRange() {
    QFETCH(QString, step);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, argument);
    QFETCH(double, expectedMin);
    QFETCH(double, expectedMax);
    AxisRange result;
    // The table has no column for the anchor, so a zoom is made around the middle of the window.
    // An unknown step name would be taken for a band.
    if (step == QLatin1String("pan"))
        result = TimeWindow::panBy({min, max, 0.0}, argument, kFull);
    else if (step == QLatin1String("zoom"))
        result = TimeWindow::zoomAround({min, max, 0.0}, (min + max) / 2, argument, kFull);
    else
        result = TimeWindow::spanning(min, max, kFull);
    QVERIFY2(near(result.min, expectedMin) && near(result.max, expectedMax),
             qPrintable(QStringLiteral("%1 … %2").arg(result.min).arg(result.max)));
    QCOMPARE(TimeWindow::coversAll(result, kFull), near(expectedMin, 0.0) && near(expectedMax, 1000.0));
}

// The first tick is the first multiple of the interval at or after the start of the window: from
// 99000.5 with steps of 5 it is 99005, from 12.5 with steps of 1 it is 13. In the last row 3600 is
// itself a multiple of 100, so the start of the window carries a tick.
void TestTimeWindow::ticksOfAWindowFarFromZero_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("firstTick");
    QTest::addColumn<double>("interval");
    QTest::newRow("a minute late in a long log") << 99000.5 << 99060.5 << 99005.0 << 5.0;
    QTest::newRow("five seconds") << 12.5 << 17.5 << 13.0 << 1.0;
    QTest::newRow("an hour in") << 3600.0 << 4500.0 << 3600.0 << 100.0;
}

void TestTimeWindow::ticksOfAWindowFarFromZero() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, firstTick);
    QFETCH(double, interval);
    const TickList ticks = ChartScales::calculateXTicks({min, max, 0.0}, false);
    // Without a least number of ticks the loop below could pass on a single tick, as it would have
    // no pair to compare.
    QVERIFY2(ticks.size() >= 4, qPrintable(QString::number(ticks.size())));
    QCOMPARE(ticks.first(), firstTick);
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        QVERIFY(ticks[i] >= min && ticks[i] <= max);
        if (i > 0)
            QCOMPARE(ticks[i] - ticks[i - 1], interval);
    }
}

void TestTimeWindow::windowExtentFollowsTheRecordsInView_data() {
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("smallest");
    QTest::addColumn<double>("largest");
    // Values 0, 1, 2, … 999 at times 0 … 999, except 5000 at time 700.
    QTest::newRow("start") << 0.0 << 10.0 << 0.0 << 10.0;
    // Neither end lies on a record, so the records at 250 and 531 stay outside and the extent is
    // 251 … 530. A search that rounded the ends outwards would give 250 or 531.
    QTest::newRow("across block edges") << 250.5 << 530.2 << 251.0 << 530.0;
    QTest::newRow("holding the spike") << 600.0 << 800.0 << 600.0 << 5000.0;
    // No record lies in this window, but the line between the records at 10 and 11 crosses it. The
    // extent is then taken from these two neighbours, so it is not empty.
    QTest::newRow("between two records") << 10.2 << 10.8 << 10.0 << 11.0;
}

// Apart from the spike, each value equals its time, so the smallest and largest value tell
// directly which records were taken into account.
void TestTimeWindow::windowExtentFollowsTheRecordsInView() {
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, smallest);
    QFETCH(double, largest);
    QList<double> values;
    for (int i = 0; i < 1000; ++i)
        values.append(i == 700 ? 5000.0 : i);
    const ChartSeriesPtr s = series(Quantity::Power, values);
    // The tests hand a series to track before asking the cache about it. Keep that order when
    // adding a question to the cache.
    ChartSeriesCache cache;
    cache.track({s});
    const ChartScales::SeriesExtent extent = cache.windowExtent(*s, {from, to, 0.0});
    QVERIFY(extent.hasRecords);
    QCOMPARE(extent.smallest, smallest);
    QCOMPARE(extent.largest, largest);
}

void TestTimeWindow::zoomingInRevealsEveryRecord() {
    const ChartSeriesPtr s = longSeries(100000, -1, 0.0);
    ChartSeriesCache cache;
    cache.track({s});
    // Unzoomed, 100,000 records are drawn with about a thousand points.
    QVERIFY(cache.displayPoints(*s, 1000).size() == 1000);
    // 1,500 seconds in view: every record there, and one on either side.
    const std::vector<QPointF> &points = cache.windowPoints(*s, {50000.0, 51499.0, 0.0}, 1200.0);
    // Both ends are records, so the window holds 51499 - 50000 + 1 = 1500 of them, and the two
    // neighbours make 1502. With the neighbours, a line through the points reaches both edges of
    // the window.
    QCOMPARE(points.size(), std::size_t(1502));
    QCOMPARE(points.front().x(), 49999.0);
    QCOMPARE(points.back().x(), 51500.0);
    // Together with the count, steps of exactly one second show that no record was skipped,
    // doubled or moved.
    for (std::size_t i = 1; i < points.size(); ++i)
        QCOMPARE(points[i].x(), points[i - 1].x() + 1);
}

void TestTimeWindow::longWindowsKeepTheirPeaks() {
    // Most of a long series in view goes through the coarse copy; a one-record
    // spike must survive it, and the points must stay in time order.
    const ChartSeriesPtr s = longSeries(200000, 123457, 40.0);
    ChartSeriesCache cache;
    cache.track({s});
    const std::vector<QPointF> &points = cache.windowPoints(*s, {10000.0, 190000.0, 0.0}, 1200.0);
    // The window holds 180,001 records, so a result within this limit has certainly been thinned;
    // the checks below are about what the thinning must preserve.
    QVERIFY(points.size() <= std::size_t(ChartDownsample::kMaxDisplayPoints));
    QVERIFY(
        std::is_sorted(points.begin(), points.end(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
    // Both coordinates are compared exactly. A thinning that averaged neighbouring records, or
    // that kept the peak's height but placed it at another time, would fail here.
    QVERIFY(
        std::any_of(points.begin(), points.end(), [](const QPointF &p) { return p.y() == 40.0 && p.x() == 123457.0; }));
    QVERIFY(points.front().x() <= 10000.0 && points.back().x() >= 190000.0);
}

void TestTimeWindow::neighbourRecordsAcrossSeries() {
    // One series every 4 s, another every 3 s: the arrows step through the
    // union of their times.
    const ChartSeriesList list{seriesAtTimes(Quantity::Power, {0, 4, 8, 12}),
                               seriesAtTimes(Quantity::Voltage, {0, 3, 6, 9, 12})};
    // Each time found is the start of the next search, and the loop ends when there is no later
    // record. The search must therefore return a strictly later time, or the loop would never end.
    // The start, 0, is not listed, and 12, which both series have, appears once.
    QList<double> forward;
    std::optional<double> t = 0.0;
    while ((t = TimeWindow::neighbourRecordTime(list, *t, 1)))
        forward.append(*t);
    QCOMPARE(forward, (QList<double>{3, 4, 6, 8, 9, 12}));
    // Going back from 6, the first series offers 4 and the second 3; the nearer one wins, and 6
    // itself does not count.
    QCOMPARE(TimeWindow::neighbourRecordTime(list, 6.0, -1), std::optional<double>(4.0));
    QCOMPARE(TimeWindow::neighbourRecordTime(list, 0.0, -1), std::nullopt);
    // 8 is 0.6 s away from 7.4 and 6 is 1.4 s away. Without any series there is nothing to snap
    // to, and the time comes back unchanged.
    QCOMPARE(TimeWindow::snapToRecord(list, 7.4), 8.0);
    QCOMPARE(TimeWindow::snapToRecord({}, 7.4), 7.4);
}

// Infinite limits take in the whole log. The taken column is the last value less the first,
// whatever the quantity: for the power series it is 0 - 2 = -2, a number without meaning as energy
// but still a result of the function. NaN marks a figure that has no value.
void TestTimeWindow::figuresOfASmallLog_data() {
    QTest::addColumn<int>("seriesIndex");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("mean");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("integral");
    QTest::addColumn<double>("taken");
    const double all = std::numeric_limits<double>::infinity();
    // The means are weighted by time: the integral over the duration.
    // Power 2, 4, 6, 4, 2, 0: trapezoids 3 + 5 + 5 + 3 + 1 = 17 W·s.
    QTest::newRow("power, all") << 0 << -all << all << qsizetype(6) << 5.0 << 0.0 << 17.0 / 5 << 6.0 << 17.0 << -2.0;
    QTest::newRow("power, 1 … 3") << 0 << 1.0 << 3.0 << qsizetype(3) << 2.0 << 4.0 << 5.0 << 6.0 << 10.0 << 0.0;
    // Current 1, 1, 2, 2, 1, 1 A: 1 + 1.5 + 2 + 1.5 + 1 = 7 A·s.
    QTest::newRow("current, all") << 1 << -all << all << qsizetype(6) << 5.0 << 1.0 << 7.0 / 5 << 2.0 << 7.0 << 0.0;
    // One record spans no time, so duration and integral are 0. The mean cannot then be the
    // integral over the duration; it is the value of the record, 6.
    QTest::newRow("power, one record") << 0 << 1.5 << 2.5 << qsizetype(1) << 0.0 << 6.0 << 6.0 << 6.0 << 0.0 << 0.0;
    // Energy 100 … 118 J: taken 18 J.
    QTest::newRow("energy, all") << 2 << -all << all << qsizetype(6) << 5.0 << 100.0 << 109.0 << 118.0 << 545.0 << 18.0;
    // Records at 3 and 4 s fall in the range. The figures run from record to record and are not
    // stretched to the limits: 1 s and not 2 s, with a trapezoid of (112 + 116) / 2 = 114.
    QTest::newRow("energy, 2.5 … 4.5") << 2 << 2.5 << 4.5 << qsizetype(2) << 1.0 << 112.0 << 114.0 << 116.0 << 114.0
                                       << 4.0;
    QTest::newRow("nothing in range") << 0 << 6.5 << 9.0 << qsizetype(0) << 0.0 << std::nan("") << std::nan("")
                                      << std::nan("") << 0.0 << std::nan("");
}

void TestTimeWindow::figuresOfASmallLog() {
    QFETCH(int, seriesIndex);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(qsizetype, count);
    QFETCH(double, duration);
    QFETCH(double, min);
    QFETCH(double, mean);
    QFETCH(double, max);
    QFETCH(double, integral);
    QFETCH(double, taken);
    // NaN does not compare equal to itself, so the row without records needs this comparison to
    // match the missing figures.
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || near(a, b); };
    const SeriesStatistics::Figures f = SeriesStatistics::between(*smallLog()[seriesIndex], from, to);
    QCOMPARE(f.count, count);
    QVERIFY(same(f.duration(), duration));
    QVERIFY2(same(f.min, min) && same(f.mean, mean) && same(f.max, max),
             qPrintable(QStringLiteral("%1 %2 %3").arg(f.min).arg(f.mean).arg(f.max)));
    QVERIFY2(same(f.integral, integral), qPrintable(QString::number(f.integral)));
    QVERIFY2(same(f.energyTaken(), taken), qPrintable(QString::number(f.energyTaken())));
}

// Two consecutive records further apart than twice the commonest step leave
// a gap, given as the index of the record before it.
void TestTimeWindow::gapsOfALog_data() {
    QTest::addColumn<QList<qint64>>("times");
    QTest::addColumn<QList<qsizetype>>("gaps");
    QTest::newRow("no gap") << QList<qint64>{0, 1, 2, 3, 4} << QList<qsizetype>{};
    QTest::newRow("a gap") << QList<qint64>{1, 2, 3, 120, 121, 122} << QList<qsizetype>{2};
    // The commonest step is 2 s, so a gap begins above 4 s. The step from 4 to 9 is 5 s and
    // counts; in the next row the step is exactly 4 s and does not.
    QTest::newRow("2 s steps, one of 5 s: a gap") << QList<qint64>{0, 2, 4, 9, 11, 13} << QList<qsizetype>{2};
    QTest::newRow("2 s steps, one of 4 s: none") << QList<qint64>{0, 2, 4, 8, 10, 12} << QList<qsizetype>{};
    QTest::newRow("one record") << QList<qint64>{7} << QList<qsizetype>{};
    QTest::newRow("no record") << QList<qint64>{} << QList<qsizetype>{};
    // The single step, 500 s, is also the commonest one, so it cannot exceed twice itself.
    // batteryAnswers relies on this with its two records an hour apart.
    QTest::newRow("two records far apart") << QList<qint64>{0, 500} << QList<qsizetype>{};
    // The record at 50 ends one gap and begins the next, so both its predecessor's index, 2, and
    // its own, 3, are listed.
    QTest::newRow("a lone record between gaps") << QList<qint64>{0, 1, 2, 50, 100, 101, 102} << QList<qsizetype>{2, 3};
    // This row shows why the commonest step is used and not the mean. The steps are 4, 4, 992, 4
    // and 3996: their mean is 1000, and twice that would hide the gap of 992 s, while twice the
    // commonest step is 8.
    QTest::newRow("two runs joined, more gap than steps")
        << QList<qint64>{0, 4, 8, 1000, 1004, 5000} << QList<qsizetype>{2, 4};
}

void TestTimeWindow::gapsOfALog() {
    QFETCH(QList<qint64>, times);
    QFETCH(QList<qsizetype>, gaps);
    // The columns hold qint64 and the helper takes std::int64_t. On some platforms these are
    // different types of the same size, so the list is copied element by element.
    const ChartSeriesPtr s = seriesAtTimes(Quantity::Power, QList<std::int64_t>(times.begin(), times.end()));
    QCOMPARE(SeriesGaps::find(s->records()), gaps);
    // The chart keeps the same gaps.
    ChartSeriesCache cache;
    cache.track({s});
    QCOMPARE(cache.gaps(*s), gaps);
}

// Duration, mean, energy and charge count only the time the records cover.
void TestTimeWindow::figuresLeaveGapsOut_data() {
    QTest::addColumn<ChartSeriesPtr>("log");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<qsizetype>("count");
    QTest::addColumn<double>("duration");
    // The time in the range that lies in gaps. Together with the duration it makes up the time
    // from the first to the last record in the range: 119 + 9882 = 10002 - 1 for the stray record
    // log.
    QTest::addColumn<double>("uncovered");
    QTest::addColumn<double>("mean");
    // Its own figure: the energy in J of power and energy, the charge in
    // mAh of a current; NaN for none.
    QTest::addColumn<double>("own");
    const double all = std::numeric_limits<double>::infinity();
    // Trapezoids 0 + 1.5 = 1.5 J over 2 s: a mean of 0.75 W, not 1 W.
    QTest::newRow("0, 0, 3 W") << logOf(Quantity::Power, {0, 1, 2}, {0, 0, 3}) << -all << all << qsizetype(3) << 2.0
                               << 0.0 << 0.75 << 1.5;
    // The stray record adds nothing: 119 s at -6.38 W.
    QTest::newRow("a stray record after two minutes")
        << strayRecordLog() << -all << all << qsizetype(121) << 119.0 << 9882.0 << -6.38 << -6.38 * 119;
    // The range starts after the gap, so no gap is reported although the log has one. The energy
    // is 0 and not missing: NaN in the last column is kept for a quantity that has no such figure,
    // like a voltage.
    QTest::newRow("the stray record alone")
        << strayRecordLog() << 10000.0 << all << qsizetype(1) << 0.0 << 0.0 << -6.38 << 0.0;
    // 1 A and then 3 A for 10 s each, 90 s apart: 40 A·s.
    QTest::newRow("current, two runs") << logOf(Quantity::Current, twoRuns(0, 100, 11),
                                                {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3})
                                       << -all << all << qsizetype(22) << 20.0 << 90.0 << 2.0 << 40 / 3.6;
    // A count of 100 … 112 J, then from 0 again after an erase: 12 + 4 J
    // taken, not 4 - 100.
    QTest::newRow("energy, counted again after an erase")
        << logOf(Quantity::Energy, {0, 1, 2, 3, 20, 21}, {100, 102, 106, 112, 0, 4}) << -all << all << qsizetype(6)
        << 4.0 << 17.0 << (101 + 104 + 109 + 2) / 4.0 << 16.0;
    // 5 V for 2 s, a lone record of 4 V, 6 V for 2 s: 5 and 6 weighed alike.
    QTest::newRow("voltage with a lone record between gaps")
        << logOf(Quantity::Voltage, {0, 1, 2, 30, 60, 61, 62}, {5, 5, 5, 4, 6, 6, 6}) << -all << all << qsizetype(7)
        << 4.0 << 58.0 << 5.5 << std::nan("");
    // Only two records in range, on either side of the gap: nothing covered.
    QTest::newRow("two records across a gap")
        << strayRecordLog() << 119.5 << all << qsizetype(2) << 0.0 << 9882.0 << -6.38 << 0.0;
}

void TestTimeWindow::figuresLeaveGapsOut() {
    QFETCH(ChartSeriesPtr, log);
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(qsizetype, count);
    QFETCH(double, duration);
    QFETCH(double, uncovered);
    QFETCH(double, mean);
    QFETCH(double, own);
    const SeriesStatistics::Figures f = SeriesStatistics::between(*log, from, to);
    QCOMPARE(f.count, count);
    QCOMPARE(f.duration(), duration);
    QCOMPARE(f.uncovered, uncovered);
    // hasGap must agree with the time left out, because the gap is judged within the range asked
    // for and not for the whole log.
    QCOMPARE(f.hasGap(), uncovered > 0);
    QVERIFY2(near(f.mean, mean), qPrintable(QString::number(f.mean, 'g', 12)));
    const SeriesStatistics::QuantityFigures figures = SeriesStatistics::quantityFigures(log->dataType(), f);
    // A current answers with its charge, the other quantities with their energy. For a voltage the
    // energy is empty, which the row gives as NaN.
    const std::optional<double> got = log->dataType() == Quantity::Current ? figures.chargeMah : figures.energyJ;
    QCOMPARE(got.has_value(), !std::isnan(own));
    if (got)
        QVERIFY2(near(*got, own), qPrintable(QString::number(*got, 'g', 12)));
    // The mean of a power or current is what it took over the time covered.
    if (duration > 0 && (log->dataType() == Quantity::Power || log->dataType() == Quantity::Current))
        QVERIFY(near(f.mean * f.duration(), f.integral));
    // For an energy count the mean power is the energy taken over the time covered: 16 J over 4 s
    // is 4 W in the row with the erase. The mean of the counter readings themselves, 79 there, is
    // a different figure.
    if (log->dataType() == Quantity::Energy && duration > 0)
        QVERIFY(near(*figures.meanPowerW, own / duration));
}

// The panel and the clipboard say what a gap left out, and a marker in a gap
// reads no value.
void TestTimeWindow::statisticsTextSaysWhatAGapLeftOut() {
    // The second series has no gap, so it shows that the note about time left out belongs to the
    // log alone.
    const ChartSeriesList list{strayRecordLog(), series(Quantity::Voltage, {5, 5, 5}, 0xFF2196F3, "Bus")};
    const double all = std::numeric_limits<double>::infinity();
    const QString html = StatisticsReport::panelHtml(list, -all, all, {});
    // 9882 s is 2 × 3600 + 44 × 60 + 42, hence 2:44:42. Panel and clipboard are both checked
    // against this one text, so a change of wording has to reach both.
    const QString covered = QStringLiteral("over 1:59 (119 s) of records; 2:44:42 (9882 s) without records left out");
    QVERIFY2(html.contains(QStringLiteral("121 records · ") + covered + QStringLiteral("<br>")), qPrintable(html));
    QVERIFY(html.contains(QStringLiteral("Energy ") + SeriesStatistics::valueText(Quantity::Energy, -6.38 * 119)));
    // The series without a gap reads as it did.
    QVERIFY(html.contains(QStringLiteral("3 records · 2 s<br>")));
    QCOMPARE(html.count(QStringLiteral("without records")), 1);

    const QStringList lines = StatisticsReport::clipboardText(list, -all, all, {}).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1).section(QLatin1Char('\t'), 0, 4), QStringLiteral("Log\tpower\tW\t121\t119"));
    QCOMPARE(lines.value(3), QStringLiteral(""));
    QCOMPARE(lines.value(4), QStringLiteral("Log\t") + covered);
    QCOMPARE(lines.value(5), QStringLiteral(""));
    // value() returns an empty string for an index past the end, so the comparisons with an empty
    // text above cannot tell a blank line from a missing one. The number of lines settles it; the
    // last empty one comes from the final line break.
    QCOMPARE(lines.size(), 6);

    // A marker inside the gap reads no value there; one on a record does.
    const StatisticsReport::Markers markers{60.0, 5000.0};
    // Marker A is on the record at 60 s and B is between 120 and 10002 s. In the clipboard row the
    // cell for B stays empty but keeps its tab, so that the columns after it do not shift.
    const QString marked = StatisticsReport::panelHtml(list, -all, all, markers);
    QVERIFY2(marked.contains(QStringLiteral("Log: A -6.38 W · B no records")), qPrintable(marked));
    const QStringList table = StatisticsReport::clipboardText(list, -all, all, markers).split(QLatin1Char('\n'));
    QVERIFY(table.contains(QStringLiteral("Log\t-6.38\t\t-6.38\t-6.38\t-6.38\t\t")));
}

void TestTimeWindow::nearestRecordAndText_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nearest, before all") << "nearest" << -3.0 << "0";
    // 6 is 2 s from both 4 and 8. In the next row 6.1 is 1.9 s from 8 and 2.1 s from 4, just
    // enough to tip the choice.
    QTest::newRow("nearest, tie takes the earlier") << "nearest" << 6.0 << "4";
    QTest::newRow("nearest, closer to the later") << "nearest" << 6.1 << "8";
    QTest::newRow("nearest, after all") << "nearest" << 99.0 << "12";
    QTest::newRow("seconds") << "duration" << 59.4 << "59 s";
    QTest::newRow("minutes") << "duration" << 95.0 << "1:35 (95 s)";
    QTest::newRow("hours") << "duration" << 3723.0 << "1:02:03 (3723 s)";
    QTest::newRow("backwards") << "duration" << -208.0 << "-3:28 (-208 s)";
    QTest::newRow("milliwatts") << "power" << 0.0123 << "12.30 mW";
    QTest::newRow("kilojoules stay joules") << "energy" << 5000.0 << "5000.00 J";
    QTest::newRow("amperes") << "current" << 1.5 << "1.50 A";
    QTest::newRow("no value") << "voltage" << std::nan("") << "—";
}

void TestTimeWindow::nearestRecordAndText() {
    QFETCH(QString, what);
    QFETCH(double, value);
    QFETCH(QString, expected);
    // The first column serves two purposes: it names the function under test and, for the value
    // texts, the key of the quantity. A misspelt key fails at the check of the optional below and
    // does not read an empty one.
    if (what == QLatin1String("nearest")) {
        const ChartSeriesPtr s = seriesAtTimes(Quantity::Power, {0, 4, 8, 12});
        const qsizetype i = SeriesStatistics::nearestRecord(s->records(), value);
        QCOMPARE(QString::number(s->records()[i].time()), expected);
    } else if (what == QLatin1String("duration")) {
        QCOMPARE(SeriesStatistics::durationText(value), expected);
    } else {
        const std::optional<Quantity> quantity = DataTypes::fromKey(what);
        QVERIFY(quantity);
        QCOMPARE(SeriesStatistics::valueText(*quantity, value), expected);
    }
}

void TestTimeWindow::readoutLines() {
    // Five series go in and five lines come out: one for the time, and one for each series but the
    // empty one. The last series is about 98 s away from the moment asked for, so it keeps its
    // line but shows a dash.
    ChartSeriesList list = smallLog();
    list.append(emptySeries(Quantity::Voltage));
    list.append(seriesAtTimes(Quantity::Voltage, {100, 101}, 5.0));
    QStringList texts;
    for (const auto &line : ChartOverlay::readoutAt(list, 2.4))
        texts.append(line.text);
    // The series without records has no line; the one far away shows none.
    QCOMPARE(texts, (QStringList{QStringLiteral("Time: 2 s"), QStringLiteral("Power: 6.00 W"),
                                 QStringLiteral("Current: 2.00 A"), QStringLiteral("Energy: 106.00 J"),
                                 QStringLiteral("Series: —")}));
}

// Inside a gap, more than a second from its records, a series reads "no
// records"; near its records and outside the series as before. The chart's
// cache gives the same readings.
void TestTimeWindow::readoutInAGap_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("reading");
    QTest::addColumn<qint64>("record"); // its time; -1 for none
    QTest::newRow("on a record") << 2.2 << "Log: 2.00 W" << qint64(2);
    QTest::newRow("in the middle of the gap") << 60.0 << "Log: no records" << qint64(-1);
    // 4.5 is 1.5 s past the record at 3, more than the second that is allowed, while 3.8 is 0.8 s
    // past it and still reads 3 W. After the last record there is a dash and not "no records",
    // since that time is outside the series and not in a gap.
    QTest::newRow("just inside the gap") << 4.5 << "Log: no records" << qint64(-1);
    QTest::newRow("within a second of its edge") << 3.8 << "Log: 3.00 W" << qint64(3);
    QTest::newRow("within a second of its far edge") << 119.2 << "Log: 120.00 W" << qint64(120);
    QTest::newRow("after the records") << 130.0 << "Log: —" << qint64(-1);
}

void TestTimeWindow::readoutInAGap() {
    QFETCH(double, t);
    QFETCH(QString, reading);
    QFETCH(qint64, record);
    // Records at 0 … 3 and 120 … 123 s, each with its time as its value.
    const ChartSeriesPtr log =
        logOf(Quantity::Power, {0, 1, 2, 3, 120, 121, 122, 123}, {0, 1, 2, 3, 120, 121, 122, 123});
    ChartSeriesCache cache;
    cache.track({log});
    // The first pass has no cache and the second uses the one above; both must read the same. The
    // cast is needed because a braced list in a loop must have elements of one type, and a bare
    // nullptr has its own.
    for (ChartSeriesCache *withCache : {static_cast<ChartSeriesCache *>(nullptr), &cache}) {
        const QList<ChartOverlay::ReadoutLine> lines = ChartOverlay::readoutAt({log}, t, withCache);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1].text, reading);
        const qsizetype i = ChartOverlay::readoutRecord(*log, t, withCache);
        // A negative index means no record and must not be used to look one up, so it is turned
        // into -1 first, the value the rows use for none.
        QCOMPARE(i < 0 ? qint64(-1) : qint64(log->records()[i].time()), record);
    }
}

// The markers are set to the limits of the view, so the figures between them equal those in view.
// That is why the panel must contain the power's energy and the current's charge twice further
// down.
void TestTimeWindow::clipboardTableOfASmallLog() {
    const StatisticsReport::Markers markers{1.0, 4.0};
    const QString text = StatisticsReport::clipboardText(smallLog(), 1.0, 4.0, markers);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("In view from (s)\t1\tto (s)\t4"));
    QCOMPARE(lines.value(1), QStringLiteral("Series\tType\tUnit\tRecords\tDuration (s)\tMin\tMean\tMax\tEnergy (J)"
                                            "\tEnergy (Wh)\tCharge (mAh)\tMean power (W)"));
    // The lines are compared as text, so the expected numbers need the same ten significant digits
    // as the report.
    const auto g = [](double v) { return QString::number(v, 'g', 10); };
    // Power 4, 6, 4, 2: by trapezoids 5 + 5 + 3 = 13 J = 13 / 3600 Wh, a
    // mean of 13 / 3 W.
    QCOMPARE(lines.value(2),
             QStringLiteral("Power\tpower\tW\t4\t3\t2\t%1\t6\t13\t%2\t\t").arg(g(13 / 3.0), g(13 / 3600.0)));
    // Current 1, 2, 2, 1: 1.5 + 2 + 1.5 = 5 A·s = 5 / 3.6 mAh, a mean of 5 / 3 A.
    QCOMPARE(lines.value(3),
             QStringLiteral("Current\tcurrent\tA\t4\t3\t1\t%1\t2\t\t\t%2\t").arg(g(5 / 3.0), g(5 / 3.6)));
    // Energy 102 … 116: taken 14 J = 14 / 3600 Wh, over 3 s: a mean 14 / 3 W.
    QCOMPARE(lines.value(4),
             QStringLiteral("Energy\tenergy\tJ\t4\t3\t102\t109\t116\t14\t%1\t\t%2").arg(g(14 / 3600.0), g(14 / 3.0)));
    QCOMPARE(lines.value(6), QStringLiteral("Marker A (s)\t1\tMarker B (s)\t4\tΔt (s)\t3"));
    // The cells are the values at A and B, then mean, smallest and largest: 4 W at 1 s, 2 W at 4
    // s, then 13 / 3, 2 and 6. The two cells for the energy count are empty for a power.
    QCOMPARE(lines.value(8), QStringLiteral("Power\t4\t2\t%1\t2\t6\t\t").arg(g(13 / 3.0)));
    QCOMPARE(lines.value(10),
             QStringLiteral("Energy\t102\t116\t109\t102\t116\t14\t%1").arg(QString::number(14 / 3600.0, 'g', 10)));
    // The panel says the same in words.
    const QString html = StatisticsReport::panelHtml(smallLog(), 1.0, 4.0, markers);
    QVERIFY(html.contains(QStringLiteral("Charge 1.389 mAh")));
    QVERIFY(html.contains(QStringLiteral("Energy 14.00 J = 0.003889 Wh · Mean power 4.67 W")));
    QVERIFY(html.contains(QStringLiteral("Energy 13.00 J = 0.003611 Wh")));
    // Between the markers too, for each quantity.
    QCOMPARE(html.count(QStringLiteral("Energy 13.00 J = 0.003611 Wh")), 2);
    QCOMPARE(html.count(QStringLiteral("Charge 1.389 mAh")), 2);
    QVERIFY(html.contains(QStringLiteral("ΔE 14.00 J = 0.003889 Wh")));
    QVERIFY(html.contains(QStringLiteral("Min 2.00 W · Mean 4.33 W · Peak 6.00 W")));
    QVERIFY(!html.contains(QStringLiteral("without records")));

    // On the clock the times in view and the markers read as times of day,
    // with the day where they lie on two; durations stay durations.
    const QDateTime origin(QDate(2026, 12, 17), QTime(23, 59, 58));
    // The origin is the clock time of second 0. Marker A at 1 s is thus 23:59:59 and B at 4 s is
    // 00:00:02 on the next day, so both carry their day. An hour earlier they fall on one day and
    // the day is dropped.
    const QString clock = StatisticsReport::panelHtml(smallLog(), 1.0, 4.0, markers, std::nullopt, origin);
    QVERIFY2(clock.contains(QStringLiteral("A 17 Dec 23:59:59 · B 18 Dec 00:00:02 · Δt")), qPrintable(clock));
    QVERIFY(clock.contains(QStringLiteral("<b>In view</b> 17 Dec 23:59:59 – 18 Dec 00:00:02")));
    const QString sameDay =
        StatisticsReport::panelHtml(smallLog(), 1.0, 4.0, markers, std::nullopt, origin.addSecs(-3600));
    QVERIFY2(sameDay.contains(QStringLiteral("A 22:59:59 · B 23:00:02")), qPrintable(sameDay));
}

// How long a battery lasts at the records' mean consumption, and how much of it
// they used; an hour of records each time.
void TestTimeWindow::batteryAnswers_data() {
    QTest::addColumn<Quantity>("quantity");
    QTest::addColumn<QList<double>>("values"); // at 0 s and 3600 s
    QTest::addColumn<double>("capacity");
    QTest::addColumn<bool>("milliampereHours");
    QTest::addColumn<double>("nominalVoltage");
    QTest::addColumn<double>("used");    // fraction; -1: no answer
    QTest::addColumn<double>("runtime"); // s
    // Two records of 2 W an hour apart make 7200 J, or 2 Wh. Of 10 Wh that is a fraction of 0.2,
    // and 10 Wh at 2 W last 5 h, or 18000 s.
    const QList<double> twoWatts{2, 2};
    QTest::newRow("2 W for an hour from 10 Wh")
        << Quantity::Power << twoWatts << 10.0 << false << 0.0 << 0.2 << 18000.0;
    // The voltage turns the charge into energy: 1 Ah at 3.7 V is 3.7 Wh. The log used 2 Wh of it,
    // about 0.54, and at 2 W the battery lasts 1.85 h, or 6660 s.
    QTest::newRow("2 W for an hour from 1000 mAh at 3.7 V")
        << Quantity::Power << twoWatts << 1000.0 << true << 3.7 << 2.0 / 3.7 << 3600.0 * 3.7 / 2.0;
    QTest::newRow("an energy count of 7200 J from 10 Wh")
        << Quantity::Energy << QList<double>{100, 7300} << 10.0 << false << 0.0 << 0.2 << 18000.0;
    // Half an ampere for an hour is 500 mAh, a quarter of 2000, and the battery lasts 4 h. Charge
    // is set against charge here, so no voltage is needed.
    QTest::newRow("0.5 A for an hour from 2000 mAh")
        << Quantity::Current << QList<double>{0.5, 0.5} << 2000.0 << true << 0.0 << 0.25 << 14400.0;
    QTest::newRow("a current against Wh: no answer")
        << Quantity::Current << QList<double>{0.5, 0.5} << 10.0 << false << 0.0 << -1.0 << 0.0;
    QTest::newRow("mAh without a voltage: no answer")
        << Quantity::Power << twoWatts << 1000.0 << true << 0.0 << -1.0 << 0.0;
    QTest::newRow("voltage: no answer") << Quantity::Voltage << QList<double>{5, 5} << 10.0 << false << 0.0 << -1.0
                                        << 0.0;
    // Without consumption the runtime would be a division by zero, so there is no answer at all
    // and not an endless runtime.
    QTest::newRow("no consumption: no answer")
        << Quantity::Power << QList<double>{0, 0} << 10.0 << false << 0.0 << -1.0 << 0.0;
    QTest::newRow("no capacity: no answer") << Quantity::Power << twoWatts << 0.0 << false << 0.0 << -1.0 << 0.0;
    QTest::newRow("one record: no answer")
        << Quantity::Power << QList<double>{2} << 10.0 << false << 0.0 << -1.0 << 0.0;
}

void TestTimeWindow::batteryAnswers() {
    QFETCH(Quantity, quantity);
    QFETCH(QList<double>, values);
    QFETCH(double, capacity);
    QFETCH(bool, milliampereHours);
    QFETCH(double, nominalVoltage);
    QFETCH(double, used);
    QFETCH(double, runtime);
    EnergyRecords records;
    for (qsizetype i = 0; i < values.size(); ++i)
        records << recordOf(quantity, values[i], 3600 * i);
    const ChartSeries s(quantity, QStringLiteral("s"), 0, records);
    // The limits lie far outside the records at 0 and 3600 s, so the figures cover the whole log.
    const SeriesStatistics::Figures f = SeriesStatistics::between(s, -1e9, 1e9);
    const auto answer = SeriesStatistics::batteryAnswer(quantity, f, {capacity, milliampereHours, nominalVoltage});
    // A negative fraction in the row stands for no answer. Such a row ends here, as the runtime in
    // it has no meaning and the optional must not be read.
    QCOMPARE(answer.has_value(), used >= 0);
    if (!answer)
        return;
    QVERIFY2(near(answer->usedFraction, used), qPrintable(QString::number(answer->usedFraction, 'g', 12)));
    QVERIFY2(near(answer->runtimeS, runtime), qPrintable(QString::number(answer->runtimeS, 'g', 12)));
}

// This main function creates no application object. A test that needs an event loop or a widget
// does not belong in this class.
QTEST_APPLESS_MAIN(TestTimeWindow)
#include "test_time_window.moc"
