// SPDX-License-Identifier: MIT
#pragma once

#include "operation/operation_platform.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

// A recording stand-in for the screens: keeps every notification, dialog,
// download-dialog change, navigation step and save-dialog call, and lets a test
// press dialog actions, click outside, run the end-of-frame callbacks and script
// the save and open dialogs' answers.
class FakePlatform : public OperationPlatform {
public:
    struct Notification {
        QString title;
        QString message;
        NotificationLook look;
    };
    struct Dialog {
        QString title;
        QString message;
        QList<DialogAction> actions;
        bool isDownloadDialog = false;

        QStringList actionLabels() const {
            QStringList labels;
            for (const auto &a : actions)
                labels << a.label;
            return labels;
        }
        QList<DialogAction::Kind> actionKinds() const {
            QList<DialogAction::Kind> kinds;
            for (const auto &a : actions)
                kinds << a.kind;
            return kinds;
        }
    };
    struct SaveCall {
        QString title;
        QString suggestedName;
        QStringList extensions;
        QByteArray bytes;
    };

    // --- recorded ------------------------------------------------------------
    QList<Notification> notifications;
    QList<Dialog> dialogs;      // every dialog ever shown, in order
    QList<Dialog> dialogStack;  // the dialogs open now, topmost last
    int downloadDialogOpens = 0;
    int downloadDialogCloses = 0;
    int navigationSteps = 0;
    int returnsToDeviceList = 0;
    bool operationPageOpen = true; // until a return to the device list
    bool notificationShowing = false; // a navigation step closes it first
    QList<SaveCall> saveCalls;
    struct OpenCall {
        QString title;
        QStringList extensions;
    };
    QList<OpenCall> openCalls;
    QList<std::function<void()>> frameCallbacks;

    // --- scripted ------------------------------------------------------------
    std::optional<QString> saveAnswer;
    bool saveThrows = false;
    std::optional<QString> openAnswer;
    QString version = QStringLiteral("1.2.3");

    // --- OperationPlatform ---------------------------------------------------
    void showNotification(const QString &title, const QString &message, const NotificationLook &look) override {
        notifications.append({title, message, look});
    }
    void showDialog(const QString &title, const QString &message, const QList<DialogAction> &actions) override {
        Dialog d{title, message, actions, false};
        dialogs.append(d);
        dialogStack.append(d);
    }
    bool isDialogOpen() const override { return !dialogStack.isEmpty(); }
    void closeTopDialog() override {
        if (dialogStack.isEmpty())
            return;
        if (dialogStack.last().isDownloadDialog)
            ++downloadDialogCloses;
        dialogStack.removeLast();
    }
    void openDownloadDialog() override {
        ++downloadDialogOpens;
        dialogStack.append(Dialog{QStringLiteral("Receiving Data..."), {}, {}, true});
    }
    void navigateBack() override {
        ++navigationSteps;
        if (notificationShowing) {
            notificationShowing = false;
            return;
        }
        closeTopDialog();
    }
    void returnToDeviceList() override {
        ++returnsToDeviceList;
        while (!dialogStack.isEmpty())
            closeTopDialog();
        operationPageOpen = false;
    }
    QCoro::Task<std::optional<QString>> saveFileDialog(const QString &title, const QString &suggestedName,
                                                       const QStringList &extensions,
                                                       const QByteArray &bytes) override {
        saveCalls.append({title, suggestedName, extensions, bytes});
        if (saveThrows)
            throw std::runtime_error("dialog unavailable");
        // A copy: QCoro's co_return moves from a non-const lvalue, which would
        // empty the scripted answer after its first use.
        co_return std::optional<QString>(saveAnswer);
    }
    QCoro::Task<std::optional<QString>> openFileDialog(const QString &title, const QStringList &extensions) override {
        openCalls.append({title, extensions});
        co_return std::optional<QString>(openAnswer);
    }
    void afterNextFrame(std::function<void()> fn) override { frameCallbacks.append(std::move(fn)); }
    QString applicationVersion() const override { return version; }

    // A secret store that keeps what it is given, in memory.
    class MemorySecretStore final : public SecretStore {
    public:
        bool available() const override { return true; }
        QCoro::Task<std::optional<QString>> read(QString key) override {
            co_return secrets.contains(key) ? std::optional<QString>(secrets.value(key)) : std::nullopt;
        }
        QCoro::Task<bool> write(QString key, QString secret) override {
            secrets.insert(key, secret);
            co_return true;
        }
        QHash<QString, QString> secrets;
    } secrets;
    SecretStore &secretStore() override { return secrets; }

    // --- test controls -------------------------------------------------------
    void drawFrame() {
        auto callbacks = std::exchange(frameCallbacks, {});
        for (auto &fn : callbacks)
            fn();
    }
    const Dialog *topDialog() const { return dialogStack.isEmpty() ? nullptr : &dialogStack.last(); }
    // Presses an action of the topmost dialog; false when there is no such action.
    bool press(const QString &label) {
        if (dialogStack.isEmpty())
            return false;
        const auto actions = dialogStack.last().actions;
        for (const auto &a : actions)
            if (a.label == label) {
                if (a.onPressed)
                    a.onPressed();
                return true;
            }
        return false;
    }
    // A click outside the topmost dialog: closes it without any action, except
    // the download dialog, which ignores it.
    void clickOutside() {
        if (!dialogStack.isEmpty() && !dialogStack.last().isDownloadDialog)
            dialogStack.removeLast();
    }
};
