// SPDX-License-Identifier: MIT
#include "screens/shell/screen_platform.h"

#include "secrets/desktop_secret_store.h"

#include "base/app_info.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/notification_host.h"
#include "screens/widgets/data_receive_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTimer>

namespace {
// Carries requests for notifications, dialogs, navigation, file choice and secrets to the
// application window and the desktop. Calls that need the window look up AppShell::instance() at
// that moment, so without one they log, do nothing or take a fallback. The two file dialogs ask
// their hook first and open the native dialog only when it is empty. The hooks, the platform
// object and the secret store are function-local statics, made on first use and shared by the
// whole process.
ScreenPlatform::SaveFileHook &saveFileHook() {
    static ScreenPlatform::SaveFileHook hook;
    return hook;
}

ScreenPlatform::OpenFileHook &openFileHook() {
    static ScreenPlatform::OpenFileHook hook;
    return hook;
}

// The home folder stands in when the system reports no documents location, so the file dialogs
// still get a starting folder.
QString documentsFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder.isEmpty() ? QDir::homePath() : folder;
}

// Normal leaves the switch for the last return, which also covers a value outside the enumeration.
// With no default label, a compiler can warn when a new kind is not handled here.
DialogCard::ActionKind cardKind(OperationPlatform::DialogAction::Kind kind) {
    switch (kind) {
    case OperationPlatform::DialogAction::Kind::Default:
        return DialogCard::ActionKind::Default;
    case OperationPlatform::DialogAction::Kind::Destructive:
        return DialogCard::ActionKind::Destructive;
    case OperationPlatform::DialogAction::Kind::Normal:
        break;
    }
    return DialogCard::ActionKind::Normal;
}
} // namespace

ScreenPlatform &ScreenPlatform::instance() {
    static ScreenPlatform platform;
    return platform;
}

void ScreenPlatform::setSaveFileHook(SaveFileHook hook) { saveFileHook() = std::move(hook); }
void ScreenPlatform::setOpenFileHook(OpenFileHook hook) { openFileHook() = std::move(hook); }

// The extensions "csv" and "txt" become "*.csv *.txt"; an empty list becomes an empty string.
// Extensions come without a leading dot, since one is added here.
QString ScreenPlatform::fileFilterFor(const QStringList &extensions) {
    QStringList patterns;
    for (const QString &ext : extensions)
        patterns << QStringLiteral("*.") + ext;
    return patterns.join(QLatin1Char(' '));
}

void ScreenPlatform::showNotification(const QString &title, const QString &message, const NotificationLook &look) {
    AppShell *app = AppShell::instance();
    if (!app) {
        qDebug("%s: %s", qPrintable(title), qPrintable(message));
        return;
    }
    NotificationHost::Notification n;
    n.title = title;
    n.message = message;
    // An invalid colour means "not given": NotificationHost::show() replaces it with its default.
    n.background = look.background.value_or(QColor());
    n.textColor = look.textColor.value_or(QColor());
    // Only an absent duration is replaced here; a given value of zero or less passes through and
    // becomes the default in NotificationHost::show().
    n.durationMs = look.durationMs.value_or(NotificationHost::kDefaultDurationMs);
    app->notifications().show(std::move(n));
}

void ScreenPlatform::showDialog(const QString &title, const QString &message, const QList<DialogAction> &actions) {
    AppShell *app = AppShell::instance();
    if (!app) {
        qDebug("%s: %s", qPrintable(title), qPrintable(message));
        return;
    }
    auto *card = new DialogCard;
    card->setTitle(title);
    card->setMessage(message);
    for (const auto &action : actions)
        card->addAction(action.label, cardKind(action.kind), action.onPressed);
    app->dialogs().open(card, true);
}

// Without a window the answer is false, the same as for a window with no dialog open.
bool ScreenPlatform::isDialogOpen() const {
    AppShell *app = AppShell::instance();
    return app && app->dialogs().isOpen();
}

void ScreenPlatform::closeTopDialog() {
    if (AppShell *app = AppShell::instance())
        app->dialogs().closeTop();
}

void ScreenPlatform::openDownloadDialog() {
    if (AppShell *app = AppShell::instance())
        app->dialogs().open(new DataReceiveDialog(app->logic()), false);
}

void ScreenPlatform::navigateBack() {
    if (AppShell *app = AppShell::instance())
        app->navigateBack();
}

void ScreenPlatform::returnToDeviceList() {
    if (AppShell *app = AppShell::instance())
        app->returnToDeviceList();
}

// Nothing here suspends the coroutine: exec() blocks in a nested event loop, so timers and signals
// still run while the dialog is open, and the result is ready once it closes.
QCoro::Task<std::optional<QString>> ScreenPlatform::saveFileDialog(const QString &title, const QString &suggestedName,
                                                                   const QStringList &extensions,
                                                                   const QByteArray &) {
    // The caller writes the bytes to the chosen place.
    if (const auto &hook = saveFileHook())
        co_return hook(title, suggestedName, extensions);
    // filePath() puts the suggested name under the documents folder, but leaves an absolute path
    // as it is. Without a window the dialog simply has no parent.
    QFileDialog dialog(AppShell::instance(), title, QDir(documentsFolder()).filePath(suggestedName),
                       fileFilterFor(extensions));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets the expected one.
    if (!extensions.isEmpty())
        dialog.setDefaultSuffix(extensions.first());
    // The second test protects first() below, which must not be called on an empty list; both
    // cases count as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog.selectedFiles().first();
}

QCoro::Task<std::optional<QString>> ScreenPlatform::openFileDialog(const QString &title,
                                                                   const QStringList &extensions) {
    // The hook's answer goes back unchanged, so an empty optional from it reads as a cancelled
    // dialog.
    if (const auto &hook = openFileHook())
        co_return hook(title, extensions);
    QFileDialog dialog(AppShell::instance(), title, documentsFolder(), fileFilterFor(extensions));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Limits the choice to one file that exists, so first() below is the whole selection.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog.selectedFiles().first();
}

// With no window there is no frame to wait for, so a zero timer runs fn on a later pass of the
// event loop. In that case too, fn does not run inside this call.
void ScreenPlatform::afterNextFrame(std::function<void()> fn) {
    if (AppShell *app = AppShell::instance())
        app->afterNextFrame(std::move(fn));
    else
        QTimer::singleShot(0, std::move(fn));
}

QString ScreenPlatform::applicationVersion() const { return AppInfo::version(); }

// The factory runs once, on the first call; later calls return the same store.
SecretStore &ScreenPlatform::secretStore() {
    static const std::unique_ptr<SecretStore> store = makeDesktopSecretStore(); // lives for the whole process
    return *store;
}
