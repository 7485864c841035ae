// A release's extra pictures fetched while the listener looks at them, against stand-ins of the
// archive: only the missing ones, not those the music files hold, each announced as it lands and
// a last announcement at the end; a short queue for requests made meanwhile; a stop ends the walk.
#include "art/artnow.h"
#include "art/coverlisting.h"
#include "art/coverstore.h"
#include "art/embeddedpicture.h"
#include "common/settings.h"
#include "library/library.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/picturefixtures.h"
#include "../support/picturestandins.h"
#include "../support/testmain.h"

#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using namespace velmora::art;
using test::PictureStandIns;

namespace {

QJsonObject image(const QString &type, const QString &url, bool front = false)
{
    return QJsonObject{{"front", front}, {"types", QJsonArray{type}}, {"thumbnails", QJsonObject{{"1200", url}}}};
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

class TestArtNow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<PictureStandIns> m_services;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<ArtNow> m_artNow;
    std::unique_ptr<test::LogCollector> m_log;

    void list(const QString &release, const QJsonArray &images)
    {
        QVERIFY(m_services->serve(PictureStandIns::Lookup, "v1/release/" + release,
                                  QJsonDocument(QJsonObject{{"images", images}}).toJson()));
    }
    QString stored(const QString &release, const QString &name) const
    {
        return coverFilePath("mb-" + release + "-" + name, ".jpg");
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
    // "gid:name" of every announcement so far.
    static QStringList said(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy) {
            out << args.at(0).toString() + ":" + args.at(1).toString();
            if (!args.at(2).toBool())
                out << "<not ok>";
        }
        return out;
    }
    // Waits for the end announcements of the given releases (in any order among others).
    static bool waitForEnds(QSignalSpy &spy, int ends, int ms = 60000)
    {
        return QTest::qWaitFor([&] {
            int n = 0;
            for (const QList<QVariant> &args : spy)
                n += args.at(1).toString().isEmpty() ? 1 : 0;
            return n >= ends;
        }, ms);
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
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        m_artNow = std::make_unique<ArtNow>(m_library.get());
    }
    void cleanupTestCase()
    {
        m_artNow.reset();
        m_library.reset();
        m_log.reset();
    }

    // Only what is missing is fetched: not the back the music files hold, not what is cached, not
    // a picture that comes cut; a second back in the listing replaces the first.
    void fetchesWhatIsMissing()
    {
        const QString storage = m_services->base(PictureStandIns::Storage);
        const QByteArray disc = test::pictureBytes(200, 200, "JPG", Qt::red, true);
        const QByteArray page1 = test::pictureBytes(200, 300, "JPG", Qt::blue, true);
        const QByteArray page3 = test::pictureBytes(200, 300, "JPG", Qt::green, true);
        QVERIFY(m_services->serve(PictureStandIns::Storage, "disc.jpg", disc));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "p1.jpg", page1));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "p2.jpg", test::pictureBytes(200, 300, "JPG", Qt::gray, true).left(900)));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "p3.jpg", page3));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "back.jpg", test::pictureBytes(200, 200, "JPG", Qt::cyan, true)));
        QVERIFY(m_services->serve(PictureStandIns::Storage, "text.jpg", "<html>not a picture</html>"));
        list("r-1", QJsonArray{image("Front", storage + "/front.jpg", true), image("Back", storage + "/back.jpg"),
                               image("Medium", storage + "/disc.jpg"), image("Booklet", storage + "/p1.jpg"),
                               image("Booklet", storage + "/p2.jpg"), image("Booklet", storage + "/p3.jpg"),
                               image("Booklet", storage + "/p4.jpg"), image("Booklet", storage + "/text.jpg"),
                               image("Booklet", "https://example.com/p6.jpg")});
        // The release is known to have these; p04 is already cached.
        QVERIFY(writeThroughPart(coverFilePath("mb-r-1", ".expect"), "back\ndisc\np01\np02\np03\np04\np05\np06\n"));
        QCOMPARE(expectedPictureNames("r-1"), (QStringList{"back", "disc", "p01", "p02", "p03", "p04", "p05", "p06"}));
        const QByteArray cachedPage4 = test::pictureBytes(100, 100, "JPG", Qt::black, true);
        QVERIFY(writeThroughPart(stored("r-1", "p04"), cachedPage4));

        // The album's music file holds a front and a back.
        const QString album = m_temp.filePath("music/Album");
        QVERIFY(QDir().mkpath(album));
        QVERIFY(test::makeAudio(album + "/01.flac", 0.2));
        QVERIFY(test::embedFlacFront(album + "/01.flac", test::pictureBytes(160, 160, "JPG", Qt::magenta, true)));
        QVERIFY(test::addFlacPicture(album + "/01.flac", 4, test::pictureBytes(150, 150, "JPG", Qt::yellow, true)));

        m_services->clearRequests();
        QSignalSpy arrived(m_artNow.get(), &ArtNow::oneArtArrived);
        m_artNow->fetchArtNow("r-1", {}, album);
        QVERIFY(m_artNow->running());
        QVERIFY(waitForEnds(arrived, 1));
        QCOMPARE(said(arrived).join(' '), (QStringList{"r-1:disc", "r-1:p01", "r-1:p03", "r-1:"}.join(' ')));
        QTRY_VERIFY(!m_artNow->running());
        QCOMPARE(fileBytes(stored("r-1", "disc")), disc);
        QCOMPARE(fileBytes(stored("r-1", "p01")), page1);
        QCOMPARE(fileBytes(stored("r-1", "p03")), page3);
        QCOMPARE(fileBytes(stored("r-1", "p04")), cachedPage4);
        for (const char *name : {"back", "p02", "p05", "p06"})
            QVERIFY2(!QFileInfo::exists(stored("r-1", name)), name);
        QVERIFY(QFileInfo::exists(coverFilePath(embeddedStem(album) + "-back", ".jpeg")));
        QCOMPARE(partFiles(), QStringList());
        // Neither the back nor the front was asked for; the text page was, and was not kept.
        QStringList asked;
        for (const QString &line : m_services->requestsOf(PictureStandIns::Storage))
            asked << line.section(' ', 3, 3);
        asked.sort();
        QCOMPARE(asked, (QStringList{"/disc.jpg", "/p1.jpg", "/p2.jpg", "/p3.jpg", "/text.jpg"}));

        // Names given: only those, even with more listed as expected.
        arrived.clear();
        QVERIFY(QFile::remove(stored("r-1", "disc")));
        QVERIFY(QFile::remove(stored("r-1", "p01")));
        m_artNow->fetchArtNow("r-1", {"p01"});
        QVERIFY(waitForEnds(arrived, 1));
        QCOMPARE(said(arrived).join(' '), (QStringList{"r-1:p01", "r-1:"}.join(' ')));
        QVERIFY(!QFileInfo::exists(stored("r-1", "disc")));

        // Nothing expected and nothing named: the end comes at once, nothing is asked.
        arrived.clear();
        m_services->clearRequests();
        m_artNow->fetchArtNow("r-unknown");
        QVERIFY(waitForEnds(arrived, 1, 10000));
        QCOMPARE(said(arrived).join(' '), QStringLiteral("r-unknown:"));
        QCOMPARE(m_services->requests(), QStringList());
        m_artNow->fetchArtNow(QString());
        QVERIFY(!m_artNow->running());
    }

    // While one release is fetched, requests queue: the same release once, at most eight, the
    // oldest dropped first, then run in arrival order. A queued repeat of the running release
    // finds its pictures stored and only ends.
    void requestsQueueWhileOneRuns()
    {
        const QString storage = m_services->base(PictureStandIns::Storage);
        QVERIFY(m_services->serve(PictureStandIns::Storage, "slow.jpg", test::pictureBytes(200, 200, "JPG", Qt::red, true)));
        list("r-2", QJsonArray{image("Back", storage + "/slow.jpg?delay=2500")});
        QVERIFY(writeThroughPart(coverFilePath("mb-r-2", ".expect"), "back\n"));

        QSignalSpy arrived(m_artNow.get(), &ArtNow::oneArtArrived);
        m_artNow->fetchArtNow("r-2");
        m_artNow->fetchArtNow("r-2");
        for (int i = 1; i <= 9; ++i)
            m_artNow->fetchArtNow(QStringLiteral("q-%1").arg(i));
        m_artNow->fetchArtNow("q-5", {"back"});
        QCOMPARE(m_artNow->queuedReleases(), (QStringList{"q-2", "q-3", "q-4", "q-5", "q-6", "q-7", "q-8", "q-9"}));
        QVERIFY(waitForEnds(arrived, 9));
        QCOMPARE(said(arrived).join(' '), (QStringList{"r-2:back", "r-2:", "q-2:", "q-3:", "q-4:", "q-5:", "q-6:", "q-7:", "q-8:", "q-9:"}.join(' ')));

        // The repeat of the running release queues when nothing else waits, and brings nothing new.
        arrived.clear();
        QVERIFY(QFile::remove(stored("r-2", "back")));
        m_artNow->fetchArtNow("r-2");
        m_artNow->fetchArtNow("r-2");
        QCOMPARE(m_artNow->queuedReleases(), QStringList{"r-2"});
        QVERIFY(waitForEnds(arrived, 2));
        QCOMPARE(said(arrived).join(' '), (QStringList{"r-2:back", "r-2:", "r-2:"}.join(' ')));
    }

    // A stop during the walk ends it before the next picture; the end still comes and the queued
    // request still starts.
    void stopEndsTheWalk()
    {
        const QString storage = m_services->base(PictureStandIns::Storage);
        list("r-3", QJsonArray{image("Back", storage + "/slow.jpg?delay=1500"), image("Medium", storage + "/slow.jpg")});
        QVERIFY(writeThroughPart(coverFilePath("mb-r-3", ".expect"), "back\ndisc\n"));
        m_services->clearRequests();
        QSignalSpy arrived(m_artNow.get(), &ArtNow::oneArtArrived);
        m_artNow->fetchArtNow("r-3");
        m_artNow->fetchArtNow("q-after");
        // Stopped once the back's download is under way.
        QVERIFY(QTest::qWaitFor([&] {
            for (const QString &line : m_services->requestsOf(PictureStandIns::Lookup))
                if (line.contains("/v1/release/r-3"))
                    return true;
            return false;
        }, 20000));
        m_library->stopForNow();
        QVERIFY(waitForEnds(arrived, 2));
        QStringList words = said(arrived);
        words.removeAll("r-3:back"); // the back may have landed before the stop was seen
        QCOMPARE(words, (QStringList{"r-3:", "q-after:"}));
        QVERIFY(!QFileInfo::exists(stored("r-3", "disc")));
        QCOMPARE(partFiles(), QStringList());
    }
};

VELMORA_TEST_MAIN(TestArtNow)
#include "tst_artnow.moc"
