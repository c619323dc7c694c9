// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// Calls back whenever the window of `owner` changes size, following the
// owner into whatever window it is put in. The chart panel sizes itself from
// the window, not from its own parent.
class WindowSizeWatch : public QObject {
    Q_OBJECT
public:
    WindowSizeWatch(QWidget *owner, std::function<void()> onResize);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *_owner;
    QPointer<QWidget> _window;
    std::function<void()> _onResize;
};

