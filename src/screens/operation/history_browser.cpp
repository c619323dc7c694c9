// SPDX-License-Identifier: MIT
#include "screens/operation/history_browser.h"

#include "model/series_statistics.h"
#include "operation/history_controller.h"
#include "screens/shell/theme.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Shows the kept downloads as a flat table and lets other code ask which one is selected. The
// constructor subscribes to the history's changes, and each change runs reload(), which rebuilds
// the rows from recent() and restores or moves the selection. The row's id lives as hidden data in
// the time column, where selectedId() reads it back. Users of the widget follow selectionChanged()
// and then query the selection, which may be empty.
enum Column { TimeColumn, MeterColumn, RecordsColumn, DurationColumn, NameColumn };
// The id is stored under this role in TimeColumn, so writing and reading must both name that
// column.
constexpr int kIdRole = Qt::UserRole;

// A product "M1" with serial "42" gives "M1 (42)", without a serial just "M1". With neither, the
// text is "Unknown meter".
QString meterText(const HistoryEntry &e) {
    const QString product = e.meter.product.isEmpty() ? QStringLiteral("Unknown meter") : e.meter.product;
    return e.meter.serial.isEmpty() ? product : product + QStringLiteral(" (") + e.meter.serial + QLatin1Char(')');
}
} // namespace

HistoryBrowser::HistoryBrowser(HistoryController &history, QWidget *parent)
    : QWidget(parent), _history(history), _keep(new QCheckBox(QStringLiteral("Keep downloads in history"), this)),
      _list(new QTreeWidget(this)), _note(new QLabel(this)) {
    setObjectName(QStringLiteral("historyBrowser"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _keep->setObjectName(QStringLiteral("keepDownloads"));
    // Set before the connection below, so showing the stored setting does not write it back.
    _keep->setChecked(_history.keepsDownloads());
    _keep->setToolTip(QStringLiteral("Every finished download is kept on this computer until you delete it"));
    connect(_keep, &QCheckBox::toggled, this, [this](bool on) { _history.setKeepsDownloads(on); });
    column->addWidget(_keep);

    _list->setObjectName(QStringLiteral("historyList"));
    _list->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Meter"), QStringLiteral("Records"),
                            QStringLiteral("Duration"), QStringLiteral("Name")});
    _list->setRootIsDecorated(false);
    _list->setUniformRowHeights(true);
    _list->setAllColumnsShowFocus(true);
    _list->setSelectionMode(QAbstractItemView::SingleSelection);
    _list->setMinimumHeight(220);
    _list->header()->setStretchLastSection(true);
    _list->setAccessibleName(QStringLiteral("Kept downloads"));
    // The look of the window's cards: a white, rounded box, roomy rows, the
    // chosen one tinted with the accent, quiet column titles.
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(
        QStringLiteral("QTreeWidget#historyList { background: palette(base); border: 1px solid %1;"
                       " border-radius: 12px; padding: 4px 6px; outline: none; }"
                       "QTreeWidget#historyList:focus { border-color: %2; }"
                       "QTreeWidget#historyList::item { padding: 6px 4px; border: none; }"
                       "QTreeWidget#historyList::item:hover { background: %3; }"
                       "QTreeWidget#historyList::item:selected { background: %4; color: palette(text); }"
                       "QHeaderView { background: transparent; border: none; }"
                       "QHeaderView::section { background: transparent; color: %5; border: none;"
                       " border-bottom: 1px solid %6; padding: 6px 4px; font-weight: 600; }")
            .arg(Theme::css(QColor(0, 0, 0, 20)), Theme::css(Theme::primary),
                 Theme::css(Theme::withAlpha(Theme::primary, 0.06)), Theme::css(Theme::withAlpha(Theme::primary, 0.16)),
                 Theme::css(Theme::textMuted), Theme::css(Theme::divider)));
    // Forwards the list's own signal, so users need not know the widget. reload() also emits it by
    // hand.
    connect(_list, &QTreeWidget::itemSelectionChanged, this, &HistoryBrowser::selectionChanged);
    column->addWidget(_list, 1);

    _note->setObjectName(QStringLiteral("historyNote"));
    _note->setWordWrap(true);
    _note->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::css(Theme::textMedium)));
    column->addWidget(_note);

    setTabOrder(_keep, _list);
    // Subscribed once the widgets exist, since reload() uses the list and the note. The first fill
    // comes from the explicit call that follows.
    _changes = _history.changes.subscribe([this](int) { reload(); });
    reload();
}

// Rebuilds the list from scratch: it remembers the newest id and the selection, clears, reads the
// history, adds the rows and then settles the selection. Listeners can hear selectionChanged()
// more than once on the way, and in between nothing may be selected.
void HistoryBrowser::reload() {
    // A rename or a delete keeps the choice; a new download is chosen.
    const std::optional<qint64> newestBefore =
        _list->topLevelItemCount() > 0
            ? std::optional<qint64>(_list->topLevelItem(0)->data(TimeColumn, kIdRole).toLongLong())
            : std::nullopt;
    // Must be read before clear(), which removes the rows that hold the ids.
    std::optional<qint64> selected = selectedId();
    _list->clear();
    const HistoryResult<QList<HistoryEntry>> entries = _history.recent();
    if (!entries) {
        _note->setText(QStringLiteral("The history cannot be read: ") + HistoryErrors::describe(entries.error()));
        _note->show();
        // The list is empty now, so listeners have to learn that nothing is selected, for instance
        // to disable their buttons.
        emit selectionChanged();
        return;
    }
    // A different id at the top counts as a new download. With rows 7, 5, 3 and 5 selected, the
    // arrival of 8 drops the choice, and the code below then takes the top row, 8. On the first
    // fill there is no earlier newest id, so nothing is compared.
    if (!entries.value().isEmpty() && newestBefore && entries.value().first().id != *newestBefore)
        selected.reset();
    for (const HistoryEntry &e : entries.value()) {
        auto *item = new QTreeWidgetItem(_list);
        item->setText(TimeColumn, QLocale().toString(e.time, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        item->setText(MeterColumn, meterText(e));
        item->setText(RecordsColumn, QString::number(e.records));
        item->setTextAlignment(RecordsColumn, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(DurationColumn, SeriesStatistics::durationText(double(e.durationS())));
        item->setText(NameColumn, e.name);
        item->setToolTip(MeterColumn, e.meter.path);
        item->setData(TimeColumn, kIdRole, e.id);
        // If the remembered id is gone, no row matches. Deleting 5 from 7, 5, 3 leaves 7 on top,
        // so the test above passes, nothing is selected here and the fallback below picks 7.
        if (selected && *selected == e.id)
            item->setSelected(true);
    }
    // Stops before NameColumn, the last section, which stretches over the remaining width.
    for (int c = TimeColumn; c < NameColumn; ++c)
        _list->resizeColumnToContents(c);
    _note->setText(entries.value().isEmpty()
                       ? QStringLiteral("No downloads kept yet.")
                       : entries.value().size() == 1
                           ? QStringLiteral("1 download.")
                           : QStringLiteral("%1 downloads, newest first.").arg(entries.value().size()));
    // clear() also dropped the current item, which keyboard navigation starts from. In single
    // selection mode setCurrentItem() selects the row too, so a list with rows ends up with one
    // selected.
    if (!_list->selectedItems().isEmpty())
        _list->setCurrentItem(_list->selectedItems().first());
    else if (_list->topLevelItemCount() > 0)
        _list->setCurrentItem(_list->topLevelItem(0));
    // Emitted even if the same row is selected again, because its name may have changed.
    emit selectionChanged();
}

std::optional<qint64> HistoryBrowser::selectedId() const {
    const QList<QTreeWidgetItem *> selected = _list->selectedItems();
    if (selected.isEmpty())
        return std::nullopt;
    return selected.first()->data(TimeColumn, kIdRole).toLongLong();
}

// An empty result can mean no selection or a download without a name. Use selectedId() to tell
// them apart.
QString HistoryBrowser::selectedName() const {
    const QList<QTreeWidgetItem *> selected = _list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text(NameColumn);
}

// Gives the user something to recognise an unnamed download by: its time and meter as the row
// shows them.
QString HistoryBrowser::selectedTitle() const {
    const QList<QTreeWidgetItem *> selected = _list->selectedItems();
    if (selected.isEmpty())
        return {};
    const QString name = selected.first()->text(NameColumn);
    return name.isEmpty()
               ? selected.first()->text(TimeColumn) + QStringLiteral(", ") + selected.first()->text(MeterColumn)
               : name;
}
