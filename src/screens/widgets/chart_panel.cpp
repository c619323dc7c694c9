// SPDX-License-Identifier: MIT
#include "screens/widgets/chart_panel.h"
#include "screens/shell/theme.h"

#include "chart/chart_view_state.h"
#include "chart/time_window.h"
#include "operation/operation_state.h"
#include "screens/chart/chart_card.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Switches one area between a chart and a "No Data Selected" placeholder, depending on whether
// OperationState has a valid series. rebuild() makes that choice, in the constructor, on
// rebuildRequested and from the window-size watch; both children are made when first needed and
// afterwards only shown or hidden. The view state belongs to the panel and is handed to the chart
// card, so the card and the panel's marker and reset commands work on the same one.
constexpr int kIconSize = 64;
const QColor kIconColor(0xBD, 0xBD, 0xBD);
const QColor kTextColor(0x9E, 0x9E, 0x9E);

// A bar-chart glyph: three rounded bars of rising height on a base line.
class BarChartIcon : public QWidget {
public:
    explicit BarChartIcon(QWidget *parent = nullptr) : QWidget(parent) { setFixedSize(kIconSize, kIconSize); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kIconColor);
        const double unit = kIconSize / 24.0;
        // Drawn on a 24-unit grid, like the usual icon sets.
        const QRectF bars[] = {{5, 12, 3.5, 8}, {10.25, 5, 3.5, 15}, {15.5, 9, 3.5, 11}};
        // The three bars end at 20 on the grid (12 + 8, 5 + 15, 9 + 11), half a unit above the
        // base line at 20.5. One unit is 64 / 24, about 2.67 pixels.
        for (const QRectF &bar : bars)
            painter.drawRoundedRect(QRectF(bar.x() * unit, bar.y() * unit, bar.width() * unit, bar.height() * unit),
                                    0.6 * unit, 0.6 * unit);
        painter.drawRoundedRect(QRectF(3 * unit, 20.5 * unit, 18 * unit, 1.5 * unit), 0.5 * unit, 0.5 * unit);
    }
};

// The label starts without a parent; adding it to a layout gives it one.
QLabel *makeLabel(const QString &text, int pixelSize, bool bold) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kTextColor);
    label->setPalette(palette);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

} // namespace

ChartEmptyState::ChartEmptyState(QWidget *parent)
    : QWidget(parent), _title(makeLabel(QStringLiteral("No Data Selected"), 18, true)),
      _message(makeLabel(QStringLiteral("Please add data series to display"), 14, false)) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // Equal stretches above and below keep the icon and texts vertically centred.
    layout->addStretch(1);
    layout->addWidget(new BarChartIcon, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(_title);
    layout->addSpacing(5);
    layout->addWidget(_message);
    layout->addStretch(1);
    // The height is not the layout's to choose: buildEmptyState() sets it from the window.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ChartEmptyState::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Theme::divider, 1.0));
    painter.setBrush(Theme::panel);
    // A one-pixel pen is centred on its path, so the half-pixel inset puts the outline on whole
    // pixels and keeps it inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

ChartPanel::ChartPanel(OperationState &state, QWidget *parent)
    : QWidget(parent), _state(state), _viewState(new ChartViewState(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&state, &OperationState::rebuildRequested, this, &ChartPanel::rebuild);
    connect(&state, &OperationState::clockTimeAsked, _viewState, [this] { _viewState->setShowsClockTime(true); });
    // The placeholder's height is derived from the window's, so this callback runs rebuild() to
    // work it out again.
    _windowWatch = new WindowSizeWatch(this, [this] { rebuild(); });
    rebuild();
}

// isHidden() reports an explicit hide, not whether the widget is on screen, so the chart is also
// returned while the window itself is not yet shown.
ChartCard *ChartPanel::chart() const {
    return _chart && !_chart->isHidden() ? _chart : nullptr;
}
ChartEmptyState *ChartPanel::emptyState() const {
    return _empty && !_empty->isHidden() ? _empty : nullptr;
}

void ChartPanel::rebuild() {
    if (_state.hasValidSeries()) {
        if (_empty)
            _empty->hide();
        if (!_chart) {
            // Made once; from then on it rebuilds itself on the same signals.
            _chart = new ChartCard(_state, this, _viewState);
            layout()->addWidget(_chart);
        }
        _chart->show();
        return;
    }
    if (_chart)
        _chart->hide();
    // Reached on every rebuild without a valid series, so view settings do not carry over to the
    // next data.
    _viewState->reset();
    buildEmptyState();
}

void ChartPanel::resetView() {
    _viewState->resetView();
}

void ChartPanel::moveActiveMarker(int direction) {
    // The chart card outlives its data and is only hidden, so its existence alone does not mean
    // there is something to mark.
    if (!_state.hasValidSeries())
        return;
    ChartPainter *painter = _chart ? _chart->surface()->chartPainter() : nullptr;
    if (!painter)
        return;
    const AxisRange full = painter->fullTimeRange();
    // Without a chosen window the full range counts as shown. The middle passed below is 20 for a
    // window from 10 to 30.
    const AxisRange shown = _viewState->window().value_or(full);
    // Markers sit on the records as the chart places them.
    _viewState->moveActiveMarker(painter->seriesList(), direction, (shown.min + shown.max) / 2, full);
}

void ChartPanel::buildEmptyState() {
    if (!_empty) {
        _empty = new ChartEmptyState(this);
        layout()->addWidget(_empty);
    }
    // Nine tenths of the top-level window's height, rounded down: 755 gives 679. It is set on
    // every call, not just at creation, so that it follows the window.
    _empty->setFixedHeight(static_cast<int>(std::floor(window()->height() * 0.9)));
    _empty->show();
}
