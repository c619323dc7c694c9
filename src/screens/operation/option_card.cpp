// SPDX-License-Identifier: MIT
#include "screens/operation/option_card.h"
#include "screens/shell/theme.h"

#include "screens/shell/icons.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {
} // namespace

// Builds the card from child labels once and afterwards only restyles it: setIcon and setSelected
// store new state and hand over to restyle, which derives the colours, the border and the check
// mark from that state. Mouse and keyboard input both end in the clicked signal, which carries the
// card's value. A click never changes the selection here; the listener has to call setSelected,
// which is what lets several cards act as one exclusive group.
OptionCard::OptionCard(QString value, const QString &title, const QList<Line> &lines, QWidget *parent)
    : QFrame(parent), _value(std::move(value)) {
    setObjectName(QStringLiteral("optionCard"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    _icon = new QLabel(this);
    _icon->hide();
    row->addWidget(_icon, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new QLabel(title, this);
    _title->setObjectName(QStringLiteral("optionTitle"));
    QFont medium = _title->font();
    medium.setWeight(QFont::Medium);
    medium.setPointSizeF(medium.pointSizeF() * 1.05);
    _title->setFont(medium);
    texts->addWidget(_title);
    for (const Line &line : lines) {
        auto *label = new QLabel(line.text, this);
        label->setObjectName(QStringLiteral("optionLine"));
        label->setWordWrap(true);
        if (line.small) {
            QFont small = label->font();
            small.setPointSizeF(small.pointSizeF() * 0.85);
            label->setFont(small);
        }
        texts->addWidget(label);
        // Kept beside its label because restyle needs both colours again whenever the selection
        // changes.
        _lines.append({label, line});
    }
    row->addLayout(texts, 1);

    _check = new QLabel(this);
    _check->setPixmap(Icons::pixmap(QStringLiteral("check_circle"), accent(), 22));
    // The fixed size keeps the slot 22 pixels wide even while restyle gives the label an empty
    // pixmap.
    _check->setFixedSize(22, 22);
    row->addWidget(_check, 0, Qt::AlignVCenter);
    // Comes last because restyle dereferences _title and _check.
    restyle();
}

QString OptionCard::title() const { return _title->text(); }

QColor OptionCard::accent() { return Theme::primary; }

void OptionCard::setIcon(const QString &iconName, const QColor &iconColor) {
    _iconName = iconName;
    _iconColor = iconColor;
    _icon->show();
    restyle();
}

void OptionCard::setSelected(bool selected) {
    if (_selected == selected)
        return;
    _selected = selected;
    restyle();
}

void OptionCard::restyle() {
    const QColor titleColor = _selected ? accent() : Theme::textStrong;
    // The border is tied to the object name because QLabel is itself a QFrame; a bare QFrame rule
    // would also match the labels inside.
    setStyleSheet(QStringLiteral("QFrame#optionCard { background: %1; border: %2px solid %3; border-radius: 10px; }"
                                 "QFrame#optionCard:focus { border-color: %4; }"
                                 "QLabel { background: transparent; border: none; }")
                      .arg(_selected ? Theme::css(Theme::withAlpha(Theme::primary, 0.10)) : QStringLiteral("transparent"),
                           _selected ? QStringLiteral("2") : QStringLiteral("1"),
                           _selected ? Theme::css(accent()) : Theme::css(Theme::divider),
                           Theme::css(accent())));
    _title->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(titleColor)));
    for (auto &[label, line] : _lines) {
        const QColor c = _selected && line.selectedColor.isValid() ? line.selectedColor : line.color;
        label->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(c)));
    }
    if (!_iconName.isEmpty())
        _icon->setPixmap(Icons::pixmap(_iconName, _selected ? accent() : _iconColor, 26));
    // Keep the space of the mark so the text does not jump.
    _check->setPixmap(_selected ? Icons::pixmap(QStringLiteral("check_circle"), accent(), 22) : QPixmap());
}

void OptionCard::mousePressEvent(QMouseEvent *event) {
    // Assigned on every press, so pressing another button while the left one is held cancels the
    // click.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void OptionCard::mouseReleaseEvent(QMouseEvent *event) {
    // A press that is dragged off the card and released outside does not count as a click.
    const bool isClick = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    // Emitted last, after _pressed is reset, so no member is touched once a listener has run.
    if (isClick)
        emit clicked(_value);
}

void OptionCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit clicked(_value);
        return;
    }
    // The base class ignores other keys, which lets them travel on to the parent widget.
    QFrame::keyPressEvent(event);
}
