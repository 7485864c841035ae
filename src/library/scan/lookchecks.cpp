/*
 * Narrows the given music folders to a walk list, then judges which stored records survive a look
 * and whether it changed anything. The displaced set filled by sampleFolderAnchors steers
 * splitRoots, whose candidates suit scanListOf and whose displaced keys suit KeptInputs.
 * keptFolders weighs the stored table against the scanned one and may shrink the latter, so
 * lookChangedRecords should get the scanned table and kept list it leaves behind. wipeForStartOver
 * stands apart and touches only the database.
 */
#include "library/scan/lookchecks.h"

#include "library/places/anchorstore.h"
#include "library/scan/discnumbers.h"
#include "library/scan/lookutils.h"
#include "library/schema/sqltransaction.h"
#include "common/platform.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>

namespace velmora::scan {

namespace {

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The slash added to the folder keeps siblings apart: /m/AB starts with /m/A but not with /m/A/,
// so it does not count as below it.
bool equalOrBelow(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(withSlash(folder));
}

int countBelow(const QHash<QString, qint64> &table, const QString &folder)
{
    const QString prefix = withSlash(folder);
    int n = 0;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (it.key().startsWith(prefix))
            ++n;
    }
    return n;
}

bool folderMissing(const QString &folder)
{
    const QFileInfo info(folder);
    // A path that exists but is a plain file counts as missing too, since nothing can be walked
    // beneath it.
    return !info.exists() || !info.isDir() || !info.isReadable() || platform::folderUnreadable(folder);
}

} // namespace

QStringList sampleFolderAnchors(QSqlDatabase &db, const QList<loc::Anchor> &anchors, const QStringList &rootKeys,
                                QSet<qint64> &displaced)
{
    QSet<qint64> rootAnchors;
    for (const QString &key : rootKeys)
        rootAnchors.insert(loc::anchorIdOf(key));
    QStringList notHere;
    for (const loc::Anchor &anchor : anchors) {
        // An anchor already in displaced is skipped, so it is neither sampled again nor listed in
        // the answer.
        if (!anchor.uuid.isEmpty() || displaced.contains(anchor.id) || !rootAnchors.contains(anchor.id))
            continue;
        const libint::AlbumSample::Presence presence = libint::folderHoldsAlbums(db, anchor.id, anchor.at, 5);
        // One album found is enough to leave the anchor in place: 3 sampled and 1 found stays, 3
        // sampled and 0 found is displaced. With nothing sampled there is no evidence either way,
        // so the anchor stays.
        if (presence.sampled >= 1 && presence.found == 0) {
            displaced.insert(anchor.id);
            notHere << anchor.at;
        }
    }
    return notHere;
}

void splitRoots(const QStringList &paths, const QStringList &keys, const QSet<qint64> &displaced,
                QStringList *displacedRoots, QStringList *candidates)
{
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // value(i) gives an empty string past the end, so keys may be shorter than paths; the key
        // is then derived from the path.
        const QString given = keys.value(i);
        const QString key = given.isEmpty() ? loc::keyOrEmpty(paths.at(i)) : given;
        const qint64 anchor = loc::anchorIdOf(key);
        if (!displaced.isEmpty() && displaced.contains(anchor)) {
            if (!displacedRoots->contains(key))
                displacedRoots->append(key);
        } else {
            candidates->append(paths.at(i));
        }
    }
}

QStringList scanListOf(const QStringList &candidates, QStringList *wholeDisk)
{
    QStringList cleaned;
    for (const QString &c : candidates)
        cleaned << (c.trimmed().isEmpty() ? QString() : QDir::cleanPath(c));
    QStringList taken;
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QString &path = cleaned.at(i);
        if (path.isEmpty())
            continue;
        bool inside = false;
        // Compared against the full cleaned list rather than taken, so order does not matter: /m/a
        // before /m is still dropped in favour of /m. Equal paths are left to the taken check,
        // which keeps the first copy.
        for (const QString &other : cleaned) {
            if (!other.isEmpty() && other != path && loc::isWithin(other, path)) {
                inside = true;
                break;
            }
        }
        if (!inside && !taken.contains(path))
            taken << path;
    }
    QStringList list;
    for (const QString &path : taken) {
        // The canonical path resolves symbolic links, so a link leading to the root is caught as
        // well. For a path that does not exist it is empty, which is why such a folder passes
        // through and keptFolders can later find it missing.
        if (QFileInfo(path).canonicalFilePath() == QLatin1String("/")) {
            qWarning().noquote() << QStringLiteral("[scan] ο φάκελος %1 δείχνει στη ρίζα ολόκληρου του δίσκου — δεν σαρώνεται").arg(path);
            if (wholeDisk)
                wholeDisk->append(path);
            continue;
        }
        list << path;
    }
    return list;
}

// The sources are taken in order, and the later steps consult what is already in kept, so a music
// folder kept for an earlier reason is not judged or logged again in the last loop.
QStringList keptFolders(const KeptInputs &in, QVariantList &records, QHash<QString, qint64> &scanned)
{
    QStringList kept;
    for (const QString &folder : in.leftForNow) {
        kept << folder;
        qInfo().noquote() << QStringLiteral("[scan] %1 was left for now — its albums stay exactly as they were").arg(folder);
    }
    for (const QString &key : in.displacedRoots) {
        // Both forms go in when the key resolves: the comparisons further down match plain paths,
        // which the key alone would not satisfy.
        kept << key;
        const QString path = loc::fullIfSameAnchor(key);
        if (!path.isEmpty())
            kept << path;
        qWarning().noquote() << QStringLiteral("[scan] %1 — the drive there is not the one your music was on (or it is not "
                                               "there); its records stay as they were").arg(key);
    }
    for (const QString &folder : in.unreadable) {
        const QString name = QFileInfo(folder).fileName();
        const QString parent = QFileInfo(folder).path();
        // The parent test guards the file system root, whose path() is itself and so has no album
        // folder above it.
        const bool disc = (discNumberAtStart(name) > 0 || discNumberAtEnd(name) > 0) && parent != folder;
        const QString chosen = disc ? parent : folder;
        bool known = false;
        // An unreadable folder with no stored record at or below the chosen folder has nothing to
        // protect and is passed over without a log line.
        for (auto it = in.stored.cbegin(); it != in.stored.cend() && !known; ++it)
            known = equalOrBelow(it.key(), chosen);
        if (!known)
            continue;
        if (!kept.contains(chosen)) {
            kept << chosen;
            // Keeping the whole album and also handing on its readable discs would mix old and new
            // records. If /m/Album/CD2 fails while CD1 was read, and the name yields a disc
            // number, /m/Album is kept and the CD1 entries leave both containers.
            if (disc) {
                // Walks backwards so that removeAt does not shift entries still to be visited.
                for (qsizetype i = records.size() - 1; i >= 0; --i) {
                    if (equalOrBelow(records.at(i).toMap().value(QStringLiteral("path")).toString(), chosen))
                        records.removeAt(i);
                }
                for (auto it = scanned.begin(); it != scanned.end();) {
                    // erase already returns the next entry, so the iterator advances by hand only
                    // when nothing was removed.
                    if (equalOrBelow(it.key(), chosen))
                        it = scanned.erase(it);
                    else
                        ++it;
                }
            }
        }
        qWarning().noquote() << QStringLiteral("[scan] %1 could not be opened (permission or a read error) — the records in "
                                               "%2 stay as they were").arg(folder, chosen);
    }
    for (const QString &root : in.scanList) {
        if (in.leftForNow.contains(root) || kept.contains(root))
            continue;
        const bool missing = folderMissing(root);
        const int storedBelow = countBelow(in.stored, root);
        const int scannedBelow = countBelow(scanned, root);
        // A missing folder is kept whatever the counts. A present one is kept only if it had
        // albums and now shows none: 40 stored and 0 scanned is kept, 40 stored and 3 scanned is
        // not, so the other 37 are not protected by this root.
        if (!missing && (storedBelow == 0 || scannedBelow > 0))
            continue;
        kept << root;
        if (!missing && in.stopped) {
            qWarning().noquote() << QStringLiteral("[scan] stopped before %1 was read — keeping its %2 albums rather than "
                                                   "removing them").arg(root).arg(storedBelow);
        } else {
            qWarning().noquote() << QStringLiteral("[scan] %1 is %2 — keeping its %3 albums rather than removing them")
                                        .arg(root, missing ? QStringLiteral("not there") : QStringLiteral("present but empty"))
                                        .arg(storedBelow);
        }
    }
    return kept;
}

// With /m/A and /m/B stored and only /m/A scanned at the same stamp, the answer is true, but false
// once /m is kept.
bool lookChangedRecords(const QHash<QString, qint64> &scanned, const QHash<QString, qint64> &stored,
                        const QStringList &kept)
{
    for (auto it = scanned.cbegin(); it != scanned.cend(); ++it) {
        if (it.value() != stored.value(it.key(), -1))
            return true;
    }
    QStringList keptPaths;
    for (const QString &k : kept) {
        // The stored table is matched by path, so keys are turned into paths first; a key that
        // does not resolve covers nothing here.
        const QString path = loc::isKey(k) ? loc::fullIfSameAnchor(k) : k;
        if (!path.isEmpty())
            keptPaths << path;
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        if (scanned.contains(it.key()))
            continue;
        bool inKept = false;
        for (const QString &k : keptPaths) {
            if (loc::isWithin(k, it.key())) {
                inKept = true;
                break;
            }
        }
        if (!inKept)
            return true;
    }
    return false;
}

// Every step shares the one ok flag, and the commit is attempted only while it still holds.
bool wipeForStartOver(QSqlDatabase &db)
{
    QSqlQuery statement(db);
    SqlTransaction transaction(db, "start over");
    bool ok = transaction.begin();
    runStartOverStep(ok, statement,
                     QStringLiteral("UPDATE enrich_album SET mb_status=NULL, mbid=NULL, confidence=NULL, mb_why=NULL, "
                                    "names_at=NULL, spell_at=NULL, genres_at=NULL, people_at=NULL"),
                     "start over: verdicts");
    runStartOverStep(ok, statement,
                     QStringLiteral("UPDATE enrich_album SET not_all_here=NULL, nah_file=NULL, nah_size=NULL, "
                                    "nah_mtime=NULL, nah_why=NULL"),
                     "start over: marks");
    runStartOverStep(ok, statement, QStringLiteral("DELETE FROM nah_track"), "start over: nah_track");
    runStartOverStep(ok, statement, QStringLiteral("DELETE FROM arriving"), "start over: arriving");
    // Must run before the delete that follows. A track row with source 'mb' that also carries an
    // artist loses its title and source but keeps the artist, and the cleared source shields it
    // from that delete. In the other order the whole row would go, artist included.
    runStartOverStep(ok, statement,
                     QStringLiteral("UPDATE overrides SET title=NULL, was=NULL, source=NULL WHERE track_index>=0 AND "
                                    "source IN ('mb','mb-off') AND artist IS NOT NULL"),
                     "start over: handed-back names");
    runStartOverStep(ok, statement, QStringLiteral("DELETE FROM overrides WHERE source IN ('mb','mb-off')"),
                     "start over: offered names");
    // Genres with another source, or with none, do not match and remain.
    runStartOverStep(ok, statement, QStringLiteral("DELETE FROM album_genre WHERE source IN ('mb','hint')"),
                     "start over: genres");
    runStartOverStep(ok, statement, QStringLiteral("DELETE FROM album_person"), "start over: people");
    runStartOverStep(ok, statement, QStringLiteral("DELETE FROM enrich_proposal"), "start over: proposals");
    // Releases the query before the transaction ends, since a statement still active on the
    // connection can make the commit fail.
    statement.finish();
    if (ok && transaction.commit()) {
        qInfo().noquote() << QStringLiteral("[start over] every verdict of the librarian forgotten — identities, offered "
                                            "names, genres, people; the listener's own edits and the sleeves stay");
        return true;
    }
    qWarning().noquote() << QStringLiteral("[start over] NOT applied — the wipe was refused and rolled back; it stays "
                                           "pending and the next scan tries again");
    return false;
}

} // namespace velmora::scan
