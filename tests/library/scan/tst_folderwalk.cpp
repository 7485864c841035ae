/*
 * Walks small folder trees made in temporary folders and checks what the walk records: the folders
 * found, the main format of those with music, the disc structures, and the signals sent on the
 * way. One Library serves the whole run, and part of a walk's outcome (the folder count and the
 * unreadable folders) is kept in its look rather than in the result, so the state is cleared
 * before a walk and a look is run to its end before a test. Some tests hook into the progress
 * signal to change the tree or stop the walk midway. The format word and the inside-a-folder rule
 * are tested on plain strings.
 */
#include "library/library.h"
#include "library/jobs/jobprogress.h"
#include "library/scan/walked.h"
#include "library/scan/look.h"
#include "common/platform.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QSignalSpy>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <memory>

using namespace velmora;

namespace {

// Tests run as root, who reads any folder whatever its mode: for as long as this lives the
// calling thread gives up the two capabilities that override read permissions, so a folder of
// mode 000 really cannot be opened. They come back at the end (they stay permitted).
class PermissionsCount
{
public:
    PermissionsCount()
    {
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Only the effective set is lowered in this copy. The permitted set stays as it was, and
        // that is what lets the destructor raise the two capabilities again without special
        // rights.
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        // The two capabilities are numbers 1 and 2, so the mask is 0b110 and both bits sit in the
        // first of the two 32-bit words; the second word is passed back unchanged.
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_changed = syscall(SYS_capset, &m_header, lowered) == 0;
    }
    // Must run on the thread that built the object, since capabilities belong to a thread. If
    // nothing was lowered, there is nothing to put back.
    ~PermissionsCount()
    {
        if (m_changed)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    // A pid of 0 means the calling thread. Version 3 of the interface reads and writes two data
    // blocks, so the arrays beside it must have two elements.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    // Stays false when either system call fails. The constructor reports nothing, so a test has to
    // ask whether a mode 000 folder is really unreadable before it relies on that.
    bool m_changed = false;
};

bool makeFile(const QString &path, qint64 size = 16)
{
    // Makes the missing parent folders too, so a test can lay out a whole tree by naming its files
    // only.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(QByteArray(size, 'x')) == size;
}

} // namespace

class TestFolderWalk : public QObject
{
    Q_OBJECT

private:
    // Lives from initTestCase to cleanupTestCase, so a stop, a signal connection or a count left
    // by one test is still there for the next unless it is cleared.
    std::unique_ptr<Library> lib;

    // The count and the unreadable folders are reset first, the latter by taking them and dropping
    // the result, so that a test afterwards reads what its own walk left. Returns false when the
    // walk was cut short; a missing or unreadable folder still gives true.
    bool walk(const QString &root, scan::Walked &walked)
    {
        lib->look().setWalkedFolderCount(0);
        lib->look().takeUnreadableFolders();
        return scan::walkFolder(lib.get(), QDir::cleanPath(root), walked);
    }

private Q_SLOTS:
    void initTestCase()
    {
        lib = std::make_unique<Library>();
        lib->waitForTidy();
    }
    void cleanupTestCase() { lib.reset(); }
    // An incremental look clears a stop left by an earlier test; it ends before the test walks.
    void init()
    {
        QSignalSpy settled(lib.get(), &Library::scanSettled);
        lib->incrementalScan();
        // qWaitFor keeps the event loop turning while it waits. If the time runs out, the failed
        // check in init() keeps Qt Test from running the test itself.
        QVERIFY2(QTest::qWaitFor([&]() { return !lib->scanning(); }, 120000), // the look and the owed count after it
                 "the look before the test did not end within two minutes");
    }

    // The rows fix a ranking: ISO, then DSD, FLAC, WAV, then other audio. Position in the list
    // matters only within a rank: {"wav", "flac"} gives flac although wav is first, while {"mp3",
    // "ogg"} gives mp3 because it is first.
    void formatWord_data()
    {
        QTest::addColumn<QStringList>("suffixes");
        QTest::addColumn<QString>("word");
        QTest::newRow("an ISO wins over everything") << QStringList{"flac", "iso"} << "iso";
        QTest::newRow("the first DSD suffix listed") << QStringList{"dff", "dsf"} << "dff";
        QTest::newRow("DSD before FLAC") << QStringList{"flac", "dsf"} << "dsf";
        QTest::newRow("FLAC before WAV") << QStringList{"wav", "flac"} << "flac";
        QTest::newRow("WAV before lossy") << QStringList{"mp3", "wav"} << "wav";
        QTest::newRow("the first other audio suffix") << QStringList{"mp3", "ogg"} << "mp3";
        QTest::newRow("pictures and sheets are no music") << QStringList{"jpg", "cue", "log", "bin"} << "";
    }
    void formatWord()
    {
        QFETCH(QStringList, suffixes);
        QFETCH(QString, word);
        QCOMPARE(scan::mainFormatWord(suffixes), word);
    }

    void treeOfOneAlbum()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/music";
        QVERIFY(makeFile(root + "/Artist/Album/01.flac"));
        QVERIFY(makeFile(root + "/Artist/Album/02.flac"));
        QVERIFY(makeFile(root + "/Artist/notes.txt"));
        QSignalSpy walking(lib.get(), &Library::walking);
        scan::Walked walked;
        QVERIFY(walk(root, walked));
        // The parent folders are listed although they hold no music, and in sorted order; a format
        // is recorded for the album alone.
        QCOMPARE(walked.folders, (QStringList{root, root + "/Artist", root + "/Artist/Album"}));
        QCOMPARE(walked.formats.size(), 1);
        QCOMPARE(walked.formats.value(root + "/Artist/Album"), QString("flac"));
        QVERIFY(walked.discs.isEmpty());
        QCOMPARE(lib->look().walkedFolderCount(), 3);
        // The first folder is always reported, and the end once more with no folder named.
        QVERIFY(walking.count() >= 2);
        // The progress signal carries the running count and a folder name. The music folder itself
        // is reported as count 1 with an empty name, and the closing report repeats the total of
        // 3.
        QCOMPARE(walking.first().at(0).toInt(), 1);
        QCOMPARE(walking.first().at(1).toString(), QString());
        QCOMPARE(walking.last().at(0).toInt(), 3);
        QCOMPARE(walking.last().at(1).toString(), QString());
    }

    void missingMusicFolderWalksEmpty()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/not-there";
        scan::Walked walked;
        // A music folder that is not there is no failure: the walk runs to its end, lists the root
        // alone and does not call it unreadable.
        QVERIFY(walk(root, walked));
        QCOMPARE(walked.folders, QStringList{root});
        QVERIFY(walked.formats.isEmpty());
        QVERIFY(lib->look().unreadableFolders().isEmpty());
    }

    // A picture is reported when its whole base name is cover, folder or front, its suffix is a
    // JPEG or PNG one, and its size lies between the limits. 2048 bytes is still too small;
    // 1572864 (1.5 × 1024 × 1024) is accepted and 2097152 is not.
    void sleevePreview_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("reported");
        QTest::newRow("cover.JPG of 3000 bytes") << "cover.JPG" << 3000 << true;
        QTest::newRow("folder.jpeg") << "folder.jpeg" << 50000 << true;
        QTest::newRow("front.png at the upper limit") << "front.png" << 1572864 << true;
        QTest::newRow("a copy's name: cover (1).jpg") << "cover (1).jpg" << 3000 << false;
        QTest::newRow("a GIF") << "cover.gif" << 3000 << false;
        QTest::newRow("2048 bytes is a thumbnail") << "folder.jpg" << 2048 << false;
        QTest::newRow("2 MB is too big for the mosaic") << "front.png" << 2 * 1024 * 1024 << false;
        QTest::newRow("any other name") << "scan01.jpg" << 3000 << false;
    }
    void sleevePreview()
    {
        QFETCH(QString, picture);
        QFETCH(int, size);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        // The track is needed: without music in the folder no picture is reported, whatever its
        // name and size.
        QVERIFY(makeFile(dir.path() + "/Album/track.flac"));
        QVERIFY(makeFile(dir.path() + "/Album/" + picture, size));
        QSignalSpy sleeves(lib.get(), &Library::walkSleeve);
        scan::Walked walked;
        QVERIFY(walk(dir.path(), walked));
        QCOMPARE(sleeves.count(), reported ? 1 : 0);
        // The signal carries a file URL, so the expected path is converted the same way. The
        // argument is read only when a report is due, as an empty spy has no item 0.
        if (reported)
            QCOMPARE(sleeves.at(0).at(0).toString(), QUrl::fromLocalFile(dir.path() + "/Album/" + picture).toString());
    }

    void noSleeveWithoutMusic()
    {
        QTemporaryDir dir;
        // Name and size would both pass in the sleeve test, so only the lack of music can keep
        // this picture back.
        QVERIFY(makeFile(dir.path() + "/Scans/cover.jpg", 3000));
        QSignalSpy sleeves(lib.get(), &Library::walkSleeve);
        scan::Walked walked;
        QVERIFY(walk(dir.path(), walked));
        QCOMPARE(sleeves.count(), 0);
    }

    void discStructures()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // The five folders cover an image with its sheet, two images beside a track, and Blu-ray
        // folders in upper and lower case. A disc is recorded under the folder that holds the
        // image or the BDMV folder, not under BDMV itself.
        QVERIFY(makeFile(root + "/Image/disc.bin"));
        QVERIFY(makeFile(root + "/Image/disc.cue"));
        QVERIFY(makeFile(root + "/Both/b.ISO"));
        QVERIFY(makeFile(root + "/Both/a.flac"));
        QVERIFY(makeFile(root + "/Both/Z.mdf"));
        QVERIFY(makeFile(root + "/Bluray/BDMV/index.bdmv"));
        QVERIFY(makeFile(root + "/Lower/bdmv/index.bdmv"));
        scan::Walked walked;
        QVERIFY(walk(root, walked));

        // Checked before the value is read: value() gives a default entry for a missing key, and
        // the test for no BDMV could then pass with no disc recorded at all.
        QVERIFY(walked.discs.contains(root + "/Image"));
        QVERIFY(!walked.discs.value(root + "/Image").bdmv);
        // The sheet does not count as an image, so disc.bin stands alone.
        QCOMPARE(walked.discs.value(root + "/Image").images.size(), 1);
        QVERIFY(!walked.formats.contains(root + "/Image")); // an image without a sheet is not music yet

        // The FLAC beside the images does not win, since ISO ranks first, and the upper-case
        // suffix of b.ISO comes out as a lower-case word.
        QCOMPARE(walked.formats.value(root + "/Both"), QString("iso"));
        const QFileInfoList images = walked.discs.value(root + "/Both").images;
        QCOMPARE(images.size(), 2);
        QCOMPARE(images.at(0).fileName(), QString("Z.mdf")); // by name, capitals first
        QCOMPARE(images.at(1).fileName(), QString("b.ISO"));

        QVERIFY(walked.discs.value(root + "/Bluray").bdmv);
        QVERIFY(walked.discs.value(root + "/Bluray").images.isEmpty());
        QVERIFY(walked.folders.contains(root + "/Bluray/BDMV")); // walked like any other folder

        // On a case-sensitive file system a lower-case name is not a Blu-ray.
        QVERIFY(!walked.discs.contains(root + "/Lower"));
        QVERIFY(walked.folders.contains(root + "/Lower/bdmv"));
    }

    void hiddenEntriesAreLeftOut()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // The file's own name is not hidden; it is left out because a folder above it is, so
        // nothing below a dot-folder is walked.
        QVERIFY(makeFile(root + "/.trash/Album/01.flac"));
        QVERIFY(makeFile(root + "/Album/._01.flac"));
        QVERIFY(makeFile(root + "/Album/.DS_Store"));
        QVERIFY(makeFile(root + "/Album/01.mp3"));
        QVERIFY(makeFile(root + "/.hidden-disc/disc.iso"));
        scan::Walked walked;
        QVERIFY(walk(root, walked));
        QCOMPARE(walked.folders, (QStringList{root, root + "/Album"}));
        // FLAC ranks above MP3, so the word would be "flac" here if the shadow file were counted.
        QCOMPARE(walked.formats.value(root + "/Album"), QString("mp3")); // the "._" shadow of a FLAC is not music
        QVERIFY(walked.discs.isEmpty());
    }

    void linkedFoldersAreFollowedOneLevel()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/music";
        QVERIFY(makeFile(root + "/top.flac"));
        QVERIFY(makeFile(root + "/A/a.flac"));
        QVERIFY(makeFile(dir.path() + "/elsewhere/Album/x.mp3"));
        QVERIFY(makeFile(dir.path() + "/elsewhere/Album/Deeper/y.mp3"));
        // Followed blindly, this link would lead from A back to the root and into A again without
        // end.
        QVERIFY(QFile::link(root, root + "/A/loop"));               // back to an ancestor
        QVERIFY(QFile::link(root + "/A", root + "/A/self"));        // to itself
        QVERIFY(QFile::link(dir.path() + "/elsewhere/Album", root + "/Linked"));
        scan::Walked walked;
        QVERIFY(walk(root, walked));
        // A link back to a folder the walk lists anyway is that folder, not a second one.
        QCOMPARE(walked.folders, (QStringList{root, root + "/A", root + "/Linked"}));
        // A linked folder's files count; its subfolders are never entered.
        QCOMPARE(walked.formats.value(root + "/Linked"), QString("mp3"));
        // The three are the root with top.flac, A with a.flac and the linked album with x.mp3. The
        // two links inside A add no entry of their own.
        QCOMPARE(walked.formats.size(), 3);
        QVERIFY(!walked.folders.contains(root + "/Linked/Deeper"));
    }

    // One folder on disk is one record, whichever names lead to it inside the music folder;
    // a folder that only a link reaches (hidden, or outside) keeps that one name.
    void folderReachedByTwoNamesIsListedOnce()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/music";
        QVERIFY(makeFile(root + "/Store/realdir/01.flac"));
        QVERIFY(makeFile(root + "/.hidden/Kept/01.flac"));
        QVERIFY(makeFile(dir.path() + "/outside/Album/01.flac"));
        // By name DirIn comes before Store, yet the checks below want the real path kept: a real
        // folder beats a link to it, whatever the order of names.
        QVERIFY(QFile::link(root + "/Store/realdir", root + "/DirIn"));
        QVERIFY(QFile::link(root + "/Store/realdir", root + "/Store/Again"));
        QVERIFY(QFile::link(root + "/.hidden/Kept", root + "/ViaHidden"));
        QVERIFY(QFile::link(dir.path() + "/outside/Album", root + "/Out1"));
        // Neither name is a real path inside the music folder, so one link has to stand for the
        // album; the first by name, Out1, is the one kept.
        QVERIFY(QFile::link(dir.path() + "/outside/Album", root + "/Out2"));
        scan::Walked walked;
        QVERIFY(walk(root, walked));
        QCOMPARE(walked.formats.keys().size(), 3);
        QVERIFY(walked.formats.contains(root + "/Store/realdir"));
        QVERIFY(walked.formats.contains(root + "/ViaHidden"));
        QVERIFY(walked.formats.contains(root + "/Out1"));
        // The folder list and the listings are kept separately, so a dropped name has to be absent
        // from both.
        for (const QString &gone : {"/DirIn", "/Store/Again", "/Out2"}) {
            QVERIFY2(!walked.folders.contains(root + gone), qPrintable(gone));
            QVERIFY2(!walked.listings.contains(root + gone), qPrintable(gone));
        }
    }

    void linkedMusicFolderIsEntered()
    {
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.path() + "/real/Album/01.flac"));
        QVERIFY(QFile::link(dir.path() + "/real", dir.path() + "/music"));
        scan::Walked walked;
        // The one-level rule for links does not apply to the music folder itself: Album below it
        // is entered, and its path keeps the link's name instead of the target's.
        QVERIFY(walk(dir.path() + "/music", walked));
        QVERIFY(walked.formats.contains(dir.path() + "/music/Album"));
    }

    void unreadableFolderIsKeptAside()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(makeFile(root + "/Locked/01.flac"));
        QVERIFY(makeFile(root + "/Open/01.flac"));
        QVERIFY(::chmod(QFile::encodeName(root + "/Locked").constData(), 0) == 0);
        scan::Walked walked;
        // Kept outside the block so that the result is checked only after the mode is restored. A
        // failed QVERIFY returns at once and would leave the folder locked.
        bool walkedToEnd = false;
        {
            // The block limits the lowered rights to the walk; the capabilities are back before
            // the mode is restored and the results are compared.
            PermissionsCount permissions;
            // Asks whether mode 000 has any effect for this process. If it has none, the folder is
            // unlocked again before the skip, because QSKIP returns from the test.
            if (!platform::folderUnreadable(root + "/Locked")) {
                ::chmod(QFile::encodeName(root + "/Locked").constData(), 0755);
                QSKIP("this process reads folders of mode 000 and cannot give that up");
            }
            walkedToEnd = walk(root, walked);
        }
        ::chmod(QFile::encodeName(root + "/Locked").constData(), 0755);
        QVERIFY(walkedToEnd);
        QCOMPARE(lib->look().unreadableFolders(), QStringList{root + "/Locked"});
        QVERIFY(!walked.formats.contains(root + "/Locked"));
        // The locked folder is known from its parent's listing, so it stays among the folders
        // although nothing in it could be read.
        QVERIFY(walked.folders.contains(root + "/Locked"));
        QCOMPARE(walked.formats.value(root + "/Open"), QString("flac"));
        // Three folders are listed, but only the root and Open were read.
        QCOMPARE(lib->look().walkedFolderCount(), 2); // the locked folder is not counted
    }

    void unreadableMusicFolderIsNeverListed()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + "/music";
        QVERIFY(makeFile(root + "/01.flac"));
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0) == 0);
        scan::Walked walked;
        bool unreadable = false;
        {
            PermissionsCount permissions;
            // Noted while the rights are lowered, but acted on only after the mode is restored, so
            // that the skip does not leave a locked folder behind.
            unreadable = platform::folderUnreadable(root);
            QVERIFY(walk(root, walked));
        }
        ::chmod(QFile::encodeName(root).constData(), 0755);
        if (!unreadable)
            QSKIP("this process reads folders of mode 000 and cannot give that up");
        QCOMPARE(walked.folders, QStringList{root});
        QVERIFY(walked.formats.isEmpty());
        // Unlike a locked subfolder, a locked music folder is not put among the unreadable ones;
        // the walk ends normally with the root as its only folder.
        QVERIFY(lib->look().unreadableFolders().isEmpty());
    }

    // These are the cases that must answer no: a readable folder, a missing path, a plain file and
    // a path below a file. Failing to open is not enough; the folder has to exist and refuse.
    void folderUnreadableAnswers()
    {
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.path() + "/file"));
        QVERIFY(!platform::folderUnreadable(dir.path()));
        QVERIFY(!platform::folderUnreadable(dir.path() + "/gone"));
        QVERIFY(!platform::folderUnreadable(dir.path() + "/file"));      // not a folder
        QVERIFY(!platform::folderUnreadable(dir.path() + "/file/below")); // not a folder either
    }

    void folderVanishesMidWalk()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        QVERIFY(makeFile(root + "/Gone/CD1/01.flac"));
        QVERIFY(makeFile(root + "/Stays/01.flac"));
        // The first report comes right after the music folder was listed: its subfolders are
        // known but not yet walked.
        bool removed = false;
        // The direct connection runs the removal inside the signal, before the walk goes on. A
        // queued one would wait for the event loop and could come too late. The flag makes later
        // reports leave the tree alone.
        const auto c = connect(lib.get(), &Library::walking, this, [&](int, const QString &) {
            if (!removed)
                removed = QDir(root + "/Gone").removeRecursively();
        }, Qt::DirectConnection);
        scan::Walked walked;
        const bool ok = walk(root, walked);
        // The lambda holds references to locals of this test while the Library lives on, so the
        // connection must end here; a later walk would otherwise write to variables that are gone.
        disconnect(c);
        QVERIFY(removed);
        QVERIFY(ok);
        // Gone had already been listed by its parent and keeps its place, but its subfolder CD1
        // was not reached and so has no format.
        QVERIFY(walked.folders.contains(root + "/Gone"));
        QVERIFY(!walked.formats.contains(root + "/Gone/CD1"));
        QCOMPARE(walked.formats.value(root + "/Stays"), QString("flac"));
        QVERIFY(lib->look().unreadableFolders().isEmpty()); // gone is not unreadable: its albums go
    }

    void legacyCodePageNames()
    {
        QTemporaryDir dir;
        const QString root = dir.path();
        // Valid UTF-8 in other scripts walks like any other name.
        QVERIFY(makeFile(root + QString::fromUtf8("/Ψάπφω/Άσματα/01.flac")));
        // Names written in Latin-1 and CP1251 bytes, which are no UTF-8: "Björk" and "Кино".
        const QByteArray base = QFile::encodeName(root);
        const QByteArray latin1 = base + "/Bj\xf6rk";
        const QByteArray cp1251 = base + "/\xca\xe8\xed\xee";
        // mkdir and fopen take the bytes as they are. Qt's own calls start from a QString and
        // would write the names as UTF-8.
        QVERIFY(::mkdir(latin1.constData(), 0755) == 0);
        QVERIFY(::mkdir(cp1251.constData(), 0755) == 0);
        for (const QByteArray &folder : {latin1, cp1251}) {
            const QByteArray file = folder + "/01 \xe9t\xe9.flac";
            FILE *f = ::fopen(file.constData(), "w");
            QVERIFY(f);
            ::fclose(f);
        }
        scan::Walked walked;
        QVERIFY(walk(root, walked));
        QCOMPARE(walked.formats.value(root + QString::fromUtf8("/Ψάπφω/Άσματα")), QString("flac"));
        // Qt cannot name these folders, so they cannot be opened either: the walk goes past them
        // without counting them as unreadable (nothing is stored for them that must be kept).
        for (const QString &folder : walked.folders)
            QVERIFY2(!folder.contains(QChar::ReplacementCharacter), qPrintable(folder));
        QVERIFY(lib->look().unreadableFolders().isEmpty());
        // QTemporaryDir cannot see them either.
        for (const QByteArray &folder : {latin1, cp1251}) {
            ::unlink((folder + "/01 \xe9t\xe9.flac").constData());
            ::rmdir(folder.constData());
        }
    }

    void stopCutsTheWalkShort()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 5; ++i)
            QVERIFY(makeFile(dir.path() + QString("/Album %1/01.flac").arg(i)));
        // The direct connection sets the stop during the first report, when only the music folder
        // has been listed. That is why the count below is 1 although five albums wait.
        const auto c = connect(lib.get(), &Library::walking, lib.get(), &Library::stopForNow, Qt::DirectConnection);
        scan::Walked walked;
        const bool ok = walk(dir.path(), walked);
        disconnect(c);
        QVERIFY(!ok);
        QCOMPARE(lib->look().walkedFolderCount(), 1); // the music folder, then the stop
        QCOMPARE(walked.folders.first(), dir.path()); // partial and unsorted: the caller drops it
    }

    void leavingTheFolderCutsTheWalkShort()
    {
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.path() + "/Album/01.flac"));
        lib->look().resetPacing();
        lib->setScanning(true);
        QSqlDatabase none;
        lib->look().beginRootPass(none, dir.path(), 0, 1, false);
        // The root and its pass reach the window together.
        QCoreApplication::processEvents();
        // The request to leave is made while a look is marked as running and the root's pass has
        // begun. It outlasts setScanning(false), so the walk below is still refused.
        lib->thisRootLooksStuck();
        lib->skipSlowRootForNow();
        lib->setScanning(false);
        scan::Walked walked;
        QVERIFY(!walk(dir.path(), walked));
        // The walk is refused before the music folder itself is counted, unlike the stop test
        // above, where the count reaches 1.
        QCOMPARE(lib->look().walkedFolderCount(), 0);
        lib->look().clearLeaving();
        // The same walk over the same tree runs to its end once the request is cleared, so the
        // tree was not what held it back.
        QVERIFY(walk(dir.path(), walked));
    }

    void insideFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        QTest::newRow("a file of the folder") << "/m/Album/01.flac" << "/m/Album" << true;
        QTest::newRow("deeper inside") << "/m/Album/Scans/a.jpg" << "/m/Album" << true;
        QTest::newRow("the folder itself") << "/m/Album" << "/m/Album" << true;
        QTest::newRow("a folder given with its slash") << "/m/Album/01.flac" << "/m/Album/" << true;
        // "/m/Album" is the beginning of "/m/Albums/x.flac" as plain text; only a comparison that
        // includes the slash tells the two folders apart.
        QTest::newRow("the slash is part of the prefix") << "/m/Albums/x.flac" << "/m/Album" << false;
        // Disc folders of one album count as one place: CD1 and CD2 differ only in their number.
        // The next rows set the bounds: the file must lie directly in the other disc folder, and
        // the album name must be the same.
        QTest::newRow("the next disc folder beside it") << "/m/Album CD2/01.flac" << "/m/Album CD1" << true;
        QTest::newRow("not deeper inside the next disc") << "/m/Album CD2/extra/01.flac" << "/m/Album CD1" << false;
        QTest::newRow("a disc folder of another album") << "/m/Other CD2/01.flac" << "/m/Album CD1" << false;
        QTest::newRow("case counts") << "/m/album/01.flac" << "/m/Album" << false;
        QTest::newRow("empty path") << "" << "/m/Album" << false;
        // An empty prefix fits any path, so an empty folder has to be refused explicitly or
        // everything would count as inside it.
        QTest::newRow("empty folder") << "/m/Album/01.flac" << "" << false;
    }
    void insideFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        QCOMPARE(scan::isInsideFolder(path, folder), inside);
    }
};

VELMORA_TEST_MAIN(TestFolderWalk)
#include "tst_folderwalk.moc"
