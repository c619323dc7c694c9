// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

class OptionCard;
class QLineEdit;

// One data type the user may ask for.
struct DataTypeOption {
    QString value; // the data-type key
    QString icon;
    QString label;
};
const QList<DataTypeOption> &dataTypeOptions();

// Series colours (ARGB), handed out in turn: red, blue, green, orange,
// purple, teal, pink, brown, cyan, indigo.
const QList<std::uint32_t> &seriesPalette();
// The colour of the n-th series on the chart (0-based): the palette in turn.
std::uint32_t seriesColorAt(int n);

inline constexpr int kSeriesNameMaxLength = 15;

// "You already have energy and power data. Adding a third type will clear existing data."
QString existingTypesWarning(const QStringList &existingTypes);
// The question of the clear-data confirmation for this name and type.
QString clearDataMessage(const QString &shownName, const QString &dataType);

// The content of the series selection dialog: the warning (with two types on
// the chart), the name field and the four data-type cards. The types on the
// chart are taken once, when the dialog opens.
class SeriesSelectionForm : public QWidget {
    Q_OBJECT
public:
    explicit SeriesSelectionForm(QStringList existingTypes, QWidget *parent = nullptr);

    const QString &selectedType() const { return _selectedType; }
    const QString &typedName() const { return _typedName; }
    const QStringList &existingTypes() const { return _existingTypes; }
    bool hasTwoTypes() const { return _existingTypes.size() >= 2; }
    QLineEdit *nameField() const { return _nameField; }
    QList<OptionCard *> cards() const { return _cards; }

    void select(const QString &dataType);

signals:
    void changed();

private:
    QList<OptionCard *> buildDataTypeOptions(const QString &selectedType, const QStringList &existingTypes,
                                              const std::function<void(const QString &)> &onSelect);

    QStringList _existingTypes;
    QString _selectedType;
    QString _typedName;
    QLineEdit *_nameField;
    QList<OptionCard *> _cards;
};
