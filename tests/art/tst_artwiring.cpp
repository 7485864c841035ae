// Sleeves through the program's own wiring: a library opened as the program opens it, with the
// scanner's questions answered as start-up answers them, looks over music folders and gives each
// album the sleeve beside its music or inside its files; pictures that are no pictures (a FIFO,
// an empty file) are passed over without a stall, and an album keeps its sleeve or has none.
#include "common/settings.h"
#include "app/startup/scannerseams.h"
#include "art/coverstore.h"
#include "art/embeddedpass.h"
#include "art/embeddedpicture.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/logcollector.h"
#include "../support/picturefixtures.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>

using namespace velmora;

namespace {

} // namespace

// Qt Test runs the slots in declaration order and they build on each other: sleevesOfALook writes
// the folders and opens the library, passOnItsOwn resets its rows, and probeWritesNothing relies
// on the picture and the cleared statuses the two leave behind. Moving or skipping a slot changes
// what the next one finds.
class TestArtWiring : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    // Empty until initTestCase sets it, so path() gives usable paths only from then on.
    QString m_root;
    // Opened in sleevesOfALook, after the settings are cleared, the scanner seams installed and
    // the music files written.
    std::unique_ptr<Library> m_library;
    std::unique_ptr<test::LogCollector> m_log;

    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

    QMap<QString, QString> covers() const { return test::lib::coversBelow(m_root); }

    // The spy is made before the scan is asked for, so a settle that comes early still counts.
    // Both the signal and an idle scanner are required; after 120 seconds the wait gives up and
    // returns false.
    bool look(bool full)
    {
        QSignalSpy settled(m_library.get(), &Library::scanSettled);
        if (full)
            m_library->rescan();
        else
            m_library->incrementalScan();
        return QTest::qWaitFor([&] { return settled.count() >= 1 && !m_library->scanning(); }, 120000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_log = std::make_unique<test::LogCollector>();
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        loc::setAnchors({});
        m_root = m_temp.filePath(QStringLiteral("Music"));
        QDir().mkpath(m_root);
        installScannerSeams();
    }
    void cleanupTestCase()
    {
        // The library goes before the log collector, so the collector is still there while the
        // library closes.
        m_library.reset();
        m_log.reset();
    }

    void sleevesOfALook()
    {
        // The first folder name goes into the tags: "Double/CD1/01.flac" and "Double/CD2/01.flac"
        // both get "Double", which lets the two discs count as one album. The band is the same
        // throughout, hence the single artist expected below.
        const auto flac = [this](const QString &relative) {
            return test::makeTaggedFlac(path(relative), relative.section(QLatin1Char('/'), 0, 0), "Band", "Song");
        };
        QVERIFY(flac("Sleeved/01.flac"));
        QVERIFY(test::writeFile(path("Sleeved/cover.jpg"), test::pictureBytes(50, 50, "JPG", Qt::red)));
        QVERIFY(flac("Plain/01.flac"));
        QVERIFY(flac("Embedded/01.flac"));
        QVERIFY(test::embedFlacFront(path("Embedded/01.flac"), test::pictureBytes(300, 300, "JPG", Qt::blue)));
        QVERIFY(flac("Double/CD1/01.flac"));
        QVERIFY(flac("Double/CD2/01.flac"));
        QVERIFY(test::writeFile(path("Double/folder.jpg"), test::pictureBytes(60, 60, "JPG", Qt::green)));
        QVERIFY(flac("Piped/01.flac"));
        // Opening a FIFO for reading blocks until somebody writes to it, and nobody does here, so
        // a scanner that opened it plainly would hang. The folder.jpg next to it is the sleeve
        // that should be taken instead.
        QCOMPARE(::mkfifo(QFile::encodeName(path("Piped/front.jpg")).constData(), 0600), 0);
        QVERIFY(test::writeFile(path("Piped/folder.jpg"), test::pictureBytes(40, 40, "JPG", Qt::gray)));
        QVERIFY(flac("Empty/01.flac"));
        QVERIFY(test::writeFile(path("Empty/cover.jpg"), QByteArray("")));
        QVERIFY(flac("Broken/01.flac"));
        // Only the first 300 bytes are kept: the start of a JPEG is there, the rest of the picture
        // is not.
        QVERIFY(test::writeFile(path("Broken/cover.jpg"), test::pictureBytes(400, 400, "JPG", Qt::black).left(300)));

        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        // This first scan has no folder to look at. It is waited out before the spies are made, so
        // they record only the look that addFolder starts.
        m_library->scanOnceAfterFirstFrame();
        QVERIFY(QTest::qWaitFor([this] { return !m_library->scanning(); }, 120000));
        QSignalSpy settled(m_library.get(), &Library::scanSettled);
        QSignalSpy found(m_library.get(), &Library::found);
        QElapsedTimer clock;
        clock.start();
        m_library->addFolder(m_root);
        QVERIFY(QTest::qWaitFor([&] { return settled.count() >= 1 && !m_library->scanning(); }, 120000));
        // Tighter than the wait above: a look that settles after 60 to 120 seconds passes the wait
        // but fails here.
        QVERIFY(clock.elapsed() < 60000);
        // The first-run screen heard of every album the look assembled, with the folder sleeves.
        QVERIFY2(m_library->foundAlbums() >= 7, qPrintable(QString::number(m_library->foundAlbums())));
        QCOMPARE(m_library->foundArtists(), 1);
        // A floor, not the exact number: eight files were written for seven albums, since Double
        // has two discs.
        QVERIFY(m_library->foundFiles() >= 7);
        QStringList foundCovers;
        for (const QList<QVariant> &args : std::as_const(found))
            foundCovers << args.at(0).toString();
        QVERIFY(foundCovers.contains(QUrl::fromLocalFile(path("Sleeved/cover.jpg")).toString()));
        QVERIFY(m_library->foundCoverCount() >= 3);

        // Each value reads as the cover, a bar, then the mark left by the embedded pass. Albums
        // with a folder sleeve have nothing after the bar.
        const QMap<QString, QString> first = covers();
        QCOMPARE(first.value("Sleeved"), QStringLiteral("Sleeved/cover.jpg|"));
        QCOMPARE(first.value("Double"), QStringLiteral("Double/folder.jpg|"));
        QCOMPARE(first.value("Piped"), QStringLiteral("Piped/folder.jpg|"));
        QCOMPARE(first.value("Embedded"), QStringLiteral("cache:jpeg|EMBEDDED"));
        QCOMPARE(first.value("Plain"), QStringLiteral("|EMBEDDED_NONE"));
        QCOMPARE(first.value("Empty"), QStringLiteral("|EMBEDDED_NONE"));
        // A cut JPEG still reads as a JPEG: it is the folder's sleeve, and the window decides
        // whether it shows.
        QCOMPARE(first.value("Broken"), QStringLiteral("Broken/cover.jpg|"));
        // The three probed are the albums without a folder sleeve: Embedded, Plain and Empty. Only
        // Embedded holds a picture to fill from.
        QCOMPARE(test::LogCollector::count("[covers] out of the files themselves: probed=3 filled=1"), 1);

        // The embedded sleeve is the file's own bytes under the album's stem.
        const QString embeddedDir = loc::keyOrEmpty(path("Embedded"));
        const QString stored = test::lib::value("SELECT cover FROM albums WHERE dir=?", {embeddedDir}).toString();
        // The subfolder is the stem's fourth and fifth characters: a stem "abcdefgh" would give
        // "cache:de/abcdefgh.jpeg".
        QCOMPARE(stored, QStringLiteral("cache:") + embeddedStem(embeddedDir).mid(3, 2) + "/" + embeddedStem(embeddedDir) + ".jpeg");
        QFile sleeve(coverRefToLocalPath(stored));
        QVERIFY(sleeve.open(QIODevice::ReadOnly));
        QCOMPARE(sleeve.readAll(), test::pictureBytes(300, 300, "JPG", Qt::blue));

        // An incremental look probes nobody again.
        QVERIFY(look(false));
        // Matched without the figures, so a further pass line with any numbers would raise the
        // count.
        QCOMPARE(test::LogCollector::count("[covers] out of the files themselves"), 1);
        QCOMPARE(covers(), first);

        // A full look probes again; a new picture of another format replaces the old file.
        const QString oldFile = coverRefToLocalPath(stored);
        QVERIFY(test::embedFlacFront(path("Embedded/01.flac"), test::pictureBytes(200, 200, "PNG")));
        QVERIFY(look(true));
        // The count runs over the whole log: one line from the first look and an identical one
        // from this.
        QCOMPARE(test::LogCollector::count("[covers] out of the files themselves: probed=3 filled=1"), 2);
        const QString now = test::lib::value("SELECT cover FROM albums WHERE dir=?", {embeddedDir}).toString();
        QVERIFY2(now.endsWith(".png"), qPrintable(now));
        QVERIFY(QFileInfo::exists(coverRefToLocalPath(now)));
        QVERIFY(!QFileInfo::exists(oldFile));
        QCOMPARE(covers().value("Sleeved"), QStringLiteral("Sleeved/cover.jpg|"));
    }

    // The pass on its own: a stop ends it; a cover naming the very file it rewrites keeps it.
    void passOnItsOwn()
    {
        // Run without sleevesOfALook, this slot stops here, as the library was never opened.
        QVERIFY(m_library);
        QSqlDatabase db = test::lib::gui();
        const QString embeddedDir = loc::keyOrEmpty(path("Embedded"));
        const QString file = coverRefToLocalPath(test::lib::value("SELECT cover FROM albums WHERE dir=?", {embeddedDir}).toString());
        // The same file is now named by a file URL instead of a cache reference. The pass must see
        // that old and new cover are one file, or clearing away the old one would delete the
        // sleeve just written.
        test::lib::run("UPDATE albums SET cover=? WHERE dir=?", {QUrl::fromLocalFile(file).toString(), embeddedDir});
        // With the statuses cleared, even a pass that is not full takes the albums up again.
        test::lib::run("UPDATE enrich_album SET status=NULL");
        int probed = -1;
        QCOMPARE(extractEmbeddedCovers(m_library.get(), db, false, &probed), 1);
        QCOMPARE(probed, 3);
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir=?", {embeddedDir}).toString(), toCoverRef(file));

        test::lib::run("UPDATE enrich_album SET status=NULL");
        m_library->stopForNow();
        QCOMPARE(extractEmbeddedCovers(m_library.get(), db, false, &probed), 0);
        // One album is counted before the stop takes effect, yet no status is written, so the
        // albums stay open for a later pass.
        QCOMPARE(probed, 1);
        QCOMPARE(test::lib::value("SELECT COUNT(*) FROM enrich_album WHERE status IS NOT NULL").toInt(), 0);
    }

    void probeWritesNothing()
    {
        // Blanking the cover gives the probe one album it could fill.
        test::lib::run("UPDATE albums SET cover='' WHERE dir=?", {loc::keyOrEmpty(path("Embedded"))});
        QTemporaryDir samples;
        const QVariantMap answer = probeEmbeddedArt(10, 1, samples.filePath("s"));
        QCOMPARE(answer.value("wouldFill").toInt(), 1);
        QCOMPARE(answer.value("capped").toBool(), false);
        QCOMPARE(answer.value("samples").toStringList().size(), 1);
        // The sample is a PNG because the full look's test replaced the JPEG inside the music
        // file.
        QVERIFY(answer.value("samples").toStringList().at(0).endsWith(" Embedded.png"));
        // With both limits at zero the answer counts as capped, and the sample path is not even
        // created.
        QCOMPARE(probeEmbeddedArt(0, 0, samples.filePath("none")).value("capped").toBool(), true);
        QVERIFY(!QFileInfo::exists(samples.filePath("none")));
        QCOMPARE(test::lib::value("SELECT cover FROM albums WHERE dir=?", {loc::keyOrEmpty(path("Embedded"))}).toString(), QString());
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestArtWiring)
#include "tst_artwiring.moc"
