// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

// The card of a modal dialog: an optional title, a content area that scrolls
// when it does not fit, and a row of actions on the right. Actions close
// nothing by themselves; their handlers decide.
class DialogCard : public QFrame {
    Q_OBJECT
public:
    enum class ActionKind {
        Normal,     // plain text button
        Default,    // the emphasised default: filled blue
        Destructive // red text
    };

    explicit DialogCard(QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setTitleWidget(QWidget *widget);
    // A word-wrapped message as the content.
    QLabel *setMessage(const QString &message);
    void setContent(QWidget *content);
    QPushButton *addAction(const QString &label, ActionKind kind, std::function<void()> onPressed);

    // Width the card asks for; the window may give it less.
    void setPreferredWidth(int width);
    // The widget that takes the keyboard focus when the dialog opens.
    void setInitialFocus(QWidget *widget) { _initialFocus = widget; }
    QWidget *initialFocus() const { return _initialFocus; }

    QWidget *content() const { return _content; }
    QList<QPushButton *> actions() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static void styleActionButton(QPushButton *button, ActionKind kind);

private:
    QVBoxLayout *_layout;
    QWidget *_titleHolder = nullptr;
    QLabel *_title;
    QScrollArea *_scroll;
    QWidget *_content = nullptr;
    QWidget *_actionsRow;
    QHBoxLayout *_actionsLayout;
    QPointer<QWidget> _initialFocus;
    int _preferredWidth = 420;
};

// An indeterminate circular activity indicator.
class ProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 36, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int _diameter;
    int _angle = 0;
    QTimer *_timer;
};

// The progress dialog's card: a spinner above one line of text, no actions.
class ProgressCard : public QFrame {
    Q_OBJECT
public:
    explicit ProgressCard(const QString &text, QWidget *parent = nullptr);
    QString text() const;

private:
    QLabel *_label;
};
