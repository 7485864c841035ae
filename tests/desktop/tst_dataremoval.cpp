// Removing the program's data, and its dry run, on fixture trees under the test's own home: what
// goes and what stays, to the path; links, mounts, kept files and picture stores shared with the
// user's own files; the guard that refuses a folder holding a music folder however that folder is
// spelled; and the measurement that the data-removal dialog asks for.
#include "mountnamespace.h"
#include "testfiles.h"
#include "testmain.h"

#include "common/settings.h"
#include "desktop/datalocations.h"
#include "desktop/datameasure.h"
#include "desktop/dataremoval.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;
using test::writeFileMakingFolders;

namespace {

// Both are handed to the test main at the end of the file. While ownMounts is false,
// mountsInsideAreLeft skips itself and shows mountError as the reason.
bool ownMounts = false;
QByteArray mountError;

// Building blocks for file names that the program counts as its own in picture stores. hex40 is
// exactly 40 lowercase hex digits; a capital letter in the prefix or the shard is enough to make a
// file the user's.
const QString uuid = QStringLiteral("0123abcd-0000-4000-8000-00000000beef");
const QString hex40 = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Read from HOME at every call, so it follows any change of that variable. A test that changes
// HOME has to keep its own copy of the path first.
QString home()
{
    return QDir::homePath();
}

// The target is stored as written, so it may be relative, dangling or part of a loop. Missing
// parent folders are made, but an existing entry at the path makes the call fail.
bool makeLink(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0;
}

// Every entry under a folder, links not followed, with what it is, its size and its mode: two
// equal snapshots mean nothing was added, removed or changed.
void snapshotInto(const QByteArray &folder, QMap<QByteArray, QByteArray> *out)
{
    // Works on raw bytes rather than Qt's listings, so names that do not decode are still seen. A
    // folder that cannot be opened adds nothing below itself, though its own entry was recorded
    // one level up.
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    // Names are collected and the handle closed before any recursion, so only one folder is open
    // at a time however deep the tree is.
    QList<QByteArray> names;
    while (const dirent *e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.append(QByteArray(e->d_name));
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        // The letter, the size and the octal mode make up the value: a plain file of 120 bytes
        // with mode 0644 gives "f 120 644". The mask keeps the set-id and sticky bits too.
        const char type = S_ISLNK(st.st_mode) ? 'l' : S_ISDIR(st.st_mode) ? 'd' : S_ISFIFO(st.st_mode) ? 'p' : 'f';
        out->insert(path, QByteArray(1, type) + ' ' + QByteArray::number(qint64(st.st_size)) + ' '
                              + QByteArray::number(st.st_mode & 07777, 8));
        // The mode comes from lstat, so a link to a folder is not entered. Otherwise a link such
        // as "up", which points at its own parent, would lead the walk round in circles.
        if (S_ISDIR(st.st_mode))
            snapshotInto(path, out);
    }
}

QMap<QByteArray, QByteArray> snapshot()
{
    QMap<QByteArray, QByteArray> out;
    snapshotInto(QFile::encodeName(home()), &out);
    return out;
}

// The paths of `before` that are gone in `after`, relative to the home folder.
QStringList gone(const QMap<QByteArray, QByteArray> &before, const QMap<QByteArray, QByteArray> &after)
{
    // Only keys are compared: an entry whose size or mode changed, or one that is new, does not
    // show here. Tests that expect no change at all compare whole snapshots instead.
    QStringList out;
    const QByteArray prefix = QFile::encodeName(home()) + '/';
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            out.append(QFile::decodeName(it.key().mid(prefix.size())));
    }
    out.sort();
    return out;
}

bool isUnderHome(const QString &path)
{
    // The path has to pass twice, as written and with its links resolved, so a link under the home
    // that leads outside fails. A missing path has no canonical form and is judged by its text.
    // The added slash keeps a neighbour such as "home2" from passing as "home".
    const QString clean = cleanAbsolute(path);
    const QString canonicalHome = QFileInfo(home()).canonicalFilePath();
    const QString resolved = QFileInfo(clean).exists() ? QFileInfo(clean).canonicalFilePath() : clean;
    return clean.startsWith(home() + QLatin1Char('/'))
           && (resolved.startsWith(canonicalHome + QLatin1Char('/')) || resolved.startsWith(home() + QLatin1Char('/')));
}

// Before any pass runs: every place it may delete in lies under the test's home.
bool allUnderHome(const DataLocations &d, QString *why)
{
    // Collects the folders, the kept files, the data folder and the picture stores. The first path
    // that fails ends the check and is named in why, which is left alone on success.
    QStringList paths = d.folders + d.keepFiles;
    paths << d.dataFolder;
    for (const CoverStore &store : d.coverStores)
        paths << store.path;
    for (const QString &p : paths) {
        if (!isUnderHome(p)) {
            *why = p + QStringLiteral(" is not under ") + home();
            return false;
        }
    }
    return true;
}

QString settingsFolder()
{
    return settingsDir();
}
// Qt builds this path from the application name, so it is right only after initTestCase has set
// that name.
QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

// For reports whose order follows the order in which the disk lists its entries, which is not
// fixed. The list is taken by value, so the report itself stays as it was.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}


} // namespace

// Qt Test runs the slots in the order declared here and feeds each test the rows of its _data
// function. cleanup runs after every test and every row, failed ones included, so each row starts
// on an empty home and must build its whole fixture.
class TestDataRemoval : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void collectsLocations();
    void libraryRecordGuardsWhenTheSettingsAreLost();
    void checkRemovable_data();
    void checkRemovable();
    void removesExactlyTheProgramsData_data();
    void removesExactlyTheProgramsData();
    void refusedSettingsFolderTouchesNothing();
    void ownFilesOfPictureStores_data();
    void ownFilesOfPictureStores();
    void mountsInsideAreLeft();
    void deepTreeAndOddNames();
    void foldersMovedOrDeletedDuringTheWalk_data();
    void foldersMovedOrDeletedDuringTheWalk();
    void stopEndsTheWalkWithinAFewEntries();
    void measurementAnswersOnlyTheLatest();
    void measurementNotes();

private:
    // The fixture of the removal tests; the sizes of the files that a pass may delete, by path
    // relative to the home folder.
    void makeFixture(QHash<QString, qint64> *deletable);
    void writeSettings(const QStringList &music);

    QStringList m_mounted; // what a test mounted, taken down after it however it ended
};

void TestDataRemoval::initTestCase()
{
    // The cache location is named after the program, as in the program.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    // If one of these checks fails, Qt Test runs none of the tests. That is what keeps the removal
    // passes, and the emptying in cleanup, away from a real home folder.
    QVERIFY(home().startsWith(QDir::tempPath() + QStringLiteral("/velmora-test-")));
    QVERIFY(settingsFolder().startsWith(home() + QLatin1Char('/')));
    QVERIFY(cacheFolder().startsWith(home() + QLatin1Char('/')));
    QVERIFY(dataFolderPath().startsWith(home() + QLatin1Char('/')));
}

void TestDataRemoval::cleanup()
{
    // Mounts come down before the files go, or the emptying below would walk into them and,
    // through a bind mount, delete files elsewhere. MNT_DETACH takes a mount down even while
    // something still holds it open.
    for (const QString &point : std::as_const(m_mounted))
        ::umount2(QFile::encodeName(point).constData(), MNT_DETACH);
    m_mounted.clear();
    // Back to an empty home: each test builds what it needs.
    const QFileInfoList entries = QDir(home()).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        // isDir() follows links, so a link to a folder answers true. Without the second test
        // removeRecursively would be let loose on the folder behind the link; this way only the
        // link is unlinked.
        if (e.isDir() && !e.isSymLink())
            QDir(e.filePath()).removeRecursively();
        else
            QFile::remove(e.filePath());
    }
    qputenv("HOME", home().toLocal8Bit());
}

// Replaces the music list and points the covers store into the home. A test that calls it again
// after makeFixture, as refusedSettingsFolderTouchesNothing does, changes only the music list.
void TestDataRemoval::writeSettings(const QStringList &music)
{
    Settings s;
    s.setValue(QStringLiteral("library/folders"), music);
    s.setValue(QStringLiteral("storage/coversDir"), home() + QStringLiteral("/pictures/covers"));
    // A covers move towards the same folder lists the store twice.
    s.setValue(QStringLiteral("storage/coversMovingFrom"), home() + QStringLiteral("/pictures/covers"));
    s.sync();
}

void TestDataRemoval::collectsLocations()
{
    Settings s;
    // Four spellings: one with a doubled slash, a dot and a trailing slash, one blank, one
    // relative, and one that equals the first once cleaned. The expected list below has three
    // entries, because only the blank one drops out.
    s.setValue(QStringLiteral("library/folders"),
               QStringList{QStringLiteral("/srv//music/./a/"), QStringLiteral("  "), QStringLiteral("rel/../x"),
                           QStringLiteral("/srv/music/a")});
    s.setValue(QStringLiteral("storage/coversMovingFrom"), QStringLiteral("/old/place/covers"));
    s.sync();

    const DataLocations kept = collectDataLocations(true);
    QCOMPARE(kept.folders, (QStringList{settingsFolder(), cacheFolder()}));
    QCOMPARE(kept.dataFolder, home() + QStringLiteral("/.local/share/velmora"));
    // The three standing stores come first, with their position as their kind: 0 covers, 1 faces,
    // 2 thumbs. A covers move adds two more, the old covers folder and the faces folder beside it,
    // so "/old/place/covers" also yields "/old/place/faces".
    QCOMPARE(kept.coverStores.size(), 5);
    const QList<CoverStore> standing = pictureFolders();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(kept.coverStores[i].path, standing[i].path);
        QCOMPARE(kept.coverStores[i].kind, i);
    }
    QCOMPARE(kept.coverStores[3].path, QStringLiteral("/old/place/covers"));
    QCOMPARE(kept.coverStores[3].kind, 0);
    QCOMPARE(kept.coverStores[4].path, QStringLiteral("/old/place/faces"));
    QCOMPARE(kept.coverStores[4].kind, 1);
    // Cleaned, not made absolute, blanks left out, duplicates kept.
    QCOMPARE(kept.musicFolders, (QStringList{QStringLiteral("/srv/music/a"), QStringLiteral("x"), QStringLiteral("/srv/music/a")}));
    const QString file = s.fileName();
    // Keeping playlists adds one entry at the front. The settings file, its lock and the folder's
    // own lock are kept in both cases, which is why the settings folder outlives a full removal.
    QCOMPARE(kept.keepFiles, (QStringList{settingsFolder() + QStringLiteral("/playlists.json"), file,
                                          file + QStringLiteral(".lock"), settingsFolder() + QStringLiteral("/.lock")}));
    QCOMPARE(collectDataLocations(false).keepFiles,
             (QStringList{file, file + QStringLiteral(".lock"), settingsFolder() + QStringLiteral("/.lock")}));
}

void TestDataRemoval::libraryRecordGuardsWhenTheSettingsAreLost()
{
    const QString music = home() + QStringLiteral("/drive/Music");
    QVERIFY(QDir().mkpath(music));
    QVERIFY(QDir().mkpath(settingsFolder()));
    {
        // The inner block ends the life of the connection and query objects before removeDatabase
        // is called. Qt requires that: a connection removed while a handle to it still exists is
        // reported as in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(settingsFolder() + QStringLiteral("/library.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The journal mode is stored in the database file, so the code under test later meets a
        // library in write-ahead mode.
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE anchor(id INTEGER PRIMARY KEY, uuid TEXT, inner TEXT NOT NULL DEFAULT '', at TEXT NOT NULL, label TEXT)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE root(dir TEXT PRIMARY KEY, pos INTEGER NOT NULL)")));
        // A root is written as "@id/rest" and resolved through the anchor with that id: "@3/Music"
        // with anchor 3 at home/drive gives home/drive/Music. "@9/gone" has no anchor and must
        // yield no folder at all.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO anchor(id, at) VALUES(3, '%1')").arg(home() + QStringLiteral("/drive"))));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO root(dir, pos) VALUES('@3/Music', 0), ('@9/gone', 1)")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    // The settings file is lost: its music list is empty.
    QFile::remove(Settings().fileName());
    // With no settings file left, the one music folder found here can only have come from the
    // library's anchor and root tables.
    const DataLocations d = collectDataLocations(false);
    QCOMPARE(d.musicFolders, QStringList{music});

    // So a settings folder that holds the music folder is still refused.
    const QString inside = settingsFolder() + QStringLiteral("/Music");
    QVERIFY(QDir().mkpath(inside));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(settingsFolder() + QStringLiteral("/library.db"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        // Moving the anchor is enough: the unchanged root "@3/Music" now resolves to the Music
        // folder inside the settings folder.
        QVERIFY(q.exec(QStringLiteral("UPDATE anchor SET at = '%1'").arg(settingsFolder())));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    // This is the real removal, not the dry run. The refusal has to come before anything is
    // deleted, so the library that supplied the music folder is still there afterwards.
    const RemovalReport report = removeDataNow(collectDataLocations(false));
    QCOMPARE(report.left, QStringList{settingsFolder() + QStringLiteral(": the music folder ") + inside
                                      + QStringLiteral(" is inside it (so nothing is removed)")});
    QVERIFY(QFileInfo(inside).isDir());
    QVERIFY(QFileInfo(settingsFolder() + QStringLiteral("/library.db")).isFile());
}

void TestDataRemoval::checkRemovable_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("music");
    QTest::addColumn<QString>("homeFolder"); // empty: the test's own
    QTest::addColumn<QString>("reason");

    // The rows are built before checkRemovable makes the folders and links they name, so these are
    // only strings here. Paths under /nowhere, /h and /x exist on no disk and test the comparison
    // by text alone. An empty reason means the folder may be removed.
    const QString h = QDir::homePath();
    QTest::newRow("empty") << QString() << QStringList{} << QString() << "no folder given";
    QTest::newRow("the top of the tree") << "/" << QStringList{} << QString() << "it is the top of a drive";
    // The last part of the path is itself the link. Its name would pass, yet the folder is
    // refused, because deleting in it would reach whatever it points to.
    QTest::newRow("a link named velmora, before the name test") << h + "/linked/velmora" << QStringList{} << QString()
                                                                << "it is a link, so what it points to was left";
    // The name is compared without regard to letter case, but it has to match as a whole:
    // "velmora-old" below is refused.
    QTest::newRow("VELMORA") << "/nowhere/VELMORA" << QStringList{} << QString() << "";
    QTest::newRow("Velmora") << "/nowhere/Velmora" << QStringList{} << QString() << "";
    QTest::newRow("velmora-old") << "/nowhere/velmora-old" << QStringList{} << QString() << "its name is not Velmora";
    // Cleaning turns this into /nowhere/velmora. Judged uncleaned, its last part would be ".." and
    // the name test would fail.
    QTest::newRow("cleaned before the name test") << "/nowhere/velmora/sub/.." << QStringList{} << QString() << "";
    QTest::newRow("holds the home folder") << "/h/velmora" << QStringList{} << "/h/velmora/u" << "it holds the home folder";
    QTest::newRow("is the home folder") << "/h/u/velmora" << QStringList{} << "/h/u/velmora" << "it holds the home folder";
    QTest::newRow("music inside") << "/x/velmora" << QStringList{"/x/velmora/music"} << QString()
                                  << "the music folder /x/velmora/music is inside it";
    // "/x/velmora2" begins with the text "/x/velmora" but is a neighbour, not a child, so a bare
    // prefix comparison would refuse this folder wrongly.
    QTest::newRow("music beside, sharing the prefix") << "/x/velmora" << QStringList{"/x/velmora2"} << QString() << "";
    QTest::newRow("other letter case on no disk: textual") << "/x/velmora" << QStringList{"/X/Velmora/music"} << QString() << "";
    // The empty music entry must be skipped rather than match something. The reason names the
    // second entry in its cleaned form.
    QTest::newRow("music folder written uncleaned") << "/x/velmora" << QStringList{"", "/x//velmora/./music/"} << QString()
                                                    << "the music folder /x/velmora/music is inside it";
    // What the text alone lets through.
    QTest::newRow("music through a linked parent")
        << h + "/real/velmora" << QStringList{h + "/alias/velmora/music"} << QString()
        << "the music folder " + h + "/alias/velmora/music is inside it";
    QTest::newRow("music folder that is a link into it")
        << h + "/real/velmora" << QStringList{h + "/musiclink"} << QString()
        << "the music folder " + h + "/musiclink is inside it";
    // A path that does not exist cannot be resolved as a whole. The part that does exist,
    // alias/velmora, leads to real/velmora, and that must be enough to refuse.
    QTest::newRow("music folder missing below a linked parent")
        << h + "/real/velmora" << QStringList{h + "/alias/velmora/not/there"} << QString()
        << "the music folder " + h + "/alias/velmora/not/there is inside it";
    // Here only a parent is a link, not the folder itself, so the refusal for links does not apply
    // and the music test has to find the match.
    QTest::newRow("folder named through a linked parent, music by its real path")
        << h + "/alias/velmora" << QStringList{h + "/real/velmora/music"} << QString()
        << "the music folder " + h + "/real/velmora/music is inside it";
    QTest::newRow("home through a linked parent") << h + "/real/velmora" << QStringList{} << h + "/alias/velmora/u"
                                                  << "it holds the home folder";
    // The counterpart to the rows above: a music folder that shares the parent and the disk, but
    // lies beside the folder, must not block the removal.
    QTest::newRow("music beside it on the same disk") << h + "/real/velmora" << QStringList{h + "/real/music"} << QString() << "";
}

void TestDataRemoval::checkRemovable()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, music);
    QFETCH(QString, homeFolder);
    // Kept before HOME changes below, because home() would then answer with the row's made-up
    // folder.
    const QString h = home();
    QVERIFY(QDir().mkpath(h + QStringLiteral("/real/velmora/music")));
    QVERIFY(QDir().mkpath(h + QStringLiteral("/real/velmora/u")));
    QVERIFY(QDir().mkpath(h + QStringLiteral("/real/music")));
    QVERIFY(QDir().mkpath(h + QStringLiteral("/elsewhere/velmora")));
    // Three links for three cases: "alias" stands for a parent of the folder, "musiclink" is a
    // music folder that leads into it, and "linked/velmora" is a link in place of the folder.
    QVERIFY(makeLink(h + QStringLiteral("/real"), h + QStringLiteral("/alias")));
    QVERIFY(makeLink(h + QStringLiteral("/real/velmora/music"), h + QStringLiteral("/musiclink")));
    QVERIFY(makeLink(h + QStringLiteral("/elsewhere/velmora"), h + QStringLiteral("/linked/velmora")));
    if (!homeFolder.isEmpty())
        qputenv("HOME", homeFolder.toLocal8Bit());
    // The qualifier is needed: inside the class the plain name means this test slot, which hides
    // the function under test.
    const QString reason = velmora::checkRemovable(folder, music);
    // HOME goes back before the comparison, since QTEST returns from the function when it fails.
    // Left as it was, cleanup would empty whatever folder the row had named.
    qputenv("HOME", h.toLocal8Bit());
    QTEST(reason, "reason");
}

// Fills the settings, cache and data folders, the picture stores and the user's own folders.
// Whatever a full removal should delete goes into deletable, while the files marked false must
// survive it. Folders and links are not recorded here; the test adds those itself.
void TestDataRemoval::makeFixture(QHash<QString, qint64> *deletable)
{
    const QString h = home();
    const QString s = settingsFolder().mid(h.size() + 1);
    const QString c = cacheFolder().mid(h.size() + 1);
    const QString d = dataFolderPath().mid(h.size() + 1);
    // QVERIFY returns only from the function it stands in, here the lambda, so a failed write does
    // not stop the fixture. Callers therefore ask currentTestFailed() afterwards.
    const auto file = [&](const QString &rel, int size, bool goes) {
        QVERIFY(writeFileMakingFolders(h + QLatin1Char('/') + rel, QByteArray(size, 'x')));
        if (goes)
            deletable->insert(rel, size);
    };
    writeSettings({h + QStringLiteral("/Music")});
    file(s + "/.lock", 0, false);
    file(s + "/playlists.json", 120, true);
    file(s + "/library.db", 4096, true);
    file(s + "/logs/crash.txt", 300, true);
    file(s + "/thumbs/" + hex40 + ".jpg", 2000, true);
    file(s + "/deep/a/b/c.txt", 17, true);
    file(s + "/.hidden", 5, true);
    file("outside/mine.txt", 11, false);
    QVERIFY(makeLink(h + "/outside", h + "/" + s + "/to-outside"));
    // Two links that point at each other. Following either one would never arrive anywhere, so
    // they must be deleted as links, each reported with the target it names.
    QVERIFY(makeLink(h + "/" + s + "/loop2", h + "/" + s + "/loop1"));
    QVERIFY(makeLink(h + "/" + s + "/loop1", h + "/" + s + "/loop2"));
    // A relative target counts from the folder that holds the link, so this one means the parent
    // of the settings folder. Followed during a removal, it would take the other programs'
    // settings with it.
    QVERIFY(makeLink("..", h + "/" + s + "/up"));
    // A pipe has no size and goes like a file. Opening it for reading would block until someone
    // writes to it, so the walk has to judge it without opening it.
    QCOMPARE(::mkfifo(QFile::encodeName(h + "/" + s + "/a-fifo").constData(), 0600), 0);
    deletable->insert(s + "/a-fifo", 0);
    file(c + "/qmlcache/x.qmlc", 900, true);
    // In the data folder only the program's own entries go. "mine.txt" beside them stays, and with
    // it the folder.
    file(d + "/mb/mb.db", 1500, true);
    file(d + "/mine.txt", 3, false);
    file("albumdb/current.db", 800, false);
    QVERIFY(makeLink(h + "/albumdb", h + "/" + d + "/records"));
    const QString covers = QStringLiteral("pictures/covers");
    // The shard "ab" loses two files but keeps mine.jpg, so the shard stays as well. "AB" is not a
    // shard name, and its picture belongs to the user.
    file(covers + "/ab/mb-" + uuid + ".expect", 40, true);
    file(covers + "/ab/em-" + hex40 + ".jpg", 5000, true);
    file(covers + "/AB/picture.jpg", 70, false);
    file(covers + "/notes.txt", 9, false);
    file(covers + "/.sharded", 1, true);
    file(covers + "/cassette-0123456789abcdef-v2.png", 333, true);
    file(covers + "/ab/mine.jpg", 8, false);
    // Both names are known to the program, but with no photograph of its own in the folder they do
    // not go; the rows of ownFilesOfPictureStores test this rule by itself.
    file("pictures/faces/resolved.json", 50, false);
    file("pictures/faces/.velmora-write-test", 0, false);
    file("Music/track.flac", 1234, false);
}

void TestDataRemoval::removesExactlyTheProgramsData_data()
{
    QTest::addColumn<bool>("keepPlaylists");
    QTest::newRow("everything") << false;
    QTest::newRow("playlists kept") << true;
}

void TestDataRemoval::removesExactlyTheProgramsData()
{
    QFETCH(bool, keepPlaylists);
    QHash<QString, qint64> deletable;
    makeFixture(&deletable);
    // A failed check inside makeFixture returns only from there. Without this line the test would
    // run a removal on half a fixture.
    if (QTest::currentTestFailed())
        return;
    const QString h = home();
    const QString s = settingsFolder().mid(h.size() + 1);
    const QString c = cacheFolder().mid(h.size() + 1);
    const QString d = dataFolderPath().mid(h.size() + 1);
    // The kept file drops out of both the expected paths and the expected total, which are built
    // from this table.
    if (keepPlaylists)
        deletable.remove(s + QStringLiteral("/playlists.json"));
    const DataLocations locations = collectDataLocations(keepPlaylists);
    QString why;
    // Nothing may be deleted until this has passed; the dry run and the removal below use exactly
    // these locations.
    QVERIFY2(allUnderHome(locations, &why), qPrintable(why));

    qint64 total = 0;
    QStringList expected;
    // Only files add bytes; folders, links and the pipe count as nothing. The full fixture comes
    // to 14312 bytes, and to 14192 when the 120 bytes of playlists are kept.
    for (auto it = deletable.cbegin(); it != deletable.cend(); ++it) {
        total += it.value();
        expected << it.key();
    }
    // The folders that empty and go, and the links that go.
    expected << s + "/logs" << s + "/thumbs" << s + "/deep" << s + "/deep/a" << s + "/deep/a/b" << s + "/to-outside"
             << s + "/loop1" << s + "/loop2" << s + "/up" << c << c + "/qmlcache" << d + "/mb" << d + "/records";
    expected.removeDuplicates();
    expected.sort();
    for (const QString &rel : std::as_const(expected))
        QVERIFY2(isUnderHome(h + QLatin1Char('/') + rel), qPrintable(rel));

    // The target is shown one step on and made absolute: ".." appears as the .config folder, while
    // loop1 names loop2 and goes no further.
    const QStringList links = sorted({h + "/" + s + "/to-outside: it is a link to " + h + "/outside, so only the link goes and what it points to stays",
                                      h + "/" + s + "/loop1: it is a link to " + h + "/" + s + "/loop2, so only the link goes and what it points to stays",
                                      h + "/" + s + "/loop2: it is a link to " + h + "/" + s + "/loop1, so only the link goes and what it points to stays",
                                      h + "/" + s + "/up: it is a link to " + h + "/.config, so only the link goes and what it points to stays"});
    // The link in the data folder is noted under left, not under links, although the text is the
    // same and the link goes here too.
    const QStringList left{h + "/" + d + "/records: it is a link to " + h + "/albumdb, so only the link goes and what it points to stays"};

    const auto before = snapshot();
    // The dry run comes first, on the untouched tree, and serves as the promise that the real pass
    // is held to: same total, same links, same notes.
    const RemovalReport dry = removeDataDryRun(locations, {});
    QCOMPARE(snapshot(), before);
    QCOMPARE(dry.totalBytes, total);
    QCOMPARE(sorted(dry.links), links);
    QCOMPARE(dry.left, left);
    QCOMPARE(dry.failed, QStringList{});

    const RemovalReport done = removeDataNow(locations);
    const auto after = snapshot();
    // An exact match in both directions: a path deleted beyond the list fails just as one that was
    // left behind does.
    QCOMPARE(gone(before, after), expected);
    QCOMPARE(done.totalBytes, dry.totalBytes);
    QCOMPARE(sorted(done.links), links);
    QCOMPARE(done.left, left);
    QCOMPARE(done.failed, QStringList{});
    // The kept files hold the settings folder without a note; the user's own files beside the
    // program's stay.
    QVERIFY(QFileInfo(settingsFolder()).isDir());
    QVERIFY(QFileInfo(h + "/outside/mine.txt").isFile());
    QVERIFY(QFileInfo(h + "/albumdb/current.db").isFile());
    QVERIFY(QFileInfo(h + "/pictures/covers/AB/picture.jpg").isFile());
}

void TestDataRemoval::refusedSettingsFolderTouchesNothing()
{
    QHash<QString, qint64> deletable;
    makeFixture(&deletable);
    if (QTest::currentTestFailed())
        return;
    // The music folder lies inside the settings folder, named through a linked parent of it.
    const QString h = home();
    // With this link, configlink/Velmora/Music and the Music folder inside the settings folder are
    // one and the same, though their texts share nothing below the home.
    QVERIFY(makeLink(h + QStringLiteral("/.config"), h + QStringLiteral("/configlink")));
    const QString music = h + QStringLiteral("/configlink/Velmora/Music");
    QVERIFY(QDir().mkpath(music));
    QVERIFY(writeFileMakingFolders(music + QStringLiteral("/song.flac"), "flac"));
    writeSettings({music});
    const DataLocations locations = collectDataLocations(false);
    QString why;
    QVERIFY2(allUnderHome(locations, &why), qPrintable(why));
    const auto before = snapshot();
    // Measuring first, then removing. Both must give the same single note and leave the tree
    // untouched: refusing the settings folder calls off the cache, the data folder and the picture
    // stores too, hence the total of 0.
    for (bool remove : {false, true}) {
        const RemovalReport r = removeData(locations, remove);
        QCOMPARE(r.left, QStringList{settingsFolder() + ": the music folder " + music + " is inside it (so nothing is removed)"});
        QCOMPARE(r.totalBytes, qint64(0));
        QVERIFY(r.failed.isEmpty() && r.links.isEmpty());
        QCOMPARE(snapshot(), before);
    }
}

void TestDataRemoval::ownFilesOfPictureStores_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("files");   // "name" a file, "name/" a folder, "name>target" a link
    QTest::addColumn<QStringList>("deleted"); // what goes, in any order
    // Files only. The first covers row lists five deleted entries, one of them the emptied folder
    // "ab", and so counts 4.
    QTest::addColumn<int>("count");

    const QString photo = "f-" + hex40 + ".jpg";
    // Without a photograph of the program's own, nothing shows that the folder is its store, so
    // even files with its names stay.
    QTest::newRow("faces: only the bookkeeping files") << 1 << QStringList{"resolved.json", ".velmora-write-test"}
                                                       << QStringList{} << 0;
    QTest::newRow("faces: with a photograph all three go")
        << 1 << QStringList{"resolved.json", ".velmora-write-test", photo} << QStringList{"resolved.json", ".velmora-write-test", photo} << 3;
    QTest::newRow("faces: a photograph that is a link counts for nothing")
        << 1 << QStringList{"resolved.json", photo + ">/nowhere/photo.jpg"} << QStringList{} << 0;
    // A partial download goes by its name alone, whatever follows ".part-". The capital F makes
    // the other file the user's own.
    QTest::newRow("faces: a partial download and the user's own picture")
        << 1 << QStringList{photo + ".part-3f", "Me.jpg", "F-" + hex40 + ".jpg"} << QStringList{photo + ".part-3f"} << 1;
    // Unlike in a faces folder, the write test file goes here along with the pictures. An unknown
    // extension and a subfolder stay.
    QTest::newRow("thumbs") << 2 << QStringList{hex40 + ".jpg", hex40 + ".png.part", hex40 + ".gif", "sub/", ".velmora-write-test"}
                            << QStringList{hex40 + ".jpg", hex40 + ".png.part", ".velmora-write-test"} << 3;
    // A shard is exactly two lowercase hex digits and a real folder: "AB", "abc" and the link "ef"
    // are passed over. "cd" is a shard, but it holds only a user's file and stays with it.
    QTest::newRow("covers: shards and the top")
        << 0 << QStringList{"ab/mb-" + uuid + ".expect", "ab/em-" + hex40 + "-back.jpg", "AB/em-" + hex40 + ".jpg", "abc/x", "notes.txt", ".sharded",
                            "cassette-0123456789abcdef-v12.png", "cd/mine.png", "ef>/nowhere"}
        << QStringList{"ab/mb-" + uuid + ".expect", "ab/em-" + hex40 + "-back.jpg", "ab", ".sharded", "cassette-0123456789abcdef-v12.png"} << 4;
    QTest::newRow("covers: lookups only in shards, shard kept with the user's file")
        << 0 << QStringList{"mb-" + uuid + ".extras", "0f/mb-" + uuid + ".extras", "0f/keep.txt"}
        << QStringList{"0f/mb-" + uuid + ".extras"} << 1;
}

void TestDataRemoval::ownFilesOfPictureStores()
{
    QFETCH(int, kind);
    QFETCH(QStringList, files);
    const QString store = home() + QStringLiteral("/store");
    QVERIFY(QDir().mkpath(store));
    // Turns the notation of the rows into entries. For "name>target" the part after the sign is
    // the link's target, which makeLink takes first. Every file gets 4 bytes, the figure that the
    // total below relies on.
    for (const QString &f : files) {
        if (f.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(store + "/" + f));
        else if (f.contains(QLatin1Char('>')))
            QVERIFY(makeLink(f.section('>', 1), store + "/" + f.section('>', 0, 0)));
        else
            QVERIFY(writeFileMakingFolders(store + "/" + f, "1234"));
    }
    const auto before = snapshot();
    for (bool remove : {false, true}) {
        RemovalReport report;
        RemovalWalk walk{remove, {}, report, {}};
        // The store is walked directly, without the checks a whole pass makes beforehand. Files
        // that are not the program's are passed over in silence, so no note of any sort is
        // expected below.
        QTEST(removeOwnFiles(store, kind, walk), "count");
        QVERIFY(report.failed.isEmpty() && report.left.isEmpty() && report.links.isEmpty());
        QFETCH(QStringList, deleted);
        qint64 bytes = 0;
        // Four bytes for each file and none for a folder: the first covers row comes to 16. The
        // sum is compared only in the measuring round, while the folders still exist to be told
        // apart.
        for (const QString &rel : deleted)
            bytes += QFileInfo(store + "/" + rel).isDir() ? 0 : 4;
        if (!remove) {
            QCOMPARE(snapshot(), before);
            QCOMPARE(report.totalBytes, bytes);
            continue;
        }
        QStringList expected;
        for (const QString &rel : deleted)
            expected << QStringLiteral("store/") + rel;
        QCOMPARE(gone(before, snapshot()), sorted(expected));
    }
}

void TestDataRemoval::mountsInsideAreLeft()
{
    if (!ownMounts)
        QSKIP(qPrintable(QByteArray("mounting needs a mount namespace of the test's own: ") + mountError));
    const QString h = home();
    const QString tmpfs = cacheFolder() + QStringLiteral("/mounted");
    const QString bound = settingsFolder() + QStringLiteral("/bound");
    QVERIFY(QDir().mkpath(tmpfs));
    QVERIFY(QDir().mkpath(bound));
    QVERIFY(writeFileMakingFolders(h + QStringLiteral("/outside/mine.txt"), "mine"));
    QVERIFY(writeFileMakingFolders(cacheFolder() + QStringLiteral("/q.qmlc"), "12345"));
    if (::mount("tmpfs", QFile::encodeName(tmpfs).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP(qPrintable(QStringLiteral("tmpfs: ") + QString::fromLocal8Bit(strerror(errno))));
    // Noted right after the mount succeeds, so that cleanup takes it down even if a later check
    // fails. Prepending means the last mount comes down first.
    m_mounted.prepend(tmpfs);
    // The same disk bound into the settings folder: only the mount table tells it apart.
    if (::mount(QFile::encodeName(h + QStringLiteral("/outside")).constData(), QFile::encodeName(bound).constData(),
                nullptr, MS_BIND, nullptr)
        != 0)
        QSKIP(qPrintable(QStringLiteral("bind mount: ") + QString::fromLocal8Bit(strerror(errno))));
    m_mounted.prepend(bound);
    // Written after the mount, so it lies on the tmpfs and not in the folder beneath. Its 1000
    // bytes must not show in any total.
    QVERIFY(writeFileMakingFolders(tmpfs + QStringLiteral("/on-tmpfs.bin"), QByteArray(1000, 'y')));
    const DataLocations locations = collectDataLocations(false);
    QString why;
    QVERIFY2(allUnderHome(locations, &why), qPrintable(why));
    const QStringList left = sorted({tmpfs + QStringLiteral(": another disk is mounted here, so it was left"),
                                     bound + QStringLiteral(": another disk is mounted here, so it was left")});
    const RemovalReport dry = removeDataDryRun(locations, {});
    QCOMPARE(sorted(dry.left), left);
    // Just the 5 bytes of q.qmlc. Had the walk entered the mounts, the 1000 bytes on the tmpfs or
    // the 4 of mine.txt would be in here.
    QCOMPARE(dry.totalBytes, qint64(5));
    const RemovalReport done = removeDataNow(locations);
    QCOMPARE(sorted(done.left), left);
    QCOMPARE(done.totalBytes, qint64(5));
    QVERIFY(done.failed.isEmpty());
    QVERIFY(QFileInfo(tmpfs + QStringLiteral("/on-tmpfs.bin")).isFile());
    QVERIFY(QFileInfo(bound + QStringLiteral("/mine.txt")).isFile());
    QVERIFY(!QFileInfo::exists(cacheFolder() + QStringLiteral("/q.qmlc")));
    // Taken down here so that the last check sees the real folder. The list is cleared afterwards,
    // so cleanup does not try again.
    for (const QString &point : std::as_const(m_mounted))
        QCOMPARE(::umount2(QFile::encodeName(point).constData(), MNT_DETACH), 0);
    m_mounted.clear();
    QVERIFY(QFileInfo(h + QStringLiteral("/outside/mine.txt")).isFile());
}

void TestDataRemoval::deepTreeAndOddNames()
{
    // 3,000 levels: deeper than any path the kernel takes whole.
    const QString top = cacheFolder() + QStringLiteral("/deep");
    QVERIFY(QDir().mkpath(top));
    // The tree is built by stepping from one folder handle to the next, since 3,000 times "dd/" is
    // 9,000 characters and Linux takes a path of at most 4,096 bytes.
    int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    for (int level = 0; level < 3000; ++level) {
        QCOMPARE(::mkdirat(fd, "dd", 0700), 0);
        // The child is opened before the parent is closed, because its name means something only
        // relative to that handle. Only two levels are open at any time.
        const int next = ::openat(fd, "dd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        QVERIFY(next >= 0);
        fd = next;
    }
    const int bottom = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(bottom >= 0);
    QCOMPARE(::write(bottom, "12345678", 8), 8);
    ::close(bottom);
    ::close(fd);
    // A name in a legacy code page, which Qt's own listings cannot open.
    const QByteArray odd = QFile::encodeName(cacheFolder()) + "/caf\xe9-\xff.bin";
    // Opened by its bytes: \xe9 and \xff do not form valid UTF-8 here, so a detour through QString
    // could lose the name.
    const int oddFd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(oddFd >= 0);
    QCOMPARE(::write(oddFd, "abc", 3), 3);
    ::close(oddFd);

    const DataLocations locations = collectDataLocations(false);
    QString why;
    QVERIFY2(allUnderHome(locations, &why), qPrintable(why));
    const RemovalReport dry = removeDataDryRun(locations, {});
    // 8 bytes at the bottom of the deep tree and 3 in the oddly named file, so the walk has to
    // reach both.
    QCOMPARE(dry.totalBytes, qint64(11));
    const RemovalReport done = removeDataNow(locations);
    QVERIFY2(done.failed.isEmpty(), qPrintable(done.failed.join('\n')));
    QCOMPARE(done.totalBytes, qint64(11));
    QVERIFY(!QFileInfo::exists(cacheFolder()));
}

void TestDataRemoval::foldersMovedOrDeletedDuringTheWalk_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("measuring") << false;
    QTest::newRow("removing") << true;
}

void TestDataRemoval::foldersMovedOrDeletedDuringTheWalk()
{
    QFETCH(bool, remove);
    // 60 files of 2 bytes in each of three subfolders, 120 bytes a subfolder. The total checked at
    // the end rests on these numbers.
    for (const char *sub : {"a", "b", "c"}) {
        for (int i = 0; i < 60; ++i)
            QVERIFY(writeFileMakingFolders(cacheFolder() + QStringLiteral("/%1/%2.bin").arg(QLatin1String(sub)).arg(i),
                                           "12"));
    }
    QVERIFY(writeFileMakingFolders(home() + QStringLiteral("/outside/big.bin"), QByteArray(5000, 'o')));
    const DataLocations locations = collectDataLocations(false);
    const QString moved = home() + QStringLiteral("/moved-away");
    // Halfway through the first subfolder the cache folder is moved away, and each of its
    // subfolders deleted and put back as a link to a folder outside.
    int asked = 0;
    bool changed = false;
    // The callback that could stop the walk serves as a hook into the middle of it. It answers
    // false every time, so the walk runs on over the changed tree.
    const RemovalReport r = removeData(locations, remove, [&]() {
        // The 30th question falls within the first subfolder, which has 60 files. The equality
        // makes the change happen just once.
        if (++asked == 30) {
            changed = QDir().rename(cacheFolder(), moved);
            for (const char *sub : {"a", "b", "c"}) {
                QDir(moved + QLatin1Char('/') + QLatin1String(sub)).removeRecursively();
                makeLink(home() + QStringLiteral("/outside"), moved + QLatin1Char('/') + QLatin1String(sub));
            }
        }
        return false;
    });
    QVERIFY(changed);
    // What was counted before the change, nothing behind the new links, and nothing of theirs
    // deleted: a link where a folder was cannot be removed as one.
    QVERIFY2(r.totalBytes > 0 && r.totalBytes <= 2 * 60, qPrintable(QString::number(r.totalBytes)));
    QVERIFY(QFileInfo(home() + QStringLiteral("/outside/big.bin")).isFile());
    if (!remove) {
        QVERIFY(r.failed.isEmpty());
        return;
    }
    // One failure for each subfolder, since a link stands where each was. The notes use the cache
    // path as it was when the walk began, although the entries now lie under moved-away.
    QCOMPARE(r.failed.size(), 3);
    for (const QString &note : r.failed)
        QVERIFY2(note.startsWith(cacheFolder() + QLatin1Char('/')) && note.endsWith(QStringLiteral(": the folder could not be removed")),
                 qPrintable(note));
    QVERIFY(QFileInfo(moved + QStringLiteral("/a")).isSymLink());
}

void TestDataRemoval::stopEndsTheWalkWithinAFewEntries()
{
    // Spreads 400 one-byte files over seven folders, each file in a folder of its own, so the walk
    // has several levels open when it is told to stop.
    for (int i = 0; i < 400; ++i)
        QVERIFY(writeFileMakingFolders(cacheFolder() + QStringLiteral("/d%1/e%2/f.bin").arg(i % 7).arg(i), "z"));
    // The shard name is i modulo 16 as two hex digits, so 10 gives "0a", and so does 26. The 50
    // rounds thus write 16 different files.
    for (int i = 0; i < 50; ++i)
        QVERIFY(writeFileMakingFolders(home() + QStringLiteral("/pictures/covers/%1/em-%2.jpg").arg(i % 16, 2, 16, QLatin1Char('0')).arg(hex40), "z"));
    writeSettings({});
    const DataLocations locations = collectDataLocations(false);
    int asked = 0;
    // From the 150th question on the answer stays true, so whatever still asks while the walk
    // unwinds also hears that it should stop.
    const RemovalReport r = removeDataDryRun(locations, [&asked]() { return ++asked >= 150; });
    // Each open level and each location left asks once more, then ends.
    QVERIFY2(asked >= 150 && asked - 150 <= 8, qPrintable(QString::number(asked)));
    // Each file holds one byte, so the total is the number of files counted, and that has to stay
    // below the number of questions.
    QVERIFY(r.totalBytes < 150);
}

void TestDataRemoval::measurementAnswersOnlyTheLatest()
{
    for (int i = 0; i < 200; ++i)
        QVERIFY(writeFileMakingFolders(cacheFolder() + QStringLiteral("/m/%1.bin").arg(i), QByteArray(10, 'm')));
    const DataLocations locations = collectDataLocations(false);
    // Answers are delivered through this object, so they arrive only while its thread handles
    // events. The checks below use that to place a cancellation between the end of the walk and
    // the delivery.
    QObject receiver;
    QList<double> answers;
    const auto answer = [&answers](double bytes, const QString &) { answers.append(bytes); };

    // A second measurement drops the first, however the two tasks run.
    auto first = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the task and set right after the start. Whether the task sees it
    // during the walk or has already finished, its answer must not arrive.
    startDataMeasure(locations, first, &receiver, answer);
    first->store(true);
    auto second = std::make_shared<std::atomic<bool>>(false);
    startDataMeasure(locations, second, &receiver, answer);
    // Waiting for the pool handles no events, so the answers are still queued here. QTRY_COMPARE
    // runs the event loop and lets them in.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    QTRY_COMPARE(answers.size(), 1);
    // 200 files of 10 bytes. The pause that follows gives a wrongly delivered second answer time
    // to show up.
    QCOMPARE(answers.first(), 2000.0);
    QTest::qWait(50);
    QCOMPARE(answers.size(), 1);

    // Cancelled at once, or after the walk while the answer is on its way: nothing.
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    startDataMeasure(locations, cancelled, &receiver, answer);
    cancelled->store(true);
    auto late = std::make_shared<std::atomic<bool>>(false);
    startDataMeasure(locations, late, &receiver, answer);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    // The walk has ended and its answer is waiting in the queue, so the flag has to be looked at
    // again at the moment of delivery.
    late->store(true);
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(answers.size(), 1);

    // The asker gone: nothing, and nothing called on it.
    auto orphan = std::make_shared<std::atomic<bool>>(false);
    {
        // The receiver is destroyed at the end of this block, after the task is done and before
        // any events are handled. An answer still queued has to vanish with it.
        QObject gone;
        startDataMeasure(locations, orphan, &gone, answer);
        QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
    }
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(answers.size(), 1);
}

void TestDataRemoval::measurementNotes()
{
    // Five folders refused by name and four links: nine notes, six shown.
    QVERIFY(QDir().mkpath(settingsFolder()));
    // The settings folder comes first and holds the four links; the five refused folders follow,
    // which is why the checks below read folders[i + 1].
    QStringList folders{settingsFolder()};
    for (int i = 0; i < 5; ++i) {
        folders << home() + QStringLiteral("/not-mine-%1").arg(i);
        QVERIFY(QDir().mkpath(folders.last()));
    }
    for (int i = 0; i < 4; ++i)
        QVERIFY(makeLink(QStringLiteral("/nowhere/%1").arg(i), settingsFolder() + QStringLiteral("/link%1").arg(i)));
    // Only the folders are filled in. The data folder and the lists of picture stores, kept files
    // and music folders stay empty, so no other notes can mix in.
    DataLocations locations;
    locations.folders = folders;
    QObject receiver;
    QStringList notes;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    startDataMeasure(locations, stop, &receiver, [&notes](double, const QString &text) { notes.append(text); });
    QTRY_COMPARE(notes.size(), 1);
    const QStringList lines = notes.first().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 6);
    // The five refusals come before any link, although the settings folder with its links stands
    // first in the list. One of the six lines is then left for a link.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(lines[i], folders[i + 1] + QStringLiteral(": its name is not Velmora"));
    // Which of the four links is shown depends on the order in which the disk lists them, so only
    // the common part of the text is checked.
    QVERIFY2(lines[5].contains(QStringLiteral(": it is a link to /nowhere/")), qPrintable(lines[5]));
    QVERIFY(!notes.first().endsWith(QLatin1Char('\n')));
    // The task must be finished before the receiver, the notes and the flag of this function go
    // out of scope.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(30000));
}

// The include of the moc output below is needed because the class with Q_OBJECT is declared in a
// .cpp file, and it has to come after the complete class.
VELMORA_TEST_MAIN_OWN_MOUNTS(TestDataRemoval, ownMounts, mountError)

#include "tst_dataremoval.moc"
