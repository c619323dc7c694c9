// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// One modal dialog over the window: a translucent barrier that covers the
// whole window and swallows input, with the card centred on it. A click on the
// barrier outside the card asks to dismiss this dialog (if it may be).
class DialogLayer : public QWidget {
    Q_OBJECT
public:
    DialogLayer(QWidget *card, bool dismissible, QWidget *window);

    QWidget *card() const { return _card; }

    // The layer that holds widget, or nullptr.
    static DialogLayer *of(const QWidget *widget);

    // Where the keyboard focus goes back to when the dialog closes.
    void setPreviousFocus(QWidget *widget) { _previousFocus = widget; }
    QWidget *previousFocus() const { return _previousFocus; }

signals:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Tab and Shift+Tab go round the dialog's own controls, never to the page beneath.
    bool focusNextPrevChild(bool next) override;

private:
    void placeCard();

    QWidget *_card;
    bool _dismissible;
    bool _pressedOnBarrier = false;
    QPointer<QWidget> _previousFocus;
};

// The stack of open dialogs of one window. Dialogs stack: each new one lies
// over the ones before, and only the topmost one takes input.
class DialogHost : public QObject {
    Q_OBJECT
public:
    explicit DialogHost(QWidget *window);

    DialogLayer *open(QWidget *card, bool dismissible = true);
    bool isOpen() const { return !_layers.isEmpty(); }
    int count() const { return static_cast<int>(_layers.size()); }
    DialogLayer *top() const { return _layers.isEmpty() ? nullptr : _layers.last(); }
    QList<DialogLayer *> layers() const { return _layers; }

    void closeTop();
    // Closes this dialog wherever it is in the stack; false when it is not open.
    bool close(DialogLayer *layer);
    // Closes the dialog that holds widget.
    bool closeContaining(const QWidget *widget);

    void fitToWindow();

signals:
    void opened(DialogLayer *layer);
    void closed();

private:
    QWidget *_window;
    QList<DialogLayer *> _layers;
};
