// SPDX-License-Identifier: MIT
#include "screens/operation/history_dialog.h"

#include "operation/operation_logic.h"
#include "screens/operation/history_actions.h"
#include "screens/operation/history_browser.h"
#include "screens/operation/influx_send_dialog.h"
#include "screens/operation/series_dialogs.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/app_shell.h"

#include <QPushButton>
#include <QTreeWidget>

namespace HistoryDialog {

// Opens a card around a HistoryBrowser, with buttons that act on the download selected in it. Each
// handler asks the browser for the id at the moment of the click, then hands over to another
// dialog for the rename, delete, send or series question. The list catches up with changes through
// the browser's own subscription, so nothing here refreshes it. `logic` is captured by reference
// and must outlive the card.
void open(OperationLogic &logic) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("history"));
    card->setTitle(QStringLiteral("Download History"));
    card->setPreferredWidth(720);
    auto *browser = new HistoryBrowser(logic.history());
    card->setContent(browser);
    card->setInitialFocus(browser->list());
    QPushButton *remove = card->addAction(QStringLiteral("Delete"), DialogCard::ActionKind::Destructive,
                                          [&logic, browser] { HistoryActions::askDelete(logic.history(), browser); });
    QPushButton *rename = card->addAction(QStringLiteral("Rename"), DialogCard::ActionKind::Normal,
                                          [&logic, browser] { HistoryActions::askName(logic.history(), browser); });
    QPushButton *send = card->addAction(QStringLiteral("Send to InfluxDB…"), DialogCard::ActionKind::Normal,
                                        [&logic, browser] {
                                            // Two lookups can come back empty, the selection and
                                            // the history item. In either case no send dialog
                                            // opens.
                                            if (const std::optional<qint64> id = browser->selectedId())
                                                if (const auto item = logic.influx().historyItem(*id))
                                                    InfluxSendDialog::open(logic, {*item});
                                        });
    card->addAction(QStringLiteral("Close"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    // Kept in a variable because activating a row clicks this same button.
    QPushButton *add =
        card->addAction(QStringLiteral("Add to Chart"), DialogCard::ActionKind::Default, [&logic, card, browser] {
            if (const std::optional<qint64> id = browser->selectedId())
                SeriesDialogs::askSeriesForHistory(logic, *id, DialogLayer::of(card));
        });
    QPushButton *timeline = card->addAction(
        QStringLiteral("Add Timeline"), DialogCard::ActionKind::Normal, [&logic, card, browser] {
            // A timeline belongs to a meter, not to one download, so the entry is read first to
            // get its meterKey. If that read fails, nothing opens.
            if (const std::optional<qint64> id = browser->selectedId())
                if (const HistoryResult<HistoryEntry> entry = logic.history().entry(*id); entry)
                    SeriesDialogs::askSeriesForTimeline(logic, entry.value().meterKey, DialogLayer::of(card));
        });
    timeline->setObjectName(QStringLiteral("addTimeline"));
    timeline->setToolTip(QStringLiteral("Every run of the chosen download's meter, joined on the time of day"));
    // The card is the context, which ties the connection to the card whose buttons it switches.
    // Close is left out, as it needs no selection.
    HistoryActions::enableWhileChosen(browser, {remove, rename, send, add, timeline}, card);
    // Activating a row, such as by a double click or Enter depending on the platform, takes the
    // button's path, so both ways of adding behave alike.
    QObject::connect(browser->list(), &QTreeWidget::itemActivated, card, [add] {
        if (add->isEnabled())
            add->click();
    });
    openAppDialog(card);
}

} // namespace HistoryDialog
