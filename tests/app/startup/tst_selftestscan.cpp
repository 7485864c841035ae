// --scan: the built program looks over the music folders once and leaves; the library it wrote is
// the one the program shows the next time it starts.
#include "app/startup/selftest.h"
#include "library/dbutil.h"
#include "library/library.h"
#include "app/common/settings.h"
#include "../../support/audiofixtures.h"
#include "../../support/childprogram.h"
#include "../../support/libraryfixture.h"
#include "../../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <sys/stat.h>

using namespace velmora;

namespace {

// Runs the library's first look of the run at once and waits for it, so the test's look is its own.
void settleFirstLook(Library &library)
{
    QSignalSpy settled(&library, &Library::scanSettled);
    library.scanOnceAfterFirstFrame();
    if (library.scanning())
        QVERIFY(settled.wait(120000));
}

// In a fresh home, the listener chooses the music folder while it is still empty, in a library that
// is then closed: the child program's look is the first to read what the test puts there.
void chooseEmptyMusicFolder(const QString &music)
{
    test::lib::removeLibraryFiles();
    Settings().clear();
    QVERIFY(QDir().mkpath(music));
    Library library;
    library.waitForTidy();
    settleFirstLook(library);
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(music);
    QCOMPARE(library.folders(), QStringList{music});
    if (library.scanning())
        QVERIFY(settled.wait(120000));
    QCOMPARE(library.albumCount(), 0);
}

} // namespace

class TestSelfTestScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scanModeFillsTheLibraryShownNextTime();
    void scanModeWithoutLibrary();
    void hostileFilesDoNotHoldTheLook();
};

void TestSelfTestScan::scanModeFillsTheLibraryShownNextTime()
{
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(libraryDbPath(), test::childSettingsDir() + "/library.db");

    QVERIFY(test::makeTaggedFlac(music + "/Nightfall/Blue Hours/01 Dawn.flac", "Blue Hours", "Nightfall", "Dawn"));
    QVERIFY(test::makeTaggedFlac(music + "/Nightfall/Blue Hours/02 Dusk.flac", "Blue Hours", "Nightfall", "Dusk"));
    QVERIFY(test::makeTaggedFlac(music + "/Pair/CD1/01.flac", "Pair", "Two", "One"));
    QVERIFY(test::makeTaggedFlac(music + "/Pair/CD2/01.flac", "Pair", "Two", "Two"));

    test::ChildProgram child;
    child.start({"--scan"});
    QVERIFY(child.finish(300000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString log = child.standardError();
    QVERIFY2(log.contains("[scan] dirs=") && log.contains(" albums=2 "), qPrintable(log.right(2000)));
    QVERIFY(!log.contains("NOTHING WAS SAVED"));

    // The next start shows what the look wrote.
    Library library;
    library.waitForTidy();
    QCOMPARE(library.albumCount(), 2);
    QStringList rows;
    QSqlQuery q(test::lib::gui());
    QVERIFY(q.exec("SELECT title, artist, track_count FROM albums ORDER BY title"));
    while (q.next())
        rows << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString()).arg(q.value(2).toInt());
    QCOMPARE(rows, (QStringList{"Blue Hours|Nightfall|2", "Pair|Two|2"}));
}

// Music names on things that are not files: links to a device, a FIFO, a cue sheet and a sleeve
// that are /dev/zero. Each would block a reader or feed it without end; the look reads past them.
void TestSelfTestScan::hostileFilesDoNotHoldTheLook()
{
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(test::makeTaggedFlac(music + "/Album/01 One.flac", "Album", "Someone", "One"));
    QVERIFY(test::makeTaggedFlac(music + "/Album/02 Two.flac", "Album", "Someone", "Two"));
    const QStringList zeroLinks{"Album/03 Three.mp3", "Album/04 Four.flac", "Album/Album.cue", "Album/cover.jpg",
                                "Links/01 Only.mp3", "Links/02 Only.flac"};
    QVERIFY(QDir().mkpath(music + "/Links"));
    for (const QString &name : zeroLinks)
        QVERIFY2(QFile::link("/dev/zero", music + '/' + name), qPrintable(name));
    for (const QString &name : {QStringLiteral("Album/05 Five.flac"), QStringLiteral("Links/03 Pipe.dsf")})
        QVERIFY(::mkfifo(QFile::encodeName(music + '/' + name).constData(), 0600) == 0);
    // An album held as one file with a sheet that is a device: the sheet is passed over.
    QVERIFY(QDir().mkpath(music + "/Image"));
    QVERIFY(test::makeAudio(music + "/Image/Image.flac", 6));
    QVERIFY(QFile::link("/dev/zero", music + "/Image/Image.cue"));

    test::ChildProgram child;
    child.start({"--scan"});
    QVERIFY2(child.finish(120000), qPrintable(child.standardError().right(2000)));
    const QString log = child.standardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(log.right(2000)));
    QVERIFY2(log.contains("[scan] dirs=") && !log.contains("NOTHING WAS SAVED"), qPrintable(log.right(2000)));

    Library library;
    library.waitForTidy();
    QStringList rows;
    QSqlQuery q(test::lib::gui());
    QVERIFY(q.exec("SELECT title, track_count FROM albums ORDER BY title"));
    while (q.next())
        rows << QStringLiteral("%1|%2").arg(q.value(0).toString()).arg(q.value(1).toInt());
    QCOMPARE(rows, (QStringList{"Album|2", "Image|1"}));
    QStringList paths;
    for (const QVariant &track : library.tracksFor(music + "/Album"))
        paths << QFileInfo(track.toMap().value("path").toString()).fileName();
    QCOMPARE(paths, (QStringList{"01 One.flac", "02 Two.flac"}));
}

void TestSelfTestScan::scanModeWithoutLibrary()
{
    int status = -1;
    QVERIFY(selftest::runGroup(selftest::thirdGroup(), {"velmora", "--scan"}, nullptr, nullptr, &status));
    QCOMPARE(status, selftest::cannotRun);
}

VELMORA_TEST_MAIN(TestSelfTestScan)
#include "tst_selftestscan.moc"
