// SPDX-License-Identifier: MIT
// Notes on kept downloads: added, listed, changed and removed, any text kept
// as it was written, removed with their download, a run's notes, which
// server had which, and a history of the fourth schema brought up to notes.
#include "history/download_history.h"
#include "history/history_test_records.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace HistoryTestRecords;

namespace {
const QString kServer = QStringLiteral("influx http://lab:8086 joulix");

struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    std::unique_ptr<DownloadHistory> history;

    Fixture() { reopen(); }
    void reopen() {
        history.reset();
        auto opened = DownloadHistory::open(path);
        if (opened)
            history = std::move(opened.value());
        else
            qWarning() << HistoryErrors::describe(opened.error());
    }
    qint64 keep(const EnergyRecords &records, const QDateTime &time) {
        return history->add(kMeter, SamplingInterval::Seconds1, time, records).value();
    }
};

QList<QString> textsOf(const DataNotes &notes) {
    QList<QString> texts;
    for (const DataNote &note : notes)
        texts << note.text;
    return texts;
}
} // namespace

class TestHistoryNotes : public QObject {
    Q_OBJECT
private slots:
    void addsListsChangesAndRemoves();
    void keepsAnyTextAsWritten_data();
    void keepsAnyTextAsWritten();
    void unknownIdsAndBadRanges();
    void goWithTheirDownload();
    void aRunsNotesAndTheServersThatHadThem();
    void schema4GainsNotes();
};

void TestHistoryNotes::addsListsChangesAndRemoves() {
    Fixture f;
    QVERIFY(f.history);
    const qint64 id = f.keep(chargingLog(100), at(10, 0));
    const QDateTime created = at(10, 5, 7, 250);
    const auto range = f.history->addNote(id, 40, 60, QStringLiteral("charger unplugged"), created);
    QVERIFY(range);
    QCOMPARE(range.value().downloadId, id);
    QCOMPARE(range.value().atS, 40);
    QCOMPARE(range.value().endS, std::optional<std::int64_t>(60));
    QCOMPARE(range.value().created, created);
    const auto point = f.history->addNote(id, 5, std::nullopt, QStringLiteral("start"));
    QVERIFY(point);
    QVERIFY(!point.value().isRange());

    // By time, whatever the order they were added in; the same after a reopen.
    f.reopen();
    DataNotes notes = f.history->notes(id).value();
    QCOMPARE(textsOf(notes), (QList<QString>{QStringLiteral("start"), QStringLiteral("charger unplugged")}));
    QCOMPARE(notes[1], range.value());

    QVERIFY(f.history->setNoteText(range.value().id, QStringLiteral("charger B")));
    QCOMPARE(f.history->note(range.value().id).value().text, QStringLiteral("charger B"));
    QCOMPARE(f.history->note(range.value().id).value().endS, std::optional<std::int64_t>(60));
    QVERIFY(f.history->removeNote(point.value().id));
    notes = f.history->notes(id).value();
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes[0].text, QStringLiteral("charger B"));
    // A download with none has an empty list, not an error.
    QVERIFY(f.history->notes(f.keep(chargingLog(10), at(11, 0))).value().isEmpty());
}

void TestHistoryNotes::keepsAnyTextAsWritten_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("comma and quote") << QStringLiteral("load \"B\", 2 A");
    QTest::newRow("line break and tab") << QStringLiteral("first line\nsecond\tline\r\n");
    QTest::newRow("not ASCII") << QStringLiteral("Ladegerät – 5 Ω ⚡ 電池");
    QTest::newRow("SQL in it") << QStringLiteral("'); DROP TABLE notes; --");
    QTest::newRow("backslashes") << QStringLiteral("C:\\logs\\run\\");
}

void TestHistoryNotes::keepsAnyTextAsWritten() {
    QFETCH(QString, text);
    Fixture f;
    const qint64 id = f.keep(chargingLog(20), at(9, 0));
    const auto added = f.history->addNote(id, 3, std::nullopt, text);
    QVERIFY(added);
    f.reopen();
    QCOMPARE(f.history->notes(id).value().value(0).text, text);
    QVERIFY(f.history->setNoteText(added.value().id, text + text));
    QCOMPARE(f.history->note(added.value().id).value().text, text + text);
}

void TestHistoryNotes::unknownIdsAndBadRanges() {
    Fixture f;
    const qint64 id = f.keep(chargingLog(20), at(9, 0));
    using Kind = HistoryError::Kind;
    QCOMPARE(f.history->addNote(id + 1, 0, std::nullopt, QStringLiteral("x")).error().kind, Kind::NotFound);
    QCOMPARE(f.history->notes(id + 1).error().kind, Kind::NotFound);
    QCOMPARE(f.history->setNoteText(99, QStringLiteral("x")).error().kind, Kind::NoSuchNote);
    QCOMPARE(f.history->removeNote(99).error().kind, Kind::NoSuchNote);
    QCOMPARE(f.history->note(99).error().kind, Kind::NoSuchNote);
    QCOMPARE(f.history->runNotes(99).error().kind, Kind::NoSuchRun);
    // A range that ends before it starts is refused, and nothing is kept.
    QVERIFY(!f.history->addNote(id, 10, 9, QStringLiteral("backwards")));
    QVERIFY(f.history->notes(id).value().isEmpty());
}

void TestHistoryNotes::goWithTheirDownload() {
    Fixture f;
    const qint64 first = f.keep(chargingLog(50), at(9, 0));
    const qint64 second = f.keep(chargingLog(80), at(9, 1));
    QVERIFY(f.history->addNote(first, 1, std::nullopt, QStringLiteral("on the first")));
    const auto kept = f.history->addNote(second, 2, std::nullopt, QStringLiteral("on the second"));
    QVERIFY(kept);
    QVERIFY(f.history->markNotesSent(f.history->notes(first).value(), kServer));
    QVERIFY(f.history->remove(first));
    QCOMPARE(f.history->notes(first).error().kind, HistoryError::Kind::NotFound);
    QCOMPARE(f.history->notes(second).value(), DataNotes{kept.value()});
    // Its notes are gone from the run too, and a new note never takes an
    // old one's marks.
    const qint64 runId = f.history->entry(second).value().runId;
    QCOMPARE(f.history->runNotes(runId).value(), DataNotes{kept.value()});
    const auto again = f.history->addNote(second, 3, std::nullopt, QStringLiteral("new"));
    QCOMPARE(f.history->notesNotSentTo({again.value()}, kServer).value().size(), 1);
}

void TestHistoryNotes::aRunsNotesAndTheServersThatHadThem() {
    Fixture f;
    // Two downloads of one log: one run, whose seconds are theirs.
    const qint64 first = f.keep(chargingLog(100), at(9, 0));
    const qint64 second = f.keep(chargingLog(200), at(9, 2));
    const qint64 runId = f.history->entry(first).value().runId;
    QCOMPARE(f.history->entry(second).value().runId, runId);
    const DataNote late = f.history->addNote(first, 90, std::nullopt, QStringLiteral("late")).value();
    const DataNote early = f.history->addNote(second, 10, 20, QStringLiteral("early")).value();
    QCOMPARE(f.history->runNotes(runId).value(), (DataNotes{early, late}));

    QCOMPARE(f.history->notesNotSentTo({early, late}, kServer).value(), (DataNotes{early, late}));
    QVERIFY(f.history->markNotesSent({late}, kServer));
    QVERIFY(f.history->markNotesSent({late}, kServer)); // once per server, however often
    QCOMPARE(f.history->notesNotSentTo({early, late}, kServer).value(), DataNotes{early});
    QCOMPARE(f.history->notesNotSentTo({early, late}, QStringLiteral("another")).value(), (DataNotes{early, late}));
    // A note the chart holds for a series of no download is never marked.
    DataNote inMemory;
    inMemory.id = late.id;
    QCOMPARE(f.history->notesNotSentTo({inMemory}, kServer).value(), DataNotes{inMemory});
}

// A history of the fourth schema (this program's, without notes): its
// downloads stay, and notes can be added to them.
void TestHistoryNotes::schema4GainsNotes() {
    Fixture f;
    const qint64 id = f.keep(chargingLog(30), at(8, 0));
    f.history.reset();
    QVERIFY(runSql(f.path, "DROP TABLE notes_sent; DROP TABLE notes; PRAGMA user_version = 4;"));
    QCOMPARE(userVersion(f.path), 4);
    f.reopen();
    QVERIFY(f.history);
    QCOMPARE(userVersion(f.path), DownloadHistory::kSchemaVersion);
    QCOMPARE(DownloadHistory::kSchemaVersion, 5);
    QVERIFY(identical(f.history->records(id).value(), chargingLog(30)));
    QVERIFY(f.history->notes(id).value().isEmpty());
    QVERIFY(f.history->addNote(id, 1, 2, QStringLiteral("after the update")));
    QCOMPARE(f.history->notes(id).value().size(), 1);
}

QTEST_GUILESS_MAIN(TestHistoryNotes)
#include "test_history_notes.moc"
