// SPDX-License-Identifier: MIT
#pragma once

#include "meter/meter_result.h"
#include "model/device_entry.h"
#include "model/energy_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class MeterLink;

// Downloads one meter or several side by side, each through a link of its
// own that is opened for the download and closed after it. A meter that will
// not open, or is lost, costs only its own outcome; the others go on.
//
// Progress and each meter's end come as signals, as they happen; run()
// returns every outcome, in the order the meters were given.
class MeterDownloads : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        DeviceEntry meter;
        // The records (none when the meter holds none), or why there are none.
        MeterResult<EnergyRecords> records;
        // The meter would not open, so nothing was asked of it; `records`
        // says why.
        bool notOpened = false;
        // The meter went away, or its handle closed, during the download.
        bool lost = false;
    };

    explicit MeterDownloads(QObject *parent = nullptr);
    // Closes the links still open; their downloads end as cancelled.
    ~MeterDownloads() override;

    // Opens every meter, then downloads them all at once; returns when every
    // download has ended. One run at a time.
    QCoro::Task<QList<Outcome>> run(QList<DeviceEntry> meters);
    // Stops every download still running; each ends as cancelled.
    void cancel();

signals:
    // A packet of meter `index`'s download arrived: `records` whole records
    // received so far.
    void progress(int index, int packets, qsizetype records);
    // Meter `index` is done (emitted at once for a meter that will not open,
    // before any download starts).
    void meterDone(int index, const MeterDownloads::Outcome &outcome);
    // A line of meter `index`'s diagnostics, for people (--verbose).
    void logged(int index, const QString &line);

private:
    QCoro::Task<> downloadOne(std::shared_ptr<MeterLink> link, int index, QList<Outcome> &outcomes);

    std::vector<std::shared_ptr<MeterLink>> _links;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
