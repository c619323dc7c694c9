// SPDX-License-Identifier: MIT
#include "screens/home/home_page.h"
#include "screens/shell/theme.h"

#include "operation/operation_logic.h"
#include "screens/operation/operation_page.h"
#include "screens/shell/icons.h"
#include "screens/shell/my_app.h"
#include "screens/shell/screen_platform.h"
#include "screens/shell/shared_logic.h"
#include "screens/shell/title_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// --- DeviceCard --------------------------------------------------------------

DeviceCard::DeviceCard(const DeviceEntry &device, bool showSerial, QWidget *parent)
    : QFrame(parent), _device(device) {
    setObjectName(QStringLiteral("deviceCard"));
    setAttribute(Qt::WA_StyledBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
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
    auto *name = new QLabel(device.productName, this);
    name->setObjectName(QStringLiteral("productName"));
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.15);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    name->setMinimumHeight(name->fontMetrics().height());
    auto *pid = new QLabel(HomePage::productIdText(device.productId), this);
    pid->setObjectName(QStringLiteral("productId"));
    pid->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMedium)));
    texts->addWidget(name);
    texts->addWidget(pid);
    if (showSerial) {
        auto *serial = new QLabel(HomePage::serialText(device.serialNumber), this);
        serial->setObjectName(QStringLiteral("serialNumber"));
        serial->setTextFormat(Qt::PlainText);
        serial->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMedium)));
        texts->addWidget(serial);
    }
    row->addLayout(texts, 1);
    auto *arrow = new QLabel(this);
    arrow->setPixmap(Icons::pixmap(QStringLiteral("chevron_right"), Theme::textMuted, 20));
    row->addWidget(arrow);
}

void DeviceCard::mousePressEvent(QMouseEvent *event) {
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void DeviceCard::mouseReleaseEvent(QMouseEvent *event) {
    const bool tap = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    _pressed = false;
    event->accept();
    if (tap)
        emit clicked();
}

void DeviceCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        emit clicked();
        return;
    }
    QFrame::keyPressEvent(event);
}

// --- HomePage ----------------------------------------------------------------

HomePage::HomePage(QWidget *parent) : QWidget(parent), logic(registerOperationLogic()) {
    setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *bar = new TitleBar(QStringLiteral("Device List"), this);
    QToolButton *refresh = bar->addIconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(refresh, &QToolButton::clicked, this, [this] { logic.scanDevices(); });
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
    _body->addWidget(scroll);
    layout->addWidget(_body, 1);

    _deviceListSubscription = logic.state.deviceList.subscribe([this](const auto &) { _buildDeviceList(); });
    _buildDeviceList();
}

QString HomePage::serialText(const QString &serialNumber) {
    return QStringLiteral("Serial number: %1").arg(serialNumber.isEmpty() ? QStringLiteral("none") : serialNumber);
}

QString HomePage::productIdText(std::uint16_t productId) {
    return QStringLiteral("Product ID: 0x%1").arg(productId, 4, 16, QLatin1Char('0'));
}

void HomePage::_buildDeviceList() {
    while (QLayoutItem *item = _listLayout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto &devices = logic.state.deviceList();
    if (devices.isEmpty()) {
        _body->setCurrentWidget(_emptyLabel);
        return;
    }
    for (const DeviceEntry &device : devices) {
        auto *card = new DeviceCard(device, nameIsShared(device, devices), _listHolder);
        connect(card, &DeviceCard::clicked, this, [this, device] { connectTo(device); });
        _listLayout->addWidget(card);
    }
    _listLayout->addStretch();
    _body->setCurrentIndex(1);
}

QCoro::Task<> HomePage::connectTo(DeviceEntry device) {
    // A second tap while the first connect is still running would push a
    // second operation page.
    if (_connecting)
        co_return;
    _connecting = true;
    QPointer<HomePage> self(this);
    OperationLogic &controller = logic;
    co_await controller.connectDevice(std::move(device));
    if (self)
        self->_connecting = false;
    if (controller.state.isConnected()) {
        if (MyApp *app = MyApp::instance())
            app->pushPage(new OperationPage);
    } else {
        ScreenPlatform::instance().showNotification(QStringLiteral("Connection Failed"),
                                                    QStringLiteral("Please grant permission and try again."));
    }
}
