// SPDX-License-Identifier: MIT
#pragma once

#include "model/sampling_interval.h"

#include <QList>
#include <QString>
#include <QWidget>

class OptionCard;

// One logging interval the meter offers.
struct SampleRateOption {
    SamplingInterval interval;
    QString title;
    QString subtitle;
    QString description;
};

// The three options, in dialog order (built anew on each call).
QList<SampleRateOption> sampleRateOptions();

// The content of the sample-rate dialog: the option cards and the
// information box. The choice lives only here until "OK".
class SampleRatePicker : public QWidget {
    Q_OBJECT
public:
    explicit SampleRatePicker(SamplingInterval initialRate, QWidget *parent = nullptr);

    SamplingInterval selectedRate() const { return _selectedRate; }
    void select(SamplingInterval interval);
    QList<OptionCard *> cards() const { return _cards; }

private:
    SamplingInterval _selectedRate;
    QList<SamplingInterval> _cardRates; // the rate of each card
    QList<OptionCard *> _cards;
};
