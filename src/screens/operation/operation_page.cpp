// SPDX-License-Identifier: MIT
#include "screens/operation/operation_page.h"
#include "core/save_file.h"
#include "screens/shell/theme.h"

#include "chart/chart_view_state.h"
#include "model/data_types.h"
#include "operation/operation_logic.h"
#include "operation/operation_looks.h"
#include "screens/home/home_page.h"
#include "screens/operation/dialog_option_card.h"
#include "screens/operation/dialog_sample_rate.h"
#include "screens/operation/dialog_series_selection.h"
#include "screens/operation/history_actions.h"
#include "screens/operation/history_browser.h"
#include "screens/operation/influx_send_dialog.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/icons.h"
#include "screens/shell/my_app.h"
#include "screens/shell/screen_platform.h"
#include "screens/shell/shared_logic.h"
#include "screens/shell/title_bar.h"
#include "screens/widgets/chart_analyse.h"
#include "screens/widgets/chart_statistics_panel.h"

#include <QBoxLayout>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmapCache>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {
OperationPlatform::NotificationLook greenLook(std::optional<int> durationMs = std::nullopt) {
    return {Theme::success, QColor(Qt::white), durationMs};
}

// The "panelKind" property picks the button's colour from the theme.
QPushButton *panelButton(const QString &label, const QString &iconName, const char *panelKind, QWidget *parent) {
    auto *button = new QPushButton(Icons::icon(iconName, Qt::white), label, parent);
    button->setIconSize(QSize(28, 20));
    button->setMinimumHeight(46);
    button->setCursor(Qt::PointingHandCursor);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setProperty("panelKind", QLatin1String(panelKind));
    button->setStyleSheet(Theme::panelButtonStyleSheet());
    return button;
}
// A frameless area that scrolls its content up and down, showing the
// background of what it stands on.
QScrollArea *verticalScrollArea(QWidget *parent) {
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// The content of such an area, just as transparent.
QWidget *transparentContent(const QString &objectName) {
    auto *content = new QWidget;
    content->setObjectName(objectName);
    content->setStyleSheet(QStringLiteral("QWidget#%1 { background: transparent; }").arg(objectName));
    return content;
}
} // namespace

OperationPage::OperationPage(QWidget *parent) : QWidget(parent), logic(registerOperationLogic()), state(logic.state) {
    setObjectName(QStringLiteral("operationPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TitleBar(QStringLiteral("Analyze"), this);
    QToolButton *back = bar->addLeadingIconButton(QStringLiteral("arrow_back"), QString());
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QToolButton::clicked, this, &OperationPage::_showExitConfirmationDialog);

    _fileButton = new QPushButton(Icons::icon(QStringLiteral("folder"), Theme::textDark), QStringLiteral("File"), bar);
    _fileButton->setObjectName(QStringLiteral("fileMenuButton"));
    _fileButton->setIconSize(QSize(28, 22));
    _fileButton->setCursor(Qt::PointingHandCursor);
    _fileButton->setMinimumHeight(40);
    _fileButton->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 20px; padding: 0 14px;"
                                              " color: %1; font-weight: 600; background: transparent; }"
                                              "QPushButton:hover { background: rgba(0, 0, 0, 0.06); }"
                                              "QPushButton:pressed { background: rgba(0, 0, 0, 0.12); }")
                                   .arg(Theme::css(Theme::textDark)));
    _meterLabel = new QLabel(bar);
    _meterLabel->setObjectName(QStringLiteral("meterIdentity"));
    _meterLabel->setTextFormat(Qt::PlainText);
    _meterLabel->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(Theme::css(Theme::textMedium)));
    bar->addActionWidget(_meterLabel);
    bar->addActionWidget(_fileButton);
    column->addWidget(bar);
    _currentDeviceWatch = state.currentDevice.subscribe([this](const auto &) { showMeterIdentity(); });
    _deviceListWatch = state.deviceList.subscribe([this](const auto &) { showMeterIdentity(); });
    showMeterIdentity();

    _fileMenu = new QMenu(this);
    _fileMenu->setObjectName(QStringLiteral("fileMenu"));
    _fileMenu->setStyleSheet(QStringLiteral(
        "QMenu { background: palette(base); border: 1px solid rgba(0, 0, 0, 0.12); border-radius: 6px; padding: 4px 0;"
        " icon-size: 20px; }"
        "QMenu::item { padding: 14px 28px 14px 12px; min-height: 20px; }"
        "QMenu::item:selected { background: rgba(33, 150, 243, 0.10); color: palette(text); }"
        "QMenu::icon { padding-left: 14px; }"));
    QAction *openCsv =
        _fileMenu->addAction(Icons::icon(QStringLiteral("folder_open"), Theme::warning), QStringLiteral("Open CSV…"));
    openCsv->setData(QStringLiteral("open_csv"));
    openCsv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction *exportCsv =
        _fileMenu->addAction(Icons::icon(QStringLiteral("download"), Theme::primary), QStringLiteral("Export CSV"));
    exportCsv->setData(QStringLiteral("export_csv"));
    exportCsv->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    // The parts of the chart, and the chart for sigrok; the range entries are
    // off, with the reason as their tip, while their range holds no record.
    _fileMenu->setToolTipsVisible(true);
    QAction *exportVisible = _fileMenu->addAction(Icons::icon(QStringLiteral("download"), Theme::primary),
                                                  QStringLiteral("Export visible range…"));
    exportVisible->setData(QStringLiteral("export_visible"));
    QAction *exportMarkers = _fileMenu->addAction(Icons::icon(QStringLiteral("download"), Theme::primary),
                                                  QStringLiteral("Export between markers…"));
    exportMarkers->setData(QStringLiteral("export_markers"));
    QAction *exportSigrok = _fileMenu->addAction(Icons::icon(QStringLiteral("download"), Theme::primary),
                                                 QStringLiteral("Export for sigrok (.sr)…"));
    exportSigrok->setData(QStringLiteral("export_sr"));
    QAction *sendInflux = _fileMenu->addAction(Icons::icon(QStringLiteral("download"), Theme::primary),
                                               QStringLiteral("Send to InfluxDB…"));
    sendInflux->setData(QStringLiteral("send_influx"));
    connect(_fileMenu, &QMenu::aboutToShow, this, [this, exportVisible, exportMarkers, sendInflux] {
        sendInflux->setEnabled(state.hasValidSeries() && !logic.influx().sending());
        const auto offer = [this](QAction *action, const std::optional<TimeSpan> &span, const QString &without) {
            QString reason;
            if (!span)
                reason = without;
            else if (!logic.holdsRecords(*span))
                reason = QStringLiteral("No records in that range");
            action->setEnabled(reason.isEmpty());
            action->setToolTip(reason.isEmpty() ? action->text() : reason);
        };
        offer(exportVisible, visibleSpan(), QString());
        offer(exportMarkers, markerSpan(), QStringLiteral("Place markers A and B on the chart first"));
    });
    QAction *saveChart =
        _fileMenu->addAction(Icons::icon(QStringLiteral("image"), Theme::success), QStringLiteral("Save Chart as PNG"));
    QAction *history = _fileMenu->addAction(Icons::icon(QStringLiteral("folder_open"), Theme::primary),
                                            QStringLiteral("Download history…"));
    history->setData(QStringLiteral("history"));
    history->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    saveChart->setData(QStringLiteral("save_chart"));
    saveChart->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    // The menu shows the keys; the page, while it is shown, takes them. A
    // key never acts behind an open dialog (see _handleFileMenuSelection).
    for (QAction *action : {openCsv, exportCsv, saveChart, history}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    connect(_fileMenu, &QMenu::triggered, this,
            [this](QAction *action) { _handleFileMenuSelection(action->data().toString()); });
    connect(_fileButton, &QPushButton::clicked, this, &OperationPage::openFileMenu);

    auto *body = new QWidget(this);
    _body = new QBoxLayout(QBoxLayout::LeftToRight, body);
    _body->setContentsMargins(0, 0, 0, 0);
    _body->setSpacing(0);
    _chartHolder = new QWidget(body);
    _chartHolder->setObjectName(QStringLiteral("chartHolder"));
    auto *holderLayout = new QHBoxLayout(_chartHolder);
    holderLayout->setContentsMargins(12, 12, 12, 12);
    holderLayout->setSpacing(12);
    _chartPanel = new ChartAnalyse(state, &logic, _chartHolder);
    holderLayout->addWidget(_chartPanel, 1);
    // Beside the chart, the statistics of a low window (whose panel is a
    // single row of buttons); shown while they are open.
    _sideStatistics = verticalScrollArea(_chartHolder);
    _sideStatistics->setObjectName(QStringLiteral("sideStatistics"));
    _sideStatistics->setFixedWidth(kSidePanelWidth);
    _sideStatistics->hide();
    holderLayout->addWidget(_sideStatistics);
    chartCapture.bind(_chartPanel);
    _body->addWidget(_chartHolder, 1);
    column->addWidget(body, 1);

    const QWidget *win = window();
    applyLayout(win && win != this ? win->width() < kWideLayoutMinWidth : false);
    addChartKeys();
}

OperationPage::~OperationPage() {
    logic.setChartWithoutMeter(false);
    // The style keeps pictures of buttons, frames and headers keyed by the
    // palettes of the widgets they were drawn for; the style sheet gives the
    // page's widgets palettes of their own, which die with it. Their pictures
    // would never be drawn again but would stay until the cache is full, a
    // page's worth each time a meter is visited.
    QPixmapCache::clear();
}

bool OperationPage::acceptsPageKeys() const {
    const MyApp *app = MyApp::instance();
    return isVisible() && (!app || (app->topPage() == this && !app->dialogs().isOpen()));
}

void OperationPage::addChartKeys() {
    auto *chart = static_cast<ChartAnalyse *>(_chartPanel);
    const auto bind = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
            if (acceptsPageKeys())
                action();
        });
    };
    bind(QKeySequence(Qt::Key_Home), [chart] { chart->resetView(); });
    bind(QKeySequence(Qt::Key_Left), [chart] { chart->moveActiveMarker(-1); });
    bind(QKeySequence(Qt::Key_Right), [chart] { chart->moveActiveMarker(1); });
    bind(QKeySequence(Qt::Key_Delete), [chart] { chart->viewState()->clearMarkers(); });
}

QWidget *OperationPage::buildStatistics() {
    auto *chart = static_cast<ChartAnalyse *>(_chartPanel);
    _statistics = new ChartStatisticsPanel(state, &logic, chart->viewState());
    _statistics->setExpanded(_statisticsExpanded);
    connect(_statistics, &ChartStatisticsPanel::expandedChanged, this, [this](bool expanded) {
        _statisticsExpanded = expanded;
        if (_statisticsRowToggle)
            _statisticsRowToggle->setChecked(expanded);
    });
    return _statistics;
}

// --- layout ----------------------------------------------------------------

void OperationPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    applyLayout(window()->width() < kWideLayoutMinWidth);
}

void OperationPage::applyLayout(bool compact) {
    const QWidget *win = window();
    const bool buttonRow = compact && win && win != this && win->height() < kRowPanelBelowHeight;
    const int columns = win && win->width() < kFourButtonRowMinWidth ? 2 : 4;
    if (_laidOut && compact == _compact && buttonRow == _buttonRow && (!buttonRow || columns == _buttonColumns))
        return;
    _laidOut = true;
    _compact = compact;
    _buttonRow = buttonRow;
    _buttonColumns = columns;
    if (_panel) {
        _body->removeWidget(_panel);
        _panel->hide();
        _panel->deleteLater();
    }
    _body->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _panel = buildOperationPanel(compact);
    _body->addWidget(_panel, 0);
}

QWidget *OperationPage::buildOperationPanel(bool compact) {
    auto *panel = new QFrame(_chartHolder->parentWidget());
    panel->setObjectName(QStringLiteral("operationPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("QFrame#operationPanel { background: %2; %1: 1px solid %3; }")
                             .arg(compact ? QStringLiteral("border-top") : QStringLiteral("border-left"),
                                  Theme::css(Theme::panel), Theme::css(Theme::divider)));
    auto *outer = new QVBoxLayout(panel);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _statistics = nullptr;
    _sideStatistics->hide();
    if (compact && _buttonRow) {
        // The statistics move beside the chart, behind a toggle in the row.
        auto *side = transparentContent(QStringLiteral("sideStatisticsContent"));
        auto *sideColumn = new QVBoxLayout(side);
        sideColumn->setContentsMargins(0, 0, 0, 0);
        sideColumn->addWidget(buildStatistics());
        sideColumn->addStretch(1);
        _sideStatistics->setWidget(side);
        _sideStatistics->setVisible(_statisticsExpanded);
        connect(_statistics, &ChartStatisticsPanel::expandedChanged, _sideStatistics, &QWidget::setVisible);
        panel->setFixedHeight(kRowPanelHeight + (_buttonColumns == 4 ? 0 : 44));
        auto *row = new QHBoxLayout;
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(0);
        row->addWidget(buildButtonRow(), 1);
        outer->addLayout(row);
    } else if (compact) {
        panel->setFixedHeight(kBottomPanelHeight);
        auto *scroll = verticalScrollArea(panel);
        auto *content = transparentContent(QStringLiteral("operationPanelContent"));
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(0);
        column->addWidget(buildOperationButtons());
        column->addSpacing(12);
        column->addWidget(buildStatistics());
        column->addSpacing(12);
        column->addWidget(_buildBottomInfo());
        column->addStretch();
        scroll->setWidget(content);
        outer->addWidget(scroll);
    } else {
        panel->setFixedWidth(kSidePanelWidth);
        auto *column = new QVBoxLayout;
        column->setContentsMargins(16, 0, 16, 0);
        column->setSpacing(0);
        column->addSpacing(20);
        column->addWidget(buildOperationButtons());
        column->addSpacing(20);
        // The statistics take the flexible space, scrolling when long.
        auto *scroll = verticalScrollArea(panel);
        auto *content = transparentContent(QStringLiteral("statisticsScrollContent"));
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(buildStatistics());
        inner->addStretch(1);
        scroll->setWidget(content);
        column->addWidget(scroll, 1);
        column->addSpacing(20);
        column->addWidget(_buildBottomInfo());
        column->addSpacing(16);
        outer->addLayout(column);
    }
    return panel;
}

// The stacked layout's panel on a low window: the four buttons side by side,
// then the device info in two short lines.
QWidget *OperationPage::buildButtonRow() {
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(buildOperationButtons(_buttonColumns), 1);
    auto *info = new QLabel(QStringLiteral("Joulix\nVersion ") + state.appVersion(), box);
    info->setObjectName(QStringLiteral("versionLabel"));
    info->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::textMuted)));
    QFont font = info->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    info->setFont(font);
    row->addWidget(info, 0, Qt::AlignVCenter);
    auto *statistics = new QToolButton(box);
    statistics->setObjectName(QStringLiteral("statisticsRowToggle"));
    statistics->setText(QStringLiteral("Statistics"));
    statistics->setCheckable(true);
    statistics->setChecked(_statisticsExpanded);
    statistics->setCursor(Qt::PointingHandCursor);
    statistics->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px solid %2; border-radius: 4px;"
                                             " padding: 4px 8px; background: transparent; }"
                                             "QToolButton:checked { background: %2; }")
                                  .arg(Theme::css(Theme::textDark), Theme::css(Theme::divider)));
    connect(statistics, &QToolButton::toggled, this, [this](bool on) {
        if (_statistics)
            _statistics->setExpanded(on);
    });
    row->insertWidget(row->count() - 1, statistics, 0, Qt::AlignVCenter);
    _statisticsRowToggle = statistics;
    return box;
}

// A column of the four buttons, or with rowColumns > 0 a grid of that many
// columns (the compact panel of a low window).
QWidget *OperationPage::buildOperationButtons(int rowColumns) {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("operationButtons"));
    const bool inRow = rowColumns > 0;
    auto *grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(inRow ? 6 : 12);

    auto *add = panelButton(QStringLiteral("Add Data"), QStringLiteral("add_chart"), "add", box);
    add->setObjectName(QStringLiteral("addDataButton"));
    connect(add, &QPushButton::clicked, this, &OperationPage::_showDataTypeSelectionDialog);
    auto *clear = panelButton(QStringLiteral("Clear Plot"), QStringLiteral("clear_all"), "clear", box);
    clear->setObjectName(QStringLiteral("clearPlotButton"));
    connect(clear, &QPushButton::clicked, this, [this] { logic.clearAllDataAndSeries(); });
    auto *configure = panelButton(QStringLiteral("Configure"), QStringLiteral("settings"), "configure", box);
    configure->setObjectName(QStringLiteral("configureButton"));
    connect(configure, &QPushButton::clicked, this, &OperationPage::_showConfigureDialog);
    auto *erase = panelButton(QStringLiteral("Erase Data"), QStringLiteral("delete"), "erase", box);
    erase->setObjectName(QStringLiteral("eraseDataButton"));
    connect(erase, &QPushButton::clicked, this, &OperationPage::_showEraseConfirmationDialog);

    // Opened on kept downloads or files with no meter: nothing to ask a meter.
    if (state.chartWithoutMeter()) {
        for (QPushButton *button : {add, configure, erase}) {
            button->setEnabled(false);
            button->setToolTip(QStringLiteral("No meter connected: connect one on the device list"));
        }
    }

    int index = 0;
    for (QPushButton *button : {add, clear, configure, erase}) {
        if (inRow) {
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

QWidget *OperationPage::_buildBottomInfo() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("deviceInfo"));
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::textMuted)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *divider = new QFrame(box);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(Theme::css(Theme::divider)));
    column->addWidget(divider);
    column->addSpacing(6);

    auto small = [box](const QString &text) {
        auto *label = new QLabel(text, box);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        label->setFont(font);
        return label;
    };
    QLabel *heading = small(QStringLiteral("Device Info"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    column->addWidget(small(QStringLiteral("Joulix")));
    QLabel *version = small(QStringLiteral("Version ") + state.appVersion());
    version->setObjectName(QStringLiteral("versionLabel"));
    column->addWidget(version);
    return box;
}

// --- title bar ---------------------------------------------------------------

std::optional<TimeSpan> OperationPage::visibleSpan() const {
    const ChartViewState *view = static_cast<ChartAnalyse *>(_chartPanel)->viewState();
    if (view && view->window())
        return TimeSpan{view->window()->min, view->window()->max};
    constexpr double kAll = std::numeric_limits<double>::infinity();
    return TimeSpan{-kAll, kAll};
}

std::optional<TimeSpan> OperationPage::markerSpan() const {
    const ChartViewState *view = static_cast<ChartAnalyse *>(_chartPanel)->viewState();
    if (!view || !view->marker(0) || !view->marker(1))
        return std::nullopt;
    const auto [from, to] = std::minmax(*view->marker(0), *view->marker(1));
    return TimeSpan{from, to};
}

void OperationPage::exportSpan(const std::optional<TimeSpan> &span) {
    // A key or a stale menu may ask for a range that holds nothing: the
    // document says so.
    if (span)
        logic.exportSeries({ExportFormat::Csv, span});
}

void OperationPage::openFileMenu() {
    const QSize menuSize = _fileMenu->sizeHint();
    const QPoint anchor =
        _fileButton->mapToGlobal(QPoint(_fileButton->width() - menuSize.width(), _fileButton->height() + 8));
    _fileMenu->popup(anchor);
}

void OperationPage::_handleFileMenuSelection(const QString &value) {
    // The menu itself cannot be reached under a dialog, but its keys can:
    // like the chart's keys, they act only on the page on top with no dialog over it.
    if (!acceptsPageKeys())
        return;
    if (value == QLatin1String("open_csv"))
        logic.openCsvFile(&seriesColorAt);
    else if (value == QLatin1String("export_csv"))
        logic.showShareDialog();
    else if (value == QLatin1String("export_visible"))
        exportSpan(visibleSpan());
    else if (value == QLatin1String("export_markers"))
        exportSpan(markerSpan());
    else if (value == QLatin1String("export_sr"))
        logic.exportSeries({ExportFormat::Sigrok, std::nullopt});
    else if (value == QLatin1String("send_influx"))
        InfluxSendDialog::open(logic, logic.influx().chartItems());
    else if (value == QLatin1String("history"))
        showHistoryDialog();
    else if (value == QLatin1String("save_chart"))
        _saveChartAsPNG();
}

void OperationPage::showMeterIdentity() {
    if (state.chartWithoutMeter()) {
        _meterLabel->setText(QStringLiteral("No meter connected"));
        _meterLabel->show();
        return;
    }
    const std::optional<DeviceEntry> &meter = state.currentDevice();
    const bool shared = meter && nameIsShared(*meter, state.deviceList());
    _meterLabel->setText(shared ? meter->productName + QStringLiteral(" · ") + HomePage::serialText(meter->serialNumber)
                                : QString());
    _meterLabel->setVisible(shared);
}

void OperationPage::_showExitConfirmationDialog() {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("exitConfirmation"));
    card->setTitle(QStringLiteral("Exit Confirmation"));
    card->setMessage(QStringLiteral("Are you sure you want to exit the Energy Monitor?"));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Default, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("Exit"), DialogCard::ActionKind::Destructive, [this, card] {
        OperationLogic &controller = logic;
        controller.setChartWithoutMeter(false);
        controller.clearAllDataAndSeries();
        controller.disconnect();
        controller.scanDevices();
        closeAppDialogOf(card);
        if (MyApp *app = MyApp::instance(); app && app->topPage() == this)
            app->popPage();
    });
    openAppDialog(card);
}

void OperationPage::_showErrorDialog(const QString &message) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("error"));
    card->setTitle(QStringLiteral("Error"));
    card->setMessage(message);
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, [card] { closeAppDialogOf(card); });
    openAppDialog(card);
}

// --- series selection ----------------------------------------------------------

QString OperationPage::generateDefaultName(Quantity dataType) const {
    const QString &label = DataTypes::label(dataType);
    int count = 0;
    for (const auto &series : state.seriesList())
        count += series->dataType() == dataType ? 1 : 0;
    return count == 0 ? label : label + QLatin1Char(' ') + QString::number(count + 1);
}

void OperationPage::addNewSeries(Quantity dataType, const QString &name, const std::optional<DeviceEntry> &meter) {
    const std::uint32_t color = seriesColorAt(state.seriesCount());
    const QString lineName = nameOrDefault(dataType, name);
    logic.handleDataTypeSelection(dataType, lineName, color, meter);
}

QString OperationPage::nameOrDefault(Quantity dataType, const QString &typed) const {
    return typed.trimmed().isEmpty() ? generateDefaultName(dataType) : typed;
}

void OperationPage::openSeriesSelection(const QString &dialogName, bool offerMeters,
                                        std::function<void(DialogCard *, SeriesSelectionForm *)> onOk) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", dialogName);
    card->setTitle(QStringLiteral("Add Data Series"));
    card->setPreferredWidth(460);
    // The connected meter is chosen at first.
    const QList<DeviceEntry> meters = offerMeters ? state.deviceList() : QList<DeviceEntry>();
    const std::optional<DeviceEntry> &connected = state.currentDevice();
    const int chosen = connected ? int(std::max<qsizetype>(meters.indexOf(*connected), 0)) : 0;
    auto *form = new SeriesSelectionForm(state.allDataTypes(), meters, chosen);
    card->setContent(form);
    card->setInitialFocus(form->nameField());
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default,
                    [card, form, onOk = std::move(onOk)] { onOk(card, form); });
    connect(form->nameField(), &QLineEdit::returnPressed, card, [card] {
        if (!card->actions().isEmpty())
            card->actions().last()->click();
    });
    openAppDialog(card);
}

void OperationPage::_showDataTypeSelectionDialog() {
    openSeriesSelection(QStringLiteral("seriesSelection"), true, [this](DialogCard *card, SeriesSelectionForm *form) {
        const Quantity type = form->selectedType();
        if (!form->existingTypes().contains(type) && form->hasTwoTypes()) {
            _showClearDataConfirmation(type, nameOrDefault(type, form->typedName()), form->chosenMeter(),
                                       DialogLayer::of(card));
            return;
        }
        addNewSeries(type, form->typedName(), form->chosenMeter());
        closeAppDialogOf(card);
    });
}

void OperationPage::_showClearDataConfirmation(Quantity dataType, const QString &name,
                                               const std::optional<DeviceEntry> &meter, DialogLayer *selectionDialog) {
    const QString shownName = nameOrDefault(dataType, name);
    QPointer<DialogLayer> selection(selectionDialog);
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("clearDataConfirmation"));
    card->setTitle(QStringLiteral("Clear Existing Data"));
    card->setMessage(clearDataMessage(shownName, dataType));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card, selection] {
        closeAppDialogOf(card);
        closeAppDialog(selection);
    });
    card->addAction(QStringLiteral("Clear and Add"), DialogCard::ActionKind::Destructive,
                    [this, card, selection, dataType, name, meter] {
                        logic.clearAllDataAndSeries();
                        addNewSeries(dataType, name, meter);
                        closeAppDialogOf(card);
                        closeAppDialog(selection);
                    });
    openAppDialog(card);
}

// --- download history ------------------------------------------------------------

void OperationPage::showHistoryDialog() {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("history"));
    card->setTitle(QStringLiteral("Download History"));
    card->setPreferredWidth(720);
    auto *browser = new HistoryBrowser(logic.history());
    card->setContent(browser);
    card->setInitialFocus(browser->list());
    QPushButton *remove = card->addAction(QStringLiteral("Delete"), DialogCard::ActionKind::Destructive,
                                          [this, browser] { HistoryActions::askDelete(logic.history(), browser); });
    QPushButton *rename = card->addAction(QStringLiteral("Rename"), DialogCard::ActionKind::Normal,
                                          [this, browser] { HistoryActions::askName(logic.history(), browser); });
    QPushButton *send = card->addAction(QStringLiteral("Send to InfluxDB…"), DialogCard::ActionKind::Normal,
                                        [this, browser] {
                                            if (const std::optional<qint64> id = browser->selectedId())
                                                if (const auto item = logic.influx().historyItem(*id))
                                                    InfluxSendDialog::open(logic, {*item});
                                        });
    card->addAction(QStringLiteral("Close"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    QPushButton *add =
        card->addAction(QStringLiteral("Add to Chart"), DialogCard::ActionKind::Default, [this, card, browser] {
            if (const std::optional<qint64> id = browser->selectedId())
                askSeriesForHistory(*id, DialogLayer::of(card));
        });
    HistoryActions::enableWhileChosen(browser, {remove, rename, send, add}, card);
    connect(browser->list(), &QTreeWidget::itemActivated, card, [add] {
        if (add->isEnabled())
            add->click();
    });
    openAppDialog(card);
}

void OperationPage::askSeriesForHistory(qint64 id, DialogLayer *historyDialog) {
    QPointer<DialogLayer> history(historyDialog);
    openSeriesSelection(QStringLiteral("historySeries"), false,
                        [this, id, history](DialogCard *card, SeriesSelectionForm *form) {
                            const Quantity type = form->selectedType();
                            const QString name = nameOrDefault(type, form->typedName());
                            closeAppDialogOf(card);
                            if (logic.addFromHistory(id, type, name, seriesColorAt(state.seriesCount())))
                                closeAppDialog(history);
                        });
}

// --- sampling configuration and erase -------------------------------------------

void OperationPage::_showConfigureDialog() {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("sampleRate"));
    card->setTitle(QStringLiteral("Sample Rate Configuration"));
    card->setPreferredWidth(480);
    auto *picker = new SampleRatePicker(SamplingIntervals::toText(state.sampleRate()));
    card->setContent(picker);
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, [this, card, picker] {
        const QString value = picker->selectedRate();
        closeAppDialogOf(card);
        _showChangeSettingConfirmation(value);
    });
    openAppDialog(card);
}

void OperationPage::_showChangeSettingConfirmation(const QString &value) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("changeSetting"));
    card->setTitle(QStringLiteral("Change Setting"));
    card->setMessage(QStringLiteral("Changing the sample rate setting will erase all existing data."));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Destructive, [this, card, value] {
        OperationLogic &controller = logic;
        closeAppDialogOf(card);
        changeSampleRate(controller, value);
    });
    openAppDialog(card);
}

// "Success" only once the meter has taken the new rate; a refusal or a
// failure has been shown by the controller, and the stored rate stays.
QCoro::Task<> OperationPage::changeSampleRate(OperationLogic &logic, QString value) {
    const std::optional<SamplingInterval> interval = SamplingIntervals::fromText(value);
    if (!interval)
        co_return;
    // (awaited into a variable: g++ 12 mishandles a co_await inside a condition)
    const bool applied = co_await logic.applySampleRate(*interval);
    if (!applied)
        co_return;
    ScreenPlatform::instance().showNotification(
        QStringLiteral("Success"), QStringLiteral("Sample rate changed to ") + sampleRateConfirmationText(value),
        greenLook(1000));
}

void OperationPage::_showEraseConfirmationDialog() {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("eraseConfirmation"));
    card->setTitle(QStringLiteral("Warning"));
    card->setMessage(
        QStringLiteral("Are you sure want to erase the contents of the data-logger and rest the configuration."));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Default, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("Erase"), DialogCard::ActionKind::Destructive, [this, card] {
        closeAppDialogOf(card);
        eraseAfterRateChange(logic);
    });
    openAppDialog(card);
}

// The rate command starts first and the erase 100 ms later; each
// result is awaited, so the stored rate follows the meter and the user hears
// of the erase only once the meter has taken it. A failure is reported once,
// as the erase's: when the meter is gone both commands fail.
QCoro::Task<> OperationPage::eraseAfterRateChange(OperationLogic &logic) {
    QCoro::Task<bool> rate = logic.applySampleRate(SamplingInterval::Seconds1, false);
    co_await QCoro::sleepFor(100ms);
    const bool erased = co_await logic.eraseData();
    co_await rate;
    if (erased)
        ScreenPlatform::instance().showNotification(QStringLiteral("Tips"), QStringLiteral("Data erase command sent"),
                                                    greenLook(1000));
}

// --- chart image export ------------------------------------------------------------

QCoro::Task<> OperationPage::_saveChartAsPNG() {
    QPointer<OperationPage> self(this);
    QPointer<DialogLayer> progress;
    auto closeProgress = [&progress] {
        if (progress)
            closeAppDialog(progress);
    };
    try {
        auto *card = new ProgressCard(QStringLiteral("Capturing chart image..."));
        card->setProperty("dialogName", QStringLiteral("captureProgress"));
        progress = openAppDialog(card, false);
        co_await QCoro::sleepFor(100ms);
        std::optional<QByteArray> png;
        if (self)
            png = co_await self->chartCapture.capture(2.0);
        if (!self) {
            closeProgress();
            co_return;
        }
        closeProgress();
        if (!png || png->isEmpty()) {
            self->_showErrorDialog(QStringLiteral("Failed to capture chart image"));
            co_return;
        }
        const QString suggestedName =
            QStringLiteral("chart_") + QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".png");
        // (gcc 12 cannot compile a braced QStringList inside this coroutine.)
        const QStringList extensions(QStringLiteral("png"));
        const std::optional<QString> path = co_await ScreenPlatform::instance().saveFileDialog(
            QStringLiteral("Save Chart Image"), suggestedName, extensions, *png);
        if (!path)
            co_return;
        if (!path->startsWith(QLatin1String("content://"))) {
            // Replaces the whole file, or leaves it as it was.
            const SaveFile::Result written = SaveFile::writeFileSafely(*path, *png);
            if (!written)
                throw std::runtime_error(written.error.toStdString());
        }
        ScreenPlatform::instance().showNotification(QStringLiteral("Success"),
                                                    QStringLiteral("Chart saved successfully"), greenLook());
    } catch (const std::exception &error) {
        closeProgress();
        if (self)
            self->_showErrorDialog(QStringLiteral("Failed to save chart: ") + QString::fromStdString(error.what()));
    }
}
