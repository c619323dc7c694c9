// SPDX-License-Identifier: MIT
#include "screens/operation/operation_panel.h"

#include "operation/operation_logic.h"
#include "screens/shell/icons.h"
#include "screens/shell/theme.h"
#include "screens/widgets/chart_statistics_panel.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace {
// The "panelKind" property picks the button's colour from the theme.
QPushButton *panelButton(const QString &label, const QString &iconName, const char *panelKind, QWidget *parent) {
    auto *button = new QPushButton(Icons::icon(iconName, Qt::white), label, parent);
    button->setIconSize(QSize(28, 20));
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    // The buttons share out spare width but keep their height.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set before the style sheet: Qt matches property selectors when it applies a sheet and does
    // not look again when the property changes later.
    button->setProperty("panelKind", QLatin1String(panelKind));
    button->setStyleSheet(Theme::panelButtonStyleSheet());
    return button;
}

// A frameless area that scrolls its content up and down, showing the
// background of what it stands on.
QScrollArea *verticalScrollArea(QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is fitted to the width of the area; with the horizontal bar off, it has to
    // manage with that width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // The style sheet above reaches the area only; its viewport would still paint a background of
    // its own.
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The content of such an area, just as transparent.
QWidget *transparentContent(const QString &objectName) {
    // Made without a parent: the scroll area takes ownership in setWidget.
    auto *content = new QWidget;
    content->setObjectName(objectName);
    // Selecting by object name keeps the rule to this one widget. A bare rule would pass down to
    // its children and make them transparent too.
    content->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(objectName));
    return content;
}
} // namespace

// A panel keeps one shape for life; the page replaces it to change shape. In a row the statistics
// go into sideStatistics, which the page owns and hands to each new panel; in a column they sit in
// the panel's own scroll area. rowColumns counts only for a row.
OperationPanel::OperationPanel(Shape shape, int rowColumns, OperationLogic &logic, ChartViewState *view,
                               QScrollArea *sideStatistics, bool statisticsExpanded, QWidget *parent)
    : QFrame(parent), _logic(logic) {
    const bool row = shape == Shape::Row;
    setObjectName(QStringLiteral("operationPanel"));
    setAttribute(Qt::WA_StyledBackground);
    // The border is drawn on the side that faces the chart: the top for a row, the left for a
    // column.
    setStyleSheet(QStringLiteral("QFrame#operationPanel { background: %2; %1: 1px solid %3; }")
                      .arg(row ? QStringLiteral("border-top") : QStringLiteral("border-left"),
                           Theme::css(Theme::panel), Theme::css(Theme::divider)));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    if (row) {
        // The statistics stand beside the chart, behind a toggle in the row.
        auto *side = transparentContent(QStringLiteral("sideStatisticsContent"));
        auto *sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        // Must come before buildButtonRow, which reads _statistics to set its toggle.
        sideColumn->addWidget(buildStatistics(view, statisticsExpanded));
        sideColumn->addStretch(1);
        // The scroll area deletes the widget it held before, so the statistics left there by an
        // earlier row panel go here.
        sideStatistics->setWidget(side);
        // Set by hand, because the signal connected below reports only later changes.
        sideStatistics->setVisible(statisticsExpanded);
        connect(_statistics, &ChartStatisticsPanel::expandedChanged, sideStatistics, &QWidget::setVisible);
        // Two columns make a second line of buttons: 38 for the button and 6 for the spacing give
        // the extra 44.
        setFixedHeight(kRowHeight + (rowColumns == 4 ? 0 : 44));
        auto *line = new QHBoxLayout;
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(0);
        line->addWidget(buildButtonRow(rowColumns), 1);
        outer->addLayout(line);
        return;
    }
    // The area may still be open with the statistics of an earlier row, and would show them a
    // second time beside the chart.
    sideStatistics->hide();
    setFixedWidth(kSideWidth);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    column->addSpacing(20);
    // Zero asks for the single column instead of a grid.
    column->addWidget(buildButtons(0));
    column->addSpacing(20);
    // The statistics take the flexible space, scrolling when long.
    auto *scroll = verticalScrollArea(this);
    auto *content = transparentContent(QStringLiteral("statisticsScrollContent"));
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(buildStatistics(view, statisticsExpanded));
    // Takes up the spare height, so short statistics stay at the top.
    inner->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    column->addSpacing(20);
    column->addWidget(buildDeviceInfo());
    column->addSpacing(16);
    outer->addLayout(column);
}

QWidget *OperationPanel::buildStatistics(ChartViewState *view, bool expanded) {
    _statistics = new ChartStatisticsPanel(_logic.state, view);
    _statistics->setNotes(&_logic.notes());
    // Set before the connection below, so the starting state is not sent to the page as a change.
    _statistics->setExpanded(expanded);
    connect(_statistics, &ChartStatisticsPanel::expandedChanged, this, [this](bool on) {
        // Only the row shape has a toggle. When the section is opened or closed by other means,
        // this keeps the button in step.
        if (_statisticsToggle)
            _statisticsToggle->setChecked(on);
        emit statisticsExpandedChanged(on);
    });
    return _statistics;
}

// The row: the four buttons side by side, the version in two short lines and
// the statistics toggle.
QWidget *OperationPanel::buildButtonRow(int columns) {
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(buildButtons(columns), 1);
    auto *toggle = new QToolButton(box);
    toggle->setObjectName(QStringLiteral("statisticsRowToggle"));
    toggle->setText(QStringLiteral("Statistics"));
    toggle->setCheckable(true);
    // Starts from the section's own state, so the two agree before a signal has passed between
    // them.
    toggle->setChecked(_statistics->isExpanded());
    toggle->setCursor(Qt::PointingHandCursor);
    toggle->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 4px;"
                                         " padding: 4px 8px; background: transparent; }"
                                         "QToolButton:checked { background: %2; }")
                              .arg(Theme::css(Theme::textDark), Theme::css(Theme::divider)));
    // A click expands the section, whose signal sets the toggle to the state it already has. Qt
    // emits toggled only on a real change, so the circle ends there.
    connect(toggle, &QToolButton::toggled, this, [this](bool on) { _statistics->setExpanded(on); });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    _statisticsToggle = toggle;
    auto *info = new QLabel(QStringLiteral("Joulix\nVersion ") + _logic.state.appVersion(), box);
    info->setObjectName(QStringLiteral("versionLabel"));
    info->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::textMuted)));
    QFont font = info->font();
    // A font of 10 points becomes 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    info->setFont(font);
    row->addWidget(info, 0, Qt::AlignVCenter);
    return box;
}

// A column of the four buttons, or with rowColumns > 0 a grid of that many
// columns (the row).
QWidget *OperationPanel::buildButtons(int rowColumns) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("operationButtons"));
    const bool inRow = rowColumns > 0;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(inRow ? 6 : 12);

    auto *add = panelButton(QStringLiteral("Add Data"), QStringLiteral("add_chart"), "add", box);
    add->setObjectName(QStringLiteral("addDataButton"));
    // Add Data, Configure and Erase Data only emit signals, and the page opens the dialog for
    // each.
    connect(add, &QPushButton::clicked, this, &OperationPanel::addDataRequested);
    auto *clear = panelButton(QStringLiteral("Clear Plot"), QStringLiteral("clear_all"), "clear", box);
    clear->setObjectName(QStringLiteral("clearPlotButton"));
    // Acts on the logic at once, with no question before it and no signal to the page.
    connect(clear, &QPushButton::clicked, this, [this] { _logic.clearAllDataAndSeries(); });
    auto *configure = panelButton(QStringLiteral("Configure"), QStringLiteral("settings"), "configure", box);
    configure->setObjectName(QStringLiteral("configureButton"));
    connect(configure, &QPushButton::clicked, this, &OperationPanel::configureRequested);
    auto *erase = panelButton(QStringLiteral("Erase Data"), QStringLiteral("delete"), "erase", box);
    erase->setObjectName(QStringLiteral("eraseDataButton"));
    connect(erase, &QPushButton::clicked, this, &OperationPanel::eraseRequested);

    // Opened on kept downloads or files with no meter: nothing to ask a meter.
    if (_logic.state.chartWithoutMeter()) {
        // Clear Plot is left out of this list and stays usable, since it needs no meter.
        for (QPushButton *button : {add, configure, erase}) {
            button->setEnabled(false);
            button->setToolTip(QStringLiteral("No meter connected: connect one on the device list"));
        }
    }

    int index = 0;
    for (QPushButton *button : {add, clear, configure, erase}) {
        if (inRow) {
            // Overrides the 46 set by panelButton; the row's fixed height counts on this smaller
            // value.
            button->setMinimumHeight(38);
            // The row may narrow below its labels while the window shrinks:
            // the next layout pass puts the buttons in two rows.
            button->setMinimumWidth(1);
            button->setIconSize(QSize(20, 16));
            grid->addWidget(button, index / rowColumns, index % rowColumns);
        } else {
            grid->addWidget(button, index, 0);
        }
        ++index;
    }
    return box;
}

QWidget *OperationPanel::buildDeviceInfo() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("deviceInfo"));
    // Set on the box so that it passes down to the labels made below, which need no colour of
    // their own.
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::textMuted)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *divider = new QFrame(box);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(Theme::divider)));
    column->addWidget(divider);
    column->addSpacing(6);

    // Makes a label at nine tenths of the usual size: 10 points become 9.
    auto small = [box](const QString &text) {
        auto *label = new QLabel(text, box);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        return label;
    };
    QLabel *heading = small(QStringLiteral("Device Info"));
    // Taken from the label, so the heading turns bold but keeps the reduced size.
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(small(QStringLiteral("Joulix")));
    QLabel *version = small(QStringLiteral("Version ") + _logic.state.appVersion());
    // The same object name as in the row, so the version is found by it in either shape; a panel
    // builds only one of the two.
    version->setObjectName(QStringLiteral("versionLabel"));
    column->addWidget(version);
    return box;
}
