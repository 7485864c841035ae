#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/places/musicfolders.h"
#include "common/loc.h"
#include "library/schema/schemaladder.h"
#include "library/scan/look.h"
#include "library/schema/sqltransaction.h"
#include "common/platform.h"
#include "common/settings.h"
#include "logcollector.h"
#include "testmain.h"
#include "withoutdacoverride.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QSignalSpy>

#include <functional>
#include <thread>
#include <memory>

using namespace velmora;

namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// The rows of every ordinary table, to tell whether anything was written.
QString contents(const QString &path)
{
    QString out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "peek");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery master(db);
            master.exec("SELECT name, sql FROM sqlite_master WHERE type='table' AND name NOT LIKE '%fts%' ORDER BY name");
            QStringList tables;
            while (master.next()) {
                tables << master.value(0).toString();
                out += master.value(1).toString() + '\n';
            }
            for (const QString &t : tables) {
                QSqlQuery rows(db);
                rows.exec(QStringLiteral("SELECT * FROM \"%1\" ORDER BY 1").arg(t));
                while (rows.next()) {
                    for (int i = 0; i < rows.record().count(); ++i)
                        out += rows.value(i).toString() + '|';
                    out += '\n';
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("peek");
    return out;
}

QSqlDatabase gui()
{
    return QSqlDatabase::database("velmora", false);
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void newLibraryComesUp();
    void transactionLandsWholeOrNotAtAll();
    void secondWriterWaitsThenGivesUp();
    void contendedWriteTellsTheListener();
    void unreadableFilesAreLeftAlone_data();
    void unreadableFilesAreLeftAlone();
    void newerLibraryIsOnlyShown();
    void readOnlySettingsFolderLosesNothing_data();
    void readOnlySettingsFolderLosesNothing();
    void addFolder_data();
    void addFolder();
    void removeFolderByKeyOrPath();
    void hungFolderHoldsNeitherWindowNorList();
    void tracksAndCorrections();
    void freshStartKeepsCorrections();
    void progressEstimate();
    void unreadableVersionIsNoted();
    void searchKeysFollowTheFolders();
    void launchHealsMarkRecords();
    void launchHealsFindCompilationsAndJointAlbums();
    void folderInfoCountsItsRecords();
    void firstLookStartsOnce();
    void driveCheckAndNames();
    void absentDriveKeepsItsRecords();
    void listeningHistory();
    void mixtapeSwitch();

private:
    QString dbPath() const { return libraryDbPath(); }
    QTemporaryDir m_mountDir;
    QTemporaryDir *m_music = nullptr;
};

void TestLibrary::initTestCase()
{
    // A root file system with no UUID: anchors of folders stand for the folders themselves.
    QFile f(m_mountDir.filePath("mountinfo"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("21 1 8:1 / / rw,relatime - ext4 /dev/velmora-test-none rw\n");
    f.close();
    platform::setMountSources(f.fileName(), m_mountDir.filePath("udev"), m_mountDir.filePath("by-uuid"));
}

void TestLibrary::init()
{
    QFile::remove(dbPath());
    QFile::remove(dbPath() + "-wal");
    QFile::remove(dbPath() + "-shm");
    Settings().clear();
    m_music = new QTemporaryDir;
    loc::setAnchors({});
    flags::albumSearchReady = false;
    flags::trackSearchReady = false;
    flags::folderKeysReady = false;
    flags::libraryFromNewerVersion = false;
}

void TestLibrary::cleanup()
{
    delete m_music;
    m_music = nullptr;
}

void TestLibrary::newLibraryComesUp()
{
    test::LogCollector log;
    auto lib = std::make_unique<Library>();
    lib->waitForTidy();
    QVERIFY(QFileInfo::exists(dbPath()));
    // Made at its last schema at once, not step by step up the ladder.
    QCOMPARE(test::LogCollector::count(QStringLiteral("[db] a new library at schema %1").arg(currentSchemaVersion)), 1);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[db] schema 0→1")), 0);
    {
    QSqlDatabase db = gui();
    QCOMPARE(schemaVersion(db), currentSchemaVersion);
    // The share tables are made beside it.
    for (const char *table : {"share", "share_root", "share_album", "share_invite"})
        QVERIFY2(db.tables().contains(QLatin1String(table)), table);
    QVERIFY(folderKeysReady());
    QVERIFY(!libraryFromNewerVersion());
    QCOMPARE(lib->dbNote(), QString());
    QCOMPARE(metaValue(db, "search_version"), QStringLiteral("9"));
    QSqlQuery q(db);
    QVERIFY(q.exec("PRAGMA journal_mode") && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
    QCOMPARE(lib->albumCount(), 0);
    QVERIFY(!lib->tidying());
    }
    // A second opening finds nothing to do on the window's thread.
    lib.reset();
    auto again = std::make_unique<Library>();
    again->waitForTidy();
    QCOMPARE(again->dbNote(), QString());
    QCOMPARE(schemaVersion(gui()), currentSchemaVersion);
}

void TestLibrary::transactionLandsWholeOrNotAtAll()
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tx");
    db.setDatabaseName(m_music->filePath("tx.db"));
    QVERIFY(db.open());
    QVERIFY(QSqlQuery(db).exec("CREATE TABLE t(k TEXT PRIMARY KEY)"));
    {
        SqlTransaction tx(db, "test: half");
        QVERIFY(tx.begin());
        QVERIFY(execOn(db, "INSERT INTO t VALUES('a')", "test: one"));
        QVERIFY(!execOn(db, "INSERT INTO t VALUES('a')", "test: two")); // the second breaks the key
        // Leaving without a commit rolls the first back too.
    }
    QCOMPARE(scalarOr(db, "SELECT COUNT(*) FROM t", -1), 0);
    {
        SqlTransaction tx(db, "test: whole");
        QVERIFY(tx.begin());
        QVERIFY(!tx.begin()); // a second begin is refused and the first stays open
        QVERIFY(execOn(db, "INSERT INTO t VALUES('a')", "test: one"));
        QVERIFY(execOn(db, "INSERT INTO t VALUES('b')", "test: two"));
        QVERIFY(tx.commit());
        QVERIFY(!tx.commit());
    }
    QCOMPARE(scalarOr(db, "SELECT COUNT(*) FROM t", -1), 2);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("tx");
}

void TestLibrary::secondWriterWaitsThenGivesUp()
{
    const QString path = m_music->filePath("two.db");
    {
        QSqlDatabase a = QSqlDatabase::addDatabase("QSQLITE", "a");
        a.setDatabaseName(path);
        QVERIFY(a.open());
        QSqlDatabase b = QSqlDatabase::addDatabase("QSQLITE", "b");
        b.setDatabaseName(path);
        QVERIFY(b.open());
        QVERIFY(QSqlQuery(b).exec("PRAGMA busy_timeout=50"));
        QVERIFY(QSqlQuery(a).exec("CREATE TABLE t(x)"));
        SqlTransaction first(a, "first");
        QVERIFY(first.begin());
        QVERIFY(execOn(a, "INSERT INTO t VALUES(1)", "first: row"));
        {
            SqlTransaction second(b, "second");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[db\\] second failed: database is locked"));
            QVERIFY(!second.begin());
            QVERIFY(!second.commit());
        }
        QVERIFY(first.commit());
        QCOMPARE(scalarOr(b, "SELECT COUNT(*) FROM t", -1), 1);
    }
    QSqlDatabase::removeDatabase("a");
    QSqlDatabase::removeDatabase("b");
}

void TestLibrary::contendedWriteTellsTheListener()
{
    auto lib = std::make_unique<Library>();
    lib->waitForTidy();
    QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
    other.setDatabaseName(dbPath());
    QVERIFY(other.open());
    {
        SqlTransaction hold(other, "holder");
        QVERIFY(hold.begin());
        QVERIFY(execOn(other, "INSERT INTO meta(key,value) VALUES('holder','1')", "holder: row"));
        QVERIFY(QSqlQuery(gui()).exec("PRAGMA busy_timeout=100"));
        QSignalSpy failed(lib.get(), &Library::saveFailed);
        const QString folder = m_music->path();
        lib->addFolder(folder);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(),
                 QStringLiteral("Not saved: the new music folder. The library was busy. Please try again in a moment."));
        QCOMPARE(lib->folders(), QStringList());
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase("other");
}

void TestLibrary::unreadableFilesAreLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a file that is not a database") << "text";
    QTest::newRow("a library cut short") << "truncated";
    QTest::newRow("a header overwritten") << "header";
}

void TestLibrary::unreadableFilesAreLeftAlone()
{
    QFETCH(QString, kind);
    if (kind == "text") {
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("these are my notes, not a database\n");
    } else {
        {
            Library lib;
            lib.waitForTidy();
            QSqlQuery q(gui());
            QVERIFY(q.exec("BEGIN"));
            for (int i = 0; i < 400; ++i) {
                q.prepare("INSERT INTO albums(dir, mtime, title, tracklist) VALUES(?, 1, ?, ?)");
                q.addBindValue(QStringLiteral("@1/album %1").arg(i));
                q.addBindValue(QString(200, QChar('x')));
                q.addBindValue(QString(800, QChar('y')));
                QVERIFY(q.exec());
            }
            QVERIFY(q.exec("COMMIT"));
        }
        QFile f(dbPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        if (kind == "truncated") {
            QVERIFY(f.resize(f.size() / 2));
        } else {
            f.seek(0);
            f.write(QByteArray(100, '\x5a'));
        }
    }
    const QByteArray before = fileHash(dbPath());
    QVERIFY(!before.isEmpty());
    {
        Library lib;
        lib.waitForTidy();
        QVERIFY2(lib.dbNote().startsWith("Velmora could not read its library ("), qPrintable(lib.dbNote()));
        QVERIFY(!folderKeysReady());
        QCOMPARE(lib.albumCount(), 0);
        QCOMPARE(lib.freshStart(), QStringLiteral("the library database is not open"));
        QCOMPARE(lib.setAlbumTags("@1/album 1", "t", "a", "g"), QStringLiteral("The library database is not open."));
        QVERIFY(lib.tracksFor("@1/album 1").isEmpty());
    }
    QCOMPARE(fileHash(dbPath()), before);
}

void TestLibrary::newerLibraryIsOnlyShown()
{
    {
        Library lib;
        lib.waitForTidy();
        QSqlQuery q(gui());
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title, genre) VALUES('@1/a', 1, 'A', 'Jazz')"));
        QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES('@1/a','Jazz',1000,1,'tag',NULL)"));
        QVERIFY(q.exec("UPDATE meta SET value='61' WHERE key='schema_version'"));
        QVERIFY(q.exec("DELETE FROM meta WHERE key='search_version'"));
    }
    const QString before = contents(dbPath());
    {
        Library lib;
        lib.waitForTidy();
        QVERIFY(libraryFromNewerVersion());
        QCOMPARE(lib.dbNote(), QStringLiteral("This library was set up by a newer Velmora. This one can show it but will not "
                                              "read in or remove anything; open the newer Velmora to go on."));
        QCOMPARE(lib.albumCount(), 1);
    }
    QCOMPARE(contents(dbPath()), before);
}

void TestLibrary::readOnlySettingsFolderLosesNothing_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("a library made before") << true;
    QTest::newRow("no library yet") << false;
}

// The settings folder refuses new files (a full disk or a folder made read-only by hand): the
// listener is told in the window, and what was kept before stays as it was.
void TestLibrary::readOnlySettingsFolderLosesNothing()
{
    QFETCH(bool, existing);
    const QString folder = settingsDir();
    const QString playlistsPath = folder + "/playlists.json";
    QFile::remove(playlistsPath);
    if (existing) {
        Library lib;
        lib.waitForTidy();
        QSqlQuery q(gui());
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title, artist, tracklist) VALUES('@1/a', 1, 'A', 'B', '[]')"));
        QCOMPARE(lib.setAlbumTags("@1/a", "Kept title", "B", "Jazz"), QString());
        lib.createPlaylist("Kept");
    } else {
        QVERIFY(QDir().mkpath(folder));
    }
    const QByteArray dbBefore = fileHash(dbPath());
    const QByteArray playlistsBefore = fileHash(playlistsPath);
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // The folder takes files again however this test ends, so the next tests find it usable.
    const std::unique_ptr<void, std::function<void(void *)>> writableAgain(this, [folder](void *) {
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
    QString note;
    {
        test::WithoutDacOverride rootless;
        if (!rootless.active())
            QSKIP("the file permission capabilities could not be lowered");
        Library lib;
        lib.waitForTidy();
        QCoreApplication::processEvents();
        note = lib.dbNote();
        // The playlists are still shown; a change lives in memory only, the file stays as it was.
        QCOMPARE(lib.playlistIndex("Kept"), existing ? 0 : -1);
        lib.createPlaylist("New");
        QVERIFY(lib.playlistIndex("New") >= 0);
        QCOMPARE(lib.setAlbumTags("@1/a", "Lost title", "B", "Jazz"), QStringLiteral("The library database is not open."));
    }
    QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QCOMPARE(note, QStringLiteral("Velmora cannot write in its settings folder (%1), so the library cannot be opened. Nothing "
                                  "has been lost; make the folder writable again and restart Velmora.").arg(folder));
    QCOMPARE(fileHash(dbPath()), dbBefore);
    QCOMPARE(fileHash(playlistsPath), playlistsBefore);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter("probe"), QStringList());
    if (existing) {
        // Once the folder takes files again, the correction made before is there.
        Library lib;
        lib.waitForTidy();
        QCOMPARE(lib.dbNote(), QString());
        QCOMPARE(lib.albumByDir("@1/a").value("title").toString(), QStringLiteral("Kept title"));
        QCOMPARE(lib.playlistIndex("Kept"), 0);
    }
}

void TestLibrary::addFolder_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("message");
    QTest::newRow("a first folder") << QStringList{} << "Music" << QStringList{"Music"} << "";
    QTest::newRow("inside a listed folder") << QStringList{"Music"} << "Music/Jazz" << QStringList{"Music"}
                                            << "That folder is already inside %1.";
    QTest::newRow("containing two listed folders") << QStringList{"Music/Jazz", "Other", "Music/Rock"} << "Music"
                                                   << QStringList{"Other", "Music"} << "";
    QTest::newRow("the whole disk") << QStringList{} << "/" << QStringList{} << "That is the whole disk. Choose the folder your music is in.";
    QTest::newRow("the same path again") << QStringList{"Music"} << "Music/" << QStringList{"Music"} << "";
    QTest::newRow("the same folder through a link") << QStringList{"Music"} << "Link" << QStringList{"Music"} << "";
}

void TestLibrary::addFolder()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, added);
    QFETCH(QStringList, after);
    QFETCH(QString, message);
    const QString base = m_music->path() + '/';
    for (const char *d : {"Music/Jazz", "Music/Rock", "Other"})
        QVERIFY(QDir().mkpath(base + d));
    QVERIFY(QFile::link(base + "Music", base + "Link"));
    Library lib;
    lib.waitForTidy();
    for (const QString &e : existing)
        lib.addFolder(base + e);
    QSignalSpy failed(&lib, &Library::saveFailed);
    lib.addFolder(added.startsWith('/') ? added : base + added);
    QStringList expected;
    for (const QString &a : after)
        expected << base + a;
    QCOMPARE(lib.folders(), expected);
    if (message.isEmpty()) {
        QCOMPARE(failed.size(), 0);
    } else {
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), message.contains("%1") ? message.arg(base + "Music") : message);
    }
    // What the list holds is what the settings and table root hold, in the same order.
    QCOMPARE(Settings().value("library/folders").toStringList(), expected);
    QSqlQuery q(gui());
    QVERIFY(q.exec("SELECT dir FROM root ORDER BY pos"));
    QStringList stored;
    while (q.next())
        stored << loc::full(q.value(0).toString());
    QCOMPARE(stored, expected);
    QCOMPARE(lib.folderKeys().size(), expected.size());
    for (const QString &k : lib.folderKeys())
        QVERIFY2(loc::isKey(k), qPrintable(k));
}

void TestLibrary::removeFolderByKeyOrPath()
{
    const QString a = m_music->path() + "/A";
    const QString b = m_music->path() + "/B";
    QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
    Library lib;
    lib.waitForTidy();
    lib.addFolder(a);
    lib.addFolder(b);
    const int looks = lib.look().lookRequests();
    lib.removeFolder(a + "/"); // a path must match exactly
    QCOMPARE(lib.folders().size(), 2);
    QCOMPARE(lib.look().lookRequests(), looks);
    lib.removeFolder(lib.folderKeys().at(0));
    QCOMPARE(lib.folders(), QStringList{b});
    QCOMPARE(lib.look().lookRequests(), looks + 1);
    lib.removeFolder(b);
    QVERIFY(lib.folders().isEmpty());
    QCOMPARE(Settings().value("library/folders").toStringList(), QStringList());
}

void TestLibrary::hungFolderHoldsNeitherWindowNorList()
{
    const QString hung = m_music->path() + "/Network";
    const QString added = m_music->path() + "/Local";
    QVERIFY(QDir().mkpath(hung) && QDir().mkpath(added));
    Library lib;
    lib.waitForTidy();
    lib.addFolder(hung);
    QCOMPARE(lib.folders(), QStringList{hung});

    // The listed folder sits on a mount that does not answer until the test lets it.
    struct Disk
    {
        QSemaphore answer;
        std::atomic<bool> asked{false};
        std::atomic<bool> onWindowThread{false};
        std::atomic<bool> listFree{false};
        std::atomic<bool> answered{false};
    };
    auto disk = std::make_shared<Disk>();
    QThread *guiThread = QThread::currentThread();
    Library *library = &lib;
    velmora::places::MusicFolders::setCanonicalPathProbe([disk, hung, guiThread, library](const QString &path) {
        if (path != hung)
            return QFileInfo(path).canonicalFilePath();
        disk->asked = true;
        disk->onWindowThread = QThread::currentThread() == guiThread;
        // A look reads the folder list meanwhile; it must not wait for this disk.
        auto read = std::make_shared<std::atomic<bool>>(false);
        std::thread([library, read] {
            library->folders();
            *read = true;
        }).detach();
        for (int i = 0; i < 200 && !*read; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        disk->listFree = read->load();
        disk->answer.tryAcquire(1, 8000);
        disk->answered = true;
        return QFileInfo(path).canonicalFilePath();
    });
    lib.addFolder(added);
    const bool answeredBeforeReturn = disk->answered;
    disk->answer.release();
    QTRY_VERIFY_WITH_TIMEOUT(disk->answered, 15000);
    velmora::places::MusicFolders::setCanonicalPathProbe({});

    QVERIFY(disk->asked);
    QVERIFY2(!disk->onWindowThread, "the window's thread asked the hung disk itself");
    QVERIFY2(disk->listFree, "the folder list stayed locked while the hung disk was asked");
    QVERIFY2(!answeredBeforeReturn, "adding the folder waited for the hung disk");
    QCOMPARE(lib.folders(), (QStringList{hung, added}));
}

void TestLibrary::tracksAndCorrections()
{
    const QString root = m_music->path() + "/Music";
    QVERIFY(QDir().mkpath(root + "/Blue Train/FLAC"));
    Library lib;
    lib.waitForTidy();
    lib.addFolder(root);
    const QString key = lib.folderKeys().at(0) + "/Blue Train/FLAC";
    QSqlQuery q(gui());
    q.prepare("INSERT INTO albums(dir, mtime, title, artist, shelf_artist, tracklist) VALUES(?, 1, 'Old', 'Someone', ?, ?)");
    q.addBindValue(key);
    q.addBindValue(QString());
    q.addBindValue(R"([{"path":"01.flac","title":"One"},{"path":"@77/else.flac","title":"Two"},{"title":"Three"}])");
    QVERIFY(q.exec());
    const QVariantList byKey = lib.tracksFor(key);
    QCOMPARE(byKey, lib.tracksFor(root + "/Blue Train/FLAC"));
    QCOMPARE(byKey.size(), 3);
    QCOMPARE(byKey.at(0).toMap().value("path").toString(), root + "/Blue Train/FLAC/01.flac");
    QCOMPARE(byKey.at(1).toMap().value("path").toString(), QString()); // no anchor 77: nothing to open
    QVERIFY(!byKey.at(2).toMap().contains("path"));
    QVERIFY(lib.tracksFor(root + "/Elsewhere").isEmpty());

    QSignalSpy shelves(&lib, &Library::shelvesChanged);
    QCOMPARE(lib.setAlbumTags(key, "  Blue Train ", " John Coltrane  ", "  "), QString());
    QCOMPARE(shelves.size(), 1);
    QVERIFY(q.exec("SELECT title, artist, artist_search, search, genre FROM albums"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("Blue Train"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("John Coltrane"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("john coltrane"));
    // The format folder names no album and stays out of the search text.
    QCOMPARE(q.value(3).toString(), QStringLiteral("blue train john coltrane blue train"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("Unspecified"));
    q.finish();
    QCOMPARE(scalarOr(gui(), "SELECT COUNT(*) FROM overrides WHERE track_index=-1 AND genre='' AND source IS NULL", -1), 1);
    // The scan commit's renaming keeps the search text in step with the names.
    bool ok = true;
    QSqlDatabase db = gui();
    updateAlbumNames(lib, db, key, "Giant Steps", "John Coltrane", &ok);
    QVERIFY(ok);
    QCOMPARE(scalarOr(gui(), "SELECT search='giant steps john coltrane blue train' FROM albums", -1), 1);
    // Saved again: still one row of the listener's.
    QCOMPARE(lib.setAlbumTags(key, "Blue Train", "John Coltrane", ""), QString());
    QCOMPARE(scalarOr(gui(), "SELECT COUNT(*) FROM overrides", -1), 1);
    QCOMPARE(lib.setAlbumTags(root + "/Gone", "x", "y", ""), QStringLiteral("That album is no longer in the library."));
}

void TestLibrary::freshStartKeepsCorrections()
{
    Library lib;
    lib.waitForTidy();
    QSqlQuery q(gui());
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime) VALUES('@1/a', 1), ('@1/b', 1)"));
    QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, title, updated_at) VALUES('@1/a', -1, 'Mine', 1)"));
    lib.recountAlbums();
    QCOMPARE(lib.albumCount(), 2);
    const QString text = lib.freshStart();
    QVERIFY2(text.startsWith("Cleared 2 albums and everything derived from them. Kept 1 tag corrections and 0 backups"), qPrintable(text));
    QCOMPARE(lib.albumCount(), 0);
    QCOMPARE(scalarOr(gui(), "SELECT COUNT(*) FROM overrides", -1), 1);
    QVERIFY(!metaHas(gui(), "schema_version"));
}

void TestLibrary::progressEstimate()
{
    Library lib;
    lib.waitForTidy();
    lib.setProgress("works", 0, 100, -1);
    QCOMPARE(lib.scanEtaSec(), -1);
    lib.setProgress("works", 8, 100, -1); // too soon: the phase began less than 5 s ago
    QCOMPARE(lib.scanEtaSec(), -1);
    lib.setProgress("albums", 8, 100, -1);
    QCOMPARE(lib.scanEtaSec(), -1);
    lib.setProgress("covers", 3, 10, 42); // a caller's own estimate is kept
    QCOMPARE(lib.scanEtaSec(), 42);
    QCOMPARE(lib.scanDone(), 3);
    QCOMPARE(lib.scanTotal(), 10);
    QSignalSpy progress(&lib, &Library::scanProgressChanged);
    QVERIFY(progress.wait(2000));
    QCOMPARE(lib.scanPhase(), QStringLiteral("covers"));
}

void TestLibrary::unreadableVersionIsNoted()
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "seed");
        db.setDatabaseName(dbPath());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec("CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)"));
        QVERIFY(QSqlQuery(db).exec("INSERT INTO meta VALUES('schema_version','abc')"));
        db.close();
    }
    QSqlDatabase::removeDatabase("seed");
    Library lib;
    lib.waitForTidy();
    QCoreApplication::processEvents(); // the tidy pass hands its note over through the event loop
    QCOMPARE(lib.dbNote(), QStringLiteral("The library could not be prepared (the library's version could not be read). Nothing "
                                          "has been lost; it will be tried again the next time Velmora opens."));
    QCOMPARE(metaValue(gui(), "schema_version"), QStringLiteral("abc"));
}

void TestLibrary::searchKeysFollowTheFolders()
{
    const QString a = m_music->path() + "/A";
    QVERIFY(QDir().mkpath(a + "/Band/Record"));
    {
        Library lib;
        lib.waitForTidy();
        lib.addFolder(a);
        QSqlQuery q(gui());
        q.prepare("INSERT INTO albums(dir, mtime, title, artist, shelf_artist) VALUES(?, 1, 'Record', 'The Band', ?)");
        q.addBindValue(lib.folderKeys().at(0) + "/Band/Record");
        q.addBindValue(QString());
        QVERIFY(q.exec());
        QVERIFY(q.exec("INSERT OR REPLACE INTO meta(key,value) VALUES('fts_version','2'),('track_version','4')"));
    }
    {
        // The music folders changed since the keys were made: every key is made again and the
        // full-text index is owed to the next scan.
        Library lib;
        lib.waitForTidy();
        QVERIFY(!albumSearchReady());
        QSqlQuery q(gui());
        QVERIFY(q.exec("SELECT search, artist_search FROM albums"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("record the band band record"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("band"));
        q.finish();
        QVERIFY(!metaHas(gui(), "fts_version"));
        QVERIFY(q.exec("INSERT OR REPLACE INTO meta(key,value) VALUES('fts_version','2')")); // as the scan commit does
    }
    {
        Library lib;
        lib.waitForTidy();
        QVERIFY(albumSearchReady());
        QVERIFY(trackSearchReady());
        QVERIFY(QDir().mkpath(m_music->path() + "/B"));
        lib.addFolder(m_music->path() + "/B");
    }
    Library lib;
    lib.waitForTidy();
    QVERIFY(!albumSearchReady());
    QCOMPARE(metaValue(gui(), "search_version"), QStringLiteral("9"));
}

void TestLibrary::launchHealsMarkRecords()
{
    {
        Library lib;
        lib.waitForTidy();
        QSqlQuery q(gui());
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime, artist, cover) VALUES"
                       "('@1/Box/CD2', 5, 'X', '@1/Box/CD1.jpg'),"   // shows another CD's sleeve
                       "('@1/Box/CD3', 5, 'X', '@1/Box/folder.jpg'),"      // a sleeve naming no disc
                       "('@1/Junk', 5, 'Y', NULL),"
                       "('@1/Mine', 5, 'Z', NULL)"));
        QVERIFY(q.exec("INSERT INTO album_genre(dir, genre, share, top, source, raw) VALUES"
                       "('@1/Junk', 'Other', 1000, 1, 'tag', 'Other'), ('@1/Junk', 'Y', 1000, 0, 'vote', 'Y')"));
        QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, genre, updated_at) VALUES('@1/Mine', -1, 'Jazz', 1)"));
        QVERIFY(q.exec("DELETE FROM meta WHERE key IN ('nothing_genre_v2','box_disc_cover_v1')"));
    }
    Library lib;
    lib.waitForTidy();
    QSqlQuery q(gui());
    QVERIFY(q.exec("SELECT dir FROM albums WHERE mtime=0 ORDER BY dir"));
    QStringList marked;
    while (q.next())
        marked << q.value(0).toString();
    QCOMPARE(marked, (QStringList{"@1/Box/CD2", "@1/Junk"}));
    q.finish();
    QCOMPARE(scalarOr(gui(), "SELECT COUNT(*) FROM album_genre WHERE dir='@1/Mine' AND genre='Jazz' AND top=1", -1), 1);
    QCOMPARE(metaValue(gui(), "box_disc_cover_v1"), QStringLiteral("1"));
    QCOMPARE(metaValue(gui(), "nothing_genre_v2"), QStringLiteral("1"));
}

// A tracklist of the given track artists, as the scan stores it.
static QString tracklistOf(const QStringList &artists)
{
    QJsonArray tracks;
    for (int i = 0; i < artists.size(); ++i)
        tracks.append(QJsonObject{{"title", QStringLiteral("Song %1").arg(i + 1)}, {"artist", artists.at(i)}});
    return QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact));
}

void TestLibrary::launchHealsFindCompilationsAndJointAlbums()
{
    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve << QStringLiteral("Singer %1").arg(i);
    QStringList duo;
    for (int i = 0; i < 8; ++i)
        duo << (i % 2 ? "Beta" : "");
    const auto addAlbum = [](const QString &dir, const QString &artist, const QStringList &trackArtists, int mixtape) {
        QSqlQuery q(gui());
        q.prepare("INSERT INTO albums(dir, mtime, artist, track_count, tracklist, mixtape) VALUES(?, 5, ?, ?, ?, ?)");
        q.addBindValue(dir);
        q.addBindValue(artist);
        q.addBindValue(trackArtists.size());
        q.addBindValue(tracklistOf(trackArtists));
        q.addBindValue(mixtape);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    };
    {
        Library lib;
        lib.waitForTidy();
        addAlbum("@1/Filed under the first singer", "Singer 1", twelve, 0);
        addAlbum("@1/Two artists", "Alpha", duo, 0);                    // empty artists stand for the album's
        addAlbum("@1/Credited to various", "Various Artists", twelve, 0);
        addAlbum("@1/Identified", "Singer 1", twelve, 0);
        addAlbum("@1/A mixtape", "Singer 1", twelve, 1);
        addAlbum("@1/Joint", "Alpha feat. Beta", QStringList{"Alpha feat. Beta"}, 0);
        QSqlQuery q(gui());
        QVERIFY(q.exec("INSERT INTO enrich_album(dir, mb_status) VALUES('@1/Identified', 'MB_OK')"));
        QVERIFY(q.exec("DELETE FROM meta WHERE key='compilation_artist_v1'"));
        QVERIFY(q.exec("DELETE FROM album_artist"));
    }
    const auto marked = []() {
        QSqlQuery q(gui());
        q.exec("SELECT dir FROM albums WHERE mtime=0 ORDER BY dir");
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    };
    {
        Library lib;
        const int before = lib.markTick();
        QSignalSpy shelves(&lib, &Library::shelvesChanged);
        lib.waitForTidy();
        QCOMPARE(marked(), QStringList{"@1/Filed under the first singer"});
        QCOMPARE(metaValue(gui(), "compilation_artist_v1"), QStringLiteral("1"));
        // The joint album stands under both of its artists, and the views are told.
        QSqlQuery q(gui());
        QVERIFY(q.exec("SELECT akey, name FROM album_artist WHERE dir='@1/Joint' ORDER BY akey"));
        QStringList placed;
        while (q.next())
            placed << q.value(0).toString() + '=' + q.value(1).toString();
        QCOMPARE(placed, (QStringList{"alpha=Alpha", "beta=Beta"}));
        QTRY_VERIFY(lib.markTick() > before);
        QVERIFY(shelves.size() >= 1);
        QVERIFY(q.exec("UPDATE albums SET mtime=5"));
    }
    // Both are done once: the next launch marks nothing and leaves the shelves' marks alone.
    Library lib;
    const int before = lib.markTick();
    lib.waitForTidy();
    QCoreApplication::processEvents();
    QCOMPARE(marked(), QStringList());
    QCOMPARE(lib.markTick(), before);
    QCOMPARE(scalarOr(gui(), "SELECT COUNT(*) FROM album_artist", -1), 2);
}

void TestLibrary::folderInfoCountsItsRecords()
{
    const QString a = m_music->path() + "/A";
    QVERIFY(QDir().mkpath(a));
    Library lib;
    lib.waitForTidy();
    lib.addFolder(a);
    const QString key = lib.folderKeys().at(0);
    QSqlQuery q(gui());
    q.prepare("INSERT INTO albums(dir, mtime) VALUES(?, 1), (?, 1), (?, 1)");
    q.addBindValue(key + "/x");
    q.addBindValue(key + "/y/z");
    q.addBindValue(key + "0/not-mine"); // another anchor whose number begins with the same digits
    QVERIFY(q.exec());
    QVERIFY(q.exec(QStringLiteral("UPDATE anchor SET label='Blue drive' WHERE id=%1").arg(loc::anchorIdOf(key))));
    const QVariantMap byKey = lib.folderInfo(key);
    QCOMPARE(byKey.value("albums").toInt(), 2);
    QCOMPARE(byKey.value("connected").toBool(), true);
    QCOMPARE(byKey.value("disk").toString(), QStringLiteral("Blue drive"));
    QCOMPARE(lib.folderInfo(a + "/").value("albums").toInt(), 2);
    QVERIFY(!lib.folderInfo(key).contains("held"));
}

void TestLibrary::firstLookStartsOnce()
{
    {
        Library::setFirstLookFallbackMs(3000);
        Library lib;
        Library::setFirstLookFallbackMs(-1);
        lib.waitForTidy();
        QCOMPARE(lib.look().lookRequests(), 0);
        lib.scanOnceAfterFirstFrame();
        lib.scanOnceAfterFirstFrame();
        QCOMPARE(lib.look().lookRequests(), 1);
        QTest::qWait(3300); // the 3-second timer finds the first look already asked for
        QCOMPARE(lib.look().lookRequests(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!lib.scanning(), 60000);
    }
    // Without a first frame the library looks by itself after three seconds.
    Library::setFirstLookFallbackMs(3000);
    Library unseen;
    Library::setFirstLookFallbackMs(-1);
    unseen.waitForTidy();
    QCOMPARE(unseen.look().lookRequests(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(unseen.look().lookRequests(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!unseen.scanning(), 60000);
}

void TestLibrary::driveCheckAndNames()
{
    const QString a = m_music->path() + "/A";
    QVERIFY(QDir().mkpath(a));
    Library lib;
    lib.waitForTidy();
    QSignalSpy settled(&lib, &Library::scanSettled);
    lib.addFolder(a);
    // The drive check waits for the look that adding a folder asks for.
    QVERIFY2(QTest::qWaitFor([&]() { return !lib.scanning(); }, 120000), // the look and the owed count after it
             "the look that adding the folder asked for did not end within two minutes");
    QSignalSpy folders(&lib, &Library::foldersChanged);
    lib.musicFolders().refreshDrives();
    QVERIFY(lib.musicFolders().driveCheckRunning());
    QSignalSpy failed(&lib, &Library::saveFailed);
    lib.addFolder(m_music->path()); // refused while the drives are checked
    QCOMPARE(failed.size(), 1);
    QTRY_VERIFY(!lib.musicFolders().driveCheckRunning());
    QVERIFY(folders.size() >= 1);
    QCOMPARE(lib.folders(), QStringList{a});

    const QString key = lib.folderKeys().at(0);
    lib.musicFolders().nameDrives({{key, "Blue drive"}, {"@0/x", "ignored"}});
    QCOMPARE(lib.folderInfo(key).value("disk").toString(), QStringLiteral("Blue drive"));
}

void TestLibrary::absentDriveKeepsItsRecords()
{
    {
        Library lib;
        lib.waitForTidy();
        QSqlQuery q(gui());
        QVERIFY(q.exec("INSERT INTO anchor(id, uuid, inner, at) VALUES(50, 'GONE-UUID', '', '/media/u/Gone')"));
        QVERIFY(q.exec("INSERT INTO root(dir, pos) VALUES('@50', 0)"));
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime, title, tracklist) VALUES('@50/Band/Record', 1, 'Record', '[]')"));
        QVERIFY(q.exec("INSERT INTO overrides(dir, track_index, title, updated_at) VALUES('@50/Band/Record', -1, 'Mine', 1)"));
    }
    // The drive is not plugged in at the next opening: its folder, records and corrections wait.
    Library lib;
    lib.waitForTidy();
    QCoreApplication::processEvents();
    QCOMPARE(lib.folderKeys(), QStringList{"@50"});
    QCOMPARE(lib.albumCount(), 1);
    QCOMPARE(scalarOr(gui(), "SELECT COUNT(*) FROM overrides WHERE dir='@50/Band/Record'", -1), 1);
    QSqlQuery at(gui());
    QVERIFY(at.exec("SELECT at FROM anchor WHERE id=50") && at.next());
    QCOMPARE(at.value(0).toString(), QStringLiteral("/media/u/Gone"));
    QCOMPARE(lib.placeNote(), QString());
}

void TestLibrary::listeningHistory()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Two spellings of one artist: the newest time stands for both.
    Settings().setValue("history/artists", QStringLiteral("{\"The Lanterns\":%1,\"lanterns\":%2,\"...\":5}")
                                               .arg(now - 10 * 86400000LL).arg(now - 3 * 86400000LL));
    {
        Library lib;
        lib.waitForTidy();
        QVERIFY(lib.artistRecent("Lanterns", 4));
        QVERIFY(!lib.artistRecent("Lanterns", 2));
        QVERIFY(!lib.artistRecent("Nobody", 1000));
        QSqlQuery q(gui());
        QVERIFY(q.exec("INSERT INTO albums(dir, mtime, artist_search) VALUES('@1/x', 1, 'glass choir')"));
        QSignalSpy tick(&lib, &Library::recencyChanged);
        lib.notePlayed("Tin Roof", "Jazz", "@1/x");
        QCOMPARE(tick.size(), 1);
        QCOMPARE(lib.historyTick(), 1);
        // A day's window: a window of 0 days holds only the very same millisecond.
        QVERIFY(lib.artistRecent("The Tin Roof", 1));
        QVERIFY(lib.artistRecent("Glass Choir", 1)); // the album's artist counts as heard too
        QVERIFY(lib.genreRecent("Jazz", 1));
        QVERIFY(!lib.genreRecent("jazz", 1));
    } // leaving saves what the timer had not saved yet
    const QJsonObject artists = QJsonDocument::fromJson(Settings().value("history/artists").toString().toUtf8()).object();
    QVERIFY(artists.contains("tin roof"));
    QVERIFY(artists.contains("glass choir"));
    QVERIFY(!Settings().value("history/genres").toString().contains(' '));
    Library again;
    again.waitForTidy();
    QVERIFY(again.genreRecent("Jazz", 1));
}

void TestLibrary::mixtapeSwitch()
{
    Library lib;
    lib.waitForTidy();
    QSqlQuery q(gui());
    QVERIFY(q.exec("INSERT INTO albums(dir, mtime, mixtape) VALUES('@1/mix', 77, 1)"));
    QVERIFY(lib.isMixtape("@1/mix"));
    QVERIFY(!lib.isMixtape("@1/none"));
    const int looks = lib.look().lookRequests();
    QVERIFY(lib.setMixtape("@1/mix", false));
    QCOMPARE(lib.look().lookRequests(), looks + 1);
    QCOMPARE(scalarOr(gui(), "SELECT mtime FROM albums WHERE dir='@1/mix'", -1), 0);
    QCOMPARE(scalarOr(gui(), "SELECT mixtape FROM overrides WHERE dir='@1/mix' AND track_index=-1", -1), 0);
    // The look, not the switch, changes what the album is.
    QVERIFY(lib.isMixtape("@1/mix"));
}

VELMORA_TEST_MAIN(TestLibrary)
#include "tst_library.moc"
