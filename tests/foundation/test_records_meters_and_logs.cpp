// SPDX-License-Identifier: MIT
#include "core/log_line.h"
#include "meter/meter_recognition.h"
#include "model/record_filter.h"

#include <QtTest>

#include <limits>

namespace {
using Times = QList<qint64>;

// Checks, one table of cases at a time, how downloaded records are filtered and counted, how log
// text is formatted, and how meters are recognised, told apart and named. Most checks come in
// pairs: a _data slot fills a table, and Qt Test runs the slot of the same name once per row,
// where QFETCH reads the columns by name and type. The small helpers build records and device
// entries in memory from plain values, so a row names just what matters to it. The slots share no
// state and may run alone or in any order.
EnergyModel rec(qint64 time, double v = 5, double a = 0.5, double e = 1) {
    return EnergyModel::fromDeviceData(v, a, e, time);
}

// Reduces records to their times, in order, so that QCOMPARE can compare plain numbers. Changes to
// voltage, current or energy do not show in it.
Times timesOf(const EnergyRecords &records) {
    Times t;
    for (const auto &r : records)
        t << r.time();
    return t;
}

// Fills an entry from plain values, with empty strings and zero ids by default. The serial number
// and usage page are not set here; tests that need them assign them afterwards.
DeviceEntry device(QString product, QString manufacturer = {}, quint16 vid = 0, quint16 pid = 0, QString path = {}) {
    DeviceEntry d;
    d.productName = std::move(product);
    d.manufacturer = std::move(manufacturer);
    d.vendorId = vid;
    d.productId = pid;
    d.path = std::move(path);
    return d;
}
} // namespace

class TestRecordsMetersAndLogs : public QObject {
    Q_OBJECT
private slots:
    void filterTimes_data();
    void filterTimes();
    void filterMagnitudes_data();
    void filterMagnitudes();
    void filterLeavesInputAlone();
    void seriesFilterCountsWhatItLeavesOut_data();
    void seriesFilterCountsWhatItLeavesOut();
    void timestamp_data();
    void timestamp();
    void hexDump_data();
    void hexDump();
    void logLines();
    void meterFilter_data();
    void meterFilter();
    void targetPaths_data();
    void targetPaths();
    void sameDevice_data();
    void sameDevice();
    void oneEntryPerDevice_data();
    void oneEntryPerDevice();
    void sharedNames();
    void namesAndFileNamesOfMeters();
};

void TestRecordsMetersAndLogs::filterTimes_data() {
    QTest::addColumn<Times>("input");
    QTest::addColumn<Times>("expected");
    QTest::newRow("empty") << Times{} << Times{};
    QTest::newRow("single zero-time record passes") << Times{0} << Times{0};
    // Three zeros go in and one comes out, at the front: a 0 that follows a timed record does not
    // start the log again.
    QTest::newRow("zero after first timed record dropped") << Times{0, 0, 1, 0, 2} << Times{0, 1, 2};
    // The meter's time field holds 16 bits: a log runs up to 65,535 s.
    QTest::newRow("10002 and 65535 pass, 65536 dropped") << Times{10002, 65535, 65536} << Times{10002, 65535};
    QTest::newRow("negative time dropped") << Times{-1, 3} << Times{3};
    // Input order does not matter: 5, 3, 5, 4 comes back rising, with the second 5 gone.
    QTest::newRow("sorted and de-duplicated") << Times{5, 3, 5, 4} << Times{3, 4, 5};
}

// Each time becomes a record with rec()'s default magnitudes, well inside the limits that
// filterMagnitudes checks, so the time alone decides whether it stays.
void TestRecordsMetersAndLogs::filterTimes() {
    QFETCH(Times, input);
    QFETCH(Times, expected);
    EnergyRecords records;
    for (auto t : input)
        records << rec(t);
    QCOMPARE(timesOf(RecordFilter::filter(records)), expected);
}

void TestRecordsMetersAndLogs::filterMagnitudes_data() {
    // NaN compares false with every number, so a test like "drop when the magnitude is 1000 or
    // more" would let it through. The NaN rows hold the filter to dropping it on purpose.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::addColumn<double>("volts");
    QTest::addColumn<double>("amps");
    QTest::addColumn<double>("joules");
    QTest::addColumn<bool>("kept");
    QTest::newRow("plausible") << 5.0 << 1.0 << 1.0 << true;
    // The limit is exclusive and applies to the magnitude: 1000 and -1000 go, 999.999 stays.
    QTest::newRow("1000 V dropped") << 1000.0 << 0.1 << 1.0 << false;
    QTest::newRow("-1000 V dropped") << -1000.0 << 0.1 << 1.0 << false;
    QTest::newRow("999.999 V kept") << 999.999 << 0.1 << 1.0 << true;
    QTest::newRow("1000 A dropped") << 0.5 << 1000.0 << 1.0 << false;
    // A negative current is a valid reading; only its size counts.
    QTest::newRow("-999 A kept") << 0.5 << -999.0 << 1.0 << true;
    QTest::newRow("NaN voltage dropped") << nan << 0.5 << 1.0 << false;
    QTest::newRow("NaN current dropped") << 5.0 << nan << 1.0 << false;
    // Energy has no such check, so even NaN passes when voltage and current are plausible.
    QTest::newRow("NaN energy kept") << 5.0 << 0.5 << nan << true;
}

void TestRecordsMetersAndLogs::filterMagnitudes() {
    QFETCH(double, volts);
    QFETCH(double, amps);
    QFETCH(double, joules);
    QFETCH(bool, kept);
    // Time 1 is a valid time, so only the three magnitudes can cause a drop.
    const EnergyRecords out = RecordFilter::filter({rec(1, volts, amps, joules)});
    QCOMPARE(out.size(), kept ? 1 : 0);
}

void TestRecordsMetersAndLogs::filterLeavesInputAlone() {
    const EnergyRecords input{rec(3), rec(1), rec(2)};
    // Taken before the call, to compare with the input afterwards. The input is out of order on
    // purpose: a filter that sorted it in place would turn 3, 1, 2 into 1, 2, 3 here.
    const EnergyRecords copy = input;
    const auto out = RecordFilter::filter(input);
    QCOMPARE(timesOf(out), (Times{1, 2, 3}));
    QCOMPARE(timesOf(input), timesOf(copy));
}

// Every record a download loses on its way to a series is counted under its
// reason, so that the window and the command line can say so.
void TestRecordsMetersAndLogs::seriesFilterCountsWhatItLeavesOut_data() {
    QTest::addColumn<EnergyRecords>("downloaded");
    QTest::addColumn<int>("interval");
    QTest::addColumn<Times>("kept");
    QTest::addColumn<int>("implausible");
    QTest::addColumn<int>("repeated");
    QTest::addColumn<int>("offInterval");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing left out") << EnergyRecords{rec(1), rec(2), rec(3)} << 1 << Times{1, 2, 3} << 0 << 0 << 0
                                      << "";
    // All four times are multiples of 4, and 65532 (4 × 16383) is the last one that fits in 16
    // bits. Nothing may be lost late in a long log.
    QTest::newRow("a long log at 4 s, whole")
        << EnergyRecords{rec(4), rec(10004), rec(20000), rec(65532)} << 4 << Times{4, 10004, 20000, 65532} << 0 << 0
        << 0 << "";
    // Seven records at 2 s: 3 (1000 V) and the 0 after 2 are implausible, the two later 2s are
    // repeats, 5 is off the interval, and 2 and 4 stay. Time 3 is off the interval as well but
    // counts as implausible only, so each record lost has one reason.
    QTest::newRow("every reason")
        << EnergyRecords{rec(2), rec(3, 1000), rec(0), rec(2), rec(4), rec(5), rec(2)} << 2 << Times{2, 4} << 2 << 2
        << 1 << "2 with implausible values, 2 with repeated times, 1 off the 2 s interval";
    // A count of one has wording of its own: "a repeated time", not "repeated times".
    QTest::newRow("one repeated time") << EnergyRecords{rec(1), rec(1)} << 1 << Times{1} << 0 << 1 << 0
                                       << "1 with a repeated time";
    // Neither 1 nor 3 is a multiple of 4. An empty series is a normal outcome, with its losses
    // still counted.
    QTest::newRow("none left") << EnergyRecords{rec(1), rec(3)} << 4 << Times{} << 0 << 0 << 2
                               << "2 off the 4 s interval";
}

void TestRecordsMetersAndLogs::seriesFilterCountsWhatItLeavesOut() {
    QFETCH(EnergyRecords, downloaded);
    QFETCH(int, interval);
    QFETCH(Times, kept);
    QFETCH(int, implausible);
    QFETCH(int, repeated);
    QFETCH(int, offInterval);
    QFETCH(QString, text);
    // The result is dereferenced at once, so a row must use an interval that fromSeconds knows;
    // these rows use 1, 2 and 4.
    const SamplingInterval every = *SamplingIntervals::fromSeconds(interval);
    const RecordFilter::Outcome outcome = RecordFilter::forSeries(downloaded, every);
    QCOMPARE(timesOf(outcome.records), kept);
    QCOMPARE(outcome.implausible, qsizetype(implausible));
    QCOMPARE(outcome.repeatedTimes, qsizetype(repeated));
    QCOMPARE(outcome.offInterval, qsizetype(offInterval));
    // Kept and left out must add up to what was downloaded, so no record vanishes uncounted. In
    // the "every reason" row that is 5 + 2 = 7.
    QCOMPARE(outcome.leftOut() + outcome.records.size(), downloaded.size());
    QCOMPARE(RecordFilter::leftOutText(outcome, every), text);
}

void TestRecordsMetersAndLogs::timestamp_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("expected");
    // The 123 ms must not appear in the stamp.
    QTest::newRow("morning") << QDateTime(QDate(2025, 3, 7), QTime(9, 5, 7, 123)) << "09:05:07";
    // The clock has 24 hours: 21, not 09 as in the morning row.
    QTest::newRow("evening") << QDateTime(QDate(2025, 3, 7), QTime(21, 5, 7)) << "21:05:07";
    QTest::newRow("midnight") << QDateTime(QDate(2025, 3, 7), QTime(0, 0, 0)) << "00:00:00";
}

void TestRecordsMetersAndLogs::timestamp() {
    QFETCH(QDateTime, time);
    QFETCH(QString, expected);
    QCOMPARE(LogLine::clockStamp(time), expected);
    // The present time cannot be predicted, so only the length of "hh:mm:ss" is checked, 8
    // characters.
    QCOMPARE(LogLine::clockStampNow().size(), 8);
}

void TestRecordsMetersAndLogs::hexDump_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QByteArray() << "";
    // Two lower-case digits per byte, with a space between bytes and none at the end. The first
    // byte is 0, so a dump that stopped at a null character would come out empty.
    QTest::newRow("three") << QByteArray::fromHex("000aff") << "00 0a ff";
    QTest::newRow("one") << QByteArray::fromHex("09") << "09";
}

void TestRecordsMetersAndLogs::hexDump() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(LogLine::hexDump(bytes), expected);
}

void TestRecordsMetersAndLogs::logLines() {
    // The flag picks the icon, not the text: the second line has ❌ twice, once from the flag and
    // once from its own text.
    QCOMPARE(LogLine::build("设备已断开", false, "14:03:09"), QStringLiteral("📝 14:03:09 - 设备已断开"));
    QCOMPARE(LogLine::build("❌ x", true, "14:03:09"), QStringLiteral("❌ 14:03:09 - ❌ x"));
    QStringList logs;
    // The list keeps the newest 200 lines, newest first. After 250 of them the front is 250 and
    // the end is 250 - 200 + 1 = 51.
    for (int i = 1; i <= 250; ++i)
        LogLine::prepend(logs, QString::number(i));
    QCOMPARE(logs.size(), 200);
    QCOMPARE(logs.first(), QStringLiteral("250"));
    QCOMPARE(logs.last(), QStringLiteral("51"));
}

void TestRecordsMetersAndLogs::meterFilter_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("manufacturer");
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<bool>("isMeter");
    QTest::newRow("keyword joulix in product") << "USB Joulix Logger" << "" << 0 << 0 << true;
    QTest::newRow("power monitor in manufacturer") << "Gadget" << "Home Power Monitor Works" << 0 << 0 << true;
    QTest::newRow("known ids, no names") << "" << "" << 0x1234 << 0x5678 << true;
    // A known id pair is enough, even when the name points to something else.
    QTest::newRow("second known ids") << "Mouse" << "" << 0x2345 << 0x6789 << true;
    // Each id is known, but from a different pair: 0x1234 goes with 0x5678 and 0x2345 with 0x6789.
    // They must match together.
    QTest::newRow("half an id pair") << "Mouse" << "" << 0x1234 << 0x6789 << false;
    // Keywords match in any case, and ids 1 and 2 belong to no known pair, so the name alone
    // decides.
    QTest::newRow("watt meter") << "WATT METER 3000" << "" << 1 << 2 << true;
    QTest::newRow("mouse") << "Optical Mouse" << "Logi" << 0x046d << 0xc077 << false;
}

void TestRecordsMetersAndLogs::meterFilter() {
    QFETCH(QString, product);
    QFETCH(QString, manufacturer);
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(bool, isMeter);
    // The path is the same in every row, so only names and ids can make the answers differ. The id
    // columns are int to take plain literals and are narrowed to 16 bits here.
    const DeviceEntry d = device(product, manufacturer, quint16(vid), quint16(pid), "/dev/hidraw0");
    QCOMPARE(MeterRecognition::isMeter(d), isMeter);
    // Filtering a list must agree with the question about a single entry.
    QCOMPARE(MeterRecognition::metersAmong({d}).size(), isMeter ? 1 : 0);
}

void TestRecordsMetersAndLogs::targetPaths_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("target");
    QTest::newRow("windows HID path") << R"(\\?\HID#VID_1234&PID_5678#7&1)" << true;
    QTest::newRow("hidraw node") << "/dev/hidraw3" << true;
    QTest::newRow("chinese keyword") << "数据采集器" << true;
    // "USB" inside a path is not enough to make it a target.
    QTest::newRow("plain") << "/dev/ttyUSB0" << false;
    QTest::newRow("empty") << "" << false;
}

void TestRecordsMetersAndLogs::targetPaths() {
    QFETCH(QString, path);
    QFETCH(bool, target);
    QCOMPARE(MeterRecognition::looksLikeTargetPath(path), target);
}

void TestRecordsMetersAndLogs::sameDevice_data() {
    QTest::addColumn<QString>("product");
    QTest::addColumn<QString>("entryPath");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal hidraw paths") << "Joulix Energy Meter" << "/dev/hidraw2" << "/dev/hidraw2" << true;
    // The paths differ only in the case of their letters and still mean one device.
    QTest::newRow("paths differ in case") << "Joulix Meter" << R"(\\?\HID#A)" << R"(\\?\hid#a)" << true;
    QTest::newRow("other hidraw node") << "Joulix Energy Meter" << "/dev/hidraw2" << "/dev/hidraw5" << false;
    // Names say nothing about identity: a meter without a product name, or
    // with one holding "HID" or "USB", is not every device of that kind.
    QTest::newRow("no product name, other node") << "" << "/dev/hidraw2" << "/dev/hidraw5" << false;
    QTest::newRow("no product name, any path") << "" << "/dev/hidraw2" << "/x" << false;
    QTest::newRow("HID in the name, other hidraw node") << "USB HID Data Logger" << "/dev/hidraw2" << "/dev/hidraw3"
                                                        << false;
    // Two units of one model: vendor and product ids agree and only the instance part differs,
    // 7&1a against 7&2b.
    QTest::newRow("HID in the name, other Windows device")
        << "HID Meter" << R"(\\?\HID#VID_1234&PID_5678#7&1a&0&0000#{4d1e55b2})"
        << R"(\\?\HID#VID_1234&PID_5678#7&2b&0&0000#{4d1e55b2})" << false;
    QTest::newRow("path contains product name") << "Joulix" << "/a" << "/devices/joulix/1" << false;
    QTest::newRow("common keyword usb") << "USB Meter" << "/a" << "/bus/usb/001" << false;
    // An empty path matches no entry, even one without a product name.
    QTest::newRow("empty removal path") << "" << "/dev/hidraw2" << "" << false;
    // Windows lists one device's collections under paths of their own.
    QTest::newRow("another collection of the same Windows device")
        << "" << R"(\\?\HID#VID_1234&PID_5678&Col01#7&1a2b3c4d&0&0000#{4d1e55b2})"
        << R"(\\?\hid#vid_1234&pid_5678&col02#7&1a2b3c4d&0&0001#{4d1e55b2})" << true;
    // Ids and collection number agree, but the instance, 1a2b3c4d against 99999999, does not. In
    // the row above it is the other way round: collection and last group differ while the instance
    // agrees.
    QTest::newRow("a collection of another Windows device")
        << "" << R"(\\?\HID#VID_1234&PID_5678&Col01#7&1a2b3c4d&0&0000#{4d1e55b2})"
        << R"(\\?\HID#VID_1234&PID_5678&Col01#7&99999999&0&0000#{4d1e55b2})" << false;
}

void TestRecordsMetersAndLogs::sameDevice() {
    QFETCH(QString, product);
    QFETCH(QString, entryPath);
    QFETCH(QString, path);
    QFETCH(bool, same);
    QCOMPARE(MeterRecognition::isSameDevice(device(product, {}, 0, 0, entryPath), path), same);
}

// Paths as Windows lists the collections of one HID device, and Linux paths.
void TestRecordsMetersAndLogs::oneEntryPerDevice_data() {
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<int>>("usagePages");
    QTest::addColumn<QStringList>("kept");
    // col1 and col2 are two collections of one device, written in different case; other is a
    // second unit of the same model, and plain is a device without a collection part.
    const QString col1 = R"(\\?\HID#VID_1234&PID_5678&Col01#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    const QString col2 = R"(\\?\hid#vid_1234&pid_5678&col02#7&1a2b3c4d&0&0001#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    const QString other = R"(\\?\HID#VID_1234&PID_5678&Col01#7&99999999&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    const QString plain = R"(\\?\HID#VID_1234&PID_5678#7&55&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
    QTest::newRow("two collections: the first") << QStringList{col1, col2} << QList<int>{1, 1} << QStringList{col1};
    // Usage pages from 0xFF00 up are vendor-defined in the HID standard. Such a collection wins
    // over an earlier one with an ordinary page.
    QTest::newRow("two collections: the vendor-defined one")
        << QStringList{col1, col2} << QList<int>{1, 0xFF00} << QStringList{col2};
    QTest::newRow("two devices, one collection each")
        << QStringList{col1, other} << QList<int>{1, 1} << QStringList{col1, other};
    // col2 wins over col1 because of its page 0xFF01 but takes col1's place in the order, so the
    // result is other, col2, plain and not other, plain, col2.
    QTest::newRow("the order of first appearance") << QStringList{other, col1, plain, col2}
                                                    << QList<int>{1, 1, 1, 0xFF01} << QStringList{other, col2, plain};
    // Entries are merged by collection, not by equal path: the repeated hidraw3 stays twice.
    QTest::newRow("Linux paths pass unchanged")
        << QStringList{"/dev/hidraw3", "/dev/hidraw4", "/dev/hidraw3"} << QList<int>{1, 1, 1}
        << QStringList{"/dev/hidraw3", "/dev/hidraw4", "/dev/hidraw3"};
    // Both paths hold "&col" but no number after it, unlike "&col02" above, so they are not taken
    // for collections of one device.
    QTest::newRow("collection in a name, not a path part")
        << QStringList{"/dev/joulix&colour", "/dev/joulix&col"} << QList<int>{1, 1}
        << QStringList{"/dev/joulix&colour", "/dev/joulix&col"};
}

void TestRecordsMetersAndLogs::oneEntryPerDevice() {
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, usagePages);
    QFETCH(QStringList, kept);
    QList<DeviceEntry> devices;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // Name and ids are the same for every entry, so only path and usage page can decide what
        // is kept.
        DeviceEntry d = device(QStringLiteral("Joulix Energy Meter"), {}, 0x1234, 0x5678, paths[i]);
        d.usagePage = static_cast<quint16>(usagePages[i]);
        devices << d;
    }
    QStringList result;
    // The leading :: picks the free function. Without it the name would find this test slot, which
    // takes no arguments.
    for (const DeviceEntry &d : ::oneEntryPerDevice(devices))
        result << d.path;
    QCOMPARE(result, kept);
}

void TestRecordsMetersAndLogs::sharedNames() {
    const DeviceEntry a = device("Joulix Energy Meter", {}, 0, 0, "/dev/hidraw1");
    const DeviceEntry b = device("Joulix Energy Meter", {}, 0, 0, "/dev/hidraw2");
    const DeviceEntry c = device("Joulix Pro", {}, 0, 0, "/dev/hidraw3");
    // A name is shared when an entry with another path has it too. The list may contain the entry
    // that is asked about.
    QVERIFY(nameIsShared(a, {a, b, c}));
    QVERIFY(nameIsShared(b, {a, b}));
    QVERIFY(!nameIsShared(c, {a, b, c}));
    QVERIFY(!nameIsShared(a, {a}));   // itself does not count
    QVERIFY(!nameIsShared(a, {a, a})); // nor the same path listed twice
}

void TestRecordsMetersAndLogs::namesAndFileNamesOfMeters() {
    DeviceEntry a = device("Joulix Energy Meter", {}, 0x1234, 0x5678, "/dev/hidraw1");
    DeviceEntry nameless = device("", {}, 0x1234, 0x5678, "/dev/hidraw2");
    DeviceEntry blank = device("  ", {}, 0x2345, 0x6789, "/dev/hidraw3");
    QCOMPARE(displayName(a), QStringLiteral("Joulix Energy Meter"));
    // Without a name or a serial number, the ids in hexadecimal stand in.
    QCOMPARE(displayName(nameless), QStringLiteral("Unnamed meter (1234:5678)"));
    // A name of spaces counts as no name.
    QCOMPARE(displayName(blank), QStringLiteral("Unnamed meter (2345:6789)"));
    DeviceEntry numbered = nameless;
    numbered.serialNumber = QStringLiteral("HO-0002");
    // A serial number takes the place of the ids, since it says more about which unit this is.
    QCOMPARE(displayName(numbered), QStringLiteral("Unnamed meter (HO-0002)"));

    a.serialNumber = QStringLiteral("JX1");
    nameless.serialNumber = QStringLiteral("JX1");
    blank.serialNumber = QStringLiteral("JX2");
    // The serial number alone counts here: a and nameless have different names but both carry JX1.
    QVERIFY(serialIsShared(a, {a, nameless, blank}));
    QVERIFY(!serialIsShared(blank, {a, nameless, blank}));
    QVERIFY(!serialIsShared(a, {a, a})); // the same path listed twice is one meter

    QCOMPARE(pathLastPart(QStringLiteral("/dev/hidraw3")), QStringLiteral("hidraw3"));
    QCOMPARE(pathLastPart(QStringLiteral(R"(\\?\hid#vid_1234&pid_5678#7&1a&0&0000#{4d1e})")),
             QStringLiteral("hid#vid_1234&pid_5678#7&1a&0&0000#{4d1e}"));
    blank.serialNumber.clear();
    // JX1 occurs twice, so the port is added to keep the two file names apart. Without a serial
    // number the port stands alone.
    QCOMPARE(meterFileStems({a, nameless, blank}),
             (QStringList{"JX1-hidraw1", "JX1-hidraw2", "hidraw3"}));
    // Series names when they download together: name, serial, or name and
    // port; a meter without a name by its serial number where that is its own.
    DeviceEntry other = device("Joulix Pro", {}, 0x1234, 0x5678, "/dev/hidraw4");
    // Each name is unique here, so a and other keep theirs. The nameless meter cannot go by JX1
    // alone, because a has that serial number too, and blank has no serial number left.
    QCOMPARE(defaultSeriesNames({a, nameless, blank, other}),
             (QStringList{"Joulix Energy Meter", "Unnamed meter (JX1)", "Unnamed meter (2345:6789)", "Joulix Pro"}));
    blank.serialNumber = QStringLiteral("JX2");
    // Now JX2 belongs to one meter only, so it serves as the name by itself.
    QCOMPARE(defaultSeriesNames({a, nameless, blank, other}),
             (QStringList{"Joulix Energy Meter", "Unnamed meter (JX1)", "JX2", "Joulix Pro"}));
    blank.serialNumber.clear();
    DeviceEntry twin = a;
    twin.path = QStringLiteral("/dev/hidraw5");
    twin.serialNumber = QStringLiteral("JX9");
    DeviceEntry triplet = a;
    triplet.path = QStringLiteral("/dev/hidraw6");
    triplet.serialNumber = QStringLiteral("JX9");
    // All three share a name. JX1 is unique within this list, so it is enough for a; JX9 occurs
    // twice, so those two get name and port.
    QCOMPARE(defaultSeriesNames({a, twin, triplet}),
             (QStringList{"JX1", "Joulix Energy Meter (hidraw5)", "Joulix Energy Meter (hidraw6)"}));
    DeviceEntry windows = device("", {}, 0x1234, 0x5678, R"(\\?\hid#vid_1234&pid_5678#7&1a&0&0000#{4d1e})");
    DeviceEntry odd = device("", {}, 0x1234, 0x5678, "/dev/hidraw9");
    odd.serialNumber = QStringLiteral("..\\lpt1");
    DeviceEntry reserved = device("", {}, 0x1234, 0x5678, "/dev/hidraw8");
    reserved.serialNumber = QStringLiteral("nul.txt");
    // Characters unfit for file names become underscores, so "#{" gives two in a row. A leading
    // dot is replaced as well: "..\lpt1" turns into "_._lpt1". "nul" is a reserved device name on
    // Windows even with an extension, hence the underscore put before it.
    QCOMPARE(meterFileStems({windows, odd, reserved}),
             (QStringList{"hid_vid_1234_pid_5678_7_1a_0_0000__4d1e_", "_._lpt1", "_nul.txt"}));
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestRecordsMetersAndLogs)
#include "test_records_meters_and_logs.moc"
