// SPDX-License-Identifier: MIT
#pragma once

// The steps a person takes in the window, for the benchmarks that drive it
// with the simulated meter: wait for something on the event loop, connect to
// the meter on the device list, download a series.
#include "screens/screen_test_util.h"

#include "operation/operation_logic.h"
#include "screens/home/home_page.h"
#include "screens/operation/operation_page.h"
#include "screens/operation/series_selection_form.h"

#include <QElapsedTimer>
#include <QTest>

#include <functional>

namespace WindowSteps {
// Waits on the event loop until `done` holds; false after `ms`.
inline bool waitFor(const std::function<bool()> &done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

inline OperationPage *operationPage(AppShell *app) {
    return qobject_cast<OperationPage *>(app->topPage());
}
inline OperationLogic *operationLogic(AppShell *app) {
    return &app->logic();
}

// The meters the device list shows.
inline QList<DeviceCard *> shownCards(AppShell *app) {
    QList<DeviceCard *> shown;
    for (DeviceCard *card : app->findChildren<DeviceCard *>())
        if (card->isVisible())
            shown << card;
    return shown;
}

// Clicks the one meter on the device list and waits for its operation page;
// the name of the step that failed, or "".
inline const char *connectToTheMeter(AppShell *app) {
    if (!waitFor([&] { return shownCards(app).size() == 1; }))
        return "the meter on the device list";
    QTest::mouseClick(shownCards(app).first(), Qt::LeftButton);
    if (!waitFor([&] { return operationPage(app) && operationLogic(app)->devices().isConnected(); }))
        return "connecting";
    return "";
}

// "Add Data" on the operation page, `type` chosen, OK: waits until the
// download has become the chart's series number `seriesAfter` and its
// dialog has closed; the name of the step that failed, or "".
inline const char *downloadSeries(AppShell *app, Quantity type, int seriesAfter, int ms = 15000) {
    using namespace ScreenTest;
    operationPage(app)->findChild<QAbstractButton *>(QStringLiteral("addDataButton"))->click();
    auto *form = topDialog() ? topDialog()->card()->findChild<SeriesSelectionForm *>() : nullptr;
    if (!form)
        return "the series selection";
    form->select(type);
    if (!pressDialogAction(QStringLiteral("OK")))
        return "starting the download";
    if (!waitFor([&] { return operationLogic(app)->state.seriesCount() == seriesAfter && dialogCount() == 0; }, ms))
        return "the download";
    return "";
}
} // namespace WindowSteps
