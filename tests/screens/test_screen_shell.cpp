// SPDX-License-Identifier: MIT
// The window shell: dialogs over the window, notifications, navigation, the
// platform services the controller uses, and the region capture.
#include "screen_test_util.h"

#include "base/app_info.h"
#include "screens/shell/icons.h"
#include "screens/shell/region_capture.h"
#include "screens/shell/screen_platform.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace ScreenTest;

// Drives an AppShell through Qt Test: the dialog, notification and navigation cases open something
// on the shell, send it mouse or key events or call the ScreenPlatform singleton, then check what
// is still open or what was drawn. init() builds a fresh AppWindow bound to that singleton and
// cleanup() deletes it, so calls through ScreenPlatform::instance() land in the shell held in
// _app. The save hook is static and outlives the window, so it is cleared separately. Looks are
// judged from grabbed pixels, and coroutine results are awaited with QCoro::waitFor.
class TestScreenShell : public QObject {
    Q_OBJECT
private slots:
    void iconsAreTintedMasks();
    void everyIconAtEverySize();
    void init();
    void cleanup();

    void dialogsStackAndABarrierClickClosesOnlyTheTopmost();
    void aClickInsideTheCardClosesNothing();
    void nonDismissibleDialogIgnoresBarrierAndEscape();
    void escapeClosesTheTopmostDismissibleDialog();
    void tabStaysInsideTheDialog();
    void platformDialogActionsRunTheirHandlerAndCloseNothing();
    void defaultAndDestructiveActionsLookDifferent();
    void cardFitsItsContent();
    void longContentScrollsInASmallWindow();
    void progressCardHasSpinnerTextAndNoActions();
    void notificationsQueueAndShowOneAfterAnother();
    void notificationDefaultsAndCallerLook();
    void navigateBackClosesNotificationThenDialogThenPage();
    void dialogsFollowTheWindowSize();
    void afterNextFrameWaitsForTheFirstFrame();
    void saveFileDialogCanBeAnsweredByATest();
    void saveFileFilter();
    void realSaveDialogOffersTheSuggestedName();
    void captureImageSize_data();
    void captureImageSize();
    void captureDrawsTheRegionAtRatioTwo();

private:
    // Created in init() and deleted in cleanup(). _app points into it, so neither pointer may be
    // used outside that span.
    AppWindow *_window = nullptr;
    AppShell *_app = nullptr; // the window's shell
};

// Qt Test calls this before each test function, and again for each data row, so captureImageSize
// gets three windows.
void TestScreenShell::init() {
    _window = new AppWindow(ScreenPlatform::instance());
    _app = &_window->shell();
    // Several cases compare against the shell's rect or lay out cards inside it, so they start
    // from one known size.
    _app->resize(1000, 700);
    _app->show();
    // Grabs, focus and frame callbacks need a window that is really on screen. If the wait fails,
    // Qt Test skips the test function.
    QVERIFY(QTest::qWaitForWindowExposed(_app));
}

// Runs after a failed test as well, so the next one still starts without an old window.
void TestScreenShell::cleanup() {
    delete _window;
    _window = nullptr;
    _app = nullptr;
    // A hook left in place could hold references to a finished test's locals, and would also
    // answer the call in realSaveDialogOffersTheSuggestedName() before a real dialog could appear.
    ScreenPlatform::setSaveFileHook({});
}

// Builds a card without actions. The message is derived from the title, so card("first") reads
// "message of first" and topDialogTitle() is enough to tell stacked cards apart.
static DialogCard *card(const QString &title) {
    auto *c = new DialogCard;
    c->setTitle(title);
    c->setMessage(QStringLiteral("message of ") + title);
    return c;
}

void TestScreenShell::dialogsStackAndABarrierClickClosesOnlyTheTopmost() {
    DialogLayer *first = _app->dialogs().open(card("first"));
    DialogLayer *second = _app->dialogs().open(card("second"));
    QCOMPARE(dialogCount(), 2);
    QCOMPARE(topDialog(), second);
    QCOMPARE(topDialogTitle(), QStringLiteral("second"));
    // The barrier covers the window and the card sits in its middle.
    QCOMPARE(second->geometry(), _app->rect());
    // QRect::center() works in whole pixels from the inclusive edges: a rect of 1000 by 700 has
    // its right and bottom at 999 and 699, which gives (499, 349). The match is exact, with no
    // tolerance.
    QCOMPARE(second->card()->geometry().center(), _app->rect().center());

    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 1);
    // Comparing the pointer, not just the count, shows that the older layer survived the click.
    QCOMPARE(topDialog(), first);
    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 0);
}

void TestScreenShell::aClickInsideTheCardClosesNothing() {
    DialogLayer *layer = _app->dialogs().open(card("inside"));
    // The event is sent to the layer itself, so the point is in the layer's coordinates and the
    // layer has to work out that the card covers it.
    const QPoint inCard = layer->card()->geometry().topLeft() + QPoint(10, 10);
    QTest::mouseClick(layer, Qt::LeftButton, {}, inCard);
    QCOMPARE(dialogCount(), 1);
    // A press on the card dragged out onto the barrier is no click either.
    QTest::mousePress(layer, Qt::LeftButton, {}, inCard);
    // The card is centred, so (2, 2) in the corner lies on the barrier. Looking at the release
    // position alone would wrongly close the dialog here.
    QTest::mouseRelease(layer, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(dialogCount(), 1);
}

void TestScreenShell::nonDismissibleDialogIgnoresBarrierAndEscape() {
    // The second argument of open() turns off dismissal by the user.
    _app->dialogs().open(card("sticky"), false);
    clickOutsideTopDialog();
    QTest::keyClick(topDialog(), Qt::Key_Escape);
    QCOMPARE(dialogCount(), 1);
    // Closing from code still works on such a dialog; the flag only stops the barrier click and
    // Escape.
    _app->dialogs().closeTop();
    QCOMPARE(dialogCount(), 0);
}

void TestScreenShell::escapeClosesTheTopmostDismissibleDialog() {
    _app->dialogs().open(card("a"));
    _app->dialogs().open(card("b"));
    // The key goes to whatever holds the focus, not to the layer directly, so this passes only if
    // the focus is somewhere from which Escape reaches the top dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(dialogCount(), 1);
    QCOMPARE(topDialogTitle(), QStringLiteral("a"));
}

void TestScreenShell::tabStaysInsideTheDialog() {
    // A focusable button on the page below gives Tab somewhere to escape to; without it the check
    // would prove nothing.
    auto *behind = new QPushButton(QStringLiteral("behind"));
    _app->pushPage(behind);
    auto *c = card("focus");
    QPushButton *cancel = c->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, {});
    QPushButton *ok = c->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, {});
    _app->dialogs().open(c);
    QSet<QWidget *> visited;
    // Six presses are more than the two buttons need, so the focus has to wrap around at the end
    // of the chain, which is where it could slip out to the page.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.insert(QApplication::focusWidget());
    }
    QVERIFY(!visited.contains(behind));
    QVERIFY(visited.contains(cancel) && visited.contains(ok));
}

void TestScreenShell::platformDialogActionsRunTheirHandlerAndCloseNothing() {
    // The handlers append here by reference, so the list shows which ones ran, how often and in
    // what order.
    QStringList pressed;
    using Kind = OperationPlatform::DialogAction::Kind;
    ScreenPlatform::instance().showDialog(QStringLiteral("Type Limit Reached"), QStringLiteral("Some text"),
                                          {{QStringLiteral("Clear and Add"), Kind::Normal, [&] { pressed << "clear"; }},
                                           {QStringLiteral("Cancel"), Kind::Default, [&] { pressed << "cancel"; }}});
    QVERIFY(ScreenPlatform::instance().isDialogOpen());
    QCOMPARE(topDialogTitle(), QStringLiteral("Type Limit Reached"));
    QCOMPARE(topDialogMessage(), QStringLiteral("Some text"));
    QVERIFY(pressDialogAction(QStringLiteral("Clear and Add")));
    QCOMPARE(pressed, QStringList{"clear"});
    // Running the handler leaves the dialog open; closing it is up to the code behind the action
    // or to the user.
    QCOMPARE(dialogCount(), 1);
    // A click outside closes it without running anything.
    clickOutsideTopDialog();
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(pressed, QStringList{"clear"});
    // An empty action list is allowed. This dialog is closed through the platform call instead of
    // a click.
    ScreenPlatform::instance().showDialog(QStringLiteral("x"), QStringLiteral("y"), {});
    ScreenPlatform::instance().closeTopDialog();
    QVERIFY(!ScreenPlatform::instance().isDialogOpen());
}

// What the window shows where the widget is.
static QImage onScreen(QWidget *w) {
    // Grabs from the window, not from the widget alone, so a button without a fill shows the card
    // behind it. The image is in device pixels: a 100 by 40 widget at ratio 2 gives 200 by 80.
    return w->window()->grab(QRect(w->mapTo(w->window(), QPoint()), w->size())).toImage();
}

static QColor pixelAt(QWidget *w, QPoint p) { return onScreen(w).pixelColor(p * w->devicePixelRatioF()); }

// Scans the grab until one pixel matches. The tolerance applies to each channel on its own and is
// needed for text, whose smoothed edges blend with the background.
static bool hasPixelNear(QWidget *w, const QColor &target, int tolerance) {
    const QImage img = onScreen(w);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // For the red (211, 47, 47) with tolerance 40, red may be 171 to 251, and green and
            // blue 7 to 87.
            if (std::abs(c.red() - target.red()) <= tolerance && std::abs(c.green() - target.green()) <= tolerance &&
                std::abs(c.blue() - target.blue()) <= tolerance)
                return true;
        }
    return false;
}

void TestScreenShell::defaultAndDestructiveActionsLookDifferent() {
    auto *c = card("look");
    QPushButton *normal = c->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, {});
    QPushButton *primary = c->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, {});
    QPushButton *destructive = c->addAction(QStringLiteral("Erase"), DialogCard::ActionKind::Destructive, {});
    _app->dialogs().open(c);
    // Lets layout and styling settle, since the sample points below depend on the final button
    // heights.
    QCoreApplication::processEvents();
    // Default: filled blue; destructive: red text on no fill; normal: no fill.
    const QColor fill = pixelAt(primary, QPoint(6, primary->height() / 2));
    // Six pixels in from the left at mid height samples the fill and keeps away from the centred
    // label. Red has to be 22 to 44 and blue 232 to 254; green is not checked.
    QVERIFY2(std::abs(fill.red() - 0x21) < 12 && std::abs(fill.blue() - 0xF3) < 12, qPrintable(fill.name()));
    // With no fill the sample shows the light card behind the button, so a lightness above 200 of
    // 255 is expected.
    QVERIFY(pixelAt(destructive, QPoint(6, destructive->height() / 2)).lightness() > 200);
    QVERIFY(hasPixelNear(destructive, QColor(0xD3, 0x2F, 0x2F), 40));
    QVERIFY(!hasPixelNear(normal, QColor(0xD3, 0x2F, 0x2F), 40));
    QVERIFY(pixelAt(normal, QPoint(6, normal->height() / 2)).lightness() > 200);

    // Off, each looks off: no blue fill, no red text, no text of its colour.
    const QImage normalOn = normal->grab().toImage();
    for (QPushButton *button : {normal, primary, destructive})
        button->setEnabled(false);
    // The disabled look has to be applied before the next grabs.
    QCoreApplication::processEvents();
    const QColor offFill = pixelAt(primary, QPoint(6, primary->height() / 2));
    // A grey has a saturation near 0, while a fill with red 33 and blue 243 has at least 220, so
    // 40 separates the two clearly.
    QVERIFY2(offFill.saturation() < 40, qPrintable(offFill.name()));
    QVERIFY(!hasPixelNear(destructive, QColor(0xD3, 0x2F, 0x2F), 40));
    // The normal button has neither fill nor red text to lose, so the check is only that its
    // picture changed from the one taken while it was enabled.
    QVERIFY(normal->grab().toImage() != normalOn);
}

void TestScreenShell::cardFitsItsContent() {
    auto *c = card("Exit Confirmation");
    c->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Default, {});
    _app->dialogs().open(c);
    QCoreApplication::processEvents();
    auto *scroll = c->findChild<QAbstractScrollArea *>();
    auto *message = c->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    // No scroll bar, and no empty band below the message.
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    // heightForWidth() gives the height the wrapped message needs at the width it really got. The
    // scroll area may be at most 2 pixels taller than that.
    QVERIFY2(scroll->height() - message->heightForWidth(message->width()) <= 2,
             qPrintable(QStringLiteral("%1 vs %2").arg(scroll->height()).arg(message->heightForWidth(message->width()))));
}

void TestScreenShell::longContentScrollsInASmallWindow() {
    // Forty lines cannot fit into a height of 360, so the card has to stop growing and scroll.
    _app->resize(600, 360);
    auto *c = new DialogCard;
    c->setTitle(QStringLiteral("Long"));
    c->setMessage(QStringLiteral("line\n").repeated(40));
    c->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, {});
    _app->dialogs().open(c);
    QCoreApplication::processEvents();
    // 360 less a margin of 24 above and below leaves at most 312.
    QVERIFY(c->height() <= 360 - 2 * 24);
    QVERIFY(c->findChild<QScrollArea *>()->verticalScrollBar()->isVisible());
    // The actions stay reachable below the scrolling content.
    QPushButton *ok = c->actions().first();
    QVERIFY(ok->isVisible());
    // isVisible() stays true for a widget that is cut off, so the button's bottom edge is also
    // mapped into the card and compared with its height.
    QVERIFY(ok->mapTo(c, QPoint(0, ok->height())).y() <= c->height());
}

void TestScreenShell::progressCardHasSpinnerTextAndNoActions() {
    auto *progress = new ProgressCard(QStringLiteral("Capturing chart image..."));
    _app->dialogs().open(progress, false);
    QVERIFY(progress->findChild<ProgressSpinner *>() != nullptr);
    QCOMPARE(progress->findChild<QLabel *>(QStringLiteral("progressText"))->text(),
             QStringLiteral("Capturing chart image..."));
    // QAbstractButton is the base of Qt's button classes, so this also rules out tool buttons and
    // check boxes.
    QVERIFY(progress->findChildren<QAbstractButton *>().isEmpty());
    clickOutsideTopDialog();
    // Opened as not dismissible and without buttons, the card gives a click no way to end it; code
    // has to close it.
    QCOMPARE(dialogCount(), 1);
}

void TestScreenShell::notificationsQueueAndShowOneAfterAnother() {
    auto &platform = ScreenPlatform::instance();
    // The braces hold background, text colour and duration in milliseconds; nullopt leaves a
    // colour to the default. The short 150 keeps the test quick.
    platform.showNotification(QStringLiteral("Tips"), QStringLiteral("first"), {std::nullopt, std::nullopt, 150});
    platform.showNotification(QStringLiteral("Success"), QStringLiteral("second"), {std::nullopt, std::nullopt, 150});
    QCOMPARE(notificationTitle(), QStringLiteral("Tips"));
    QCOMPARE(notificationMessage(), QStringLiteral("first"));
    // The notification on show is not counted as pending, so two requests give 1.
    QCOMPARE(_app->notifications().pendingCount(), 1);
    // QTRY_COMPARE runs the event loop while it polls, which lets the first notification time out
    // and the second take its place.
    QTRY_COMPARE(notificationMessage(), QStringLiteral("second"));
    QCOMPARE(_app->notifications().pendingCount(), 0);
    QTRY_VERIFY(!_app->notifications().isShowing());
}

void TestScreenShell::notificationDefaultsAndCallerLook() {
    auto &host = _app->notifications();
    ScreenPlatform::instance().showNotification(QStringLiteral("Connection Failed"),
                                                QStringLiteral("Please grant permission and try again."));
    QVERIFY(host.isShowing());
    QCOMPARE(host.current()->background, NotificationHost::defaultBackground());
    // A caller that passes no look gets three seconds.
    QCOMPARE(host.current()->durationMs, 3000);
    // Bold title, at the top of the window, centred, above any dialog.
    auto *title = host.currentWidget()->findChild<QLabel *>(QStringLiteral("notificationTitle"));
    QVERIFY(title->font().bold());
    QCOMPARE(host.currentWidget()->y(), 12);
    QCOMPARE(host.currentWidget()->geometry().center().x(), _app->rect().center().x());
    QVERIFY(host.currentWidget()->isVisible());
    QVERIFY(hasPixelNear(host.currentWidget(), NotificationHost::defaultBackground(), 3));
    // Without this the next notification would queue behind the one showing, and current() would
    // still describe the old one.
    host.closeCurrent();

    ScreenPlatform::instance().showNotification(QStringLiteral("Success"), QStringLiteral("CSV exported successfully"),
                                                {QColor(0x4C, 0xAF, 0x50), QColor(Qt::white), 1000});
    QCOMPARE(host.current()->background, QColor(0x4C, 0xAF, 0x50));
    QCOMPARE(host.current()->textColor, QColor(Qt::white));
    QCOMPARE(host.current()->durationMs, 1000);
    // The lines above read the stored values; this one checks that the caller's colour is also
    // painted.
    QVERIFY(hasPixelNear(host.currentWidget(), QColor(0x4C, 0xAF, 0x50), 3));
}

void TestScreenShell::navigateBackClosesNotificationThenDialogThenPage() {
    _app->pushPage(new QWidget);
    _app->dialogs().open(card("dialog"));
    ScreenPlatform::instance().showNotification(QStringLiteral("Tips"), QStringLiteral("note"));
    // The root page counts, so one pushed page makes two.
    QCOMPARE(_app->pageCount(), 2);

    auto &platform = ScreenPlatform::instance();
    // Each call takes away just one thing: first the notification, then the dialog, then the page.
    // The counts after each step show that the lower ones were left alone.
    platform.navigateBack();
    QVERIFY(!_app->notifications().isShowing());
    QCOMPARE(dialogCount(), 1);
    platform.navigateBack();
    QCOMPARE(dialogCount(), 0);
    QCOMPARE(_app->pageCount(), 2);
    platform.navigateBack();
    QCOMPARE(_app->pageCount(), 1);
    platform.navigateBack(); // the root page stays
    QCOMPARE(_app->pageCount(), 1);
}

void TestScreenShell::dialogsFollowTheWindowSize() {
    DialogLayer *layer = _app->dialogs().open(card("resize"));
    _app->resize(700, 500);
    QCoreApplication::processEvents();
    QCOMPARE(layer->geometry(), _app->rect());
    QCOMPARE(layer->card()->geometry().center(), _app->rect().center());
    // 40 on either side leaves at most 620 of the 700.
    QVERIFY(layer->card()->width() <= 700 - 2 * 40);
    // A dialog opened over a pushed page still lies over it.
    _app->pushPage(new QWidget);
    QVERIFY(layer->isVisible());
    // isVisible() would be true even for a covered layer. childAt() returns the topmost child at
    // the point, and (5, 5) is off the card, so the answer must be the layer and not the new page.
    QCOMPARE(_app->childAt(5, 5), layer);
}

void TestScreenShell::afterNextFrameWaitsForTheFirstFrame() {
    // A second shell on the same logic that has not been shown yet. As a local it is destroyed
    // before cleanup() deletes the window.
    AppShell hidden(_window->logic(), {});
    AppShell *previous = _app;
    bool ran = false;
    hidden.afterNextFrame([&] { ran = true; });
    // Runs the event loop for a while, so a callback that was merely queued, and not tied to a
    // drawn frame, would show up here.
    QTest::qWait(50);
    QVERIFY(!ran); // never drawn yet
    hidden.show();
    QTRY_VERIFY(ran);
    Q_UNUSED(previous);
}

void TestScreenShell::saveFileDialogCanBeAnsweredByATest() {
    QStringList asked;
    // With a hook set, its return value is used as the user's answer. It receives the title, the
    // suggested name and the extensions, but not the data argument.
    ScreenPlatform::setSaveFileHook([&](const QString &title, const QString &name, const QStringList &exts) {
        // The extension list is appended item by item, so a single extension gives three entries
        // in total.
        asked << title << name << exts;
        return std::optional<QString>(QStringLiteral("/tmp/chosen.csv"));
    });
    auto &platform = ScreenPlatform::instance();
    auto path = QCoro::waitFor(platform.saveFileDialog(QStringLiteral("Export CSV Data"),
                                                       QStringLiteral("export_1.csv"), {QStringLiteral("csv")}, "x"));
    QCOMPARE(path, std::optional<QString>(QStringLiteral("/tmp/chosen.csv")));
    QCOMPARE(asked, (QStringList{"Export CSV Data", "export_1.csv", "csv"}));

    // An empty optional plays the part of a cancelled dialog and must come back to the caller as
    // no path.
    ScreenPlatform::setSaveFileHook([](const QString &, const QString &, const QStringList &) {
        return std::optional<QString>();
    });
    path = QCoro::waitFor(platform.saveFileDialog(QStringLiteral("t"), QStringLiteral("n"), {QStringLiteral("png")}, {}));
    QVERIFY(!path.has_value());
}

void TestScreenShell::saveFileFilter() {
    QCOMPARE(ScreenPlatform::fileFilterFor({QStringLiteral("png")}), QStringLiteral("*.png"));
    QCOMPARE(ScreenPlatform::fileFilterFor({QStringLiteral("csv")}), QStringLiteral("*.csv"));
    // The platform has to report the same version string as AppInfo.
    QCOMPARE(ScreenPlatform::instance().applicationVersion(), AppInfo::version());
}

void TestScreenShell::realSaveDialogOffersTheSuggestedName() {
    QTemporaryDir dir;
    QString title;
    QString offered;
    QString filter;
    // Armed before the save call, because waitFor() does not return until the dialog is answered.
    // The timer fires inside that wait and acts as the user.
    QTimer::singleShot(200, this, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        title = dialog->windowTitle();
        // selectedFiles() returns full paths; only the file name is compared, since the starting
        // folder depends on the machine. It is read before the name is replaced below.
        offered = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        filter = dialog->nameFilters().join(QLatin1Char(';'));
        // Moves the dialog into the temporary folder, so the expected result path is known.
        dialog->setDirectory(dir.path());
        // Typed by the user, without an extension.
        dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("mychart"));
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    const auto path = QCoro::waitFor(ScreenPlatform::instance().saveFileDialog(
        QStringLiteral("Save Chart Image"), QStringLiteral("chart_1.png"), {QStringLiteral("png")}, "bytes"));
    QCOMPARE(title, QStringLiteral("Save Chart Image"));
    QCOMPARE(offered, QStringLiteral("chart_1.png"));
    QVERIFY2(filter.contains(QStringLiteral("*.png")), qPrintable(filter));
    QVERIFY(path.has_value());
    // The typed name "mychart" had no suffix, so ".png" must have been added from the extension
    // list.
    QCOMPARE(*path, QDir(dir.path()).filePath(QStringLiteral("mychart.png")));
    QVERIFY(!QFile::exists(*path)); // the caller writes, not the dialog

    // Second round: the dialog is rejected, and the result must hold no path.
    QTimer::singleShot(200, this, [] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    QVERIFY(!QCoro::waitFor(ScreenPlatform::instance().saveFileDialog(QStringLiteral("t"), QStringLiteral("n.csv"),
                                                                      {QStringLiteral("csv")}, {}))
                 .has_value());
}

void TestScreenShell::captureImageSize_data() {
    QTest::addColumn<QSizeF>("logical");
    QTest::addColumn<QSize>("pixels");
    // 451.5 times 2 is exactly 903. Dropping the half before scaling would give 902.
    QTest::newRow("whole") << QSizeF(700, 451.5) << QSize(1400, 903);
    // 700.3 times 2 is 1400.6, which becomes 1401; cutting off the fraction would lose a column.
    QTest::newRow("fraction rounds up") << QSizeF(700.3, 300) << QSize(1401, 600);
    QTest::newRow("integer") << QSizeF(1, 1) << QSize(2, 2);
}

void TestScreenShell::captureImageSize() {
    QFETCH(QSizeF, logical);
    QFETCH(QSize, pixels);
    QCOMPARE(RegionCapture::imageSizeFor(logical, 2.0), pixels);
}

void TestScreenShell::captureDrawsTheRegionAtRatioTwo() {
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    auto *region = new QWidget(page);
    region->setFixedSize(300, 200);
    // A plain child widget does not paint its palette background unless this is set, and the
    // colour check below relies on a solid area.
    region->setAutoFillBackground(true);
    QPalette pal = region->palette();
    pal.setColor(QPalette::Window, QColor(0x12, 0x34, 0x56));
    region->setPalette(pal);
    layout->addWidget(region);
    _app->pushPage(page);
    // The page has to be laid out before it is captured.
    QCoreApplication::processEvents();

    RegionCapture capture(region);
    const auto png = QCoro::waitFor(capture.capture(2.0));
    QVERIFY(png && !png->isEmpty());
    // These four bytes open the PNG signature, so the result is an encoded file and not raw
    // pixels.
    QVERIFY(png->startsWith("\x89PNG"));
    const QImage image = QImage::fromData(*png, "PNG");
    QCOMPARE(image.size(), QSize(600, 400));
    // (300, 200) is the centre of the 600 by 400 image. PNG is lossless, so the colour has to
    // match exactly.
    QCOMPARE(image.pixelColor(300, 200), QColor(0x12, 0x34, 0x56));

    region->hide();
    // A hidden region yields no image instead of an empty or stale one.
    QVERIFY(!QCoro::waitFor(capture.capture(2.0)).has_value());
    // The capture object outlives its region here and must notice that the widget is gone.
    // Deleting the region also removes it from the page, so the page does not delete it again.
    delete region;
    QVERIFY(!QCoro::waitFor(capture.capture(2.0)).has_value());
}

// The icons come as masks rendered at build time and tinted here: the tint
// with its alpha, the icon's own white kept (the check on its disc), the
// corners clear.
void TestScreenShell::iconsAreTintedMasks() {
    // 24 logical pixels at ratio 2 make a 48 by 48 image. ARGB32 is not premultiplied, so colours
    // can be read directly.
    const QImage disc =
        Icons::pixmap(QStringLiteral("check_circle"), QColor(200, 0, 0), 24, 2.0).toImage().convertToFormat(
            QImage::Format_ARGB32);
    QCOMPARE(disc.size(), QSize(48, 48));
    // Middle row, 8 pixels in: on the disc but to the left of the check mark.
    QCOMPARE(disc.pixelColor(8, 24), QColor(200, 0, 0));
    QCOMPARE(disc.pixelColor(0, 0).alpha(), 0);
    // Counts pure white only; the blended pixels along the edge of the mark are left out.
    int white = 0;
    for (int y = 0; y < disc.height(); ++y)
        for (int x = 0; x < disc.width(); ++x)
            if (disc.pixelColor(x, y) == QColor(255, 255, 255))
                ++white;
    QVERIFY2(white > 40, qPrintable(QString::number(white))); // the check mark

    const QImage faint = Icons::pixmap(QStringLiteral("check_circle"), QColor(200, 0, 0, 128), 24, 2.0)
                             .toImage()
                             .convertToFormat(QImage::Format_ARGB32);
    QVERIFY(qAbs(faint.pixelColor(8, 24).alpha() - 128) <= 1);
    // At alpha 128 a red of 200 is stored as 100, and reading it back gives 199, hence the
    // tolerance of 1.
    QVERIFY(qAbs(faint.pixelColor(8, 24).red() - 200) <= 1); // stored premultiplied

    const QImage line =
        Icons::pixmap(QStringLiteral("bolt"), QColor(0, 0, 255), 20, 1.0).toImage().convertToFormat(
            QImage::Format_ARGB32);
    // Channels of 0 and 255 survive premultiplying without loss, so even faint edge pixels must
    // give the exact blue. rgb() leaves the alpha out of the comparison.
    for (int y = 0; y < line.height(); ++y)
        for (int x = 0; x < line.width(); ++x)
            if (line.pixelColor(x, y).alpha() > 0)
                QCOMPARE(line.pixelColor(x, y).rgb(), QColor(0, 0, 255).rgb());
}

void TestScreenShell::everyIconAtEverySize() {
    // Adding or removing an icon means changing this number.
    QCOMPARE(Icons::names().size(), 17);
    for (const QString &name : Icons::names())
        for (const int size : {16, 20, 22, 24, 26, 28})
            for (const qreal ratio : {1.0, 1.25, 1.5, 2.0}) {
                const QImage image = Icons::pixmap(name, Qt::black, size, ratio).toImage();
                // Fractional sizes are rounded: 22 at ratio 1.25 is 27.5 and gives 28.
                QCOMPARE(image.width(), qRound(size * ratio));
                int drawn = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        drawn += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
                // Asks for more than one row's worth of pixels that are over half opaque, 17 or
                // more at size 16. This catches icons that come out blank or nearly so.
                QVERIFY2(drawn > image.width(), qPrintable(name + QStringLiteral(" at %1").arg(size * ratio)));
            }
    // Has to be set before the call that warns. It also makes the warning compulsory, since Qt
    // Test fails the function if the message does not come.
    QTest::ignoreMessage(QtWarningMsg, "missing icon no_such_icon");
    const QImage missing = Icons::pixmap(QStringLiteral("no_such_icon"), Qt::black, 20, 1.0).toImage();
    // An unknown name still gives a pixmap of the requested size, only transparent, so a layout
    // built around it keeps its shape.
    QCOMPARE(missing.size(), QSize(20, 20));
    QCOMPARE(qAlpha(missing.pixel(10, 10)), 0);
}

// QTEST_MAIN creates a QApplication, which the widgets need. The moc file is included because the
// Q_OBJECT class is declared in a source file, not a header.
QTEST_MAIN(TestScreenShell)
#include "test_screen_shell.moc"
