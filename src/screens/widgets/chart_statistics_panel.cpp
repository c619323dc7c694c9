// SPDX-License-Identifier: MIT
#include "screens/widgets/chart_statistics_panel.h"

#include "base/controller_registry.h"
#include "chart/chart_view_state.h"
#include "model/statistics_report.h"
#include "operation/operation_state.h"
#include "screens/shell/theme.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

ChartStatisticsPanel::ChartStatisticsPanel(OperationState &state, ControllerBase *controller,
                                           ChartViewState *viewState, QWidget *parent)
    : QWidget(parent), _state(state), _viewState(viewState), _toggle(new QToolButton(this)),
      _copy(new QToolButton(this)), _content(new QLabel(this)) {
    setObjectName(QStringLiteral("statisticsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    _toggle->setObjectName(QStringLiteral("statisticsToggle"));
    _toggle->setText(QStringLiteral("Statistics"));
    _toggle->setCheckable(true);
    _toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _toggle->setArrowType(Qt::RightArrow);
    _toggle->setAutoRaise(true);
    _toggle->setCursor(Qt::PointingHandCursor);
    QFont bold = _toggle->font();
    bold.setBold(true);
    _toggle->setFont(bold);
    _toggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 0; }")
                               .arg(Theme::css(Theme::textDark)));
    _copy->setObjectName(QStringLiteral("statisticsCopy"));
    _copy->setText(QStringLiteral("Copy"));
    _copy->setToolTip(QStringLiteral("Copy the figures as tab-separated text"));
    _copy->setCursor(Qt::PointingHandCursor);
    _copy->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 4px; }"
                                        "QToolButton:hover { text-decoration: underline; }")
                             .arg(Theme::css(Theme::primary)));
    heading->addWidget(_toggle);
    heading->addStretch(1);
    heading->addWidget(_copy);
    column->addLayout(heading);

    _content->setObjectName(QStringLiteral("statisticsContent"));
    _content->setTextFormat(Qt::RichText);
    _content->setWordWrap(true);
    _content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _content->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::textDark)));
    QFont small = _content->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _content->setFont(small);
    column->addWidget(_content);

    _refreshTimer.setSingleShot(true);
    _refreshTimer.setInterval(kRefreshDelayMs);
    connect(&_refreshTimer, &QTimer::timeout, this, &ChartStatisticsPanel::refresh);
    connect(_toggle, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
    connect(_copy, &QToolButton::clicked, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(clipboardText());
    });
    if (controller)
        connect(controller, &ControllerBase::updateRequested, this, &ChartStatisticsPanel::scheduleRefresh);
    if (viewState) {
        connect(viewState, &ChartViewState::viewChanged, this, &ChartStatisticsPanel::scheduleRefresh);
        connect(viewState, &ChartViewState::markersChanged, this, &ChartStatisticsPanel::scheduleRefresh);
    }
    setExpanded(false);
}

bool ChartStatisticsPanel::isExpanded() const { return _toggle->isChecked(); }

void ChartStatisticsPanel::setExpanded(bool expanded) {
    const bool changed = expanded != _content->isVisibleTo(this) || expanded != _toggle->isChecked();
    _toggle->setChecked(expanded);
    _toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    _copy->setVisible(expanded);
    _content->setVisible(expanded);
    if (expanded)
        refresh();
    if (changed)
        emit expandedChanged(expanded);
}

std::pair<double, double> ChartStatisticsPanel::shownTimes() const {
    if (_viewState && _viewState->window())
        return {_viewState->window()->min, _viewState->window()->max};
    constexpr double kAll = std::numeric_limits<double>::infinity();
    return {-kAll, kAll};
}

const StatisticsReport::Markers &ChartStatisticsPanel::markers() const {
    static const StatisticsReport::Markers kNoMarkers;
    return _viewState ? _viewState->markers() : kNoMarkers;
}

void ChartStatisticsPanel::scheduleRefresh() {
    if (isExpanded())
        _refreshTimer.start();
}

void ChartStatisticsPanel::refresh() {
    _refreshTimer.stop();
    if (!isExpanded())
        return;
    const auto [from, to] = shownTimes();
    _content->setText(StatisticsReport::panelHtml(_state.seriesList(), from, to, markers()));
}

QString ChartStatisticsPanel::clipboardText() const {
    const auto [from, to] = shownTimes();
    return StatisticsReport::clipboardText(_state.seriesList(), from, to, markers());
}
