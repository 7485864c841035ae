// Looking after the picture cache: the sizes shown to people, the sweep with an injected clock
// and free space (stale partial downloads removed, the oldest pictures nothing refers to deleted
// until the cache fits, young and referenced ones kept, a stop cutting it short), the pictures
// albums and playlist entries refer to, the measuring for the settings page, and the move: its
// refusals, the places it will not take, and a move cut short by the program closing.
#include "art/cachekeeper.h"
#include "art/coverstore.h"
#include "common/settings.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "../support/libraryfixture.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <thread>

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
        QTest::newRow("999 B") << qint64(999) << "999 B" << "999 B";
        QTest::newRow("1000 B is a KB, not 1024") << qint64(1000) << "1 KB" << "1 KB";
        QTest::newRow("1001 B") << qint64(1001) << "2 KB" << "1 KB";
        QTest::newRow("1024 B") << qint64(1024) << "2 KB" << "1 KB";
        QTest::newRow("1,000,001 B") << qint64(1000001) << "2 MB" << "1 MB";
        QTest::newRow("1,999,999 B") << qint64(1999999) << "2 MB" << "1 MB";
        QTest::newRow("999,999,999 B") << qint64(999999999) << "1000 MB" << "999 MB";
        QTest::newRow("1,000,000,000 B is a GB, not 0.9") << qint64(1000000000) << "1.0 GB" << "1.0 GB";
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

    // Places a move must refuse whatever room they have, next to places close to them that it
    // takes. Nothing is made at a refused place.
    void movePlaces_data()
    {
        QTest::addColumn<QStringList>("music");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("answer");
        const QString home = QDir::homePath();
        const QString music = m_temp.filePath("places/Music");
        const QString inMusic = QStringLiteral("That folder is part of your music in %1. Velmora would take the pictures "
                                               "for your own folder pictures there. Choose a folder outside your music.");
        const QString top = QStringLiteral("That is the top of the whole disk. Choose a folder of its own for the pictures.");
        const QString homeItself = QStringLiteral("That is your home folder itself. Choose a folder of its own for the pictures.");
        const QString defaultCovers = QFileInfo(libraryDbPath()).absolutePath() + "/covers";
        QTest::newRow("the top of the disk") << QStringList{music} << "/" << top;
        QTest::newRow("the top, written with dots") << QStringList{music} << "/tmp/.." << top;
        QTest::newRow("the home folder") << QStringList{music} << home << homeItself;
        QTest::newRow("the home folder, trailing slash") << QStringList{music} << home + "/" << homeItself;
        QTest::newRow("through a link to the home folder") << QStringList{music} << m_temp.filePath("places/homelink") << homeItself;
        QTest::newRow("a music folder") << QStringList{music} << music << inMusic.arg(music);
        QTest::newRow("inside a music folder") << QStringList{music} << music + "/Covers/new" << inMusic.arg(music);
        QTest::newRow("the second music folder") << QStringList{music, home + "/Tunes"} << home + "/Tunes/x" << inMusic.arg(home + "/Tunes");
        QTest::newRow("through a link to a music folder") << QStringList{music} << m_temp.filePath("places/musiclink/covers")
                                                          << inMusic.arg(music);
        QTest::newRow("inside home, which is a music folder") << QStringList{home} << home + "/Pictures/covers" << inMusic.arg(home);
        QTest::newRow("a name that begins like a music folder's") << QStringList{music} << music + "-covers" << QString();
        QTest::newRow("a folder that holds a music folder") << QStringList{music} << m_temp.filePath("places") << QString();
        QTest::newRow("a folder in the home folder") << QStringList{music} << home + "/Pictures/covers" << QString();
        QTest::newRow("back to the default, home as music") << QStringList{home} << defaultCovers << QString();
    }
    void movePlaces()
    {
        QFETCH(QStringList, music);
        QFETCH(QString, target);
        QFETCH(QString, answer);
        QVERIFY(QDir().mkpath(m_temp.filePath("places/Music")));
        QFile::link(m_temp.filePath("places/Music"), m_temp.filePath("places/musiclink"));
        QFile::link(QDir::homePath(), m_temp.filePath("places/homelink"));
        const QString from = m_temp.filePath("placesfrom/covers");
        Settings().setValue("storage/coversDir", from);
        Library library;
        library.waitForTidy();
        for (const QString &folder : library.folders()) // whatever an earlier row left
            library.removeFolder(folder);
        for (const QString &folder : music) {
            QVERIFY(QDir().mkpath(folder));
            library.addFolder(folder);
        }
        CacheKeeper keeper(&library);
        QCOMPARE(library.folders(), music);
        const bool existed = QFileInfo::exists(target);
        QSignalSpy ended(&keeper, &CacheKeeper::moveEnded);
        QCOMPARE(keeper.moveCache(target), answer);
        if (answer.isEmpty()) {
            QVERIFY(ended.count() == 1 || ended.wait(20000));
            QCOMPARE(coversFolder(), QDir::cleanPath(target));
            QCOMPARE(coversMovingFrom(), QString());
        } else {
            QVERIFY(!keeper.cacheMoving());
            QCOMPARE(coversFolder(), from);
            QCOMPARE(coversMovingFrom(), QString());
            QCOMPARE(QFileInfo::exists(target), existed);
        }
    }

    // The program closing in the middle of a move: every picture is either moved and recorded or
    // untouched where it was, the next start knows the move is unfinished and refuses a new one,
    // and finishing it lists and moves only what was left.
    void moveCutByAQuit()
    {
        const QString from = m_temp.filePath("cut/covers");
        const QString to = m_temp.filePath("cut-new/covers");
        const int pictures = 600;
        Settings().setValue("storage/coversDir", from);
        int left = 0;
        {
            Library library;
            library.waitForTidy();
            test::lib::run("DELETE FROM albums");
            QSqlDatabase db = test::lib::gui();
            QVERIFY(db.transaction());
            for (int i = 0; i < pictures; ++i) {
                const QString path = coverFilePath(em(1000 + i), ".jpg");
                QVERIFY(make(path, 10, 0));
                test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES(?, 1, 'X', ?)",
                               {QStringLiteral("/m/cut%1").arg(i), QUrl::fromLocalFile(path).toString()});
            }
            QVERIFY(db.commit());
            auto keeper = std::make_unique<CacheKeeper>(&library);
            QCOMPARE(keeper->moveCache(to), QString());
            QVERIFY(keeper->cacheMoving());
            // The quit, once a few pictures have moved and hundreds are still to go.
            QElapsedTimer waited;
            waited.start();
            while (keeper->cacheMoveDone() < 5 && waited.elapsed() < 20000)
                std::this_thread::yield();
            keeper.reset();

            QCOMPARE(coversMovingFrom(), from);
            QCOMPARE(coversFolder(), to);
            const QStringList covers = test::lib::rowsOf("SELECT cover FROM albums ORDER BY dir");
            QCOMPARE(covers.size(), pictures);
            for (const QString &cover : covers) {
                const QString path = QUrl(cover).toLocalFile();
                QVERIFY2(QFileInfo::exists(path), qPrintable(path));
                if (path.startsWith(from + "/"))
                    ++left;
                else
                    QVERIFY2(path.startsWith(to + "/"), qPrintable(path));
            }
            QCOMPARE(ownCacheFiles(from).size(), left);
            QCOMPARE(ownCacheFiles(to).size(), pictures - left);
            QVERIFY(left > 0);
            QVERIFY(left < pictures);
        }

        Library library; // the next start
        library.waitForTidy();
        CacheKeeper keeper(&library);
        QCOMPARE(keeper.cacheInfo().value("movingFrom").toString(), from);
        QCOMPARE(keeper.moveCache(m_temp.filePath("elsewhere")), QStringLiteral("A move was left unfinished. Finish that one first."));
        QSignalSpy changed(&keeper, &CacheKeeper::cacheChanged);
        QSignalSpy ended(&keeper, &CacheKeeper::moveEnded);
        keeper.continueMove();
        QVERIFY(keeper.cacheMoving());
        QCOMPARE(keeper.cacheMoveDone(), 0);
        QCOMPARE(keeper.cacheMoveEta(), -1);
        QVERIFY(ended.wait(20000));
        QCOMPARE(ended.at(0).at(0).toInt(), left);
        QCOMPARE(ended.at(0).at(1).toBool(), true);
        QCOMPARE(keeper.cacheMoveTotal(), left);
        QVERIFY(!keeper.cacheMoving());
        QCOMPARE(coversMovingFrom(), QString());
        QVERIFY(!QFileInfo::exists(from));
        QCOMPARE(ownCacheFiles(to).size(), pictures);
        QCOMPARE(test::lib::value("SELECT COUNT(*) FROM albums WHERE cover LIKE ?", {QUrl::fromLocalFile(to).toString() + "/%"}).toInt(),
                 pictures);
        QVERIFY(changed.count() >= 2);
        QVERIFY(keeper.cacheInfo().value("movingFrom").toString().isEmpty());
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
