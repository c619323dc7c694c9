/*
 * Builds the chart card: a white rounded panel with the chart surface in its layout and the legend
 * box floating above it. Everything runs through rebuild, which the constructor, the controller's
 * updateRequested and WindowSizeWatch all trigger. It reads the window size and the operation
 * state, gives the surface a new painter and replaces the legend. A mere resize of the card takes
 * a shorter path and only moves the legend. The legend's rows wrap their names once, when they are
 * constructed.
 */
#include "widgets/chart/complete_chart.h"

#include "core/controller_registry.h"
#include "pages/operation/operation_state.h"
#include "widgets/chart/chart_legend.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Below this window width the panel uses its compact paddings and offsets.
constexpr int kCompactWindowWidth = 900;

// Soft shadow: a few faint rounded outlines around the shape.
void paintShadow(QPainter &painter, const QRectF &shape, double radius, int spread, int alpha) {
    // The layers overlap, so the shadow darkens towards the shape. A spread of 3 with alpha 24
    // draws alphas 8, 12 and 24 from the outside in.
    painter.setPen(Qt::NoPen);
    for (int i = spread; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, alpha / i));
        // Each outline sits one pixel low, as if lit from above: at i = 3 it reaches 2 above the
        // shape and 4 below.
        painter.drawRoundedRect(shape.adjusted(-i, -i + 1, i, i + 1), radius + i, radius + i);
    }
}

} // namespace

// Being a child of the owner, the watch is deleted with it. The callback is not run here, so the
// caller does its own first update.
WindowSizeWatch::WindowSizeWatch(QWidget *owner, std::function<void()> onResize)
    : QObject(owner), _owner(owner), _onResize(std::move(onResize)) {
    owner->installEventFilter(this);
    follow();
}

void WindowSizeWatch::follow() {
    QWidget *window = _owner->window();
    if (window == _window)
        return;
    // The filter on the owner itself has to stay even when the owner was its own window, or later
    // parent changes would go unnoticed.
    if (_window && _window != _owner)
        _window->removeEventFilter(this);
    _window = window;
    if (_window != _owner)
        _window->installEventFilter(this);
}

bool WindowSizeWatch::eventFilter(QObject *watched, QEvent *event) {
    // ParentChange reaches only the widget that was moved. When an ancestor is put into another
    // window, the owner's next Show event is what reveals it.
    if (watched == _owner && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        const QWidget *before = _window;
        follow();
        // A new window may have another size without sending a Resize, so the change itself counts
        // as one.
        if (before != _window)
            _onResize();
    }
    if (watched == _window && event->type() == QEvent::Resize)
        _onResize();
    // The watch only looks on; returning true would keep the event from the widget.
    return false;
}

ChartSurface::ChartSurface(QWidget *parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Takes ownership and destroys the previous painter, so a pointer obtained from chartPainter() is
// invalid afterwards. With a null painter the surface is plain white.
void ChartSurface::setChartPainter(std::unique_ptr<CompleteChartPainter> chartPainter) {
    _chartPainter = std::move(chartPainter);
    update();
}

void ChartSurface::setPreferredHeight(int height) {
    _preferredHeight = std::max(0, height);
    // Asks for this height and takes less when the page offers less.
    setMaximumHeight(_preferredHeight);
    updateGeometry();
}

QSize ChartSurface::sizeHint() const {
    return {200, _preferredHeight};
}
// A minimum of zero lets the layout squeeze the surface below its preferred height.
QSize ChartSurface::minimumSizeHint() const {
    return {0, 0};
}

void ChartSurface::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    // The chart's own background is white; without series the painter draws
    // nothing, so the card's white shows.
    painter.fillRect(rect(), Qt::white);
    if (_chartPainter)
        _chartPainter->paint(painter, size());
}

LegendRow::LegendRow(QString name, QRgb color, QWidget *parent)
    : QWidget(parent), _name(std::move(name)), _color(color) {
    // What the swatch and its gap, 16 + 6 pixels, leave of the padded box width.
    const int textWidth = static_cast<int>(ChartLegend::kBoxWidth - 2 * ChartLegend::kPadding) - kSwatchWidth - kGap;
    const QFont font = nameFont();
    const QFontMetricsF metrics(font);

    // Wrap into lines of the text width; keep two, the second cut with an
    // ellipsis when more text follows.
    QTextLayout layout(_name, font);
    QTextOption option;
    // Breaks between words, and inside a word only when it does not fit on a line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QPair<int, int>> ranges;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(textWidth);
        ranges.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    // Guarantees one line, if an empty one, so that ranges[0] exists and the row keeps its height.
    if (ranges.isEmpty())
        ranges.append({0, 0});
    _lines << _name.mid(ranges[0].first, ranges[0].second).trimmed();
    // With more than two lines, everything from the second line's start is elided. Cutting only
    // that line's own text would show no ellipsis, since it already fits.
    if (ranges.size() == 2)
        _lines << _name.mid(ranges[1].first, ranges[1].second).trimmed();
    else if (ranges.size() > 2)
        _lines << metrics.elidedText(_name.mid(ranges[1].first).trimmed(), Qt::ElideRight, textWidth);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Has to follow the wrapping, because sizeHint counts the lines: one line gives a height of
    // 12, two give 22.
    setFixedHeight(sizeHint().height());
}

QFont LegendRow::nameFont() {
    QFont font;
    font.setPixelSize(10);
    return font;
}

QSize LegendRow::sizeHint() const {
    // Line height 1.0: each line is as tall as the font size; a couple of
    // pixels more keep the descenders of the last line.
    return {static_cast<int>(ChartLegend::kBoxWidth - 2 * ChartLegend::kPadding),
            std::max<int>(kSwatchHeight, static_cast<int>(_lines.size()) * kLineHeight + 2)};
}

void LegendRow::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One line is 10 high and puts the 3-pixel swatch at 3.5; two lines put it at 8.5.
    const double textHeight = static_cast<double>(_lines.size()) * kLineHeight;
    // The swatch is centred against the name.
    const QRectF swatch(0, (textHeight - kSwatchHeight) / 2, kSwatchWidth, kSwatchHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(_color));
    painter.drawRoundedRect(swatch, 1.5, 1.5);

    const QFont font = nameFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0, 0, 0, 0.87f));
    // Centre each glyph line within its 10-pixel line box.
    const double baselineOffset = (kLineHeight - metrics.height()) / 2 + metrics.ascent();
    for (qsizetype i = 0; i < _lines.size(); ++i)
        painter.drawText(QPointF(kSwatchWidth + kGap, static_cast<double>(i) * kLineHeight + baselineOffset),
                         _lines[i]);
}

// The size is fixed from the height passed in, not from the rows; a negative height counts as 0
// and leaves just the shadow margins.
ChartLegendBox::ChartLegendBox(const ChartSeriesList &rows, bool scrolling, double boxHeight, QWidget *parent)
    : QWidget(parent) {
    // The widget is the box plus a margin for its shadow.
    setFixedSize(static_cast<int>(ChartLegend::kBoxWidth) + 2 * kShadowMargin,
                 static_cast<int>(std::round(std::max(0.0, boxHeight))) + 2 * kShadowMargin);
    auto *outer = new QVBoxLayout(this);
    const int padding = static_cast<int>(ChartLegend::kPadding) + kShadowMargin;
    outer->setContentsMargins(padding, padding, padding, padding);
    outer->setSpacing(0);

    _content = new QWidget;
    // Keeps the content from covering the translucent box painted by its parent.
    _content->setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const auto &series : rows) {
        column->addWidget(new LegendRow(series->lineName(), series->lineColor()));
        // A gap of 4 below each row.
        column->addSpacing(4);
    }
    column->addStretch(1);

    // _scrollArea stays null in the other branch, and isScrolling relies on that.
    if (scrolling) {
        _scrollArea = new QScrollArea;
        _scrollArea->setFrameShape(QFrame::NoFrame);
        _scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        _scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // The content follows the viewport's width, while rows of fixed height overflow downwards
        // and bring up the vertical bar.
        _scrollArea->setWidgetResizable(true);
        _scrollArea->viewport()->setAutoFillBackground(false);
        _scrollArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        _scrollArea->setWidget(_content);
        outer->addWidget(_scrollArea);
    } else {
        outer->addWidget(_content, 0, Qt::AlignTop | Qt::AlignLeft);
        outer->addStretch(1);
    }
}

QList<LegendRow *> ChartLegendBox::rows() const {
    // Works because the column layout makes each row a direct child of _content.
    return _content->findChildren<LegendRow *>(QString(), Qt::FindDirectChildrenOnly);
}

QRect ChartLegendBox::boxRect() const {
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void ChartLegendBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The shadow comes first so that the box is drawn over its inner part.
    paintShadow(painter, boxRect(), 6, kShadowMargin, 16);
    const QRectF box = QRectF(boxRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // White at 85 %: the plot shows through faintly.
    painter.setBrush(QColor(255, 255, 255, 217));
    painter.setPen(QPen(QColor(0xBD, 0xBD, 0xBD, 0x80), 1.0));
    painter.drawRoundedRect(box, 6, 6);
}

CompleteChartAnalyze::CompleteChartAnalyze(OperationState &state, ControllerBase *controller, QWidget *parent)
    : QWidget(parent), _state(state), _surface(new ChartSurface(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // Only the surface is in the layout; the legend is positioned by hand so that it can overlap
    // the chart.
    layout->addWidget(_surface);
    // Maximum makes the size hint the upper limit in height: the card may shrink but does not grow
    // past it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Without a controller the card still rebuilds when the window changes.
    if (controller)
        connect(controller, &ControllerBase::updateRequested, this, &CompleteChartAnalyze::rebuild);
    _windowWatch = new WindowSizeWatch(this, [this] { rebuild(); });
    rebuild();
}

void CompleteChartAnalyze::rebuild() {
    _buildChartContent();
}

void CompleteChartAnalyze::_buildChartContent() {
    // Until the card is put into a window this is the card itself; the watch then triggers another
    // rebuild.
    const QWidget *win = window();
    const int windowWidth = win->width();
    const double windowHeight = win->height();
    _compact = windowWidth < kCompactWindowWidth;

    // Layout margins count from the widget's edge, but the card starts m inside it: a padding of
    // 12 becomes a margin of 15.
    const int m = kShadowMargin;
    if (_compact)
        layout()->setContentsMargins(m + 4, m + 8, m + 4, m + 8);
    else
        layout()->setContentsMargins(m + 12, m + 12, m + 12, m + 12);
    // A window 800 high gives a preferred height of 704.
    _surface->setPreferredHeight(static_cast<int>(std::floor(windowHeight * 0.88)));
    _surface->setChartPainter(std::make_unique<CompleteChartPainter>(
        _state.seriesList(), _state.primaryDataType(), _state.secondaryDataType(), _state.primaryAxisUnit(),
        _state.secondaryAxisUnit()));

    _buildLegend(ChartLegend::maxHeight(windowHeight));
    update();
}

void CompleteChartAnalyze::_buildLegend(double maxHeight) {
    const ChartLegend::Layout legend =
        ChartLegend::layout(_state.seriesList(), _state.primaryAxisUnit(), _state.secondaryAxisUnit(), maxHeight);
    // Deleted at once so that the old and new legends never show together. Pointers from legend()
    // do not survive a rebuild.
    delete _legend;
    _legend = new ChartLegendBox(legend.rows, legend.scrolling, legend.boxHeight, this);
    placeLegend();
    // A child created after its parent became visible stays hidden until shown; raise then keeps
    // it above the surface.
    _legend->show();
    _legend->raise();
}

void CompleteChartAnalyze::placeLegend() {
    if (!_legend)
        return;
    // Anchored by its top and right edges to the card.
    const int top = _compact ? 12 : 70;
    const int right = _compact ? 8 : 110;
    const QRect card = rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    const QRect box = _legend->boxRect();
    // QRect::right() is the last pixel inside, hence the + 1 and - 1. In a card 1000 wide
    // card.right() is 996; with an offset of 110 and a box.right() of 201 the legend moves to x =
    // 685, so the box ends 110 before the card's edge.
    _legend->move(card.right() + 1 - right - box.right() - 1, card.top() + top - box.top());
}

void CompleteChartAnalyze::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The legend is outside the layout, so it has to be anchored again by hand.
    placeLegend();
}

void CompleteChartAnalyze::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF card = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    // Drawn before the card, which covers all but the rim in the outer margin.
    paintShadow(painter, card, 8, kShadowMargin, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, 8, 8);
}
