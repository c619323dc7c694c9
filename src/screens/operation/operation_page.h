// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/series_placement.h"
#include "model/time_span.h"
#include "screens/operation/file_menu.h"
#include "screens/shell/region_capture.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class ChartPanel;
class ChartStatisticsPanel;
class MeterDirectory;
class OperationLogic;
class OperationPanel;
class OperationState;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

// The working screen for a connected meter (or, opened from the device
// list's kept downloads, for none): the chart region beside (or above) the
// operation panel, and the "File" menu. The page lays out, shows the state
// and forwards what the user asks for: the dialogs ask (series_dialogs,
// meter_setting_dialogs, history_dialog, influx_send_dialog) and
// OperationLogic does the work.
class OperationPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutMinWidth = 900;
    // Narrower than this, the row's buttons go in two rows of two.
    static constexpr int kFourButtonRowMinWidth = 700;

    // With no meter connected, the page opens on kept downloads and files
    // only (see OperationLogic::setChartWithoutMeter).
    OperationPage(OperationLogic &logic, MeterDirectory &meters, QWidget *parent = nullptr);
    ~OperationPage() override;

    OperationLogic &logic;
    OperationState &state;
    // The meters plugged in and the connected one.
    MeterDirectory &meters;
    RegionCapture chartCapture;

    // The narrow layout: the panel is a row of buttons under the chart.
    bool isCompact() const { return _compact; }
    bool hasButtonRow() const { return _compact; }
    QWidget *chartRegion() const;
    QWidget *operationPanel() const;
    FileMenu *fileMenu() const { return _fileMenu; }
    // The statistics section: in the side panel, or beside the chart when
    // the panel is a row.
    ChartStatisticsPanel *statisticsPanel() const;

    // Does what a File menu entry (or its key) asks for; nothing while a
    // dialog is open or another page is on top.
    void chooseFileAction(FileAction action);
    void showErrorDialog(const QString &message);
    // Captures the chart region and hands the picture to the chart
    // document to be saved.
    QCoro::Task<> saveChartImage();

    // The chart's visible range (all of it when not zoomed), and the span
    // between markers A and B (none unless both are placed).
    std::optional<TimeSpan> visibleSpan() const;
    std::optional<TimeSpan> markerSpan() const;
    // How the chart places the series now: its spans are times of that axis.
    std::optional<SeriesPlacement> shownPlacement() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyLayout();
    void offerFileActions();
    void openFileMenu();
    void askToLeave();
    void showMeterIdentity();
    // The chart's keys: Home shows everything, the arrows move the active
    // marker, Delete removes the markers. Not while a dialog is open.
    void addChartKeys();
    bool acceptsPageKeys() const;
    // Notes: drawn on the chart; "Add note…" on a right click on the plot,
    // and the N key.
    void showNotes();
    void offerNoteMenu(double time, const QPoint &globalPos);
    void addNoteByKey();

    QBoxLayout *_body;
    QWidget *_chartHolder;
    ChartPanel *_chart;
    OperationPanel *_panel = nullptr;
    QScrollArea *_sideStatistics;
    QPushButton *_fileButton;
    FileMenu *_fileMenu;
    // The connected meter's name and serial number, shown while another
    // listed meter has the same name.
    QLabel *_meterLabel;
    Subscription _currentDeviceWatch;
    Subscription _deviceListWatch;
    Subscription _notesWatch;
    QPointer<QWidget> _notedSurface;
    bool _laidOut = false;
    bool _compact = false;
    int _buttonColumns = 4;
    bool _statisticsExpanded = false;
};
