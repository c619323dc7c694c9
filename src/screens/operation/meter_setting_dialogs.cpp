// SPDX-License-Identifier: MIT
#include "screens/operation/meter_setting_dialogs.h"

#include "operation/operation_logic.h"
#include "screens/operation/sample_rate_picker.h"
#include "screens/shell/dialog_card.h"
#include "screens/shell/app_shell.h"

namespace MeterSettingDialogs {
namespace {

// Puts a question on a card before a command goes to the OperationLogic; the command runs later,
// from the callback of the confirming button. The sample rate takes two cards in turn: the
// interval chosen on the first travels by value into the second, and the OK there calls
// changeSampleRate, so Cancel on either one sends nothing. Erasing takes a single card. The
// callbacks hold the logic by reference, so it must outlive the open cards.
void confirmSampleRate(OperationLogic &logic, SamplingInterval interval) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("changeSetting"));
    card->setTitle(QStringLiteral("Change Setting"));
    card->setMessage(QStringLiteral("Changing the sample rate setting will erase all existing data."));
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Destructive, [&logic, card, interval] {
        closeAppDialogOf(card);
        logic.changeSampleRate(interval);
    });
    openAppDialog(card);
}

} // namespace

void askSampleRate(OperationLogic &logic) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("sampleRate"));
    card->setTitle(QStringLiteral("Sample Rate Configuration"));
    card->setPreferredWidth(480);
    auto *picker = new SampleRatePicker(logic.state.sampleRate());
    card->setContent(picker);
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, [&logic, card, picker] {
        // Read before the card closes: the picker is the card's content and must not be used once
        // the card may be gone.
        const SamplingInterval interval = picker->selectedRate();
        closeAppDialogOf(card);
        confirmSampleRate(logic, interval);
    });
    openAppDialog(card);
}

void askErase(OperationLogic &logic) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("eraseConfirmation"));
    card->setTitle(QStringLiteral("Warning"));
    card->setMessage(
        QStringLiteral("Are you sure want to erase the contents of the data-logger and rest the configuration."));
    // Cancel is the Default action here, while the sample rate picker gives that role to OK.
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Default, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("Erase"), DialogCard::ActionKind::Destructive, [&logic, card] {
        closeAppDialogOf(card);
        logic.eraseMeter();
    });
    openAppDialog(card);
}

} // namespace MeterSettingDialogs
