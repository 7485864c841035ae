/*
 * Checks that corrected album names reach the music files and that an undo brings the old tags
 * back, on real audio files and a real SQLite library in a temporary folder. A typical test makes
 * files with outside tools, inserts an album row and its corrections, writes, compares tags,
 * backup rows and remaining corrections, then undoes and compares again. The tests share one
 * database and one music folder, so each works in folders of its own name. The program also starts
 * itself as a child that is killed during a write; an environment variable tells main which part
 * to play.
 */
#include "library/schema/dbutil.h"
#include "library/tags/dsftagfile.h"
#include "common/loc.h"
#include "library/schema/schemaladder.h"
#include "library/scan/filetags.h"
#include "library/scan/walked.h"
#include "library/tags/tagwriter.h"
#include "common/sqliteopen.h"
#include "mountnamespace.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

using namespace velmora;

namespace {

// Starts the program directly, without a shell, so paths with spaces or quotes need no escaping.
// True means a normal exit with code 0 within 60 seconds. A program that is not installed also
// ends in false, with a warning that names the call.
bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning().noquote() << program << args << p.readAllStandardError();
        return false;
    }
    return true;
}

// A short FLAC made by sox, tagged by metaflac (not by the code under test); "KEY=VALUE" pairs,
// a key given twice gives a field of two values.
bool makeFlac(const QString &path, const QStringList &tags)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", "0.4", "sine", "440"}))
        return false;
    // Without tags the file stays as sox left it, and metaflac is not started.
    if (tags.isEmpty())
        return true;
    // Removing comes first, so a comment that sox itself may have written does not stay and the
    // file holds just the given pairs. Each --set-tag adds a field beside one of the same name,
    // which is how ARTIST=Ann and ARTIST=Bob become two values.
    QStringList args{"--remove-all-tags"};
    for (const QString &t : tags)
        args << "--set-tag=" + t;
    args << path;
    return run("metaflac", args);
}

// Takes no tags, unlike makeFlac; callers put them in with setProps once the file exists.
bool makeMp3(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return run("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=0.4",
                          "-c:a", "libmp3lame", "-b:a", "128k", path});
}

using Props = QMap<QString, QStringList>;

// Gives each field with its values as separate list entries, so the two artists Ann and Bob can be
// told from the one text "Ann / Bob". A file that cannot be opened gives an empty map, the same as
// a file without tags.
Props props(const QString &path)
{
    Props out;
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull() || !ref.file())
        return out;
    const TagLib::PropertyMap map = fileProperties(ref.file());
    for (const auto &kv : map) {
        QStringList values;
        for (const TagLib::String &v : kv.second)
            values << QString::fromUtf8(v.toCString(true));
        out.insert(QString::fromUtf8(kv.first.toCString(true)), values);
    }
    return out;
}

// Changes just the given fields: it starts from what the file holds, and replace exchanges the
// whole value list of one key. Tests use it to give a file its first tags where metaflac cannot,
// and to play another program that edits a file.
bool setProps(const QString &path, const Props &values)
{
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    if (ref.isNull() || !ref.file())
        return false;
    TagLib::PropertyMap map = fileProperties(ref.file());
    for (auto it = values.begin(); it != values.end(); ++it) {
        TagLib::StringList list;
        for (const QString &v : it.value())
            list.append(TagLib::String(v.toUtf8().constData(), TagLib::String::UTF8));
        map.replace(TagLib::String(it.key().toUtf8().constData(), TagLib::String::UTF8), list);
    }
    setFileProperties(ref.file(), map);
    return ref.save();
}

// A DSF file as the format lays it out: DSD chunk, fmt chunk, one block of DSD silence per channel
// of 2.8224 MHz stereo, and no metadata yet.
QByteArray dsfBytes()
{
    // Writes the lowest byte first in n bytes: le(28, 8) gives 1C and seven zero bytes. DSF stores
    // its numbers this way.
    const auto le = [](quint64 v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b += char((v >> (8 * i)) & 0xff);
        return b;
    };
    // Two channels with one block of 4096 bytes each.
    const QByteArray samples(8192, char(0x69));
    QByteArray out;
    // The chunk's own size is 28, then comes the size of the whole file, 28 + 52 + 12 + 8192 =
    // 8284, then the place of the metadata, where 0 means none. The last two numbers are the ones
    // a tag write has to change, and dsfFile checks both.
    out += "DSD " + le(28, 8) + le(28 + 52 + 12 + samples.size(), 8) + le(0, 8);
    // The sample count is per channel: 4096 bytes of one-bit samples make 32768. The 2822400 is
    // the rate that dsfFile expects the reader to report.
    out += "fmt " + le(52, 8) + le(1, 4) + le(0, 4) + le(2, 4) + le(2, 4) + le(2822400, 4) + le(1, 4) + le(32768, 8)
        + le(4096, 4) + le(0, 4);
    out += "data" + le(12 + samples.size(), 8) + samples;
    return out;
}

// Asks ffprobe, which reads tags without TagLib, so a tag that TagLib alone can find again would
// be noticed. The answer is empty when the tag is missing and also when ffprobe fails.
QString ffprobeTag(const QString &path, const QString &tag)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "format_tags=" + tag, "-of", "default=nw=1:nk=1", path});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A file that cannot be opened reads as empty. Where a test depends on bytes caught in the middle
// of a write, it therefore first checks that they are not empty.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates and fills the existing file instead of putting a new one in its place, so the file
// keeps its inode, as with a program that saves in place.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QString json(const QVariantList &tracks)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(tracks)).toJson(QJsonDocument::Compact));
}

// A track without an artist gets no artist key at all. The write then gives its file the album's
// artist, while a track with "Guest" gets Guest.
QVariantMap entry(const QString &path, const QString &title, const QString &artist = {})
{
    QVariantMap m{{"path", path}, {"title", title}, {"time", "0:00"}};
    if (!artist.isEmpty())
        m.insert("artist", artist);
    return m;
}

// Set once in main before the tests run. The test of full disks mounts small file systems of its
// own when this is true, and otherwise skips with mountError as the reason.
bool ownMounts = false;
QByteArray mountError;

// Fills the file system of folder until a write fails for want of room.
bool fillDisk(const QString &folder)
{
    QFile filler(folder + "/filler");
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    // The file is flushed after each block because QFile buffers: a write alone could succeed
    // while the disk has no room left. The filler stays in place when the function returns, since
    // removing it would free the space again.
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();
    struct statvfs st {};
    // The loop ends on any failed write, so the free block count is asked to confirm that want of
    // room was the cause.
    return ::statvfs(QFile::encodeName(folder).constData(), &st) == 0 && st.f_bavail == 0;
}

// The child side of the kill test: one write of the named album, killed at the first pass of the
// named step.
QByteArray killAt;

// Does by itself what initTestCase and a test do in the parent, with the paths handed over in the
// environment. A return of 4 means the database did not open, 3 that the write ended without
// passing the step. The parent expects a death by signal, so either return fails its test.
int runKillChild()
{
    const QString music = qEnvironmentVariable("VELMORA_TAGKILL_MUSIC");
    // Must be the same root id as in the parent: the album key handed over begins with "@1/", and
    // it has to lead to the same music folder.
    loc::setAnchors({{1, QStringLiteral("uuid-1"), {}, music}});
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "velmora");
    db.setDatabaseName(qEnvironmentVariable("VELMORA_TAGKILL_DB"));
    if (!openSqlite(db, 3000))
        return 4;
    killAt = qgetenv("VELMORA_TAGKILL_AT");
    // SIGKILL cannot be caught, so no destructor, rollback or clean-up runs. What lies on the disk
    // afterwards is just what the write had done up to this step.
    tags::setTagWriteStepHook([](const char *step, const QString &) {
        if (killAt == step)
            std::raise(SIGKILL);
    });
    tags::writeTagsToFiles(db, qEnvironmentVariable("VELMORA_TAGKILL_DIR"), {}, {music}, nullptr);
    return 3; // the named step was never reached
}

} // namespace

// Rows in albums, overrides and tag_backup stay from one test to the next. Counts are therefore
// mostly limited to one folder or compared with a number taken earlier, and a new test should do
// the same.
class TestTagWriter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_music;
    QSqlDatabase m_db;
    // Counts the album rows and gives each its own mtime.
    int m_albums = 0;

    QString albumFolder(const QString &name) const { return m_music + '/' + name; }

    // An album row as the scan commit leaves it: the folder keyed, track paths relative to it.
    QString addAlbum(const QString &folder, const QString &title, const QString &artist, const QString &genre,
                     const QVariantList &tracks, const QSqlDatabase &db = {})
    {
        // The key is the folder relative to the music root, such as "@1/flac album" for the folder
        // "flac album". It is returned because the write, the undo and the other helpers take the
        // album by this key. A failed insert gives just a warning, and the key is returned all the
        // same.
        const QString dir = loc::key(folder);
        // Without a database of its own, a test gets the shared one. The test with the library on
        // a small disk passes another.
        QSqlQuery q(db.isValid() ? db : m_db);
        q.prepare("INSERT INTO albums(dir,mtime,title,artist,genre,track_count,tracklist) VALUES(?,?,?,?,?,?,?)");
        q.addBindValue(dir);
        q.addBindValue(++m_albums);
        q.addBindValue(title);
        q.addBindValue(artist);
        q.addBindValue(genre);
        q.addBindValue(tracks.size());
        q.addBindValue(json(loc::tracklistToStored(dir, tracks)));
        if (!q.exec())
            qWarning() << q.lastError().text();
        return dir;
    }

    // Index -1 is the album's own row; 0 and up are places in the track list. A QVariant left
    // empty is stored as NULL and means that the field is not corrected, while an empty text is a
    // correction to nothing. The check at the end leaves just this helper, so the calling test
    // runs on although it is already marked as failed.
    void addOverride(const QString &dir, int index, const QVariant &title, const QVariant &artist,
                     const QVariant &source = {}, const QVariant &allHere = {})
    {
        QSqlQuery q(m_db);
        q.prepare("INSERT INTO overrides(dir,track_index,title,artist,updated_at,source,all_here) VALUES(?,?,?,?,1,?,?)");
        q.addBindValue(dir);
        q.addBindValue(index);
        q.addBindValue(title);
        q.addBindValue(artist);
        q.addBindValue(source);
        q.addBindValue(allHere);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // What Library::tracksFor gives the window.
    QVariantList tracksFor(const QString &dir)
    {
        QSqlQuery q(m_db);
        q.prepare("SELECT tracklist FROM albums WHERE dir=?");
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return {};
        return loc::tracklistToFull(dir, QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array().toVariantList());
    }

    // The values stay QVariants, so a caller can tell NULL from an empty text, and for
    // album_artist the two mean different things to the undo. A file without a row gives an empty
    // map.
    QVariantMap backupRow(const QString &file)
    {
        QSqlQuery q(m_db);
        q.prepare("SELECT title,artist,album,genre,saved_at,track_artist,album_artist FROM tag_backup WHERE path=?");
        q.addBindValue(loc::key(file));
        if (!q.exec() || !q.next())
            return {};
        return {{"title", q.value(0)}, {"artist", q.value(1)}, {"album", q.value(2)}, {"genre", q.value(3)},
                {"saved_at", q.value(4)}, {"track_artist", q.value(5)}, {"album_artist", q.value(6)}};
    }

    int count(const QString &sql)
    {
        return int(queryInt(m_db, sql, -1));
    }

    // Gives one text per row: index, title, artist, genre, all_here and source, joined with "|".
    // NULL appears as "~" so that it differs from an empty text. "1||~|~|~|~" is track 1 with a
    // blanked title and nothing else set.
    QStringList overrideRows(const QString &dir)
    {
        QSqlQuery q(m_db);
        q.prepare("SELECT track_index,coalesce(title,'~'),coalesce(artist,'~'),coalesce(genre,'~'),coalesce(all_here,'~'),"
                  "coalesce(source,'~') FROM overrides WHERE dir=? ORDER BY track_index");
        q.addBindValue(dir);
        QStringList out;
        if (q.exec()) {
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < 6; ++i)
                    cells << q.value(i).toString();
                out << cells.join('|');
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        m_music = m_tmp.path() + "/music";
        QDir().mkpath(m_music);
        // Makes the music folder the root with id 1, and from then on loc::key gives keys that
        // begin with "@1/". It has to come before the first album row, and the killed child sets
        // the same root.
        loc::setAnchors({{1, QStringLiteral("uuid-1"), {}, m_music}});
        m_db = QSqlDatabase::addDatabase("QSQLITE", "velmora");
        m_db.setDatabaseName(m_tmp.path() + "/library.db");
        // A short lock wait: the test that holds the write lock elsewhere need not wait long.
        QVERIFY(openSqlite(m_db, 300));
        QVERIFY(execOn(m_db, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)", "meta"));
        QVERIFY(createBaseSchema(m_db, {}));
    }

    // Just the names are judged here; the test makes no files at these paths.
    void writable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("writable");
        QTest::newRow("flac") << "/m/a/01 One.flac" << true;
        QTest::newRow("mp3") << "/m/a/02.mp3" << true;
        QTest::newRow("dsf") << "/m/a/03.dsf" << true;
        QTest::newRow("dff") << "/m/a/04.dff" << false;
        QTest::newRow("DFF upper case") << "/m/a/04.DFF" << false;
        QTest::newRow("iso image") << "/m/a/disc.iso" << false;
        QTest::newRow("ISO upper case") << "/m/a/disc.ISO" << false;
        // The last dot of the whole path lies in the folder's name. The suffix must come from the
        // file name, or this track would count as a DFF.
        QTest::newRow("dot in folder, none in name") << "/m/a.dff/track" << true;
        QTest::newRow("last dot counts") << "/m/a/x.iso.flac" << true;
    }
    void writable()
    {
        QFETCH(QString, file);
        QFETCH(bool, writable);
        QCOMPARE(tags::tagsWritable(tags::lowerSuffixOf(file)), writable);
    }

    void fileWriteInfo_data()
    {
        QTest::addColumn<QVariantList>("tracks");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("writable");
        QTest::addColumn<QStringList>("blocked");
        // Three tracks lie in one image, so there is one file, none of them writable, and the name
        // is listed once.
        QTest::newRow("every track in one iso")
            << QVariantList{entry("/m/a/disc.iso", "1"), entry("/m/a/disc.iso", "2"), entry("/m/a/disc.iso", "3")}
            << qint64(1) << 0 << QStringList{"disc.iso"};
        // Of five entries, 01.flac appears twice and counts once, 02.DFF is blocked, and the two
        // without a usable path do not count: total 2, writable 1.
        QTest::newRow("mixed, repeats counted once, pathless skipped")
            << QVariantList{entry("/m/a/01.flac", "1"), entry("/m/a/02.DFF", "2"), entry("/m/a/01.flac", "1b"),
                            QVariantMap{{"title", "no file"}}, entry("", "empty")}
            << qint64(2) << 1 << QStringList{"02.DFF"};
        QTest::newRow("no tracks") << QVariantList{} << qint64(0) << 0 << QStringList{};
    }
    void fileWriteInfo()
    {
        QFETCH(QVariantList, tracks);
        QFETCH(qint64, total);
        QFETCH(int, writable);
        QFETCH(QStringList, blocked);
        const QVariantMap info = tags::fileWriteInfo(tracks);
        // The type is checked by itself, because toLongLong would give the right number from a
        // plain int too.
        QCOMPARE(info.value("total").userType(), QMetaType::LongLong);
        QCOMPARE(info.value("total").toLongLong(), total);
        QCOMPARE(info.value("writable").toInt(), writable);
        QCOMPARE(info.value("blocked").toStringList(), blocked);
    }

    // The main road on FLAC: backup of what the files said (several values joined with " / "), the
    // write, a second write that keeps the first backup, and a revert to the very first tags.
    void flacWriteTwiceThenRevert()
    {
        const QString folder = albumFolder("flac album");
        const QString one = folder + "/01 One.flac", two = folder + "/02 Two.flac";
        QVERIFY(makeFlac(one, {"ARTIST=Ann", "ARTIST=Bob", "TITLE=Old One", "ALBUM=Old Album", "GENRE=Rock"}));
        QVERIFY(makeFlac(two, {"ARTIST=Orchestra", "ALBUMARTIST=Conductor", "TITLE=Old Two", "ALBUM=Old Album",
                               "GENRE=Rock"}));
        // Quotes and a percent sign would show up a name pasted into an SQL text or run through a
        // format string, and the Greek and Japanese letters a lost encoding.
        const QString album = QString::fromUtf8("Ο Δρόμος \"100%\" 夜の'歌'");
        // The first track has no artist of its own and so takes "New Artist" from the album; the
        // second keeps "Guest" as ARTIST and takes the album's artist as ALBUMARTIST.
        const QString dir = addAlbum(folder, album, "New Artist", "Jazz",
                                     {entry(one, "Fixed One"), entry(two, "Two", "Guest")});
        QVERIFY(dir.startsWith("@1/"));
        // Three corrections: the album's names with the all-here answer, a title for track 0 and
        // an artist for track 1. After the write both track rows are gone, and the album's row
        // stays with nothing but its all_here of 1.
        addOverride(dir, -1, album, "New Artist", {}, 1);
        addOverride(dir, 0, "Fixed One", {});
        addOverride(dir, 1, {}, "Guest");
        QCOMPARE(count("SELECT count(*) FROM tag_backup WHERE path LIKE '@1/flac album/%'"), 0);

        bool visited = false;
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, &visited), QString());
        QVERIFY(visited);

        QVariantMap b1 = backupRow(one);
        QCOMPARE(b1.value("title").toString(), QString("Old One"));
        QCOMPARE(b1.value("artist").toString(), QString("Ann / Bob"));
        QCOMPARE(b1.value("track_artist").toString(), QString("Ann / Bob"));
        // An empty text says that the file had no album artist, and the undo then removes the
        // field. NULL would mark a row from the time before this column, which the undo treats
        // differently, as the MP3 test shows.
        QVERIFY(!b1.value("album_artist").isNull());
        QCOMPARE(b1.value("album_artist").toString(), QString());
        QCOMPARE(b1.value("album").toString(), QString("Old Album"));
        QCOMPARE(b1.value("genre").toString(), QString("Rock"));
        const QVariantMap b2 = backupRow(two);
        // The artist column holds the album artist where the file has one and the track artist
        // otherwise: "Conductor" here, "Ann / Bob" for the first file. The two newer columns keep
        // both apart.
        QCOMPARE(b2.value("artist").toString(), QString("Conductor"));
        QCOMPARE(b2.value("track_artist").toString(), QString("Orchestra"));
        QCOMPARE(b2.value("album_artist").toString(), QString("Conductor"));

        Props p1 = props(one);
        QCOMPARE(p1.value("ALBUM"), QStringList{album});
        QCOMPARE(p1.value("ARTIST"), QStringList{"New Artist"});
        QCOMPARE(p1.value("ALBUMARTIST"), QStringList{"New Artist"});
        QCOMPARE(p1.value("GENRE"), QStringList{"Jazz"});
        QCOMPARE(p1.value("TITLE"), QStringList{"Fixed One"});
        Props p2 = props(two);
        QCOMPARE(p2.value("ARTIST"), QStringList{"Guest"});
        QCOMPARE(p2.value("ALBUMARTIST"), QStringList{"New Artist"});
        QCOMPARE(p2.value("TITLE"), QStringList{"Old Two"}); // only an artist was corrected
        QVERIFY2(run("flac", {"-s", "-t", one, two}), "the audio must survive the tag write");

        // What the files now hold is no longer a correction; the all-here answer is no tag.
        QCOMPARE(overrideRows(dir), QStringList{"-1|~|~|~|1|~"});
        QCOMPARE(count("SELECT count(*) FROM tag_backup WHERE path LIKE '@1/flac album/%'"), 2);

        // A second write keeps the first backup, not the tags of the first write.
        QSqlQuery(m_db).exec("UPDATE tag_backup SET saved_at=7");
        QSqlQuery upd(m_db);
        // Changes the album row and adds no correction, so the second write shows that the names
        // come from the album row itself.
        upd.prepare("UPDATE albums SET title='Second' WHERE dir=?");
        upd.addBindValue(dir);
        QVERIFY(upd.exec());
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QCOMPARE(props(one).value("ALBUM"), QStringList{"Second"});
        b1 = backupRow(one);
        // The 7 put in by hand is a mark: a second backup of the same file would have replaced it
        // with the time of that write.
        QCOMPARE(b1.value("saved_at").toLongLong(), 7LL);
        QCOMPARE(b1.value("album").toString(), QString("Old Album"));
        // Counts the whole table, so this test has to run before any other that leaves backup
        // rows. Qt runs the slots in the order they are declared.
        QCOMPARE(count("SELECT count(*) FROM tag_backup"), 2);

        // The undo is given the track list as the window holds it, with full paths, while the
        // write reads the list from the album row by itself.
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        p1 = props(one);
        QCOMPARE(p1.value("TITLE"), QStringList{"Old One"});
        // The undo gives back the file itself, so both artist values, not their joined text.
        QCOMPARE(p1.value("ARTIST"), QStringList({"Ann", "Bob"}));
        QVERIFY2(!p1.contains("ALBUMARTIST"), "an empty album artist in the backup removes the field");
        QCOMPARE(p1.value("ALBUM"), QStringList{"Old Album"});
        QCOMPARE(p1.value("GENRE"), QStringList{"Rock"});
        p2 = props(two);
        QCOMPARE(p2.value("ARTIST"), QStringList{"Orchestra"});
        QCOMPARE(p2.value("ALBUMARTIST"), QStringList{"Conductor"});
        QCOMPARE(p2.value("TITLE"), QStringList{"Old Two"});
        // The backup outlives the revert, so the next revert can restore again.
        QCOMPARE(count("SELECT count(*) FROM tag_backup"), 2);
        QVERIFY(run("flac", {"-s", "-t", one, two}));
    }

    // MP3 with ID3v2.4 fields of several values; a revert of a row saved before track_artist
    // existed writes its artist as artist and album artist.
    void mp3WriteAndRevert()
    {
        const QString folder = albumFolder("mp3 album");
        const QString file = folder + "/01.mp3";
        QVERIFY(makeMp3(file));
        QVERIFY(setProps(file, {{"ARTIST", {"Ann", "Bob"}}, {"GENRE", {"Rock", "Jazz"}}, {"TITLE", {"Τραγούδι"}},
                                {"ALBUM", {"Παλιό"}}}));
        // Makes sure first that the file really holds two artists and that the reader joins them,
        // so that the joined text in the backup below is known to come from two values.
        QCOMPARE(scan::FileTags::read(file).artist, QString("Ann / Bob"));
        const QString dir = addAlbum(folder, "Nouvel Album", "Élodie", "Chanson", {entry(file, "Τραγούδι")});

        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        const QVariantMap b = backupRow(file);
        QCOMPARE(b.value("artist").toString(), QString("Ann / Bob"));
        QCOMPARE(b.value("genre").toString(), QString("Rock / Jazz"));
        QCOMPARE(b.value("title").toString(), QString::fromUtf8("Τραγούδι"));
        QCOMPARE(b.value("album").toString(), QString::fromUtf8("Παλιό"));
        Props p = props(file);
        QCOMPARE(p.value("ARTIST"), QStringList{QString::fromUtf8("Élodie")});
        QCOMPARE(p.value("ALBUMARTIST"), QStringList{QString::fromUtf8("Élodie")});
        QCOMPARE(p.value("ALBUM"), QStringList{"Nouvel Album"});
        QCOMPARE(p.value("GENRE"), QStringList{"Chanson"});
        QCOMPARE(p.value("TITLE"), QStringList{QString::fromUtf8("Τραγούδι")});

        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        p = props(file);
        QCOMPARE(p.value("ARTIST"), QStringList({"Ann", "Bob"}));
        QCOMPARE(p.value("GENRE"), QStringList({"Rock", "Jazz"}));
        QVERIFY(!p.contains("ALBUMARTIST"));

        // With both newer columns NULL the row looks like one of the older kind. The undo then
        // writes the row's text "Old Artist" into both fields and does not bring back Ann and Bob.
        // The changed artist text shows which of the two ways was taken.
        QSqlQuery old(m_db);
        old.prepare("UPDATE tag_backup SET track_artist=NULL, album_artist=NULL, artist='Old Artist' WHERE path=?");
        old.addBindValue(loc::key(file));
        QVERIFY(old.exec());
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        p = props(file);
        QCOMPARE(p.value("ARTIST"), QStringList{"Old Artist"});
        QCOMPARE(p.value("ALBUMARTIST"), QStringList{"Old Artist"});
    }

    // One FLAC holding a whole disc, described by a cue sheet: the file takes the album's names
    // and never a track's title; the track corrections stay, since no file holds them.
    void cueAlbum()
    {
        const QString folder = albumFolder("cue album");
        const QString image = folder + "/disc.flac";
        QVERIFY(makeFlac(image, {"ARTIST=Someone", "TITLE=Whole Disc", "ALBUM=Disc"}));
        QFile cue(folder + "/disc.cue");
        QVERIFY(cue.open(QIODevice::WriteOnly));
        // Cue times are minutes, seconds and frames of 1/75 second, so 00:00:10 is 133 ms and
        // 00:00:20 is 266 ms. The startMs values below are the same places, and the third track
        // ends at 399 ms in a file of 400 ms.
        cue.write("PERFORMER \"Someone\"\nTITLE \"Disc\"\nFILE \"disc.flac\" WAVE\n"
                  "  TRACK 01 AUDIO\n    TITLE \"A\"\n    INDEX 01 00:00:00\n"
                  "  TRACK 02 AUDIO\n    TITLE \"B\"\n    INDEX 01 00:00:10\n"
                  "  TRACK 03 AUDIO\n    TITLE \"C\"\n    INDEX 01 00:00:20\n");
        cue.close();
        QVariantList tracks;
        for (int i = 0; i < 3; ++i) {
            // The middle track has an artist of its own, which must not reach the file, because
            // the file stands for all three tracks.
            QVariantMap e = entry(image, QString(QChar('A' + i)), i == 1 ? QString("Guest") : QString());
            e.insert("startMs", i * 133);
            e.insert("endMs", (i + 1) * 133);
            tracks << e;
        }
        const QString dir = addAlbum(folder, "Cue Album", "Cue Artist", "Folk", tracks);
        addOverride(dir, -1, "Cue Album", "Cue Artist");
        addOverride(dir, 1, "Fixed B", {});

        // Three tracks, but one file to write.
        QCOMPARE(tags::fileWriteInfo(tracksFor(dir)).value("total").toLongLong(), 1LL);
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        const Props p = props(image);
        QCOMPARE(p.value("ALBUM"), QStringList{"Cue Album"});
        QCOMPARE(p.value("ARTIST"), QStringList{"Cue Artist"});
        QCOMPARE(p.value("ALBUMARTIST"), QStringList{"Cue Artist"});
        QCOMPARE(p.value("GENRE"), QStringList{"Folk"});
        QCOMPARE(p.value("TITLE"), QStringList{"Whole Disc"});
        // The album's row is gone, because the file took its names. The corrected title of track 1
        // stays, since the database is the one place that holds it.
        QCOMPARE(overrideRows(dir), QStringList{"1|Fixed B|~|~|~|~"});

        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QCOMPARE(props(image).value("ALBUM"), QStringList{"Disc"});
        QCOMPARE(props(image).value("ARTIST"), QStringList{"Someone"});
    }

    // A file the player holds open refuses the whole write and the whole revert before any backup.
    void busyFileRefusedBeforeBackup()
    {
        const QString folder = albumFolder("busy album");
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "1"), entry(two, "2")});
        addOverride(dir, 0, "Corrected", {});
        QFile before(two);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        // Earlier tests left backup rows, so the number before the call is what counts.
        const int backups = count("SELECT count(*) FROM tag_backup");

        // Starts as true, so the check below shows that the call itself sets it to false when it
        // refuses.
        bool visited = true;
        // The list of open files also names one from elsewhere, and the album's file in it is the
        // second one. One match is enough to refuse the whole album, and the first file must not
        // have been written by then.
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {"/elsewhere/x.flac", two}, {m_music}, &visited),
                 QString("Stop playback first. Velmora is currently reading a file from this album, and writing to it "
                         "could damage what you hear."));
        QVERIFY(!visited);
        QCOMPARE(count("SELECT count(*) FROM tag_backup"), backups);
        QCOMPARE(props(one).value("ALBUM"), QStringList{"Before"});
        QFile after(two);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
        QCOMPARE(overrideRows(dir).size(), 1);

        // Paths are compared exactly: another spelling of the folder is not the playing file.
        QSqlQuery(m_db).exec("INSERT INTO tag_backup(path,title,saved_at) VALUES('" + loc::key(one) + "','t',1)");
        // The row inserted above gives the undo something to restore, so the answer comes from the
        // open file and not from a missing backup.
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {one}, {m_music}),
                 QString("Stop playback first. Velmora is currently reading a file from this album."));
        QCOMPARE(props(one).value("ALBUM"), QStringList{"Before"});
    }

    // Another writer holds the database: no copy of the old tags can be kept, so no file is written.
    void backupRefusedLeavesFilesUntouched()
    {
        const QString folder = albumFolder("locked album");
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "1"), entry(two, "2")});
        addOverride(dir, -1, "After", "X");

        // A second connection to the same database file takes the write lock with BEGIN IMMEDIATE.
        // The library can still be read, but each attempt to save a backup row waits out its short
        // lock time and fails.
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other-writer");
        other.setDatabaseName(m_db.databaseName());
        QVERIFY(other.open());
        QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        // One warning is expected for each of the two files; the test fails if either does not
        // come.
        for (int i = 0; i < 2; ++i)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[db\\] tag backup failed: database is locked"));
        bool visited = false;
        const QString answer = tags::writeTagsToFiles(m_db, dir, {}, {m_music}, &visited);
        // The lock is released before the checks, so a failed check does not leave the database
        // locked for the tests that follow.
        QSqlQuery(other).exec("ROLLBACK");
        other.close();
        // Qt wants no handle in use when a connection is removed by name, so this one is emptied
        // first.
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase("other-writer");

        QCOMPARE(answer, QString("Left 2 file(s) untouched (01.flac, 02.flac), because the library could not first keep "
                                 "a copy of what their tags said, and a change nobody can undo is not worth making. "
                                 "Is another Velmora open?"));
        // It is true although nothing was written: it tells that the write got as far as the
        // files, in contrast to the refusal for a file being played.
        QVERIFY(visited);
        QCOMPARE(props(one).value("ALBUM"), QStringList{"Before"});
        QCOMPARE(props(two).value("ALBUM"), QStringList{"Before"});
        QCOMPARE(overrideRows(dir).size(), 1);
    }

    // A file TagLib cannot open fails its write without a backup row (an empty row would later
    // revert the file to no tags at all); the other file is written and the fix stays.
    void brokenFileFailsAlone()
    {
        const QString folder = albumFolder("broken album");
        const QString good = folder + "/01.flac", broken = folder + "/02.flac";
        QVERIFY(makeFlac(good, {"ALBUM=Before"}));
        QFile junk(broken);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The suffix is one that can be written, so the file passes the check by name and fails
        // when TagLib has to open it.
        junk.write(QByteArray(4096, 'x'));
        junk.close();
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(good, "1"), entry(broken, "2")});
        addOverride(dir, -1, "After", "X");

        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr),
                 QString("Could not write 1 of 2 files: 02.flac. The library keeps your fix."));
        QCOMPARE(props(good).value("ALBUM"), QStringList{"After"});
        QVERIFY(backupRow(broken).isEmpty());
        // One failed file is enough to keep the album's correction, even though the other file
        // already holds the new names.
        QCOMPARE(overrideRows(dir).size(), 1);

        // Once the file reads again, its first backup holds what it really said.
        QVERIFY(QFile::remove(broken));
        QVERIFY(makeFlac(broken, {"ALBUM=Real", "TITLE=Real Title"}));
        // The good file already carries "After" from the first write, yet its backup still says
        // "Before", as the undo below shows. The other file gets its first backup in this call.
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QCOMPARE(backupRow(broken).value("album").toString(), QString("Real"));
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QCOMPARE(props(good).value("ALBUM"), QStringList{"Before"});
        QCOMPARE(props(broken).value("TITLE"), QStringList{"Real Title"});

        // A backed-up file that breaks afterwards is no longer the one written: left alone and named.
        QVERIFY(writeAll(broken, QByteArray(4096, 'x')));
        // The good file got its original back in the undo before this one and is counted as
        // restored again. A file that already holds its original is not taken for a changed one.
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}),
                 QString("Restored 1 file(s). Left 02.flac as it is: it changed since Velmora wrote the tags (a new copy, "
                         "or another program's edit), and the original would undo that."));
    }

    // A file that cannot be rewritten whole and on its own refuses the write before any file is
    // backed up or touched, and the answer says why; nothing the links lead to changes either.
    void refusedBeforeAnyFileIsTouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("answer");
        // Permission bits do not stop a process with root's rights, so trying to open the file for
        // writing would not be enough to find this out.
        QTest::newRow("read-only, even for a process that could write it")
            << "read-only" << "Nothing was written: 02.flac is read-only. The library keeps your fix.";
        QTest::newRow("a second hard link")
            << "hard link"
            << "Nothing was written: 02.flac has a second name on the disk (a hard link), and writing it would part "
               "the two. The library keeps your fix.";
        QTest::newRow("a link to a file outside the music folders")
            << "file link out"
            << "Nothing was written: 02.flac leads through a link to a file outside your music folders, which Velmora "
               "leaves alone. The library keeps your fix.";
        // Both files are named here, since the link above them leads both outside.
        QTest::newRow("an album folder that is a link to a folder outside")
            << "folder link out"
            << "Nothing was written: 01.flac, 02.flac lead through links to files outside your music folders, which "
               "Velmora leaves alone. The library keeps your fix.";
    }
    void refusedBeforeAnyFileIsTouched()
    {
        QFETCH(QString, kind);
        QFETCH(QString, answer);
        // Lies beside the music folder in the same temporary folder: outside the music root, but
        // on the same file system, which a hard link needs.
        const QString outside = m_tmp.path() + "/outside/" + QTest::currentDataTag();
        const QString folder = albumFolder(QString("refused ") + QTest::currentDataTag());
        QString one = folder + "/01.flac", two = folder + "/02.flac";
        QString real = two; // where the second file's bytes are
        if (kind == "folder link out") {
            QVERIFY(makeFlac(outside + "/01.flac", {"ALBUM=Before"}));
            QVERIFY(makeFlac(outside + "/02.flac", {"ALBUM=Before"}));
            // QFile::link takes the target first and the name of the link second. The album folder
            // itself becomes the link, so its files are ordinary files that are reached through
            // it.
            QVERIFY(QFile::link(outside, folder));
            real = outside + "/02.flac";
        } else {
            QVERIFY(makeFlac(one, {"ALBUM=Before"}));
            if (kind == "file link out") {
                real = outside + "/02.flac";
                QVERIFY(makeFlac(real, {"ALBUM=Before"}));
                QVERIFY(QFile::link(real, two));
            } else {
                QVERIFY(makeFlac(two, {"ALBUM=Before"}));
            }
        }
        if (kind == "read-only")
            QVERIFY(QFile::setPermissions(two, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ReadGroup));
        const QString otherName = outside + "/second name.flac";
        if (kind == "hard link") {
            QDir().mkpath(outside);
            QCOMPARE(::link(QFile::encodeName(two).constData(), QFile::encodeName(otherName).constData()), 0);
        }
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "1"), entry(two, "2")});
        addOverride(dir, -1, "After", "X");
        // The second file is read at its real place, so a change behind the link would be noticed
        // as well.
        const QByteArray bytesOne = readAll(one), bytesTwo = readAll(real);

        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), answer);
        QCOMPARE(readAll(one), bytesOne);
        QCOMPARE(readAll(real), bytesTwo);
        // The first file could have been written, yet it has no backup row either: the whole album
        // is checked before the work on any file begins.
        QCOMPARE(count("SELECT count(*) FROM tag_backup WHERE path LIKE '" + dir + "/%'"), 0);
        QCOMPARE(overrideRows(dir).size(), 1);

        // An undo never goes through such a file either.
        if (kind != "read-only") {
            // The refused write left no backup row, and without one the undo would answer that
            // nothing was ever written. A row made by hand brings it as far as the file itself.
            QSqlQuery kept(m_db);
            kept.prepare("INSERT INTO tag_backup(path,title,album,saved_at) VALUES(?,'Old','Old Album',1)");
            kept.addBindValue(loc::key(two));
            QVERIFY(kept.exec());
            QVERIFY2(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}).startsWith("Nothing was restored: "),
                     "the undo went through the file");
            QCOMPARE(readAll(real), bytesTwo);
        }
        if (kind == "file link out")
            QVERIFY(QFileInfo(two).isSymLink());
        if (kind == "hard link")
            QCOMPARE(readAll(otherName), bytesTwo);
        if (kind == "read-only")
            QVERIFY(QFile::setPermissions(two, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                               | QFileDevice::WriteUser));
    }

    // A track that is a link to another file of the music folders, or lies in an album folder that
    // is such a link: the write and its undo go to the file the link names, and the link stays.
    void linkInsideTheMusicFoldersWritesThrough_data()
    {
        QTest::addColumn<bool>("folderLink");
        QTest::newRow("a linked track") << false;
        QTest::newRow("a linked album folder") << true;
    }
    void linkInsideTheMusicFoldersWritesThrough()
    {
        QFETCH(bool, folderLink);
        // Both folders lie below the music root. That is the difference from the refused links,
        // which lead out of it.
        const QString store = albumFolder(QString("kept files ") + QTest::currentDataTag());
        const QString folder = albumFolder(QString("linked ") + QTest::currentDataTag());
        const QString realOne = store + "/01.flac";
        QVERIFY(makeFlac(realOne, {"ALBUM=Before", "TITLE=One"}));
        QString one = folder + "/01.flac";
        // Either the whole album folder is the link, or the folder is real and the track in it is
        // the link. In both cases the album knows the track by its path through the link.
        if (folderLink) {
            QVERIFY(QFile::link(store, folder));
        } else {
            QDir().mkpath(folder);
            QVERIFY(QFile::link(realOne, one));
        }
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "Fixed")});
        addOverride(dir, 0, "Fixed", {});
        const QByteArray before = readAll(realOne);

        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QVERIFY2(QFileInfo(folderLink ? folder : one).isSymLink(), "the link became a copy");
        QCOMPARE(props(realOne).value("ALBUM"), QStringList{"After"});
        QCOMPARE(props(realOne).value("TITLE"), QStringList{"Fixed"});
        // Hidden files are listed too, so a working copy with a leading dot left beside the real
        // file would be found.
        QCOMPARE(QDir(store).entryList(QDir::Files | QDir::Hidden), QStringList{"01.flac"});

        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QVERIFY(QFileInfo(folderLink ? folder : one).isSymLink());
        QVERIFY2(readAll(realOne) == before, "the undo did not give back the linked file's bytes");
    }

    // Another program writes a file between the copy and the rename and keeps its size and its
    // modification time: its change stays and the listener is told.
    void changeThatKeepsSizeAndTimeIsKept_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("rewritten in place") << false;
        QTest::newRow("replaced by another file") << true;
    }
    void changeThatKeepsSizeAndTimeIsKept()
    {
        QFETCH(bool, replaced);
        const QString folder = albumFolder(QString("kept size ") + QTest::currentDataTag());
        const QString one = folder + "/01.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before", "TITLE=One"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "One")});
        addOverride(dir, -1, "After", "X");

        // The hook captures nothing and works through these static variables. They outlive a row
        // of the test, so each row sets them again before the hook goes in.
        static QString victim;
        static QByteArray theirs;
        static bool asNewFile = false;
        victim = one;
        theirs.clear();
        asNewFile = replaced;
        tags::setTagWriteStepHook([](const char *step, const QString &path) {
            // The hook is called at each step with the file it concerns. At "copy-tagged" the
            // tagged copy is ready beside the file but has not taken its place, which is the
            // moment for another program to step in.
            if (qstrcmp(step, "copy-tagged") != 0 || path != victim)
                return;
            // The modification time to the nanosecond, as a careful tagger puts it back.
            struct stat was {};
            if (::stat(QFile::encodeName(path).constData(), &was) != 0)
                return;
            QByteArray bytes = readAll(path);
            const qsizetype at = bytes.indexOf("ALBUM=Before");
            if (at < 0)
                return;
            // Both texts are 12 bytes long, so the file's size and the lengths stored inside the
            // FLAC comment stay right.
            bytes.replace(at, 12, "ALBUM=Theirs");
            const QString work = asNewFile ? QFileInfo(path).absolutePath() + "/their copy.flac" : path;
            QFile f(work);
            // In place, the file is opened without truncating and just the 12 bytes at the found
            // position are written, so it keeps its inode. The other way writes all bytes into a
            // new file, which is later renamed over the old one.
            if (!f.open(asNewFile ? QIODevice::WriteOnly : QIODevice::ReadWrite) || !f.seek(asNewFile ? 0 : at)
                || f.write(asNewFile ? bytes : QByteArray("ALBUM=Theirs")) < 0)
                return;
            f.close();
            // Size, bytes around the change and both times are now as before. What still differs
            // is the change time, which the system sets itself and utimensat cannot put back, and
            // for the replaced file also the inode.
            const struct timespec times[2] = {was.st_atim, was.st_mtim};
            if (::utimensat(AT_FDCWD, QFile::encodeName(work).constData(), times, 0) != 0)
                return;
            if (asNewFile && std::rename(QFile::encodeName(work).constData(), QFile::encodeName(path).constData()) != 0)
                return;
            struct stat now {};
            // The bytes are kept only when size and modification time are really the same as
            // before. If a step above failed, theirs stays empty, and the check after the write
            // says so instead of testing something else.
            if (::stat(QFile::encodeName(path).constData(), &now) == 0 && now.st_size == was.st_size
                && now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec)
                theirs = readAll(path);
        });
        const QString answer = tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr);
        // The hook is removed before the checks, because a failed check ends the test at once and
        // would leave it in place for the tests that follow.
        tags::setTagWriteStepHook(nullptr);

        QVERIFY2(!theirs.isEmpty(), "the other program's change was not made as planned");
        QCOMPARE(answer, QString("Could not write 1 of 1 files: 01.flac. The library keeps your fix."));
        QVERIFY2(readAll(one) == theirs, "the other program's change is lost");
        QCOMPARE(props(one).value("ALBUM"), QStringList{"Theirs"});
        // Neither the program's working copy nor the other program's may remain beside the track.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"01.flac"});
    }

    // Another program rewrites a file while Velmora writes its tags: that file keeps what the other
    // program wrote, nothing half-written, the listener is told, and the undo gives back the
    // other file without putting an older state over the rewritten one.
    void fileRewrittenMeanwhileIsLeftAsTheOtherProgramLeftIt()
    {
        const QString folder = albumFolder("rewritten meanwhile");
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before", "TITLE=One"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before", "TITLE=Two"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "One"), entry(two, "Two")});
        addOverride(dir, -1, "After", "X");
        const QByteArray bytesOne = readAll(one);

        // Static for the same reason as in the test before: the hook has no captures, and a value
        // from an earlier run must not count as this one's.
        static QString victim;
        static QByteArray rewritten;
        victim = two;
        rewritten.clear();
        tags::setTagWriteStepHook([](const char *step, const QString &path) {
            if (qstrcmp(step, "copy-tagged") != 0 || path != victim)
                return;
            // A comment longer than the file's padding, so the file grows as another tagger leaves it.
            setProps(path, {{"ALBUM", {"Their album"}}, {"COMMENT", {QString(20000, QLatin1Char('c'))}}});
            // Read straight after the change, so this is the state that the write and later the
            // undo have to leave alone.
            rewritten = readAll(path);
        });
        const QString answer = tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr);
        tags::setTagWriteStepHook(nullptr);

        // The first file is written all the same; a change to one file stops the work on that
        // file, not on the album.
        QCOMPARE(answer, QString("Could not write 1 of 2 files: 02.flac. The library keeps your fix."));
        QVERIFY(!rewritten.isEmpty());
        QVERIFY2(readAll(two) == rewritten, "the rewritten file is not as the other program left it");
        QCOMPARE(props(one).value("ALBUM"), QStringList{"After"});
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"01.flac", "02.flac"}));
        QCOMPARE(overrideRows(dir).size(), 1);

        // The undo succeeds without a message about the second file, so the checks below look at
        // the bytes of both.
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QVERIFY2(readAll(one) == bytesOne, "the written file differs after the undo");
        QVERIFY2(readAll(two) == rewritten, "the undo put an older state over the other program's");
    }

    // A file changed since Velmora wrote it (a new rip of the same name, another program's tag
    // edit, one that keeps the size) is left as it is by the undo, which says so; the others are
    // restored.
    void undoLeavesAFileChangedSinceTheWrite_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("bothChanged");
        QTest::newRow("a new rip in its place") << "rip" << false;
        QTest::newRow("another program's tag edit") << "edit" << false;
        QTest::newRow("an edit that keeps the size") << "same size" << false;
        QTest::newRow("every file changed") << "edit" << true;
    }
    void undoLeavesAFileChangedSinceTheWrite()
    {
        QFETCH(QString, change);
        QFETCH(bool, bothChanged);
        // Two rows use the change "edit", so the name also tells whether both files are changed.
        const QString folder = albumFolder("changed since " + change + (bothChanged ? " both" : ""));
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before", "TITLE=One"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before", "TITLE=Two"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "One"), entry(two, "Two")});
        addOverride(dir, -1, "After", "X");
        const QByteArray bytesTwo = readAll(two);
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());

        const QStringList changedFiles = bothChanged ? QStringList{one, two} : QStringList{one};
        for (const QString &file : changedFiles) {
            // The new rip has another sample rate and length but carries ALBUM=After, the name
            // that was written. Comparing the album alone would take it for the written file.
            if (change == "rip") {
                QVERIFY(QFile::remove(file));
                QVERIFY(run("sox", {"-n", "-r", "48000", "-c", "2", "-b", "16", file, "synth", "0.9", "sine", "330"}));
                QVERIFY(run("metaflac", {"--set-tag=ALBUM=After", "--set-tag=TITLE=New rip", file}));
            } else if (change == "edit") {
                QVERIFY(setProps(file, {{"ALBUM", {"Their album"}}}));
            } else {
                // "After" and "Afrer" have the same length, so the size does not give the edit
                // away.
                QByteArray bytes = readAll(file);
                const qsizetype at = bytes.indexOf("ALBUM=After");
                QVERIFY(at >= 0);
                bytes.replace(at, 11, "ALBUM=Afrer");
                QVERIFY(writeAll(file, bytes));
            }
        }
        // Keeps each file as the other program left it, because the undo has to leave just these
        // bytes.
        QHash<QString, QByteArray> left;
        for (const QString &file : changedFiles)
            left.insert(file, readAll(file));

        const QString answer = tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music});
        if (bothChanged) {
            // With nothing restored the answer begins differently and names the files in the
            // plural; with one file left alone it counts the restored ones first.
            QCOMPARE(answer, QString("Nothing was restored. Left 01.flac, 02.flac as they are: they changed since Velmora "
                                     "wrote the tags (a new copy, or another program's edit), and the original would undo that."));
        } else {
            QCOMPARE(answer, QString("Restored 1 file(s). Left 01.flac as it is: it changed since Velmora wrote the tags "
                                     "(a new copy, or another program's edit), and the original would undo that."));
            QVERIFY2(readAll(two) == bytesTwo, "the unchanged file was not restored");
        }
        for (const QString &file : changedFiles)
            QVERIFY2(readAll(file) == left.value(file), qPrintable("the undo overwrote " + file));
    }

    // A write and its undo give back the files byte for byte, with a title of 100,000 characters
    // too, and leave nothing beside them.
    void undoGivesBackTheBytes_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("titleLength");
        QTest::newRow("flac") << "flac" << 20;
        QTest::newRow("mp3") << "mp3" << 20;
        QTest::newRow("flac, a title of 100,000 characters") << "flac" << 100000;
        QTest::newRow("mp3, a title of 100,000 characters") << "mp3" << 100000;
    }
    void undoGivesBackTheBytes()
    {
        QFETCH(QString, suffix);
        QFETCH(int, titleLength);
        const QString folder = albumFolder(QStringLiteral("bytes %1 %2").arg(suffix).arg(titleLength));
        const QString one = folder + "/01." + suffix, two = folder + "/02." + suffix;
        if (suffix == "flac") {
            QVERIFY(makeFlac(one, {"ALBUM=Before", "TITLE=One", "ARTIST=Ann"}));
            QVERIFY(makeFlac(two, {"ALBUM=Before", "TITLE=Two", "ARTIST=Ann"}));
        } else {
            QVERIFY(makeMp3(one) && makeMp3(two));
            // These tags are set before the bytes are read below, so the state to return to is the
            // file with its tags, not the bare one from ffmpeg.
            QVERIFY(setProps(one, {{"ALBUM", {"Before"}}, {"TITLE", {"One"}}, {"ARTIST", {"Ann"}}}));
            QVERIFY(setProps(two, {{"ALBUM", {"Before"}}, {"TITLE", {"Two"}}, {"ARTIST", {"Ann"}}}));
        }
        QString title;
        // The sentence has 40 characters with its final space. For 20 one round is enough, and the
        // cut gives "Adagio ma non troppo". For 100,000 it takes 2500 rounds, and trimming the
        // last space leaves 99,999 characters.
        while (title.size() < titleLength)
            title += QStringLiteral("Adagio ma non troppo e molto cantabile. ");
        title = title.left(titleLength).trimmed();
        const QString dir = addAlbum(folder, "After", "Bo", "Jazz", {entry(one, title), entry(two, "Two")});
        addOverride(dir, 0, title, {});
        // Taken before the write and compared byte for byte after the undo. Comparing tags would
        // not notice padding or a tag header that came back in another form.
        const QByteArray bytesOne = readAll(one), bytesTwo = readAll(two);

        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QCOMPARE(props(one).value("TITLE"), QStringList{title});
        QCOMPARE(props(two).value("ALBUM"), QStringList{"After"});
        // Looked at after the write as well as after the undo, since either could leave a working
        // copy.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"01." + suffix, "02." + suffix}));

        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QVERIFY2(readAll(one) == bytesOne, "the first file differs after the undo");
        QVERIFY2(readAll(two) == bytesTwo, "the second file differs after the undo");
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"01." + suffix, "02." + suffix}));
    }

    // An iso is skipped: the answer is empty, but the corrections stay for the file that could not
    // take them.
    void skippedImageKeepsCorrections()
    {
        const QString folder = albumFolder("image album");
        QDir().mkpath(folder);
        QFile iso(folder + "/disc.iso");
        QVERIFY(iso.open(QIODevice::WriteOnly));
        // The content does not matter here, because the suffix already rules the file out.
        iso.write(QByteArray(2048, '\0'));
        iso.close();
        const QString dir = addAlbum(folder, "Image", "X", "Y",
                                     {entry(folder + "/disc.iso", "1"), entry(folder + "/disc.iso", "2")});
        addOverride(dir, -1, "Image", "X");
        addOverride(dir, 0, "One", {});
        bool visited = false;
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, &visited), QString());
        // The album was worked through although its one file was skipped, so an empty answer does
        // not mean that the corrections have reached a file.
        QVERIFY(visited);
        QCOMPARE(overrideRows(dir).size(), 2);
        QCOMPARE(count("SELECT count(*) FROM tag_backup WHERE path LIKE '%disc.iso'"), 0);
    }

    // A name the listener switched off is not written; a blanked title is not a title to write.
    void offeredNamesSwitchedOffStayOut()
    {
        const QString folder = albumFolder("offered");
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"TITLE=Own One"}));
        QVERIFY(makeFlac(two, {"TITLE=Own Two"}));
        // The second track's title is already blank in the album row, as the scan would leave it
        // with this correction.
        const QString dir = addAlbum(folder, "A", "B", "C", {entry(one, "Own One"), entry(two, "")});
        // The source "mb-off" marks an offered name that is switched off. The correction for track
        // 1 is an empty text and not NULL. Neither gives a title to write, so both files keep
        // their own, and both rows stay because no file holds what they say.
        addOverride(dir, 0, "Offered One", {}, "mb-off");
        addOverride(dir, 1, "", {});
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QCOMPARE(props(one).value("TITLE"), QStringList{"Own One"});
        QCOMPARE(props(two).value("TITLE"), QStringList{"Own Two"});
        QCOMPARE(overrideRows(dir), (QStringList{"0|Offered One|~|~|~|mb-off", "1||~|~|~|~"}));
    }

    // The same write and revert on every container the scanner reads with TagLib: each keeps its
    // tags its own way (Vorbis comments, ID3v2 inside RIFF and AIFF, MP4 atoms, APE).
    void everyContainer_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("codec");
        QTest::newRow("ogg vorbis") << "ogg" << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("opus") << "opus" << QStringList{"-c:a", "libopus"};
        QTest::newRow("m4a alac") << "m4a" << QStringList{"-c:a", "alac"};
        QTest::newRow("m4a aac") << "m4a" << QStringList{"-c:a", "aac"};
        QTest::newRow("wav") << "wav" << QStringList{"-c:a", "pcm_s16le"};
        QTest::newRow("aiff") << "aiff" << QStringList{"-c:a", "pcm_s16be"};
        QTest::newRow("wavpack") << "wv" << QStringList{"-c:a", "wavpack"};
    }
    void everyContainer()
    {
        QFETCH(QString, suffix);
        QFETCH(QStringList, codec);
        // Two rows share the suffix m4a, so the row's name is part of the folder's name.
        const QString folder = albumFolder(QString("container %1 %2").arg(QTest::currentDataTag()).arg(suffix));
        const QString file = folder + "/01." + suffix;
        QDir().mkpath(folder);
        QVERIFY(run("ffmpeg", QStringList{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=0.4"} + codec + QStringList{file}));
        // Set through TagLib after encoding, so each container starts with the same fields,
        // including an ARTIST of two values, however ffmpeg would have written them.
        QVERIFY(setProps(file, {{"ARTIST", {"Ann", "Bob"}}, {"TITLE", {"Old"}}, {"ALBUM", {"Old Album"}},
                                {"GENRE", {"Rock"}}, {"ALBUMARTIST", {"Conductor"}}}));
        const QString dir = addAlbum(folder, QString::fromUtf8("Nuit «100%»"), QString::fromUtf8("Σόλο"), "Jazz",
                                     {entry(file, "New", "Guest")});
        addOverride(dir, 0, "New", "Guest");

        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        const QVariantMap b = backupRow(file);
        QCOMPARE(b.value("track_artist").toString(), QString("Ann / Bob"));
        QCOMPARE(b.value("album_artist").toString(), QString("Conductor"));
        Props p = props(file);
        QCOMPARE(p.value("TITLE"), QStringList{"New"});
        QCOMPARE(p.value("ARTIST"), QStringList{"Guest"});
        QCOMPARE(p.value("ALBUMARTIST"), QStringList{QString::fromUtf8("Σόλο")});
        QCOMPARE(p.value("ALBUM"), QStringList{QString::fromUtf8("Nuit «100%»")});
        QCOMPARE(p.value("GENRE"), QStringList{"Jazz"});
        // Decodes the whole file and throws the sound away; a write that damaged the audio data
        // would make ffmpeg report it.
        QVERIFY2(run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-f", "null", "-"}),
                 "the file must still decode after the write");

        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        p = props(file);
        QCOMPARE(p.value("TITLE"), QStringList{"Old"});
        QCOMPARE(p.value("ARTIST"), QStringList({"Ann", "Bob"}));
        QCOMPARE(p.value("ALBUMARTIST"), QStringList{"Conductor"});
        QCOMPARE(p.value("ALBUM"), QStringList{"Old Album"});
        QCOMPARE(p.value("GENRE"), QStringList{"Rock"});
    }

    // TagLib 1.13 does not know DSF: the program's own DSF file type keeps the ID3v2 tag that the
    // DSD chunk points to, and never moves the samples.
    void dsfFile()
    {
        // Has to come before setProps and props, which open the file through a FileRef. With a
        // TagLib that does not know DSF they would get a null one.
        registerTagLibFileTypes();
        const QString folder = albumFolder("dsd album");
        const QString file = folder + "/01 Ωδή.dsf";
        QDir().mkpath(folder);
        const QByteArray original = dsfBytes();
        QVERIFY(writeAll(file, original));
        // Read while the metadata pointer is still 0, so a DSF without any tag is covered as well.
        QCOMPARE(scan::FileTags::read(file).sampleRate, 2822400);
        QVERIFY(setProps(file, {{"ARTIST", {"Ann", "Bob"}}, {"ALBUM", {"Old"}}, {"TITLE", {"Old Title"}},
                                {"ALBUMARTIST", {"Conductor"}}}));
        // ffprobe finds the tag through the pointer in the DSD chunk, so this checks the pointer
        // and not just that the program can read its own work.
        QCOMPARE(ffprobeTag(file, "album"), QString("Old"));
        const scan::FileTags read = scan::FileTags::read(file);
        QCOMPARE(read.trackArtist, QString("Ann / Bob"));
        QCOMPARE(read.albumArtist, QString("Conductor"));

        const QString dir = addAlbum(folder, QString::fromUtf8("Νέο «100%»"), "X", "Jazz", {entry(file, "One")});
        QCOMPARE(tags::fileWriteInfo(tracksFor(dir)).value("writable").toInt(), 1);
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QCOMPARE(backupRow(file).value("artist").toString(), QString("Conductor"));
        QCOMPARE(backupRow(file).value("track_artist").toString(), QString("Ann / Bob"));
        QCOMPARE(props(file).value("ALBUM"), QStringList{QString::fromUtf8("Νέο «100%»")});
        QCOMPARE(props(file).value("ALBUMARTIST"), QStringList{"X"});
        QCOMPARE(ffprobeTag(file, "album"), QString::fromUtf8("Νέο «100%»"));

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        f.close();
        // The first 12 bytes are the chunk's name and its own size of 28, which do not change.
        // Bytes 12 to 27 hold the file size and the metadata pointer and are checked by themselves
        // below.
        QCOMPARE(now.left(12), original.left(12));
        QCOMPARE(now.mid(28, original.size() - 28), original.mid(28)); // fmt, data and samples untouched
        // The size at byte 12 must be that of the file with its tag, and the pointer at byte 20
        // must be the old length, 8284: the tag begins right behind the samples. A tag that had
        // been written anywhere else, or one added behind the older tag, would fail here.
        QCOMPARE(qFromLittleEndian<quint64>(now.constData() + 12), quint64(now.size()));
        QCOMPARE(qFromLittleEndian<quint64>(now.constData() + 20), quint64(original.size()));

        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QCOMPARE(props(file).value("ARTIST"), QStringList({"Ann", "Bob"}));
        QCOMPARE(props(file).value("ALBUMARTIST"), QStringList{"Conductor"});
        QCOMPARE(props(file).value("TITLE"), QStringList{"Old Title"});
        QCOMPARE(ffprobeTag(file, "album"), QString("Old"));
        QVERIFY(run("ffmpeg", {"-nostdin", "-loglevel", "error", "-i", file, "-f", "null", "-"}));
    }

    void refusals()
    {
        // No row, no files.
        QCOMPARE(tags::writeTagsToFiles(m_db, "@1/nowhere", {}, {m_music}, nullptr), QString("That album is no longer in the library."));
        // Neither track has a path; the first just names a disc folder. The album is in the
        // library but has no file to write.
        const QString dir = addAlbum(albumFolder("disc only"), "D", "E", "F",
                                     {QVariantMap{{"title", "1"}, {"bdDisc", albumFolder("disc only")}}, QVariantMap{{"title", "2"}}});
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr),
                 QString("This album has no taggable files. Its details come from the disc itself."));
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString("Velmora has never written to this album's files."));

        // Files, but no backup row for any of them.
        const QString folder = albumFolder("never written");
        QVERIFY(makeFlac(folder + "/01.flac", {}));
        const QString never = addAlbum(folder, "N", "O", "P", {entry(folder + "/01.flac", "1")});
        QCOMPARE(tags::revertFileTags(m_db, never, tracksFor(never), {}, {m_music}), QString("Velmora has never written to this album's files."));

        // A closed connection.
        QSqlDatabase closed = QSqlDatabase::addDatabase("QSQLITE", "closed");
        // The connection was added but not opened. The album key is a valid one, so the answer can
        // come from the connection alone.
        QCOMPARE(tags::writeTagsToFiles(closed, dir, {}, {m_music}, nullptr), QString("The library database is not open."));
        QCOMPARE(tags::revertFileTags(closed, dir, tracksFor(dir), {}, {m_music}), QString("The library database is not open."));
        // The handle is emptied before the connection is removed, as Qt wants none in use by then.
        closed = QSqlDatabase();
        QSqlDatabase::removeDatabase("closed");
    }

    // One file lost its backup row: the others are restored and the answer is empty.
    void revertWithOneRowMissing()
    {
        const QString folder = albumFolder("partly kept");
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "1"), entry(two, "2")});
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QSqlQuery del(m_db);
        del.prepare("DELETE FROM tag_backup WHERE path=?");
        del.addBindValue(loc::key(two));
        QVERIFY(del.exec());
        // A missing row is no error as long as another file of the album has one. When none has,
        // the undo answers that the files were never written, as the test of refusals shows.
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QCOMPARE(props(one).value("ALBUM"), QStringList{"Before"});
        QCOMPARE(props(two).value("ALBUM"), QStringList{"After"});
    }

    // A write killed at each of its steps leaves every file as it was, never a backup row without
    // the whole original beside it, and nothing that the next look and the next write do not
    // clear away; the next write and its undo then give back every byte.
    void killedAtEveryStep_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::newRow("the original is kept, its row not yet") << QByteArray("original-kept");
        QTest::newRow("the row is saved") << QByteArray("row-saved");
        QTest::newRow("the tagged copy is ready beside the file") << QByteArray("copy-tagged");
        QTest::newRow("the original's copy is ready beside the library") << QByteArray("copy-made");
    }
    void killedAtEveryStep()
    {
        QFETCH(QByteArray, step);
        const QString folder = albumFolder(QStringLiteral("killed at ") + QString::fromLatin1(step));
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before", "TITLE=One"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before", "TITLE=Two"}));
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "Fixed"), entry(two, "Two")});
        addOverride(dir, 0, "Fixed", {});
        const QByteArray bytesOne = readAll(one), bytesTwo = readAll(two);

        // The child is this same program without arguments. The variable for the step makes main
        // run the single write and no tests. It works on the parent's own database and music
        // folder, so what it leaves behind is there for the checks below.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMORA_TAGKILL_AT", QString::fromLatin1(step));
        env.insert("VELMORA_TAGKILL_MUSIC", m_music);
        env.insert("VELMORA_TAGKILL_DB", m_db.databaseName());
        env.insert("VELMORA_TAGKILL_DIR", dir);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        // A crash exit means the child died by the signal. A normal exit with 3 or 4 would mean
        // that it had not reached the step.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QVERIFY2(readAll(one) == bytesOne && readAll(two) == bytesTwo, "a file changed before its replacement was whole");
        // The originals are kept in a folder beside the library's database, not beside the music.
        const QString originals = m_tmp.path() + "/tag-originals";
        QSqlQuery rows(m_db);
        QVERIFY(rows.exec("SELECT path FROM tag_backup WHERE path LIKE '" + dir + "/%'"));
        // At the first step there may be no row yet, and then there is nothing to compare. What
        // must not happen is a row whose original is missing or incomplete.
        while (rows.next()) {
            const QString key = rows.value(0).toString();
            // The kept file is named by the SHA-1 of the track's key in hex, with the track's
            // suffix. The test builds the name by the same rule, so a change to the rule has to be
            // made here too.
            const QString kept = originals + '/'
                + QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex()) + ".flac";
            QVERIFY2(readAll(kept) == readAll(loc::resolveKey(key)), qPrintable("a backup row without its original: " + key));
        }

        // The next look clears the working copy from the album folder.
        scan::Walked walked;
        // A scan of the music folder is enough to clear a tagged copy left by the killed write; no
        // new write is needed for that.
        QVERIFY(scan::walkFolder(nullptr, m_music, walked));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"01.flac", "02.flac"}));

        // The next write of any album clears what was left beside the library.
        const QString other = albumFolder(QStringLiteral("written after a kill at ") + QString::fromLatin1(step)) + "/01.flac";
        QVERIFY(makeFlac(other, {"ALBUM=Before"}));
        const QString otherDir = addAlbum(QFileInfo(other).path(), "Other", "X", "Y", {entry(other, "1")});
        QCOMPARE(tags::writeTagsToFiles(m_db, otherDir, {}, {m_music}, nullptr), QString());
        // Names that begin with a dot are the unfinished copies. The finished originals have names
        // made of hex digits and may stay.
        QCOMPARE(QDir(originals).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.")), QStringList());

        // The killed album is written again over what the first attempt left, and the undo below
        // must still lead back to the bytes from before that attempt.
        QCOMPARE(tags::writeTagsToFiles(m_db, dir, {}, {m_music}, nullptr), QString());
        QCOMPARE(props(one).value("TITLE"), QStringList{"Fixed"});
        QCOMPARE(tags::revertFileTags(m_db, dir, tracksFor(dir), {}, {m_music}), QString());
        QVERIFY2(readAll(one) == bytesOne, "the undo did not give back the first file's bytes");
        QVERIFY2(readAll(two) == bytesTwo, "the undo did not give back the second file's bytes");
    }

    // A full disk is named as the disk it is: the library's, where the originals are kept, or
    // the music's, where the tagged copies are made. Nothing is touched and nothing is left.
    void fullDisks_data()
    {
        QTest::addColumn<bool>("libraryDisk");
        QTest::addColumn<QString>("answer");
        QTest::newRow("the library's disk")
            << true
            << "Left 2 file(s) untouched (01.flac, 02.flac): the disk that holds the library is full, so no copy of "
               "what their tags said could be kept first, and a change nobody can undo is not worth making. Free some "
               "space on it and save again. The library keeps your fix.";
        QTest::newRow("the music's disk")
            << false
            << "Could not write 2 of 2 files: 01.flac, 02.flac. The disk that holds your music is full: free some space "
               "on it and save again. The library keeps your fix.";
    }
    void fullDisks()
    {
        QFETCH(bool, libraryDisk);
        QFETCH(QString, answer);
        // Mounting needs a mount namespace of the test's own. Where the system refuses one, the
        // test is skipped with the reason.
        if (!ownMounts)
            QSKIP(mountError.constData());
        const QString small = libraryDisk ? m_tmp.path() + "/small library" : albumFolder("small disk");
        QVERIFY(QDir().mkpath(small));
        // The mount covers the empty folder just made and holds 4 MB: enough for two short files
        // or a new library, and quickly filled.
        QVERIFY2(::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=4m,mode=0755") == 0,
                 strerror(errno));
        // The guard also runs when a check ends the test early. Detaching works even while files
        // on the mount are open, such as the database after a failed check.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(small).constData(), MNT_DETACH); });
        // One side is on the small disk and the other on the usual one, so the answer has to tell
        // which of the two is full.
        const QString folder = libraryDisk ? albumFolder("library disk full") : small + "/album";
        const QString one = folder + "/01.flac", two = folder + "/02.flac";
        QVERIFY(makeFlac(one, {"ALBUM=Before"}));
        QVERIFY(makeFlac(two, {"ALBUM=Before"}));

        // Copies of a QSqlDatabase share one connection, so for the music's disk this is still the
        // shared library.
        QSqlDatabase db = m_db;
        if (libraryDisk) {
            db = QSqlDatabase::addDatabase("QSQLITE", "small-library");
            db.setDatabaseName(small + "/library.db");
            QVERIFY(openSqlite(db, 300));
            QVERIFY(execOn(db, "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT)", "meta"));
            QVERIFY(createBaseSchema(db, {}));
        }
        const QString dir = addAlbum(folder, "After", "X", "Y", {entry(one, "1"), entry(two, "2")}, db);
        const QByteArray bytesOne = readAll(one), bytesTwo = readAll(two);
        // Filled last: the audio files, the schema and the album row all need room of their own
        // first.
        QVERIFY(fillDisk(small));

        QCOMPARE(tags::writeTagsToFiles(db, dir, {}, {m_music}, nullptr), answer);
        QCOMPARE(readAll(one), bytesOne);
        QCOMPARE(readAll(two), bytesTwo);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"01.flac", "02.flac"}));
        QCOMPARE(queryInt(db, "SELECT count(*) FROM tag_backup WHERE path LIKE '" + dir + "/%'", -1), 0);
        if (libraryDisk) {
            // Closed and removed while the small disk is still mounted; the guard unmounts it when
            // the function returns.
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase("small-library");
        }
    }
};

int main(int argc, char **argv)
{
    // Asked before anything is set up: the child needs no home and no mounts of its own, since its
    // paths come from the parent through the environment.
    if (qEnvironmentVariableIsSet("VELMORA_TAGKILL_AT")) {
        QCoreApplication app(argc, argv);
        return runKillChild();
    }
    // A failure is not fatal. The other tests run without mounts, and mountError keeps the reason
    // for the one that skips.
    ownMounts = velmora::test::enterOwnMountNamespace(&mountError);
    // Made before the application object and the tests, and by its place the last of them to be
    // destroyed, so it is there for the whole run.
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    velmora::test::holdOwnLooks();
    QCoreApplication app(argc, argv);
    // Declared after the application, so the test object with its database handle and temporary
    // folder is destroyed while the application still exists.
    TestTagWriter tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "tst_tagwriter.moc"
