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

} // namespace

class TestSelfTestScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scanModeFillsTheLibraryShownNextTime();
    void scanModeWithoutLibrary();
};

void TestSelfTestScan::scanModeFillsTheLibraryShownNextTime()
{
    test::lib::removeLibraryFiles();
    Settings().clear();
    QCOMPARE(libraryDbPath(), test::childSettingsDir() + "/library.db");
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    QVERIFY(QDir().mkpath(music));

    // The listener chose the folder while it was still empty.
    {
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

void TestSelfTestScan::scanModeWithoutLibrary()
{
    int status = -1;
    QVERIFY(selftest::runGroup(selftest::thirdGroup(), {"velmora", "--scan"}, nullptr, nullptr, &status));
    QCOMPARE(status, selftest::cannotRun);
}

VELMORA_TEST_MAIN(TestSelfTestScan)
#include "tst_selftestscan.moc"
