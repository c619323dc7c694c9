// SPDX-License-Identifier: MIT
#pragma once

#include "model/chart_axes.h"
#include "model/device_entry.h"
#include "model/quantity.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class OptionCard;
class QComboBox;
class QLineEdit;

// Series colours (ARGB), handed out in turn: red, blue, green, orange,
// purple, teal, pink, brown, cyan, indigo.
const QList<std::uint32_t> &seriesPalette();
// The colour of the n-th series on the chart (0-based): the palette in turn.
std::uint32_t seriesColorAt(int n);

inline constexpr int kSeriesNameMaxLength = 15;

// "You already have energy and power data. Adding a third type will clear existing data."
QString existingTypesWarning(const QList<Quantity> &existingTypes);
// The question of the clear-data confirmation for this name and type.
QString clearDataMessage(const QString &shownName, Quantity dataType);

// The content of the series selection dialog: the warning (with two types on
// the chart), the meter to download from (when more than one is plugged in),
// the name field and the four data-type cards. The types on the chart and the
// meters are taken once, when the dialog opens.
class SeriesSelectionForm : public QWidget {
    Q_OBJECT
public:
    // `meters`: the meters to choose from, `chosenMeter` the one chosen at
    // first; the choice shows only with two or more.
    explicit SeriesSelectionForm(QList<Quantity> existingTypes, QList<DeviceEntry> meters = {}, int chosenMeter = 0,
                                 QWidget *parent = nullptr);

    Quantity selectedType() const { return _selectedType; }
    const QString &typedName() const { return _typedName; }
    const QList<Quantity> &existingTypes() const { return _existingTypes; }
    // The chart's axes are both taken: a type not on it clears it.
    bool hasTwoTypes() const { return ChartAxes::of(_existingTypes).full(); }
    QLineEdit *nameField() const { return _nameField; }
    // The meter chosen, when there was a choice.
    std::optional<DeviceEntry> chosenMeter() const;
    QComboBox *meterField() const { return _meterField; }
    QList<OptionCard *> cards() const { return _cards; }

    void select(Quantity dataType);

signals:
    void changed();

private:
    QList<OptionCard *> buildDataTypeOptions(Quantity selectedType, const QList<Quantity> &existingTypes);

    QList<Quantity> _existingTypes;
    Quantity _selectedType = Quantity::Energy;
    QString _typedName;
    QList<DeviceEntry> _meters;
    QComboBox *_meterField = nullptr;
    QLineEdit *_nameField;
    QList<OptionCard *> _cards;
};
