// The long-lived objects as the program builds and wires them: a drive leaving, coming back and
// turning up at another mount point moves the library's records along while the program runs.
#include "common/platform.h"
#include "common/settings.h"
#include "app/startup/objectgraph.h"
#include "audio/audioengine.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/places/musicfolders.h"
#include "common/loc.h"
#include "../../support/audiofixtures.h"
#include "../../support/libraryfixture.h"
#include "../../support/testmain.h"
#include "../../support/alsafixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtTest/QSignalSpy>

#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace velmora;

namespace {
const QString rootLine = QStringLiteral("21 1 8:1 / / rw,relatime - ext4 /dev/velmora-test-none rw\n");
const QString driveUuid = QStringLiteral("5e1f0a77-d21e-4c0b-9b51-6a7e11a0c0de");
// A block device the machine has, standing for the music drive; the fixture's udev data gives it
// the UUID above.
const QString driveDevice = QStringLiteral("/dev/loop0");

int count(const test::LogCapture &log, const QString &line)
{
    return int(log.matching(line).size());
}
} // namespace

class TestObjectGraph : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void drivesMoveTheRecords();
    void publishesItsObjects();

private:
    // The drive's files live in "disk" while it is unplugged and are moved onto a mount point
    // when it is plugged in; the fixture mount table says so.
    void plugIn(const QString &mountPoint);
    void unplug(const QString &mountPoint);
    void writeMountTable(const QString &mountPoint);
    QString media(const QString &name) const { return m_temp.path() + QStringLiteral("/media/") + name; }

    QTemporaryDir m_temp;
};

void TestObjectGraph::initTestCase()
{
    struct stat st;
    if (::stat(driveDevice.toLocal8Bit().constData(), &st) != 0 || !S_ISBLK(st.st_mode))
        QSKIP("no block device to stand for the music drive");
    QVERIFY(QDir().mkpath(m_temp.filePath("udev")));
    QFile udev(m_temp.filePath(QStringLiteral("udev/b%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev))));
    QVERIFY(udev.open(QIODevice::WriteOnly));
    udev.write(QStringLiteral("E:ID_FS_TYPE=ext4\nE:ID_FS_UUID=%1\n").arg(driveUuid).toUtf8());
    udev.close();
    writeMountTable(QString());
    platform::setMountSources(m_temp.filePath("mountinfo"), m_temp.filePath("udev"), m_temp.filePath("by-uuid"));
    QVERIFY(QDir().mkpath(media("A")));
    QVERIFY(QDir().mkpath(media("B")));
    const QString album = m_temp.filePath("disk/Music/Nightfall/Blue Hours");
    QVERIFY(test::makeTaggedFlac(album + "/01 Dawn.flac", "Blue Hours", "Nightfall", "Dawn"));
    QVERIFY(test::makeTaggedFlac(album + "/02 Dusk.flac", "Blue Hours", "Nightfall", "Dusk"));
}

void TestObjectGraph::writeMountTable(const QString &mountPoint)
{
    QFile f(m_temp.filePath("mountinfo"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(rootLine.toUtf8());
    if (!mountPoint.isEmpty())
        f.write(QStringLiteral("36 21 7:0 / %1 rw,relatime - ext4 %2 rw\n").arg(mountPoint, driveDevice).toUtf8());
}

void TestObjectGraph::plugIn(const QString &mountPoint)
{
    // An empty mount point is where the drive's root goes.
    QVERIFY(QDir(mountPoint).rmdir(mountPoint));
    QVERIFY(QDir().rename(m_temp.filePath("disk"), mountPoint));
    writeMountTable(mountPoint);
}

void TestObjectGraph::unplug(const QString &mountPoint)
{
    QVERIFY(QDir().rename(mountPoint, m_temp.filePath("disk")));
    QVERIFY(QDir().mkpath(mountPoint));
    writeMountTable(QString());
}

void TestObjectGraph::drivesMoveTheRecords()
{
    test::lib::removeLibraryFiles();
    Settings().clear();
    plugIn(media("A"));

    Library library;
    library.waitForTidy();
    library.scanOnceAfterFirstFrame();
    QVERIFY(QTest::qWaitFor([&] { return !library.scanning(); }, 120000));
    library.addFolder(media("A") + "/Music");
    QVERIFY(QTest::qWaitFor([&] { return !library.scanning(); }, 120000));
    QCOMPARE(library.albumCount(), 1);
    QCOMPARE(library.folderKeys().size(), 1);
    const qint64 anchor = loc::anchorIdOf(library.folderKeys().constFirst());
    QVERIFY(anchor > 0);
    QVERIFY(!loc::displacedIds().contains(anchor));

    AudioEngine engine;
    ObjectGraph graph(library, engine, {QStringLiteral("velmora")});
    QSignalSpy changed(&graph.drives, &DriveWatch::drivesChanged);
    QSignalSpy back(&graph.drives, &DriveWatch::folderBack);
    test::LogCapture log;
    // A test asked for while the first one runs comes right after it, and only that one reports.
    graph.drives.check();
    QVERIFY(changed.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!library.musicFolders().driveCheckRunning(), 20000);
    QCOMPARE(back.size(), 0);
    QCOMPARE(count(log, "[loc] drives checked again while running"), 1);

    // Unplugged: the folder is missing, its anchor is displaced and every record stays.
    unplug(media("A"));
    graph.drives.check();
    QVERIFY(changed.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!library.musicFolders().driveCheckRunning(), 20000);
    QCOMPARE(count(log, "[drives] a music folder is not there: " + media("A") + "/Music"), 1);
    QCOMPARE(count(log, "[loc] drives checked again while running"), 2);
    QVERIFY(loc::displacedIds().contains(anchor));
    QCOMPARE(library.albumCount(), 1);
    QCOMPARE(library.folders(), QStringList{media("A") + "/Music"});

    // Plugged in again at the same place: the folder is back, so the library looks again, and the
    // drive check owed meanwhile runs after that look.
    QSignalSpy settled(&library, &Library::scanSettled);
    plugIn(media("A"));
    graph.drives.check();
    QVERIFY(changed.wait(10000));
    QCOMPARE(back.size(), 1);
    QCOMPARE(count(log, "[scan] a music folder came back — looking again"), 1);
    QTRY_VERIFY_WITH_TIMEOUT(settled.size() >= 1, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning() && !library.musicFolders().driveCheckRunning()
                                 && count(log, "[loc] drives checked again while running") == 3,
                             30000);
    QVERIFY(!loc::displacedIds().contains(anchor));
    QCOMPARE(library.albumCount(), 1);

    // Plugged in at another mount point: the anchor follows its drive, the music folder shows its
    // new place and the records go with it.
    unplug(media("A"));
    plugIn(media("B"));
    graph.drives.check();
    QVERIFY(changed.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!library.musicFolders().driveCheckRunning()
                                 && count(log, "[loc] drives checked again while running") == 4,
                             20000);
    QCOMPARE(count(log, QStringLiteral("[loc] drive @%1 moved: %2 → %3 — every record on it follows")
                           .arg(anchor)
                           .arg(media("A"), media("B"))),
             1);
    QCOMPARE(library.placeNote(), QStringLiteral("Your music on A is now on B. Everything moved with it."));
    QCOMPARE(library.folders(), QStringList{media("B") + "/Music"});
    QVERIFY(!loc::displacedIds().contains(anchor));
    QCOMPARE(library.albumCount(), 1);
    const QString dir = test::lib::value("SELECT dir FROM albums").toString();
    QCOMPARE(loc::resolveKey(dir), media("B") + "/Music/Nightfall/Blue Hours");
    QCOMPARE(back.size(), 1);
}

void TestObjectGraph::publishesItsObjects()
{
    test::lib::removeLibraryFiles();
    Settings().clear();
    Library library;
    library.waitForTidy();
    AudioEngine engine;
    ObjectGraph graph(library, engine, {QStringLiteral("velmora"), QStringLiteral("--hidden")});
    QVERIFY(graph.appService.startHidden());
    QCOMPARE(graph.appService.restartArguments, QStringList{QStringLiteral("--hidden")});
    QQmlEngine qml;
    graph.publish(*qml.rootContext());
    QCOMPARE(qml.rootContext()->contextProperty("drives").value<QObject *>(), &graph.drives);
    QCOMPARE(qml.rootContext()->contextProperty("library").value<QObject *>(), &library);
    QCOMPARE(qml.rootContext()->contextProperty("engine").value<QObject *>(), &engine);
    QCOMPARE(qml.rootContext()->contextProperty("appService").value<QObject *>(), &graph.appService);
    QCOMPARE(qml.rootContext()->contextProperty("artNow").value<QObject *>(), &graph.artNow);
    QCOMPARE(qml.rootContext()->contextProperty("crates").value<QObject *>(), &graph.crates);
    QCOMPARE(qml.rootContext()->contextProperty("faces").value<QObject *>(), &graph.faces);
    // A compilation artist's fan arriving reaches the artist tiles through the faces' signal.
    QSignalSpy faces(&graph.faces, &art::Faces::facesReady);
    Q_EMIT graph.crates.facesReady(QStringLiteral(":artists"));
    QCOMPARE(faces.size(), 1);
    QCOMPARE(qml.rootContext()->contextProperty("coverPalette").value<QObject *>(), &graph.coverPalette);
    QCOMPARE(qml.rootContext()->contextProperty("folderArt").value<QObject *>(), &graph.folderArt);

    // The record page asks the library for a record's other pictures: the folder-art object
    // answers, not the stand-in.
    {
        test::LogCapture said;
        QSignalSpy ready(&library, &Library::folderArtReady);
        const QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("velmora-no-such-record"));
        library.folderArtLater(dir);
        QVERIFY2(ready.wait(5000) || ready.size() == 1, "no folder-art answer");
        QCOMPARE(ready.first().at(0).toString(), dir);
        QVERIFY(said.matching(QStringLiteral("[art] stand-in")).isEmpty());
    }

    // Quitting stops the library's background work.
    test::LogCapture log;
    Q_EMIT graph.appService.quitting();
    QCOMPARE(count(log, "[librarian] stopped until the next launch"), 1);
}

VELMORA_TEST_MAIN(TestObjectGraph)
#include "tst_objectgraph.moc"
