// SPDX-License-Identifier: MIT
#include "meter/meter_directory.h"
#include "model/data_types.h"
#include "operation/operation_state.h"

#include <QtTest>

namespace {
// Adds chart series of various quantities to the operation state and checks which of the two axes
// each quantity gets. The first quantity takes the left (primary) axis, the second different one
// the right (secondary) axis, and a third finds no place. The same rule is tested on the axes
// alone, where a group of quantities is accepted or refused as a whole. One reading per series is
// enough, since the quantity decides the axis and the records only decide whether there is valid
// data.
EnergyRecords someRecords() {
    return {EnergyModel::fromDeviceData(5, 1, 1, 1)};
}
} // namespace

class TestOperationState : public QObject {
    Q_OBJECT
private slots:
    void freshState();
    void axisAssignment();
    void canAddDataType_data();
    void canAddDataType();
    void severalTypesJoinTogether_data();
    void severalTypesJoinTogether();
    void unitsAndValidity();
    void allDataTypesInFirstAppearanceOrder();
    void refreshNotifiesEvenUnchanged();
};

void TestOperationState::freshState() {
    OperationState s;
    MeterDirectory meters; // the connection the screens read
    QCOMPARE(s.seriesCount(), 0);
    QCOMPARE(s.sampleRate(), SamplingInterval::Seconds1);
    QCOMPARE(s.appVersion(), QStringLiteral("0.0.0"));
    QCOMPARE(s.primaryDataType(), std::nullopt);
    QCOMPARE(s.secondaryDataType(), std::nullopt);
    QVERIFY(!meters.isConnected());
    QVERIFY(!s.isAcquiring());
    // Without a quantity on the axis the unit is empty. QString comparison treats null and empty
    // as equal, so either passes.
    QCOMPARE(s.primaryAxisUnit(), QString());
    QVERIFY(!s.hasValidSeries());
}

void TestOperationState::axisAssignment() {
    OperationState s;
    s.addSeries(someRecords(), Quantity::Energy, 0xFFF44336, "Energy");
    QCOMPARE(s.primaryDataType(), Quantity::Energy);
    // A second series of the same quantity shares the left axis and leaves the right one free for
    // another quantity.
    s.addSeries(someRecords(), Quantity::Energy, 0xFF2196F3, "Energy 2");
    QCOMPARE(s.primaryDataType(), Quantity::Energy);
    QCOMPARE(s.secondaryDataType(), std::nullopt);
    s.addSeries(someRecords(), Quantity::Power, 0xFF4CAF50, "Power");
    QCOMPARE(s.secondaryDataType(), Quantity::Power);
    QCOMPARE(s.primaryAxisSeries().size(), 2);
    QCOMPARE(s.secondaryAxisSeries().size(), 1);
    // Clearing has to release both axes along with the series. Otherwise the next quantity added
    // would be measured against axes that no longer show anything.
    s.clearAllData();
    QCOMPARE(s.seriesCount(), 0);
    QCOMPARE(s.primaryDataType(), std::nullopt);
    QCOMPARE(s.secondaryDataType(), std::nullopt);
}

void TestOperationState::canAddDataType_data() {
    QTest::addColumn<QList<Quantity>>("present");
    QTest::addColumn<Quantity>("candidate");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("axis"); // 0 left, 1 right, -1 none
    QTest::newRow("empty chart") << QList<Quantity>{} << Quantity::Voltage << true << 0;
    QTest::newRow("one type, the same") << QList<Quantity>{Quantity::Energy} << Quantity::Energy << true << 0;
    QTest::newRow("one type, another") << QList<Quantity>{Quantity::Energy} << Quantity::Voltage << true << 1;
    // Energy holds the left axis and Power the right, so Voltage is refused and has no axis.
    QTest::newRow("two types, third") << QList<Quantity>{Quantity::Energy, Quantity::Power} << Quantity::Voltage
                                      << false << -1;
    QTest::newRow("two types, secondary")
        << QList<Quantity>{Quantity::Energy, Quantity::Power} << Quantity::Power << true << 1;
    QTest::newRow("two types, primary") << QList<Quantity>{Quantity::Energy, Quantity::Power} << Quantity::Energy
                                        << true << 0;
}

void TestOperationState::canAddDataType() {
    QFETCH(QList<Quantity>, present);
    QFETCH(Quantity, candidate);
    QFETCH(bool, allowed);
    OperationState s;
    // The chart is filled through addSeries, so the axes under test come from the order of the
    // series: Energy then Power puts Energy on the left.
    for (const auto &type : present)
        s.addSeries(someRecords(), type, 0xFF000000, DataTypes::label(type));
    QCOMPARE(s.canAddDataType(candidate), allowed);
    QFETCH(int, axis);
    const std::optional<ChartAxes::Axis> found = s.axes().axisFor(candidate);
    // axisFor returns an empty optional when there is no place, which is mapped to the -1 of the
    // table.
    QCOMPARE(found ? int(*found) : -1, axis);
    // Adding it puts it there, or (a third type) changes no axis.
    const ChartAxes before = s.axes();
    s.addSeries(someRecords(), candidate, 0xFF000000, DataTypes::label(candidate));
    // Each check reads as "if the expected axis is this one, then". With axis 1, for example, the
    // first and last pass trivially and only the middle one tests anything.
    QVERIFY(axis != 0 || s.primaryDataType() == candidate);
    QVERIFY(axis != 1 || s.secondaryDataType() == candidate);
    QVERIFY(axis >= 0 || s.axes() == before);
}

// A file of several columns (or several series at once) joins whole or not
// at all.
void TestOperationState::severalTypesJoinTogether_data() {
    QTest::addColumn<QList<Quantity>>("present");
    QTest::addColumn<QList<Quantity>>("joining");
    QTest::addColumn<bool>("fitsAlone");
    QTest::addColumn<bool>("joins");
    using Q = Quantity;
    QTest::newRow("two on an empty chart") << QList<Q>{} << QList<Q>{Q::Energy, Q::Power} << true << true;
    QTest::newRow("three types") << QList<Q>{} << QList<Q>{Q::Energy, Q::Power, Q::Voltage} << false << false;
    // Repeats count once: three Power series need a single axis.
    QTest::newRow("one repeated") << QList<Q>{} << QList<Q>{Q::Power, Q::Power, Q::Power} << true << true;
    // Power and Voltage fit an empty chart, but together with Energy they make three quantities.
    // The whole group is refused, although either one alone could join.
    QTest::newRow("two new beside one") << QList<Q>{Q::Energy} << QList<Q>{Q::Power, Q::Voltage} << true << false;
    QTest::newRow("one old, one new") << QList<Q>{Q::Energy} << QList<Q>{Q::Energy, Q::Power} << true << true;
    QTest::newRow("a full chart's own") << QList<Q>{Q::Energy, Q::Power} << QList<Q>{Q::Power, Q::Energy} << true
                                        << true;
}

void TestOperationState::severalTypesJoinTogether() {
    QFETCH(QList<Quantity>, present);
    QFETCH(QList<Quantity>, joining);
    QFETCH(bool, fitsAlone);
    QFETCH(bool, joins);
    // fits looks at the joining list by itself, while mayJoinAll also counts what the chart
    // already shows. Passing the first is therefore not enough to join.
    QCOMPARE(ChartAxes::fits(joining), fitsAlone);
    QCOMPARE(ChartAxes::of(present).mayJoinAll(joining), joins);
}

void TestOperationState::unitsAndValidity() {
    OperationState s;
    // The axis and its unit come from the quantity, not from the records, so even an empty series
    // takes the left axis and shows J.
    s.addSeries({}, Quantity::Energy, 0xFF000000, "empty");
    QCOMPARE(s.primaryAxisUnit(), QStringLiteral("J"));
    QVERIFY(!s.hasValidSeries()); // every series without records
    s.addSeries(someRecords(), Quantity::Current, 0xFF000000, "c");
    QCOMPARE(s.secondaryAxisUnit(), QStringLiteral("A"));
    // One series with records is enough, even though the Energy series beside it is still empty.
    QVERIFY(s.hasValidSeries());
    s.clearAllData();
    QCOMPARE(s.primaryAxisUnit(), QString());
}

void TestOperationState::allDataTypesInFirstAppearanceOrder() {
    OperationState s;
    s.addSeries(someRecords(), Quantity::Power, 0xFF000000, "a");
    s.addSeries(someRecords(), Quantity::Energy, 0xFF000000, "b");
    s.addSeries(someRecords(), Quantity::Power, 0xFF000000, "c");
    // The second Power series adds no new entry. Power leads because it was added first, although
    // Energy comes first in the quantity table.
    QCOMPARE(s.allDataTypes(), (QList<Quantity>{Quantity::Power, Quantity::Energy}));
    QCOMPARE(s.getSeriesByType(Quantity::Power).size(), 2);
}

void TestOperationState::refreshNotifiesEvenUnchanged() {
    OperationState s;
    int series = 0, primary = 0;
    auto a = s.seriesList.subscribe([&](const ChartSeriesList &) { ++series; });
    auto b = s.primaryDataType.subscribe([&](const std::optional<Quantity> &) { ++primary; });
    // Nothing was added, so both values are the same as before, yet each subscriber must be called
    // exactly once. The counts are read right away because observables notify during the call.
    s.refreshChart();
    QCOMPARE(series, 1);
    QCOMPARE(primary, 1);
}

QTEST_GUILESS_MAIN(TestOperationState)
#include "test_operation_state.moc"
