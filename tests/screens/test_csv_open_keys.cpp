// SPDX-License-Identifier: MIT
// The operation page's keys: Ctrl+O opens a CSV file, Ctrl+E exports, Ctrl+S
// saves the chart image, and none of them acts behind an open dialog.
#include "screen_test_util.h"

#include "meter/sim_control.h"
#include "operation/operation_logic.h"
#include "screens/home/home_page.h"
#include "screens/operation/operation_page.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/screen_platform.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ScreenTest;

class TestCsvOpenKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void ctrlOOpensTheChosenFile();
    void keysDoNothingUnderADialog();

private:
    OperationPage *operationPage() const { return qobject_cast<OperationPage *>(_app->topPage()); }
    OperationLogic &logic() const { return _window->logic(); }
    bool notified(const QString &title, const QString &message) const {
        return _notifications.contains(title + QStringLiteral(" | ") + message);
    }
    // Ctrl + key, where the keyboard focus is (the dialog, when one is open).
    void press(int key) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : _app;
        QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
    }

    AppWindow *_window = nullptr;
    AppShell *_app = nullptr; // the window's shell
    QStringList _notifications;
    QTemporaryDir _dir;
    QStringList _opened; // titles the open dialog was asked with
    QStringList _openedExtensions;
    QStringList _saved; // titles the save dialog was asked with
};

void TestCsvOpenKeys::initTestCase() {
    SimControl::instance().reset();
    _window = showAppWindow(this, _notifications);
    _app = &_window->shell();
    _app->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(_app));
    QVERIFY(_dir.isValid());
    ScreenPlatform::setSaveFileHook([this](const QString &title, const QString &, const QStringList &) {
        _saved << title;
        return std::optional<QString>(); // cancelled
    });

    // Connect to the simulated meter: the operation page opens.
    QTRY_VERIFY(!_app->findChildren<DeviceCard *>().isEmpty());
    QTest::mouseClick(_app->findChildren<DeviceCard *>().first(), Qt::LeftButton);
    QTRY_VERIFY(operationPage() != nullptr);
}

void TestCsvOpenKeys::cleanupTestCase() {
    ScreenPlatform::setSaveFileHook({});
    ScreenPlatform::setOpenFileHook({});
    delete _window;
}

void TestCsvOpenKeys::ctrlOOpensTheChosenFile() {
    const QString path = _dir.filePath(QStringLiteral("saved.csv"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Time (s),Saved (W),Cell (V)\n0,1.50,3.70\n1,1.60,3.60\n");
    file.close();
    ScreenPlatform::setOpenFileHook([this, path](const QString &title, const QStringList &exts) {
        _opened << title;
        _openedExtensions = exts;
        return std::optional<QString>(path);
    });

    press(Qt::Key_O);
    QTRY_COMPARE(logic().state.seriesCount(), 2);
    QCOMPARE(_opened, QStringList{QStringLiteral("Open CSV Data")});
    QCOMPARE(_openedExtensions, QStringList{QStringLiteral("csv")});
    QTRY_VERIFY(notified(QStringLiteral("Success"), QStringLiteral("Opened saved.csv: 2 series")));
    // The palette's first two colours, the chart's two axes.
    const ChartSeriesList list = logic().state.seriesList();
    QCOMPARE(list[0]->lineName(), QStringLiteral("Saved"));
    QCOMPARE(list[0]->lineColor(), seriesColorAt(0));
    QCOMPARE(list[1]->lineColor(), seriesColorAt(1));
    QCOMPARE(logic().state.primaryDataType(), Quantity::Power);
    QCOMPARE(logic().state.secondaryDataType(), Quantity::Voltage);
    QCOMPARE(dialogCount(), 0);
}

void TestCsvOpenKeys::keysDoNothingUnderADialog() {
    QVERIFY(logic().state.seriesCount() > 0); // so that an export would ask for a file
    _opened.clear();
    _saved.clear();
    operationPage()->showErrorDialog(QStringLiteral("Something"));
    QCOMPARE(dialogCount(), 1);

    for (int key : {Qt::Key_E, Qt::Key_S, Qt::Key_O})
        press(key);
    QTest::qWait(300); // the chart capture would have asked for a file by now
    QCOMPARE(_saved, QStringList{});
    QCOMPARE(_opened, QStringList{});
    QCOMPARE(dialogCount(), 1);
    QCOMPARE(topDialogTitle(), QStringLiteral("Error"));

    // With the dialog closed, the same keys work.
    QVERIFY(pressDialogAction(QStringLiteral("OK")));
    QTRY_COMPARE(dialogCount(), 0);
    press(Qt::Key_E);
    QTRY_COMPARE(_saved, QStringList{QStringLiteral("Export CSV Data")});
    press(Qt::Key_S);
    QTRY_COMPARE(_saved, (QStringList{QStringLiteral("Export CSV Data"), QStringLiteral("Save Chart Image")}));
}

QTEST_MAIN(TestCsvOpenKeys)
#include "test_csv_open_keys.moc"
