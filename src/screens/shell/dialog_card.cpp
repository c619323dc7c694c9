// SPDX-License-Identifier: MIT
#include "screens/shell/dialog_card.h"
#include "screens/shell/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Builds the cards shown inside a modal dialog and works out how tall they need to be. DialogCard
// stacks a title, a scroll area and a row of buttons; the setters for these parts end in
// updateGeometry, and sizeHint and heightForWidth add up the parts in use by hand instead of
// asking the layout. Whoever places the card may give it less height, and the scroll area then
// takes up the difference. ProgressCard has a fixed make-up, a spinner over a label, and shares
// the style sheet and the shadow property with DialogCard.
constexpr int kPadding = 24;
constexpr int kTitleGap = 16;
constexpr int kActionsGap = 20;

// The card's drop shadow is painted by the dialog layer beneath it: a
// graphics effect would render the card offscreen and blur it again on every
// frame of a spinner, and repaint everything under the blur with it.
void addShadow(QWidget *card) {
    // DialogLayer::paintEvent looks this property up by name, so the string must stay the same in
    // both places; a card without it gets the dark barrier but no shadow.
    card->setProperty("dropShadow", true);
}

// The selector matches by object name, so a card using it must be called "dialogCard". The 16px
// radius is repeated in the shadow that DialogLayer draws.
const char *kCardStyle = "QFrame#dialogCard { background: palette(base); border-radius: 16px; }";
} // namespace

DialogCard::DialogCard(QWidget *parent) : QFrame(parent), _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("dialogCard"));
    setStyleSheet(QString::fromLatin1(kCardStyle));
    setAttribute(Qt::WA_StyledBackground);
    addShadow(this);
    _layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    _layout->setSpacing(0);

    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("dialogTitle"));
    _title->setWordWrap(true);
    QFont titleFont = _title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.45);
    _title->setFont(titleFont);
    _title->hide();
    _layout->addWidget(_title);
    _layout->addSpacing(kTitleGap);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("dialogContentScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so wrapped text grows downwards and needs only the
    // vertical bar; content with a larger minimum width is cut off.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);
    // Short content should not be padded up to a scroll area's own minimum.
    _scroll->setMinimumHeight(1);
    _layout->addWidget(_scroll, 1);

    _actionsRow = new QWidget(this);
    _actionsLayout = new QHBoxLayout(_actionsRow);
    // The gap above the buttons is a margin inside the row, so it disappears together with the row
    // when there are no actions.
    _actionsLayout->setContentsMargins(0, kActionsGap, 0, 0);
    _actionsLayout->setSpacing(8);
    _actionsLayout->addStretch();
    _actionsRow->hide();
    _layout->addWidget(_actionsRow);
}

void DialogCard::setTitle(const QString &title) {
    _title->setText(title);
    _title->setVisible(!title.isEmpty());
    updateGeometry();
}

void DialogCard::setTitleWidget(QWidget *widget) {
    _title->hide();
    _title->clear();
    if (_titleHolder)
        _titleHolder->deleteLater();
    // The layout makes the widget a child of the card, which owns it from here on and deletes it
    // when another one replaces it.
    _titleHolder = widget;
    _layout->insertWidget(0, widget);
    updateGeometry();
}

QLabel *DialogCard::setMessage(const QString &message) {
    auto *label = new QLabel(message);
    label->setObjectName(QStringLiteral("dialogMessage"));
    label->setWordWrap(true);
    // Plain text keeps markup in a message literal: "<b>" shows as those three characters.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = label->palette();
    // A label draws with WindowText, but the card's background is the base colour, whose matching
    // text role is Text.
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
    label->setPalette(pal);
    setContent(label);
    return label;
}

void DialogCard::setContent(QWidget *content) {
    // setWidget would delete the old content at once. Taking it out first and deleting it later
    // lets a signal handler of the old content replace it while still running.
    if (_content)
        _scroll->takeWidget()->deleteLater();
    _content = content;
    _scroll->setWidget(content);
    // The scroll area paints its widget's background; the card's should show.
    content->setAutoFillBackground(false);
    updateGeometry();
}

QPushButton *DialogCard::addAction(const QString &label, ActionKind kind, std::function<void()> onPressed) {
    auto *button = new QPushButton(label, _actionsRow);
    styleActionButton(button, kind);
    // An empty handler is allowed and makes the button do nothing.
    connect(button, &QPushButton::clicked, this, [fn = std::move(onPressed)] {
        if (fn)
            fn();
    });
    _actionsLayout->addWidget(button);
    _actionsRow->show();
    updateGeometry();
    return button;
}

void DialogCard::styleActionButton(QPushButton *button, ActionKind kind) {
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    button->setMinimumHeight(40);
    switch (kind) {
    case ActionKind::Default:
        button->setProperty("actionKind", QStringLiteral("default"));
        break;
    case ActionKind::Destructive:
        button->setProperty("actionKind", QStringLiteral("destructive"));
        break;
    case ActionKind::Normal:
        button->setProperty("actionKind", QStringLiteral("normal"));
        break;
    }
    // Property selectors are evaluated when a style sheet is applied, so actionKind has to be set
    // before this.
    button->setStyleSheet(Theme::actionStyleSheet());
}

QList<QPushButton *> DialogCard::actions() const { return _actionsRow->findChildren<QPushButton *>(); }

void DialogCard::setPreferredWidth(int width) {
    _preferredWidth = width;
    updateGeometry();
}

QSize DialogCard::sizeHint() const { return {_preferredWidth, heightForWidth(_preferredWidth)}; }

// Sums the visible parts for a given card width. At 420 the inner width is 420 - 48 = 372; a title
// 30 high, content of 100 and an action row of 60 (its top margin included) give 48 + 30 + 16 +
// 100 + 60 = 254. The tests use isHidden, not isVisible, because the card is also measured before
// it is on screen, when isVisible is still false for its children.
int DialogCard::heightForWidth(int width) const {
    const int inner = std::max(0, width - 2 * kPadding);
    int height = 2 * kPadding;
    if (_titleHolder)
        height += (_titleHolder->hasHeightForWidth() ? _titleHolder->heightForWidth(inner)
                                                     : _titleHolder->sizeHint().height()) +
                  kTitleGap;
    else if (!_title->isHidden())
        height += _title->heightForWidth(inner) + kTitleGap;
    if (_content) {
        // Leave room for a vertical scroll bar's worth of width in the estimate.
        const int h = _content->hasHeightForWidth() ? _content->heightForWidth(inner)
                                                    : _content->sizeHint().height();
        // A plain widget without a layout has a size hint of -1, which must not shrink the card.
        height += std::max(h, 0);
    }
    if (!_actionsRow->isHidden())
        height += _actionsRow->sizeHint().height();
    return height;
}

// --- ProgressSpinner ------------------------------------------------------

ProgressSpinner::ProgressSpinner(int diameter, QWidget *parent)
    : QWidget(parent), _diameter(diameter), _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("progressSpinner"));
    _timer->setInterval(16);
    connect(_timer, &QTimer::timeout, this, [this] {
        // 8 degrees every 16 ms makes a full turn in 45 ticks, about 0.7 seconds.
        _angle = (_angle + 8) % 360;
        update();
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ProgressSpinner::sizeHint() const { return {_diameter, _diameter}; }

void ProgressSpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal penWidth = std::max(3.0, _diameter / 9.0);
    // A stroke is centred on its outline, so the box shrinks by half the pen width on each side to
    // keep the ring inside the widget.
    const QRectF box = QRectF(rect()).adjusted(penWidth / 2, penWidth / 2, -penWidth / 2, -penWidth / 2);
    painter.setPen(QPen(Theme::withAlpha(Theme::primary, 40 / 255.0), penWidth));
    painter.drawEllipse(box);
    painter.setPen(QPen(Theme::primary, penWidth, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock. Negating the
    // start makes the arc turn clockwise: at _angle 90 it starts at six o'clock and spans 100
    // degrees.
    painter.drawArc(box, -_angle * 16, 100 * 16);
}

// The timer runs only while the spinner is shown, so a hidden one causes no wake-ups.
void ProgressSpinner::showEvent(QShowEvent *) { _timer->start(); }
void ProgressSpinner::hideEvent(QHideEvent *) { _timer->stop(); }

// --- ProgressCard ---------------------------------------------------------

ProgressCard::ProgressCard(const QString &text, QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("dialogCard"));
    setStyleSheet(QString::fromLatin1(kCardStyle));
    setAttribute(Qt::WA_StyledBackground);
    addShadow(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(20);
    layout->addWidget(new ProgressSpinner(40, this), 0, Qt::AlignHCenter);
    _label = new QLabel(text, this);
    _label->setObjectName(QStringLiteral("progressText"));
    _label->setAlignment(Qt::AlignCenter);
    layout->addWidget(_label);
}

QString ProgressCard::text() const { return _label->text(); }
