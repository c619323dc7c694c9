// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/device_entry.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QWidget>

#include <cstdint>

class OperationLogic;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

// One row of the device list: the product name, its product id and a forward
// arrow. The whole card is the tap target.
class DeviceCard : public QFrame {
    Q_OBJECT
public:
    // `showSerial`: another meter in the list has the same name.
    explicit DeviceCard(const DeviceEntry &device, bool showSerial = false, QWidget *parent = nullptr);
    const DeviceEntry &device() const { return _device; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    DeviceEntry _device;
    bool _pressed = false;
};

// The device list page (route "/home"): the meters the meter link knows, a
// refresh button, and the connect flow.
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);

    OperationLogic &logic;

    // "Product ID: 0x" + four lower-case hex digits.
    static QString productIdText(std::uint16_t productId);
    // "Serial number: " + the serial number, or "none".
    static QString serialText(const QString &serialNumber);

private:
    void _buildDeviceList();
    QCoro::Task<> connectTo(DeviceEntry device);

    QStackedWidget *_body;
    QLabel *_emptyLabel;
    QWidget *_listHolder;
    QVBoxLayout *_listLayout;
    Subscription _deviceListSubscription;
    bool _connecting = false;
};
