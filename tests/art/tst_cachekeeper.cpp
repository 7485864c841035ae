// Looking after the picture cache: the sizes shown to people, the sweep with an injected clock
// and free space (stale partial downloads removed, the oldest pictures nothing refers to deleted
// until the cache fits, young and referenced ones kept, a stop cutting it short), the pictures
// albums and playlist entries refer to, and the measuring for the settings page.
#include "art/cachekeeper.h"
#include "art/coverstore.h"
#include "common/settings.h"
#include "library/library.h"
#include "../support/libraryfixture.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

#include <sys/time.h>

using namespace velmora;
using namespace velmora::art;

namespace {

const qint64 now = 1800000000000LL; // the sweep's injected clock
const qint64 hour = 3600000;

QString em(int n)
{
    return QStringLiteral("em-%1").arg(n, 40, 16, QLatin1Char('0'));
}

// A cache file of size bytes, last written ageMs before the injected clock.
bool make(const QString &path, int size, qint64 ageMs)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, 'x')) != size)
        return false;
    f.close();
    const qint64 at = now - ageMs;
    struct timeval times[2];
    times[0].tv_sec = times[1].tv_sec = at / 1000;
    times[0].tv_usec = times[1].tv_usec = (at % 1000) * 1000;
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

} // namespace

class TestCacheKeeper : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
    }

    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("up");
        QTest::addColumn<QString>("down");
        QTest::newRow("1 B") << qint64(1) << "1 B" << "1 B";
        QTest::newRow("1001 B") << qint64(1001) << "2 KB" << "1 KB";
        QTest::newRow("1,000,001 B") << qint64(1000001) << "2 MB" << "1 MB";
        QTest::newRow("1,999,999 B") << qint64(1999999) << "2 MB" << "1 MB";
        QTest::newRow("999,999,999 B") << qint64(999999999) << "1000 MB" << "999 MB";
        QTest::newRow("1,234,567,890 B") << qint64(1234567890) << "1.3 GB" << "1.2 GB";
        QTest::newRow("2 TB") << qint64(2000000000000LL) << "2.0 TB" << "2.0 TB";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, up);
        QFETCH(QString, down);
        QCOMPARE(sizeTextUp(bytes), up);
        QCOMPARE(sizeTextDown(bytes), down);
    }

    void sweep()
    {
        QTemporaryDir dir;
        const QString covers = dir.filePath("covers");
        const QString thumbs = dir.filePath("thumbs");
        // 10 old pictures of 1000 bytes, the oldest first; #2 is referenced; #9 is young.
        for (int i = 0; i < 10; ++i)
            QVERIFY(make(covers + "/00/" + em(i) + ".jpg", 1000, (i == 9 ? 0 : 48 * hour) - i * 1000));
        QVERIFY(make(covers + "/00/" + em(20) + ".jpg.part", 500, 10 * 60000));   // stale partial
        QVERIFY(make(covers + "/00/" + em(21) + ".jpg.part-1a", 300, 60000));     // still being written
        QVERIFY(make(covers + "/cover.jpg", 5000, 100 * hour));                   // the listener's own file
        QVERIFY(make(thumbs + "/" + QString(40, 'a') + ".jpg", 1000, 100 * hour)); // the oldest of all
        const QString referenced = QDir::cleanPath(covers + "/00/" + em(2) + ".jpg");
        QStringList asked;
        const auto isReferenced = [&](const QString &path) {
            asked << path;
            return path == referenced;
        };
        // 10,000 bytes free: the cap is a fifth of that and the cache's 11,300 bytes, 4,260.
        const QList<CacheSweepReport> reports =
            sweepCache({{covers, 0}, {thumbs, 2}}, isReferenced, {}, [](const QString &) { return qint64(10000); }, now);
        QCOMPARE(reports.size(), 1);
        const CacheSweepReport r = reports.first();
        QCOMPARE(r.partialsRemoved, 1);
        QCOMPARE(r.cachedFiles, 12);
        QCOMPARE(r.cachedBytes, 11300);
        QCOMPARE(r.capBytes, 4260);
        QCOMPARE(r.freeBytes, 10000);
        QCOMPARE(r.deletedFiles, 8); // 7,040 bytes had to go: eight pictures of 1000
        QCOMPARE(r.deletedBytes, 8000);
        QVERIFY(!r.cut);
        QVERIFY(QFileInfo::exists(referenced));
        QVERIFY(QFileInfo::exists(covers + "/00/" + em(9) + ".jpg"));       // young
        QVERIFY(QFileInfo::exists(covers + "/00/" + em(21) + ".jpg.part-1a")); // young partial
        QVERIFY(QFileInfo::exists(covers + "/cover.jpg"));                   // not the cache's
        QVERIFY(!QFileInfo::exists(thumbs + "/" + QString(40, 'a') + ".jpg")); // oldest went first
        QVERIFY(!QFileInfo::exists(covers + "/00/" + em(20) + ".jpg.part"));
        // Of the old unreferenced pictures the newest one stayed: deletion went oldest first.
        QVERIFY(QFileInfo::exists(covers + "/00/" + em(8) + ".jpg"));
        QVERIFY(!QFileInfo::exists(covers + "/00/" + em(7) + ".jpg"));
        QVERIFY(sweepLogLine(r, 5).startsWith("[cache] "));
        QVERIFY(sweepLogLine(r, 5).contains("σβήστηκαν 8 (0.0 MB) · .part 1 · 5 ms"));

        // Enough room: nothing is deleted and the reference test is never asked.
        asked.clear();
        const QList<CacheSweepReport> roomy =
            sweepCache({{covers, 0}}, isReferenced, {}, [](const QString &) { return qint64(1) << 40; }, now);
        QCOMPARE(roomy.first().deletedFiles, 0);
        QCOMPARE(asked, QStringList());

        // A stop cuts the sweep short.
        const QList<CacheSweepReport> stopped =
            sweepCache({{covers, 0}}, isReferenced, [] { return true; }, [](const QString &) { return qint64(0); }, now);
        QCOMPARE(stopped.size(), 1);
        QVERIFY(stopped.first().cut);
    }

    // Pictures of album rows and of playlist entries count as referenced; when the database
    // cannot be read every picture does.
    void referenced()
    {
        Settings().setValue("storage/coversDir", m_temp.filePath("covers"));
        Library library;
        library.waitForTidy();
        const QString albumPicture = coverFilePath(em(1), ".jpg");
        const QString playlistPicture = coverFilePath(em(2), ".jpg");
        const QString loose = coverFilePath(em(3), ".jpg");
        test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES('/m/a', 1, 'A', ?)", {toCoverRef(albumPicture)});
        library.createPlaylist("Mix");
        library.addToPlaylist("Mix", {QVariantMap{{"path", "/m/b/01.flac"}, {"cover", QUrl::fromLocalFile(playlistPicture).toString()}}});
        std::atomic<bool> closing{false};
        const auto test = referencedPictures(&library, &closing);
        QVERIFY(test(QDir::cleanPath(albumPicture)));
        QVERIFY(test(QDir::cleanPath(playlistPicture)));
        QVERIFY(!test(QDir::cleanPath(loose)));

        closing = true;
        const auto closed = referencedPictures(&library, &closing);
        QVERIFY(closed(QDir::cleanPath(loose)));
    }

    // The keeper as main builds it: a sweep only after a settled look and while nothing plays;
    // measuring for the settings page, and a measurement stopped early no longer counts as running.
    void keeperThroughTheLibrary()
    {
        Settings().setValue("storage/coversDir", m_temp.filePath("covers2"));
        Library library;
        library.waitForTidy();
        CacheKeeper keeper(&library);
        QVERIFY(make(coverFilePath(em(5), ".jpg"), 1234, 0));
        QVERIFY(make(coverFilePath(em(6), ".png"), 766, 0));

        QSignalSpy changed(&keeper, &CacheKeeper::cacheChanged);
        keeper.measureCache();
        keeper.measureCache(); // asked again while it runs: one more follows
        QTRY_COMPARE(changed.count(), 2);
        QTRY_VERIFY(!keeper.cacheMeasuring());
        const QVariantMap info = keeper.cacheInfo();
        QCOMPARE(info.value("files").toLongLong(), 2);
        QCOMPARE(info.value("bytes").toLongLong(), 2000);
        QCOMPARE(info.value("size").toString(), QStringLiteral("2 KB"));
        QCOMPARE(info.value("dir").toString(), coversFolder());
        QVERIFY(!info.value("freeText").toString().isEmpty());

        QSignalSpy swept(&keeper, &CacheKeeper::sweepEnded);
        library.setListening(true);
        keeper.maybeSweepCache();
        QVERIFY(!keeper.sweepRunning());
        QCOMPARE(swept.count(), 0); // no look has settled yet
        CacheKeeper::afterLookSettled(&library);
        QCOMPARE(swept.count(), 0); // music plays
        library.setListening(false); // the hook main installs starts it when playback stops
        Library::setListeningStoppedHook(&CacheKeeper::listeningStopped);
        library.setListening(true);
        library.setListening(false);
        QVERIFY(swept.wait(20000));
        library.setListening(false);
        QTest::qWait(200);
        QCOMPARE(swept.count(), 1); // once a run
        Library::setListeningStoppedHook(nullptr);

        library.stopForNow();
        changed.clear();
        keeper.measureCache();
        QTRY_VERIFY(!keeper.cacheMeasuring());
        QCOMPARE(changed.count(), 0);
        QCOMPARE(keeper.cacheInfo().value("files").toLongLong(), 2);
    }

    void moveRefusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("answer");
        const QString covers = m_temp.filePath("move/covers");
        QTest::newRow("nothing chosen") << "" << "No folder chosen.";
        QTest::newRow("the same folder") << covers + "/" << "The pictures are already there.";
        QTest::newRow("inside it") << covers + "/deeper" << "Choose a folder outside the current one.";
        QTest::newRow("a parent of it") << m_temp.filePath("move") << "Choose a folder outside the current one.";
        QTest::newRow("cannot be made") << "/proc/velmora-nowhere" << "Velmora cannot create that folder. Check the disk is connected and writable.";
    }
    void moveRefusals()
    {
        QFETCH(QString, target);
        QFETCH(QString, answer);
        Settings().setValue("storage/coversDir", m_temp.filePath("move/covers"));
        Library library;
        library.waitForTidy();
        CacheKeeper keeper(&library);
        QCOMPARE(keeper.moveCache(target), answer);
        QVERIFY(!keeper.cacheMoving());
        QCOMPARE(coversMovingFrom(), QString());
    }

    // A covers folder set by mistake on a folder of the listener's own: the move carries the
    // cache's pictures and leaves every other file, and the folders holding them, where they were.
    void moveCarriesOnlyTheCachesOwn()
    {
        const QString from = m_temp.filePath("Pictures");
        const QString to = m_temp.filePath("Pictures-new/covers"); // its name begins like the old one
        Settings().setValue("storage/coversDir", from);
        Library library;
        library.waitForTidy();
        CacheKeeper keeper(&library);
        const QString sleeve = from + "/00/" + em(7) + ".jpg";
        QVERIFY(make(sleeve, 10, 0));
        QVERIFY(make(from + "/cassette-0123456789abcdef-v1.png", 20, 0));
        QVERIFY(make(from + "/a1/mb-0a1b2c3d-0000-1111-2222-333344445555.expect", 3, 0));
        QVERIFY(make(from + "/00/holiday.jpg", 30, 0));
        QVERIFY(make(from + "/Holiday/photo.jpg", 40, 0));
        QVERIFY(make(from + "/notes.txt", 50, 0));
        test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES('/m/x', 1, 'X', ?)", {QUrl::fromLocalFile(sleeve).toString()});

        QSignalSpy ended(&keeper, &CacheKeeper::moveEnded);
        QCOMPARE(keeper.moveCache(to), QString());
        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.at(0).at(0).toInt(), 3);
        QCOMPARE(ended.at(0).at(1).toBool(), true);
        QVERIFY(QFileInfo::exists(to + "/00/" + em(7) + ".jpg"));
        QVERIFY(QFileInfo::exists(to + "/cassette-0123456789abcdef-v1.png"));
        QVERIFY(QFileInfo::exists(to + "/a1/mb-0a1b2c3d-0000-1111-2222-333344445555.expect"));
        QVERIFY(!QFileInfo::exists(sleeve));
        QVERIFY(QFileInfo::exists(from + "/00/holiday.jpg"));
        QVERIFY(QFileInfo::exists(from + "/Holiday/photo.jpg"));
        QVERIFY(QFileInfo::exists(from + "/notes.txt"));
        QVERIFY(!QFileInfo::exists(from + "/a1")); // left empty by the move
        QCOMPARE(coversMovingFrom(), QString());
        QCOMPARE(coversFolder(), to);
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir='/m/x'").toString(),
                 QUrl::fromLocalFile(to + "/00/" + em(7) + ".jpg").toString());
        QCOMPARE(keeper.moveCache(from), QString()); // and back again, now that nothing is pending
        QVERIFY(ended.wait(20000));
        QVERIFY(QFileInfo::exists(sleeve));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestCacheKeeper)
#include "tst_cachekeeper.moc"
