// SPDX-License-Identifier: MIT
#include "screens/operation/history_actions.h"

#include "operation/history_controller.h"
#include "operation/operation_looks.h"
#include "screens/operation/history_browser.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/screen_platform.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace {
// A change of the history that failed: an error notification with its cause.
void reportFailure(const char *what, const HistoryStatus &status) {
    // A status that tests true is a success and stays silent, so callers can pass on each outcome
    // unchecked.
    if (!status)
        ScreenPlatform::instance().showNotification(QStringLiteral("Error"),
                                                    QLatin1String(what) + HistoryErrors::describe(status.error()),
                                                    OperationLooks::error());
}
} // namespace

namespace HistoryActions {

// Asks for a new name in a dialog card, prefilled with the present one. The id is copied when the
// card opens, so OK renames that download even if the list's selection has moved since. `history`
// is held by reference and must outlive the card.
void askName(HistoryController &history, HistoryBrowser *browser) {
    const std::optional<qint64> id = browser->selectedId();
    if (!id)
        return;
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("historyRename"));
    card->setTitle(QStringLiteral("Rename Download"));
    card->setPreferredWidth(420);
    auto *field = new QLineEdit(browser->selectedName());
    field->setObjectName(QStringLiteral("historyNameField"));
    field->setPlaceholderText(QStringLiteral("Name of this download"));
    field->setMaxLength(80);
    field->setMinimumHeight(40);
    card->setContent(field);
    card->setInitialFocus(field);
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, [&history, card, field, id] {
        // Trimming turns a name of spaces into an empty one, and for an unnamed row
        // selectedTitle() falls back to time and meter.
        const HistoryStatus renamed = history.rename(*id, field->text().trimmed());
        // The field is read before the card closes and the outcome sits in a local, so the report
        // needs nothing from the card.
        closeAppDialogOf(card);
        reportFailure("Rename failed: ", renamed);
    });
    // Return clicks the last of the card's actions. OK is added last for this, so an action added
    // after it would take over the key.
    QObject::connect(field, &QLineEdit::returnPressed, card, [card] { card->actions().last()->click(); });
    openAppDialog(card);
}

// Works like askName(): without a selection no card opens, and the id is fixed before the question
// is shown, so the download named in the message is the one removed.
void askDelete(HistoryController &history, HistoryBrowser *browser) {
    const std::optional<qint64> id = browser->selectedId();
    if (!id)
        return;
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("historyDelete"));
    card->setTitle(QStringLiteral("Delete Download"));
    card->setMessage(QStringLiteral("Delete \"") + browser->selectedTitle() +
                     QStringLiteral("\" from the history? Its records cannot be brought back."));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("Delete"), DialogCard::ActionKind::Destructive, [&history, card, id] {
        const HistoryStatus removed = history.remove(*id);
        closeAppDialogOf(card);
        reportFailure("Delete failed: ", removed);
    });
    openAppDialog(card);
}

// The buttons are held as plain pointers, so `context` must not outlive them: the connection lasts
// until it or the browser is destroyed.
void enableWhileChosen(HistoryBrowser *browser, const QList<QPushButton *> &buttons, QObject *context) {
    const auto follow = [browser, buttons] {
        const bool chosen = browser->selectedId().has_value();
        for (QPushButton *button : buttons)
            button->setEnabled(chosen);
    };
    QObject::connect(browser, &HistoryBrowser::selectionChanged, context, follow);
    // The signal tells of later changes, so the buttons need one pass now to match the present
    // selection.
    follow();
}

} // namespace HistoryActions
