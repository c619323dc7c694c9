// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/device_entry.h"
#include "model/quantity.h"
#include "model/time_span.h"
#include "screens/shell/region_capture.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class ChartStatisticsPanel;
class DialogCard;
class DialogLayer;
class HistoryBrowser;
class SeriesSelectionForm;
class OperationLogic;
class OperationState;
class QBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

// The working screen for a connected meter (or, opened from the device
// list's kept downloads, for none): the chart region beside (or
// above) the operation panel, the "File" menu with the two exports, and the
// dialogs behind the panel's buttons. The page lays out and dispatches; the
// controller does the work.
class OperationPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideLayoutMinWidth = 900;
    static constexpr int kSidePanelWidth = 230;
    static constexpr int kBottomPanelHeight = 280;
    // In the stacked layout a window lower than this gets the operation panel
    // as one compact row of buttons, so that the chart keeps a usable height
    // (a 280-high panel would leave a plot of about 60 in a 540-high window).
    static constexpr int kRowPanelBelowHeight = 760;
    static constexpr int kRowPanelHeight = 56;
    // Narrower than this, the row's buttons go in two rows of two.
    static constexpr int kFourButtonRowMinWidth = 700;

    // With no meter connected, the page opens on kept downloads and files
    // only (see OperationLogic::setChartWithoutMeter).
    explicit OperationPage(QWidget *parent = nullptr);
    ~OperationPage() override;

    OperationLogic &logic;
    OperationState &state;
    RegionCapture chartCapture;

    bool isCompact() const { return _compact; }
    // The stacked layout's panel is a single row of buttons.
    bool hasButtonRow() const { return _buttonRow; }
    QWidget *chartRegion() const { return _chartPanel; }
    QWidget *operationPanel() const { return _panel; }
    QMenu *fileMenu() const { return _fileMenu; }
    // The statistics section: in the operation panel, or beside the chart
    // when the panel is a single row of buttons.
    ChartStatisticsPanel *statisticsPanel() const { return _statistics; }

    void _handleFileMenuSelection(const QString &value);
    void _showExitConfirmationDialog();
    void _showErrorDialog(const QString &message);
    // Series selection (Add Data).
    void _showDataTypeSelectionDialog();
    // The "Add Data Series" card: the series selection form, Cancel, and OK
    // (also Return in the name field), which hands the card and form to `onOk`.
    // `offerMeters`: a new download, from a meter the user may choose when
    // more than one is plugged in.
    void openSeriesSelection(const QString &dialogName, bool offerMeters,
                             std::function<void(DialogCard *, SeriesSelectionForm *)> onOk);
    // The name typed, or the default name of the type when none was.
    QString nameOrDefault(Quantity dataType, const QString &typed) const;
    // The kept downloads: add one to the chart, rename or delete it; the
    // switch that keeps them. With no history dialog (the device list's
    // "Open on Chart"), only the series is asked for.
    void showHistoryDialog();
    void askSeriesForHistory(qint64 id, DialogLayer *historyDialog);
    // The chart's visible range (all of it when not zoomed), and the span
    // between markers A and B (none unless both are placed).
    std::optional<TimeSpan> visibleSpan() const;
    std::optional<TimeSpan> markerSpan() const;
    void exportSpan(const std::optional<TimeSpan> &span);
    QString generateDefaultName(Quantity dataType) const;
    void addNewSeries(Quantity dataType, const QString &name, const std::optional<DeviceEntry> &meter);
    void _showClearDataConfirmation(Quantity dataType, const QString &name, const std::optional<DeviceEntry> &meter,
                                    DialogLayer *selectionDialog);
    // Sampling configuration and erase.
    void _showConfigureDialog();
    void _showChangeSettingConfirmation(const QString &value);
    void _showEraseConfirmationDialog();
    // Chart image export.
    QCoro::Task<> _saveChartAsPNG();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildOperationPanel(bool compact);
    QWidget *buildOperationButtons(int rowColumns = 0);
    QWidget *_buildBottomInfo();
    QWidget *buildButtonRow();
    void applyLayout(bool compact);
    void openFileMenu();
    QWidget *buildStatistics();
    // The chart's keys: Home shows everything, the arrows move the active
    // marker, Delete removes the markers. Not while a dialog is open.
    void addChartKeys();
    bool acceptsPageKeys() const;
    static QCoro::Task<> eraseAfterRateChange(OperationLogic &logic);
    static QCoro::Task<> changeSampleRate(OperationLogic &logic, QString value);

    QBoxLayout *_body;
    QWidget *_chartHolder;
    QWidget *_chartPanel;
    QWidget *_panel = nullptr;
    QPushButton *_fileButton;
    // The connected meter's name and serial number, shown while another
    // listed meter has the same name.
    QLabel *_meterLabel;
    void showMeterIdentity();
    Subscription _currentDeviceWatch;
    Subscription _deviceListWatch;
    QMenu *_fileMenu;
    bool _compact = false;
    bool _buttonRow = false;
    int _buttonColumns = 4;
    bool _laidOut = false;
    ChartStatisticsPanel *_statistics = nullptr;
    QScrollArea *_sideStatistics = nullptr;
    QPointer<QToolButton> _statisticsRowToggle;
    bool _statisticsExpanded = false;
};
