// SPDX-License-Identifier: MIT
#include "model/units.h"
#include "model/chart_series.h"
#include "model/data_types.h"
#include "model/energy_model.h"

#include <QtTest>

#include <cmath>
#include <limits>

// Feeds boundary values through the unit scaling, the energy reading, the quantity table and the
// chart series, and compares units, numbers and text. The scaling tests come first because the
// display strings build on the same choice of unit. The readings are made from voltage, current,
// energy and seconds, while power is derived from the first two. The tests share no state and can
// run in any order.
class TestEnergyModel : public QObject {
    Q_OBJECT
private slots:
    void unitSelection_data();
    void unitSelection();
    void energyUnitHasNoKilo_data();
    void energyUnitHasNoKilo();
    void displayStrings();
    void toStringLine();
    void equalityAndHash();
    void dataTypeTable();
    void displayValueByType_data();
    void displayValueByType();
};

// Power, current and voltage share one rule; the index is kilo(0)…nano(4).
void TestEnergyModel::unitSelection_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("value");
    // Zero reaches none of the thresholds, so it ends in the smallest unit.
    QTest::newRow("zero is nano") << 0.0 << 4 << 0.0;
    QTest::newRow("1000 is kilo") << 1000.0 << 0 << 1.0;
    QTest::newRow("1500") << 1500.0 << 0 << 1.5;
    QTest::newRow("999.999 stays base") << 999.999 << 1 << 999.999;
    QTest::newRow("exactly 1") << 1.0 << 1 << 1.0;
    // 0.999 is below 1, so it moves down to milli and is shown as 0.999 * 1000 = 999.
    QTest::newRow("just below 1") << 0.999 << 2 << 999.0;
    QTest::newRow("exactly 0.001") << 0.001 << 2 << 1.0;
    QTest::newRow("exactly 1e-6") << 0.000001 << 3 << 1.0;
    QTest::newRow("9e-7 is nano") << 0.0000009 << 4 << 900.0;
    // The magnitude picks the unit and the sign is carried along: 0.0123 is at least 0.001, so the
    // value becomes -0.0123 * 1000 = -12.3 milli.
    QTest::newRow("negative milli") << -0.0123 << 2 << -12.3;
    QTest::newRow("negative kilo") << -2000.0 << 0 << -2.0;
    QTest::newRow("negative exactly -1") << -1.0 << 1 << -1.0;
}

void TestEnergyModel::unitSelection() {
    QFETCH(double, x);
    QFETCH(int, index);
    QFETCH(double, value);
    const auto p = Units::powerDisplay(x);
    const auto c = Units::currentDisplay(x);
    const auto v = Units::voltageDisplay(x);
    // The three unit enums are different types. Casting to int lets one column serve them all,
    // which requires their enumerators to stay in the same order, kilo first.
    QCOMPARE(static_cast<int>(p.unit), index);
    QCOMPARE(static_cast<int>(c.unit), index);
    QCOMPARE(static_cast<int>(v.unit), index);
    // qFuzzyCompare is relative and useless when one side is exactly zero, so both sides are
    // shifted by 1 for the zero row. For the row expecting -1 the shift gives 0 on the expected
    // side, so there the result must match exactly.
    QVERIFY(qFuzzyCompare(1.0 + p.value, 1.0 + value));
    QCOMPARE(c.value, p.value);
    QCOMPARE(v.value, p.value);
}

void TestEnergyModel::energyUnitHasNoKilo_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("unit");
    // EnergyUnit does have a kJ enumerator, but the scaling must not choose it: 5000 J stays in J
    // where 5000 W would become 5 kW.
    QTest::newRow("5000 J stays J") << 5000.0 << int(EnergyUnit::J);
    QTest::newRow("1 J") << 1.0 << int(EnergyUnit::J);
    QTest::newRow("0.5 J") << 0.5 << int(EnergyUnit::mJ);
    QTest::newRow("2e-6 J") << 0.000002 << int(EnergyUnit::uJ);
    QTest::newRow("zero") << 0.0 << int(EnergyUnit::nJ);
    // Comparisons with NaN are false, so it reaches no threshold and has to end in the smallest
    // unit, as zero does.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << int(EnergyUnit::nJ);
}

void TestEnergyModel::energyUnitHasNoKilo() {
    QFETCH(double, x);
    QFETCH(int, unit);
    QCOMPARE(static_cast<int>(Units::energyDisplay(x).unit), unit);
}

void TestEnergyModel::displayStrings() {
    const auto zero = EnergyModel::fromDeviceData(0, 0, 0, 0);
    QCOMPARE(zero.voltageDisplayString(), QStringLiteral("0.00 nV"));
    QCOMPARE(zero.currentDisplayString(), QStringLiteral("0.00 nA"));
    QCOMPARE(zero.powerDisplayString(), QStringLiteral("0.00 nW"));
    QCOMPARE(zero.energyDisplayString(), QStringLiteral("0.00 nJ"));

    const auto r = EnergyModel::fromDeviceData(5.1, -0.0123, 5000, 7);
    QCOMPARE(r.voltageDisplayString(), QStringLiteral("5.10 V"));
    QCOMPARE(r.currentDisplayString(), QStringLiteral("-12.30 mA"));
    QCOMPARE(r.energyDisplayString(), QStringLiteral("5000.00 J"));

    QCOMPARE(EnergyModel::fromDeviceData(1000, 1, 0, 0).voltageDisplayString(), QStringLiteral("1.00 kV"));
    // Power is voltage times current: 1500 V * 1 A = 1500 W, shown as 1.50 kW.
    QCOMPARE(EnergyModel::fromDeviceData(1500, 1, 0, 0).powerDisplayString(), QStringLiteral("1.50 kW"));
    // 1 V * -0.5 A = -0.5 W. The magnitude is below 1, so the text uses milliwatts and keeps the
    // sign.
    QCOMPARE(EnergyModel::fromDeviceData(1, -0.5, 0, 0).powerDisplayString(), QStringLiteral("-500.00 mW"));
    // Two decimals never move a value into the next unit.
    const auto almost = EnergyModel::fromDeviceData(999.999, 1, 0, 0);
    QCOMPARE(almost.powerDisplayUnit(), PowerUnit::w);
    QCOMPARE(almost.powerDisplayString(), QStringLiteral("1000.00 W"));

    const auto p = EnergyModel::fromDeviceData(5.0, 0.2, 0, 0);
    QCOMPARE(p.power(), 1.0);
    QCOMPARE(p.powerDisplayString(), QStringLiteral("1.00 W"));
    QCOMPARE(Units::enumText(EnergyUnit::kJ), QStringLiteral("EnergyUnit.kJ"));
    QCOMPARE(Units::enumText(PowerUnit::w), QStringLiteral("PowerUnit.w"));
}

void TestEnergyModel::toStringLine() {
    // Power is 12.5 * 0.5 = 6.25 W. Energy is the value passed in, not power times time, which
    // would be 6.25 * 300 = 1875 J. The time is printed as plain seconds.
    const auto r = EnergyModel::fromDeviceData(12.5, 0.5, 10, 300);
    QCOMPARE(r.toString(), QStringLiteral("EnergyModel{Voltage: 12.50 V, Current: 500.00 mA, Time: 300s, "
                                          "Power: 6.25 W, Energy: 10.00 J}"));
}

void TestEnergyModel::equalityAndHash() {
    const auto a = EnergyModel::fromDeviceData(5, 0.2, 1.5, 10);
    const auto b = EnergyModel::fromDeviceData(5, 0.2, 1.5, 10);
    // Only the seconds differ from the other two readings, so this shows that time takes part in
    // equality.
    const auto c = EnergyModel::fromDeviceData(5, 0.2, 1.5, 11);
    QVERIFY(a == b);
    QCOMPARE(a.hash(), b.hash());
    QCOMPARE(qHash(a), qHash(b));
    QVERIFY(!(a == c));
    // 0.0 and -0.0 compare equal but have different bit patterns. Equal readings must also hash
    // equally, or lookups in a QHash or QSet would miss, so the hash cannot simply use the raw
    // bits.
    QVERIFY(EnergyModel::fromDeviceData(0.0, 1, 0, 0) == EnergyModel::fromDeviceData(-0.0, 1, 0, 0));
    QCOMPARE(EnergyModel::fromDeviceData(0.0, 1, 0, 0).hash(), EnergyModel::fromDeviceData(-0.0, 1, 0, 0).hash());
}

void TestEnergyModel::dataTypeTable() {
    QCOMPARE(DataTypes::keys(), (QStringList{"energy", "power", "voltage", "current"}));
    // The table is indexed by the quantity: each row is its own.
    for (const auto &info : DataTypes::all()) {
        // Comparing addresses proves that the lookup returns a reference to this very row. A row
        // placed at another quantity's index would fail here.
        QCOMPARE(&DataTypes::info(info.quantity), &info);
        QCOMPARE(DataTypes::fromKey(info.key), std::optional(info.quantity));
    }
    QCOMPARE(DataTypes::unit(Quantity::Energy), QStringLiteral("J"));
    QCOMPARE(DataTypes::unit(Quantity::Current), QStringLiteral("A"));
    QCOMPARE(DataTypes::label(Quantity::Voltage), QStringLiteral("Voltage"));
    // The keys follow the order of the request, not that of the table, where energy precedes
    // power.
    QCOMPARE(DataTypes::keysOf({Quantity::Power, Quantity::Energy}), (QStringList{"power", "energy"}));
    // The words at the edges are exact.
    QVERIFY(!DataTypes::fromKey("Power"));
    QVERIFY(!DataTypes::fromKey("other"));
    QVERIFY(!DataTypes::fromKey(QString()));
}

void TestEnergyModel::displayValueByType_data() {
    QTest::addColumn<Quantity>("type");
    QTest::addColumn<double>("expected");
    // voltage 5, current 0.5, energy 7 -> power 2.5
    QTest::newRow("power") << Quantity::Power << 2.5;
    QTest::newRow("current") << Quantity::Current << 0.5;
    QTest::newRow("voltage") << Quantity::Voltage << 5.0;
    QTest::newRow("energy") << Quantity::Energy << 7.0;
}

void TestEnergyModel::displayValueByType() {
    QFETCH(Quantity, type);
    QFETCH(double, expected);
    ChartSeries series(type, "s", 0xFFF44336, {});
    // The series needs no records, because its type alone selects the field of the reading passed
    // in. The result stays in the base unit: a current of 0.5 A gives 0.5, not 500 mA.
    QCOMPARE(series.getDisplayValue(EnergyModel::fromDeviceData(5, 0.5, 7, 1)), expected);
}

QTEST_GUILESS_MAIN(TestEnergyModel)
#include "test_energy_model.moc"
