// SPDX-License-Identifier: MIT
#include "screens/chart/window_size_watch.h"

#include <QEvent>

// Filters the events of the owner and of whichever window holds it, so that a resize of that
// window, or a move into another, calls onResize; follow() carries the filter from the old window
// to the new.
WindowSizeWatch::WindowSizeWatch(QWidget *owner, std::function<void()> onResize)
    : QObject(owner), _owner(owner), _onResize(std::move(onResize)) {
    owner->installEventFilter(this);
    follow();
}

void WindowSizeWatch::follow() {
    QWidget *window = _owner->window();
    if (window == _window)
        return;
    // An owner that was its own window keeps its filter, which still has to report ParentChange
    // and Show.
    if (_window && _window != _owner)
        _window->removeEventFilter(this);
    _window = window;
    if (_window != _owner)
        _window->installEventFilter(this);
}

bool WindowSizeWatch::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _owner && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        const QWidget *before = _window;
        follow();
        if (before != _window)
            _onResize();
    }
    if (watched == _window && event->type() == QEvent::Resize)
        _onResize();
    return false;
}

