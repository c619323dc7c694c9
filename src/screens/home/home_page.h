// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"
#include "model/device_entry.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QFrame>
#include <QWidget>

#include <cstdint>

class HistoryBrowser;
class MeterDirectory;
class OperationLogic;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

// One row of the device list: the product name, its product id and a forward
// arrow. The whole card is the click target.
class DeviceCard : public QFrame {
    Q_OBJECT
public:
    // `showSerial`: another meter in the list has the same name; `showPort`:
    // and the same serial number, so the port tells them apart.
    // `lastCollected`: when the history last kept a download of it (by the
    // window, joulix-cli or the collector); invalid: never.
    explicit DeviceCard(const DeviceEntry &device, bool showSerial = false, bool showPort = false,
                        QWidget *parent = nullptr, const QDateTime &lastCollected = {});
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

// The device list page (route "/home"): the meters the meters' directory
// lists, a refresh button, and the connect flow; below them the recent
// downloads kept on this computer, which open on the chart page with no meter.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(OperationLogic &logic, MeterDirectory &meters, QWidget *parent = nullptr);

    OperationLogic &logic;
    MeterDirectory &meters;

    // The recent downloads' list; none until the first frame has been drawn.
    HistoryBrowser *historyBrowser() const { return _history; }
    // The chosen kept download on the chart page, without a meter.
    void openOnChart();

private:
    void buildDeviceList();
    void buildRecentDownloads();
    QCoro::Task<> connectTo(DeviceEntry device);

    QStackedWidget *_body;
    QLabel *_emptyLabel;
    QWidget *_listHolder;
    QVBoxLayout *_listLayout;
    QWidget *_recent;
    QToolButton *_downloadAll;
    HistoryBrowser *_history = nullptr;
    Subscription _deviceListSubscription;
    bool _connecting = false;
};
