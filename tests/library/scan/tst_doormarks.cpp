// The door and the not-all-here marks written after a saved look.
#include "library/scan/doormarks.h"
#include "audiofixtures.h"
#include "lookfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

using namespace velmora;

// Each test fills ScanStats by hand, passes it to writeDoorAndMarks and reads the tables back. The
// first test runs three looks over the same rows, so each step builds on what the one before it
// left.
class TestDoorMarks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldThroughGoneAndMarked()
    {
        test::LookFixture fx;
        QVERIFY(fx.isValid());
        QVERIFY(QDir().mkpath(fx.path("Held")));
        QVERIFY(QDir().mkpath(fx.path("Marked")));
        // The 1000 bytes are what nah_size is compared with further down, so the size comes from
        // the file on disk.
        QVERIFY(test::writeFile(fx.path("Marked/03.flac"), QByteArray(1000, 'x')));

        scan::ScanStats first;
        first.arrivingAll = {{fx.path("Held"), "02.flac"}};
        // Neither this folder nor the one in the next row exists on disk or is named by the look.
        // Away/Inner lies below the folder given as the last argument of writeDoorAndMarks, so its
        // row must stay while Vanished loses its own.
        QVERIFY(fx.run("INSERT INTO arriving(dir, held_at, culprit) VALUES(?, 5, 'a.flac')", {fx.key("Vanished")}));
        QVERIFY(fx.run("INSERT INTO arriving(dir, held_at, culprit) VALUES(?, 6, 'b.flac')", {fx.key("Away/Inner")}));
        first.damaged = {{fx.path("Marked"), fx.path("Marked/03.flac"), "it promises 4 and holds 1"},
                         {fx.path("Fine"), fx.path("Fine/01.flac"), "the music inside it is broken"}};
        // Fine is reported as damaged just like Marked, but this override says that it is all
        // here. It wins over the look, and no mark is written.
        QVERIFY(fx.run("INSERT INTO overrides(dir, track_index, all_here, updated_at) VALUES(?, -1, 1, 1)", {fx.key("Fine")}));
        QVERIFY(scan::writeDoorAndMarks(fx.db(), first, {fx.path("Away")}));

        const qint64 heldAt = fx.value("SELECT held_at FROM arriving WHERE dir=?", {fx.key("Held")}).toLongLong();
        // ScanStats gives no time for the hold, so the stamp has to be taken while writing. The
        // bound tells a real clock time from small values such as the 5 and 6 used above.
        QVERIFY(heldAt > 1000000000);
        QCOMPARE(fx.value("SELECT culprit FROM arriving WHERE dir=?", {fx.key("Held")}).toString(), QString("02.flac"));
        QVERIFY(!fx.value("SELECT 1 FROM arriving WHERE dir=?", {fx.key("Vanished")}).isValid());
        QVERIFY(fx.value("SELECT 1 FROM arriving WHERE dir=?", {fx.key("Away/Inner")}).isValid());
        QCOMPARE(fx.value("SELECT nah_why FROM enrich_album WHERE dir=?", {fx.key("Marked")}).toString(),
                 QString("it promises 4 and holds 1"));
        // The file is stored in the same key form as the folder, not as the path on disk that the
        // look handed in.
        QCOMPARE(fx.value("SELECT nah_file FROM enrich_album WHERE dir=?", {fx.key("Marked")}).toString(), fx.key("Marked/03.flac"));
        QCOMPARE(fx.value("SELECT nah_size FROM enrich_album WHERE dir=?", {fx.key("Marked")}).toInt(), 1000);
        QVERIFY(!fx.value("SELECT not_all_here FROM enrich_album WHERE dir=?", {fx.key("Fine")}).isValid());

        // Held again: the first hold stays; then it comes through whole.
        scan::ScanStats second;
        // The second look names another file, 05.flac. The row must keep 02.flac, so a folder
        // already at the door is not written over.
        second.arrivingAll = {{fx.path("Held"), "05.flac"}};
        QVERIFY(scan::writeDoorAndMarks(fx.db(), second, {}));
        QCOMPARE(fx.value("SELECT culprit FROM arriving WHERE dir=?", {fx.key("Held")}).toString(), QString("02.flac"));
        scan::ScanStats third;
        // Held still exists on disk, so it is cameIn that removes its row and not the rule for
        // vanished folders.
        third.cameIn = {fx.path("Held")};
        QVERIFY(scan::writeDoorAndMarks(fx.db(), third, {fx.path("Away")}));
        QVERIFY(!fx.value("SELECT 1 FROM arriving WHERE dir=?", {fx.key("Held")}).isValid());
    }

    void aFailureWritesNothing()
    {
        test::LookFixture fx;
        QVERIFY(fx.isValid());
        QVERIFY(QDir().mkpath(fx.path("Marked")));
        // The trigger makes a delete from arriving fail. SQLite's ABORT undoes just the failing
        // statement, so the new hold and the mark can be absent afterwards only if the function
        // writes everything or nothing.
        QVERIFY(fx.run("CREATE TRIGGER refuse BEFORE DELETE ON arriving BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // This row is needed for the failure: SQLite runs such a trigger once for each row to be
        // deleted, so with no matching row nothing would be refused.
        QVERIFY(fx.run("INSERT INTO arriving(dir, held_at, culprit) VALUES(?, 5, 'a.flac')", {fx.key("Came")}));
        scan::ScanStats stats;
        stats.arrivingAll = {{fx.path("New"), "01.flac"}};
        stats.cameIn = {fx.path("Came")};
        stats.damaged = {{fx.path("Marked"), fx.path("Marked/01.flac"), "broken"}};
        QVERIFY(!scan::writeDoorAndMarks(fx.db(), stats, {}));
        QVERIFY(!fx.value("SELECT 1 FROM arriving WHERE dir=?", {fx.key("New")}).isValid());
        QVERIFY(!fx.value("SELECT 1 FROM enrich_album WHERE dir=?", {fx.key("Marked")}).isValid());
        // The hold that was to be removed is still there, so the next look can deal with it again.
        QVERIFY(fx.value("SELECT 1 FROM arriving WHERE dir=?", {fx.key("Came")}).isValid());
    }
};

VELMORA_TEST_MAIN(TestDoorMarks)
#include "tst_doormarks.moc"
