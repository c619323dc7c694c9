// SPDX-License-Identifier: MIT
#include "screens/operation/series_selection_form.h"
#include "screens/shell/theme.h"

#include "model/data_types.h"
#include "screens/operation/option_card.h"
#include "screens/shell/icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

// Collects what a new series needs: a data type, an optional name and, with two or more meters,
// the meter to read. The form's constructor lays out the fields from the values passed in, and the
// dialog reads the result through the getters once the user confirms. Name edits and card clicks
// update the stored state and emit changed. Choosing another meter emits nothing, because
// chosenMeter reads the combo box directly. The free functions supply the palette and the warning
// texts.
const QList<std::uint32_t> &seriesPalette() {
    static const QList<std::uint32_t> palette{0xFFF44336, 0xFF2196F3, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0,
                                              0xFF009688, 0xFFE91E63, 0xFF795548, 0xFF00BCD4, 0xFF3F51B5};
    return palette;
}

// Ten colours repeat in turn: n = 9 gives the last one, n = 10 the first again and n = 12 the
// third. n must not be negative, because the remainder would then be negative too and at()
// requires a valid index.
std::uint32_t seriesColorAt(int n) {
    const auto &palette = seriesPalette();
    return palette.at(n % palette.size());
}

// Joins the type keys with "and", which reads properly for two types; the form calls it only when
// hasTwoTypes holds.
QString existingTypesWarning(const QList<Quantity> &existingTypes) {
    return QStringLiteral("You already have ") + DataTypes::keysOf(existingTypes).join(QStringLiteral(" and ")) +
           QStringLiteral(" data. Adding a third type will clear existing data.");
}

// Joined with + so that the user's name goes in exactly as typed; with chained arg calls, a name
// containing "%1" could be taken for a placeholder.
QString clearDataMessage(const QString &shownName, Quantity dataType) {
    return QStringLiteral("You already have two different data types on the chart. Adding \"") + shownName +
           QStringLiteral("\" (") + DataTypes::key(dataType) +
           QStringLiteral(") will clear all existing data.\n\nDo you want to continue?");
}

namespace {
QLabel *boldLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}
} // namespace

// The two lists are moved into the members, so the body has to read _existingTypes and _meters and
// not the parameters.
SeriesSelectionForm::SeriesSelectionForm(QList<Quantity> existingTypes, QList<DeviceEntry> meters, int chosenMeter,
                                         QWidget *parent)
    : QWidget(parent), _existingTypes(std::move(existingTypes)), _meters(std::move(meters)) {
    setObjectName(QStringLiteral("seriesSelectionForm"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    if (hasTwoTypes()) {
        auto *warning = new QFrame(this);
        warning->setObjectName(QStringLiteral("typeWarning"));
        warning->setAttribute(Qt::WA_StyledBackground);
        warning->setStyleSheet(
            QStringLiteral("QFrame#typeWarning { background: %1; border: 1px solid %2;"
                           " border-radius: 8px; }"
                           "QLabel { background: transparent; border: none; color: %3; }")
                .arg(Theme::css(Theme::warningSurface), Theme::css(Theme::warning), Theme::css(Theme::warningText)));
        auto *row = new QHBoxLayout(warning);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto *mark = new QLabel(warning);
        mark->setPixmap(Icons::pixmap(QStringLiteral("info"), Theme::warning, 20));
        row->addWidget(mark, 0, Qt::AlignTop);
        auto *text = new QLabel(existingTypesWarning(_existingTypes), warning);
        text->setObjectName(QStringLiteral("typeWarningText"));
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addWidget(warning);
        column->addSpacing(8);
    }

    // With no meter or just one, _meterField stays null, and chosenMeter reports that there was no
    // choice.
    if (_meters.size() > 1) {
        column->addWidget(boldLabel(QStringLiteral("Meter:"), this));
        _meterField = new QComboBox(this);
        _meterField->setObjectName(QStringLiteral("seriesMeterField"));
        _meterField->setMinimumHeight(36);
        // The device's own strings, shown as plain text (a combo box never
        // reads rich text).
        _meterField->addItems(meterChoiceTexts(_meters));
        // Keeps the index within the list: with three meters, 5 becomes 2 and -1 becomes 0.
        _meterField->setCurrentIndex(std::clamp(chosenMeter, 0, int(_meters.size()) - 1));
        column->addWidget(_meterField);
        column->addSpacing(10);
    }

    column->addWidget(boldLabel(QStringLiteral("Series Name:"), this));
    _nameField = new QLineEdit(this);
    _nameField->setObjectName(QStringLiteral("seriesNameField"));
    _nameField->setPlaceholderText(QStringLiteral("Enter series name"));
    // Limits only what is entered in this field; a default name made by nameOrDefault does not
    // pass through it.
    _nameField->setMaxLength(kSeriesNameMaxLength);
    _nameField->setMinimumHeight(40);
    // The border grows by one pixel on focus and the padding shrinks by one (1 + 10 = 2 + 9), so
    // the text does not shift sideways.
    _nameField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px;"
                                             " padding: 0 10px; background: palette(base); }"
                                             "QLineEdit:focus { border: 2px solid %2; padding: 0 9px; }")
                                  .arg(Theme::css(Theme::border), Theme::css(Theme::primary)));
    // textChanged also fires when the text is set from code, which keeps _typedName equal to the
    // field in that case too.
    connect(_nameField, &QLineEdit::textChanged, this, [this](const QString &text) {
        _typedName = text;
        emit changed();
    });
    column->addWidget(_nameField);
    column->addSpacing(10);

    column->addWidget(boldLabel(QStringLiteral("Data Type:"), this));
    _cards = buildDataTypeOptions(_selectedType, _existingTypes);
    for (OptionCard *card : _cards)
        column->addWidget(card);
}

// The combo box index is used directly in _meters, so meterChoiceTexts has to give one text per
// meter in the same order.
std::optional<DeviceEntry> SeriesSelectionForm::chosenMeter() const {
    if (!_meterField || _meterField->currentIndex() < 0)
        return std::nullopt;
    return _meters.value(_meterField->currentIndex());
}

QList<OptionCard *> SeriesSelectionForm::buildDataTypeOptions(Quantity selectedType,
                                                              const QList<Quantity> &existingTypes) {
    QList<OptionCard *> cards;
    for (const DataTypes::Info &type : DataTypes::all()) {
        const bool onChart = existingTypes.contains(type.quantity);
        QList<OptionCard::Line> lines;
        // The invalid second colour makes the line keep its own colour when the card is selected.
        if (onChart)
            lines.append({QStringLiteral("Already on chart"), Theme::successText, QColor(), true});
        // A card's value is the data-type key, its title the type's label.
        auto *card = new OptionCard(type.key, type.label, lines, this);
        card->setIcon(type.icon, onChart ? Theme::success : Theme::iconMuted);
        card->setSelected(type.quantity == selectedType);
        connect(card, &OptionCard::clicked, this, [this, quantity = type.quantity] { select(quantity); });
        cards.append(card);
    }
    return cards;
}

// Has no early return for the type already selected, so clicking the same card again emits changed
// once more.
void SeriesSelectionForm::select(Quantity dataType) {
    _selectedType = dataType;
    // Cards are matched by their value, so the key given to each card has to equal DataTypes::key
    // for its quantity.
    for (OptionCard *card : _cards)
        card->setSelected(card->value() == DataTypes::key(dataType));
    emit changed();
}
