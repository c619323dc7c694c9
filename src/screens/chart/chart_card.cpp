// SPDX-License-Identifier: MIT
#include "screens/chart/chart_card.h"

#include "chart/chart_legend.h"
#include "chart/chart_series_cache.h"
#include "chart/chart_shadow.h"
#include "chart/chart_view_state.h"
#include "operation/operation_state.h"
#include "screens/shell/region_capture.h"
#include "screens/shell/theme.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Below this window width the panel uses its compact paddings and offsets.
constexpr int kCompactWindowWidth = 900;

// A button that helps only on screen: a captured picture of the chart leaves it out.
class ScreenOnlyButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    // Skipping the paint instead of hiding the button leaves its visibility and geometry alone, so
    // placeResetView() computes the same positions during a capture.
    void paintEvent(QPaintEvent *event) override {
        if (!RegionCapture::isCapturing())
            QToolButton::paintEvent(event);
    }
};

} // namespace

// The two buttons and the label are created only with a view state; otherwise their pointers stay
// null, which the build and placing methods test for. The closing rebuild() gives the surface its
// first painter and creates the legend.
ChartCard::ChartCard(OperationState &state, QWidget *parent, ChartViewState *viewState)
    : QWidget(parent), _state(state), _surface(new ChartSurface(this)),
      _seriesCache(std::make_shared<ChartSeriesCache>()) {
    _surface->setViewState(viewState);
    _viewState = viewState;
    if (viewState) {
        const QString buttonStyle = QStringLiteral("QToolButton { color: %1; background: white; border: 1px solid %2;"
                                                   " border-radius: 4px; padding: 3px 8px; }"
                                                   "QToolButton:hover { background: %3; }"
                                                   "QToolButton:checked { background: %1; color: white; border-color: %1; }"
                                                   "QToolButton:disabled { color: %4; }")
                                        .arg(Theme::css(Theme::primary), Theme::css(Theme::divider),
                                             Theme::css(Theme::panel), Theme::css(Theme::iconMuted));
        _resetView = new ScreenOnlyButton(this);
        _resetView->setObjectName(QStringLiteral("resetViewButton"));
        _resetView->setText(QStringLiteral("Reset view"));
        _resetView->setToolTip(QStringLiteral("Show the whole time range (Home, or double-click the chart)"));
        _resetView->setCursor(Qt::PointingHandCursor);
        _resetView->setStyleSheet(buttonStyle);
        // The buttons and the label are not in the layout, so they have to size themselves;
        // placeResetView() reads their widths to line them up.
        _resetView->adjustSize();
        _resetView->setVisible(viewState->isZoomed());
        connect(_resetView, &QToolButton::clicked, viewState, &ChartViewState::resetView);
        connect(viewState, &ChartViewState::viewChanged, this, [this, viewState] {
            // Visibility comes before placing: placeResetView() reserves room for this button only
            // when it is not hidden.
            _resetView->setVisible(viewState->isZoomed());
            _resetView->raise();
            placeResetView();
        });

        _clockTime = new ScreenOnlyButton(this);
        _clockTime->setObjectName(QStringLiteral("clockTimeButton"));
        _clockTime->setText(QStringLiteral("Clock time"));
        _clockTime->setCheckable(true);
        _clockTime->setChecked(viewState->showsClockTime());
        _clockTime->setCursor(Qt::PointingHandCursor);
        _clockTime->setStyleSheet(buttonStyle);
        _clockTime->adjustSize();
        // Stays hidden until buildChartContent() finds a series whose start is known.
        _clockTime->hide();
        connect(_clockTime, &QToolButton::toggled, viewState, &ChartViewState::setShowsClockTime);
        _leftOut = new QLabel(this);
        _leftOut->setObjectName(QStringLiteral("clockLeftOut"));
        _leftOut->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; }")
                                    .arg(Theme::css(Theme::iconMuted)));
        _leftOut->hide();
        connect(viewState, &ChartViewState::clockTimeChanged, this, [this](bool clockTime) {
            // Keeps the button in step when the state is changed from elsewhere. Setting a value
            // the button already has emits no toggled signal, so the two connections do not chase
            // each other.
            _clockTime->setChecked(clockTime);
            rebuild();
        });
    }
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(_surface);
    // The vertical Maximum policy makes the size hint an upper bound, so spare height in a parent
    // layout does not stretch the card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    connect(&state, &OperationState::rebuildRequested, this, &ChartCard::rebuild);
    _windowWatch = new WindowSizeWatch(this, [this] { rebuild(); });
    rebuild();
}

void ChartCard::rebuild() {
    buildChartContent();
}

// Sizes follow the top-level window, not the card. _compact is set first because placeResetView()
// and placeLegend(), both reached from here, choose their offsets by it.
void ChartCard::buildChartContent() {
    const QWidget *win = window();
    const int windowWidth = win->width();
    const double windowHeight = win->height();
    _compact = windowWidth < kCompactWindowWidth;

    // The shadow's margin is added to the padding because paintEvent() insets the white card by
    // it: 3 + 12 = 15 on each side when wide, 3 + 4 = 7 left and right when compact.
    const int m = kShadowMargin;
    if (_compact)
        layout()->setContentsMargins(m + 4, m + 8, m + 4, m + 8);
    else
        layout()->setContentsMargins(m + 12, m + 12, m + 12, m + 12);
    // Rounded down to whole pixels: a window 801 high gives 704.88, so 704.
    _surface->setPreferredHeight(static_cast<int>(std::floor(windowHeight * 0.88)));
    const ChartSeriesList &seriesList = _state.seriesList();
    const SeriesPlacement placement =
        _viewState ? _viewState->placement(seriesList) : SeriesPlacements::inSeconds(seriesList);
    // Each rebuild makes a new painter but hands it the same series cache, so cached work need not
    // be repeated after a mere resize.
    auto painter =
        std::make_unique<ChartPainter>(placement.placed, _state.primaryDataType(), _state.secondaryDataType(),
                                       _state.primaryAxisUnit(), _state.secondaryAxisUnit(), _seriesCache);
    if (_clockTime) {
        // Offered where some series knows when its log started (a download
        // does; a file from elsewhere may not).
        _clockTime->setVisible(SeriesPlacements::anyStartKnown(seriesList));
        // The tooltip names what the next click would do, not the current mode. _viewState cannot
        // be null here, since _clockTime exists only with a view state.
        _clockTime->setToolTip(_viewState->showsClockTime()
                                   ? QStringLiteral("Read the time axis as seconds since each log began")
                                   : QStringLiteral("Read the time axis as the time of day, each series at its start"));
        if (placement.clockTime)
            painter->setClockStart(placement.origin, placement.estimated);
        _leftOut->setText(placement.leftOut.isEmpty()
                              ? QString()
                              : QStringLiteral("Not on the clock (start unknown): ") +
                                    placement.leftOutNames().join(QStringLiteral(", ")));
        _leftOut->setToolTip(placement.leftOut.isEmpty()
                                 ? QString()
                                 : QStringLiteral("These series do not know when their log began, so they have no "
                                                  "place on the time of day. Set a start, or read the axis in seconds."));
        // Resized after the text is set and before placing, as placeResetView() centres the label
        // by its height.
        _leftOut->adjustSize();
        _leftOut->setVisible(!placement.leftOut.isEmpty());
        placeResetView();
    }
    // The surface takes ownership and the previous painter is replaced, so a painter pointer
    // should not be held across a rebuild.
    _surface->setChartPainter(std::move(painter));

    buildLegend(ChartLegend::maxHeight(windowHeight));
    update();
}

void ChartCard::buildLegend(double maxHeight) {
    const ChartLegend::Layout legend =
        ChartLegend::layout(_state.seriesList(), _state.primaryAxisUnit(), _state.secondaryAxisUnit(), maxHeight);
    // A resize that leaves the legend's rows and mode as they are keeps the
    // legend (and where it was scrolled to); it only moves and, when its
    // share of the window changed, takes its new height.
    const int boxHeight = static_cast<int>(std::round(std::max(0.0, legend.boxHeight)));
    // The new height is compared in whole pixels, as boxRect() is: 240.3 rounds to 240 and leaves
    // a box of 240 as it is.
    if (_legend && legend.rows == _legendRows && legend.scrolling == _legend->isScrolling()) {
        if (boxHeight != _legend->boxRect().height())
            _legend->setBoxHeight(legend.boxHeight);
        placeLegend();
        return;
    }
    _legendRows = legend.rows;
    ++_legendBuilds;
    // On the first build this deletes a null pointer, which does nothing; later it also takes the
    // old box out of the card's children.
    delete _legend;
    _legend = new ChartLegendBox(legend.rows, legend.scrolling, legend.boxHeight, this);
    placeLegend();
    // A child created under an already visible parent stays hidden until shown explicitly; raising
    // it puts it above the surface.
    _legend->show();
    _legend->raise();
}

void ChartCard::placeLegend() {
    if (!_legend)
        return;
    // Anchored by its top and right edges to the card.
    const int top = _compact ? 12 : 70;
    const int right = _compact ? 8 : 110;
    const QRect card = rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    const QRect box = _legend->boxRect();
    // Aligns the box inside the legend widget, not the widget's own edge. QRect::right() is the
    // last pixel inside, hence the two ones. With the card ending at pixel 996, an offset of 110
    // and a box ending at 209, x is 677: the box ends 110 pixels before the card does.
    _legend->move(card.right() + 1 - right - box.right() - 1, card.top() + top - box.top());
}

void ChartCard::placeResetView() {
    if (!_resetView)
        return;
    // In the card's top-left corner, above the plot: "Clock time", then
    // "Reset view" beside it.
    const int inset = _compact ? 8 : 14;
    int left = kShadowMargin + inset;
    // Asks isHidden(), not isVisible(), because the latter is false for every child until the card
    // itself is on screen, and placing already happens in the constructor.
    if (_clockTime && !_clockTime->isHidden()) {
        _clockTime->move(left, kShadowMargin + inset);
        _clockTime->raise();
        left += _clockTime->width() + 6;
    }
    // Moved even while hidden, so it is in place once shown, but it takes up room for the label
    // only when not hidden.
    _resetView->move(left, kShadowMargin + inset);
    if (!_resetView->isHidden())
        left += _resetView->width() + 6;
    if (_leftOut && !_leftOut->isHidden()) {
        // Centred on the button's height: a button of 26 and a label of 16 put the label 5 pixels
        // lower. _clockTime is valid whenever _leftOut is, as both are created together.
        _leftOut->move(left, kShadowMargin + inset + (_clockTime->height() - _leftOut->height()) / 2);
        _leftOut->raise();
    }
}

// The layout manages only the surface, so the overlays must be moved by hand when the card's size
// changes.
void ChartCard::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeLegend();
    placeResetView();
}

void ChartCard::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF card = QRectF(rect()).adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
    // The shadow goes first so that the opaque card covers whatever part of it lies beneath.
    paintShadow(painter, card, 8, kShadowMargin, 24);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, 8, 8);
}
