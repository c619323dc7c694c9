// joulix --demo: the bundled simulated meter stands in for hidapi.
#include "app/demo_mode.h"
#include "app/startup.h"
#include "shell/my_app.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

class TestDemoMode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutFlagNothingChanges();
    void missingSimulatorIsReported();
    void demoReachesDeviceListWithSimulatedMeter();
};

void TestDemoMode::initTestCase() { qunsetenv("JOULIX_HIDAPI_LIBRARY"); }

void TestDemoMode::withoutFlagNothingChanges() {
    QString error;
    QVERIFY(Startup::applyArguments({"joulix"}, QCoreApplication::applicationDirPath(), &error));
    QVERIFY(!qEnvironmentVariableIsSet("JOULIX_HIDAPI_LIBRARY"));
}

void TestDemoMode::missingSimulatorIsReported() {
    QTemporaryDir empty;
    QString error;
    QVERIFY(!Startup::applyArguments({"joulix", "--demo"}, empty.path(), &error));
    QVERIFY(error.contains("--demo"));
    QVERIFY(!qEnvironmentVariableIsSet("JOULIX_HIDAPI_LIBRARY"));
}

void TestDemoMode::demoReachesDeviceListWithSimulatedMeter() {
    // The tests sit in build/tests, the simulated meter in build/sim: the same
    // relation as build/src/joulix has to it.
    QString error;
    QVERIFY2(Startup::applyArguments({"joulix", "--demo"}, QCoreApplication::applicationDirPath(), &error),
             qPrintable(error));
    QVERIFY(qEnvironmentVariable("JOULIX_HIDAPI_LIBRARY").endsWith("libjoulix_sim.so"));
    Startup::registerHidLayer();

    MyApp::applyTheme();
    MyApp root;
    root.resize(1408, 1080);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    auto meterCardShown = [&root] {
        const auto labels = root.findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(), [](const QLabel *label) {
            return label->isVisible() && label->text() == QLatin1String("Joulix Energy Meter");
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(meterCardShown(), 10000);
}

QTEST_MAIN(TestDemoMode)
#include "test_demo_mode.moc"
