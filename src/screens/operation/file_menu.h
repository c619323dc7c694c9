// SPDX-License-Identifier: MIT
#pragma once

#include <QMenu>

#include <optional>

// What the "File" menu offers, in its order.
enum class FileAction {
    OpenCsv,
    ExportCsv,
    ExportVisibleRange,
    ExportBetweenMarkers,
    ExportSigrok,
    SendToInflux,
    SaveChartImage,
    DownloadHistory,
};

// The operation page's "File" menu: one entry per action, with its icon and,
// for the main ones, its key. Choosing an entry (or pressing its key) emits
// `chosen`; what is offered right now is set by whoever shows the menu.
class FileMenu : public QMenu {
    Q_OBJECT
public:
    explicit FileMenu(QWidget *parent = nullptr);

    QAction *entry(FileAction action) const;
    // The action an entry of this menu stands for.
    static std::optional<FileAction> actionOf(const QAction *entry);
    // The entries that have a key: the page adds them to itself so that the
    // keys work while the menu is closed.
    QList<QAction *> entriesWithKeys() const;
    // Enables an entry, or disables it with the reason as its tip.
    void offer(FileAction action, const QString &refusal = QString());

signals:
    void chosen(FileAction action);

private:
    QList<QAction *> _entries; // in FileAction's order
};
