/*
 * Finds where each anchor's drive is mounted now and updates the anchor when the drive has moved.
 * followDrivesWith first lets anchors without a uuid learn their volume, then has locateAnchors
 * sort them by state, and last writes the accepted moves in one transaction. Albums are stored
 * relative to their anchor, so changing one anchor row moves them all. Learning and moving both
 * depend on a sample of albums being found on the disk. The changes go to the table; the
 * process-wide anchor list is not refreshed here.
 */
#include "drives.h"

#include "anchorstore.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlQuery>

namespace velmora::loc {

QList<AnchorPlace> locateAnchors(const QList<Anchor> &anchors, const QList<platform::Mount> &mounts)
{
    QList<AnchorPlace> out;
    for (const Anchor &a : anchors) {
        // Anchors without a uuid get no entry, so results must be matched by id, not by position.
        if (a.uuid.isEmpty())
            continue;
        QStringList places;
        for (const platform::Mount &m : mounts) {
            if (m.uuid != a.uuid)
                continue;
            const QString &r = m.root;
            // The mount's root must be a whole leading part of the inner path: "/vol" covers
            // "/vol" and "/vol/music" but not "/vol2".
            const bool prefix = a.inner == r || (a.inner.startsWith(r) && a.inner.size() > r.size() && a.inner.at(r.size()) == QLatin1Char('/'))
                                || (r.isEmpty() && (a.inner.isEmpty() || a.inner.startsWith(QLatin1Char('/'))));
            if (!prefix)
                continue;
            // Swaps the volume's root for the mount point: root "/vol", inner "/vol/music" and
            // mount point "/media/usb" give "/media/usb/music". A place reached through two
            // entries is kept once, so it does not look like a second copy.
            const QString place = m.mountPoint + a.inner.mid(r.size());
            if (!places.contains(place))
                places << place;
        }
        AnchorPlace p;
        p.id = a.id;
        // The longest mount point above the folder is the one in effect: for "/mnt/usb/music",
        // "/mnt/usb" wins over "/mnt".
        const platform::Mount *cover = nullptr;
        for (const platform::Mount &m : mounts) {
            if (isUnder(m.mountPoint, a.at) && (!cover || m.mountPoint.size() > cover->mountPoint.size()))
                cover = &m;
        }
        // A cover with no mount point or no uuid does not count as foreign, since nothing shows
        // that it is another drive.
        p.foreignDrive = cover && !cover->mountPoint.isEmpty() && !cover->uuid.isEmpty() && cover->uuid != a.uuid;
        // The known place is tested first, so an anchor still there stays Here even when its
        // volume is mounted elsewhere too. Twice needs two or more places, none of them the known
        // one.
        if (places.contains(a.at)) {
            p.state = AnchorPlace::Here;
        } else if (places.isEmpty()) {
            p.state = AnchorPlace::Absent;
        } else if (places.size() == 1) {
            p.state = AnchorPlace::Moved;
            p.where = places.first();
        } else {
            p.state = AnchorPlace::Twice;
        }
        out.append(p);
    }
    return out;
}

// Moved, Twice and Absent all count as displaced. Anchors without a uuid are never in the set,
// because locateAnchors skips them.
QSet<qint64> displacedAnchors(const QList<Anchor> &anchors, const QList<platform::Mount> &mounts)
{
    QSet<qint64> out;
    for (const AnchorPlace &p : locateAnchors(anchors, mounts)) {
        if (p.state != AnchorPlace::Here)
            out.insert(p.id);
    }
    return out;
}

} // namespace velmora::loc

namespace velmora::libint {

QString driveName(const QString &path)
{
    // "/media/Music" gives "Music"; a path ending in a slash has an empty last part and is
    // returned whole.
    const QString last = path.section(QLatin1Char('/'), -1);
    return last.isEmpty() ? path : last;
}

QStringList followDrives(QSqlDatabase &db)
{
    return followDrivesWith(db, platform::mounts());
}

QStringList followDrivesWith(QSqlDatabase &db, const QList<platform::Mount> &mounts)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("Library", text); };
    QStringList notes;
    QList<loc::Anchor> list = loadAnchors(db);
    if (list.isEmpty())
        return notes;

    // An anchor without a uuid takes that of the innermost mount above its folder, provided the
    // folder exists and its albums are found there.
    for (loc::Anchor &a : list) {
        if (!a.uuid.isEmpty())
            continue;
        const platform::Mount *drive = nullptr;
        for (const platform::Mount &m : mounts) {
            if (m.mountPoint.isEmpty() || m.uuid.isEmpty() || !loc::isUnder(m.mountPoint, a.at))
                continue;
            if (!drive || m.mountPoint.size() > drive->mountPoint.size())
                drive = &m;
        }
        if (!drive || !QFileInfo(a.at).isDir())
            continue;
        // Without this test, another drive mounted at the same path would be taken for the music
        // drive. An anchor that fails keeps no uuid and is tried again on the next run.
        const AlbumSample::Presence p = folderHoldsAlbums(db, a.id, a.at, 5);
        if (!samplePasses(p)) {
            qInfo().noquote() << QStringLiteral("[loc] anchor @%1 (%2): the drive there holds %3 of %4 of its records — not taken as its own")
                                     .arg(a.id).arg(a.at).arg(p.found).arg(p.sampled);
            continue;
        }
        a.uuid = drive->uuid;
        // The reverse of the step in locateAnchors: "/media/usb/music" on mount point "/media/usb"
        // with root "/vol" gives "/vol/music". An anchor that has just learned its drive is
        // therefore found Here below.
        a.inner = drive->root + a.at.mid(drive->mountPoint.size());
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE anchor SET uuid=?, inner=? WHERE id=?"));
        q.addBindValue(a.uuid);
        q.addBindValue(a.inner);
        q.addBindValue(a.id);
        if (execLogged(q, "loc: anchor learns its drive"))
            qInfo().noquote() << QStringLiteral("[loc] anchor @%1 (%2) is on volume %3 — it will follow that drive from now on")
                                     .arg(a.id).arg(a.at, a.uuid);
    }

    // Moves are only collected in this loop, so each anchor is checked against the places as they
    // were loaded.
    QList<DriveMove> moves;
    for (const loc::AnchorPlace &place : loc::locateAnchors(list, mounts)) {
        const loc::Anchor *a = nullptr;
        for (const loc::Anchor &x : list) {
            if (x.id == place.id)
                a = &x;
        }
        if (!a)
            continue;
        switch (place.state) {
        case loc::AnchorPlace::Twice:
            notes << tr("Your music drive %1 is connected twice. Nothing was moved; unplug one of them.").arg(driveName(a->at));
            break;
        case loc::AnchorPlace::Absent:
            // A drive that is merely unplugged gives no note. Its stored place stays, so it is
            // Here again once mounted there.
            if (place.foreignDrive)
                notes << tr("The drive at %1 is not the one your music was on. Its records are kept as they were.").arg(driveName(a->at));
            break;
        case loc::AnchorPlace::Moved: {
            // Moving onto an anchor with the same uuid, inner path and place would leave two equal
            // rows, which insertAnchor otherwise avoids.
            bool taken = false;
            for (const loc::Anchor &other : list) {
                if (other.id != a->id && other.uuid == a->uuid && other.inner == a->inner && other.at == place.where)
                    taken = true;
            }
            if (taken) {
                qWarning().noquote() << QStringLiteral("[loc] @%1 would land where another anchor of the same drive already is (%2) — not moved")
                                            .arg(a->id).arg(place.where);
                break;
            }
            // A matching uuid is not enough, since a cloned disk can carry the same one; the
            // albums must be there too. An anchor with no albums passes and may move.
            const AlbumSample::Presence p = folderHoldsAlbums(db, a->id, place.where, 5);
            if (!samplePasses(p)) {
                qWarning().noquote() << QStringLiteral("[loc] a drive like @%1 (%2) is at %3, but only %4 of %5 known records are there — not moved")
                                            .arg(a->id).arg(a->at, place.where).arg(p.found).arg(p.sampled);
                notes << tr("A drive like %1 is at %2, but your music is not on it. Nothing was moved.")
                             .arg(driveName(a->at), driveName(place.where));
                break;
            }
            moves.append({a->id, a->at, place.where});
            break;
        }
        case loc::AnchorPlace::Here:
            break;
        }
    }
    if (moves.isEmpty())
        return notes;
    // One transaction for all moves: the first failed update stops the loop and the commit is not
    // attempted.
    SqlTransaction tx(db, "drives moved");
    bool ok = tx.begin();
    for (const DriveMove &m : moves) {
        if (!ok)
            break;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE anchor SET at=? WHERE id=?"));
        q.addBindValue(m.to);
        q.addBindValue(m.id);
        ok = execLogged(q, "loc: drive moved");
    }
    // The listener is told of a move only after the commit, so no note announces a place that was
    // not saved.
    if (ok && tx.commit()) {
        for (const DriveMove &m : moves) {
            qInfo().noquote() << QStringLiteral("[loc] drive @%1 moved: %2 → %3 — every record on it follows").arg(m.id).arg(m.from, m.to);
            // When the old path is a link that resolves to the new one, the music is still
            // reachable there and no note is given.
            if (QFileInfo(m.from).canonicalFilePath() != m.to)
                notes << tr("Your music on %1 is now on %2. Everything moved with it.").arg(driveName(m.from), driveName(m.to));
        }
    } else {
        // Notes gathered earlier, such as one about a drive connected twice, are still returned.
        qWarning().noquote() << QStringLiteral("[loc] the drives' new places were NOT saved — tried again next launch");
    }
    return notes;
}

} // namespace velmora::libint
