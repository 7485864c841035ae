// Sleeves alike on the first-run mosaic: two files of the same picture are alike once both are
// hashed, a sleeve is hashed once however often it is asked for, what is no local picture is
// never alike; hashes 6 bits apart are alike, 7 are not. And the found report of a look: every
// album counted, the signals paced after the first 200, the last 400 sleeves kept.
#include "art/likeness.h"
#include "common/settings.h"
#include "library/library.h"
#include "library/firstrun/firstrun.h"
#include "library/pictures/windowpictures.h"
#include "library/commit/tracklistsig.h"
#include "../support/audiofixtures.h"
#include "../support/libraryfixture.h"
#include "../support/picturefixtures.h"
#include "../support/testmain.h"

#include <QtCore/QBuffer>
#include <QtCore/QSemaphore>
#include <QtCore/QtAlgorithms>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using namespace velmora;

namespace {

std::atomic<int> hashed{0};
QSemaphore *gate = nullptr;

// The real hash, counted, optionally held until the test lets it go.
qint64 countedHash(const QString &url)
{
    if (gate)
        gate->acquire();
    ++hashed;
    if (url.startsWith("test:"))
        return url.mid(5).toLongLong(nullptr, 16);
    return art::sleeveLikenessHash(url);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 95);
    return bytes;
}

// A picture with some structure, so its hash is neither all set nor all clear.
QImage scene(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(0, 0, w / 3, h, Qt::black);
    p.fillRect(w / 2, h / 4, w / 4, h / 2, QColor(90, 90, 90));
    p.setBrush(Qt::darkRed);
    p.drawEllipse(QRect(w / 5, h / 2, w / 2, h / 3));
    return image;
}

} // namespace

class TestLikeness : public QObject
{
    Q_OBJECT
    QTemporaryDir m_temp;
    std::unique_ptr<Library> m_library;

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_temp.filePath(name);
        return test::writeFile(path, bytes) ? QUrl::fromLocalFile(path).toString() : QString();
    }
    // Asks until the answer is known (not 2).
    int settled(const QString &url, const QStringList &shown)
    {
        int answer = 2;
        if (!QTest::qWaitFor([&] { return (answer = m_library->coverOnWall(url, shown)) != 2; }, 10000))
            return -1;
        return answer;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::lib::useRootOnlyMounts(m_temp);
        test::lib::removeLibraryFiles();
        Settings().clear();
        m_library = std::make_unique<Library>();
        m_library->waitForTidy();
        WindowPictures::setSleeveHasher(&countedHash);
    }
    void cleanupTestCase()
    {
        WindowPictures::setSleeveHasher(nullptr);
        m_library.reset();
    }

    void theHash()
    {
        // Brighter left of every pair sets every bit: the value for "no picture" is never made.
        QImage falling(300, 200, QImage::Format_RGB32);
        for (int x = 0; x < 300; ++x)
            for (int y = 0; y < 200; ++y)
                falling.setPixel(x, y, qRgb(255 - x * 255 / 299, 255 - x * 255 / 299, 255 - x * 255 / 299));
        QCOMPARE(art::sleeveLikenessHash(file("falling.png", encoded(falling, "PNG"))), qint64(-2));
        QImage flat(300, 300, QImage::Format_RGB32);
        flat.fill(Qt::darkCyan);
        QCOMPARE(art::sleeveLikenessHash(file("flat.png", encoded(flat, "PNG"))), qint64(0));
        // The same picture as a large JPEG and a small PNG hashes within the likeness bound.
        const qint64 a = art::sleeveLikenessHash(file("big.jpg", encoded(scene(1200, 1200), "JPG")));
        const qint64 b = art::sleeveLikenessHash(file("small.png", encoded(scene(100, 100), "PNG")));
        QVERIFY(a != -1 && a != 0);
        QVERIFY2(qPopulationCount(quint64(a ^ b)) <= 6, qPrintable(QString::number(qPopulationCount(quint64(a ^ b)))));
        const qint64 other = art::sleeveLikenessHash(file("other.png", encoded(scene(200, 200).mirrored(true, false), "PNG")));
        QVERIFY(qPopulationCount(quint64(a ^ other)) > 6);
        // No picture: not a file URL, a cut file, an empty file, a folder.
        QCOMPARE(art::sleeveLikenessHash("image://art/some-release/front-500"), qint64(-1));
        QCOMPARE(art::sleeveLikenessHash("https://example.com/a.jpg"), qint64(-1));
        QCOMPARE(art::sleeveLikenessHash(file("cut.jpg", encoded(scene(400, 400), "JPG").left(200))), qint64(-1));
        QCOMPARE(art::sleeveLikenessHash(file("empty.jpg", QByteArray())), qint64(-1));
        QCOMPARE(art::sleeveLikenessHash(QUrl::fromLocalFile(m_temp.path()).toString()), qint64(-1));
    }

    void onTheWall()
    {
        const QString big = file("wall-big.jpg", encoded(scene(1200, 1200), "JPG"));
        const QString small = file("wall-small.png", encoded(scene(100, 100), "PNG"));
        const QString unreadable = file("wall-cut.jpg", QByteArray("not a picture"));
        QCOMPARE(m_library->coverOnWall(QString(), {big}), 0);
        QCOMPARE(m_library->coverOnWall(big, {"x", big}), 1);

        // Asked again while being hashed: still 2, and hashed once.
        QSemaphore held;
        gate = &held;
        hashed = 0;
        QCOMPARE(m_library->coverOnWall(big, {}), 2);
        QCOMPARE(m_library->coverOnWall(big, {small}), 2);
        held.release(10);
        QCOMPARE(settled(big, {}), 0);
        gate = nullptr;
        QCOMPARE(hashed.load(), 1);
        QCOMPARE(settled(small, {big}), 1);
        QCOMPARE(m_library->coverOnWall(big, {small}), 1);
        QCOMPARE(m_library->coverOnWall(big, {unreadable, "never asked"}), 0);
        QCOMPARE(hashed.load(), 2);

        // What is no picture is never alike, whether asked for or shown.
        QCOMPARE(settled(unreadable, {big, small}), 0);
        QCOMPARE(settled("image://art/r/front-500", {big}), 0);
        QCOMPARE(m_library->coverOnWall(big, {unreadable, "image://art/r/front-500"}), 0);

        // The bound: 6 differing bits are alike, 7 are not.
        QCOMPARE(settled("test:00ff", {}), 0);
        QCOMPARE(settled("test:003f", {"test:00ff"}), 1);
        QCOMPARE(settled("test:007f", {"test:00ff"}), 1);
        QCOMPARE(settled("test:0000", {}), 0);
        QCOMPARE(m_library->coverOnWall("test:0000", {"test:003f"}), 1);
        QCOMPARE(m_library->coverOnWall("test:0000", {"test:007f"}), 0);
        QCOMPARE(m_library->coverOnWall("test:0000", {"test:00ff"}), 0);
    }

    void foundReport()
    {
        QSignalSpy found(m_library.get(), &Library::found);
        QSignalSpy changed(m_library.get(), &Library::foundChanged);
        QCOMPARE(m_library->foundAlbums(), 0);
        for (int i = 0; i < 200; ++i)
            m_library->firstRun().coverFoundDuringScan(QStringLiteral("file:///c/%1.jpg").arg(i),
                                                       i % 2 ? "Odd" : "Even", "T", 3, "#111", "#222");
        QCOMPARE(found.size(), 200);
        QCOMPARE(changed.size(), found.size());
        QCOMPARE(found.last().at(3).toString(), QStringLiteral("#111"));
        QCOMPARE(found.last().at(4).toString(), QStringLiteral("#222"));
        // Past 200 albums, a signal at most every 40 ms; the counters go on all the same.
        QTest::qWait(60);
        m_library->firstRun().coverFoundDuringScan("", "Third", "T", 0, "", "");
        const int afterPause = int(found.size());
        m_library->firstRun().coverFoundDuringScan("", "", "T", 2, "", "");
        QCOMPARE(int(found.size()), afterPause);
        QTest::qWait(60);
        m_library->firstRun().coverFoundDuringScan("", "", "T", 0, "", "");
        QCOMPARE(int(found.size()), afterPause + 1);
        QCOMPARE(m_library->foundAlbums(), 203);
        QCOMPARE(m_library->foundFiles(), 602);
        QCOMPARE(m_library->foundArtists(), 3);
        // The last 400 sleeves are kept, the oldest dropped first.
        for (int i = 200; i < 401; ++i)
            m_library->firstRun().coverFoundDuringScan(QStringLiteral("file:///c/%1.jpg").arg(i), "", "T", 0, "", "");
        QCOMPARE(m_library->foundCoverCount(), 400);
        for (int i = 0; i < 200; ++i)
            QVERIFY(m_library->someCover() != QStringLiteral("file:///c/0.jpg"));
    }
};

VELMORA_TEST_MAIN(TestLikeness)
#include "tst_likeness.moc"
