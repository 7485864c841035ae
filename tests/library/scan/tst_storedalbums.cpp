// What the library holds when a look begins: stamps and ids of the folders it can reach, stored
// records read back on demand, the Blu-ray record number, the folder count; and a whole second
// look through the library that reuses every unchanged folder.
#include "library/scan/storedalbums.h"
#include "audiofixtures.h"
#include "lookfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

#include <utime.h>

using namespace velmora;

// Each slot builds its own LookFixture, so rows, folders and the stored folder count of one never
// reach the other.
class TestStoredAlbums : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void loadingAndReadingBack()
    {
        test::LookFixture fx;
        QVERIFY(fx.isValid());
        const QString insert = "INSERT INTO albums(dir, mtime, title, artist, badge, track_count, tracklist) VALUES(?,?,?,?,?,?,?)";
        // Three rows sit under the fixture's own root and one under "@99", an anchor number that
        // leads to no folder here. Only the three reachable ones may come back, so the stamps
        // below number 3 and not 4.
        QVERIFY(fx.run(insert, {fx.key("A"), 5, "Alpha", "Ann", "FLAC", 2, "[]"}));
        QVERIFY(fx.run(insert, {fx.key("D"), 7, "Disc", "Dee", "DVD-Audio", 4, "[{\"record\":3}]"}));
        QVERIFY(fx.run(insert, {fx.key("J"), 8, "Junk", "", "FLAC", 1, "not json"}));
        QVERIFY(fx.run(insert, {"@99/Away/B", 9, "Away", "", "FLAC", 1, "[]"}));

        scan::StoredAlbums stored = scan::loadStoredAlbums(fx.db(), false);
        QCOMPARE(stored.stamps.size(), 3);
        QCOMPARE(stored.stamps.value(fx.path("A")), qint64(5));
        QVERIFY(stored.ids.contains(fx.path("D")));
        QCOMPARE(stored.reuse.rows.value(fx.path("A")).trackCount, 2);
        QVERIFY(!stored.reuse.rows.value(fx.path("A")).dvdBadge);
        // The flag follows the stored badge text: "DVD-Audio" on D sets it, "FLAC" on A does not.
        QVERIFY(stored.reuse.rows.value(fx.path("D")).dvdBadge);

        const QVariantMap alpha = stored.reuse.load(fx.path("A"));
        QCOMPARE(alpha.value("title").toString(), QString("Alpha"));
        QCOMPARE(alpha.value("tracks").toInt(), 2);
        QCOMPARE(alpha.value("path").toString(), fx.path("A"));
        QCOMPARE(stored.reuse.blurayRecord(fx.path("D")), 3);
        // -1 stands for "no record number", and it covers both a track list that is not JSON (J)
        // and one that parses but is empty (A).
        QCOMPARE(stored.reuse.blurayRecord(fx.path("J")), -1);
        QCOMPARE(stored.reuse.blurayRecord(fx.path("A")), -1);

        // A row gone between the load and the read is read from disk.
        QVERIFY(fx.run("DELETE FROM albums WHERE dir=?", {fx.key("D")}));
        QVERIFY(stored.reuse.load(fx.path("D")).isEmpty());
        // Only the successful read of Alpha is counted. The three blurayRecord() calls add
        // nothing, and the failed read of D goes to goneCount instead.
        QCOMPARE(stored.cost->readCount, 1);
        QCOMPARE(stored.cost->goneCount, 1);
        QVERIFY(scan::reuseLine(*stored.cost).startsWith("[scan] 1 unchanged records read on demand in "));
        QVERIFY(scan::reuseLine(*stored.cost).endsWith(" ms, 1 gone (read from disk)"));

        const scan::StoredAlbums full = scan::loadStoredAlbums(fx.db(), true);
        // A full load keeps stamps for A and J, D having been deleted above, but offers no rows
        // for reuse. With nothing read on demand, reuseLine() has nothing to report and stays
        // empty.
        QCOMPARE(full.stamps.size(), 2);
        QVERIFY(full.reuse.rows.isEmpty());
        QVERIFY(scan::reuseLine(*full.cost).isEmpty());

        QCOMPARE(scan::storedAlbumDirCount(fx.db()), 0);
        scan::storeAlbumDirCount(fx.db(), 1234);
        QCOMPARE(scan::storedAlbumDirCount(fx.db()), 1234);
    }

    void secondLookThroughTheLibrary()
    {
        test::LookFixture fx;
        QVERIFY(fx.isValid());
        Library &library = fx.library();
        const QStringList albums{"Ann/First", "Ann/Second", "Ben/Only"};
        for (const QString &a : albums) {
            for (int t = 1; t <= 2; ++t) {
                const QString file = fx.path(a + QString("/%1.flac").arg(t));
                QDir().mkpath(QFileInfo(file).absolutePath());
                QVERIFY(test::makeFlac(file, 0.2));
                // The tags come from the folder names: "Ann/Second" gives ARTIST=Ann and
                // ALBUM=Second, which the title query at the end relies on.
                QVERIFY(test::runTool("metaflac", {"--set-tag=ALBUM=" + a.section('/', 1), "--set-tag=ARTIST=" + a.section('/', 0, 0), file}));
            }
            // The stamp is set after the files are written, because creating entries in a folder
            // moves its mtime to now. 30 * 86400 = 2,592,000 seconds puts it thirty days back.
            struct utimbuf old;
            old.actime = old.modtime = time(nullptr) - 30 * 86400;
            QVERIFY(utime(QFile::encodeName(fx.path(a)).constData(), &old) == 0);
        }

        // Loaded from a library without albums, so the first look has nothing to reuse and must
        // make all three records.
        scan::StoredAlbums before = scan::loadStoredAlbums(fx.db(), false);
        QHash<QString, qint64> fresh;
        Library::ScanStats first;
        QVariantList records = library.scanFolder(fx.root(), "Unspecified", &before.reuse, &before.stamps, &fresh, &first,
                                                  nullptr, nullptr);
        QCOMPARE(first.made, 3);
        QVERIFY(library.commitScan(fx.db(), records, fresh, before.stamps, before.ids, false, {}));
        QCOMPARE(fx.value("SELECT COUNT(*) FROM albums").toInt(), 3);

        // The second look takes every folder from the library.
        scan::StoredAlbums now = scan::loadStoredAlbums(fx.db(), false);
        // The stamps have to survive the trip through the database exactly, since the second look
        // compares folders against them.
        QCOMPARE(now.stamps, fresh);
        QHash<QString, qint64> again;
        Library::ScanStats second;
        records = library.scanFolder(fx.root(), "Unspecified", &now.reuse, &now.stamps, &again, &second, nullptr, nullptr);
        QCOMPARE(second.reused, 3);
        QCOMPARE(second.made, 0);
        // One read on demand for each reused folder.
        QCOMPARE(now.cost->readCount, 3);
        QVERIFY(library.commitScan(fx.db(), records, again, now.stamps, now.ids, false, {}));
        // Committing reused records must neither blank their columns nor add rows: title, album
        // count and track count are what the first look stored.
        QCOMPARE(fx.value("SELECT title FROM albums WHERE dir=?", {fx.key("Ann/Second")}).toString(), QString("Second"));
        QCOMPARE(fx.value("SELECT COUNT(*) FROM albums").toInt(), 3);
        QCOMPARE(fx.value("SELECT track_count FROM albums WHERE dir=?", {fx.key("Ben/Only")}).toInt(), 2);
    }
};

VELMORA_TEST_MAIN(TestStoredAlbums)
#include "tst_storedalbums.moc"
