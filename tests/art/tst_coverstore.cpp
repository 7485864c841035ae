// The picture cache's names and the stored form of a picture reference: what is stored for a
// picture, the URL the window gets for it, the local file behind it, and which files the cache
// may call its own; the room check before every write.
#include "art/coverstore.h"
#include "common/settings.h"
#include "library/pictures/coverurl.h"
#include "common/loc.h"
#include "../support/libraryfixture.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

QString music;   // the anchored music folder of the test
QString covers;  // the covers folder of the test
// A negative number stands for free space that could not be determined.
qint64 freeBytesNow = -1;
int probes = 0;
// In milliseconds: roomCheckMemo() moves it by 9999 and then by 1 to reach the 10 seconds of the
// memo.
qint64 clockNow = 1000000;

// Counting the calls shows whether an answer was measured or remembered: a remembered one leaves
// probes unchanged.
qint64 fakeFree(const QString &)
{
    ++probes;
    return freeBytesNow;
}
qint64 fakeClock()
{
    return clockNow;
}

// Creates missing parent folders and writes exactly one byte. The walk checks that size, and the
// measured total of the cache at the end rests on it.
bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

// The slots run in the order they are declared and share the process-wide settings, anchors and
// probes. A test that changes one of these puts it back at its end, as moveInProgress() and
// roomCheckMemo() do.
class TestCoverStore : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        test::lib::useRootOnlyMounts(m_temp);
        music = m_temp.filePath(QStringLiteral("Music"));
        // The covers folder sits one level down, in "x", so that its siblings "x/faces" and
        // "x/covers-old" have a place of their own, apart from the music folder.
        covers = m_temp.filePath(QStringLiteral("x/covers"));
        QDir().mkpath(music);
        Settings s;
        s.setValue(QStringLiteral("storage/coversDir"), covers);
        // A leftover from an interrupted move would make a second folder count as the cache.
        s.remove(QStringLiteral("storage/coversMovingFrom"));
        s.sync();
        // With this anchor a path below the music folder is stored as "@1/" and the rest, whatever
        // the folder's real place.
        loc::Anchor anchor;
        anchor.id = 1;
        anchor.at = music;
        loc::setAnchors({anchor});
    }

    // One table for the stored form, the URL, the local file and the cache test of a reference.
    void references_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("local");
        QTest::addColumn<bool>("cache");
        const QString c = covers;
        const QString m = music;
        // The last column is asked of the given text, not of the stored form. A plain path is
        // therefore false, though it lies in the cache and is stored as "cache:"; the file URL and
        // the reference itself are true.
        QTest::newRow("cache file by path") << c + "/ab/mb-x.jpg" << "cache:ab/mb-x.jpg"
                                            << QUrl::fromLocalFile(c + "/ab/mb-x.jpg").toString() << c + "/ab/mb-x.jpg" << false;
        QTest::newRow("cache file by URL") << QUrl::fromLocalFile(c + "/ab/mb-x.jpg").toString() << "cache:ab/mb-x.jpg"
                                           << QUrl::fromLocalFile(c + "/ab/mb-x.jpg").toString() << c + "/ab/mb-x.jpg" << true;
        // The path is cleaned before it is compared: "/zz/../ab//mb-x.jpg" becomes "/ab/mb-x.jpg",
        // so one file has one reference.
        QTest::newRow("unclean path into the cache") << c + "/zz/../ab//mb-x.jpg" << "cache:ab/mb-x.jpg"
                                                     << QUrl::fromLocalFile(c + "/ab/mb-x.jpg").toString() << c + "/ab/mb-x.jpg" << false;
        QTest::newRow("stored reference kept") << "cache:ab/mb-x.jpg" << "cache:ab/mb-x.jpg"
                                               << QUrl::fromLocalFile(c + "/ab/mb-x.jpg").toString() << c + "/ab/mb-x.jpg" << true;
        QTest::newRow("covers folder itself is no cache picture") << c << "" << "" << "" << false;
        // "x/covers-old" begins with the text of "x/covers". Comparing the start without the slash
        // that follows would take this file for a cache picture.
        QTest::newRow("sibling named like the covers folder") << m_temp.filePath("x/covers-old/a.jpg") << "" << "" << "" << false;
        QTest::newRow("picture in a music folder is keyed") << m + "/Album/cover.jpg" << "@1/Album/cover.jpg"
                                                            << QUrl::fromLocalFile(m + "/Album/cover.jpg").toString()
                                                            << m + "/Album/cover.jpg" << false;
        QTest::newRow("file URL outside every anchor unchanged") << "file:///elsewhere/a.jpg" << "file:///elsewhere/a.jpg"
                                                                 << "file:///elsewhere/a.jpg" << "/elsewhere/a.jpg" << false;
        QTest::newRow("absolute path outside unchanged") << "/elsewhere/a.jpg" << "/elsewhere/a.jpg" << "/elsewhere/a.jpg"
                                                         << "/elsewhere/a.jpg" << false;
        QTest::newRow("resource kept, no local file") << "qrc:/VelmoraUi/blank.png" << "qrc:/VelmoraUi/blank.png"
                                                      << "qrc:/VelmoraUi/blank.png" << "" << false;
        QTest::newRow("image URL kept") << "image://thumb/a" << "image://thumb/a" << "image://thumb/a" << "" << false;
        // Only anchor 1 is set. The key keeps its text, so the reference is not lost while its
        // folder is away, but URL and local path are empty.
        QTest::newRow("key of an absent anchor has no URL") << "@7/Album/cover.jpg" << "@7/Album/cover.jpg" << "" << "" << false;
        QTest::newRow("empty") << "" << "" << "" << "" << false;
    }
    void references()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        QFETCH(QString, url);
        QFETCH(QString, local);
        QFETCH(bool, cache);
        // The covers folder and its sibling give no reference of their own: compare what the
        // text turns into, which must not be a cache reference.
        const QString ref = toCoverRef(given);
        // An empty stored column beside a given text means "anything but a cache reference", and
        // the other columns of that row are not compared. The row named "empty" has no given text
        // either, so it passes on to the full comparison.
        if (stored.isEmpty() && !given.isEmpty()) {
            QVERIFY2(!ref.startsWith("cache:"), qPrintable(ref));
            return;
        }
        QCOMPARE(ref, stored);
        QCOMPARE(coverRefToUrl(ref), url);
        QCOMPARE(coverRefToLocalPath(ref), local);
        QCOMPARE(isCacheCoverRef(given), cache);
    }

    // While the covers folder is being moved, a cache picture is found where it is.
    void moveInProgress()
    {
        const QString old = m_temp.filePath(QStringLiteral("old-covers"));
        {
            Settings s;
            s.setValue(QStringLiteral("storage/coversMovingFrom"), old);
            s.sync();
        }
        // A path in the old folder gets the same reference as one in the new folder, so stored
        // references stay valid throughout the move.
        QCOMPARE(toCoverRef(old + "/cd/em-cd1.png"), QStringLiteral("cache:cd/em-cd1.png"));
        QVERIFY(touch(old + "/cd/em-cd1.png"));
        QCOMPARE(coverRefToUrl("cache:cd/em-cd1.png"), QUrl::fromLocalFile(old + "/cd/em-cd1.png").toString());
        // The bucket folder "cd" is taken from the two characters after "em-".
        QCOMPARE(existingCoverPath("em-cd1", ".png"), old + "/cd/em-cd1.png");
        // Now the file exists in both folders, and the new one wins.
        QVERIFY(touch(covers + "/cd/em-cd1.png"));
        QCOMPARE(coverRefToUrl("cache:cd/em-cd1.png"), QUrl::fromLocalFile(covers + "/cd/em-cd1.png").toString());
        QCOMPARE(existingCoverPath("em-cd1", ".png"), covers + "/cd/em-cd1.png");
        {
            // The later tests expect a single covers folder, so the move is ended here.
            Settings s;
            s.remove(QStringLiteral("storage/coversMovingFrom"));
            s.sync();
        }
    }

    void cacheFileNames_data()
    {
        // Kind 0 is the root of the covers folder, 1 the faces, 2 the thumbnails, and 3 the bucket
        // folders inside the covers folder, where the sleeves lie.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<bool>("partial");
        const QString mb = QStringLiteral("mb-0a1b2c3d-0000-1111-2222-333344445555");
        const QString em = QStringLiteral("em-") + QString(40, QLatin1Char('a'));
        // A partial file counts as the cache's own, with or without a suffix after ".part". The
        // same name under kind 0 is refused, because sleeves belong in buckets.
        QTest::newRow("release page, partial") << 3 << mb + "-p12.jpg.part-3fa" << true << true;
        QTest::newRow("release page in the root") << 0 << mb + "-p12.jpg.part-3fa" << false << false;
        // Only the hex digits are in upper case: the prefix is put back and the ending added
        // afterwards, so they alone cause the refusal.
        QTest::newRow("upper-case hex") << 3 << mb.toUpper().replace("MB-", "mb-") + ".jpg" << false << false;
        QTest::newRow("embedded back") << 3 << em + "-back.jpeg" << true << false;
        QTest::newRow("embedded partial") << 3 << em + ".png.part" << true << true;
        QTest::newRow("listener's own file") << 3 << QStringLiteral("cover.jpg") << false << false;
        QTest::newRow("cassette") << 0 << QStringLiteral("cassette-0123456789abcdef-v2.png") << true << false;
        QTest::newRow("face") << 1 << QStringLiteral("f-") + QString(40, 'b') + ".jpeg" << true << false;
        QTest::newRow("thumb") << 2 << QString(40, 'c') + ".png" << true << false;
        QTest::newRow("thumb webp refused") << 2 << QString(40, 'c') + ".webp" << false << false;
        QTest::newRow("unknown kind counts as thumbs") << 9 << QString(40, 'c') + ".jpg" << true << false;
    }
    void cacheFileNames()
    {
        QFETCH(int, kind);
        QFETCH(QString, name);
        QFETCH(bool, matches);
        QFETCH(bool, partial);
        // Starts false because the refused rows expect false, also the one whose name ends like a
        // partial file.
        bool isPartial = false;
        QCOMPARE(isCacheFileName(kind, name, &isPartial), matches);
        QCOMPARE(isPartial, partial);
    }

    void cacheFilePlaces()
    {
        // The bucket is the lower-case form of the first two characters after the prefix, while
        // the file name keeps its case: "mb-AB12" goes to "ab/mb-AB12.jpg".
        QCOMPARE(coverFilePath("mb-AB12", ".jpg"), covers + "/ab/mb-AB12.jpg");
        QCOMPARE(facesFolder(), m_temp.filePath("x/faces"));
        QCOMPARE(coversFolderUrl(), QUrl::fromLocalFile(covers).toString() + "/");
        const QList<CoverStore> folders = pictureFolders();
        QCOMPARE(folders.size(), 3);
        QCOMPARE(folders.at(0).kind, 0);
        QCOMPARE(folders.at(1).path, facesFolder());
        QCOMPARE(folders.at(2).kind, 2);
        // A known ending is kept in lower case; an unknown one, or none, becomes ".jpg".
        QVERIFY(facePhotoPath("Someone 1970.JPEG").endsWith(".jpeg"));
        QVERIFY(facePhotoPath("Someone 1970.bmp").endsWith(".jpg"));
        QVERIFY(facePhotoPath("Someone").endsWith(".jpg"));
        // Whatever the ending of the address, the name made for a face has to be one that the
        // cache recognises as its own.
        QVERIFY(isCacheFileName(1, QFileInfo(facePhotoPath("Someone.svg")).fileName()));
    }

    // Only the cache's own names are walked: sleeves in bucket folders, cassettes in the root.
    void walkSeesOnlyTheCachesOwnFiles()
    {
        // A folder of its own, since moveInProgress() has left a file in the covers folder.
        QTemporaryDir dir;
        const QString em = QStringLiteral("em-") + QString(40, QLatin1Char('a'));
        QVERIFY(touch(dir.filePath("aa/" + em + ".jpg")));
        QVERIFY(touch(dir.filePath("aa/" + em + ".jpg.part")));
        QVERIFY(touch(dir.filePath(em + ".jpg")));              // a sleeve in the root is not the cache's
        QVERIFY(touch(dir.filePath("AA/" + em + ".jpg")));      // nor one in an upper-case folder
        // Bucket names have exactly two characters, so three are refused.
        QVERIFY(touch(dir.filePath("aaa/" + em + ".jpg")));
        QVERIFY(touch(dir.filePath("cassette-0123456789abcdef-v1.png")));
        QVERIFY(touch(dir.filePath("aa/holiday.jpg")));
        QStringList seen;
        int partials = 0;
        // One walk with kind 0 covers both the root and its buckets. The empty second argument
        // means that nothing can stop it, and the result is then true.
        QVERIFY(forEachCacheFile({dir.path(), 0}, {}, [&](const QString &path, qint64 size, qint64, bool partial) {
            seen << QDir(dir.path()).relativeFilePath(path);
            partials += partial;
            QCOMPARE(size, 1);
        }));
        // The order in which the files are found is not part of the check.
        seen.sort();
        QCOMPARE(seen, QStringList({"aa/" + em + ".jpg", "aa/" + em + ".jpg.part", "cassette-0123456789abcdef-v1.png"}));
        QCOMPARE(partials, 1);
        // A stop function that answers true ends the walk, which reports this with false.
        QVERIFY(!forEachCacheFile({dir.path(), 0}, [] { return true; }, [](const QString &, qint64, qint64, bool) {}));
    }

    void roomRule_data()
    {
        QTest::addColumn<qint64>("freeBytes");
        QTest::addColumn<qint64>("cacheBytes");
        QTest::addColumn<bool>("room");
        // 500 MiB is 500 × 1024 × 1024 = 524288000 bytes, and the limit itself still counts as
        // room.
        QTest::newRow("exactly 500 MiB") << qint64(524288000) << qint64(-1) << true;
        // A known free space decides alone: an empty cache does not help when one byte is missing.
        QTest::newRow("a byte short") << qint64(524287999) << qint64(0) << false;
        // With neither number known the write is allowed. Once the cache has been measured, its
        // size decides in place of the free space, and exactly 2 GiB is already too much.
        QTest::newRow("unknown, unmeasured") << qint64(-1) << qint64(-1) << true;
        QTest::newRow("unknown, 2 GiB - 1") << qint64(-1) << qint64(2147483647) << true;
        QTest::newRow("unknown, 2 GiB") << qint64(-1) << qint64(2147483648LL) << false;
    }
    void roomRule()
    {
        QFETCH(qint64, freeBytes);
        QFETCH(qint64, cacheBytes);
        QFETCH(bool, room);
        QCOMPARE(hasRoomFor(freeBytes, cacheBytes), room);
    }

    // The free space of a folder is measured at most once every 10 s; an unknown one totals the
    // cache's own files in the background.
    void roomCheckMemo()
    {
        setFreeSpaceProbe(&fakeFree);
        setRoomClock(&fakeClock);
        // Forgotten after the probe and the clock are replaced, so that no real measurement
        // answers the first question.
        forgetFreeSpaceMemo();
        probes = 0;
        // 600 MiB, well above the limit of 500.
        freeBytesNow = 600LL << 20;
        QVERIFY(coverCacheHasRoom(covers + "/not/yet"));
        QCOMPARE(probes, 1);
        freeBytesNow = 10;
        // The space has dropped to 10 bytes, but 9999 ms after the measurement the old answer
        // still holds.
        clockNow += 9999;
        QVERIFY(coverCacheHasRoom(covers + "/not/yet")); // still the memo
        QVERIFY(!coverCacheHasRoom(covers + "/not/yet/")); // another text, another entry
        QCOMPARE(probes, 2);
        // This completes 10000 ms since the first measurement: the entry has expired, the probe is
        // called a third time and the 10 bytes count.
        clockNow += 1;
        QVERIFY(!coverCacheHasRoom(covers + "/not/yet"));
        QCOMPARE(probes, 3);

        // Unknown free space: before a folders source is set no task starts.
        setPictureFoldersSource({});
        freeBytesNow = -1;
        clockNow += 20000;
        setMeasuredCacheBytes(-1);
        // Free space and cache size are both unknown, which by the room rule means yes.
        QVERIFY(coverCacheHasRoom(covers + "/a"));
        QVERIFY(!cacheMeasuring());
        QCOMPARE(measuredCacheBytes(), qint64(-1));

        QTemporaryDir dir;
        const QString em = QStringLiteral("em-") + QString(40, QLatin1Char('b'));
        QVERIFY(touch(dir.filePath("bb/" + em + ".jpg")));
        const QString root = dir.path();
        // The second folder does not exist, and it must neither stop the measurement nor add to
        // the total.
        setPictureFoldersSource([root] { return QList<CoverStore>{{root, 0}, {root + "/missing", 1}}; });
        clockNow += 20000;
        // Answered at once from the still unknown total; the question itself starts the
        // measurement, whose result serves later ones.
        QVERIFY(coverCacheHasRoom(covers + "/b"));
        QTRY_VERIFY(!cacheMeasuring());
        // The one file that touch() wrote, one byte long.
        QCOMPARE(measuredCacheBytes(), qint64(1));

        // The source names a folder that vanishes with this test, so it is cleared along with the
        // probe, the clock and the remembered answers.
        setPictureFoldersSource({});
        setFreeSpaceProbe(nullptr);
        setRoomClock(nullptr);
        forgetFreeSpaceMemo();
    }
};

VELMORA_TEST_MAIN(TestCoverStore)
#include "tst_coverstore.moc"
