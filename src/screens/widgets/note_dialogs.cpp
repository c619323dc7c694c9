// SPDX-License-Identifier: MIT
#include "screens/widgets/note_dialogs.h"

#include "operation/operation_logic.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/dialog_card.h"

#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace NoteDialogs {

void askText(const QString &title, const QString &text, std::function<void(const QString &)> onText) {
    auto *card = new DialogCard;
    card->setProperty("dialogName", QStringLiteral("note"));
    card->setTitle(title);
    auto *field = new QLineEdit(text);
    field->setObjectName(QStringLiteral("noteText"));
    field->setPlaceholderText(QStringLiteral("note"));
    field->setAccessibleName(QStringLiteral("Note"));
    card->setContent(field);
    card->setInitialFocus(field);
    card->addAction(QStringLiteral("Cancel"), DialogCard::ActionKind::Normal, [card] { closeAppDialogOf(card); });
    card->addAction(QStringLiteral("OK"), DialogCard::ActionKind::Default, [card, field, onText = std::move(onText)] {
        const QString written = field->text().trimmed();
        if (written.isEmpty())
            return;
        onText(written);
        closeAppDialogOf(card);
    });
    QObject::connect(field, &QLineEdit::returnPressed, card, [card] { card->actions().last()->click(); });
    openAppDialog(card);
}

void askNewNote(OperationLogic &logic, double from, std::optional<double> to) {
    // The chart's time axis is the series' seconds.
    const std::int64_t at = std::llround(to ? std::min(from, *to) : from);
    const std::optional<std::int64_t> end =
        to ? std::optional<std::int64_t>(std::llround(std::max(from, *to))) : std::nullopt;
    const ChartSeriesPtr series = logic.notes().seriesAt(at);
    if (!series)
        return;
    askText(to ? QStringLiteral("Add note between markers") : QStringLiteral("Add note"), QString(),
            [&logic, series, at, end](const QString &text) { logic.notes().add(series, at, end, text); });
}
} // namespace NoteDialogs
