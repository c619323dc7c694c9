// SPDX-License-Identifier: MIT
#pragma once

#include <QRgb>
#include <QStringList>
#include <QWidget>

// One legend row: a colour swatch and the series name (two lines at most).
class LegendRow : public QWidget {
    Q_OBJECT
public:
    LegendRow(QString name, QRgb color, QWidget *parent = nullptr);

    const QString &name() const { return _name; }
    QRgb color() const { return _color; }
    // The name as drawn: one or two lines, the second cut with an ellipsis.
    const QStringList &lines() const { return _lines; }

    // As wide as the swatch and the longer of its lines (a long name wraps
    // at the legend's full width).
    QSize sizeHint() const override;

    static QFont nameFont();
    static constexpr int kSwatchWidth = 16;
    static constexpr int kSwatchHeight = 3;
    static constexpr int kGap = 6;
    static constexpr int kLineHeight = 10;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name;
    QRgb _color;
    QStringList _lines;
    int _width = 0;
};

