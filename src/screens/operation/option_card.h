// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>

class QLabel;

// A clickable choice inside a dialog: an optional icon, a title and a few
// lines below it. The selected card is tinted accent blue with a check mark at
// its right end; the others have a light grey border and no fill.
class OptionCard : public QFrame {
    Q_OBJECT
public:
    struct Line {
        QString text;
        QColor color;         // when not selected
        QColor selectedColor; // when selected (invalid: same as color)
        bool small = false;
    };

    OptionCard(QString value, const QString &title, const QList<Line> &lines, QWidget *parent = nullptr);

    // The icon is drawn in iconColor, and in the accent blue when selected.
    void setIcon(const QString &iconName, const QColor &iconColor);
    void setSelected(bool selected);
    bool isSelected() const { return _selected; }
    const QString &value() const { return _value; }
    QString title() const;

    static QColor accent();

signals:
    void clicked(const QString &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();

    QString _value;
    QLabel *_icon = nullptr;
    QString _iconName;
    QColor _iconColor;
    QLabel *_title;
    QList<QPair<QLabel *, Line>> _lines;
    QLabel *_check;
    bool _selected = false;
    bool _pressed = false;
};
