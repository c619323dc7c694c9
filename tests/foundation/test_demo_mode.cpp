// SPDX-License-Identifier: MIT
// joulix --demo: the bundled simulated meter stands in for hidapi.
#include "app/demo_mode.h"
#include "app/startup.h"
#include "app/app_window.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/screen_platform.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

// Runs the program's startup with and without --demo and checks the library path that ends up in
// the JOULIX_HIDAPI_LIBRARY environment variable. That variable is shared by the whole process,
// and Qt Test runs the slots in declaration order. It is cleared up front, two tests then require
// it to be unset, and the last test sets it, so a new test that needs it unset belongs before that
// one. The candidate paths are checked from a table, without touching the disk.
class TestDemoMode : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutFlagNothingChanges();
    void missingSimulatorIsReported();
    void lookupStaysInsideOwnPrefix_data();
    void lookupStaysInsideOwnPrefix();
    void demoReachesDeviceListWithSimulatedMeter();
};

// Qt Test calls this once before the other slots. A value inherited from the shell would fail the
// tests that expect the variable to be unset.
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

void TestDemoMode::lookupStaysInsideOwnPrefix_data() {
    QTest::addColumn<QString>("applicationDir");
    QTest::addColumn<QStringList>("expected");
    // Built in /src/joulix/build; the simulated meter is built in build/sim.
    const QString sim = QStringLiteral("/src/joulix/build/sim/libjoulix_sim.so");
    QTest::newRow("installed in /usr") << "/usr/bin" << QStringList{"/usr/lib/joulix/libjoulix_sim.so"};
    QTest::newRow("installed in /opt") << "/opt/joulix/bin" << QStringList{"/opt/joulix/lib/joulix/libjoulix_sim.so"};
    QTest::newRow("program in the build tree")
        << "/src/joulix/build/src" << QStringList{"/src/joulix/build/lib/joulix/libjoulix_sim.so", sim};
    QTest::newRow("test deeper in the build tree")
        << "/src/joulix/build/tests/foundation"
        << QStringList{"/src/joulix/build/tests/lib/joulix/libjoulix_sim.so", sim};
    // The string /src/joulix/build-other starts with /src/joulix/build, so a plain text prefix
    // test would offer this tree the other one's simulator. The match has to end at a directory
    // boundary.
    QTest::newRow("neighbouring tree with a longer name")
        << "/src/joulix/build-other/src" << QStringList{"/src/joulix/build-other/lib/joulix/libjoulix_sim.so"};
}

void TestDemoMode::lookupStaysInsideOwnPrefix() {
#ifdef _WIN32
    QSKIP("the Windows layout keeps the simulated meter next to the executable");
#endif
    QFETCH(QString, applicationDir);
    QFETCH(QStringList, expected);
    // Fixed paths keep the expected lists independent of where the tests are built. The list
    // comparison covers order too, so the lib path must come before the build tree's.
    const DemoMode::BuildTree tree{QStringLiteral("/src/joulix/build"), QStringLiteral("/src/joulix/build/sim")};
    QCOMPARE(DemoMode::simulatorCandidates(applicationDir, tree), expected);
}

void TestDemoMode::demoReachesDeviceListWithSimulatedMeter() {
    // The tests sit in build/tests, the simulated meter in build/sim: found
    // through the build tree, as build/src/joulix finds it.
    QString error;
    QVERIFY2(Startup::applyArguments({"joulix", "--demo"}, QCoreApplication::applicationDirPath(), &error),
             qPrintable(error));
#ifdef Q_OS_WIN
    QVERIFY(qEnvironmentVariable("JOULIX_HIDAPI_LIBRARY").endsWith("/joulix_sim.dll"));
#else
    QVERIFY(qEnvironmentVariable("JOULIX_HIDAPI_LIBRARY").endsWith("libjoulix_sim.so"));
#endif
    Startup::registerHidLayer();

    AppShell::applyTheme();
    AppWindow window(ScreenPlatform::instance());
    AppShell &root = window.shell();
    root.resize(1408, 1080);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // The labels are collected again on each call because the device list fills while the event
    // loop runs. isVisible() is false under a hidden parent, so a label on a page that is not
    // shown does not count.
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
