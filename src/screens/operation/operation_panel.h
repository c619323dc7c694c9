// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QPointer>

class ChartStatisticsPanel;
class ChartViewState;
class OperationLogic;
class QScrollArea;
class QToolButton;

// The operation page's panel: the four buttons (Add Data, Clear Plot,
// Configure, Erase Data), the statistics and the device info. A column right
// of the chart on a wide window; on a narrow one a row under the chart, whose
// "Statistics" toggle opens the statistics beside the chart, so that both are
// in view at once. It shows and forwards; the page decides what a button does.
class OperationPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int kSideWidth = 230;
    static constexpr int kRowHeight = 56;

    enum class Shape { Column, Row };
    // `rowColumns`: the row's buttons per line (4, or 2 on a very narrow
    // window). `sideStatistics`: where a row shows the statistics.
    OperationPanel(Shape shape, int rowColumns, OperationLogic &logic, ChartViewState *view,
                   QScrollArea *sideStatistics, bool statisticsExpanded, QWidget *parent = nullptr);

    ChartStatisticsPanel *statistics() const { return _statistics; }

signals:
    void addDataRequested();
    void configureRequested();
    void eraseRequested();
    void statisticsExpandedChanged(bool expanded);

private:
    QWidget *buildButtons(int rowColumns);
    QWidget *buildButtonRow(int columns);
    QWidget *buildDeviceInfo();
    QWidget *buildStatistics(ChartViewState *view, bool expanded);

    OperationLogic &_logic;
    ChartStatisticsPanel *_statistics = nullptr;
    QPointer<QToolButton> _statisticsToggle;
};
