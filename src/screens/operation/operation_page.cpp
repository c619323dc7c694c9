// SPDX-License-Identifier: MIT
#include "screens/operation/operation_page.h"

#include "chart/chart_view_state.h"
#include "meter/meter_directory.h"
#include "operation/operation_logic.h"
#include "screens/operation/history_dialog.h"
#include "screens/operation/influx_send_dialog.h"
#include "screens/operation/meter_setting_dialogs.h"
#include "screens/operation/operation_panel.h"
#include "screens/operation/series_dialogs.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/icons.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/theme.h"
#include "screens/shell/title_bar.h"
#include "screens/widgets/chart_panel.h"
#include "screens/widgets/chart_statistics_panel.h"
#include "screens/widgets/note_dialogs.h"
#include "screens/chart/chart_card.h"
#include "screens/chart/chart_surface.h"

#include <QBoxLayout>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QMenu>
#include <QPixmapCache>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>

#include <chrono>
#include <functional>
#include <limits>

using namespace std::chrono_literals;

// Ties an OperationLogic to a chart, a panel of buttons and a File menu, turning clicks and keys
// into calls on the logic or into dialogs that ask first. The constructor builds the lasting
// widgets once; applyLayout builds the panel, and builds it anew when the window crosses a width
// threshold, so what must survive that is kept in the page. The chart has to exist before the
// panel, the notes and the chart keys, which use it. Spans and note times go out together with
// shownPlacement, because they are positions on the axis as the chart places the series at that
// moment.
OperationPage::OperationPage(OperationLogic &controller, MeterDirectory &directory, QWidget *parent)
    : QWidget(parent), logic(controller), state(controller.state), meters(directory) {
    setObjectName(QStringLiteral("operationPage"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new TitleBar(QStringLiteral("Analyze"), this);
    QToolButton *back = bar->addLeadingIconButton(QStringLiteral("arrow_back"), QString());
    back->setObjectName(QStringLiteral("backButton"));
    connect(back, &QToolButton::clicked, this, &OperationPage::askToLeave);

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
    // Both watches refresh the same label, since whether a name is shared depends on the current
    // meter and on the list.
    _currentDeviceWatch = meters.currentDevice.subscribe([this](const auto &) { showMeterIdentity(); });
    _deviceListWatch = meters.deviceList.subscribe([this](const auto &) { showMeterIdentity(); });
    showMeterIdentity();

    _fileMenu = new FileMenu(this);
    connect(_fileMenu, &QMenu::aboutToShow, this, &OperationPage::offerFileActions);
    // The menu shows the keys; the page, while it is shown, takes them. A key
    // never acts behind an open dialog (see chooseFileAction).
    addActions(_fileMenu->entriesWithKeys());
    connect(_fileMenu, &FileMenu::chosen, this, &OperationPage::chooseFileAction);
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
    _chart = new ChartPanel(state, _chartHolder);
    holderLayout->addWidget(_chart, 1);
    _notesWatch = logic.notes().notes.subscribe([this](const SeriesNotes &) { showNotes(); });
    // After a rebuild the chart may draw on another surface, so the notes are handed over again;
    // showNotes finds out whether the surface is new.
    connect(&state, &OperationState::rebuildRequested, this, &OperationPage::showNotes);
    // Beside the chart, the statistics of the narrow layout (whose panel is a
    // row of buttons); shown while they are open.
    _sideStatistics = new QScrollArea(_chartHolder);
    _sideStatistics->setObjectName(QStringLiteral("sideStatistics"));
    _sideStatistics->setFrameShape(QFrame::NoFrame);
    _sideStatistics->setWidgetResizable(true);
    _sideStatistics->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _sideStatistics->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _sideStatistics->viewport()->setAutoFillBackground(false);
    // As wide as the panel itself is in the wide layout, where the statistics are part of it.
    _sideStatistics->setFixedWidth(OperationPanel::kSideWidth);
    // Stays hidden until a row-shaped panel fills it and sets its visibility.
    _sideStatistics->hide();
    holderLayout->addWidget(_sideStatistics);
    chartCapture.bind(_chart);
    _body->addWidget(_chartHolder, 1);
    column->addWidget(body, 1);

    // The first call builds a panel whatever the width, because _laidOut is still false. Until the
    // page sits in a window of its own size class this may be the wide shape; resizeEvent corrects
    // it.
    applyLayout();
    addChartKeys();
}

OperationPage::~OperationPage() {
    // The flag belongs to the logic, which is only referenced here and lives on; left set, it
    // would still say "no meter" after the page is gone.
    logic.setChartWithoutMeter(false);
    // The style keeps pictures of buttons, frames and headers keyed by the
    // palettes of the widgets they were drawn for; the style sheet gives the
    // page's widgets palettes of their own, which die with it. Their pictures
    // would never be drawn again but would stay until the cache is full, a
    // page's worth each time a meter is visited.
    QPixmapCache::clear();
}

// The chart alone, without the side statistics that share its holder.
QWidget *OperationPage::chartRegion() const {
    return _chart;
}

// Replaced by applyLayout when the shape changes, so the pointer should be fetched again rather
// than kept.
QWidget *OperationPage::operationPanel() const {
    return _panel;
}

// Null while there is no panel. A new panel builds new statistics, so this pointer too is good
// only until the next change of layout.
ChartStatisticsPanel *OperationPage::statisticsPanel() const {
    return _panel ? _panel->statistics() : nullptr;
}

// With no AppShell, being visible is enough. With one, the page must also be its top page and have
// no dialog open over it.
bool OperationPage::acceptsPageKeys() const {
    const AppShell *app = AppShell::instance();
    return isVisible() && (!app || (app->topPage() == this && !app->dialogs().isOpen()));
}

// The keys go through one helper, which puts the acceptsPageKeys test in front of the action; a
// key added by another route would need that test itself.
void OperationPage::addChartKeys() {
    const auto bind = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *shortcut = new QShortcut(keys, this);
        // Fires whichever widget of the window has the focus, which is why the callback below has
        // to check that the page may act.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, action = std::move(action)] {
            if (acceptsPageKeys())
                action();
        });
    };
    bind(QKeySequence(Qt::Key_Home), [this] { _chart->resetView(); });
    bind(QKeySequence(Qt::Key_Left), [this] { _chart->moveActiveMarker(-1); });
    bind(QKeySequence(Qt::Key_Right), [this] { _chart->moveActiveMarker(1); });
    bind(QKeySequence(Qt::Key_Delete), [this] { _chart->viewState()->clearMarkers(); });
    bind(QKeySequence(Qt::Key_N), [this] { addNoteByKey(); });
}

// --- notes -------------------------------------------------------------------

void OperationPage::showNotes() {
    // Without a card there is nothing to draw on. The notes stay in the logic and are read again
    // at the next change of notes or rebuild.
    ChartCard *card = _chart->chart();
    if (!card)
        return;
    ChartSurface *surface = card->surface();
    // On the clock a note sits where its series is placed.
    QPointer<ChartViewState> view = _chart->viewState();
    // The surface gets the notes and a function that turns a time within a series into a position
    // on the axis. The function looks up the placement when it is called, so it follows later
    // changes of placement.
    surface->setNotes(logic.notes().notes(),
                      [view](const ChartSeries &series, double seconds) -> std::optional<double> {
                          // The surface may call this after the view state is gone; the QPointer
                          // is then null and the time is used as it stands.
                          if (!view)
                              return seconds;
                          const std::optional<std::int64_t> offset = view->currentPlacement().offsetOf(series);
                          // A series without an offset in the current placement has no position on
                          // this axis, so none is given for its note.
                          if (!offset)
                              return std::nullopt;
                          // For example, a note at 12.5 in a series placed at offset 3600 lands at
                          // 3612.5.
                          return seconds + double(*offset);
                      });
    // The notes above are handed over on each call, but the signal is connected once per surface.
    // A second connection would open the context menu twice for one right click.
    if (_notedSurface == surface)
        return;
    _notedSurface = surface;
    connect(surface, &ChartSurface::contextMenuRequested, this, &OperationPage::offerNoteMenu);
}

// The time is the position that was clicked on the plot's axis. The menu can live on the stack
// because exec returns only after it closes, and a chosen action has run by then.
void OperationPage::offerNoteMenu(double time, const QPoint &globalPos) {
    const ChartViewState *view = _chart->viewState();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("chartContextMenu"));
    menu.addAction(QStringLiteral("Add note…"), this, [this, time] { NoteDialogs::askNewNote(logic, shownPlacement(), time); });
    // The second entry exists only with both markers placed; that is what allows its callback to
    // dereference them.
    if (view && view->marker(0) && view->marker(1))
        menu.addAction(QStringLiteral("Add note between markers…"), this, [this, view] {
            NoteDialogs::askNewNote(logic, shownPlacement(), *view->marker(0), *view->marker(1));
        });
    menu.exec(globalPos);
}

void OperationPage::addNoteByKey() {
    const ChartViewState *view = _chart->viewState();
    ChartCard *card = _chart->chart();
    if (!view || !card)
        return;
    // At marker A, between the markers when both are placed, else at the
    // middle of the view.
    if (view->marker(0) && view->marker(1))
        NoteDialogs::askNewNote(logic, shownPlacement(), *view->marker(0), *view->marker(1));
    else if (view->marker(0))
        NoteDialogs::askNewNote(logic, shownPlacement(), *view->marker(0));
    else {
        // Also reached when only marker B is placed, since the branches above need marker A. A
        // view from 10 to 30 puts the note at 20.
        const AxisRange shown = card->surface()->shownRange();
        NoteDialogs::askNewNote(logic, shownPlacement(), (shown.min + shown.max) / 2);
    }
}

// --- layout ----------------------------------------------------------------

void OperationPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Runs on each resize, which is cheap: applyLayout returns early unless the shape or the
    // number of button columns changes.
    applyLayout();
}

// A window narrower than kWideLayoutMinWidth stacks the chart over a row of
// buttons; a wider one has the panel as a column right of the chart.
void OperationPage::applyLayout() {
    const QWidget *win = window();
    // A page that is its own window has no shell around it to measure, and takes the wide layout
    // at whatever width.
    const bool standalone = !win || win == this;
    const bool compact = !standalone && win->width() < kWideLayoutMinWidth;
    // At a window width of 1000 the panel is a column; at 800 it is a row of four buttons; at 650
    // it is a row of two by two.
    const int columns = !standalone && win->width() < kFourButtonRowMinWidth ? 2 : 4;
    // The column count matters only in the row shape. Going from 800 to 650 builds a new panel,
    // going from 1000 to 1200 does not.
    if (_laidOut && compact == _compact && (!compact || columns == _buttonColumns))
        return;
    _laidOut = true;
    _compact = compact;
    _buttonColumns = columns;
    if (_panel) {
        // deleteLater keeps the old panel alive until control is back in the event loop, so it is
        // taken out of the layout and hidden first; otherwise it would stand beside its successor
        // for a while.
        _body->removeWidget(_panel);
        _panel->hide();
        _panel->deleteLater();
    }
    // The chart comes first in the layout, so this one switch puts the panel below it or to its
    // right.
    _body->setDirection(compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    _panel = new OperationPanel(compact ? OperationPanel::Shape::Row : OperationPanel::Shape::Column, columns, logic,
                                _chart->viewState(), _sideStatistics, _statisticsExpanded, _chartHolder->parentWidget());
    // Remembered in the page, because the next panel starts from this value and the present one is
    // thrown away.
    connect(_panel, &OperationPanel::statisticsExpandedChanged, this, [this](bool on) { _statisticsExpanded = on; });
    // The panel only reports these three requests; the page opens the dialogs. The connections
    // belong to this panel and are made again for each new one.
    connect(_panel, &OperationPanel::addDataRequested, this, [this] { SeriesDialogs::askNewSeries(logic, meters); });
    connect(_panel, &OperationPanel::configureRequested, this, [this] { MeterSettingDialogs::askSampleRate(logic); });
    connect(_panel, &OperationPanel::eraseRequested, this, [this] { MeterSettingDialogs::askErase(logic); });
    _body->addWidget(_panel, 0);
}

// --- title bar ---------------------------------------------------------------

std::optional<TimeSpan> OperationPage::visibleSpan() const {
    const ChartViewState *view = _chart->viewState();
    if (view && view->window())
        return TimeSpan{view->window()->min, view->window()->max};
    // Infinite ends take in all times without a look at the data. The result therefore holds a
    // span in both cases, zoomed or not.
    constexpr double kAll = std::numeric_limits<double>::infinity();
    return TimeSpan{-kAll, kAll};
}

// Worked out from the series list at the time of the call, so callers ask when they act instead of
// keeping an old answer. Without a view state there is no placement.
std::optional<SeriesPlacement> OperationPage::shownPlacement() const {
    ChartViewState *view = _chart->viewState();
    if (!view)
        return std::nullopt;
    return view->placement(state.seriesList());
}

std::optional<TimeSpan> OperationPage::markerSpan() const {
    const ChartViewState *view = _chart->viewState();
    if (!view || !view->marker(0) || !view->marker(1))
        return std::nullopt;
    const auto [from, to] = std::minmax(*view->marker(0), *view->marker(1));
    return TimeSpan{from, to};
}

// Just before the menu shows: a range entry is off, with the reason as its
// tip, while its range holds no record.
void OperationPage::offerFileActions() {
    // Gives the reason for refusing a range, or an empty text when the range can be exported. A
    // missing span is answered with the caller's own text, before the logic is asked about
    // records.
    const auto rangeRefusal = [this](const std::optional<TimeSpan> &span, const QString &without) {
        if (!span)
            return without;
        return logic.holdsRecords(*span, shownPlacement()) ? QString() : QStringLiteral("No records in that range");
    };
    // visibleSpan gives a span in each case, so the fallback text passed here is not used.
    _fileMenu->offer(FileAction::ExportVisibleRange, rangeRefusal(visibleSpan(), QString()));
    _fileMenu->offer(FileAction::ExportBetweenMarkers,
                     rangeRefusal(markerSpan(), QStringLiteral("Place markers A and B on the chart first")));
    // Needs a valid series, and stays off while an earlier send is still running.
    _fileMenu->entry(FileAction::SendToInflux)->setEnabled(state.hasValidSeries() && !logic.influx().sending());
}

void OperationPage::openFileMenu() {
    // The menu is not shown yet, so its size hint stands in for its width.
    const QSize menuSize = _fileMenu->sizeHint();
    const QPoint anchor =
        _fileButton->mapToGlobal(QPoint(_fileButton->width() - menuSize.width(), _fileButton->height() + 8));
    // Lines up the right edges of menu and button: with a button 90 wide and a menu 240 wide, the
    // menu starts 150 to the left of the button. Showing it triggers offerFileActions, which
    // brings the entries up to date.
    _fileMenu->popup(anchor);
}

void OperationPage::chooseFileAction(FileAction action) {
    // The menu itself cannot be reached under a dialog, but its keys can:
    // like the chart's keys, they act only on the page on top with no dialog over it.
    if (!acceptsPageKeys())
        return;
    // A key or a stale menu may ask for a range that holds nothing: the
    // document says so.
    const auto exportRange = [this](const std::optional<TimeSpan> &span) {
        // Without a span, as when the markers' key is pressed before both are placed, nothing
        // happens.
        if (span)
            logic.exportSeries({ExportFormat::Csv, span, shownPlacement()});
    };
    switch (action) {
    case FileAction::OpenCsv:
        logic.openCsvFile(&seriesColorAt);
        return;
    case FileAction::ExportCsv:
        logic.showShareDialog();
        return;
    case FileAction::ExportVisibleRange:
        exportRange(visibleSpan());
        return;
    case FileAction::ExportBetweenMarkers:
        exportRange(markerSpan());
        return;
    case FileAction::ExportSigrok:
        // Neither a span nor a placement is passed: unlike the two range entries, this one does
        // not depend on the view or the markers.
        logic.exportSeries({ExportFormat::Sigrok, std::nullopt, std::nullopt});
        return;
    case FileAction::SendToInflux:
        InfluxSendDialog::open(logic, logic.influx().chartItems());
        return;
    case FileAction::SaveChartImage:
        // The returned task is not awaited. The coroutine starts at once, and goes on by itself
        // after this call has returned.
        saveChartImage();
        return;
    case FileAction::DownloadHistory:
        HistoryDialog::open(logic);
        return;
    }
}

void OperationPage::showMeterIdentity() {
    // This case comes first and shows its text whatever the directory lists.
    if (state.chartWithoutMeter()) {
        _meterLabel->setText(QStringLiteral("No meter connected"));
        _meterLabel->show();
        return;
    }
    const std::optional<DeviceEntry> &meter = meters.currentDevice();
    // The name is compared only if there is a current meter. A name that no other listed meter has
    // needs no serial number to tell it apart, and the label is hidden.
    const bool shared = meter && nameIsShared(*meter, meters.deviceList());
    _meterLabel->setText(shared ? meter->productName + QStringLiteral(" · ") + serialNumberText(meter->serialNumber)
                                : QString());
    _meterLabel->setVisible(shared);
}

void OperationPage::askToLeave() {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("exitConfirmation"));
    card->setTitle(QStringLiteral("Exit Confirmation"));
    card->setMessage(QStringLiteral("Are you sure you want to exit the Energy Monitor?"));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Default, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("Exit"), DialogCard::ActionKind::Destructive, [this, card] {
        // The steps below go through the logic directly and no longer read the page's member.
        OperationLogic &controller = logic;
        // Cleared first, so that clearing, disconnecting and scanning already run with the flag
        // off.
        controller.setChartWithoutMeter(false);
        controller.clearAllDataAndSeries();
        // The scan comes after the disconnect, so it is asked for once the meter has been let go.
        controller.disconnect();
        controller.scanDevices();
        closeAppDialogOf(card);
        // The page is popped only if it is still on top; an unconditional pop could remove some
        // other page. The dialog is closed before that.
        if (AppShell *app = AppShell::instance(); app && app->topPage() == this)
            app->popPage();
    });
    openAppDialog(card);
}

void OperationPage::showErrorDialog(const QString &message) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("error"));
    card->setTitle(QStringLiteral("Error"));
    card->setMessage(message);
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, [card] { closeAppDialogOf(card); });
    openAppDialog(card);
}

// --- chart image ---------------------------------------------------------------

QCoro::Task<> OperationPage::saveChartImage() {
    // The page can be destroyed during either wait below, so after a wait it is reached only
    // through this pointer, and only once it has been tested.
    QPointer<OperationPage> self(this);
    OperationLogic &controller = logic;
    auto *card = new ProgressCard(QStringLiteral("Capturing chart image..."));
    card->setProperty("dialogName", QStringLiteral("captureProgress"));
    // Held weakly as well, since the layer may be gone by the time the capture ends.
    QPointer<DialogLayer> progress = openAppDialog(card, false);
    // Gives control back to the event loop, so the progress card can be painted before the capture
    // starts.
    co_await QCoro::sleepFor(100ms);
    std::optional<QByteArray> png;
    // If the page went away during the pause, the capture is skipped and png stays without a
    // value.
    if (self)
        png = co_await self->chartCapture.capture(2.0);
    // Done before the test for the page, because the card would otherwise stay on screen when the
    // page has gone.
    if (progress)
        closeAppDialog(progress);
    if (!self)
        co_return;
    // A capture without a result and one with no bytes are reported alike, and nothing is handed
    // on to be saved.
    if (!png || png->isEmpty()) {
        self->showErrorDialog(QStringLiteral("Failed to capture chart image"));
        co_return;
    }
    co_await controller.exportChartImage(*png);
}
