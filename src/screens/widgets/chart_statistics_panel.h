// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/statistics_report.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class ChartViewState;
class NotesController;
class OperationState;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

// The collapsible "Statistics" section of the operation panel: per series
// the records, duration, min/mean/max and the type's own figure (energy
// taken, charge) over the time in view, and the figures between the
// markers. Closed, it is a single heading; "Copy" puts the figures on the
// clipboard as tab-separated text.
class ChartStatisticsPanel : public QWidget {
    Q_OBJECT
public:
    ChartStatisticsPanel(OperationState &state, ChartViewState *viewState, QWidget *parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QToolButton *toggleButton() const { return _toggle; }
    QToolButton *copyButton() const { return _copy; }
    QLabel *content() const { return _content; }
    // The battery question: a capacity, its unit (Wh or mAh) and, for mAh,
    // the battery's nominal voltage.
    QLineEdit *batteryCapacity() const { return _capacity; }
    QComboBox *batteryUnit() const { return _unit; }
    QLineEdit *batteryVoltage() const { return _voltage; }
    // The battery typed in, when its numbers make one.
    std::optional<SeriesStatistics::BatteryCapacity> battery() const;

    // The figures as the clipboard gets them.
    QString clipboardText() const;

    // The chart's notes, listed under the figures, each with its time and
    // text, to change or remove.
    void setNotes(NotesController *notes);
    QWidget *notesList() const { return _notesList; }

    // Figures are worked out this long after the last change, so a stream
    // of wheel steps or drag moves costs one update.
    static constexpr int kRefreshDelayMs = 80;

signals:
    void expandedChanged(bool expanded);

public slots:
    void refresh();

private:
    void scheduleRefresh();
    // The time in view: the zoom window, or everything.
    std::pair<double, double> shownTimes() const;
    // The series as the chart shows them (on the clock: at their starts).
    ChartSeriesList shownSeries() const;
    // The markers A and B (none without a view state).
    const StatisticsReport::Markers &markers() const;

    OperationState &_state;
    QPointer<ChartViewState> _viewState;
    QToolButton *_toggle;
    QToolButton *_copy;
    QLabel *_content;
    QWidget *_batteryRow;
    QLineEdit *_capacity;
    QComboBox *_unit;
    QLineEdit *_voltage;
    QTimer _refreshTimer;
    NotesController *_notes = nullptr;
    QWidget *_notesList;
    Subscription _notesWatch;
    void listNotes();
};
