// SPDX-License-Identifier: MIT
#include "screens/widgets/note_dialogs.h"

#include "operation/operation_logic.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/dialog_card.h"

#include <QLineEdit>
#include <QPushButton>

#include <cmath>

namespace NoteDialogs {

// Returns as soon as the dialog is opened; the answer comes later through onText, and Cancel
// leaves it uncalled. Whatever onText captures must therefore outlive the caller's own scope.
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
        // Text of nothing but spaces counts as empty: the dialog stays open and onText is not
        // called.
        if (written.isEmpty())
            return;
        onText(written);
        closeAppDialogOf(card);
    });
    // Return clicks the action added last, so OK must stay last and both ways share the same check
    // for empty text.
    QObject::connect(field, &QLineEdit::returnPressed, card, [card] { card->actions().last()->click(); });
    openAppDialog(card);
}

void askNewNote(OperationLogic &logic, const std::optional<SeriesPlacement> &placement, double from,
                std::optional<double> to) {
    // `from` and `to` are times of the chart's axis: in seconds the series'
    // own, on the clock each series' own less its offset.
    const double first = to ? std::min(from, *to) : from;
    const double last = to ? std::max(from, *to) : from;
    ChartSeriesPtr series;
    std::int64_t offset = 0;
    if (!placement) {
        // Without a placement the axis time is the series' own time, so the offset stays 0.
        series = logic.notes().seriesAt(std::llround(first));
    } else {
        // The first series on the axis with a record at that time, else the
        // first on the axis.
        for (const ChartSeriesPtr &candidate : logic.state.seriesList()) {
            const std::optional<std::int64_t> moved = placement->offsetOf(*candidate);
            if (!moved || candidate->records().isEmpty())
                continue;
            // For example, with an offset of 100 the axis time 130.4 is 30.4 in the series' own
            // time; the note is then stored at 30.
            const double own = first - double(*moved);
            const bool covers = own >= double(candidate->records().first().time()) &&
                                own <= double(candidate->records().last().time());
            // The first usable series is kept as a fallback, and a later one replaces it only if
            // it covers the time. The offset must change along with the series.
            if (!series || covers) {
                series = candidate;
                offset = *moved;
            }
            if (covers)
                break;
        }
    }
    // With no series to attach the note to, no dialog opens.
    if (!series)
        return;
    const std::int64_t at = std::llround(first - double(offset));
    const std::optional<std::int64_t> end =
        to ? std::optional<std::int64_t>(std::llround(last - double(offset))) : std::nullopt;
    // The series and the times are fixed now, so zooming or moving markers while the dialog is
    // open does not shift the note. logic is held by reference and must outlive the dialog.
    askText(to ? QStringLiteral("Add note between markers") : QStringLiteral("Add note"), QString(),
            [&logic, series, at, end](const QString &text) { logic.notes().add(series, at, end, text); });
}

} // namespace NoteDialogs
