// Folder shares: which folders may be lent, the library path a picked folder is known by, and the
// one transaction that records a new share with its folders.
#include "share/sharetree.h"
#include "share/sharestore_common.h"
#include "share/sharestore.h"

#include "common/loc.h"
#include "common/settings.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QQueue>
#include <QtCore/QRandomGenerator>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::sharestore {

namespace {

using detail::isAtOrUnder;
using detail::shareLifetimeSeconds;

// Both limits span the whole search across the music folders, not each folder separately.
constexpr int searchFolderLimit = 20000;
constexpr qint64 searchTimeLimitMs = 500;

// Matched against resolved paths at a "/" boundary: "/etc/ssh" is refused, "/etcetera" is not.
const QStringList &systemFolders()
{
    static const QStringList folders = {
        QStringLiteral("/etc"), QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
        QStringLiteral("/var"), QStringLiteral("/boot"), QStringLiteral("/run"), QStringLiteral("/usr"),
        QStringLiteral("/bin"), QStringLiteral("/sbin"), QStringLiteral("/lib"), QStringLiteral("/root"),
    };
    return folders;
}


// Resolves links, and gives an empty string for a path that does not exist; callers use that as
// their test for a missing folder.
QString canonicalOf(const QString &path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Works on the text of the path alone: links stay unresolved and the folder need not exist.
// "/m/a/../b/" becomes "/m/b".
QString cleanAbsolute(const QString &path)
{
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// A settings folder that does not exist yet has no canonical path; its cleaned path stands in so
// that folderRefusal still has something to compare.
QString ownSettingsFolder()
{
    const QString folder = settingsDir();
    const QString canonical = canonicalOf(folder);
    return canonical.isEmpty() ? cleanAbsolute(folder) : canonical;
}

struct MusicFolder
{
    // The path as configured, from which library paths are built.
    QString clean;
    // The same folder with links resolved, used for matching only.
    QString canonical;
};

// The music folders that can be matched: a drive that is absent, or a folder that resolves to
// "/", matches nothing.
QList<MusicFolder> matchableMusicFolders(const QStringList &musicFolders)
{
    QList<MusicFolder> list;
    for (const QString &folder : musicFolders) {
        MusicFolder music{cleanAbsolute(folder), QString()};
        music.canonical = canonicalOf(music.clean);
        if (!music.canonical.isEmpty() && music.canonical != QLatin1String("/"))
            list.append(music);
    }
    return list;
}

// The picked folder under its music folder's own path; the outermost music folder wins.
QString libraryPathOf(const QString &clean, const QString &canonical, const QStringList &musicFolders)
{
    // Without music folders, or for a folder that cannot be resolved, there is nothing to map and
    // the cleaned path stands.
    if (musicFolders.isEmpty() || canonical.isEmpty())
        return clean;
    QString best;
    qsizetype bestLength = -1;
    // Matching uses resolved paths, the result uses the configured one. With "/music" a link to
    // "/mnt/disk/m", the pick "/mnt/disk/m/Jazz" becomes "/music/Jazz": the part after the
    // canonical prefix is appended to the clean path.
    for (const MusicFolder &music : matchableMusicFolders(musicFolders)) {
        QString candidate;
        if (canonical == music.canonical)
            candidate = music.clean;
        else if (canonical.startsWith(music.canonical + QLatin1Char('/')))
            candidate = music.clean + canonical.mid(music.canonical.size());
        else
            continue;
        // Matching folders all lie on the way to the same path, so the shortest is the outermost.
        // On equal length the one listed first stays.
        if (bestLength < 0 || music.canonical.size() < bestLength) {
            best = candidate;
            bestLength = music.canonical.size();
        }
    }
    return bestLength < 0 ? clean : best;
}

// The caller prepares the query once and it is run again for each folder; finish releases the
// result before the next binding. A failed query reads as "no album", so the search then descends
// into that folder.
bool isAlbumFolder(QSqlQuery &albumByDir, const QString &path)
{
    albumByDir.addBindValue(loc::key(path));
    const bool found = albumByDir.exec() && albumByDir.next();
    albumByDir.finish();
    return found;
}

// Sub-folders and links to folders, hidden ones left out, by name as plain text.
QStringList folderEntries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) { return name.startsWith(QLatin1Char('.')); }),
                names.end());
    // A fixed order makes the search try links in the same sequence each time, so the same one
    // wins when several would fit.
    std::sort(names.begin(), names.end());
    return names;
}

// Rolls back and returns the empty id, so createShare can leave in one statement. It also serves a
// failed BEGIN, where there is nothing to undo and the result of ROLLBACK is ignored.
QString abortShare(QSqlDatabase &db, QString *error, const QString &reason)
{
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    if (error)
        *error = reason;
    return QString();
}

// Sixteen bytes, filled as four 32-bit words. The length matters: claimInvite and guestMayUseRadio
// pass over a share whose id_key has any other length.
QByteArray freshIdKey()
{
    QByteArray key(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(key.data()),
                                         reinterpret_cast<quint32 *>(key.data() + key.size()));
    return key;
}

} // namespace

// An empty result means the folder may be lent. The checks look at the resolved path, so a link
// that leads to "/etc" is refused like "/etc" itself.
QString folderRefusal(const QString &folder)
{
    const QString canonical = canonicalOf(folder);
    const QFileInfo info(canonical);
    if (canonical.isEmpty() || !info.exists())
        return QStringLiteral("that folder is not there");
    if (!info.isDir())
        return QStringLiteral("that is a file, not a folder");
    if (canonical == QLatin1String("/"))
        return QStringLiteral("that is the whole disk — pick a folder");
    // Only an exact match is refused here; folders inside the home go on to the next checks.
    if (canonical == QDir::homePath())
        return QStringLiteral("that is your whole home — pick a folder inside it");
    for (const QString &system : systemFolders()) {
        if (isAtOrUnder(canonical, system))
            return QStringLiteral("that is a system folder");
    }
    // The settings folder itself or a folder that holds it; one inside it lends nothing of ours.
    if (isAtOrUnder(ownSettingsFolder(), canonical))
        return QStringLiteral("that would expose Velmora's own settings");
    return QString();
}

// Looks for a link inside the music folders whose target is the picked folder or holds it, and
// returns the path through that link. An empty result means none was found, the search was not
// needed, or it hit a limit.
QString linkedFolderSearch(QSqlDatabase &db, const QString &canonicalFolder, const QStringList &musicFolders)
{
    if (canonicalFolder.isEmpty() || musicFolders.isEmpty())
        return QString();
    // A folder inside a music folder is already mapped by libraryPathOf, and createShare has tried
    // that path before coming here; the walk is spared.
    const QList<MusicFolder> matchable = matchableMusicFolders(musicFolders);
    for (const MusicFolder &music : matchable) {
        if (isAtOrUnder(canonicalFolder, music.canonical))
            return QString();
    }

    QElapsedTimer timer;
    timer.start();
    int seen = 0;
    // seen counts every listed entry, links included. The time is checked along with it because a
    // slow drive can use up the half second long before the count is reached.
    auto overLimit = [&] { return seen > searchFolderLimit || timer.elapsed() > searchTimeLimitMs; };
    bool stopped = false;
    QSqlQuery albumByDir(db);
    albumByDir.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir=?"));
    for (const QString &musicFolder : musicFolders) {
        // The queue makes the walk breadth-first, so links near the top are found before a limit
        // cuts off the deeper levels.
        QQueue<QString> queue;
        queue.enqueue(cleanAbsolute(musicFolder));
        while (!queue.isEmpty() && !stopped) {
            if (overLimit()) {
                stopped = true;
                break;
            }
            const QString folder = queue.dequeue();
            for (const QString &name : folderEntries(folder)) {
                ++seen;
                // Past a limit only a link could still matter, and a link ends the search there:
                // stopping at any entry gives the same answer without listing on.
                if (overLimit()) {
                    // The break leaves only the loop over names; the flag is what ends the loop
                    // over the queue and the one over music folders.
                    stopped = true;
                    break;
                }
                const QString path = folder + QLatin1Char('/') + name;
                const QFileInfo entry(path);
                if (entry.isSymLink()) {
                    const QString target = entry.canonicalFilePath();
                    if (target.isEmpty())
                        continue;
                    // The rest of the picked path is carried over to the link. If "/music/friends"
                    // leads to "/mnt/usb" and "/mnt/usb/Jazz" was picked, the candidate is
                    // "/music/friends/Jazz". It counts only if albums are recorded under it;
                    // otherwise the search goes on.
                    QString candidate;
                    if (canonicalFolder == target)
                        candidate = path;
                    else if (canonicalFolder.startsWith(target + QLatin1Char('/')))
                        candidate = path + canonicalFolder.mid(target.size());
                    if (!candidate.isEmpty() && hasAlbumsUnder(db, candidate))
                        return candidate;
                    continue; // links are never followed further
                }
                // An album folder holds no further albums to find.
                if (!isAlbumFolder(albumByDir, path))
                    queue.enqueue(path);
            }
        }
        if (stopped)
            break;
    }
    // The caller gets the same empty answer as after a complete search, so this line alone tells
    // the two apart.
    if (stopped)
        qInfo() << "[share] the search for a linked folder stopped early (" << seen << "folders,"
                << timer.elapsed() << "ms) — the folder may still be a link target deeper in the library";
    return QString();
}

// A folder that cannot be lent is left out and the share is made from the rest; problems receives
// each such reason. error is set only when no folder remains or the recording fails, and then the
// returned id is empty.
QString createShare(QSqlDatabase &db, const QString &name, const QStringList &folders, QString *error,
                    const QStringList &musicFolders, bool requireAlbums, QStringList *problems)
{
    QStringList accepted;
    QString firstProblem;
    auto leaveOut = [&](const QString &text) {
        if (problems)
            problems->append(text);
        if (firstProblem.isEmpty())
            firstProblem = text;
    };

    for (const QString &folder : folders) {
        const QString clean = cleanAbsolute(folder);
        const QString canonical = canonicalOf(clean);
        const QString libraryPath = libraryPathOf(clean, canonical, musicFolders);
        // With requireAlbums the spellings are tried in turn until one has albums: library path,
        // cleaned path, canonical path, then the link search, which comes last because it walks
        // the disk. Without it the library path is taken unchecked.
        QString path = libraryPath;
        if (requireAlbums && !hasAlbumsUnder(db, path)) {
            path.clear();
            if (clean != libraryPath && hasAlbumsUnder(db, clean))
                path = clean;
            else if (!canonical.isEmpty() && canonical != libraryPath && hasAlbumsUnder(db, canonical))
                path = canonical;
            else
                path = linkedFolderSearch(db, canonical, musicFolders);
            if (path.isEmpty()) {
                qWarning() << "[share] createShare: no records under" << folder << "(tried" << libraryPath
                           << clean << canonical << "and the linked-folder search) — refused";
                leaveOut(QStringLiteral("%1: no records found under this folder — is it inside your "
                                        "library, and has it been scanned?")
                             .arg(folder));
                continue;
            }
        }
        // The check applies to the path that will be recorded, which may differ from the one
        // picked. The message still names the folder as the caller gave it.
        const QString refusal = folderRefusal(path);
        if (!refusal.isEmpty()) {
            leaveOut(QStringLiteral("%1: %2").arg(folder, refusal));
            continue;
        }
        // Two picks can end at one path, for instance a music folder's link and its target; it is
        // recorded once.
        if (!accepted.contains(path))
            accepted.append(path);
    }

    if (accepted.isEmpty()) {
        if (error)
            *error = firstProblem.isEmpty() ? QStringLiteral("no folders given") : firstProblem;
        return QString();
    }

    // IMMEDIATE takes the write lock at once, so a busy database shows here and not between the
    // inserts. The folder checks come earlier so that the disk search does not hold the lock.
    QSqlQuery begin(db);
    if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return abortShare(db, error, QStringLiteral("could not record the share (the library was busy) — try again"));

    const QString id = randomId();
    // One reading of the clock serves both columns, so expires is exactly created plus the
    // lifetime.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QSqlQuery share(db);
    share.prepare(QStringLiteral("INSERT INTO share(id,name,created,expires,revoked,scope_kind,allow_radio,"
                                 "allow_download,quota,id_key) VALUES(?,?,?,?,0,'folders',0,1,NULL,?)"));
    share.addBindValue(id);
    share.addBindValue(name);
    share.addBindValue(now);
    share.addBindValue(now + shareLifetimeSeconds);
    share.addBindValue(freshIdKey());
    if (!share.exec())
        return abortShare(db, error, share.lastError().text());

    QSqlQuery root(db);
    root.prepare(QStringLiteral("INSERT INTO share_root(share_id,path) VALUES(?,?)"));
    for (const QString &path : qAsConst(accepted)) {
        root.addBindValue(id);
        // The same conversion that isAlbumFolder applies before comparing with albums.dir, so
        // stored roots and album folders stay comparable.
        root.addBindValue(loc::key(path));
        // An insert that changes no row counts as a failure too; otherwise the share would be
        // saved with a folder missing.
        if (!root.exec() || root.numRowsAffected() != 1)
            return abortShare(db, error, QStringLiteral("could not record the folder: %1").arg(root.lastError().text()));
    }

    // The id is returned only after the commit, so a caller never holds the id of a share that was
    // not saved.
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return abortShare(db, error, QStringLiteral("could not save the share: %1").arg(commit.lastError().text()));
    return id;
}

} // namespace velmora::sharestore
