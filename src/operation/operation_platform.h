// SPDX-License-Identifier: MIT
#pragma once

#include "secrets/secret_store.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the operation controller needs from the screens. The window shell
// implements it with widgets; tests use a recording fake.
class OperationPlatform {
public:
    virtual ~OperationPlatform() = default;

    struct NotificationLook {
        std::optional<QColor> background; // default: light grey
        std::optional<QColor> textColor;  // default: black
        std::optional<int> durationMs;    // default: 3000
    };
    // Notifications queue and show one after another at the top of the window.
    virtual void showNotification(const QString &title, const QString &message, const NotificationLook &look = {}) = 0;

    struct DialogAction {
        enum class Kind { Normal, Default, Destructive };
        QString label;
        Kind kind = Kind::Normal;
        std::function<void()> onPressed; // the action closes nothing by itself
    };
    // A modal confirmation dialog; a click outside closes it alone without any action.
    virtual void showDialog(const QString &title, const QString &message, const QList<DialogAction> &actions) = 0;
    virtual bool isDialogOpen() const = 0;
    virtual void closeTopDialog() = 0;

    // The download dialog: modal, a click outside does not close it.
    virtual void openDownloadDialog() = 0;

    // One navigation step back: close a showing notification, else the topmost
    // page or dialog if there is one below it.
    virtual void navigateBack() = 0;

    // Back to the device list whatever is open: every dialog and every page
    // above the device list closes. Notifications stay; they only inform.
    virtual void returnToDeviceList() = 0;

    // The save-file dialog: the chosen path, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFileDialog(const QString &title, const QString &suggestedName,
                                                               const QStringList &extensions,
                                                               const QByteArray &bytes) = 0;

    // The open-file dialog: the chosen path, or nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> openFileDialog(const QString &title, const QStringList &extensions) = 0;

    // Runs fn once the next frame has been drawn.
    virtual void afterNextFrame(std::function<void()> fn) = 0;

    // The application's version (package information).
    virtual QString applicationVersion() const = 0;

    // Where server passwords and tokens are kept between runs.
    virtual SecretStore &secretStore() = 0;
};
