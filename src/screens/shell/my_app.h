// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class DialogHost;
class DialogLayer;
class NotificationHost;
class QStackedLayout;

// One named route of the application.
struct Route {
    QString name;
    std::function<QWidget *()> build;
};

class RouteConfig {
public:
    // Created on first use: "/home", the device list the window starts
    // on, and "/operation", the chart and the meter's operations.
    static const QList<Route> &getPages();
};

// The application root: blue theme, light or dark after the system, the page
// stack starting at "/home", and over it the modal dialogs and the
// notifications of the window.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;

    static MyApp *instance();
    static void applyTheme();

    void pushPage(QWidget *page);
    // Builds the page of a route and shows it on top; none for an unknown name.
    QWidget *pushRoute(const QString &name);
    // Closes the topmost page, provided there is one below it.
    bool popPage();
    QWidget *topPage() const;
    int pageCount() const;

    DialogHost &dialogs() const { return *_dialogs; }
    NotificationHost &notifications() const { return *_notifications; }

    // One navigation step back: a showing notification closes and nothing
    // else happens; otherwise the topmost dialog or page closes, provided
    // there is something below it.
    void navigateBack();

    // Closes every dialog and every page above the device list. Notifications
    // stay and run out as usual.
    void returnToDeviceList();

    // Runs fn once the next frame of the window has been drawn.
    void afterNextFrame(std::function<void()> fn);

signals:
    void pageChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void raiseOverlays();

    QStackedLayout *_stack;
    DialogHost *_dialogs;
    NotificationHost *_notifications;
    QList<std::function<void()>> _frameCallbacks;
};

// The window's dialogs, for code that has no window at hand: opens a card
// (none when there is no window, and the card goes), closes one dialog, or
// the one that holds a widget.
DialogLayer *openAppDialog(QWidget *card, bool dismissible = true);
void closeAppDialog(DialogLayer *layer);
void closeAppDialogOf(QWidget *widget);
