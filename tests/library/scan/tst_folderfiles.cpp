/*
 * Checks how a folder is listed for the scan: which entries count as files, in what order they
 * come, and which ISO image, cue sheets or first audio file are picked from them. The listing
 * tests put real files in a temporary folder, call the functions on it and compare names or whole
 * paths. Two orders are kept apart: the natural one, where numbers count as numbers, and the plain
 * one by code units. Some names differ only in case, so the file system must be case-sensitive.
 */
#include "common/constants.h"
#include "common/loc.h"
#include "library/scan/folderfiles.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtConcurrent/QtConcurrent>

#include <fcntl.h>
#include <unistd.h>

using namespace velmora::scan;

namespace {

bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

QStringList names(const QFileInfoList &files)
{
    QStringList out;
    for (const QFileInfo &f : files)
        out << f.fileName();
    return out;
}

} // namespace

class TestFolderFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void naturalOrder_data();
    void naturalOrder();
    void isoImage();
    void cueSheets();
    void firstAudioFile();
    void absentDrive();
    void naturalOrderOnManyThreads();
    void onlyRegularFilesAreListed();
    void suffixList();
};

void TestFolderFiles::naturalOrder_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("ordered");
    QTest::newRow("numbers as numbers, case ignored")
        << QStringList{"track10.flac", "Track2.flac", "track1.flac"}
        << QStringList{"track1.flac", "Track2.flac", "track10.flac"};
    // The names are equal once case is ignored, so code units decide: "A" is 0x41 and "a" is 0x61,
    // which puts A.flac first.
    QTest::newRow("equal names broken by code units")
        << QStringList{"a.flac", "A.flac"} << QStringList{"A.flac", "a.flac"};
    QTest::newRow("dot-files and folders left out")
        << QStringList{"02 b.mp3", ".hidden.mp3", "01 a.mp3", "sub/"} << QStringList{"01 a.mp3", "02 b.mp3"};
}

void TestFolderFiles::naturalOrder()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, ordered);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &f : files) {
        // A trailing slash in a row marks a folder: "sub/" is made as the folder "sub", other
        // names as empty files.
        if (f.endsWith('/'))
            QVERIFY(QDir(dir.path()).mkdir(f.chopped(1)));
        else
            QVERIFY(touch(dir.path() + '/' + f));
    }
    QCOMPARE(names(filesInNaturalOrder(dir.path())), ordered);
}

void TestFolderFiles::isoImage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(isoImageIn(dir.path()), QString());
    QVERIFY(touch(dir.path() + "/bonus.iso"));
    QVERIFY(touch(dir.path() + "/Disc.ISO"));
    // "." (0x2E) sorts before "D" (0x44), so this file would be the answer if dot-files counted.
    QVERIFY(touch(dir.path() + "/.A.iso"));
    // Upper case sorts before lower case in the listing.
    QCOMPARE(isoImageIn(dir.path()), dir.path() + "/Disc.ISO");
}

void TestFolderFiles::cueSheets()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(touch(dir.path() + "/cover.jpg"));
    QCOMPARE(cueSheetsIn(dir.path()), QStringList());
    QCOMPARE(firstAudioFileIn(dir.path()), QString());
    QVERIFY(touch(dir.path() + "/b.cue"));
    QVERIFY(touch(dir.path() + "/A.CUE"));
    QVERIFY(touch(dir.path() + "/._a.cue"));
    QVERIFY(QDir(dir.path()).mkdir("folder.cue"));
    QCOMPARE(cueSheetsIn(dir.path()), QStringList({dir.path() + "/A.CUE", dir.path() + "/b.cue"}));
    // Taken from a listing in natural order, the sheets still come in listing order.
    QVERIFY(touch(dir.path() + "/b10.cue"));
    QVERIFY(touch(dir.path() + "/b2.cue"));
    // After "b" come "." (0x2E), "1" (0x31) and "2" (0x32), so b10 stands before b2. Natural order
    // turns those two round, which is what makes the last check below tell the orders apart.
    const QStringList listed{dir.path() + "/A.CUE", dir.path() + "/b.cue", dir.path() + "/b10.cue", dir.path() + "/b2.cue"};
    QCOMPARE(cueSheetsIn(dir.path()), listed);
    QCOMPARE(cueSheetsOf(filesInNaturalOrder(dir.path())), listed);
}

void TestFolderFiles::firstAudioFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The ISO falls out by its suffix and ".0.flac" by its leading dot. Of the tracks, 1 comes
    // before 2 and 10, and an upper-case suffix still counts as audio.
    for (const char *f : {"00 image.iso", "cover.jpg", "track10.flac", "Track2.flac", "track1.FLAC", ".0.flac"})
        QVERIFY(touch(dir.path() + '/' + f));
    QCOMPARE(firstAudioFileIn(dir.path()), dir.path() + "/track1.FLAC");
}

void TestFolderFiles::absentDrive()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The files do exist under the plain path, so the empty answers below show that the key is not
    // just stripped of its anchor and listed.
    QVERIFY(touch(dir.path() + "/a.iso"));
    QVERIFY(touch(dir.path() + "/a.flac"));
    // A key whose anchor is not known resolves to nothing: nothing is listed.
    velmora::loc::setAnchors({});
    const QString key = QStringLiteral("@9999") + dir.path();
    QVERIFY(velmora::loc::isKey(key));
    QCOMPARE(isoImageIn(key), QString());
    QCOMPARE(firstAudioFileIn(key), QString());
}

void TestFolderFiles::naturalOrderOnManyThreads()
{
    // Each thread has its own collator; the answers must agree across threads.
    const QStringList names = {"b10", "B2", "a1", "b1", "a10", "A2"};
    const QStringList expected = {"a1", "A2", "a10", "b1", "B2", "b10"};
    // The 32 items only set the number of runs; their value is ignored. The call blocks until the
    // runs are finished, so the local list can be captured by reference.
    const QList<QStringList> results = QtConcurrent::blockingMapped(QList<int>(32, 0), [&names](int) {
        QStringList copy = names;
        std::sort(copy.begin(), copy.end(), naturalLess);
        return copy;
    });
    for (const QStringList &r : results)
        QCOMPARE(r, expected);
}

// Links to files count as the files; a link to a device, a broken link, a pipe, a folder, a
// dot-file and a name that is not UTF-8 do not. Paths are whole, in name order.
void TestFolderFiles::onlyRegularFilesAreListed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString d = dir.path();
    QVERIFY(touch(d + "/b.flac"));
    QVERIFY(touch(d + "/B.flac"));
    QVERIFY(touch(d + "/.hidden.flac"));
    QVERIFY(QDir(d).mkdir("folder.flac"));
    QVERIFY(QFile::link(d + "/b.flac", d + "/link to b.flac"));
    QVERIFY(QFile::link(d + "/gone.flac", d + "/broken.flac"));
    QVERIFY(QFile::link("/dev/zero", d + "/device.flac"));
    QVERIFY(QProcess::execute("mkfifo", {d + "/pipe.flac"}) == 0);
    // Qt encodes file names as UTF-8 here and cannot write a lone byte 0xE9, so the file is made
    // with open() on raw bytes.
    const int latin = ::open((QFile::encodeName(d) + "/caf\xe9.flac").constData(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(latin >= 0);
    ::close(latin);

    const QFileInfoList files = regularFilesIn(d);
    QCOMPARE(names(files), (QStringList{"B.flac", "b.flac", "link to b.flac"}));
    for (const QFileInfo &f : files)
        QCOMPARE(f.absoluteFilePath(), d + '/' + f.fileName());
    QVERIFY(regularFilesIn(d + "/missing").isEmpty());
}

void TestFolderFiles::suffixList()
{
    // Lists compare item by item, so a changed order fails here just as an added or missing suffix
    // does.
    QCOMPARE(velmora::audioExtensions,
             QStringList({"flac", "wav", "dsf", "dff", "aiff", "aif", "ape", "wv", "m4a", "alac", "mp3",
                          "ogg", "oga", "opus", "wma", "aac"}));
}

VELMORA_TEST_MAIN(TestFolderFiles)
#include "tst_folderfiles.moc"
