// SPDX-License-Identifier: MIT
#include "base/common_util.h"
#include "base/controller_registry.h"
#include "base/event_bus.h"
#include "core/observable.h"

#include <QtTest>

// Checks three ways of passing news between objects: an event bus that delivers later from the
// event loop, an observable value that calls its listeners at once, and a registry that holds one
// controller per type. Bus tests therefore have to let the loop run before they look at results,
// while observable tests compare right after the call. Each test builds its own bus, value or
// registry, so nothing carries over between them.
class TestEventBus : public QObject {
    Q_OBJECT
private slots:
    void deliveryIsDeferredAndOrdered();
    void eventWithoutSubscriberIsDropped();
    void cancelledSubscriptionGetsNothing();
    void subscriberArrivingAfterFireGetsNothing();
    void eventsAreTyped();
    void observableNotifiesOnChangeOnly();
    void observableCancelInsideListener();
    void registryKeepsFirstInstance();
};

void TestEventBus::deliveryIsDeferredAndOrdered() {
    EventBus bus;
    QStringList seen;
    auto sub = bus.on<UsbDeviceEvent>([&](const UsbDeviceEvent &e) { seen << e.kind; });
    bus.fire(UsbDeviceEvent{"connected", "/a"});
    bus.fire(UsbDeviceEvent{"disconnected", "/a"});
    QVERIFY(seen.isEmpty()); // nothing before the firing code returns to the loop
    QTRY_COMPARE(seen, (QStringList{"connected", "disconnected"}));
}

void TestEventBus::eventWithoutSubscriberIsDropped() {
    EventBus bus;
    bus.fire(UsbDeviceEvent{"list_updated", {}});
    int count = 0;
    auto sub = bus.on<UsbDeviceEvent>([&](const UsbDeviceEvent &) { ++count; });
    // Delivery is deferred, so checking the count at once would pass even if the event had been
    // kept for later subscribers. The wait runs the loop and gives such a delivery time to show
    // up.
    QTest::qWait(20);
    QCOMPARE(count, 0);
    bus.fire(UsbDeviceEvent{"connected", {}});
    QTRY_COMPARE(count, 1);
}

void TestEventBus::cancelledSubscriptionGetsNothing() {
    EventBus bus;
    int count = 0;
    auto sub = bus.on<UsbDeviceEvent>([&](const UsbDeviceEvent &) { ++count; });
    bus.fire(UsbDeviceEvent{"connected", {}});
    sub.cancel(); // cancelled before the queued delivery runs
    QTest::qWait(20);
    QCOMPARE(count, 0);
}

void TestEventBus::subscriberArrivingAfterFireGetsNothing() {
    EventBus bus;
    QStringList early, late;
    auto first = bus.on<UsbDeviceEvent>([&](const UsbDeviceEvent &e) { early << e.kind; });
    bus.fire(UsbDeviceEvent{"connected", "/a"});
    // Subscribes while that event waits for its delivery.
    auto second = bus.on<UsbDeviceEvent>([&](const UsbDeviceEvent &e) { late << e.kind; });
    // Waiting for the early subscriber first proves that the event has been delivered, so an empty
    // late list is not just a matter of timing.
    QTRY_COMPARE(early, QStringList{"connected"});
    QTest::qWait(20);
    QVERIFY(late.isEmpty());

    // Later events reach both.
    bus.fire(UsbDeviceEvent{"disconnected", "/a"});
    QTRY_COMPARE(late, QStringList{"disconnected"});
    QCOMPARE(early, (QStringList{"connected", "disconnected"}));
}

void TestEventBus::eventsAreTyped() {
    EventBus bus;
    int usb = 0, data = 0;
    // Starting at -1 keeps a handler that did not run distinct from one that received an empty
    // list.
    qsizetype records = -1;
    auto a = bus.on<UsbDeviceEvent>([&](const UsbDeviceEvent &) { ++usb; });
    auto b = bus.on<DataReceivedEvent>([&](const DataReceivedEvent &e) {
        ++data;
        records = e.records.size();
    });
    bus.fire(DataReceivedEvent{{EnergyModel::fromDeviceData(5, 1, 1, 1)}});
    QTRY_COMPARE(data, 1);
    QCOMPARE(usb, 0);
    QCOMPARE(records, qsizetype(1));
}

void TestEventBus::observableNotifiesOnChangeOnly() {
    Observable<QString> text{"Ready"};
    QStringList seen;
    auto sub = text.subscribe([&](const QString &v) { seen << v; });
    // Setting the value it already holds notifies nobody. The next set changes it and the refresh
    // repeats it unchanged, which makes the two entries expected below.
    text.set("Ready");
    text.set("Scan devices...");
    text.refresh();
    QCOMPARE(seen, (QStringList{"Scan devices...", "Scan devices..."}));
    sub.cancel();
    text.set("x");
    QCOMPARE(seen.size(), 2);
}

void TestEventBus::observableCancelInsideListener() {
    Observable<int> value{0};
    int first = 0, second = 0;
    // Declared before the first listener so that its lambda can capture it by reference. It is
    // assigned further down, before any notification runs.
    Subscription b;
    auto a = value.subscribe([&](int) {
        ++first;
        b.cancel();
    });
    b = value.subscribe([&](int) { ++second; });
    // Listeners run in subscription order, so the first cancels the second during this very
    // notification. The second must then be skipped, which a loop over a copied listener list
    // would miss unless it rechecked each entry.
    value.set(1);
    QCOMPARE(first, 1);
    QCOMPARE(second, 0);
}

namespace {
class CountingController : public ControllerBase {
public:
    // The counters belong to the test and are only borrowed here, so they can still be read after
    // the registry has disposed of the controller.
    explicit CountingController(int *inits, int *closes) : _inits(inits), _closes(closes) {}
    void onInit() override { ++*_inits; }
    void onClose() override { ++*_closes; }

private:
    int *_inits;
    int *_closes;
};
} // namespace

void TestEventBus::registryKeepsFirstInstance() {
    ControllerRegistry registry;
    int inits = 0, closes = 0;
    auto &first = registry.put(std::make_unique<CountingController>(&inits, &closes));
    // The type is already registered, so put returns the existing controller and the new one gets
    // no onInit, leaving the count at 1.
    auto &second = registry.put(std::make_unique<CountingController>(&inits, &closes));
    QCOMPARE(&first, &second);
    QCOMPARE(inits, 1);
    QCOMPARE(registry.find<CountingController>(), &first);
    registry.dispose<CountingController>();
    QCOMPARE(closes, 1);
    QVERIFY(!registry.find<CountingController>());
}

QTEST_GUILESS_MAIN(TestEventBus)
#include "test_event_bus.moc"
