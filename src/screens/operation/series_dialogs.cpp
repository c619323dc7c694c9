// SPDX-License-Identifier: MIT
#include "screens/operation/series_dialogs.h"

#include "model/chart_axes.h"
#include "meter/meter_directory.h"
#include "model/data_types.h"
#include "operation/operation_logic.h"
#include "screens/operation/series_selection_form.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/app_shell.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace SeriesDialogs {
namespace {

// The "Add Data Series" card: the series selection form, Cancel, and OK
// (also Return in the name field), which hands the card and form to `onOk`.
// `meters`: for a new download, those the user may choose from when more
// than one is plugged in, `chosen` at first.
void openSeriesSelection(OperationLogic &logic, const QString &dialogName, const QList<DeviceEntry> &meters,
                         int chosen, std::function<void(DialogCard *, SeriesSelectionForm *)> onOk) {
    const OperationState &state = logic.state;
    auto *card = new DialogCard;
    card->setProperty("dialogName", dialogName);
    card->setTitle(QStringLiteral("Add Data Series"));
    card->setPreferredWidth(460);
    auto *form = new SeriesSelectionForm(state.allDataTypes(), meters, chosen);
    card->setContent(form);
    card->setInitialFocus(form->nameField());
    // Cancel only closes the card; up to this point nothing has been changed in the logic.
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    // OK does not close the card itself. That is left to onOk, because askNewSeries may need the
    // card to stay open beneath a confirmation.
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default,
                    [card, form, onOk = std::move(onOk)] { onOk(card, form); });
    // Return clicks the last action, so OK has to remain the last one added. With the card as
    // context object, the connection ends when the card is destroyed.
    QObject::connect(form->nameField(), &QLineEdit::returnPressed, card, [card] {
        if (!card->actions().isEmpty())
            card->actions().last()->click();
    });
    openAppDialog(card);
}

// The colour and the default name both depend on the series already on the chart, so they are
// worked out here, just before the logic gets them. After a clear they follow the state that the
// clear leaves behind.
void addNewSeries(OperationLogic &logic, Quantity dataType, const QString &name,
                  const std::optional<DeviceEntry> &meter) {
    const std::uint32_t color = seriesColorAt(logic.state.seriesCount());
    logic.handleDataTypeSelection(dataType, nameOrDefault(logic.state, dataType, name), color, meter);
}

// Puts a second dialog over the selection card. Either answer closes both, so Cancel gives up the
// whole addition and does not lead back to the form.
void askToClearForThirdType(OperationLogic &logic, Quantity dataType, const QString &name,
                            const std::optional<DeviceEntry> &meter, DialogLayer *selectionDialog) {
    // Turns null if the selection layer is destroyed while the question is open, so the handlers
    // cannot hold a dangling pointer.
    QPointer<DialogLayer> selection(selectionDialog);
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("clearDataConfirmation"));
    card->setTitle(QStringLiteral("Clear Existing Data"));
    // askNewSeries passes a name that is already resolved; nameOrDefault returns a name that is
    // not blank unchanged, so the message shows the name the series will get.
    card->setMessage(clearDataMessage(nameOrDefault(logic.state, dataType, name), dataType));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card, selection] {
        closeAppDialogOf(card);
        closeAppDialog(selection);
    });
    card->addAction(QStringLiteral("Clear and Add"), DialogCard::ActionKind::Destructive,
                    [&logic, card, selection, dataType, name, meter] {
                        // Has to run before the new series is added, which would otherwise be
                        // cleared along with the old ones.
                        logic.clearAllDataAndSeries();
                        addNewSeries(logic, dataType, name, meter);
                        closeAppDialogOf(card);
                        closeAppDialog(selection);
                    });
    openAppDialog(card);
}

} // namespace

QString nameOrDefault(const OperationState &state, Quantity dataType, const QString &typed) {
    // Trimming serves only the test for blank input: "  " leads to the default, while " Pump " is
    // returned with its spaces.
    if (!typed.trimmed().isEmpty())
        return typed;
    const QString &label = DataTypes::label(dataType);
    // Counts series by type and not by name. With two power series on the chart the next default
    // is "Power 3", even if those two were given names of their own.
    int count = 0;
    for (const auto &series : state.seriesList())
        count += series->dataType() == dataType ? 1 : 0;
    return count == 0 ? label : label + QLatin1Char(' ') + QString::number(count + 1);
}

void askNewSeries(OperationLogic &logic, const MeterDirectory &meters) {
    // The connected meter is chosen at first.
    const QList<DeviceEntry> listed = meters.deviceList();
    const std::optional<DeviceEntry> &connected = meters.currentDevice();
    // indexOf gives -1 when the connected meter is not in the list; max turns that into 0, the
    // first entry, which is also used when no meter is connected.
    const int chosen = connected ? int(std::max<qsizetype>(listed.indexOf(*connected), 0)) : 0;
    // The handler runs after this function has returned, so logic, held by reference, has to
    // outlive the dialog.
    openSeriesSelection(logic, QStringLiteral("seriesSelection"), listed, chosen,
                        [&logic](DialogCard *card, SeriesSelectionForm *form) {
                            const Quantity type = form->selectedType();
                            if (!ChartAxes::of(form->existingTypes()).mayJoin(type)) {
                                // The selection card stays open under the question, and its layer
                                // is passed along so that the answer can close it too.
                                askToClearForThirdType(logic, type, nameOrDefault(logic.state, type, form->typedName()),
                                                       form->chosenMeter(), DialogLayer::of(card));
                                return;
                            }
                            // The form is read before its card is closed, because it is the card's
                            // content and may go with it.
                            addNewSeries(logic, type, form->typedName(), form->chosenMeter());
                            closeAppDialogOf(card);
                        });
}

void askSeriesForHistory(OperationLogic &logic, qint64 id, DialogLayer *historyDialog) {
    QPointer<DialogLayer> history(historyDialog);
    // The empty meter list keeps the meter field out of the form, since the data comes from a kept
    // download and not from a plugged-in meter.
    openSeriesSelection(logic, QStringLiteral("historySeries"), {}, 0,
                        [&logic, id, history](DialogCard *card, SeriesSelectionForm *form) {
                            const Quantity type = form->selectedType();
                            const QString name = nameOrDefault(logic.state, type, form->typedName());
                            closeAppDialogOf(card);
                            // On failure the history dialog stays open, so the user can pick
                            // something else there.
                            if (logic.addFromHistory(id, type, name, seriesColorAt(logic.state.seriesCount())))
                                closeAppDialog(history);
                        });
}

void askSeriesForTimeline(OperationLogic &logic, const QString &meterKey, DialogLayer *historyDialog) {
    QPointer<DialogLayer> history(historyDialog);
    openSeriesSelection(logic, QStringLiteral("timelineSeries"), {}, 0,
                        [&logic, meterKey, history](DialogCard *card, SeriesSelectionForm *form) {
                            const Quantity type = form->selectedType();
                            // Named after the meter it follows unless the user names it.
                            const QString name = form->typedName().trimmed().isEmpty()
                                                     ? meterKey + QLatin1Char(' ') + DataTypes::label(type)
                                                     : form->typedName();
                            closeAppDialogOf(card);
                            // The type and the name were taken from the form before the card was
                            // closed. As with a kept download, the history closes only on success.
                            if (logic.addTimeline(meterKey, type, name, seriesColorAt(logic.state.seriesCount())))
                                closeAppDialog(history);
                        });
}

} // namespace SeriesDialogs
