// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class ChartViewState;
class ChartCard;
class OperationState;
class QLabel;
class WindowSizeWatch;

// The empty-state card: a bar-chart icon and two lines of text on light grey.
class ChartEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit ChartEmptyState(QWidget *parent = nullptr);

    QLabel *title() const { return _title; }
    QLabel *message() const { return _message; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *_title;
    QLabel *_message;
};

// The chart panel: the chart card when some series has records, otherwise
// the empty-state card. Rebuilt whenever the state asks its views to
// rebuild and whenever the window changes size.
class ChartPanel : public QWidget {
    Q_OBJECT
public:
    explicit ChartPanel(OperationState &state, QWidget *parent = nullptr);

    // The card on show: the chart (null while the empty state shows) …
    ChartCard *chart() const;
    // … or the empty state (null while the chart shows).
    ChartEmptyState *emptyState() const;

    // Zoom window and markers of the chart; kept while the chart shows
    // records, back to the full view without markers once it shows none.
    ChartViewState *viewState() const { return _viewState; }
    // Full view again (Home, "Reset view").
    void resetView();
    // The active marker one record on (direction > 0) or back (arrow keys).
    void moveActiveMarker(int direction);

public slots:
    void rebuild();

private:
    void buildEmptyState();

    OperationState &_state;
    ChartCard *_chart = nullptr;
    ChartEmptyState *_empty = nullptr;
    WindowSizeWatch *_windowWatch;
    ChartViewState *_viewState;
};
