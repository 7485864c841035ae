// The sleeve fetch end to end over a temporary library and stand-ins of the archive: identified
// albums without a sleeve get their front, the ones on the wall first; the archive's "none" is
// written as such; pictures that do not arrive whole leave no verdict and no ".part" file; a
// rerun asks only for what is still open; "OK" is written only with the sleeve itself. A release
// the archive has no front for takes the front of another edition the album database names.
#include "art/coverstore.h"
#include "art/sleevefetch.h"
#include "common/settings.h"
#include "library/pictures/coverurl.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "../support/albumdbfixture.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/picturefixtures.h"
#include "../support/picturestandins.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

using namespace velmora;
using namespace velmora::art;
using test::PictureStandIns;

namespace {

} // namespace

class TestSleeveFetch : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<PictureStandIns> m_services;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<SleeveFetch> m_fetch;
    std::unique_ptr<test::LogCollector> m_log;

    // The archive's listing of a release whose front lies at a storage path.
    void list(const QString &release, const QString &frontUrl)
    {
        const QJsonObject front{{"front", true}, {"types", QJsonArray{"Front"}}, {"thumbnails", QJsonObject{{"1200", frontUrl}}}};
        const QJsonObject back{{"front", false}, {"types", QJsonArray{"Back"}}, {"thumbnails", QJsonObject{}}};
        QVERIFY(m_services->serve(PictureStandIns::Lookup, "v1/release/" + release,
                                  QJsonDocument(QJsonObject{{"images", QJsonArray{back, front}}}).toJson()));
    }
    void album(const QString &dir, const QString &release, const QString &status = "MB_OK", const QString &cover = "")
    {
        test::lib::run("INSERT INTO albums(dir, mtime, title, artist, cover, track_count) VALUES(?,1,?,'Band',?,10)", {dir, dir, cover});
        test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?,?,?)",
                       {dir, release, status.isEmpty() ? QVariant() : QVariant(status)});
    }
    // "status|art release|cover kind" of an album.
    QString verdict(const QString &dir)
    {
        QSqlQuery q(test::lib::gui());
        q.prepare("SELECT e.art_status, e.art_mbid, a.cover FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE a.dir=?");
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return "<no row>";
        const QString cover = q.value(2).toString();
        return QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(),
                                              cover.isEmpty() ? QString() : cover.startsWith("cache:") ? "cache" : "other");
    }
    bool runFetch(int *found = nullptr, int *none = nullptr)
    {
        QSignalSpy ended(m_fetch.get(), &SleeveFetch::fetchEnded);
        m_fetch->start();
        if (!ended.wait(120000))
            return false;
        if (found)
            *found = ended.at(0).at(0).toInt();
        if (none)
            *none = ended.at(0).at(1).toInt();
        return true;
    }
    QStringList partFiles() const
    {
        QStringList parts;
        QDirIterator it(coversFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains(".part"))
                parts << f;
        }
        return parts;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<test::LogCollector>();
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        m_services = std::make_unique<PictureStandIns>();
        QVERIFY2(m_services->isValid(), qPrintable(m_services->error()));
        // Album 1 of the curated album database: release 2 has no sleeve, release 3 has one;
        // album 2: release 4 has none, release 5 has one.
        const QString albumDb = m_temp.filePath("records.db");
        QVERIFY(test::makeAlbumDb(albumDb));
        mb::noteCurrentDatabasePath(albumDb);
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        m_fetch = std::make_unique<SleeveFetch>(m_library.get());
    }
    void cleanupTestCase()
    {
        m_fetch.reset();
        m_library.reset();
        m_log.reset();
    }

    void fetchEndToEnd()
    {
        const QString storage = m_services->base(PictureStandIns::Storage);
        const QByteArray frontA = test::pictureBytes(300, 300, "JPG", Qt::red, true);
        const QByteArray frontS = test::pictureBytes(300, 300, "JPG", Qt::blue, true);
        QVERIFY(m_services->serve(PictureStandIns::Storage, "a.jpg", frontA));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "s.jpg", frontS));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "cut.jpg", test::pictureBytes(300, 300, "JPG", Qt::green, true).left(2000)));
        list("r-a", storage + "/a.jpg");
        list("r-c", "https://example.com/elsewhere.jpg");
        list("r-d", storage + "/cut.jpg");
        // f and g are releases of the album database without a front in the archive; the nearest
        // edition of f's album has one (s), that of g's album has none (t).
        const QString releaseF = test::fixtureMbid(2);
        const QString releaseS = test::fixtureMbid(3);
        const QString releaseG = test::fixtureMbid(4);
        list(releaseS, storage + "/s.jpg");
        // r-b, f, g and t have no listing: the lookup service answers "not there".
        QVERIFY(ensureFolderFor(coverFilePath("mb-r-e", ".jpg")));
        QVERIFY(test::writeFile(coverFilePath("mb-r-e", ".jpg"), test::pictureBytes(300, 300, "JPG", Qt::gray, true)));

        for (const char *name : {"a", "b", "c", "d", "e"})
            album(QStringLiteral("/music/%1").arg(QLatin1String(name)), QStringLiteral("r-%1").arg(QLatin1String(name)));
        album("/music/f", releaseF);
        album("/music/g", releaseG);
        album("/music/h", "r-h", QString());
        album("/music/i", "r-i", "MB_OK", "@1/i/cover.jpg");
        m_library->lookingAt("/music/g");
        m_library->lookingAt("/music/i");
        m_services->clearRequests();

        QSignalSpy arrived(m_fetch.get(), &SleeveFetch::artArrived);
        int found = -1;
        int none = -1;
        QVERIFY(runFetch(&found, &none));
        QCOMPARE(found, 3);
        QCOMPARE(none, 2);
        // The cut picture left its album without a verdict, so a second batch tried it once more
        // (the one set aside was not); that batch brought nothing and ended the run.
        QCOMPARE(m_fetch->coverFetchDone(), 8);
        QCOMPARE(test::LogCollector::count("[art] γύρος χωρίς αποτέλεσμα: 0 άγραφες από κλείδωμα, 0 από άλλο σφάλμα"), 1);
        QVERIFY(!m_fetch->coversFetching());
        QCOMPARE(verdict("/music/a"), QStringLiteral("OK|r-a|cache"));
        QCOMPARE(verdict("/music/b"), QStringLiteral("NONE||"));
        QCOMPARE(verdict("/music/c"), QStringLiteral("||"));
        QCOMPARE(verdict("/music/d"), QStringLiteral("||"));
        QCOMPARE(verdict("/music/e"), QStringLiteral("OK|r-e|cache"));
        QCOMPARE(verdict("/music/f"), QStringLiteral("OK|%1|cache").arg(releaseS));
        QCOMPARE(verdict("/music/g"), QStringLiteral("NONE||"));
        QCOMPARE(verdict("/music/h"), QStringLiteral("||"));
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir='/music/i'").toString(), QStringLiteral("@1/i/cover.jpg"));
        QCOMPARE(test::LogCollector::count("[covers] 1 of these 7 are on the listener's screen right now"), 1);
        QCOMPARE(test::LogCollector::count("/music/c: το αρχείο απάντησε αλλά η εικόνα δεν ήρθε ολόκληρη"), 1);

        // The sleeve is the archive's picture, byte for byte, under the cache's name.
        QFile a(coverRefToLocalPath(test::lib::value("SELECT cover FROM albums WHERE dir='/music/a'").toString()));
        QVERIFY(a.open(QIODevice::ReadOnly));
        QCOMPARE(a.readAll(), frontA);
        QCOMPARE(QFileInfo(a.fileName()).fileName(), QStringLiteral("mb-r-a.jpg"));
        // f wears the other edition's front, and its page says where the front came from.
        QFile f(coverRefToLocalPath(test::lib::value("SELECT cover FROM albums WHERE dir='/music/f'").toString()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), frontS);
        QCOMPARE(m_library->coverNote("/music/f"), QStringLiteral("another edition"));
        QCOMPARE(m_library->coverNote("/music/a"), QString());
        QTRY_COMPARE(arrived.count(), 3);
        QCOMPARE(partFiles(), QStringList());
        QCOMPARE(QFileInfo::exists(coverFilePath("mb-r-d", ".jpg")), false);
        // A cached front is taken without asking anyone.
        for (const QString &line : m_services->requests())
            QVERIFY2(!line.contains("r-e"), qPrintable(line));

        // A rerun asks only for what has no verdict yet.
        m_services->clearRequests();
        QVERIFY(runFetch(&found, &none));
        QCOMPARE(found, 0);
        QStringList asked;
        for (const QString &line : m_services->requestsOf(PictureStandIns::Lookup))
            asked << line.section(' ', 3, 3);
        asked.sort();
        asked.removeDuplicates(); // the cut one is tried again by the run's second batch
        QCOMPARE(asked, (QStringList{"/v1/release/r-c", "/v1/release/r-d"}));
    }

    // "OK" is written only together with the album's new cover.
    void verdictOnlyWithTheSleeve()
    {
        const QString storage = m_services->base(PictureStandIns::Storage);
        list("r-j", storage + "/a.jpg");
        album("/music/j", "r-j");
        test::lib::run("CREATE TRIGGER refuse_j BEFORE UPDATE OF cover ON albums WHEN NEW.dir='/music/j' "
                       "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END");
        QVERIFY(runFetch());
        QCOMPARE(verdict("/music/j"), QStringLiteral("||"));
        QVERIFY(test::LogCollector::count("[art] the sleeve arrived but could not be written down: refused for the test") >= 1);
        QCOMPARE(test::LogCollector::count("σταματώ"), 1);
        test::lib::run("DROP TRIGGER refuse_j");
        QVERIFY(runFetch());
        QCOMPARE(verdict("/music/j"), QStringLiteral("OK|r-j|cache"));
    }

    // The settings page's counts of albums without a sleeve, and why.
    void counts()
    {
        test::lib::run("DELETE FROM albums");
        test::lib::run("DELETE FROM enrich_album");
        test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES('/c/new', 1, 'N', ''), ('/c/none', 1, 'O', NULL), "
                       "('/c/nomatch', 1, 'M', ''), ('/c/maybe', 1, 'Y', ''), ('/c/dressed', 1, 'D', 'cache:aa/x.jpg')");
        test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status, art_status) VALUES('/c/none', 'r', 'MB_OK', 'NONE'), "
                       "('/c/nomatch', NULL, 'MB_NOMATCH', NULL), ('/c/maybe', NULL, 'MB_MAYBE', NULL)");
        QSignalSpy changed(m_fetch.get(), &SleeveFetch::coversPendingChanged);
        m_fetch->refreshCoversPending();
        m_fetch->refreshCoversPending();
        m_fetch->refreshCoversPending();
        QTRY_VERIFY(changed.count() >= 1);
        // A count begun by the test before may answer between the two inserts above (4 missing,
        // none known to have no art); the counts asked for here follow it.
        QTRY_COMPARE(m_fetch->coversNoArt(), 1);
        QCOMPARE(m_fetch->coversMissing(), 4);
        QCOMPARE(m_fetch->coversUnknown(), 1);
        QCOMPARE(m_fetch->coversPending(), 1);
        QCOMPARE(m_fetch->uncertainCount(), 1);
        QCOMPARE(m_fetch->notLookedAtCount(), 2); // /c/new and /c/dressed were never looked up
        QTest::qWait(300);
        // Nothing changed: a further count says nothing.
        changed.clear();
        m_fetch->refreshCoversPending();
        QTest::qWait(500);
        QCOMPARE(changed.count(), 0);
        // The scanner's refresher reaches the fetch of its library.
        test::lib::run("UPDATE albums SET cover='cache:aa/y.jpg' WHERE dir='/c/none'");
        SleeveFetch::refreshCoversPendingOf(m_library.get());
        QTRY_COMPARE(m_fetch->coversNoArt(), 0);
        QCOMPARE(m_fetch->coversMissing(), 3);
    }

    // Asking for the fetch from the window returns at once; the fetch goes on behind it.
    void windowNeverWaits()
    {
        QVERIFY(m_services->serve(PictureStandIns::Lookup, "v1/release/r-k", "{}"));
        album("/music/k", "r-k");
        QSignalSpy ended(m_fetch.get(), &SleeveFetch::fetchEnded);
        QElapsedTimer clock;
        clock.start();
        m_fetch->fillCoversFromMusicBrainz(0);
        QVERIFY(clock.elapsed() < 1000);
        QVERIFY(m_fetch->coversFetching());
        // A second start while it runs only says so.
        m_fetch->findMissingCovers();
        QCOMPARE(test::LogCollector::count("[art] ένα κατέβασμα τρέχει ήδη"), 1);
        QVERIFY(ended.wait(120000));
        QCOMPARE(verdict("/music/k"), QStringLiteral("NONE||"));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestSleeveFetch)
#include "tst_sleevefetch.moc"
