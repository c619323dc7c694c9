// SPDX-License-Identifier: MIT
#pragma once

#include "core/observable.h"

#include <QWidget>

#include <optional>

class HistoryController;
class QCheckBox;
class QLabel;
class QTreeWidget;

// The content of the "Download History" dialog: the switch that keeps
// downloads, and the kept downloads, newest first, with their time, meter,
// record count, duration and name. Follows the history as it changes.
class HistoryBrowser : public QWidget {
    Q_OBJECT
public:
    explicit HistoryBrowser(HistoryController &history, QWidget *parent = nullptr);

    QTreeWidget *list() const { return _list; }
    QCheckBox *keepSwitch() const { return _keep; }
    QLabel *note() const { return _note; }
    // The download chosen in the list.
    std::optional<qint64> selectedId() const;
    // "2026-12-17 09:30, Joulix Energy Meter (JX0001)" or its name.
    QString selectedTitle() const;
    QString selectedName() const;

    void reload();

signals:
    void selectionChanged();

private:
    HistoryController &_history;
    QCheckBox *_keep;
    QTreeWidget *_list;
    QLabel *_note;
    Subscription _changes;
};
