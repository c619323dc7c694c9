// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class OptionCard;

// One logging interval the meter offers.
struct SampleRateOption {
    QString value;
    QString title;
    QString subtitle;
    QString description;
};

// The three options, in dialog order (built anew on each call).
QList<SampleRateOption> sampleRateOptions();

// "0.5 SPS (1 sample every 2 seconds)" for "2", and so on; "" for anything else.
QString sampleRateConfirmationText(const QString &value);

// The content of the sample-rate dialog: the option cards and the
// information box. The choice lives only here until "OK".
class SampleRatePicker : public QWidget {
    Q_OBJECT
public:
    explicit SampleRatePicker(const QString &initialRate, QWidget *parent = nullptr);

    const QString &selectedRate() const { return _selectedRate; }
    void select(const QString &value);
    QList<OptionCard *> cards() const { return _cards; }

signals:
    void selectedRateChanged(const QString &value);

private:
    QString _selectedRate;
    QList<OptionCard *> _cards;
};
