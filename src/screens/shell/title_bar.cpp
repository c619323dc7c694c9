// SPDX-License-Identifier: MIT
#include "screens/shell/title_bar.h"

#include "screens/shell/icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
// Builds the fixed-height header row of a page. The constructor gives the title the row's only
// stretch, so controls added later by addIconButton() or addActionWidget() gather at the right
// edge in call order, while addLeadingIconButton() inserts at the front. Both button methods use
// the static makeIconButton(), which also serves callers that want a matching button elsewhere.
const QColor kIconColor(0x42, 0x42, 0x42);
}

TitleBar::TitleBar(const QString &title, QWidget *parent) : QFrame(parent), _layout(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("titleBar"));
    setAttribute(Qt::WA_StyledBackground);
    // The object name in the selector keeps the background and border off the title, since QLabel
    // is itself a QFrame.
    setStyleSheet(QStringLiteral("QFrame#titleBar { background: palette(window);"
                                 " border-bottom: 1px solid rgba(0, 0, 0, 0.08); }"));
    setFixedHeight(64);
    _layout->setContentsMargins(16, 0, 12, 0);
    _layout->setSpacing(8);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = _title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    _title->setFont(font);
    _layout->addWidget(_title, 1);
}

QToolButton *TitleBar::makeIconButton(const QString &iconName, const QString &toolTip, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setIcon(Icons::icon(iconName, kIconColor));
    button->setIconSize(QSize(24, 24));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    // A 40-pixel square with a corner radius of 20 makes the hover area a circle, and leaves 8
    // pixels on each side of the 24-pixel icon.
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 20px; }"
                                         "QToolButton:hover { background: rgba(0, 0, 0, 0.06); }"
                                         "QToolButton:pressed { background: rgba(0, 0, 0, 0.12); }"));
    return button;
}

QToolButton *TitleBar::addLeadingIconButton(const QString &iconName, const QString &toolTip) {
    auto *button = makeIconButton(iconName, toolTip, this);
    _layout->insertWidget(0, button);
    // The left margin drops from 16 to 8 because the button has 8 pixels of space around its icon:
    // the icon still starts 16 pixels from the edge.
    _layout->setContentsMargins(8, 0, 12, 0);
    return button;
}

QToolButton *TitleBar::addIconButton(const QString &iconName, const QString &toolTip) {
    auto *button = makeIconButton(iconName, toolTip, this);
    _layout->addWidget(button);
    return button;
}

// Adding the widget to the layout makes the bar its parent, so the bar deletes it.
void TitleBar::addActionWidget(QWidget *widget) { _layout->addWidget(widget); }
