// The sleeves taken out of music files after a look, through the program's own wiring: the look's
// readers have parsed every album's first file already, so the pass opens only the first files
// that hold a picture (usable or not) and gives every album the same sleeve and mark as a pass
// that opens every first file again.
#include "common/settings.h"
#include "app/startup/scannerseams.h"
#include "art/coverstore.h"
#include "art/embeddedpass.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/schema/dbutil.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/picturefixtures.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;

class TestEmbeddedPass : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    QString m_root;
    std::unique_ptr<Library> m_library;

    QString path(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

    bool flac(const QString &relative)
    {
        return test::makeTaggedFlac(path(relative), relative.section(QLatin1Char('/'), 0, 0), "Band", "Song");
    }

    // An MP3 through ffmpeg, with the picture at picture (when given) as its APIC frame.
    bool mp3(const QString &relative, const QString &picture = QString())
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.3"};
        if (!picture.isEmpty())
            args << "-i" << picture << "-map" << "0:a" << "-map" << "1:v" << "-c:v" << "copy" << "-disposition:v"
                 << "attached_pic";
        args << "-c:a" << "libmp3lame" << "-id3v2_version" << "3" << "-metadata"
             << "album=" + relative.section(QLatin1Char('/'), 0, 0) << "-metadata" << "artist=Band" << "-metadata"
             << "title=Song" << path(relative);
        QString error;
        const bool made = test::runTool(QStringLiteral("ffmpeg"), args, &error);
        if (!made)
            qWarning().noquote() << error;
        return made;
    }

    QMap<QString, QString> covers() const { return test::lib::coversBelow(m_root); }

private Q_SLOTS:
    void initTestCase()
    {
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        loc::setAnchors({});
        m_root = m_temp.filePath(QStringLiteral("Music"));
        QDir().mkpath(m_root);
        installScannerSeams();
    }
    void cleanupTestCase() { m_library.reset(); }

    void passOpensOnlyFilesHoldingAPicture()
    {
        const QString jpeg = m_temp.filePath("front.jpg");
        QVERIFY(test::writeFile(jpeg, test::pictureBytes(240, 240, "JPG", Qt::magenta)));

        // First files holding a picture: each is opened once.
        QVERIFY(flac("FlacFront/01.flac"));
        QVERIFY(test::embedFlacFront(path("FlacFront/01.flac"), test::pictureBytes(300, 300, "JPG", Qt::blue)));
        QVERIFY(flac("FlacFront/02.flac"));
        QVERIFY(mp3("Mp3Front/01.mp3", jpeg));
        QVERIFY(mp3("Mp3Front/02.mp3"));
        // A picture too small to be a sleeve is still a picture the look cannot judge.
        QVERIFY(flac("TinyPicture/01.flac"));
        QVERIFY(test::embedFlacFront(path("TinyPicture/01.flac"), test::pictureBytes(40, 40, "PNG", Qt::red)));
        // Only a back cover: the album takes it, and keeps it as its front.
        QVERIFY(flac("BackOnly/01.flac"));
        QVERIFY(test::addFlacPicture(path("BackOnly/01.flac"), 4, test::pictureBytes(200, 200, "PNG", Qt::cyan)));
        const int holdingAPicture = 4;

        // First files holding none: never opened again, whatever the later files hold.
        QVERIFY(flac("FlacPlain/01.flac"));
        QVERIFY(flac("FlacPlain/02.flac"));
        QVERIFY(mp3("Mp3Plain/01.mp3"));
        QVERIFY(flac("LaterFileOnly/1.flac"));
        QVERIFY(flac("LaterFileOnly/10.flac")); // natural order: 1, 2, 10
        QVERIFY(flac("LaterFileOnly/2.flac"));
        QVERIFY(test::embedFlacFront(path("LaterFileOnly/10.flac"), test::pictureBytes(300, 300, "JPG", Qt::green)));
        QVERIFY(test::embedFlacFront(path("LaterFileOnly/2.flac"), test::pictureBytes(300, 300, "JPG", Qt::green)));
        // A folder sleeve: the album is no candidate at all.
        QVERIFY(flac("Sleeved/01.flac"));
        QVERIFY(test::embedFlacFront(path("Sleeved/01.flac"), test::pictureBytes(300, 300, "JPG", Qt::yellow)));
        QVERIFY(test::writeFile(path("Sleeved/cover.jpg"), test::pictureBytes(120, 120, "JPG", Qt::gray)));

        const QMap<QString, QString> expected{
            {"FlacFront", "cache:jpeg|EMBEDDED"},  {"Mp3Front", "cache:jpeg|EMBEDDED"},
            {"TinyPicture", "|EMBEDDED_NONE"},     {"BackOnly", "cache:png|EMBEDDED"},
            {"FlacPlain", "|EMBEDDED_NONE"},       {"Mp3Plain", "|EMBEDDED_NONE"},
            {"LaterFileOnly", "|EMBEDDED_NONE"},   {"Sleeved", "Sleeved/cover.jpg|"},
        };

        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        m_library->scanOnceAfterFirstFrame();
        QVERIFY(QTest::qWaitFor([this] { return !m_library->scanning(); }, 120000));
        QSignalSpy settled(m_library.get(), &Library::scanSettled);
        const int openedBefore = embeddedPassFilesOpened();
        m_library->addFolder(m_root);
        QVERIFY(QTest::qWaitFor([&] { return settled.count() >= 1 && !m_library->scanning(); }, 120000));
        QCOMPARE(covers(), expected);
        QCOMPARE(embeddedPassFilesOpened() - openedBefore, holdingAPicture);

        // The pass told nothing by a look opens every candidate's first file and comes to the
        // same sleeves and marks.
        test::lib::run("UPDATE enrich_album SET status=NULL");
        QSqlDatabase db = test::lib::gui();
        int probed = -1;
        const int openedAlone = embeddedPassFilesOpened();
        QCOMPARE(extractEmbeddedCovers(m_library.get(), db, false, &probed), 3);
        QCOMPARE(probed, 7);
        QCOMPARE(embeddedPassFilesOpened() - openedAlone, 7);
        QCOMPARE(covers(), expected);

        // A full look probes every candidate again, opening again only the files with pictures.
        QSignalSpy again(m_library.get(), &Library::scanSettled);
        const int openedFull = embeddedPassFilesOpened();
        m_library->rescan();
        QVERIFY(QTest::qWaitFor([&] { return again.count() >= 1 && !m_library->scanning(); }, 120000));
        QCOMPARE(covers(), expected);
        QCOMPARE(embeddedPassFilesOpened() - openedFull, holdingAPicture);
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestEmbeddedPass)
#include "tst_embeddedpass.moc"
