// SPDX-License-Identifier: MIT
#include "screens/shell/dialog_host.h"

#include "screens/shell/dialog_card.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace {
// Stacks modal dialogs over a window and keeps mouse and keyboard input inside the topmost one.
// DialogHost::open wraps a card in a DialogLayer that covers the window, and the layer centres the
// card, paints the barrier and turns an outside click or Escape into dismissRequested. The host
// answers that signal by closing the layer, if it is still on top, and hands the focus on. The
// host's list decides what counts as open: a layer leaves it first and is destroyed later.
constexpr int kHorizontalMargin = 40;
constexpr int kVerticalMargin = 24;
constexpr int kMinCardWidth = 280;
} // namespace

DialogLayer::DialogLayer(QWidget *card, bool dismissible, QWidget *window)
    : QWidget(window), _card(card), _dismissible(dismissible) {
    setObjectName(QStringLiteral("dialogBarrier"));
    setFocusPolicy(Qt::StrongFocus);
    // The card becomes a child of the layer and is destroyed with it.
    card->setParent(this);
    card->installEventFilter(this);
    setGeometry(window->rect());
    // A hidden widget gets its resize event only when shown, so the card is placed here
    // explicitly.
    placeCard();
}

DialogLayer *DialogLayer::of(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *layer = qobject_cast<const DialogLayer *>(w))
            return const_cast<DialogLayer *>(layer);
    }
    return nullptr;
}

void DialogLayer::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
    if (!_card->property("dropShadow").toBool() || _card->isHidden())
        return;
    // A soft shadow below the card, 6 down, fading over about 12 pixels:
    // painted once with the barrier, not per frame of what the card shows.
    const QRectF card = QRectF(_card->geometry()).translated(0, 6);
    if (!event->rect().intersects(card.adjusted(-14, -14, 14, 14).toAlignedRect()))
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Six translucent shapes overlap, from 12 pixels out to 2. The outermost ring has one layer of
    // about 5% black, the edge of the shadow's core all six, about 25%. Growing the radius with i
    // keeps the corners concentric.
    for (int i = 12; i >= 1; i -= 2) {
        painter.setBrush(QColor(0, 0, 0, 12));
        painter.drawRoundedRect(card.adjusted(-i, -i, i, i), 16 + i, 16 + i);
    }
}

void DialogLayer::mousePressEvent(QMouseEvent *event) {
    _pressedOnBarrier = !_card->geometry().contains(event->position().toPoint());
    event->accept();
}

void DialogLayer::mouseReleaseEvent(QMouseEvent *event) {
    const bool outside = !_card->geometry().contains(event->position().toPoint());
    // Press and release must both fall outside the card, so a drag that starts or ends on it does
    // not dismiss.
    const bool clicked = _pressedOnBarrier && outside;
    _pressedOnBarrier = false;
    event->accept();
    if (clicked && _dismissible)
        emit dismissRequested();
}

void DialogLayer::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        if (_dismissible)
            emit dismissRequested();
        // Accepted even when the dialog may not be dismissed, so that Escape does not travel on to
        // the window.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DialogLayer::resizeEvent(QResizeEvent *) { placeCard(); }

bool DialogLayer::eventFilter(QObject *watched, QEvent *event) {
    // The layer has no layout to manage the card, so it watches for the request the card receives
    // when its contents need a different size.
    if (watched == _card && event->type() == QEvent::LayoutRequest)
        placeCard();
    return QWidget::eventFilter(watched, event);
}

bool DialogLayer::focusNextPrevChild(bool next) {
    QList<QWidget *> chain;
    for (QWidget *w : _card->findChildren<QWidget *>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled())
            chain.append(w);
    }
    // Reporting the key as handled keeps the focus from leaving for the page beneath.
    if (chain.isEmpty())
        return true;
    // Keep the order of the focus chain, which follows creation order.
    QList<QWidget *> ordered;
    QWidget *w = chain.first();
    do {
        if (chain.contains(w) && !ordered.contains(w))
            ordered.append(w);
        w = w->nextInFocusChain();
    } while (w && w != chain.first() && ordered.size() < chain.size());
    const qsizetype at = ordered.indexOf(focusWidget());
    const qsizetype n = ordered.size();
    // Wraps at both ends: with three controls, Tab on the last gives (2 + 1) % 3 = 0 and Shift+Tab
    // on the first (0 + 2) % 3 = 2. With the focus on none of them, Tab starts at the first and
    // Shift+Tab at the last.
    const qsizetype target = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    ordered.at(target)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void DialogLayer::placeCard() {
    const int maxWidth = std::max(0, width() - 2 * kHorizontalMargin);
    const int maxHeight = std::max(0, height() - 2 * kVerticalMargin);
    const QSize hint = _card->sizeHint();
    // The window's limit beats the minimum: a window 800 wide leaves 720, so a hint of 420 stands,
    // while one 300 wide leaves 220, below kMinCardWidth. The height is asked for afterwards,
    // since text wraps differently at the final width.
    int w = std::min(std::max(hint.width(), kMinCardWidth), std::min(maxWidth, _card->maximumWidth()));
    int h = _card->hasHeightForWidth() ? _card->heightForWidth(w) : hint.height();
    h = std::min(std::max(h, _card->minimumSizeHint().height()), maxHeight);
    _card->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

// --- DialogHost ------------------------------------------------------------

DialogHost::DialogHost(QWidget *window) : QObject(window), _window(window) {}

DialogLayer *DialogHost::open(QWidget *card, bool dismissible) {
    // Read before the new layer takes the focus, or there would be nothing to return to.
    QWidget *previousFocus = _window->focusWidget();
    auto *layer = new DialogLayer(card, dismissible, _window);
    _layers.append(layer);
    connect(layer, &DialogLayer::dismissRequested, this, [this, layer] {
        if (top() == layer)
            close(layer);
    });
    layer->setPreviousFocus(previousFocus);
    layer->show();
    layer->raise();
    // Without an initial focus the layer itself takes it, so that Escape still arrives there.
    QWidget *focus = layer;
    if (auto *dialogCard = qobject_cast<DialogCard *>(card); dialogCard && dialogCard->initialFocus())
        focus = dialogCard->initialFocus();
    focus->setFocus(Qt::OtherFocusReason);
    emit opened(layer);
    return layer;
}

void DialogHost::closeTop() {
    if (auto *layer = top())
        close(layer);
}

bool DialogHost::close(DialogLayer *layer) {
    // Only the pointer is compared, so closing the same layer twice is harmless and returns false.
    if (!layer || !_layers.removeOne(layer))
        return false;
    QWidget *previousFocus = layer->previousFocus();
    layer->hide();
    // Closing can run inside the layer's own mouse or key handler, through dismissRequested, so
    // deletion waits for the event loop.
    layer->deleteLater();
    // A dialog still open gets the focus before the remembered widget, which may lie beneath it.
    if (auto *next = top())
        next->setFocus(Qt::OtherFocusReason);
    else if (previousFocus)
        previousFocus->setFocus(Qt::OtherFocusReason);
    emit closed();
    return true;
}

bool DialogHost::closeContaining(const QWidget *widget) { return close(DialogLayer::of(widget)); }

void DialogHost::fitToWindow() {
    // Resizing a layer re-centres its card through resizeEvent.
    for (auto *layer : _layers)
        layer->setGeometry(_window->rect());
}
