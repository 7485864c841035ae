// The record page's faces besides the front: back, disc and booklet pages from the album folder
// and its picture sub-folders (never from a folder with music), then from the pictures taken out
// of the music files, then from those downloaded for the identified release, with the pictures
// still to come; and only the latest request of a busy worker answered.
#include "common/settings.h"
#include "art/coverstore.h"
#include "art/embeddedpicture.h"
#include "art/folderart.h"
#include "library/library.h"
#include "common/loc.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/picturefixtures.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <memory>

using namespace velmora;
using art::FolderArt;

namespace {

// Ties three things together in identifiedAlbumAwaitsPictures: the enrich_album row, the "mb-"
// file names in the cover store and the "gid" of the answer.
const QString releaseId = QStringLiteral("0f3c9a52-1d2e-4b7a-9c01-5e6f7a8b9c0d");

// Goes through toLocalFile(), so the percent-encoding of names with spaces is undone before
// comparing. A face that is missing from the answer comes out as an empty name.
QString nameOf(const QString &url)
{
    return QFileInfo(QUrl(url).toLocalFile()).fileName();
}

// Keeps the order of the list, so callers check the page order too. A missing "booklet" key gives
// an empty list.
QStringList namesOf(const QVariant &urls)
{
    QStringList out;
    for (const QString &url : urls.toStringList())
        out.append(nameOf(url));
    return out;
}

} // namespace

// The slots share one temporary tree and depend on their order: laterAnswersTheLatest lays out no
// files but asks for album folders filled by fromTheFolders, pagesAreCappedAndOrdered and
// identifiedAlbumAwaitsPictures.
class TestFolderArt : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<Library> m_library;

    // Only builds the path. The folder appears on disk once touch() writes a file into it.
    QString album(const QString &name) const { return m_temp.filePath(QStringLiteral("Music/") + name); }

    // The default bytes are a JPEG whatever the suffix, so "rear.png" and even "01.flac" hold one;
    // the rows therefore test what names and places decide. Parent folders are made first, which
    // lets a name such as "Artwork/Inner/page 1.jpg" bring its own sub-folders.
    bool touch(const QString &path, const QByteArray &bytes = test::pictureBytes(20, 20, "JPG"))
    {
        return QDir().mkpath(QFileInfo(path).absolutePath()) && test::writeFile(path, bytes);
    }
    bool touchAll(const QString &folder, const QStringList &names)
    {
        for (const QString &name : names) {
            if (!touch(folder + QLatin1Char('/') + name))
                return false;
        }
        return true;
    }
    // Takes the static road: the answer is computed in the call itself, without a FolderArt object
    // or its worker.
    QVariantMap artOf(const QString &dir)
    {
        QSqlDatabase db = test::lib::gui();
        return FolderArt::folderArt(dir, db);
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::lib::removeLibraryFiles();
        Settings().clear();
        // With no anchors set, the "@77" folder of fromTheCacheWithTheDriveAway has no full path,
        // which is how that test plays a drive that is away.
        loc::setAnchors({});
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
    }
    void cleanupTestCase() { m_library.reset(); }

    // Each row's tag is also the name of its album folder, so tags must be unique and free of
    // slashes. Three of them are repeated as folder names in laterAnswersTheLatest and must be
    // changed there as well.
    void fromTheFolders_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("disc");
        QTest::addColumn<QString>("back");
        QTest::addColumn<QStringList>("booklet");
        QTest::newRow("front, back, cd and a booklet page")
            << QStringList{"front.jpg", "back.jpg", "cd.jpg", "booklet 01.jpg"} << "cd.jpg" << "back.jpg" << QStringList{"booklet 01.jpg"};
        // "cd1 back.jpg" carries both a disc word and a back word; the disc word decides, which
        // leaves the back to the other file.
        QTest::newRow("back cover is the back, cd1 back a disc")
            << QStringList{"back cover.jpg", "cd1 back.jpg"} << "cd1 back.jpg" << "back cover.jpg" << QStringList{};
        // The losing vinyl.jpg does not turn into a booklet page either; only "scan 2.jpg" is
        // listed.
        QTest::newRow("label in an art folder beats vinyl in the album folder")
            << QStringList{"vinyl.jpg", "Artwork/label.jpg", "Artwork/scan 2.jpg"} << "label.jpg" << ""
            << QStringList{"scan 2.jpg"};
        // Both pictures have the same file name, so it is the single entry in the booklet that
        // shows one of them was left out.
        QTest::newRow("a plain picture is a page only in an art folder")
            << QStringList{"photo.jpg", "Scans/photo.jpg", "rear.png"} << "" << "rear.png" << QStringList{"photo.jpg"};
        // "CD 2" holds a .flac, so its back.jpg and inlay.jpg are ignored, while the page inside
        // Artwork/Inner is found although Artwork itself has no picture.
        QTest::newRow("a folder with music gives nothing; pictures one level down count")
            << QStringList{"CD 2/01.flac", "CD 2/back.jpg", "CD 2/inlay.jpg", "Artwork/Inner/page 1.jpg"} << "" << ""
            << QStringList{"page 1.jpg"};
        QTest::newRow("thumbs and hidden pictures never")
            << QStringList{"thumb back.jpg", "AlbumArtSmall.jpg", ".hidden back.jpg", "Scans/.booklet.jpg", "back.gif"} << ""
            << "" << QStringList{};
        // card.jpg lies in the album folder and matches no face, so it is in no column;
        // discography.jpg becomes the disc and is then not listed as a page.
        QTest::newRow("a card is no disc word, a discography is")
            << QStringList{"card.jpg", "Scans/discography.jpg"} << "discography.jpg" << "" << QStringList{};
    }
    void fromTheFolders()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, disc);
        QFETCH(QString, back);
        QFETCH(QStringList, booklet);
        const QString folder = album(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(touchAll(folder, files));
        const QVariantMap art = artOf(folder);
        QCOMPARE(nameOf(art.value("disc").toString()), disc);
        QCOMPARE(nameOf(art.value("back").toString()), back);
        QCOMPARE(namesOf(art.value("booklet")), booklet);
        // No enrich_album row exists for these folders, so there is no release to wait for and
        // "pending" stays empty.
        QVERIFY(!art.contains("gid"));
        QCOMPARE(art.value("pending").toStringList(), QStringList());
    }

    void pagesAreCappedAndOrdered()
    {
        const QString folder = album("Seventy");
        // Numbers are padded to two digits, so p01 to p70 sort alike by text and by number. The
        // cap of 60 then has to end exactly at p60.
        for (int i = 1; i <= 70; ++i)
            QVERIFY(touch(folder + QStringLiteral("/Scans/p%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        const QStringList pages = namesOf(artOf(folder).value("booklet"));
        QCOMPARE(pages.size(), 60);
        QCOMPARE(pages.first(), QStringLiteral("p01.jpg"));
        QCOMPARE(pages.last(), QStringLiteral("p60.jpg"));
    }

    void emptyFolderArgument()
    {
        const QVariantMap art = artOf(QString());
        // QVariantMap returns its keys sorted, hence the alphabetical list. The three faces are
        // present even with nothing found, while "gid" and "pending" are not.
        QCOMPARE(art.keys(), (QStringList{"back", "booklet", "disc"}));
    }

    // The drive is away: the pictures taken out of the music files still answer, pages up to the
    // first gap.
    void fromTheCacheWithTheDriveAway()
    {
        const QString dir = QStringLiteral("@77/Gone/Album");
        QCOMPARE(loc::fullStrict(dir), QString());
        const QString stem = embeddedStem(dir);
        // The missing p03 is the gap: p01 and p02 are answered and p04 is not, although its file
        // exists. The mixed suffixes show that .jpeg pages and a .png disc are found too.
        for (const char *kind : {"-disc.png", "-p01.jpg", "-p02.jpeg", "-p04.jpg"})
            QVERIFY(touch(coverFilePath(stem, QLatin1String(kind))));
        const QVariantMap art = artOf(dir);
        QCOMPARE(nameOf(art.value("disc").toString()), stem + "-disc.png");
        QCOMPARE(namesOf(art.value("booklet")), (QStringList{stem + "-p01.jpg", stem + "-p02.jpeg"}));
        QCOMPARE(art.value("back").toString(), QString());
    }

    void identifiedAlbumAwaitsPictures()
    {
        const QString folder = album("Identified");
        QVERIFY(touchAll(folder, {"front.jpg"}));
        test::lib::run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES(?, 'MB_OK', ?)", {folder, releaseId});
        // The .expect file names one awaited face per line, and the blank line must be skipped. Of
        // back, p01 and p02, the next line puts p01 on disk, so back and p02 remain pending.
        QVERIFY(touch(existingCoverPath("mb-" + releaseId, ".expect"), "back\np01\n\np02\n"));
        QVERIFY(touch(existingCoverPath("mb-" + releaseId + "-p01", ".jpg")));
        const QVariantMap art = artOf(folder);
        QCOMPARE(art.value("gid").toString(), releaseId);
        QCOMPARE(art.value("pending").toStringList(), (QStringList{"back", "p02"}));
        QCOMPARE(namesOf(art.value("booklet")), QStringList{"mb-" + releaseId + "-p01.jpg"});
        QCOMPARE(art.value("back").toString(), QString());

        // An album whose identification is not certain awaits nothing.
        test::lib::run("UPDATE enrich_album SET mb_status='MB_MAYBE' WHERE dir=?", {folder});
        QVERIFY(!artOf(folder).contains("gid"));
        // Takes the row away again so that the identification does not carry over into later
        // slots, where this folder is used once more.
        test::lib::run("DELETE FROM enrich_album WHERE dir=?", {folder});
    }

    // The window's way: answers later, on the GUI thread; while the worker is busy only the latest
    // folder asked for is answered.
    void laterAnswersTheLatest()
    {
        FolderArt folderArt(m_library.get());
        QSignalSpy ready(&folderArt, &FolderArt::folderArtReady);
        const QString first = album("front, back, cd and a booklet page");
        folderArt.folderArtLater(first);
        // The worker has nothing else to do here, so this single request must be answered. The
        // signal carries the folder first and the map of faces second.
        QVERIFY2(QTest::qWaitFor([&] { return ready.count() == 1; }, 10000), "no answer");
        QCOMPARE(ready.at(0).at(0).toString(), first);
        QCOMPARE(nameOf(ready.at(0).at(1).toMap().value("back").toString()), QStringLiteral("back.jpg"));

        ready.clear();
        const QString busy = album("Seventy");
        const QStringList asked{album("a plain picture is a page only in an art folder"), album("Identified"),
                                album("label in an art folder beats vinyl in the album folder")};
        // The 70-page folder goes first to occupy the worker while three more requests arrive
        // behind it.
        folderArt.folderArtLater(busy);
        for (const QString &dir : asked)
            folderArt.folderArtLater(dir);
        QVERIFY2(QTest::qWaitFor([&] { return !ready.isEmpty() && ready.last().at(0).toString() == asked.last(); }, 10000),
                 "the last folder was not answered");
        // Gives surplus answers time to arrive before they are counted. Two are allowed: the busy
        // folder's, if its work had already begun, and the last one's; the two folders asked for
        // in between must not appear.
        QTest::qWait(200);
        QVERIFY(ready.size() <= 2);
        for (const QList<QVariant> &answer : std::as_const(ready))
            QVERIFY2(answer.at(0).toString() == busy || answer.at(0).toString() == asked.last(), qPrintable(answer.at(0).toString()));
        // Checks that the map belongs to the folder it was sent with: of the folders asked for in
        // this round, label.jpg is the disc of the last one only.
        QCOMPARE(nameOf(ready.last().at(1).toMap().value("disc").toString()), QStringLiteral("label.jpg"));

        // The GUI-thread variant gives the same answer.
        QCOMPARE(folderArt.folderArt(asked.last()), ready.last().at(1).toMap());
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestFolderArt)
#include "tst_folderart.moc"
