// SPDX-License-Identifier: MIT
#include "screens/shell/app_shell.h"

#include "screens/shell/dialog_host.h"
#include "screens/shell/notification_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QStackedLayout>
#include <QStyleFactory>
#include <QTimer>

namespace {
// Keeps the window in three layers: a stack of pages at the bottom, dialogs over it and
// notifications on top. After each push or pop the overlays are raised again, as the page shown
// could otherwise cover them. Going back takes a notification first, then a dialog, then a page,
// and the last page stays. This pointer lets the free dialog functions find the shell without
// being handed one; while it is null, they open and close nothing.
AppShell *g_instance = nullptr;
}

AppShell::AppShell(OperationLogic &logic, QList<Route> routes, QWidget *parent)
    : QWidget(parent), _logic(logic), _routes(std::move(routes)), _stack(new QStackedLayout(this)),
      _dialogs(new DialogHost(this)), _notifications(new NotificationHost(this)) {
    g_instance = this;
    setObjectName(QStringLiteral("appRoot"));
    _stack->setContentsMargins(0, 0, 0, 0);
    // A newly opened dialog would otherwise lie over a notification that is already showing.
    connect(_dialogs, &DialogHost::opened, this, [this] { _notifications->raise(); });
    for (const auto &route : _routes) {
        if (route.name == QLatin1String("/home"))
            pushPage(route.build());
    }
}

// Builds a new page on each call; an unknown name returns null and leaves the stack as it was.
QWidget *AppShell::pushRoute(const QString &name) {
    for (const auto &route : _routes) {
        if (route.name == name) {
            QWidget *page = route.build();
            pushPage(page);
            return page;
        }
    }
    return nullptr;
}

AppShell::~AppShell() {
    // If a newer shell has taken over the pointer, destroying the older one must not clear it.
    if (g_instance == this)
        g_instance = nullptr;
}

AppShell *AppShell::instance() {
    return g_instance;
}

void AppShell::applyTheme() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationDisplayName(QString()); // the title is set by start-up
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Keep the platform's light or dark palette and give it the blue accent.
    QPalette palette = QApplication::palette();
    const QColor blue(0x21, 0x96, 0xF3);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, blue);
    QApplication::setPalette(palette);
    // Body text of about 14 logical pixels, as the rest of the sizes assume.
    QFont font = QApplication::font();
    font.setPointSizeF(10.5);
    QApplication::setFont(font);
}

void AppShell::pushPage(QWidget *page) {
    _stack->addWidget(page);
    // Adding a page makes it current only when the stack was empty, so the switch is made
    // explicitly.
    _stack->setCurrentWidget(page);
    raiseOverlays();
    emit pageChanged();
}

bool AppShell::popPage() {
    // Keeps the last page, and this false is also what ends the loop in returnToDeviceList.
    if (_stack->count() <= 1)
        return false;
    QWidget *top = _stack->widget(_stack->count() - 1);
    // Removal only takes the page out of the layout; it is still a child of the shell and has to
    // be hidden and deleted separately. Deletion is deferred because the call may come from one of
    // the page's own handlers.
    _stack->removeWidget(top);
    top->hide();
    top->deleteLater();
    _stack->setCurrentIndex(_stack->count() - 1);
    raiseOverlays();
    emit pageChanged();
    return true;
}

QWidget *AppShell::topPage() const {
    return _stack->currentWidget();
}
int AppShell::pageCount() const {
    return _stack->count();
}

void AppShell::navigateBack() {
    if (_notifications->isShowing()) {
        _notifications->closeCurrent();
        return;
    }
    if (_dialogs->isOpen()) {
        _dialogs->closeTop();
        return;
    }
    popPage();
}

void AppShell::returnToDeviceList() {
    while (_dialogs->isOpen())
        _dialogs->closeTop();
    while (popPage()) {
    }
}

void AppShell::afterNextFrame(std::function<void()> fn) {
    _frameCallbacks.append(std::move(fn));
    // Requests a paint, without which the callback could wait indefinitely in an idle window.
    update();
}

void AppShell::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    if (_frameCallbacks.isEmpty())
        return;
    // Run them once this frame has reached the screen, not inside the paint.
    auto callbacks = std::exchange(_frameCallbacks, {});
    // The list was emptied beforehand, so a callback that calls afterNextFrame is queued for a
    // later frame and does not alter the list being run. With the shell as context, nothing runs
    // after its destruction.
    QTimer::singleShot(0, this, [callbacks = std::move(callbacks)] {
        for (const auto &fn : callbacks)
            fn();
    });
}

void AppShell::closeEvent(QCloseEvent *event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void AppShell::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The overlays are not in the stacked layout, so they have to be fitted by hand.
    _dialogs->fitToWindow();
    _notifications->fitToWindow();
}

void AppShell::raiseOverlays() {
    for (auto *layer : _dialogs->layers())
        layer->raise();
    _notifications->raise();
}

// Without a shell the card is scheduled for deletion and null is returned, so the caller must not
// go on using the card.
DialogLayer *openAppDialog(QWidget *card, bool dismissible) {
    AppShell *app = AppShell::instance();
    if (!app) {
        card->deleteLater();
        return nullptr;
    }
    return app->dialogs().open(card, dismissible);
}

void closeAppDialog(DialogLayer *layer) {
    if (AppShell *app = AppShell::instance())
        app->dialogs().close(layer);
}

void closeAppDialogOf(QWidget *widget) {
    closeAppDialog(DialogLayer::of(widget));
}
