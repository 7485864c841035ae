// The sleeve beside the music: which picture a folder of tracks answers, by name and place, and
// that nothing which is not a readable regular picture file ever wins or stalls the search.
#include "art/folderpicture.h"
#include "library/scan/folderfiles.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Writes a small real picture (or the given bytes) at root/relative.
bool put(const QString &root, const QString &relative, const QByteArray &bytes = QByteArray())
{
    const QString path = root + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (bytes.isNull()) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(path, relative.endsWith(QLatin1String(".png"), Qt::CaseInsensitive) ? "PNG" : "JPG");
    }
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestFolderPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("candidate");
        QTest::addColumn<int>("score");
        QTest::newRow("front") << "front.jpg" << true << 100;
        QTest::newRow("back cover is a cover") << "back cover.jpg" << true << 90;
        QTest::newRow("folder") << "folder.jpeg" << true << 80;
        QTest::newRow("inlay") << "inlay.png" << true << 10;
        QTest::newRow("label") << "label.png" << true << 5;
        QTest::newRow("thumb beats all words") << "front thumb.jpg" << true << 0;
        QTest::newRow("plain name") << "scan.2.jpg" << true << 20;
        QTest::newRow("gif") << "cover.gif" << false << 90;
        QTest::newRow("webp") << "cover.webp" << false << 90;
        QTest::newRow("hidden") << ".cover.jpg" << false << 90;
        QTest::newRow("named after a track") << "track 01.mp3.jpg" << false << 20;
        QTest::newRow("double suffix not music") << "cover.tar.jpg" << true << 90;
    }
    void names()
    {
        QFETCH(QString, name);
        QFETCH(bool, candidate);
        QFETCH(int, score);
        QCOMPARE(isPictureFileName(name), candidate);
        QCOMPARE(pictureNameScore(name), score);
    }

    // Each row lays out files (";"-separated, relative to a temporary root) and asks for the
    // picture of one folder; "!" before a name writes an HTML page instead of a picture.
    void choice_data()
    {
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("answer");
        QTest::newRow("upper-case names count") << "A/Front.JPG;A/cover.png" << "A" << "A/Front.JPG";
        QTest::newRow("cover beats folder") << "A/folder.jpg;A/cover.jpg" << "A" << "A/cover.jpg";
        QTest::newRow("a page named front is passed over") << "A/!front.jpg;A/folder.jpg" << "A" << "A/folder.jpg";
        QTest::newRow("thumb alone still answers") << "A/thumb.jpg" << "A" << "A/thumb.jpg";
        QTest::newRow("picture folder") << "A/Scans/front.jpg;A/01.flac" << "A" << "A/Scans/front.jpg";
        QTest::newRow("own file before the picture folder") << "A/Scans/front.jpg;A/x.jpg" << "A" << "A/x.jpg";
        QTest::newRow("two picture folders in name order") << "A/scans/b.jpg;A/Artwork/a.jpg;A/01.flac" << "A" << "A/Artwork/a.jpg";
        QTest::newRow("four levels below is too deep") << "A/art/1/2/3/4/front.jpg" << "A" << "";
        QTest::newRow("three levels below is found") << "A/art/1/2/3/front.jpg" << "A" << "A/art/1/2/3/front.jpg";
        QTest::newRow("disc folder takes the parent's") << "Album/cover.jpg;Album/CD 1/01.flac;Album/CD 2/01.flac;Album/Scans/x.png"
                                                        << "Album/CD 2" << "Album/cover.jpg";
        QTest::newRow("a bonus folder: the parent is no album home")
            << "Album/cover.jpg;Album/CD 1/01.flac;Album/CD 2/01.flac;Album/Bonus/01.flac" << "Album/CD 2" << "";
        QTest::newRow("this disc's front in the scans") << "Album/cover.jpg;Album/CD 1/a.flac;Album/CD 2/a.flac;Album/scans/front (disc 2).jpg"
                                                        << "Album/CD 2" << "Album/scans/front (disc 2).jpg";
        QTest::newRow("a booklet does not beat the parent's cover")
            << "Album/cover.jpg;Album/CD 1/a.flac;Album/CD 2/a.flac;Album/scans/booklet.jpg" << "Album/CD 2" << "Album/cover.jpg";
        QTest::newRow("a booklet when nothing else") << "Album/CD 1/a.flac;Album/CD 2/a.flac;Album/scans/booklet.jpg"
                                                     << "Album/CD 2" << "Album/scans/booklet.jpg";
        QTest::newRow("a sibling disc's front") << "Album/CD 1/front.jpg;Album/CD 2/a.flac" << "Album/CD 2" << "Album/CD 1/front.jpg";
        QTest::newRow("another disc's numbered front refused") << "Album/CD 1/cd1 front.jpg;Album/CD 2/a.flac" << "Album/CD 2" << "";
        // Equal scores: the first by name ignoring case, not in the look's natural order.
        QTest::newRow("ties go to name order") << "A/2 x.jpg;A/10 x.jpg;A/01.flac" << "A" << "A/10 x.jpg";
    }
    void choice()
    {
        QFETCH(QString, files);
        QFETCH(QString, folder);
        QFETCH(QString, answer);
        QTemporaryDir root;
        for (QString file : files.split(QLatin1Char(';'))) {
            const bool page = file.contains(QLatin1Char('!'));
            file.remove(QLatin1Char('!'));
            QVERIFY(put(root.path(), file, page ? QByteArray("<html><body>not a picture</body></html>")
                                                : file.endsWith(QLatin1String(".flac")) ? QByteArray("fLaC") : QByteArray()));
        }
        const QString found = folderPicture(root.filePath(folder));
        QCOMPARE(found.isEmpty() ? QString() : QDir(root.path()).relativeFilePath(found), answer);
        // The look hands over its own listing of the folder: the same answer.
        QCOMPARE(folderPictureOf(root.filePath(folder), scan::filesInNaturalOrder(root.filePath(folder))), found);
        // And the subfolders of that listing, so the folder is not listed again.
        QStringList subfolders;
        const QFileInfoList listed = scan::filesInNaturalOrder(root.filePath(folder), &subfolders);
        QCOMPARE(folderPictureOf(root.filePath(folder), listed, &subfolders), found);
    }

    // A FIFO, a 0-byte file and bytes that are no picture, named like sleeves, never win, and the search
    // never blocks on the FIFO.
    void badFilesAreNotSleeves()
    {
        QTemporaryDir root;
        QDir().mkpath(root.filePath("A"));
        QCOMPARE(::mkfifo(QFile::encodeName(root.filePath("A/front.jpg")).constData(), 0600), 0);
        QVERIFY(put(root.path(), "A/cover.jpg", QByteArray("")));
        QVERIFY(put(root.path(), "A/folder.png", QByteArray("\x00\x01\x02 no picture", 14)));
        QVERIFY(put(root.path(), "A/booklet.jpg"));
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(folderPicture(root.filePath("A")), root.filePath("A/booklet.jpg"));
        QCOMPARE(folderPictureOf(root.filePath("A"), scan::filesInNaturalOrder(root.filePath("A"))), root.filePath("A/booklet.jpg"));
        QVERIFY(!pictureReadable(root.filePath("A/front.jpg")));
        QVERIFY(clock.elapsed() < 10000);
    }

    // A sleeve the listener cannot open is still answered: the window reports it later.
    void unopenablePictureStillAnswers()
    {
        if (::geteuid() == 0)
            QSKIP("root opens every file");
        QTemporaryDir root;
        QVERIFY(put(root.path(), "A/front.jpg"));
        QVERIFY(put(root.path(), "A/folder.jpg"));
        QFile::setPermissions(root.filePath("A/front.jpg"), QFileDevice::Permissions());
        QCOMPARE(folderPicture(root.filePath("A")), root.filePath("A/front.jpg"));
    }
};

VELMORA_TEST_MAIN_IMPL(QGuiApplication, TestFolderPicture)
#include "tst_folderpicture.moc"
