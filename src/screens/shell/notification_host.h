// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QFrame;
class QTimer;
class QWidget;

// Transient notifications at the top of the window: a bold title over a
// message, on a light grey box for 3 s unless the caller says otherwise. They
// queue and show one after another.
class NotificationHost : public QObject {
    Q_OBJECT
public:
    struct Notification {
        QString title;
        QString message;
        QColor background;
        QColor textColor;
        int durationMs = 0;
    };

    static QColor defaultBackground() { return {0xEE, 0xEE, 0xEE}; }
    static QColor defaultTextColor() { return {0x21, 0x21, 0x21}; }
    static constexpr int kDefaultDurationMs = 3000;

    explicit NotificationHost(QWidget *window);

    void show(Notification notification);
    bool isShowing() const { return _current != nullptr; }
    // The one on screen, if any.
    const Notification *current() const { return _current ? &_showing : nullptr; }
    QWidget *currentWidget() const { return _current; }
    int pendingCount() const { return static_cast<int>(_queue.size()); }

    // Closes the one on screen; the next queued one follows.
    void closeCurrent();

    void fitToWindow();
    void raise();

signals:
    void shown(const QString &title, const QString &message);
    void closed();

private:
    void showNext();

    QWidget *_window;
    QList<Notification> _queue;
    Notification _showing;
    QPointer<QWidget> _current;
    QTimer *_timer;
};
