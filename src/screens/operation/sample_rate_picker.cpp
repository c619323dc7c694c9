// SPDX-License-Identifier: MIT
#include "screens/operation/sample_rate_picker.h"
#include "screens/shell/theme.h"

#include "screens/operation/option_card.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

// Offers a fixed list of sampling intervals as cards and keeps the current choice in memory. The
// constructor turns each entry of sampleRateOptions into an OptionCard, marks the one equal to the
// initial rate and connects its click to select, which stores the interval and updates the marks.
// The owner reads the result through selectedRate; no signal announces a change. _cards and
// _cardRates are filled together, so the same index in both belongs to one card.
QList<SampleRateOption> sampleRateOptions() {
    return {
        {SamplingInterval::Seconds1, QStringLiteral("Record data every second"), QStringLiteral("1 SPS"),
         QStringLiteral("Sample rate: 1 sample per second")},
        {SamplingInterval::Seconds2, QStringLiteral("Record data every 2 seconds"), QStringLiteral("0.5 SPS"),
         QStringLiteral("Sample rate: 0.5 samples per second")},
        {SamplingInterval::Seconds4, QStringLiteral("Record data every 4 seconds"), QStringLiteral("0.25 SPS"),
         QStringLiteral("Sample rate: 0.25 samples per second")},
    };
}

SampleRatePicker::SampleRatePicker(SamplingInterval initialRate, QWidget *parent)
    : QWidget(parent), _selectedRate(initialRate) {
    setObjectName(QStringLiteral("sampleRatePicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    const QColor grey(0x75, 0x75, 0x75);
    for (const SampleRateOption &option : sampleRateOptions()) {
        auto *card = new OptionCard(SamplingIntervals::toText(option.interval), option.title,
                                    {{option.subtitle, grey, OptionCard::accent(), false},
                                     {option.description, grey, QColor(), true}},
                                    this);
        // An initial rate that matches no option leaves all cards unmarked, while selectedRate
        // still returns it.
        card->setSelected(option.interval == _selectedRate);
        // The interval is copied into the handler because the list that option refers to is gone
        // after the loop.
        connect(card, &OptionCard::clicked, this, [this, interval = option.interval] { select(interval); });
        column->addWidget(card);
        _cards.append(card);
        _cardRates.append(option.interval);
    }

    auto *info = new QFrame(this);
    info->setObjectName(QStringLiteral("sampleRateInfo"));
    info->setAttribute(Qt::WA_StyledBackground);
    info->setStyleSheet(QStringLiteral("QFrame#sampleRateInfo { background: %1; border-radius: 8px; }"
                                       "QLabel { color: %2; background: transparent; }")
                            .arg(Theme::css(Theme::surfaceMuted), Theme::css(Theme::textMedium)));
    auto *infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(14, 12, 14, 12);
    infoColumn->setSpacing(4);
    auto *heading = new QLabel(QStringLiteral("Important Information:"), info);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    infoColumn->addWidget(heading);
    // The texts are fixed and follow from the options: 2500 samples at the longest interval of 4
    // seconds make 10000 seconds, which is 2 h 46 min 40 s. A change to the intervals has to be
    // carried over here.
    for (const char *line : {"• The maximum number of samples is 2500",
                             "• The longest log duration is 2 hours 46 minutes 40 seconds",
                             "• Higher sample rates provide more detailed data but fill memory faster"}) {
        auto *label = new QLabel(QString::fromUtf8(line), info);
        label->setWordWrap(true);
        infoColumn->addWidget(label);
    }
    column->addSpacing(6);
    column->addWidget(info);
}

// Goes through all cards, so it works the same for a click and for a call from outside;
// setSelected returns early on the cards whose state stays the same.
void SampleRatePicker::select(SamplingInterval interval) {
    _selectedRate = interval;
    for (qsizetype i = 0; i < _cards.size(); ++i)
        _cards[i]->setSelected(_cardRates[i] == interval);
}
