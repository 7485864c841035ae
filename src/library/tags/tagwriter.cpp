#include "tagwriter.h"

#include "library/schema/dbutil.h"
#include "dsftagfile.h"
#include "library/places/loc.h"
#include "library/schema/sqltransaction.h"
#include "library/scan/filetags.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <cstdio>

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

namespace velmora::tags {

namespace {

TagLib::String toTagLib(const QString &text)
{
    return TagLib::String(text.toUtf8().constData(), TagLib::String::UTF8);
}

QString fileNameOf(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The distinct non-empty "path" values in track order.
QStringList distinctFiles(const QVariantList &tracks)
{
    QStringList files;
    QSet<QString> seen;
    for (const QVariant &t : tracks) {
        const QString path = t.toMap().value(QStringLiteral("path")).toString();
        if (path.isEmpty() || seen.contains(path))
            continue;
        seen.insert(path);
        files << path;
    }
    return files;
}

bool anyBusy(const QStringList &files, const QStringList &busyPaths)
{
    for (const QString &f : files) {
        if (busyPaths.contains(f, Qt::CaseSensitive))
            return true;
    }
    return false;
}

bool tagLibOpens(const QString &path)
{
    registerTagLibFileTypes();
    const TagLib::FileRef ref = openTagFile(path, false);
    return !ref.isNull() && ref.tag();
}

// Qt binds a null string as SQL NULL; a backup row keeps empty texts as texts, so that a NULL
// track_artist still tells a row saved before that column existed.
QString asText(const QString &s)
{
    return s.isNull() ? QString::fromUtf8("") : s;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// After a write that reached every file, the files hold the album's names and, where a file holds
// one track, that track's title and artist: those corrections go, so the next look reads the
// files. What no file carries stays: the all-here answer and mixtape mark of the album row,
// titles of tracks sharing a file (a cue album), a blanked title, and switched-off suggestions.
void dropCarriedCorrections(QSqlDatabase &db, const QString &dir, const QList<int> &carriedTracks)
{
    SqlTransaction tx(db, "writeTagsToFiles: corrections");
    if (!tx.begin())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE overrides SET title=NULL,artist=NULL,genre=NULL,source=NULL,was=NULL "
                             "WHERE dir=? AND track_index=-1 AND (source IS NULL OR source<>'mb-off')"));
    q.addBindValue(dir);
    if (!execLogged(q, "writeTagsToFiles: album row"))
        return;
    q.prepare(QStringLiteral("DELETE FROM overrides WHERE dir=? AND track_index=-1 AND title IS NULL AND artist IS NULL "
                             "AND genre IS NULL AND all_here IS NULL AND mixtape IS NULL"));
    q.addBindValue(dir);
    if (!execLogged(q, "writeTagsToFiles: empty album row"))
        return;
    q.prepare(QStringLiteral("DELETE FROM overrides WHERE dir=? AND track_index=? AND (source IS NULL OR source<>'mb-off') "
                             "AND (title IS NULL OR title<>'')"));
    for (int index : carriedTracks) {
        q.addBindValue(dir);
        q.addBindValue(index);
        if (!execLogged(q, "writeTagsToFiles: track row"))
            return;
    }
    tx.commit();
}

// The files as they were before the first write, whole, beside the library: only these give an
// undo that puts back every byte (a tag rewrite reorders fields and padding).
QString originalOf(const QSqlDatabase &db, const QString &fileKey, const QString &suffix)
{
    const QString name = db.databaseName();
    if (name.isEmpty() || name == QLatin1String(":memory:"))
        return {};
    const QByteArray id = QCryptographicHash::hash(fileKey.toUtf8(), QCryptographicHash::Sha1).toHex();
    // The suffix stays: TagLib tells a file's kind by it.
    return QFileInfo(name).absolutePath() + QStringLiteral("/tag-originals/") + QString::fromLatin1(id)
        + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

// from copied to to through a temporary file beside to, which then replaces to in one rename.
bool copyWhole(const QString &from, const QString &to)
{
    const QFileInfo target(to);
    QDir().mkpath(target.absolutePath());
    const QString temp = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".velmora-copy");
    QFile::remove(temp);
    if (!QFile::copy(from, temp))
        return false;
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

QString couldNotWrite(const QStringList &names, qsizetype total)
{
    return QStringLiteral("Could not write %1 of %2 files: %3. The library keeps your fix.")
        .arg(names.size())
        .arg(total)
        .arg(names.join(QStringLiteral(", ")));
}

// A backup this write made and must not keep: its row, and the file's whole original with it.
void dropFirstBackup(QSqlDatabase &db, const QString &file, const char *label)
{
    QSqlQuery drop(db);
    drop.prepare(QStringLiteral("DELETE FROM tag_backup WHERE path=?"));
    drop.addBindValue(loc::key(file));
    execLogged(drop, label);
    if (const QString original = originalOf(db, loc::key(file), lowerSuffixOf(file)); !original.isEmpty())
        QFile::remove(original);
}

} // namespace

static bool writeTagsInPlace(const QString &path, const QString &album, const QString &artist, const QString &genre,
                             const QString &title, bool writeTitle, const std::optional<QString> &albumArtist);

bool tagsWritable(const QString &suffix)
{
    return suffix != QLatin1String("dff") && suffix != QLatin1String("iso");
}

QString lowerSuffixOf(const QString &path)
{
    const QString name = fileNameOf(path);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

bool fileTakesWrites(const QString &path)
{
    const QFileInfo info(path);
    // Even root can write a file without write bits; the listener who cleared them meant no. The
    // "user" bits say what this process may, so only the file's own bits are asked.
    const auto writeBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.isFile() && info.isWritable() && (info.permissions() & writeBits);
}

namespace {
std::atomic<BeforeReplaceHook> beforeReplace{nullptr};
} // namespace

void setBeforeReplaceHook(BeforeReplaceHook hook)
{
    beforeReplace.store(hook);
}

bool writeFileTags(const QString &path, const QString &album, const QString &artist, const QString &genre,
                   const QString &title, bool writeTitle, const std::optional<QString> &albumArtist)
{
    // TagLib rewrites a file in place: a crash or another program writing meanwhile would leave
    // it half old, half new. The tags go into a copy that replaces the file in one rename, and
    // only while the file is still the one the copy was made from.
    const QFileInfo before(path);
    if (!before.isFile())
        return false;
    const qint64 size = before.size();
    const QDateTime changed = before.lastModified();
    // Hidden from the look, and ending as the file does: TagLib tells a file's kind by its suffix.
    const QString temp = before.absolutePath() + QStringLiteral("/.velmora-tags-") + before.fileName();
    QFile::remove(temp);
    if (!QFile::copy(path, temp))
        return false;
    if (!writeTagsInPlace(temp, album, artist, genre, title, writeTitle, albumArtist)) {
        QFile::remove(temp);
        return false;
    }
    if (const BeforeReplaceHook hook = beforeReplace.load())
        hook(path);
    const QFileInfo now(path);
    if (!now.isFile() || now.size() != size || now.lastModified() != changed
        || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

static bool writeTagsInPlace(const QString &path, const QString &album, const QString &artist, const QString &genre,
                             const QString &title, bool writeTitle, const std::optional<QString> &albumArtist)
{
    registerTagLibFileTypes();
    TagLib::FileRef ref = openTagFile(path);
    if (ref.isNull() || !ref.tag())
        return false;
    TagLib::Tag *tag = ref.tag();
    tag->setAlbum(toTagLib(album));
    tag->setArtist(toTagLib(artist));
    tag->setGenre(toTagLib(genre));
    if (writeTitle)
        tag->setTitle(toTagLib(title));
    if (TagLib::File *file = ref.file()) {
        TagLib::PropertyMap map = fileProperties(file);
        const TagLib::String key("ALBUMARTIST");
        if (!albumArtist)
            map.replace(key, TagLib::StringList(toTagLib(artist)));
        else if (!albumArtist->isEmpty())
            map.replace(key, TagLib::StringList(toTagLib(*albumArtist)));
        else
            map.erase(key);
        setFileProperties(file, map);
    }
    return ref.save();
}

QVariantMap fileWriteInfo(const QVariantList &fullTracks)
{
    const QStringList files = distinctFiles(fullTracks);
    int writable = 0;
    QStringList blocked;
    for (const QString &f : files) {
        if (tagsWritable(lowerSuffixOf(f)))
            ++writable;
        else
            blocked << fileNameOf(f);
    }
    return {{QStringLiteral("total"), QVariant::fromValue<qint64>(files.size())},
            {QStringLiteral("writable"), writable},
            {QStringLiteral("blocked"), blocked}};
}

QString writeTagsToFiles(QSqlDatabase &db, const QString &dir, const QStringList &busyPaths, bool *filesVisited)
{
    if (filesVisited)
        *filesVisited = false;
    if (!db.isOpen())
        return QStringLiteral("The library database is not open.");

    QSqlQuery albumQuery(db);
    albumQuery.prepare(QStringLiteral("SELECT title,artist,genre,tracklist FROM albums WHERE dir=?"));
    albumQuery.addBindValue(dir);
    if (!albumQuery.exec())
        return QStringLiteral("The library database could not be read just now. Nothing was changed.");
    if (!albumQuery.next())
        return QStringLiteral("That album is no longer in the library.");
    const QString albumTitle = albumQuery.value(0).toString();
    const QString albumArtist = albumQuery.value(1).toString();
    const QString albumGenre = albumQuery.value(2).toString();
    const QJsonDocument doc = QJsonDocument::fromJson(albumQuery.value(3).toString().toUtf8());
    const QVariantList tracks = loc::tracklistToFull(dir, doc.isArray() ? doc.array().toVariantList() : QVariantList());
    albumQuery.finish();

    // Titles of the listener's corrections and of suggestions on screen; a suggestion the listener
    // switched off must not reach the files.
    QHash<int, QString> correctedTitles;
    QSqlQuery corrections(db);
    corrections.prepare(QStringLiteral("SELECT track_index,title FROM overrides WHERE dir=? AND track_index>=0 "
                                       "AND (source IS NULL OR source<>'mb-off')"));
    corrections.addBindValue(dir);
    if (corrections.exec()) {
        while (corrections.next()) {
            const QString title = corrections.value(1).toString();
            if (!corrections.value(1).isNull() && !title.isEmpty())
                correctedTitles.insert(corrections.value(0).toInt(), title);
        }
    }

    QStringList files;
    QHash<QString, int> tracksInFile;
    QHash<QString, int> trackOfFile; // the (last) track index seen in each file
    QHash<QString, QString> titleOfFile;
    QHash<QString, QString> artistOfFile;
    for (int i = 0; i < tracks.size(); ++i) {
        const QVariantMap entry = tracks.at(i).toMap();
        const QString path = entry.value(QStringLiteral("path")).toString();
        if (path.isEmpty())
            continue;
        if (!tracksInFile.contains(path))
            files << path;
        tracksInFile[path] += 1;
        trackOfFile[path] = i;
        if (correctedTitles.contains(i))
            titleOfFile[path] = correctedTitles.value(i);
        const QString artist = entry.value(QStringLiteral("artist")).toString();
        if (!artist.isEmpty())
            artistOfFile[path] = artist;
    }
    if (files.isEmpty())
        return QStringLiteral("This album has no taggable files. Its details come from the disc itself.");
    if (anyBusy(files, busyPaths))
        return QStringLiteral("Stop playback first. Velmora is currently reading a file from this album, and writing "
                              "to it could damage what you hear.");

    // A file the listener made read-only is known before any file is touched, and nothing is.
    QStringList refusing;
    for (const QString &file : files) {
        if (!tagsWritable(lowerSuffixOf(file)))
            continue;
        if (!fileTakesWrites(file))
            refusing << fileNameOf(file);
    }
    if (!refusing.isEmpty())
        return couldNotWrite(refusing, files.size());

    QSqlQuery backup(db);
    const bool backupPrepared = backup.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO tag_backup(path,title,artist,album,genre,saved_at,track_artist,album_artist) "
        "VALUES(?,?,?,?,?,?,?,?)"));
    QStringList skipped, backupFailed, writeFailed;
    QList<int> carriedTracks;
    for (const QString &file : files) {
        const QString name = fileNameOf(file);
        if (!tagsWritable(lowerSuffixOf(file))) {
            skipped << name;
            continue;
        }
        // A file TagLib cannot open now cannot be written either (it may have changed since the
        // check above). Keeping a row of empty texts for it would be its first and only backup,
        // and a revert after a later successful write would then blank the tags it really had.
        if (!tagLibOpens(file)) {
            writeFailed << name;
            continue;
        }
        const scan::FileTags was = scan::FileTags::read(file);
        backup.addBindValue(loc::key(file));
        backup.addBindValue(asText(was.title));
        backup.addBindValue(asText(was.artist));
        backup.addBindValue(asText(was.album));
        backup.addBindValue(asText(was.genre));
        backup.addBindValue(nowSeconds());
        backup.addBindValue(asText(was.trackArtist));
        backup.addBindValue(asText(was.albumArtist));
        if (!backupPrepared || !execLogged(backup, "tag backup")) {
            backupFailed << name;
            continue;
        }
        const bool firstBackup = backup.numRowsAffected() == 1;
        if (firstBackup) {
            const QString original = originalOf(db, loc::key(file), lowerSuffixOf(file));
            if (!original.isEmpty() && !copyWhole(file, original)) {
                // Without the whole file the undo could not give it back as it was.
                dropFirstBackup(db, file, "tag backup without its original");
                backupFailed << name;
                continue;
            }
        }
        const bool single = tracksInFile.value(file) == 1;
        const bool writeTitle = single && titleOfFile.contains(file);
        const QString title = writeTitle ? titleOfFile.value(file) : QString();
        QString artist = albumArtist;
        std::optional<QString> explicitAlbumArtist;
        if (single && artistOfFile.contains(file)) {
            artist = artistOfFile.value(file);
            explicitAlbumArtist = albumArtist;
        }
        if (!writeFileTags(file, albumTitle, artist, albumGenre, title, writeTitle, explicitAlbumArtist)) {
            writeFailed << name;
            // Nothing of ours went into the file: a backup made for this write alone would let an
            // undo put back an older state over what another program wrote meanwhile.
            if (firstBackup)
                dropFirstBackup(db, file, "tag backup of a file left unwritten");
        } else if (single)
            carriedTracks << trackOfFile.value(file);
    }
    if (filesVisited)
        *filesVisited = true;

    if (!backupFailed.isEmpty())
        return QStringLiteral("Left %1 file(s) untouched (%2), because the library could not first keep a copy of what "
                              "their tags said, and a change nobody can undo is not worth making. Is another Velmora open?")
            .arg(backupFailed.size())
            .arg(backupFailed.join(QStringLiteral(", ")));
    if (!writeFailed.isEmpty())
        return couldNotWrite(writeFailed, files.size());
    if (skipped.isEmpty())
        dropCarriedCorrections(db, dir, carriedTracks);
    return {};
}

QString revertFileTags(QSqlDatabase &db, const QVariantList &fullTracks, const QStringList &busyPaths)
{
    if (!db.isOpen())
        return QStringLiteral("The library database is not open.");
    const QStringList files = distinctFiles(fullTracks);
    if (files.isEmpty())
        return QStringLiteral("Velmora has never written to this album's files.");
    if (anyBusy(files, busyPaths))
        return QStringLiteral("Stop playback first. Velmora is currently reading a file from this album.");

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT title,artist,album,genre,track_artist,album_artist FROM tag_backup WHERE path=?"));
    int restored = 0;
    QStringList failed;
    for (const QString &file : files) {
        q.addBindValue(loc::key(file));
        if (!q.exec() || !q.next())
            continue;
        const QString title = q.value(0).toString();
        const QString album = q.value(2).toString();
        const QString genre = q.value(3).toString();
        QString artist;
        std::optional<QString> albumArtist;
        if (!q.value(4).isNull()) {
            artist = q.value(4).toString();
            albumArtist = q.value(5).toString();
        } else {
            artist = q.value(1).toString();
        }
        const QString rowArtist = q.value(1).toString();
        q.finish();
        // The whole original goes back only while it is what the backup row describes, and only
        // over a file that still reads: a file broken or replaced since is not ours to overwrite.
        const QString original = originalOf(db, loc::key(file), lowerSuffixOf(file));
        if (!original.isEmpty() && QFileInfo::exists(original) && tagLibOpens(file)) {
            const scan::FileTags kept = scan::FileTags::read(original);
            const bool described = kept.title == title && kept.album == album && kept.genre == genre
                && kept.artist == rowArtist && (!albumArtist || (kept.trackArtist == artist && kept.albumArtist == *albumArtist));
            if (described) {
                if (copyWhole(original, file))
                    ++restored;
                else
                    failed << fileNameOf(file);
                continue;
            }
        }
        if (writeFileTags(file, album, artist, genre, title, true, albumArtist))
            ++restored;
        else
            failed << fileNameOf(file);
    }
    if (restored == 0 && failed.isEmpty())
        return QStringLiteral("Velmora has never written to this album's files.");
    if (!failed.isEmpty())
        return QStringLiteral("Restored %1 file(s); failed: %2.").arg(restored).arg(failed.join(QStringLiteral(", ")));
    return {};
}

} // namespace velmora::tags
