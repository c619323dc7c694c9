// SPDX-License-Identifier: MIT
#include "chart/chart_painter.h"
#include "chart/chart_scales.h"
#include "model/series_placement.h"
#include "chart/chart_test_data.h"

#include <QFontMetricsF>
#include <QtTest>

using namespace ChartScales;
using namespace ChartTestData;

using TimeList = QList<std::int64_t>;

// Checks the arithmetic behind the chart's axes with tables of inputs and expected results: the
// ranges of time and value, the spacing of ticks, the text of labels, and the placing of several
// series on a common clock. A range is calculated from a list of series, ticks are calculated from
// the range, and ticks are formatted into labels; the larger tests follow that path to its end, so
// an error in an early step also shows in the label lists. The clock tests instead check which
// offset each series gets and whether its records are shared or copied. The tests share no state,
// and their order does not matter.
class TestChartScales : public QObject {
    Q_OBJECT
private slots:
    void xRangeAndTicks_data();
    void xRangeAndTicks();
    void yRange_data();
    void yRange();
    void yRangeAbsent();
    void headroomThresholds_data();
    void headroomThresholds();
    void niceIntervals();
    void thinningKeepsZeroAndEnds();
    void labelTexts_data();
    void labelTexts();
    void timeAxisReadings_data();
    void timeAxisReadings();
    void placementOnTheClock_data();
    void placementOnTheClock();
    void widestLabel();
};

void TestChartScales::xRangeAndTicks_data() {
    QTest::addColumn<TimeList>("times");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<TickList>("wide");
    QTest::addColumn<TickList>("compact");

    // Without records the axis is laid out as if the largest time were 100: the left edge is
    // -0.00011 of it, giving -0.011, and the right edge 1.0045 of it, giving 100.45. The small
    // margins keep the first and last tick inside the plot.
    QTest::newRow("no records") << TimeList{} << -0.011 << 100.45
                                << TickList{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}
                                << TickList{0, 20, 30, 50, 70, 80, 100};
    // The range has no width here, yet two ticks are expected, so the axis does not end up with a
    // single mark.
    QTest::newRow("all at time 0") << TimeList{0, 0} << 0.0 << 0.0 << TickList{0, 1} << TickList{0, 1};
    // The compact list is the wide one thinned. Eleven ticks become seven, at multiples of 10 / 6:
    // the indices 1.67, 3.33, 5, 6.67 and 8.33 round to 2, 3, 5, 7 and 8, between the two ends.
    QTest::newRow("largest 10") << TimeList{0, 4, 10} << -0.0011 << 10.045 << TickList{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}
                                << TickList{0, 2, 3, 5, 7, 8, 10};
    // The compact list is not taken from the wide one with its steps of 5. It fits ticks 10 apart,
    // 0 to 60, of which the indices round(1.5), 3 and round(4.5) stay between the ends: 20, 30 and
    // 50.
    QTest::newRow("largest 60") << TimeList{3, 60} << -0.0066 << 60.27
                                << TickList{0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}
                                << TickList{0, 20, 30, 50, 60};
    // The axis starts at 0 although the first record is at 1800. The right edge is 3600 × 1.0045 =
    // 3616.2, so 3500 is the last multiple of 500 inside. Compact keeps the indices round(1.75),
    // round(3.5) and round(5.25), which are 2, 4 and 5.
    QTest::newRow("largest 3600") << TimeList{1800, 3600} << -0.396 << 3616.2
                                  << TickList{0, 500, 1000, 1500, 2000, 2500, 3000, 3500}
                                  << TickList{0, 1000, 2000, 2500, 3500};
}

void TestChartScales::xRangeAndTicks() {
    QFETCH(TimeList, times);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(TickList, wide);
    QFETCH(TickList, compact);

    // Series without records contribute nothing to the time axis.
    ChartSeriesList list{emptySeries(Quantity::Power)};
    if (!times.isEmpty())
        list << seriesAtTimes(Quantity::Power, times);
    const AxisRange range = calculateXRange(list);
    QVERIFY2(near(range.min, min), qPrintable(QString::number(range.min, 'g', 17)));
    QVERIFY2(near(range.max, max), qPrintable(QString::number(range.max, 'g', 17)));
    QCOMPARE(calculateXTicks(range, false), wide);
    // The range is the same for both widths; only the flag changes which ticks are chosen.
    QCOMPARE(calculateXTicks(range, true), compact);
}

void TestChartScales::yRange_data() {
    QTest::addColumn<Quantity>("dataType");
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<bool>("secondary");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("interval");
    QTest::addColumn<QStringList>("labels");

    // The maximum gets headroom and is then rounded up to a whole interval: 3.2 × 1.2 = 3.84, and
    // with steps of 0.5 the axis ends at 4.0.
    QTest::newRow("power 0.5-3.2 primary")
        << Quantity::Power << QList<double>{0.5, 1.7, 3.2} << false << 0.0 << 4.0 << 0.5
        << QStringList{"0", "0.50", "1.0", "1.5", "2.0", "2.5", "3.0", "3.5", "4.0"};
    // The same values on the secondary axis use the factor 3: 3.2 × 3 = 9.6, which ends at 10 with
    // steps of 2. The larger factor makes these lines flatter and keeps them lower in the plot.
    QTest::newRow("power 0.5-3.2 secondary") << Quantity::Power << QList<double>{0.5, 1.7, 3.2} << true << 0.0 << 10.0
                                             << 2.0 << QStringList{"0", "2.0", "4.0", "6.0", "8.0", "10"};
    // 5.1 × 3 = 15.3 ends at 16. The axis still starts at 0, although the values lie within 0.2 of
    // each other.
    QTest::newRow("voltage 4.9-5.1 secondary")
        << Quantity::Voltage << QList<double>{4.9, 5.0, 5.1} << true << 0.0 << 16.0 << 2.0
        << QStringList{"0", "2.0", "4.0", "6.0", "8.0", "10", "12", "14", "16"};
    QTest::newRow("voltage 4.9-5.1 primary")
        << Quantity::Voltage << QList<double>{4.9, 5.1} << false << 0.0 << 7.0 << 1.0
        << QStringList{"0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0"};
    // 100 is the last value to use the axis's own factor, so primary and secondary differ: 120
    // here, 300 in the next row.
    QTest::newRow("exactly 100 primary") << Quantity::Power << QList<double>{20, 100} << false << 0.0 << 120.0 << 20.0
                                         << QStringList{"0", "20", "40", "60", "80", "100", "120"};
    QTest::newRow("exactly 100 secondary") << Quantity::Power << QList<double>{20, 100} << true << 0.0 << 300.0 << 50.0
                                           << QStringList{"0", "50", "100", "150", "200", "250", "300"};
    // Just above 100 the factor is 1.23 for both axes: 101 × 1.23 = 124.23, rounded up to 140 with
    // steps of 20. The secondary row therefore expects the same axis.
    QTest::newRow("101 primary") << Quantity::Power << QList<double>{101} << false << 0.0 << 140.0 << 20.0
                                 << QStringList{"0", "20", "40", "60", "80", "100", "120", "140"};
    QTest::newRow("101 secondary") << Quantity::Power << QList<double>{101} << true << 0.0 << 140.0 << 20.0
                                   << QStringList{"0", "20", "40", "60", "80", "100", "120", "140"};
    QTest::newRow("all 5") << Quantity::Current << QList<double>{5, 5, 5} << false << 0.0 << 6.0 << 1.0
                           << QStringList{"0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0"};
    // With every value at 0 there is nothing to scale, and both axes fall back to 0 to 10.
    QTest::newRow("all 0 primary") << Quantity::Energy << QList<double>{0, 0} << false << 0.0 << 10.0 << 2.0
                                   << QStringList{"0", "2.0", "4.0", "6.0", "8.0", "10"};
    QTest::newRow("all 0 secondary") << Quantity::Energy << QList<double>{0, 0} << true << 0.0 << 10.0 << 2.0
                                     << QStringList{"0", "2.0", "4.0", "6.0", "8.0", "10"};
    // Each end gets its own headroom and is rounded outwards: 3 × 1.2 = 3.6 goes up to 4, and -2 ×
    // 1.2 = -2.4 goes down to -3. Zero stays on a tick.
    QTest::newRow("mixed -2..3") << Quantity::Current << QList<double>{-2, 0.5, 3} << false << -3.0 << 4.0 << 1.0
                                 << QStringList{"-3.0", "-2.0", "-1.0", "0", "1.0", "2.0", "3.0", "4.0"};
    // With negative values only, the axis ends at 0 instead of at the largest value, -1.
    QTest::newRow("negative -5..-1") << Quantity::Current << QList<double>{-5, -1} << false << -6.0 << 0.0 << 1.0
                                     << QStringList{"-6.0", "-5.0", "-4.0", "-3.0", "-2.0", "-1.0", "0"};
    // The two ends can fall under different factors: -300 × 1.23 = -369 goes to -400, while 50 ×
    // 1.2 = 60 goes to 100.
    QTest::newRow("mixed -300..50") << Quantity::Power << QList<double>{-300, 50} << false << -400.0 << 100.0 << 100.0
                                    << QStringList{"-400", "-300", "-200", "-100", "0", "100"};
    // Above 1000 the factor is 1.17: 1500 × 1.17 = 1755, rounded up to 2000 with steps of 250.
    QTest::newRow("energy 0..1500") << Quantity::Energy << QList<double>{0, 700, 1500} << false << 0.0 << 2000.0
                                    << 250.0
                                    << QStringList{"0", "250", "500", "750", "1000", "1250", "1500", "1750", "2000"};
    // Labels below 10 keep two significant digits however small they are, so neighbouring ticks
    // such as 0.0010 and 0.0015 do not read the same.
    QTest::newRow("currents 0.001..0.003")
        << Quantity::Current << QList<double>{0.001, 0.002, 0.003} << false << 0.0 << 0.004 << 0.0005
        << QStringList{"0", "0.00050", "0.0010", "0.0015", "0.0020", "0.0025", "0.0030", "0.0035", "0.0040"};
    // A value that is not a number is ignored when the extremes are taken.
    QTest::newRow("NaN ignored") << Quantity::Energy << QList<double>{qQNaN(), 5, 5} << false << 0.0 << 6.0 << 1.0
                                 << QStringList{"0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0"};
    QTest::newRow("infinity ignored") << Quantity::Energy << QList<double>{qInf(), 5, 5} << false << 0.0 << 6.0 << 1.0
                                      << QStringList{"0", "1.0", "2.0", "3.0", "4.0", "5.0", "6.0"};
}

void TestChartScales::yRange() {
    QFETCH(Quantity, dataType);
    QFETCH(QList<double>, values);
    QFETCH(bool, secondary);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, interval);
    QFETCH(QStringList, labels);

    // A series of another type and one without records must not count.
    const Quantity other = dataType == Quantity::Voltage ? Quantity::Current : Quantity::Voltage;
    const ChartSeriesList list{series(dataType, values), series(other, {1e6}), emptySeries(dataType)};
    const auto range = calculateYRange(list, dataType, secondary);
    QVERIFY(range.has_value());
    QVERIFY2(near(range->min, min), qPrintable(QString::number(range->min, 'g', 17)));
    QVERIFY2(near(range->max, max), qPrintable(QString::number(range->max, 'g', 17)));
    QVERIFY2(near(range->interval, interval), qPrintable(QString::number(range->interval, 'g', 17)));

    QStringList texts;
    // The ticks are compared as text, which checks their number, their position and the formatting
    // at once. A tick at zero that carries a rounding error must still read "0".
    for (double tick : calculateYTicks(*range))
        texts << formatYValueHighPrecision(tick);
    QCOMPARE(texts, labels);
}

void TestChartScales::yRangeAbsent() {
    const ChartSeriesList list{series(Quantity::Power, {1, 2}), emptySeries(Quantity::Voltage)};
    // Without a type there is no axis, even though the list has records. The same goes for a type
    // not in the list, a type whose series has no records, and an empty list; the last line shows
    // that the list itself is usable.
    QVERIFY(!calculateYRange(list, std::nullopt).has_value());
    QVERIFY(!calculateYRange(list, Quantity::Current).has_value());
    QVERIFY(!calculateYRange(list, Quantity::Voltage, true).has_value());
    QVERIFY(!calculateYRange({}, Quantity::Power).has_value());
    QVERIFY(calculateYRange(list, Quantity::Power).has_value());
}

void TestChartScales::headroomThresholds_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("adjustedMax");
    QTest::addColumn<double>("adjustedMin");
    QTest::newRow("zero") << 0.0 << 1.2 << 0.0 << 0.0;
    // The passed factor applies up to 100 in size, 1.23 up to 1000, and 1.17 beyond. The limits
    // belong to the lower band, which is what the rows named "exactly" pin down.
    QTest::newRow("exactly 100 uses the factor") << 100.0 << 3.0 << 300.0 << 0.0;
    // A negative value gives 0 as the adjusted maximum, and a positive one gives 0 as the adjusted
    // minimum. This is what keeps zero on the value axis.
    QTest::newRow("-100 uses the factor") << -100.0 << 3.0 << 0.0 << -300.0;
    QTest::newRow("exactly 1000 uses 1.23") << 1000.0 << 1.2 << 1230.0 << 0.0;
    QTest::newRow("-1000 uses 1.23") << -1000.0 << 1.2 << 0.0 << -1230.0;
    // The factor of 3 is passed but has no effect at this size: 2000 × 1.17 = 2340.
    QTest::newRow("above 1000 uses 1.17") << 2000.0 << 3.0 << 2340.0 << 0.0;
    QTest::newRow("below -1000 uses 1.17") << -2000.0 << 3.0 << 0.0 << -2340.0;
}

void TestChartScales::headroomThresholds() {
    QFETCH(double, value);
    QFETCH(double, factor);
    QFETCH(double, adjustedMax);
    QFETCH(double, adjustedMin);
    QVERIFY(near(getAdjustedMaxY(value, factor), adjustedMax));
    QVERIFY(near(getAdjustedMinY(value, factor), adjustedMin));
}

void TestChartScales::niceIntervals() {
    // Zero and negative spans give 1, so callers get a positive step to divide by and count with.
    QCOMPARE(calculateNiceInterval(0), 1.0);
    QCOMPARE(calculateNiceInterval(-5), 1.0);
    // ln(1000) / ln(10) comes out a hair below 3, so the magnitude is 100.
    QCOMPARE(calculateNiceInterval(1000), 200.0);
    QCOMPARE(calculateNiceInterval(10), 2.0);
    QCOMPARE(makeNiceInterval(0), 1.0);
    // Rounds up to a step of 1, 2 or 5 times a power of ten. These inputs are widths from the time
    // axis table divided by 15: 60.2766 / 15 = 4.0184 gives the 5 expected there for a largest
    // time of 60. Likewise 3616.596 / 15 = 241.1 gives 500, not 250.
    QCOMPARE(makeNiceInterval(4.0184), 5.0);
    QCOMPARE(makeNiceInterval(241.1), 500.0);
    QCOMPARE(makeNiceInterval(0.66974), 1.0);
    // The same width of 60.2766 now gives 10, the spacing that the compact ticks for a largest
    // time of 60 are thinned from.
    QCOMPARE(calculateXIntervalForLargeRange(11, 60.2766), 10.0);
}

void TestChartScales::thinningKeepsZeroAndEnds() {
    // Fewer than seven ticks stay as they are.
    const TickList six{0, 1, 2, 3, 4, 5};
    QCOMPARE(thinTicksForNarrowPlot(six), six);
    // Ten ticks with 0 in second place: target 6, the ends and 0 kept, then
    // indices round(2.25), round(4.5), round(6.75).
    const TickList ten{-10, 0, 10, 20, 30, 40, 50, 60, 70, 80};
    // The rounded indices are 2, 5 and 7, which hold 10, 40 and 60. A half rounds up here: 4.5
    // becomes 5, not 4.
    QCOMPARE(thinTicksForNarrowPlot(ten), (TickList{-10, 0, 10, 40, 60, 80}));
}

void TestChartScales::labelTexts_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("y");
    QTest::newRow("zero") << 0.0 << "0"
                          << "0";
    QTest::newRow("half rounds away from zero") << 12.5 << "13"
                                                << "13";
    QTest::newRow("negative half") << -12.5 << "-13"
                                   << "-13";
    QTest::newRow("500") << 499.6 << "500"
                         << "500";
    // This is where the two formats part: time labels are whole numbers, while value labels below
    // 10 show two significant digits.
    QTest::newRow("0.5") << 0.5 << "1"
                         << "0.50";
    QTest::newRow("1.5") << 1.5 << "2"
                         << "1.5";
    // Small but real values are written out in full, without an exponent. Only the far smaller
    // crumbs below, near 5.6e-17, count as zero.
    QTest::newRow("2e-11") << 2e-11 << "0"
                           << "0.000000000020";
    // Accumulated rounding error around zero never reads "-0".
    QTest::newRow("crumb below zero") << -5.551115123125783e-17 << "0"
                                      << "0";
    QTest::newRow("crumb above zero") << 5.551115123125783e-17 << "0"
                                      << "0";
}

void TestChartScales::labelTexts() {
    QFETCH(double, value);
    QFETCH(QString, x);
    QFETCH(QString, y);
    QCOMPARE(formatXValue(value), x);
    QCOMPARE(formatYValueHighPrecision(value), y);
}

// How the time axis reads a whole log of `fullMax` seconds, zoomed to
// `view`, with or without a clock start: the style, the title, and the
// ticks with their labels.
void TestChartScales::timeAxisReadings_data() {
    QTest::addColumn<double>("fullMax");
    QTest::addColumn<QDateTime>("clockStart");
    QTest::addColumn<bool>("estimated");
    QTest::addColumn<AxisRange>("view");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<TickList>("ticks");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QString>("title");

    // The start has a fraction of a second on purpose: the expected ticks and the title use
    // 09:13:27 and drop the 640 milliseconds.
    const QDateTime morning(QDate(2026, 12, 17), QTime(9, 13, 27, 640));
    // Together with the next row this fixes the change of style at exactly 3600 seconds. An
    // invalid QDateTime stands for a log without a clock start, and its estimated flag does not
    // appear in the title.
    QTest::newRow("just under an hour: seconds")
        << 3599.0 << QDateTime() << true << AxisRange{0, 3599, 0} << false
        << TickList{0, 500, 1000, 1500, 2000, 2500, 3000, 3500}
        << QStringList{"0", "500", "1000", "1500", "2000", "2500", "3000", "3500"} << "Time (Seconds)";
    // Steps of 600 seconds replace the 500 used for plain seconds, because 500 would give labels
    // such as 0:08:20.
    QTest::newRow("an hour: h:mm:ss on round minutes")
        << 3600.0 << QDateTime() << true << AxisRange{-0.4, 3616.2, 0} << false
        << TickList{0, 600, 1200, 1800, 2400, 3000, 3600}
        << QStringList{"0:00:00", "0:10:00", "0:20:00", "0:30:00", "0:40:00", "0:50:00", "1:00:00"}
        << "Time (h:mm:ss)";
    // Steps of two hours: nine of them reach 64800, and a tenth would lie past the right edge at
    // 65830.
    QTest::newRow("a full meter's log") << 65535.0 << QDateTime() << true << AxisRange{0, 65830, 0} << false
                                        << TickList{0, 7200, 14400, 21600, 28800, 36000, 43200, 50400, 57600, 64800}
                                        << QStringList{"0:00:00", "2:00:00", "4:00:00", "6:00:00", "8:00:00",
                                                       "10:00:00", "12:00:00", "14:00:00", "16:00:00", "18:00:00"}
                                        << "Time (h:mm:ss)";
    // Zoomed into a long log the axis keeps reading h:mm:ss, on whole seconds.
    QTest::newRow("zoomed into a long log")
        << 20000.0 << QDateTime() << true << AxisRange{3597.5, 3607.5, 0} << false
        << TickList{3598, 3599, 3600, 3601, 3602, 3603, 3604, 3605, 3606, 3607}
        << QStringList{"0:59:58", "0:59:59", "1:00:00", "1:00:01", "1:00:02",
                       "1:00:03", "1:00:04", "1:00:05", "1:00:06", "1:00:07"}
        << "Time (h:mm:ss)";
    // Clock ticks fall on round times of day, not on round seconds of the log.
    QTest::newRow("clock time, ten minutes")
        << 600.0 << morning << true << AxisRange{0, 600, 0} << false
        << TickList{33, 93, 153, 213, 273, 333, 393, 453, 513, 573}
        << QStringList{"09:14:00", "09:15:00", "09:16:00", "09:17:00", "09:18:00",
                       "09:19:00", "09:20:00", "09:21:00", "09:22:00", "09:23:00"}
        << "Time of day (log started 2026-12-17 09:13:27, estimated)";
    // The tick at midnight names the day that begins.
    QTest::newRow("clock time set by the user, past midnight")
        << 7200.0 << QDateTime(QDate(2026, 12, 17), QTime(23, 10, 0)) << false << AxisRange{0, 7200, 0} << true
        << TickList{1200, 3000, 4800, 6600} << QStringList{"23:30:00", "18 Dec", "00:30:00", "01:00:00"}
        << "Time of day (log started 2026-12-17 23:10:00)";
}

void TestChartScales::timeAxisReadings() {
    QFETCH(double, fullMax);
    QFETCH(QDateTime, clockStart);
    QFETCH(bool, estimated);
    QFETCH(AxisRange, view);
    QFETCH(bool, compact);
    QFETCH(TickList, ticks);
    QFETCH(QStringList, labels);
    QFETCH(QString, title);

    // The reading is made once from the whole log and then handed to the title, the ticks and the
    // labels. Using one for all three keeps ticks on values that their labels can show exactly.
    const TimeLabels reading = timeLabelsFor(AxisRange{0, fullMax, 0}, clockStart, estimated);
    QCOMPARE(timeAxisTitle(reading), title);
    const TickList placed = calculateXTicks(view, compact, reading);
    QCOMPARE(placed, ticks);
    QStringList texts;
    for (double tick : placed)
        texts.append(formatXValue(tick, reading));
    QCOMPARE(texts, labels);
}

void TestChartScales::placementOnTheClock_data() {
    QTest::addColumn<QList<SeriesOrigin>>("origins"); // one series each, records at 0 and 10 s
    QTest::addColumn<bool>("withEmptySeries");        // plus one without records and without a start
    QTest::addColumn<QDateTime>("origin");            // the axis's second 0; invalid: nothing on the clock
    QTest::addColumn<bool>("estimated");
    QTest::addColumn<QList<int>>("offsets"); // per series with records; -1: left out

    const QDateTime t0(QDate(2026, 12, 17), QTime(9, 0, 0));
    // Only the start and its estimated flag are set; the other fields of the origin keep their
    // defaults.
    const auto origin = [](QDateTime start, bool estimated) {
        SeriesOrigin o;
        o.start = start;
        o.startEstimated = estimated;
        return o;
    };
    QTest::newRow("no series") << QList<SeriesOrigin>{} << false << QDateTime() << false << QList<int>{};
    // The extra series without records has no start, yet the axis is still placed and nothing is
    // reported as left out. The name list covers series that have records but no start.
    QTest::newRow("one, estimated") << QList<SeriesOrigin>{origin(t0, true)} << true << t0 << true << QList<int>{0};
    QTest::newRow("one without a start")
        << QList<SeriesOrigin>{origin({}, true)} << false << QDateTime() << false << QList<int>{-1};
    // The earliest start becomes second 0, wherever it stands in the list, so the offsets are 3, 0
    // and 5 and none is negative.
    QTest::newRow("two downloads of one log, seconds apart")
        << QList<SeriesOrigin>{origin(t0.addSecs(3), true), origin(t0, true), origin(t0.addSecs(5), true)} << false
        << t0 << true << QList<int>{3, 0, 5};
    QTest::newRow("logs hours apart, the later one first")
        << QList<SeriesOrigin>{origin(t0.addSecs(10020), true), origin(t0, true)} << false << t0 << true
        << QList<int>{10020, 0};
    // The series without a start is left out and does not affect the flag: it is marked estimated
    // itself, yet the axis counts as known.
    QTest::newRow("a known start beside one without")
        << QList<SeriesOrigin>{origin(t0, false), origin({}, true)} << false << t0 << false << QList<int>{0, -1};
    QTest::newRow("set by the user, every one")
        << QList<SeriesOrigin>{origin(t0, false), origin(t0, false)} << false << t0 << false << QList<int>{0, 0};
    // One estimated start among the placed series is enough to mark the whole axis as estimated.
    QTest::newRow("one set, one estimated")
        << QList<SeriesOrigin>{origin(t0, false), origin(t0.addSecs(1), true)} << false << t0 << true
        << QList<int>{0, 1};
    // Starts to the millisecond sit on whole seconds, as records do.
    QTest::newRow("a start with milliseconds")
        << QList<SeriesOrigin>{origin(t0.addMSecs(2700), true), origin(t0.addMSecs(400), true)} << false << t0
        << true << QList<int>{2, 0};
    // Rounding down must also hold below zero: -1500 ms becomes -2000. Plain integer division cuts
    // towards zero and would give -1000, a second later than the true start.
    QTest::newRow("starts before 1970")
        << QList<SeriesOrigin>{origin(QDateTime::fromMSecsSinceEpoch(-1500), false)} << false
        << QDateTime::fromMSecsSinceEpoch(-2000) << false << QList<int>{0};
}

void TestChartScales::placementOnTheClock() {
    QFETCH(QList<SeriesOrigin>, origins);
    QFETCH(bool, withEmptySeries);
    QFETCH(QDateTime, origin);
    QFETCH(bool, estimated);
    QFETCH(QList<int>, offsets);

    ChartSeriesList list;
    for (const SeriesOrigin &o : origins)
        list.append(std::make_shared<ChartSeries>(
            Quantity::Power, QStringLiteral("Series %1").arg(list.size() + 1), 0xFFF44336,
            EnergyRecords{recordOf(Quantity::Power, 1.0, 0), recordOf(Quantity::Power, 2.0, 10)}, o));
    // Added last, so that the index of an origin stays the index of its series, which the loop
    // over the offsets relies on.
    if (withEmptySeries)
        list.append(emptySeries(Quantity::Power));
    const SeriesPlacement placement = SeriesPlacements::onClock(list);
    QCOMPARE(placement.origin, origin);
    // The flag describes the start of the axis, so it is compared only when there is one.
    if (origin.isValid())
        QCOMPARE(placement.estimated, estimated);
    QStringList leftOut;
    ChartSeriesList expectedOnAxis;
    for (int i = 0; i < offsets.size(); ++i) {
        const ChartSeries &source = *list[i];
        if (offsets[i] < 0) {
            // A series that is left out has neither an offset nor a span: both calls return an
            // empty optional, and callers must check before using them.
            QVERIFY(!placement.offsetOf(source));
            QVERIFY(!placement.spanOf(source, TimeSpan{0, 10}));
            leftOut << source.lineName();
            continue;
        }
        QCOMPARE(placement.offsetOf(source), std::optional<std::int64_t>(offsets[i]));
        // The copy on the axis: the same records, moved; the series itself
        // keeps its own seconds.
        const ChartSeriesPtr shown = placement.placedOf(list[i]);
        QVERIFY(shown);
        QCOMPARE(shown->records().size(), 2);
        QCOMPARE(shown->records()[0].time(), offsets[i]);
        QCOMPARE(shown->records()[1].time(), offsets[i] + 10);
        QCOMPARE(shown->records()[1].power(), 2.0);
        QCOMPARE(source.records()[0].time(), 0);
        // With an offset of 0 the series itself is shown, with no copy made; any other offset
        // needs a copy, because the records' times change.
        QCOMPARE(shown.get() == &source, offsets[i] == 0);
        // An axis span is the same stretch of the series' own seconds.
        QCOMPARE(placement.spanOf(source, TimeSpan{100, 110})->from, 100.0 - offsets[i]);
        expectedOnAxis << shown;
    }
    // The list holds shared pointers, so this compares objects, not contents. It also fixes the
    // order to that of the source list and shows that the empty series is not placed.
    QCOMPARE(placement.placed, expectedOnAxis);
    QCOMPARE(placement.leftOutNames(), leftOut);

    // Placed again, the moved copies are the same objects (what the chart
    // keeps per series stays valid); in seconds, nothing moves.
    const SeriesPlacement again = SeriesPlacements::onClock(list, &placement);
    QCOMPARE(again.placed, placement.placed);
    const SeriesPlacement seconds = SeriesPlacements::inSeconds(list);
    // Counted in seconds, the whole list is placed as it is, including series without a start or
    // without records, which the clock leaves out.
    QCOMPARE(seconds.placed, list);
    for (const ChartSeriesPtr &series : list)
        QCOMPARE(seconds.offsetOf(*series), std::optional<std::int64_t>(0));
}

void TestChartScales::widestLabel() {
    // Measured with the font the painter uses for labels, since a width taken from another font
    // would not match the space the labels need.
    const QFontMetricsF metrics(ChartPainter::labelFont());
    QCOMPARE(estimateMaxYAxisLabelWidth(std::nullopt, metrics), 0.0);
    const AxisRange range{0, 2000, 250};
    // The width comes from the labels of all ticks, not from the number of digits alone. The range
    // from 0 to 2000 in steps of 250 is expected to be as wide as its last label.
    QCOMPARE(estimateMaxYAxisLabelWidth(range, metrics), metrics.horizontalAdvance(QStringLiteral("2000")));
    QVERIFY(estimateMaxYAxisLabelWidth(range, metrics) > metrics.horizontalAdvance(QStringLiteral("750")));
}

// The generated main() also creates the application object, which the font metrics in the last
// test need.
QTEST_MAIN(TestChartScales)
#include "test_chart_scales.moc"
