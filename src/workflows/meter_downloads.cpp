// SPDX-License-Identifier: MIT
#include "workflows/meter_downloads.h"

#include "core/observable.h"
#include "meter/meter_link.h"
#include "protocol/meter_protocol.h"

// Downloads several meters side by side. run() opens a link for each meter, starts a downloadOne()
// for each that opened and waits for them all; each download fills its own slot of the outcomes
// and reports it by signal. The links are also kept in _links, so that cancel() and the destructor
// can reach them while downloads run. Each coroutine copies the _alive pointer, because it may
// resume after this object is gone.
MeterDownloads::MeterDownloads(QObject *parent) : QObject(parent) {}

MeterDownloads::~MeterDownloads() {
    *_alive = false;
    for (const auto &link : _links)
        link->close();
}

QCoro::Task<QList<MeterDownloads::Outcome>> MeterDownloads::run(QList<DeviceEntry> meters) {
    const auto alive = _alive;
    QList<Outcome> outcomes;
    // Each slot starts as cancelled, which is what stays in it if the object goes before the
    // download can write its result.
    for (const DeviceEntry &meter : meters)
        outcomes.append({meter, MeterError{MeterError::Kind::Cancelled, {}}, false, false});
    std::vector<std::shared_ptr<MeterLink>> opened(meters.size());
    for (int i = 0; i < meters.size(); ++i) {
        MeterResult<std::shared_ptr<MeterLink>> link = MeterLink::open(meters[i]);
        if (!link) {
            outcomes[i].records = link.error();
            outcomes[i].notOpened = true;
            emit meterDone(i, outcomes[i]);
            continue;
        }
        opened[i] = link.value();
        _links.push_back(link.value());
    }
    // A QCoro task starts when it is called, so this loop sets all downloads going and the next
    // only waits. They write to `outcomes` by reference, so run() must not return before the last
    // one ends.
    std::vector<QCoro::Task<>> downloads;
    for (int i = 0; i < meters.size(); ++i)
        if (opened[i])
            downloads.push_back(downloadOne(opened[i], i, outcomes));
    for (auto &download : downloads)
        co_await std::move(download);
    if (*alive)
        _links.clear();
    co_return outcomes;
}

QCoro::Task<> MeterDownloads::downloadOne(std::shared_ptr<MeterLink> link, int index, QList<Outcome> &outcomes) {
    const auto alive = _alive;
    const QMetaObject::Connection progressed =
        connect(link.get(), &MeterLink::packetStored, this, [this, index](int packets, qsizetype bytes) {
            emit progress(index, packets, bytes / MeterProtocol::RecordSize);
        });
    Subscription logLines = link->logs.subscribe([this, index](const QStringList &lines) {
        if (!lines.isEmpty())
            emit logged(index, lines.first());
    });
    MeterResult<EnergyRecords> records = co_await link->download();
    if (!*alive)
        co_return;
    disconnect(progressed);
    logLines = {};
    // Asked before close(), after which every failed download would look like a lost meter.
    const bool lost = !records && !link->isOpen();
    link->close();
    outcomes[index].records = std::move(records);
    outcomes[index].lost = lost;
    emit meterDone(index, outcomes[index]);
}

void MeterDownloads::cancel() {
    for (const auto &link : _links)
        link->stopDownload();
}
