// SPDX-License-Identifier: MIT
#include "operation/operation_state.h"

#include <QtTest>

namespace {
EnergyRecords someRecords() { return {EnergyModel::fromDeviceData(5, 1, 1, 1)}; }
} // namespace

class TestOperationState : public QObject {
    Q_OBJECT
private slots:
    void freshState();
    void axisAssignment();
    void canAddDataType_data();
    void canAddDataType();
    void unitsAndValidity();
    void allDataTypesInFirstAppearanceOrder();
    void refreshNotifiesEvenUnchanged();
};

void TestOperationState::freshState() {
    OperationState s;
    QCOMPARE(s.seriesCount(), 0);
    QCOMPARE(s.sampleRate(), SamplingInterval::Seconds1);
    QCOMPARE(s.appVersion(), QStringLiteral("0.0.0"));
    QCOMPARE(s.statusText(), QStringLiteral("Ready"));
    QCOMPARE(s.primaryDataType(), QString());
    QCOMPARE(s.secondaryDataType(), QString());
    QVERIFY(!s.isConnected());
    QVERIFY(!s.isAcquiring());
    QCOMPARE(s.primaryAxisUnit(), QString());
    QVERIFY(!s.hasValidSeries());
}

void TestOperationState::axisAssignment() {
    OperationState s;
    s.addSeries(someRecords(), "energy", 0xFFF44336, "Energy");
    QCOMPARE(s.primaryDataType(), QStringLiteral("energy"));
    s.addSeries(someRecords(), "energy", 0xFF2196F3, "Energy 2");
    QCOMPARE(s.primaryDataType(), QStringLiteral("energy"));
    QCOMPARE(s.secondaryDataType(), QString());
    s.addSeries(someRecords(), "power", 0xFF4CAF50, "Power");
    QCOMPARE(s.secondaryDataType(), QStringLiteral("power"));
    QCOMPARE(s.primaryAxisSeries().size(), 2);
    QCOMPARE(s.secondaryAxisSeries().size(), 1);
    s.clearAllData();
    QCOMPARE(s.seriesCount(), 0);
    QCOMPARE(s.primaryDataType(), QString());
    QCOMPARE(s.secondaryDataType(), QString());
}

void TestOperationState::canAddDataType_data() {
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("empty chart") << QStringList{} << "voltage" << true;
    QTest::newRow("one type, another") << QStringList{"energy"} << "voltage" << true;
    QTest::newRow("two types, third") << QStringList{"energy", "power"} << "voltage" << false;
    QTest::newRow("two types, secondary") << QStringList{"energy", "power"} << "power" << true;
    QTest::newRow("two types, primary") << QStringList{"energy", "power"} << "energy" << true;
    QTest::newRow("case matters") << QStringList{"energy", "power"} << "Power" << false;
}

void TestOperationState::canAddDataType() {
    QFETCH(QStringList, present);
    QFETCH(QString, candidate);
    QFETCH(bool, allowed);
    OperationState s;
    for (const auto &type : present)
        s.addSeries(someRecords(), type, 0xFF000000, type);
    QCOMPARE(s.canAddDataType(candidate), allowed);
}

void TestOperationState::unitsAndValidity() {
    OperationState s;
    s.addSeries({}, "energy", 0xFF000000, "empty");
    QCOMPARE(s.primaryAxisUnit(), QStringLiteral("J"));
    QVERIFY(!s.hasValidSeries()); // every series without records
    s.addSeries(someRecords(), "current", 0xFF000000, "c");
    QCOMPARE(s.secondaryAxisUnit(), QStringLiteral("A"));
    QVERIFY(s.hasValidSeries());
    s.clearAllData();
    QCOMPARE(s.primaryAxisUnit(), QString());
}

void TestOperationState::allDataTypesInFirstAppearanceOrder() {
    OperationState s;
    s.addSeries(someRecords(), "power", 0xFF000000, "a");
    s.addSeries(someRecords(), "energy", 0xFF000000, "b");
    s.addSeries(someRecords(), "power", 0xFF000000, "c");
    QCOMPARE(s.allDataTypes(), (QStringList{"power", "energy"}));
    QCOMPARE(s.getSeriesByType("power").size(), 2);
}

void TestOperationState::refreshNotifiesEvenUnchanged() {
    OperationState s;
    int series = 0, primary = 0;
    auto a = s.seriesList.subscribe([&](const ChartSeriesList &) { ++series; });
    auto b = s.primaryDataType.subscribe([&](const QString &) { ++primary; });
    s.refreshChart();
    QCOMPARE(series, 1);
    QCOMPARE(primary, 1);
}

QTEST_GUILESS_MAIN(TestOperationState)
#include "test_operation_state.moc"
