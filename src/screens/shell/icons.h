// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The screens' line icons ("refresh", "arrow_back", "folder", "download", ...):
// SVG sources rendered into PNG masks at build time, bundled with the program
// and tinted at run time.
namespace Icons {
QIcon icon(const QString &name, const QColor &color);
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 2.0);
// The names of the bundled icons, sorted.
QStringList names();
} // namespace Icons
