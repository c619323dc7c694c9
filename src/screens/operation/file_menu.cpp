// SPDX-License-Identifier: MIT
#include "screens/operation/file_menu.h"

#include "screens/shell/icons.h"
#include "screens/shell/theme.h"

namespace {
// Builds the File menu from a table of looks and translates between its QActions and FileAction
// values. The enum value ties the parts together: it is the position in _entries and the data
// stored on the action. A trigger from a click or a key goes through actionOf() and leaves as
// chosen(), while offer() sets whether an entry can be triggered.
struct EntryLook {
    FileAction action;
    const char *icon;
    QColor tint;
    const char *label;
    QKeySequence keys;
};
} // namespace

FileMenu::FileMenu(QWidget *parent) : QMenu(parent) {
    setObjectName(QStringLiteral("fileMenu"));
    setStyleSheet(QStringLiteral(
        "QMenu { background: palette(base); border: 1px solid rgba(0, 0, 0, 0.12); border-radius: 6px; padding: 4px 0;"
        " icon-size: 20px; }"
        "QMenu::item { padding: 14px 28px 14px 12px; min-height: 20px; }"
        "QMenu::item:selected { background: rgba(33, 150, 243, 0.10); color: palette(text); }"
        "QMenu::icon { padding-left: 14px; }"));
    // A refused entry shows its reason as its tip.
    setToolTipsVisible(true);
    // Rows must stay in FileAction's order, because entry() uses the enum value as an index:
    // SaveChartImage is 6, so it has to be the seventh row.
    const EntryLook looks[] = {
        {FileAction::OpenCsv, "folder_open", Theme::warning, "Open CSV…", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {FileAction::ExportCsv, "download", Theme::primary, "Export CSV", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {FileAction::ExportVisibleRange, "download", Theme::primary, "Export visible range…", {}},
        {FileAction::ExportBetweenMarkers, "download", Theme::primary, "Export between markers…", {}},
        {FileAction::ExportSigrok, "download", Theme::primary, "Export for sigrok (.sr)…", {}},
        {FileAction::SendToInflux, "download", Theme::primary, "Send to InfluxDB…", {}},
        {FileAction::SaveChartImage, "image", Theme::success, "Save Chart as PNG", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {FileAction::DownloadHistory, "folder_open", Theme::primary, "Download history…",
         QKeySequence(Qt::CTRL | Qt::Key_H)},
    };
    for (const EntryLook &look : looks) {
        QAction *entry =
            addAction(Icons::icon(QLatin1String(look.icon), look.tint), QString::fromUtf8(look.label));
        entry->setData(int(look.action));
        entry->setShortcut(look.keys);
        // With window context a key also works through any widget of the window the action is
        // added to, not just through the menu.
        entry->setShortcutContext(Qt::WindowShortcut);
        _entries.append(entry);
    }
    connect(this, &QMenu::triggered, this, [this](QAction *entry) {
        if (const std::optional<FileAction> action = actionOf(entry))
            emit chosen(*action);
    });
}

QAction *FileMenu::entry(FileAction action) const {
    return _entries.at(int(action));
}

// A failed toInt() returns 0, which is also OpenCsv, so `ok` has to tell the two apart. A null
// entry leaves it false. An action added after DownloadHistory needs the upper bound moved.
std::optional<FileAction> FileMenu::actionOf(const QAction *entry) {
    bool ok = false;
    const int value = entry ? entry->data().toInt(&ok) : -1;
    if (!ok || value < int(FileAction::OpenCsv) || value > int(FileAction::DownloadHistory))
        return std::nullopt;
    return FileAction(value);
}

QList<QAction *> FileMenu::entriesWithKeys() const {
    QList<QAction *> keyed;
    for (QAction *entry : _entries)
        if (!entry->shortcut().isEmpty())
            keyed.append(entry);
    return keyed;
}

void FileMenu::offer(FileAction action, const QString &refusal) {
    QAction *e = entry(action);
    e->setEnabled(refusal.isEmpty());
    // Restoring the entry's text clears an earlier refusal from the tip.
    e->setToolTip(refusal.isEmpty() ? e->text() : refusal);
}
