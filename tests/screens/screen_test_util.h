// SPDX-License-Identifier: MIT
#pragma once

#include "app/app_window.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/notification_host.h"
#include "screens/shell/screen_platform.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

// Helpers for tests that use the screens the way a person does: find what is
// on screen by its text and click it.
namespace ScreenTest {

template <typename W = QAbstractButton>
W *findByText(QWidget *root, const QString &text) {
    if (!root)
        return nullptr;
    for (W *w : root->findChildren<W *>()) {
        if (w->isVisibleTo(root->window()) && w->text() == text)
            return w;
    }
    return nullptr;
}

// The application window as the flows use it, with the controllers start-up
// makes for it: 1200 × 800, shown, each notification recorded as
// "title | message". The caller deletes it.
inline AppWindow *showAppWindow(QObject *context, QStringList &notifications) {
    AppShell::applyTheme();
    auto *window = new AppWindow(ScreenPlatform::instance());
    AppShell *app = &window->shell();
    app->resize(1200, 800);
    QObject::connect(&app->notifications(), &NotificationHost::shown, context,
                     [&notifications](const QString &title, const QString &message) {
                         notifications << title + QStringLiteral(" | ") + message;
                     });
    app->show();
    return window;
}

inline DialogLayer *topDialog() { return AppShell::instance() ? AppShell::instance()->dialogs().top() : nullptr; }
inline int dialogCount() { return AppShell::instance() ? AppShell::instance()->dialogs().count() : 0; }

// The title of the topmost dialog ("" when none, or it has no title).
inline QString topDialogTitle() {
    DialogLayer *layer = topDialog();
    if (!layer)
        return {};
    auto *title = layer->card()->findChild<QLabel *>(QStringLiteral("dialogTitle"));
    return title ? title->text() : QString();
}

inline QString topDialogMessage() {
    DialogLayer *layer = topDialog();
    if (!layer)
        return {};
    auto *message = layer->card()->findChild<QLabel *>(QStringLiteral("dialogMessage"));
    return message ? message->text() : QString();
}

// Clicks the action with this label in the topmost dialog.
inline bool pressDialogAction(const QString &label) {
    DialogLayer *layer = topDialog();
    if (!layer)
        return false;
    QAbstractButton *button = findByText(layer->card(), label);
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

// A click on the barrier of the topmost dialog, in the window's top-left corner.
inline void clickOutsideTopDialog() {
    if (DialogLayer *layer = topDialog())
        QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(5, layer->height() - 5));
}

inline QString notificationTitle() {
    QWidget *box = AppShell::instance() ? AppShell::instance()->notifications().currentWidget() : nullptr;
    auto *title = box ? box->findChild<QLabel *>(QStringLiteral("notificationTitle")) : nullptr;
    return title ? title->text() : QString();
}

inline QString notificationMessage() {
    QWidget *box = AppShell::instance() ? AppShell::instance()->notifications().currentWidget() : nullptr;
    auto *message = box ? box->findChild<QLabel *>(QStringLiteral("notificationMessage")) : nullptr;
    return message ? message->text() : QString();
}

} // namespace ScreenTest
