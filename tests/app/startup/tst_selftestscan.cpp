// --scan: the built program looks over the music folders once and leaves; the library it wrote is
// the one the program shows the next time it starts.
#include "app/startup/selftest.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/settings.h"
#include "records/currentdatabase.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "../../support/albumdbfixture.h"
#include "../../support/audiofixtures.h"
#include "../../support/childprogram.h"
#include "../../support/libraryfixture.h"
#include "../../support/testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <QtCore/QElapsedTimer>

#include <csignal>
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

// The library file is whole and still holds the album it had before the look.
void checkLibraryWhole(const QString &keptTitle)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "whole");
    db.setDatabaseName(test::childSettingsDir() + "/library.db");
    QVERIFY(db.open());
    {
        QSqlQuery q(db);
        QVERIFY(q.exec("PRAGMA integrity_check"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM albums WHERE title='%1'").arg(keptTitle)));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("whole");
}

QString libraryCell(const QString &sql)
{
    QString value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "cell");
        db.setDatabaseName(test::childSettingsDir() + "/library.db");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("cell");
    return value;
}

const QString albumDbName = QStringLiteral("records-0123456789ab-v1.db");

// An album database that has passed its check, current.
bool installAlbumDb()
{
    const QString albumDb = mb::recordsDir() + '/' + albumDbName;
    if (!QDir().mkpath(mb::recordsDir())
        || !test::makeAlbumDb(albumDb, 0, {"--id-epoch", "0123456789ab", "--data-version", "1"})
        || !mb::adoptPreparedDatabase(albumDb, QString(64, QChar('0'))))
        return false;
    mb::resetCurrentDatabaseCache();
    return mb::currentDatabasePath() == albumDb;
}

void removeAlbumDb()
{
    mb::removeDatabaseFiles(mb::recordsDir() + '/' + albumDbName);
    QFile::remove(mb::currentPointerPath());
    mb::resetCurrentDatabaseCache();
}

// Signs that the process went wrong on its way out, whatever its status says.
const QStringList wrongEnds{"AddressSanitizer", "double free", "free(): ", "Segmentation fault",
                            "invalid QRegularExpression", "runtime error:"};

} // namespace

class TestSelfTestScan : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void scanModeFillsTheLibraryShownNextTime();
    void scanModeWithoutLibrary();
    void hostileFilesDoNotHoldTheLook();
    void scanModeFailsWhenNothingIsSaved();
    void scanModeAsksForOneLook();
    void quitDuringALargeLook();
    void quitSaysWhatBecameOfTheRecords_data();
    void quitSaysWhatBecameOfTheRecords();
    void looksOwnRunFinishesTheShelves();
    void looksOwnRunMakesTheFamilies();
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
    // A look that was saved is told by its own lines; the mode adds none of its own.
    QVERIFY2(!log.contains("--scan:"), qPrintable(log.right(2000)));
    // The blank library's first look built the indexes it wrote without before it ended.
    QVERIFY2(log.contains("indexes of the first look's records built after them"), qPrintable(log.right(2000)));
    const QString indexesSql = "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND tbl_name IN "
                               "('albums','album_genre') ORDER BY name";
    QStringList written;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "written");
        db.setDatabaseName(libraryDbPath());
        QVERIFY(db.open());
        QSqlQuery w(db);
        QVERIFY(w.exec(indexesSql));
        while (w.next())
            written << w.value(0).toString();
        QVERIFY(w.exec("SELECT COUNT(*) FROM meta WHERE key='indexes_aside'") && w.next());
        QCOMPARE(w.value(0).toInt(), 0);
        w.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("written");
    QVERIFY(written.size() > 10);

    // The next start shows what the look wrote.
    Library library;
    library.waitForTidy();
    QCOMPARE(library.albumCount(), 2);
    QCOMPARE(test::lib::rowsOf(indexesSql, {}, QString()), written);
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

void TestSelfTestScan::scanModeFailsWhenNothingIsSaved()
{
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(test::makeTaggedFlac(music + "/Refused/01 One.flac", "Refused", "Someone", "One"));
    {
        // The library takes no new album: the look's write is refused.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "sabotage");
        db.setDatabaseName(test::childSettingsDir() + "/library.db");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TRIGGER refuse BEFORE INSERT ON albums BEGIN SELECT RAISE(ABORT,'refused by the test'); END"));
        db.close();
    }
    QSqlDatabase::removeDatabase("sabotage");

    test::ChildProgram child;
    child.start({"--scan"});
    QVERIFY(child.finish(300000));
    const QString log = child.standardError();
    QVERIFY2(log.contains("— NOT SAVED"), qPrintable(log.right(2000)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == selftest::failed, qPrintable(log.right(2000)));
    QVERIFY(log.contains("--scan: NOT SAVED"));
}

// A look that outlasts the few seconds after which a library opened without a window looks by
// itself: the run's look is that first look, and no second one is asked for behind it.
void TestSelfTestScan::scanModeAsksForOneLook()
{
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(test::makeTaggedFlac(music + "/Slow/01 Slow.flac", "Slow", "Someone", "Slow"));
    QVERIFY(test::makeTaggedFlac(music + "/Slow/02 Quick.flac", "Slow", "Someone", "Quick"));

    const QString preload = QStringLiteral(VELMORA_BINARY_DIR "/tests/velmora_stallopen.so");
    QVERIFY2(QFile::exists(preload), qPrintable(preload));
    test::ChildProgram child;
    child.environment().insert("LD_PRELOAD", preload);
    // The disk takes 6 s to open the first file, twice the library's own wait.
    child.environment().insert("VELMORA_STALL_OPEN", "01 Slow.flac");
    child.environment().insert("VELMORA_STALL_MS", "6000");
    const QString asan = child.environment().value("ASAN_OPTIONS");
    child.environment().insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
    child.start({"--scan"});
    QVERIFY(child.finish(300000));
    const QString log = child.standardError();
    QVERIFY2(log.contains("[stallopen] holding"), qPrintable(log.right(2000)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(log.right(2000)));
    QCOMPARE(log.count("[scan] dirs="), 1);
    QVERIFY2(log.contains(" albums=1 "), qPrintable(log.right(2000)));
    QVERIFY(!log.contains("waits its turn"));
    QVERIFY(!log.contains("STOPPED"));
}

// A look of thousands of files stopped by SIGTERM at many moments: the process ends in order every
// time, never as if the look had passed, and the library file stays whole.
void TestSelfTestScan::quitDuringALargeLook()
{
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    {
        // What the library held before: it must still be there after every stopped look.
        QVERIFY(test::makeTaggedFlac(music + "/Kept/01 Kept.flac", "Kept", "Someone", "Kept"));
        test::ChildProgram first;
        first.start({"--scan"});
        QVERIFY(first.finish(300000));
        QVERIFY2(first.exitCode() == 0, qPrintable(first.standardError().right(2000)));
    }
    // One album folder of many small files, and a few ordinary ones after it.
    const QString sample = temp.path() + "/sample.flac";
    QVERIFY(test::makeTaggedFlac(sample, "Many", "Crowd", "One of many", QString(), 0.05));
    const int many = 20000;
    QVERIFY(QDir().mkpath(music + "/Many"));
    for (int i = 1; i <= many; ++i)
        QVERIFY(QFile::copy(sample, QStringLiteral("%1/Many/%2 Part.flac").arg(music).arg(i, 5, 10, QChar('0'))));
    for (int a = 1; a <= 20; ++a) {
        const QString album = QStringLiteral("%1/Album %2").arg(music).arg(a);
        QVERIFY(QDir().mkpath(album));
        for (int t = 1; t <= 10; ++t)
            QVERIFY(QFile::copy(sample, QStringLiteral("%1/%2 Song.flac").arg(album).arg(t, 2, 10, QChar('0'))));
    }

    // How long a whole look of it takes here, to spread the stops over it. The look is the run's
    // only one: nothing asks a second while it runs.
    QElapsedTimer clock;
    clock.start();
    {
        test::ChildProgram whole;
        whole.start({"--scan"});
        QVERIFY(whole.finish(600000));
        const QString log = whole.standardError();
        QVERIFY2(whole.exitStatus() == QProcess::NormalExit && whole.exitCode() == 0, qPrintable(log.right(2000)));
        QCOMPARE(log.count("[scan] dirs="), 1);
        QVERIFY2(!log.contains("STOPPED") && !log.contains("waits its turn"), qPrintable(log.right(2000)));
    }
    const qint64 lookMs = clock.elapsed();
    checkLibraryWhole("Kept");
    // The next looks read the big folder again: a file comes and goes, so the folder has changed.
    const auto touchMany = [&]() {
        QVERIFY(test::writeFile(music + "/Many/passing.txt", "x"));
        QVERIFY(QFile::remove(music + "/Many/passing.txt"));
    };

    const int stops = 10;
    int cut = 0;
    for (int k = 0; k < stops; ++k) {
        touchMany();
        test::ChildProgram child;
        child.start({"--scan"});
        // From the first pass of the event loop on, the look runs and a signal is the program's
        // to handle. The stops are spread from there to about the end of a whole look.
        QVERIFY2(child.waitUntilRunning(120000), qPrintable(child.standardError().right(1500)));
        const qint64 at = lookMs * k / stops;
        QTest::qWait(int(at));
        child.sendSignal(SIGTERM);
        QVERIFY2(child.finish(120000), qPrintable(QStringLiteral("stop %1 at %2 ms").arg(k).arg(at)));
        const QString log = child.standardError();
        const QString where = QStringLiteral("stop %1 at %2 ms: ").arg(k).arg(at) + log.right(1500);
        QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(where));
        for (const QString &sign : wrongEnds)
            QVERIFY2(!log.contains(sign), qPrintable(where));
        if (log.contains("[quit] το σύστημα ζήτησε κλείσιμο")) {
            // The quit reached the look (however far it had come): never a pass.
            ++cut;
            QVERIFY2(child.exitCode() != 0, qPrintable(where));
            QVERIFY2(log.contains("--scan: STOPPED"), qPrintable(where));
        } else {
            // The look had ended, saved, before the signal came.
            QVERIFY2(log.contains("[scan] dirs=") && !log.contains("— STOPPED") && !log.contains("— NOT SAVED"),
                     qPrintable(where));
            QVERIFY2(child.exitCode() == 0, qPrintable(where));
        }
        checkLibraryWhole("Kept");
        if (QTest::currentTestFailed())
            return;
    }
    qInfo().noquote() << QStringLiteral("%1 of %2 stops came while the look ran (a whole look took %3 ms)")
                             .arg(cut).arg(stops).arg(lookMs);
    // The first stops come early in the look: they cut it.
    QVERIFY(cut >= 1);
}

void TestSelfTestScan::quitSaysWhatBecameOfTheRecords_data()
{
    QTest::addColumn<QString>("stall");
    QTest::addColumn<QString>("stopAt");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("albums");
    // The first file takes 2 s to open while the files are read.
    QTest::newRow("while the files are read")
        << "01 Slow.flac" << "[stallopen] holding" << "nothing of it is saved" << 0;
    // The album database takes 2 s to open, and the look opens it after its records are saved to
    // identify them.
    QTest::newRow("once the records are on the shelf")
        << albumDbName << "records are on the shelf" << "its records were saved before that and are kept" << 1;
}

// SIGTERM before the look has settled: the verdict says what became of its records, as the library
// holds them afterwards.
void TestSelfTestScan::quitSaysWhatBecameOfTheRecords()
{
    QFETCH(QString, stall);
    QFETCH(QString, stopAt);
    QFETCH(QString, said);
    QFETCH(int, albums);
    QVERIFY(installAlbumDb());
    const auto dropDatabase = qScopeGuard(&removeAlbumDb);
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(test::makeTaggedFlac(music + "/Slow/01 Slow.flac", "Slow", "Someone", "Slow"));
    QVERIFY(test::makeTaggedFlac(music + "/Slow/02 Quick.flac", "Slow", "Someone", "Quick"));

    const QString preload = QStringLiteral(VELMORA_BINARY_DIR "/tests/velmora_stallopen.so");
    QVERIFY2(QFile::exists(preload), qPrintable(preload));
    test::ChildProgram child;
    child.environment().insert("LD_PRELOAD", preload);
    child.environment().insert("VELMORA_STALL_OPEN", stall);
    child.environment().insert("VELMORA_STALL_MS", "2000");
    const QString asan = child.environment().value("ASAN_OPTIONS");
    child.environment().insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ':') + "verify_asan_link_order=0");
    child.start({"--scan"});
    QVERIFY2(child.waitForStderr(stopAt, 120000), qPrintable(child.standardError().right(2000)));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish(60000));
    const QString log = child.standardError();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(log.contains("[quit] "), qPrintable(log.right(2000)));
    QVERIFY2(child.exitCode() == selftest::failed, qPrintable(log.right(2000)));
    QVERIFY2(log.contains("--scan: STOPPED — asked to quit before the look ended; " + said), qPrintable(log.right(2000)));
    QCOMPARE(log.count("--scan: "), 1);
    QCOMPARE(libraryCell("SELECT count(*) FROM albums WHERE title='Slow'"), QString::number(albums));
}

namespace {

// Albums on three shelves, each with its genre tag.
void makeThreeShelves(const QString &music)
{
    const struct { const char *folder, *album, *artist, *genre; } albums[] = {
        {"Jazz/Blue Hours", "Blue Hours", "Nightfall", "Jazz"},
        {"Rock/Loud Rooms", "Loud Rooms", "The Amps", "Rock"},
        {"Folk/Green Roads", "Green Roads", "Ailsa Byrne", "Folk"},
    };
    for (const auto &a : albums)
        for (int t = 1; t <= 2; ++t)
            QVERIFY(test::makeTaggedFlac(QStringLiteral("%1/%2/0%3.flac").arg(music, QLatin1String(a.folder)).arg(t),
                                         QLatin1String(a.album), QLatin1String(a.artist),
                                         QStringLiteral("Song %1").arg(t), QLatin1String(a.genre)));
}

} // namespace

// Without an album database, the look itself puts its records under the regions of the library
// and says so: nothing is left for an organise run that a quit right after the look would cut.
void TestSelfTestScan::looksOwnRunFinishesTheShelves()
{
    mb::resetCurrentDatabaseCache();
    QVERIFY(mb::currentDatabasePath().isEmpty() || !QFileInfo::exists(mb::currentDatabasePath()));
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    makeThreeShelves(music);
    if (QTest::currentTestFailed())
        return;
    // A library whose shelves were never put under its regions, as a new one is.
    QCOMPARE(libraryCell("SELECT count(*) FROM meta WHERE key='regions'"), QStringLiteral("1"));
    libraryCell("DELETE FROM meta WHERE key='regions'");
    QCOMPARE(libraryCell("SELECT count(*) FROM meta WHERE key='regions'"), QStringLiteral("0"));

    test::ChildProgram child;
    child.start({"--scan"});
    QVERIFY(child.finish(300000));
    const QString log = child.standardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(log.right(2000)));
    QVERIFY2(!log.contains("the re-shelving did not finish"), qPrintable(log.right(3000)));
    QVERIFY2(libraryCell("SELECT value FROM meta WHERE key='regions'").endsWith("|c2"), qPrintable(log.right(3000)));
    // The look placed them before its summary said it was done.
    const qsizetype placed = log.indexOf("[organise] No region of its own in this library");
    QVERIFY2(placed >= 0 && placed < log.indexOf("[scan] dirs="), qPrintable(log.right(3000)));
    QCOMPARE(libraryCell("SELECT group_concat(genre, ',') FROM (SELECT DISTINCT genre FROM album_genre ORDER BY genre)"),
             QStringLiteral("Folk,Jazz,Rock"));
}

// Three folders of one album that a look identifies stand together as its versions once the look
// has ended, with no organise run after it.
void TestSelfTestScan::looksOwnRunMakesTheFamilies()
{
    QVERIFY(installAlbumDb());
    const auto dropDatabase = qScopeGuard(&removeAlbumDb);
    QTemporaryDir temp;
    const QString music = temp.path() + "/Music";
    chooseEmptyMusicFolder(music);
    if (QTest::currentTestFailed())
        return;
    const QStringList rooms{"Hall", "Kitchen", "Study", "Attic", "Cellar", "Garden"};
    const QStringList versions{"Six Rooms (CD)", "Six Rooms (2018)", "Six Rooms [24-96]"};
    for (const QString &version : versions)
        for (int t = 0; t < rooms.size(); ++t)
            QVERIFY(test::makeTaggedFlac(QStringLiteral("%1/Ines Calder/%2/0%3 %4.flac").arg(music, version).arg(t + 1).arg(rooms.at(t)),
                                         "Six Rooms", "Ines Calder", rooms.at(t), "Folk"));
    makeThreeShelves(music);
    if (QTest::currentTestFailed())
        return;
    // Written a day ago: not a copy still in progress.
    QDirIterator files(music, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
    }

    test::ChildProgram child;
    child.start({"--scan"});
    QVERIFY(child.finish(300000));
    const QString log = child.standardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(log.right(3000)));
    QCOMPARE(libraryCell("SELECT count(*) FROM enrich_album WHERE mb_status='MB_OK'"), QStringLiteral("3"));
    QVERIFY2(libraryCell("SELECT count(*) FROM albums WHERE face=1 AND family_n=3") == QStringLiteral("1"),
             qPrintable(log.right(3000)));
    QCOMPARE(libraryCell("SELECT count(DISTINCT family) FROM albums WHERE family IS NOT NULL"), QStringLiteral("1"));
    QCOMPARE(libraryCell("SELECT count(*) FROM family_dirty"), QStringLiteral("0"));
    QVERIFY2(!log.contains("the re-shelving did not finish"), qPrintable(log.right(3000)));
}

void TestSelfTestScan::scanModeWithoutLibrary()
{
    int status = -1;
    QVERIFY(selftest::runGroup(selftest::thirdGroup(), {"velmora", "--scan"}, nullptr, nullptr, &status));
    QCOMPARE(status, selftest::cannotRun);
}

VELMORA_TEST_MAIN(TestSelfTestScan)
#include "tst_selftestscan.moc"
