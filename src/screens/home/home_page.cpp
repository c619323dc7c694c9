// SPDX-License-Identifier: MIT
#include "screens/home/home_page.h"

#include "workflows/meter_collector.h"
#include "screens/home/download_all_flow.h"
#include "screens/shell/theme.h"

#include "meter/meter_directory.h"
#include "operation/operation_logic.h"
#include "screens/operation/history_actions.h"
#include "screens/operation/history_browser.h"
#include "screens/operation/series_dialogs.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/icons.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/screen_platform.h"
#include "screens/shell/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// --- DeviceCard --------------------------------------------------------------

DeviceCard::DeviceCard(const DeviceEntry &device, bool showSerial, bool showPort, QWidget *parent,
                       const QDateTime &lastCollected)
    : QFrame(parent), _device(device) {
    // The style rules below select the card by this name, so the two have to change together.
    setObjectName(QStringLiteral("deviceCard"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    // Takes focus by Tab as well as by click, which lets keyPressEvent open the card without a
    // mouse.
    setFocusPolicy(Qt::StrongFocus);
    // QLabel is itself a QFrame, so the rules name the card; a bare QFrame rule would also match
    // the labels inside it.
    setStyleSheet(QStringLiteral("QFrame#deviceCard { background: palette(base); border: 1px solid rgba(0, 0, 0, 0.08);"
                                 " border-radius: 12px; }"
                                 "QFrame#deviceCard:hover { background: %1; border-color: %2; }"
                                 "QFrame#deviceCard:focus { border-color: %3; }"
                                 "QLabel { background: transparent; border: none; }")
                      .arg(Theme::css(Theme::withAlpha(Theme::primary, 0.06)),
                           Theme::css(Theme::withAlpha(Theme::primary, 0.35)), Theme::css(Theme::primary)));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 16, 14);
    row->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *name = new QLabel(displayName(device), this);
    name->setObjectName(QStringLiteral("productName"));
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.15);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    // Measured after setFont, so that the height fits the enlarged font and not the default one.
    name->setMinimumHeight(name->fontMetrics().height());
    auto *pid = new QLabel(productIdText(device.productId), this);
    pid->setObjectName(QStringLiteral("productId"));
    pid->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMedium)));
    texts->addWidget(name);
    texts->addWidget(pid);
    if (showSerial) {
        auto *serial = new QLabel(serialNumberText(device.serialNumber), this);
        serial->setObjectName(QStringLiteral("serialNumber"));
        serial->setTextFormat(Qt::PlainText);
        serial->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMedium)));
        texts->addWidget(serial);
    }
    if (showPort) {
        auto *port = new QLabel(QStringLiteral("Port: ") + pathLastPart(device.path), this);
        port->setObjectName(QStringLiteral("port"));
        port->setTextFormat(Qt::PlainText);
        port->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMedium)));
        texts->addWidget(port);
    }
    // An invalid time means that no kept download is known, and the card then has no such line.
    if (lastCollected.isValid()) {
        // The locale is fixed, so the month name stays English whatever the system language; the
        // time is shown in the computer's own time zone.
        auto *collected = new QLabel(
            QStringLiteral("Last collected: ") + QLocale(QLocale::English, QLocale::UnitedStates)
                                                      .toString(lastCollected.toLocalTime(), QStringLiteral("d MMM yyyy, HH:mm")),
            this);
        collected->setObjectName(QStringLiteral("lastCollected"));
        collected->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMuted)));
        texts->addWidget(collected);
    }
    row->addLayout(texts, 1);
    auto *arrow = new QLabel(this);
    arrow->setPixmap(Icons::pixmap(QStringLiteral("chevron_right"), Theme::textMuted, 20));
    row->addWidget(arrow);
}

// Only remembers that the left button went down here; the release decides whether it was a click.
// Accepting the event keeps it from passing on to the parent widget.
void DeviceCard::mousePressEvent(QMouseEvent *event) {
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DeviceCard::mouseReleaseEvent(QMouseEvent *event) {
    // Both press and release must be of the left button, and the release must fall inside the
    // card: pressing here and dragging off before letting go does nothing.
    const bool isClick = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    // Emitted last, with the pressed state already reset, so that whatever the click sets off
    // finds the card ready for the next press.
    if (isClick)
        emit clicked();
}

// Makes the keyboard equal to a click; other keys go to the base class. A held key repeats and
// emits again, but HomePage::connectTo ignores the repeats while a connect is running.
void DeviceCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

// --- HomePage ----------------------------------------------------------------

HomePage::HomePage(OperationLogic &controller, MeterDirectory &directory, QWidget *parent)
    : QWidget(parent), logic(controller), meters(directory) {
    setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new TitleBar(QStringLiteral("Device List"), this);
    QToolButton *refresh = bar->addIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    // The click does not rebuild the list itself; the cards are redrawn when deviceList reports a
    // change, through the subscription at the end of this constructor.
    connect(refresh, &QToolButton::clicked, this, [this] { logic.scanDevices(); });
    _downloadAll = bar->addIconButton(QStringLiteral("download"), QStringLiteral("Download all"));
    _downloadAll->setObjectName(QStringLiteral("downloadAllButton"));
    _downloadAll->setAccessibleName(QStringLiteral("Download all"));
    connect(_downloadAll, &QToolButton::clicked, this, [this] {
        // A running connect ends by pushing the operation route, and so does Download all;
        // refusing here keeps the two from both opening that page.
        if (!_connecting)
            DownloadAllFlow::ask(logic, meters.deviceList());
    });
    layout->addWidget(bar);

    _body = new QStackedWidget(this);
    _emptyLabel = new QLabel(QStringLiteral("Unknow device"), _body);
    _emptyLabel->setObjectName(QStringLiteral("emptyDeviceList"));
    _emptyLabel->setAlignment(Qt::AlignCenter);
    QFont emptyFont = _emptyLabel->font();
    emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.15);
    _emptyLabel->setFont(emptyFont);
    _emptyLabel->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMuted)));
    _body->addWidget(_emptyLabel);

    auto *scroll = new QScrollArea(_body);
    scroll->setObjectName(QStringLiteral("deviceListScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    _listHolder = new QWidget;
    _listHolder->setObjectName(QStringLiteral("deviceList"));
    _listLayout = new QVBoxLayout(_listHolder);
    _listLayout->setContentsMargins(16, 16, 16, 16);
    _listLayout->setSpacing(10);
    scroll->setWidget(_listHolder);
    // Becomes index 1 of the stack, after the empty label at 0. buildDeviceList selects it by that
    // number, so the order of the two addWidget calls matters.
    _body->addWidget(scroll);
    // The stretch gives spare height to the device list; the recent downloads below take only what
    // they need.
    layout->addWidget(_body, 1);

    // The history opens its database: after the first frame, so that the
    // device list shows at once.
    _recent = new QFrame(this);
    _recent->setObjectName(QStringLiteral("recentDownloads"));
    _recent->setAttribute(Qt::WA_StyledBackground);
    _recent->setStyleSheet(QStringLiteral("QFrame#recentDownloads { background: %1; border-top: 1px solid %2; }")
                               .arg(Theme::css(Theme::panel), Theme::css(Theme::divider)));
    layout->addWidget(_recent);
    // The page may be destroyed before the frame is drawn; the guarded pointer is then null and
    // the callback does nothing.
    QPointer<HomePage> self(this);
    ScreenPlatform::instance().afterNextFrame([self] {
        if (self)
            self->buildRecentDownloads();
    });

    // Comes last because buildDeviceList uses the download button, the stack and the list layout
    // made above.
    _deviceListSubscription = meters.deviceList.subscribe([this](const auto &) { buildDeviceList(); });
    // Shows the meters already known, without waiting for the list to change.
    buildDeviceList();
}

void HomePage::buildRecentDownloads() {
    // The browser doubles as the mark that this section is built; a second call would otherwise
    // add a second set of widgets.
    if (_history)
        return;
    auto *column = new QVBoxLayout(_recent);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto *heading = new QLabel(QStringLiteral("Recent Downloads"), _recent);
    heading->setObjectName(QStringLiteral("recentDownloadsHeading"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    column->addWidget(heading);
    _history = new HistoryBrowser(logic.history(), _recent);
    _history->list()->setMinimumHeight(130);
    _history->list()->setMaximumHeight(220);
    column->addWidget(_history);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    // Adds each button to the row as it is made, so the calls below set the order from left to
    // right; the stretch before them pushes the row to the right edge.
    const auto button = [this, buttons](const QString &label, const char *name, DialogCard::ActionKind kind) {
        auto *b = new QPushButton(label, _recent);
        b->setObjectName(QLatin1String(name));
        DialogCard::styleActionButton(b, kind);
        buttons->addWidget(b);
        return b;
    };
    QPushButton *remove = button(QStringLiteral("Delete"), "deleteDownloadButton", DialogCard::ActionKind::Destructive);
    QPushButton *rename = button(QStringLiteral("Rename"), "renameDownloadButton", DialogCard::ActionKind::Normal);
    QPushButton *open = button(QStringLiteral("Open on Chart"), "openDownloadButton", DialogCard::ActionKind::Default);
    open->setToolTip(QStringLiteral("Show this download on the chart, with no meter connected"));
    column->addLayout(buttons);
    connect(remove, &QPushButton::clicked, this, [this] { HistoryActions::askDelete(logic.history(), _history); });
    connect(rename, &QPushButton::clicked, this, [this] { HistoryActions::askName(logic.history(), _history); });
    connect(open, &QPushButton::clicked, this, &HomePage::openOnChart);
    // Activating a row, by double-click or Enter depending on the platform, takes the same path as
    // the button.
    connect(_history->list(), &QTreeWidget::itemActivated, this, &HomePage::openOnChart);
    HistoryActions::enableWhileChosen(_history, {remove, rename, open}, this);
    // Tab goes from the list to Open first and to Delete last, the reverse of the order on screen,
    // so the destructive button is the furthest away.
    setTabOrder(_history->list(), open);
    setTabOrder(open, rename);
    setTabOrder(rename, remove);
}

void HomePage::openOnChart() {
    AppShell *app = AppShell::instance();
    const std::optional<qint64> id = _history ? _history->selectedId() : std::nullopt;
    // Ends quietly when there is no shell, nothing is chosen, or a connect is running that may
    // push the same route. The check of the top page drops a repeated activation: after the first
    // one has pushed the operation page, this page is no longer on top.
    if (!app || !id || _connecting || app->topPage() != this)
        return;
    logic.setChartWithoutMeter(true);
    app->pushRoute(QStringLiteral("/operation"));
    SeriesDialogs::askSeriesForHistory(logic, *id, nullptr);
}

// Rebuilds the whole list instead of comparing old and new: it empties the layout, shows the empty
// label when there are no meters, and otherwise makes one card per meter with the details needed
// to tell it from the others.
void HomePage::buildDeviceList() {
    // Takes items from the front until none is left. The stretch at the end is an item too, but
    // has no widget.
    while (QLayoutItem *item = _listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop, so the old card is hidden now; otherwise it could
            // still show among the new ones. The delay also lets a card finish its own click
            // handler if that led to the rebuild.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it does not delete the widget.
        delete item;
    }
    const auto &devices = meters.deviceList();
    _downloadAll->setEnabled(!devices.isEmpty());
    if (devices.isEmpty()) {
        _body->setCurrentWidget(_emptyLabel);
        return;
    }
    for (const DeviceEntry &device : devices) {
        // Two meters of one name show their serial numbers; two that also
        // share the serial number show their ports.
        const bool sameName = nameIsShared(device, devices);
        // A meter without a name shows its serial number, as named ones do
        // where a name is shared.
        const bool unnamedWithSerial =
            device.productName.trimmed().isEmpty() && !device.serialNumber.trimmed().isEmpty();
        // When the history last kept a download of it: read where the
        // collector keeps it, by its key.
        const QString key = MeterCollector::meterKey(device, devices);
        const HistoryResult<std::optional<HistoryEntry>> latest =
            logic.history().withDatabase([&key](DownloadHistory &db) { return db.latestOf(key); });
        // Two checks: the first that the database could be read, the second that it holds an entry
        // for this key. If either fails the time stays invalid, and the card is still made,
        // without the line.
        const QDateTime lastCollected = latest && latest.value() ? latest.value()->time : QDateTime();
        // Meters A/111, A/222 and B/333 give serial numbers on the first two and none on the
        // third. With A/111 twice, both show the serial number and the port.
        auto *card = new DeviceCard(device, sameName || unnamedWithSerial, sameName && serialIsShared(device, devices),
                                    _listHolder, lastCollected);
        // The entry is captured by value, as the list may have been replaced by the time of the
        // click. The returned task is dropped; the coroutine runs on by itself.
        connect(card, &DeviceCard::clicked, this, [this, device] { connectTo(device); });
        _listLayout->addWidget(card);
    }
    // Keeps a short list at the top instead of spreading the cards over the height.
    _listLayout->addStretch();
    _body->setCurrentIndex(1);
}

// The entry is taken by value because a coroutine's reference parameter could dangle once it is
// suspended. The page itself may also be destroyed during the wait, so nothing after it uses
// members without checking first.
QCoro::Task<> HomePage::connectTo(DeviceEntry device) {
    // A second click while the first connect is still running would push a
    // second operation page.
    if (_connecting)
        co_return;
    // Also read by openOnChart and the Download all button, which stay out of the way until the
    // connect has ended.
    _connecting = true;
    QPointer<HomePage> self(this);
    // Taken from the page before the wait, so that the code after it can use them even if the page
    // is gone.
    OperationLogic &controller = logic;
    const MeterDirectory &directory = meters;
    const MeterStatus connected = co_await controller.connectDevice(std::move(device));
    // Reset on success and failure alike; a flag left set would block each later connect from this
    // page.
    if (self)
        self->_connecting = false;
    // A failure has been shown, with its cause, by the controller.
    if (connected && directory.isConnected()) {
        // Needs only the shell, not this page, so the route opens even if the page was destroyed
        // meanwhile.
        if (AppShell *app = AppShell::instance())
            app->pushRoute(QStringLiteral("/operation"));
    }
}
