// SPDX-License-Identifier: MIT
#pragma once

#include "model/series_placement.h"

#include <QString>

#include <functional>
#include <optional>

class OperationLogic;

// The small dialogs of the chart's notes, in the window's dialog host.
namespace NoteDialogs {
// Asks for a note's text (the field holds `text` at first); `onText` gets
// it when OK (or Return) is pressed with some text.
void askText(const QString &title, const QString &text, std::function<void(const QString &)> onText);
// Asks for a new note at `from` (to `to`: a range) of the chart's time, and
// adds it to the first series with a record there (else the first series).
void askNewNote(OperationLogic &logic, const std::optional<SeriesPlacement> &placement, double from,
                std::optional<double> to = std::nullopt);
} // namespace NoteDialogs
