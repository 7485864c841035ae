// The scanner's lists for the settings screen: the door read from its table, the skipped list and
// counts as the last look published them, and records that are not all here.
#include "library/library.h"
#include "library/scan/look.h"
#include "testmain.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

// Rows go into the tables by plain SQL on the library's own connection and are read back through
// the library's getters. The skipped list has no table here: it reaches the library through
// publishDoorLists.
class TestDoorLists : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listsFollowTablesAndTheLastLook()
    {
        Library library;
        // The wait comes before the first insert, so that the work it waits for does not run
        // beside the rows of this test.
        library.waitForTidy();
        // The second argument keeps Qt from opening the connection by itself. The check below
        // therefore shows that the library has already opened it.
        QSqlDatabase db = QSqlDatabase::database("velmora", false);
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        // Later goes in first but has the greater held_at, 20 against 10. Sooner must still lead
        // the list, so the order follows held_at and not the insertion.
        QVERIFY(q.exec("INSERT INTO arriving(dir, held_at, culprit) VALUES('@1/Later', 20, '/m/Later/02.flac')"));
        QVERIFY(q.exec("INSERT INTO arriving(dir, held_at, culprit) VALUES('@1/Sooner', 10, NULL)"));
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title) VALUES('@1/Kept', 1, 'Kept Album')"));
        QVERIFY(q.exec("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) "
                       "VALUES('@1/Kept', 5, '@1/Kept/03 Song.flac', 'it promises 4:00 and holds 1:10')"));
        // This folder has a mark but no row in albums. It must still be listed, with an empty
        // title, so the title may not decide which records appear. The row for Fine has no mark
        // and stays out.
        QVERIFY(q.exec("INSERT INTO enrich_album(dir, not_all_here, nah_file, nah_why) "
                       "VALUES('@1/GoneRow', 9, 'x.flac', 'there is no music in it')"));
        QVERIFY(q.exec("INSERT INTO enrich_album(dir, status) VALUES('@1/Fine', 'ok')"));

        const QVariantList door = library.arrivingFolders();
        QCOMPARE(door.size(), 2);
        QCOMPARE(door.at(0).toMap().value("dir").toString(), QString("@1/Sooner"));
        // The culprit of Sooner is NULL, and it comes out as an empty reason rather than dropping
        // the folder.
        QCOMPARE(door.at(0).toMap().value("reason").toString(), QString());
        QCOMPARE(door.at(1).toMap().value("reason").toString(), QString("/m/Later/02.flac"));

        const QVariantList marked = library.notAllHereRecords();
        QCOMPARE(marked.size(), 2);
        QCOMPARE(marked.at(0).toMap().value("dir").toString(), QString("@1/GoneRow"));
        QCOMPARE(marked.at(0).toMap().value("title").toString(), QString());
        // The table holds "@1/Kept/03 Song.flac", and the list gives the bare file name.
        QCOMPARE(marked.at(1).toMap().value("file").toString(), QString("03 Song.flac"));
        QCOMPARE(marked.at(1).toMap().value("title").toString(), QString("Kept Album"));
        QCOMPARE(marked.at(1).toMap().value("why").toString(), QString("it promises 4:00 and holds 1:10"));

        // A look that skipped 250 folders hands over only the first 200 of them.
        QSignalSpy skippedSpy(&library, &Library::skippedChanged);
        QSignalSpy arrivingSpy(&library, &Library::arrivingChanged);
        QList<QPair<QString, QString>> skipped;
        for (int i = 0; i < 200; ++i)
            skipped.append({QString("/m/img%1.iso").arg(i), "no disc this build can read"});
        // The totals travel apart from the lists: 250 skipped with 200 entries, and 2 arriving
        // with one entry. The counts checked below can therefore not be the sizes of these lists.
        library.look().publishDoorLists(250, skipped, 2, {{"/m/Later", "02.flac"}});
        // One signal covers the whole list, not one for each folder, and it has been sent by the
        // time the call returns, since no event loop runs in between.
        QCOMPARE(skippedSpy.count(), 1);
        QCOMPARE(arrivingSpy.count(), 1);
        QCOMPARE(library.skippedCount(), 250);
        QCOMPARE(library.skippedFolders().size(), 200);
        QCOMPARE(library.skippedFolders().first().toMap().value("reason").toString(), QString("no disc this build can read"));
        QCOMPARE(library.arrivingCount(), 2);

        // The door follows its table at once, before any signal.
        QVERIFY(q.exec("DELETE FROM arriving WHERE dir='@1/Sooner'"));
        QCOMPARE(library.arrivingFolders().size(), 1);
    }
};

VELMORA_TEST_MAIN(TestDoorLists)
#include "tst_doorlists.moc"
