// Sleeves that do not show: a broken picture of the cache is deleted and its albums lose it, with
// their marks reset so the sleeve comes again; a picture in the music folder is never touched;
// three attempts at most; reports of pictures that open, or of provider URLs, change nothing.
#include "art/coverrepair.h"
#include "art/coverstore.h"
#include "art/sleevefetch.h"
#include "art/thumbprovider.h"
#include "common/settings.h"
#include "library/library.h"
#include "../support/audiofixtures.h"
#include "../support/imageresponses.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

using namespace velmora;
using namespace velmora::art;

namespace {

// The number is written in hexadecimal and padded with zeros to 40 digits, so em(1) is "em-", 39
// zeros and a 1. Each test takes its own number and so has its own file and its own count of
// tries.
QString em(int n)
{
    return QStringLiteral("em-%1").arg(n, 40, 16, QLatin1Char('0'));
}

} // namespace

// The repair is given raw pointers to the library and the fetcher, and the fetcher one to the
// library. They are created in the order they are declared and must be released in the reverse
// order.
class TestCoverRepair : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<SleeveFetch> m_fetch;
    std::unique_ptr<CoverRepair> m_repair;
    std::unique_ptr<test::LogCollector> m_log;

    // The spy is connected before the report is made. Its wait() counts only signals that arrive
    // while it waits, so this relies on repairDone coming later through the event loop. The result
    // is false after 10 seconds without one.
    bool report(const QString &urlOrPath)
    {
        QSignalSpy done(m_repair.get(), &CoverRepair::repairDone);
        m_repair->coverUnreadable(urlOrPath);
        return done.wait(10000);
    }
    QString cover(const QString &dir) { return test::lib::value("SELECT cover FROM albums WHERE dir=?", {dir}).toString(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The collector comes first, so that it exists before the library and the repair can log
        // anything.
        m_log = std::make_unique<test::LogCollector>();
        test::lib::useRootOnlyMounts(m_temp);
        // Old library files and settings have to be gone before the Library is created, and the
        // covers folder must be set after clear(), which would wipe it.
        test::lib::removeLibraryFiles();
        Settings().clear();
        Settings().setValue("storage/coversDir", m_temp.filePath("covers"));
        m_library = std::make_unique<Library>();
        // The tests insert rows straight into the tables, so this wait comes before the first of
        // them.
        m_library->waitForTidy();
        m_fetch = std::make_unique<SleeveFetch>(m_library.get());
        m_repair = std::make_unique<CoverRepair>(m_library.get(), m_fetch.get());
    }
    void cleanupTestCase()
    {
        // The hook's lambda uses m_repair, so it is taken away before the repair is destroyed. The
        // rest follows in reverse order of creation.
        setUnreadableCoverHook({});
        m_repair.reset();
        m_fetch.reset();
        m_library.reset();
        m_log.reset();
    }

    // Reached the way the window reaches it: the thumbnail provider's hook, set as main sets it.
    void brokenCachePictureIsFetchedAgain()
    {
        const QString file = coverFilePath(em(1), ".jpg");
        QVERIFY(ensureFolderFor(file));
        QVERIFY(test::writeFile(file, "this is no picture at all"));
        const QString ref = toCoverRef(file);
        QVERIFY(ref.startsWith("cache:"));
        // Two albums share one reference: one repair must clear both covers and both marks, which
        // is the "2 records" in the log line below.
        for (const char *dir : {"/m/a", "/m/b"}) {
            test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES(?, 1, 'T', ?)", {QString::fromLatin1(dir), ref});
            test::lib::run("INSERT INTO enrich_album(dir, status) VALUES(?, 'EMBEDDED')", {QString::fromLatin1(dir)});
        }
        setUnreadableCoverHook([this](const QString &path) { m_repair->coverUnreadable(path); });
        ThumbProvider provider(m_temp.filePath("thumbs"));
        QSignalSpy done(m_repair.get(), &CoverRepair::repairDone);
        // The id is the percent-encoded path. Decoding the junk fails, and that reaches the repair
        // through the hook, as a plain path.
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(QUrl::toPercentEncoding(file), QSize()));
        QVERIFY(test::waitForResponse(response.get()));
        // The second report names the same file as a URL, so path and URL have to be recognised as
        // one picture.
        m_repair->coverUnreadable(QUrl::fromLocalFile(file).toString()); // reported twice: one job
        QVERIFY(done.wait(10000));
        // The extra 300 ms give a wrongly started second job time to show itself before the
        // signals are counted.
        QTest::qWait(300);
        QCOMPARE(done.count(), 1);
        QCOMPARE(cover("/m/a"), QString());
        QCOMPARE(cover("/m/b"), QString());
        QCOMPARE(test::lib::value("SELECT COUNT(*) FROM enrich_album WHERE status='EMBEDDED'").toInt(), 0);
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(test::LogCollector::count("did not open: removed, and it will be fetched or taken from the music files again (try 1 of 3, 2 records)"), 1);
        // The Greek word means "starts". Only its presence is checked, not how often it was
        // logged.
        QVERIFY(test::LogCollector::count("[art] ξεκινά") >= 1);
        // The other tests call coverUnreadable directly. If a check above fails, this line is not
        // reached, and cleanupTestCase clears the hook instead.
        setUnreadableCoverHook({});
    }

    void givenUpAfterThreeTries()
    {
        const QString file = coverFilePath(em(2), ".jpg");
        const QString ref = toCoverRef(file);
        // The count of tries is kept in the meta table under the reference without its "cache:",
        // the six characters that mid(6) drops. Storing 3 stands for three earlier attempts, so
        // none has to be played through here.
        test::lib::run("INSERT OR REPLACE INTO meta(key, value) VALUES(?, '3')", {"cover_repair:" + ref.mid(6)});
        QVERIFY(ensureFolderFor(file));
        QVERIFY(test::writeFile(file, "junk"));
        test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES('/m/c', 1, 'T', ?)", {ref});
        // Giving up also ends in repairDone; only the album and the file stay as they were.
        QVERIFY(report(file));
        QCOMPARE(test::LogCollector::count("still does not open after 3 tries — left as it is"), 1);
        QCOMPARE(cover("/m/c"), ref);
        QVERIFY(QFileInfo::exists(file));
        m_repair->coverUnreadable(file); // given up for this run: dropped
        QTest::qWait(300);
        // The count is still 1, so the second report was dropped without another message.
        QCOMPARE(test::LogCollector::count("still does not open after 3 tries"), 1);
    }

    // A picture in the music folder: reported once a run, its albums stop using it, it stays.
    void musicFolderPictureIsNeverTouched()
    {
        // Music lies beside the covers folder, not in it, so this file is not the cache's to
        // delete.
        const QString file = m_temp.filePath("Music/Album/cover.jpg");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(test::writeFile(file, "<html>not a picture</html>"));
        const QString ref = toCoverRef(QUrl::fromLocalFile(file).toString()); // as the scan stores it
        test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES('/m/d', 1, 'T', ?)", {ref});
        QVERIFY(report(QUrl::fromLocalFile(file).toString()));
        // The album loses its cover although the file stays on disk.
        QCOMPARE(cover("/m/d"), QString());
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(test::LogCollector::count("a picture in your music folder does not open"), 1);
        QCOMPARE(test::LogCollector::count("is not a picture: the record no longer uses it"), 1);
        // Given as a path this time, after the URL above, and still known as already reported.
        m_repair->coverUnreadable(file);
        QTest::qWait(300);
        QCOMPARE(test::LogCollector::count("a picture in your music folder does not open"), 1);
    }

    // Reports that change nothing: a picture that opens, provider URLs, nothing at all.
    void reportsThatChangeNothing()
    {
        const QString file = coverFilePath(em(3), ".png");
        QVERIFY(ensureFolderFor(file));
        QImage image(80, 80, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(file));
        const QString ref = toCoverRef(file);
        test::lib::run("INSERT INTO albums(dir, mtime, title, cover) VALUES('/m/e', 1, 'T', ?)", {ref});
        // A picture that opens is still examined by a job and ends in repairDone, while the three
        // reports below are dropped before a job starts and give no signal.
        QVERIFY(report(file));
        QCOMPARE(cover("/m/e"), ref);
        QVERIFY(QFileInfo::exists(file));
        QSignalSpy done(m_repair.get(), &CoverRepair::repairDone);
        for (const QString &nothing : {QString(), QStringLiteral("image://thumb/x"), QStringLiteral("qrc:/VelmoraUi/a.png")})
            m_repair->coverUnreadable(nothing);
        QTest::qWait(300);
        QCOMPARE(done.count(), 0);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestCoverRepair)
#include "tst_coverrepair.moc"
