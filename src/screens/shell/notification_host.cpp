// SPDX-License-Identifier: MIT
#include "screens/shell/notification_host.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Puts queued notifications on screen one at a time, as styled boxes laid over the top of a
// window. show() fills in missing look values and appends to the queue; showNext() takes the head,
// builds its box and starts a single-shot timer. The timeout or an outside call then reaches
// closeCurrent(), which removes the box and calls showNext() again. _current marks whether
// something is on screen, and _showing describes that box only while _current is set.
constexpr int kTopMargin = 12;
constexpr int kSideMargin = 16;
constexpr int kMaxWidth = 720;

QString rgba(const QColor &c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}
} // namespace

NotificationHost::NotificationHost(QWidget *window) : QObject(window), _window(window), _timer(new QTimer(this)) {
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &NotificationHost::closeCurrent);
}

void NotificationHost::show(Notification notification) {
    if (!notification.background.isValid())
        notification.background = defaultBackground();
    if (!notification.textColor.isValid())
        notification.textColor = defaultTextColor();
    // Zero, the struct's own default, and negative values both become 3000 ms, so each box gets a
    // running timeout.
    if (notification.durationMs <= 0)
        notification.durationMs = kDefaultDurationMs;
    _queue.append(std::move(notification));
    // Only an idle host starts at once; otherwise the entry waits until closeCurrent() moves the
    // queue on.
    if (!_current)
        showNext();
}

void NotificationHost::showNext() {
    if (_queue.isEmpty())
        return;
    _showing = _queue.takeFirst();

    auto *box = new QFrame(_window);
    box->setObjectName(QStringLiteral("notification"));
    box->setAttribute(Qt::WA_StyledBackground);
    // Clicks go through to what lies beneath: the box only informs.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    box->setStyleSheet(QStringLiteral("QFrame#notification { background: %1; border-radius: 12px; }"
                                      "QLabel { color: %2; background: transparent; }")
                           .arg(rgba(_showing.background), rgba(_showing.textColor)));
    auto *shadow = new QGraphicsDropShadowEffect(box);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    box->setGraphicsEffect(shadow);

    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(18, 12, 18, 14);
    layout->setSpacing(4);
    auto *title = new QLabel(_showing.title, box);
    title->setObjectName(QStringLiteral("notificationTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.1);
    title->setFont(bold);
    auto *message = new QLabel(_showing.message, box);
    message->setObjectName(QStringLiteral("notificationMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(message);

    // Set before fitToWindow(), which returns without doing anything while _current is null.
    _current = box;
    fitToWindow();
    box->show();
    box->raise();
    _timer->start(_showing.durationMs);
    emit shown(_showing.title, _showing.message);
}

void NotificationHost::closeCurrent() {
    if (!_current)
        return;
    _timer->stop();
    QWidget *box = _current;
    _current = nullptr;
    box->hide();
    // Deferred deletion keeps the box alive until control is back in the event loop, so events
    // already in progress for it can finish.
    box->deleteLater();
    emit closed();
    showNext();
}

void NotificationHost::fitToWindow() {
    if (!_current)
        return;
    // A window 1000 wide gives min(720, 968) = 720 at x = 140; one 400 wide gives 368 at x = 16.
    // Below 32 the width stops at 0 instead of going negative.
    const int w = std::min(kMaxWidth, std::max(0, _window->width() - 2 * kSideMargin));
    // The word-wrapped message makes the height depend on the width, so the width has to be
    // settled first.
    const int h = _current->hasHeightForWidth() ? _current->heightForWidth(w) : _current->sizeHint().height();
    _current->setGeometry((_window->width() - w) / 2, kTopMargin, w, h);
}

void NotificationHost::raise() {
    if (_current)
        _current->raise();
}
