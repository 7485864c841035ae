#include "tagwriter.h"

#include "library/schema/dbutil.h"
#include "dsftagfile.h"
#include "common/loc.h"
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
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

// A complete write leaves the album's names to the files and drops the corrections they carry.
// Before the undo puts the files' first tags back, what the library shows and the files carry
// becomes the listener's correction again: the library keeps its fix through every later look.
void keepCarriedCorrections(QSqlDatabase &db, const QString &dir, const QVariantList &fullTracks)
{
    QSqlQuery album(db);
    album.prepare(QStringLiteral("SELECT title,artist,genre FROM albums WHERE dir=?"));
    album.addBindValue(dir);
    if (!album.exec() || !album.next())
        return;
    const QString title = album.value(0).toString();
    const QString artist = album.value(1).toString();
    const QString genre = album.value(2).toString();
    album.finish();

    QHash<QString, int> tracksInFile;
    for (const QVariant &t : fullTracks)
        tracksInFile[t.toMap().value(QStringLiteral("path")).toString()] += 1;
    QSqlQuery kept(db);
    kept.prepare(QStringLiteral("SELECT title,artist,album,genre,track_artist FROM tag_backup WHERE path=?"));
    QHash<QString, scan::FileTags> nowOf; // a cue sheet's file holds many tracks: read once
    bool keepTitle = false, keepArtist = false, keepGenre = false;
    QHash<int, std::pair<QVariant, QVariant>> keepTracks; // index -> title, artist (null: none)
    for (int i = 0; i < fullTracks.size(); ++i) {
        const QVariantMap entry = fullTracks.at(i).toMap();
        const QString file = entry.value(QStringLiteral("path")).toString();
        if (file.isEmpty())
            continue;
        kept.addBindValue(loc::key(file));
        if (!kept.exec() || !kept.next())
            continue;
        const QString firstTitle = kept.value(0).toString(), firstArtist = kept.value(1).toString();
        const QString firstAlbum = kept.value(2).toString(), firstGenre = kept.value(3).toString();
        const QVariant firstTrackArtist = kept.value(4);
        kept.finish();
        if (!nowOf.contains(file))
            nowOf.insert(file, scan::FileTags::read(file));
        const scan::FileTags &now = nowOf[file];
        keepTitle = keepTitle || (now.album == title && firstAlbum != title);
        keepArtist = keepArtist || (now.artist == artist && firstArtist != artist);
        keepGenre = keepGenre || (!genre.isEmpty() && now.genre == genre && firstGenre != genre);
        if (tracksInFile.value(file) != 1)
            continue;
        const QString trackTitle = entry.value(QStringLiteral("title")).toString();
        const QString trackArtist = entry.value(QStringLiteral("artist")).toString();
        std::pair<QVariant, QVariant> track;
        if (!trackTitle.isEmpty() && now.title == trackTitle && firstTitle != trackTitle)
            track.first = trackTitle;
        if (!trackArtist.isEmpty() && now.trackArtist == trackArtist && !firstTrackArtist.isNull()
            && firstTrackArtist.toString() != trackArtist)
            track.second = trackArtist;
        if (!track.first.isNull() || !track.second.isNull())
            keepTracks.insert(i, track);
    }
    if (!keepTitle && !keepArtist && !keepGenre && keepTracks.isEmpty())
        return;

    SqlTransaction tx(db, "revertFileTags: corrections");
    if (!tx.begin())
        return;
    // A correction standing already wins over the one kept here.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at) VALUES(?,?,?,?,?,?) "
                             "ON CONFLICT(dir,track_index) DO UPDATE SET title=coalesce(nullif(overrides.title,''),excluded.title),"
                             "artist=coalesce(overrides.artist,excluded.artist),genre=coalesce(overrides.genre,excluded.genre)"));
    const auto textOrNull = [](bool keep, const QString &text) { return keep ? QVariant(text) : QVariant(QMetaType(QMetaType::QString)); };
    if (keepTitle || keepArtist || keepGenre) {
        q.addBindValue(dir);
        q.addBindValue(-1);
        q.addBindValue(textOrNull(keepTitle, title));
        q.addBindValue(textOrNull(keepArtist, artist));
        q.addBindValue(textOrNull(keepGenre, genre));
        q.addBindValue(nowSeconds());
        if (!execLogged(q, "revertFileTags: album row"))
            return;
    }
    for (auto it = keepTracks.cbegin(); it != keepTracks.cend(); ++it) {
        q.addBindValue(dir);
        q.addBindValue(it.key());
        q.addBindValue(it.value().first.isNull() ? QVariant(QMetaType(QMetaType::QString)) : it.value().first);
        q.addBindValue(it.value().second.isNull() ? QVariant(QMetaType(QMetaType::QString)) : it.value().second);
        q.addBindValue(QVariant(QMetaType(QMetaType::QString)));
        q.addBindValue(nowSeconds());
        if (!execLogged(q, "revertFileTags: track row"))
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

std::atomic<TagWriteStepHook> stepHook{nullptr};

void step(const char *name, const QString &path)
{
    if (const TagWriteStepHook hook = stepHook.load())
        hook(name, path);
}

// The working copies this process is making now, which a sweep must leave alone.
std::mutex inFlightMutex;
QSet<QString> inFlight; // guarded by inFlightMutex

class InFlight
{
public:
    explicit InFlight(const QString &path)
        : m_path(path)
    {
        std::lock_guard<std::mutex> lock(inFlightMutex);
        inFlight.insert(m_path);
    }
    ~InFlight()
    {
        QFile::remove(m_path);
        std::lock_guard<std::mutex> lock(inFlightMutex);
        inFlight.remove(m_path);
    }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    QString m_path;
};

const QLatin1String tagsCopyPrefix(".velmora-tags-");
const QLatin1String wholeCopySuffix(".velmora-copy");

// What tells a file from one another program put in its place or rewrote, even one that kept
// its size and modification time: the inode and the change time move with any write.
struct FileStamp
{
    bool ok = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    nlink_t links = 0;
    qint64 mtimeNs = 0;
    qint64 ctimeNs = 0;
    mode_t mode = 0;

    bool sameAs(const FileStamp &o) const
    {
        return ok && o.ok && device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs
            && ctimeNs == o.ctimeNs;
    }
};

FileStamp stampOf(const QString &path)
{
    struct stat st {};
    FileStamp s;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.ok = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.links = st.st_nlink;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    s.mode = st.st_mode;
    return s;
}

bool diskFullError(int error)
{
    return error == ENOSPC || error == EDQUOT;
}

bool writeAllBytes(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// from into a new file to; the bytes are on the disk before it answers true. *error: errno of
// the failure.
bool copyBytes(const QString &from, const QString &to, int *error)
{
    *error = 0;
    const int in = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        *error = errno;
        return false;
    }
    struct stat st {};
    int out = -1;
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ok = out >= 0;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = writeAllBytes(out, buffer.constData(), n);
    }
    if (ok) {
        // Owner and bits follow the original where the file system keeps them (a FAT drive
        // keeps neither and refuses to be asked): best effort, as any tagger's rewrite.
        if (::getuid() == 0) {
            [[maybe_unused]] const int owned = ::fchown(out, st.st_uid, st.st_gid);
        }
        [[maybe_unused]] const int moded = ::fchmod(out, st.st_mode & 07777);
        ok = ::fdatasync(out) == 0;
    }
    if (!ok)
        *error = errno;
    if (out >= 0 && ::close(out) != 0 && ok) {
        ok = false;
        *error = errno;
    }
    ::close(in);
    if (!ok && out >= 0)
        ::unlink(QFile::encodeName(to).constData());
    return ok;
}

bool syncFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// from copied to to through a temporary file beside to, which then replaces to in one rename.
// *error: errno of a failure.
bool copyWhole(const QString &from, const QString &to, int *error = nullptr)
{
    int dummy = 0;
    int &err = error ? *error : dummy;
    err = 0;
    const QFileInfo target(to);
    QDir().mkpath(target.absolutePath());
    const QString temp = target.absolutePath() + QStringLiteral("/.") + target.fileName() + wholeCopySuffix;
    const InFlight working(temp);
    QFile::remove(temp);
    if (!copyBytes(from, temp, &err))
        return false;
    step("copy-made", to);
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(to).constData()) != 0) {
        err = errno;
        return false;
    }
    return true;
}

// Why the kept copy of a file's tags could not be saved, worst last.
enum class BackupTrouble { Other, Locked, DiskFull };

BackupTrouble worse(BackupTrouble a, BackupTrouble b)
{
    return int(b) > int(a) ? b : a;
}

BackupTrouble troubleOf(const QSqlError &error)
{
    // SQLite's primary result code, under any extended one.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == 13) // SQLITE_FULL
        return BackupTrouble::DiskFull;
    if (code == 5 || code == 6) // SQLITE_BUSY, SQLITE_LOCKED
        return BackupTrouble::Locked;
    return BackupTrouble::Other;
}

QString untouchedWithoutBackup(const QStringList &names, BackupTrouble trouble)
{
    const QString list = names.join(QStringLiteral(", "));
    if (trouble == BackupTrouble::DiskFull)
        return QStringLiteral("Left %1 file(s) untouched (%2): the disk that holds the library is full, so no copy of what "
                              "their tags said could be kept first, and a change nobody can undo is not worth making. "
                              "Free some space on it and save again. The library keeps your fix.")
            .arg(names.size())
            .arg(list);
    if (trouble == BackupTrouble::Locked)
        return QStringLiteral("Left %1 file(s) untouched (%2), because the library could not first keep a copy of what "
                              "their tags said, and a change nobody can undo is not worth making. Is another Velmora open?")
            .arg(names.size())
            .arg(list);
    return QStringLiteral("Left %1 file(s) untouched (%2), because the library could not first keep a copy of what their "
                          "tags said, and a change nobody can undo is not worth making. The library keeps your fix.")
        .arg(names.size())
        .arg(list);
}

// One sentence per reason, the files of each named; said before anything was touched.
QString refusedBeforeAnyFile(const QList<std::pair<QString, WriteRefusal>> &refused, bool restoring)
{
    QStringList sentences;
    const auto say = [&](WriteRefusal why, const char *one, const char *several) {
        QStringList names;
        for (const auto &r : refused) {
            if (r.second == why)
                names << r.first;
        }
        if (!names.isEmpty())
            sentences << QString::fromUtf8(names.size() == 1 ? one : several).arg(names.join(QStringLiteral(", ")));
    };
    say(WriteRefusal::Missing, "%1 is no longer there.", "%1 are no longer there.");
    say(WriteRefusal::ReadOnly, "%1 is read-only.", "%1 are read-only.");
    say(WriteRefusal::HardLink, "%1 has a second name on the disk (a hard link), and writing it would part the two.",
        "%1 have second names on the disk (hard links), and writing them would part them from those.");
    say(WriteRefusal::OutsideMusicFolders,
        "%1 leads through a link to a file outside your music folders, which Velmora leaves alone.",
        "%1 lead through links to files outside your music folders, which Velmora leaves alone.");
    if (restoring)
        return QStringLiteral("Nothing was restored: %1").arg(sentences.join(QLatin1Char(' ')));
    return QStringLiteral("Nothing was written: %1 The library keeps your fix.").arg(sentences.join(QLatin1Char(' ')));
}

QString couldNotWrite(const QStringList &names, qsizetype total)
{
    return QStringLiteral("Could not write %1 of %2 files: %3. The library keeps your fix.")
        .arg(names.size())
        .arg(total)
        .arg(names.join(QStringLiteral(", ")));
}

// The file as Velmora left it: its size and a hash of every byte. An undo puts the original back
// only over the very file the write left, never over a new copy or another program's edit.
QString writtenPrintOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::number(file.size()) + QLatin1Char(':') + QString::fromLatin1(hash.result().toHex());
}

bool stillAsWritten(const QString &path, const QString &print)
{
    const int colon = print.indexOf(QLatin1Char(':'));
    // A size that differs tells without reading the file.
    if (colon <= 0 || QFileInfo(path).size() != print.left(colon).toLongLong())
        return false;
    return writtenPrintOf(path) == print;
}

void noteWritten(QSqlDatabase &db, const QString &file, const QString &target, const char *label)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE tag_backup SET written=? WHERE path=?"));
    const QString print = writtenPrintOf(target);
    q.addBindValue(print.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(print));
    q.addBindValue(loc::key(file));
    execLogged(q, label);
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

void setTagWriteStepHook(TagWriteStepHook hook)
{
    stepHook.store(hook);
}

bool isLeftoverCopyName(const QString &name)
{
    return (name.startsWith(tagsCopyPrefix) && name.size() > tagsCopyPrefix.size())
        || (name.startsWith(QLatin1Char('.')) && name.endsWith(wholeCopySuffix) && name.size() > wholeCopySuffix.size() + 1);
}

bool sweepLeftoverCopy(const QString &folder, const QString &name)
{
    if (!isLeftoverCopyName(name))
        return false;
    const QString path = folder + QLatin1Char('/') + name;
    std::lock_guard<std::mutex> lock(inFlightMutex);
    if (inFlight.contains(path))
        return false;
    // Never through a link: only a file of our own making is removed.
    const FileStamp s = stampOf(path);
    if (!s.ok || !S_ISREG(s.mode))
        return false;
    if (!QFile::remove(path))
        return false;
    qInfo().noquote() << QStringLiteral("[tags] removed %1, left by a tag write that was cut off").arg(path);
    return true;
}

void sweepLeftoverCopies(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.startsWith(QLatin1Char('.')))
            sweepLeftoverCopy(folder, name);
    }
}

QString originalsFolder(const QSqlDatabase &db)
{
    const QString name = db.databaseName();
    if (name.isEmpty() || name == QLatin1String(":memory:"))
        return {};
    return QFileInfo(name).absolutePath() + QStringLiteral("/tag-originals");
}

QString writeTargetOf(const QString &path, const QStringList &musicFolders, WriteRefusal *why)
{
    *why = WriteRefusal::None;
    const QFileInfo info(path);
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !QFileInfo(real).isFile()) {
        *why = WriteRefusal::Missing;
        return {};
    }
    if (real != QDir::cleanPath(info.absoluteFilePath())) {
        // A link (of the file or of a folder on its way) may lead anywhere; only a music folder's
        // file is the listener's to change.
        bool inside = false;
        for (const QString &folder : musicFolders) {
            const QString canonical = QFileInfo(folder).canonicalFilePath();
            if (loc::isWithin(QDir::cleanPath(folder), real) || (!canonical.isEmpty() && loc::isWithin(canonical, real))) {
                inside = true;
                break;
            }
        }
        if (!inside) {
            *why = WriteRefusal::OutsideMusicFolders;
            return {};
        }
    }
    // A rewrite replaces the file by a new one, which would part it from its other names.
    if (stampOf(real).links > 1) {
        *why = WriteRefusal::HardLink;
        return {};
    }
    if (!fileTakesWrites(real)) {
        *why = WriteRefusal::ReadOnly;
        return {};
    }
    return real;
}

namespace {

// The tags as written read back from the copy, and its sound as long as the file's: a copy cut
// short by a full disk or a failed write must never replace the file.
bool copyReadsBack(const QString &copy, const QString &file, const QString &album)
{
    registerTagLibFileTypes();
    const TagLib::FileRef written = openTagFile(copy);
    if (written.isNull() || !written.tag() || written.tag()->album() != toTagLib(album))
        return false;
    const TagLib::FileRef was = openTagFile(file);
    if (was.isNull())
        return false;
    const TagLib::AudioProperties *before = was.audioProperties();
    const TagLib::AudioProperties *after = written.audioProperties();
    if (!before || !after)
        return !before && !after;
    return lengthInMilliseconds(before) == lengthInMilliseconds(after);
}

qint64 freeBytesAt(const QString &folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

bool writeFileTagsOver(const QString &path, const FileStamp &expected, const QString &album, const QString &artist,
                       const QString &genre, const QString &title, bool writeTitle,
                       const std::optional<QString> &albumArtist, WriteFailure *failure)
{
    WriteFailure dummy = WriteFailure::None;
    WriteFailure &why = failure ? *failure : dummy;
    why = WriteFailure::Other;
    // TagLib rewrites a file in place: a crash or another program writing meanwhile would leave
    // it half old, half new. The tags go into a copy that replaces the file in one rename, and
    // only while the file is still the one the copy was made from.
    if (!expected.ok || !S_ISREG(expected.mode) || expected.links != 1)
        return false;
    const QFileInfo before(path);
    // Hidden from the look, and ending as the file does: TagLib tells a file's kind by its suffix.
    const QString temp = before.absolutePath() + QLatin1Char('/') + tagsCopyPrefix + before.fileName();
    const InFlight working(temp);
    QFile::remove(temp);
    int error = 0;
    if (!copyBytes(path, temp, &error)) {
        if (diskFullError(error))
            why = WriteFailure::DiskFull;
        return false;
    }
    errno = 0;
    if (!writeTagsInPlace(temp, album, artist, genre, title, writeTitle, albumArtist)
        || !copyReadsBack(temp, path, album) || !syncFile(temp)) {
        // TagLib says no more than false; a disk left without room for the grown tag says why.
        if (diskFullError(errno) || (freeBytesAt(before.absolutePath()) >= 0 && freeBytesAt(before.absolutePath()) < 65536))
            why = WriteFailure::DiskFull;
        return false;
    }
    step("copy-tagged", path);
    if (!stampOf(path).sameAs(expected)) {
        why = WriteFailure::Changed;
        return false;
    }
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
        return false;
    why = WriteFailure::None;
    return true;
}

} // namespace

bool writeFileTags(const QString &path, const QString &album, const QString &artist, const QString &genre,
                   const QString &title, bool writeTitle, const std::optional<QString> &albumArtist,
                   WriteFailure *failure)
{
    return writeFileTagsOver(path, stampOf(path), album, artist, genre, title, writeTitle, albumArtist, failure);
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

QString writeTagsToFiles(QSqlDatabase &db, const QString &dir, const QStringList &busyPaths,
                         const QStringList &musicFolders, bool *filesVisited)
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

    // A file that cannot be written whole and on its own is known before any file is touched, and
    // then nothing is.
    QHash<QString, QString> targets;
    QList<std::pair<QString, WriteRefusal>> refused;
    for (const QString &file : files) {
        if (!tagsWritable(lowerSuffixOf(file)))
            continue;
        WriteRefusal why = WriteRefusal::None;
        const QString target = writeTargetOf(file, musicFolders, &why);
        if (why != WriteRefusal::None)
            refused.append({fileNameOf(file), why});
        else
            targets.insert(file, target);
    }
    if (!refused.isEmpty())
        return refusedBeforeAnyFile(refused, false);

    sweepLeftoverCopies(originalsFolder(db));
    QSqlQuery known(db);
    const bool knownPrepared = known.prepare(QStringLiteral("SELECT 1 FROM tag_backup WHERE path=?"));
    QSqlQuery backup(db);
    const bool backupPrepared = backup.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO tag_backup(path,title,artist,album,genre,saved_at,track_artist,album_artist) "
        "VALUES(?,?,?,?,?,?,?,?)"));
    QStringList skipped, backupFailed, writeFailed;
    BackupTrouble backupTrouble = BackupTrouble::Other;
    bool musicDiskFull = false;
    QList<int> carriedTracks;
    for (const QString &file : files) {
        const QString name = fileNameOf(file);
        if (!tagsWritable(lowerSuffixOf(file))) {
            skipped << name;
            continue;
        }
        const QString target = targets.value(file);
        // A file TagLib cannot open now cannot be written either (it may have changed since the
        // check above). Keeping a row of empty texts for it would be its first and only backup,
        // and a revert after a later successful write would then blank the tags it really had.
        if (!tagLibOpens(target)) {
            writeFailed << name;
            continue;
        }
        // The file as the backup sees it: the write replaces only this very file.
        const FileStamp stamp = stampOf(target);
        known.addBindValue(loc::key(file));
        if (!knownPrepared || !execLogged(known, "tag backup: known")) {
            backupTrouble = worse(backupTrouble, troubleOf(known.lastError()));
            backupFailed << name;
            continue;
        }
        const bool hadBackup = known.next();
        known.finish();
        bool firstBackup = false;
        if (!hadBackup) {
            // The whole original first, then its row: a row never stands without the bytes an
            // undo puts back, and an original without its row is simply taken again next time.
            const QString original = originalOf(db, loc::key(file), lowerSuffixOf(file));
            int error = 0;
            if (!original.isEmpty() && !copyWhole(target, original, &error)) {
                backupTrouble = worse(backupTrouble, diskFullError(error) ? BackupTrouble::DiskFull : BackupTrouble::Other);
                backupFailed << name;
                continue;
            }
            step("original-kept", file);
            const scan::FileTags was = scan::FileTags::read(target);
            backup.addBindValue(loc::key(file));
            backup.addBindValue(asText(was.title));
            backup.addBindValue(asText(was.artist));
            backup.addBindValue(asText(was.album));
            backup.addBindValue(asText(was.genre));
            backup.addBindValue(nowSeconds());
            backup.addBindValue(asText(was.trackArtist));
            backup.addBindValue(asText(was.albumArtist));
            if (!backupPrepared || !execLogged(backup, "tag backup")) {
                backupTrouble = worse(backupTrouble, troubleOf(backup.lastError()));
                if (!original.isEmpty())
                    QFile::remove(original);
                backupFailed << name;
                continue;
            }
            firstBackup = backup.numRowsAffected() == 1;
            step("row-saved", file);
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
        WriteFailure failure = WriteFailure::None;
        if (!writeFileTagsOver(target, stamp, albumTitle, artist, albumGenre, title, writeTitle, explicitAlbumArtist,
                               &failure)) {
            writeFailed << name;
            musicDiskFull = musicDiskFull || failure == WriteFailure::DiskFull;
            // Nothing of ours went into the file: a backup made for this write alone would let an
            // undo put back an older state over what another program wrote meanwhile.
            if (firstBackup)
                dropFirstBackup(db, file, "tag backup of a file left unwritten");
        } else {
            noteWritten(db, file, target, "tag backup: as written");
            if (single)
                carriedTracks << trackOfFile.value(file);
        }
    }
    if (filesVisited)
        *filesVisited = true;

    if (!backupFailed.isEmpty()) {
        // SQLite may call a disk without room an input/output error.
        const QString libraryFolder = QFileInfo(db.databaseName()).absolutePath();
        if (backupTrouble == BackupTrouble::Other && freeBytesAt(libraryFolder) >= 0 && freeBytesAt(libraryFolder) < 65536)
            backupTrouble = BackupTrouble::DiskFull;
        return untouchedWithoutBackup(backupFailed, backupTrouble);
    }
    if (!writeFailed.isEmpty()) {
        if (musicDiskFull)
            return QStringLiteral("Could not write %1 of %2 files: %3. The disk that holds your music is full: free some "
                                  "space on it and save again. The library keeps your fix.")
                .arg(writeFailed.size())
                .arg(files.size())
                .arg(writeFailed.join(QStringLiteral(", ")));
        return couldNotWrite(writeFailed, files.size());
    }
    if (skipped.isEmpty())
        dropCarriedCorrections(db, dir, carriedTracks);
    return {};
}

QString revertFileTags(QSqlDatabase &db, const QString &dir, const QVariantList &fullTracks,
                       const QStringList &busyPaths, const QStringList &musicFolders)
{
    if (!db.isOpen())
        return QStringLiteral("The library database is not open.");
    const QStringList files = distinctFiles(fullTracks);
    if (files.isEmpty())
        return QStringLiteral("Velmora has never written to this album's files.");
    if (anyBusy(files, busyPaths))
        return QStringLiteral("Stop playback first. Velmora is currently reading a file from this album.");

    struct Kept
    {
        QString file;
        QString title, rowArtist, album, genre;
        QString artist;
        std::optional<QString> albumArtist;
        QString written; // empty for a row kept before writes were noted
    };
    QList<Kept> kept;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT title,artist,album,genre,track_artist,album_artist,written FROM tag_backup WHERE path=?"));
    for (const QString &file : files) {
        q.addBindValue(loc::key(file));
        if (!q.exec() || !q.next())
            continue;
        Kept k;
        k.file = file;
        k.title = q.value(0).toString();
        k.rowArtist = q.value(1).toString();
        k.album = q.value(2).toString();
        k.genre = q.value(3).toString();
        if (!q.value(4).isNull()) {
            k.artist = q.value(4).toString();
            k.albumArtist = q.value(5).toString();
        } else {
            k.artist = k.rowArtist;
        }
        k.written = q.value(6).toString();
        q.finish();
        kept << k;
    }
    if (kept.isEmpty())
        return QStringLiteral("Velmora has never written to this album's files.");

    QHash<QString, QString> targets;
    QList<std::pair<QString, WriteRefusal>> refused;
    for (const Kept &k : std::as_const(kept)) {
        WriteRefusal why = WriteRefusal::None;
        const QString target = writeTargetOf(k.file, musicFolders, &why);
        // A file gone or broken since is named among the failed below, as before.
        if (why != WriteRefusal::None && why != WriteRefusal::Missing)
            refused.append({fileNameOf(k.file), why});
        targets.insert(k.file, target);
    }
    if (!refused.isEmpty())
        return refusedBeforeAnyFile(refused, true);

    keepCarriedCorrections(db, dir, fullTracks);
    sweepLeftoverCopies(originalsFolder(db));
    int restored = 0;
    QStringList failed, changed;
    for (const Kept &k : std::as_const(kept)) {
        const QString target = targets.value(k.file);
        if (target.isEmpty()) {
            failed << fileNameOf(k.file);
            continue;
        }
        // A new copy in its place or another program's edit since is the listener's now: the
        // original tags belong to the file Velmora wrote, not to this one.
        if (!k.written.isEmpty() && !stillAsWritten(target, k.written)) {
            changed << fileNameOf(k.file);
            continue;
        }
        // The whole original goes back only while it is what the backup row describes, and only
        // over a file that still reads: a file broken or replaced since is not ours to overwrite.
        const QString original = originalOf(db, loc::key(k.file), lowerSuffixOf(k.file));
        if (!original.isEmpty() && QFileInfo::exists(original) && tagLibOpens(target)) {
            const scan::FileTags was = scan::FileTags::read(original);
            const bool described = was.title == k.title && was.album == k.album && was.genre == k.genre
                && was.artist == k.rowArtist
                && (!k.albumArtist || (was.trackArtist == k.artist && was.albumArtist == *k.albumArtist));
            if (described) {
                if (copyWhole(original, target)) {
                    ++restored;
                    noteWritten(db, k.file, target, "tag backup: as restored");
                } else {
                    failed << fileNameOf(k.file);
                }
                continue;
            }
        }
        if (writeFileTags(target, k.album, k.artist, k.genre, k.title, true, k.albumArtist)) {
            ++restored;
            noteWritten(db, k.file, target, "tag backup: as restored");
        } else {
            failed << fileNameOf(k.file);
        }
    }
    QStringList sentences;
    if (!failed.isEmpty())
        sentences << QStringLiteral("Restored %1 file(s); failed: %2.").arg(restored).arg(failed.join(QStringLiteral(", ")));
    else if (!changed.isEmpty() && restored > 0)
        sentences << QStringLiteral("Restored %1 file(s).").arg(restored);
    else if (!changed.isEmpty())
        sentences << QStringLiteral("Nothing was restored.");
    if (!changed.isEmpty())
        sentences << QStringLiteral("Left %1 as %2: %3 since Velmora wrote the tags (a new copy, or another "
                                    "program's edit), and the original would undo that.")
                         .arg(changed.join(QStringLiteral(", ")),
                              changed.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                              changed.size() == 1 ? QStringLiteral("it changed") : QStringLiteral("they changed"));
    return sentences.join(QLatin1Char(' '));
}

} // namespace velmora::tags
