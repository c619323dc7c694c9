// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class DialogHost;
class DialogLayer;
class NotificationHost;
class OperationLogic;
class QStackedLayout;

// One named route of the application.
struct Route {
    QString name;
    std::function<QWidget *()> build;
};

// The application root: blue theme, light or dark after the system, the page
// stack starting at "/home", and over it the modal dialogs and the
// notifications of the window. Start-up hands it the controller and the
// routes, whose pages it builds on demand; it holds neither page type.
class AppShell : public QWidget {
    Q_OBJECT
public:
    AppShell(OperationLogic &logic, QList<Route> routes, QWidget *parent = nullptr);
    ~AppShell() override;

    static AppShell *instance();
    static void applyTheme();

    // The controller the pages and the download dialog work with.
    OperationLogic &logic() const { return _logic; }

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
    // The window has been closed (by the user or the system).
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void raiseOverlays();

    OperationLogic &_logic;
    QList<Route> _routes;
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
