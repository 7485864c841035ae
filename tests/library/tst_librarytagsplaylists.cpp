// The Library's own surface for tag writing and playlists: the calls reach the database and the
// file the window and the phone see, and the change signals come exactly when something changed.
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "common/platform.h"
#include "common/settings.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;

namespace {

// Has sox synthesize a 0.2 second mono tone and metaflac add the ALBUM tag, so the tests need no
// audio file of their own. The folder is made first because sox does not create it. Gives false
// when either tool cannot be started, takes over 60 seconds or exits with an error.
bool makeFlac(const QString &path, const QString &album)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QProcess sox;
    sox.start("sox", {"-n", "-r", "44100", "-c", "1", "-b", "16", path, "synth", "0.2", "sine", "330"});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
        return false;
    QProcess tag;
    tag.start("metaflac", {"--set-tag=ALBUM=" + album, path});
    return tag.waitForFinished(60000) && tag.exitCode() == 0;
}

// Reads the tag with metaflac rather than through the Library, so the check does not depend on the
// code under test. The output has the form ALBUM=After; section keeps all that follows the first
// equals sign, so a value with another one in it stays whole. A missing tag and a failed run both
// give an empty text.
QString tagOf(const QString &path, const QString &field)
{
    QProcess p;
    p.start("metaflac", {"--show-tag=" + field, path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().section('=', 1);
}

QString playlistsFile()
{
    return settingsDir() + "/playlists.json";
}

} // namespace

// Each test opens its own Library, but all share the settings folder, the database and the music
// folder, so what one test leaves behind is there for the next. Destroying a Library and opening
// another stands for the next run of the program. Expected texts and counts are therefore tied to
// lists and albums that the test itself made.
class TestLibraryTagsPlaylists : public QObject
{
    Q_OBJECT

private:
    // Holds the made-up mount table; the udev and by-uuid paths handed over with it are never
    // created.
    QTemporaryDir m_mountDir;
    QTemporaryDir m_music;

    // The caller owns the result. The wait comes before anything is read, so the tests see the
    // state after opening has finished.
    std::unique_ptr<Library> openLibrary()
    {
        auto lib = std::make_unique<Library>();
        lib->waitForTidy();
        return lib;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A root file system with no UUID: anchors of folders stand for the folders themselves.
        QFile f(m_mountDir.filePath("mountinfo"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A single mount at the root covers every path, the temporary music folder included.
        f.write("21 1 8:1 / / rw,relatime - ext4 /dev/velmora-test-none rw\n");
        f.close();
        // Must come before the first Library is opened and the folder is added, or the keys would
        // depend on the disks of the machine that runs the test.
        platform::setMountSources(f.fileName(), m_mountDir.filePath("udev"), m_mountDir.filePath("by-uuid"));
        // Later tests write the playlists file directly, and QFile does not create missing
        // folders.
        QDir().mkpath(settingsDir());
        auto lib = openLibrary();
        // The tests below build keys for paths under this folder, so it has to be added first. The
        // next line confirms that a path now gets a key, though no a.flac is ever created.
        lib->addFolder(m_music.path());
        QVERIFY(loc::isKey(loc::key(m_music.path() + "/a.flac")));
    }

    // An older playlists file of full paths is keyed at open; the property answers full paths.
    void playlistsKeyedAtOpen()
    {
        // Greek letters, double quotes, a space and a percent sign must all come through the
        // change to a key and back unaltered. The track itself does not exist on disk.
        const QString track = m_music.path() + QString::fromUtf8("/Ωδή/01 \"one\" 100%.flac");
        const QJsonArray list{QJsonObject{{"name", "Old"}, {"tracks", QJsonArray{QJsonObject{{"title", "One"}, {"path", track}}}}}};
        QFile f(playlistsFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(list).toJson());
        f.close();

        auto lib = openLibrary();
        // Reads the file right after opening and before any change, so the key must have been
        // saved by the opening itself and not merely be held in memory.
        const QJsonObject saved = QJsonDocument::fromJson([] {
                                      QFile r(playlistsFile());
                                      r.open(QIODevice::ReadOnly);
                                      return r.readAll();
                                  }()).array().at(0).toObject();
        const QString stored = saved.value("tracks").toArray().at(0).toObject().value("path").toString();
        QVERIFY2(loc::isKey(stored), qPrintable(stored));
        QCOMPARE(lib->playlists().at(0).toMap().value("tracks").toList().at(0).toMap().value("path").toString(), track);
        QCOMPARE(lib->playlistIndex("Old"), 0);
    }

    void playlistSignals()
    {
        auto lib = openLibrary();
        QSignalSpy changed(lib.get(), &Library::playlistsChanged);
        // The surrounding spaces are cut off: the list is looked up below by the trimmed name.
        // Quotes and the percent sign stay part of it.
        lib->createPlaylist(QString::fromUtf8("  Ночь «100%» 'live' "));
        QCOMPARE(changed.count(), 1);
        const QString name = QString::fromUtf8("Ночь «100%» 'live'");
        QVERIFY(lib->playlistIndex(name) >= 0);
        // None of these five calls changes anything: the name is taken, the list is unknown, the
        // new list has no track to remove or move, and no indices are given. The signal count
        // therefore stays at 1.
        lib->createPlaylist(name);
        lib->deletePlaylist("no such list");
        lib->removeFromPlaylist(name, 0);
        lib->moveInPlaylist(name, 0, 1);
        lib->removeManyFromPlaylist(name, {});
        QCOMPARE(changed.count(), 1);

        // Two tracks go in with one call. Over this call and the three after it the count goes
        // from 1 to 5.
        lib->addToPlaylist(name, {QVariantMap{{"title", "A"}, {"path", m_music.path() + "/a.flac"}},
                                  QVariantMap{{"title", "B"}, {"path", m_music.path() + "/b.flac"}}});
        // The order goes from A, B to B, A. Removing index 1 further down then takes A away and
        // leaves B.
        lib->moveInPlaylist(name, 1, 0);
        // Index 7 is beyond the two tracks, so both are still there for the next call.
        lib->removeManyFromPlaylist(name, {7});
        lib->removeFromPlaylist(name, 1);
        QCOMPARE(changed.count(), 5);
        const QVariantList t = lib->playlists().at(lib->playlistIndex(name)).toMap().value("tracks").toList();
        QCOMPARE(t.size(), 1);
        QCOMPARE(t.at(0).toMap().value("title").toString(), QString("B"));
        lib->deletePlaylist(name);
        QCOMPARE(changed.count(), 6);
        QCOMPARE(lib->playlistIndex(name), -1);

        // The next run reads what this one wrote.
        lib->createPlaylist("Kept");
        // Closes the first Library before the next is opened. Assigning alone would build the new
        // one while the old one was still alive.
        lib.reset();
        lib = openLibrary();
        QVERIFY(lib->playlistIndex("Kept") >= 0);
    }

    // A playlists file that is no JSON at all: the opening, the keying pass and the first change
    // all leave its bytes where the listener can find them.
    void unreadablePlaylistsSurviveTheLibrary()
    {
        const QByteArray broken("[{\"name\": \"Sunday\", \"tracks\": [ -- cut off by a crash");
        // Removes a leftover copy, so one found later can only come from this opening.
        QFile::remove(playlistsFile() + ".unreadable");
        {
            // The braces close the file, and so flush it, before the Library reads it.
            QFile f(playlistsFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(broken);
        }
        // A file that cannot be opened gives an empty array, which never equals the broken text,
        // so a missing file fails the comparisons too.
        const auto bytesOf = [](const QString &path) {
            QFile r(path);
            return r.open(QIODevice::ReadOnly) ? r.readAll() : QByteArray();
        };
        // Has to be announced before the opening that prints it. Qt Test also fails the test if
        // the warning never comes, so this line checks the message as well as hiding it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^playlists could not be read .*\\.unreadable$"));
        auto lib = openLibrary();
        QCOMPARE(lib->playlists(), QVariantList());
        // The bytes are copied, not moved: after opening, both the copy and the playlists file
        // itself still hold them.
        QCOMPARE(bytesOf(playlistsFile() + ".unreadable"), broken);
        QCOMPARE(bytesOf(playlistsFile()), broken);
        // The first change writes a new playlists file, so from here on the copy alone keeps the
        // old bytes.
        lib->createPlaylist("Monday");
        QCOMPARE(bytesOf(playlistsFile() + ".unreadable"), broken);
        lib.reset();
        lib = openLibrary();
        // Index 0 shows that the new file can be read again and that nothing of the broken one
        // became a list.
        QCOMPARE(lib->playlistIndex("Monday"), 0);
        QCOMPARE(bytesOf(playlistsFile() + ".unreadable"), broken);
        QFile::remove(playlistsFile() + ".unreadable");
    }

    void tagWritingThroughLibrary()
    {
        const QString file = m_music.path() + "/Album/01.flac";
        // The file says Before and the database row below says After, so the tag read back tells
        // which of the two was written last.
        QVERIFY(makeFlac(file, "Before"));
        auto lib = openLibrary();
        const QString dir = loc::key(m_music.path() + "/Album");
        {
            // Borrows the connection the open Library uses; false keeps Qt from opening it here.
            // The braces end the handle and the query before the Library closes, since Qt warns
            // when a connection is removed while still in use.
            QSqlDatabase db = QSqlDatabase::database("velmora", false);
            QSqlQuery q(db);
            q.prepare("INSERT INTO albums(dir,mtime,title,artist,genre,track_count,tracklist) VALUES(?,1,'After','X','Y',1,?)");
            q.addBindValue(dir);
            // The track's path is relative to the album's folder, while the row's dir is the key
            // of that folder.
            q.addBindValue(QString("[{\"path\":\"01.flac\",\"title\":\"One\"}]"));
            QVERIFY(q.exec());
        }
        QCOMPARE(lib->fileWriteInfo(dir).value("writable").toInt(), 1);
        QVERIFY(!lib->hasFileBackup(dir));
        QSignalSpy shelves(lib.get(), &Library::shelvesChanged);

        // Success is an empty text, so any text is a refusal. A refused write must send no signal
        // and leave no backup.
        QVERIFY(!lib->writeTagsToFiles(dir, {file}).isEmpty());
        QCOMPARE(shelves.count(), 0);
        QVERIFY(!lib->hasFileBackup(dir));

        // With an empty list the write goes through: one signal, the new tag in the file, and a
        // backup that was not there before.
        QCOMPARE(lib->writeTagsToFiles(dir, {}), QString());
        QCOMPARE(shelves.count(), 1);
        QCOMPARE(tagOf(file, "ALBUM"), QString("After"));
        QVERIFY(lib->hasFileBackup(dir));

        // Reverting brings the old tag back but does not use up the backup, which is still
        // reported afterwards.
        QCOMPARE(lib->revertFileTags(dir, {}), QString());
        QCOMPARE(tagOf(file, "ALBUM"), QString("Before"));
        QVERIFY(lib->hasFileBackup(dir));
    }

    // A correction that landed reloads the shelves; a refused one does not.
    void trackCorrectionsThroughLibrary()
    {
        auto lib = openLibrary();
        // This folder is never created on disk; the row inserted below is all the corrections work
        // on.
        const QString dir = loc::key(m_music.path() + "/Fixes");
        {
            QSqlDatabase db = QSqlDatabase::database("velmora", false);
            QSqlQuery q(db);
            q.prepare("INSERT INTO albums(dir,mtime,title,artist,genre,track_count,tracklist) VALUES(?,1,'F','X','Y',1,?)");
            q.addBindValue(dir);
            q.addBindValue(QString("[{\"path\":\"01.flac\",\"title\":\"One\"}]"));
            QVERIFY(q.exec());
        }
        QSignalSpy shelves(lib.get(), &Library::shelvesChanged);
        // A negative index gets an answer of its own. Index 1 is the first one past the end, as
        // the album has a single track.
        QCOMPARE(lib->setTrackTitle(dir, -1, "X"), QString("Invalid track."));
        QCOMPARE(lib->setTrackTitle(dir, 1, "X"), QString("That track is no longer in the album."));
        QCOMPARE(shelves.count(), 0);
        QCOMPARE(lib->setTrackTitle(dir, 0, "Uno"), QString());
        QCOMPARE(lib->setTrackArtist(dir, 0, "Guest"), QString());
        // One signal for each correction that landed, none from the two refused ones.
        QCOMPARE(shelves.count(), 2);
        const QVariantMap t = lib->tracksFor(dir).at(0).toMap();
        QCOMPARE(t.value("title").toString(), QString("Uno"));
        QCOMPARE(t.value("artist").toString(), QString("Guest"));
        // Asks with the full path although the row is stored under the key, so both forms must
        // lead to the same album. albumsUnder below is asked with a key instead and answers with
        // keys.
        QCOMPARE(lib->albumByDir(m_music.path() + "/Fixes").value("title").toString(), QString("F"));
        QStringList under;
        for (const QVariant &a : lib->albumsUnder(loc::key(m_music.path())))
            under << a.toMap().value("path").toString();
        // Only checks that the album is among the results, because other tests add albums under
        // the same music folder.
        QVERIFY2(under.contains(dir), qPrintable(under.join(", ")));
    }
};

VELMORA_TEST_MAIN(TestLibraryTagsPlaylists)
#include "tst_librarytagsplaylists.moc"
