// SPDX-License-Identifier: MIT
#pragma once

#include "operation/operation_platform.h"

#include <functional>

class AppShell;

// The screens' side of OperationPlatform: notifications, dialogs and
// navigation of the application window (AppShell::instance()), the save-file
// dialog and the version. One per process, so the controller may keep it for
// as long as it lives; with no window, notifications and dialogs go to the
// debug console.
class ScreenPlatform : public OperationPlatform {
public:
    static ScreenPlatform &instance();

    // Answers the save-file dialog instead of the native one: return a path,
    // or nothing for "cancelled". Tests set it; an empty hook restores the
    // native dialog.
    using SaveFileHook = std::function<std::optional<QString>(const QString &title, const QString &suggestedName,
                                                              const QStringList &extensions)>;
    static void setSaveFileHook(SaveFileHook hook);
    // The same for the open-file dialog.
    using OpenFileHook = std::function<std::optional<QString>(const QString &title, const QStringList &extensions)>;
    static void setOpenFileHook(OpenFileHook hook);

    // The filter the native dialog offers for these extensions: "*.csv".
    static QString fileFilterFor(const QStringList &extensions);

    void showNotification(const QString &title, const QString &message, const NotificationLook &look = {}) override;
    void showDialog(const QString &title, const QString &message, const QList<DialogAction> &actions) override;
    bool isDialogOpen() const override;
    void closeTopDialog() override;
    void openDownloadDialog() override;
    void navigateBack() override;
    void returnToDeviceList() override;
    QCoro::Task<std::optional<QString>> saveFileDialog(const QString &title, const QString &suggestedName,
                                                       const QStringList &extensions,
                                                       const QByteArray &bytes) override;
    QCoro::Task<std::optional<QString>> openFileDialog(const QString &title, const QStringList &extensions) override;
    void afterNextFrame(std::function<void()> fn) override;
    QString applicationVersion() const override;
    SecretStore &secretStore() override;

private:
    ScreenPlatform() = default;
};
