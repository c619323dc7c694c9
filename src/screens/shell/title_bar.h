// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The bar at the top of a page: an optional leading control, the title and
// the page's actions on the right.
class TitleBar : public QFrame {
    Q_OBJECT
public:
    explicit TitleBar(const QString &title, QWidget *parent = nullptr);

    QToolButton *addLeadingIconButton(const QString &iconName, const QString &toolTip);
    QToolButton *addIconButton(const QString &iconName, const QString &toolTip);
    void addActionWidget(QWidget *widget);

    static QToolButton *makeIconButton(const QString &iconName, const QString &toolTip, QWidget *parent);

private:
    QHBoxLayout *_layout;
    QLabel *_title;
};
