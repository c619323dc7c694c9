// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

class HistoryBrowser;
class HistoryController;
class QObject;
class QPushButton;

// What the user can do to a kept download chosen in a history list, wherever
// the list is shown (the device list, the chart page's dialog): each asks in
// a dialog and reports a change that failed.
namespace HistoryActions {
// "Rename Download": a new name for the chosen download.
void askName(HistoryController &history, HistoryBrowser *browser);
// "Delete Download", after a confirmation.
void askDelete(HistoryController &history, HistoryBrowser *browser);
// Keeps `buttons` enabled while a download is chosen in `browser`.
void enableWhileChosen(HistoryBrowser *browser, const QList<QPushButton *> &buttons, QObject *context);
} // namespace HistoryActions
