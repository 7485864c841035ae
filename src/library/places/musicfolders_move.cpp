// A music folder the listener moved outside the program: the request with its background check,
// the anchor that follows at once or the move noted for the next opening, the answer to records
// held back after a move, and the undo of the last move.
#include "common/crashrecord.h"
#include "library/guiconnection.h"
#include "library/places/musicfolders.h"

#include "library/library.h"

#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"

#include "common/platform.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtSql/QSqlQuery>

#include <thread>

namespace {

// Moves a music folder's records to a new place in two stages. relocateFolder validates the
// request, decides whether the whole anchor can follow, and has a thread count how many known
// records exist at the new place; followByHand then takes the counts on the GUI thread and
// refuses, asks, notes the move in the meta table or updates the anchor. The meta row
// relocate_pending holds one waiting move, so while it exists both a new move and undoMove are
// refused. Outcomes travel through relocateDone, while answerMoved settles the relocate_held
// notes.
bool movePending(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM meta WHERE key='relocate_pending'")) && q.next();
}
} // namespace

namespace velmora::places {

// Returns the text so that relocateFolder can refuse in one statement; followByHand drops it,
// since its caller returned long before and the signals alone carry the answer.
QString MusicFolders::refuseMove(const QString &root, const QString &text)
{
    Q_EMIT m_library.saveFailed(text);
    Q_EMIT m_library.relocateDone(root, text);
    return text;
}

// An empty return means that the check has started, not that the folder moved; the outcome comes
// later with relocateDone. The root may be a key or a full path. Setting anyway skips the question
// about missing records, but not the refusal when none are found.
QString MusicFolders::relocateFolder(const QString &root, const QString &now, bool anyway)
{
    using namespace velmora;
    if (m_library.scanning())
        return refuseMove(root, Library::tr("Velmora is looking through your music right now. Try again when it finishes."));
    if (m_relocateChecking)
        return refuseMove(root, Library::tr("Velmora is still looking in the folder you chose. Try again in a moment."));
    if (m_driveCheckRunning)
        return refuseMove(root, Library::tr("Velmora is checking your drives. Try again in a moment."));
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    const bool open = db.isOpen();
    if (open && movePending(db))
        return refuseMove(root, Library::tr("A folder is waiting to finish moving. Open Velmora again first."));

    // A key is "@", the anchor's id and the rest of the path: "@3/Jazz" gives a = 3, anchorKey
    // "@3" and r "/Jazz". A path that no anchor covers gives an empty key and is refused below.
    const QString k = root.startsWith(QLatin1Char('@')) ? root : loc::keyOrEmpty(QDir::cleanPath(root));
    const qint64 a = loc::anchorIdOf(k);
    const QString n = now.isEmpty() ? QString() : QDir::cleanPath(now);
    if (a <= 0 || n.isEmpty())
        return refuseMove(root, Library::tr("That folder could not be followed."));
    const QString anchorKey = QLatin1Char('@') + QString::number(a);
    const QString r = k.mid(anchorKey.size());
    if (!open)
        return refuseMove(root, Library::tr("The library is not open."));

    // Moving the anchor is one row update and can be done at once, but it carries everything
    // stored under that anchor. It is chosen when the folder is the anchor itself, or when the new
    // place ends in the same rest and nothing else is found on the anchor.
    bool anchorFollows = false;
    QString p;
    if (r.isEmpty()) {
        anchorFollows = true;
        p = n;
    } else if (n.endsWith(r)) {
        bool othersOnAnchor = false;
        // Another music folder on this anchor would be dragged to the new place too, so its
        // presence rules out moving the anchor.
        for (const QString &other : folderKeys()) {
            if (other != k && loc::anchorIdOf(other) == a)
                othersOnAnchor = true;
        }
        if (!othersOnAnchor) {
            QSqlQuery q(db);
            // Looks for an album below the anchor but outside this folder. "0" is the character
            // after "/", so the range from "@3/" up to "@30" holds what lies below "@3" and leaves
            // out "@30/x".
            q.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir >= ? AND dir < ? AND NOT (dir = ? OR (dir >= ? AND dir < ?)) "
                                     "LIMIT 1"));
            q.addBindValue(anchorKey + QLatin1Char('/'));
            q.addBindValue(anchorKey + QLatin1Char('0'));
            q.addBindValue(k);
            q.addBindValue(k + QLatin1Char('/'));
            q.addBindValue(k + QLatin1Char('0'));
            const bool albumElsewhere = execLogged(q, "relocate: others") && q.next();
            if (!albumElsewhere) {
                anchorFollows = true;
                // With r "/Jazz", a new place "/media/new/Jazz" puts the anchor at "/media/new". A
                // new place of just "/Jazz" leaves nothing and is refused.
                p = n.left(n.size() - r.size());
                if (p.isEmpty())
                    return refuseMove(root, Library::tr("That folder could not be followed."));
            }
        }
    }

    if (anchorFollows) {
        // Refuses the file system root and a place that is the same as the present one.
        if (p == QLatin1String("/") || p == loc::resolveKey(anchorKey))
            return refuseMove(root, Library::tr("That folder could not be followed."));
    } else if (n == QLatin1String("/") || n == loc::resolveKey(k)) {
        return refuseMove(root, Library::tr("That folder could not be followed."));
    }

    // The rest passed here and the base below belong together: paths below the anchor are joined
    // to p, paths below the folder to n. Changing one without the other would make the check look
    // in the wrong place.
    const libint::AlbumSample sample = libint::albumsUnderKey(db, a, 50, anchorFollows ? QString() : r);
    const QString base = anchorFollows ? p : n;
    // Held in a member until followByHand takes it; m_relocateChecking keeps a second request from
    // overwriting it meanwhile.
    m_pendingMove = anchorFollows ? QStringList() : QStringList{k, n};
    m_relocateChecking = true;

    QPointer<Library> self(&m_library);
    const QStringList paths = sample.paths;
    // The thread touches files alone, not the database or the Library, so a slow drive does not
    // hold up the window.
    std::thread([self, paths, base, root, now, a, anyway]() {
        velmora::platform::ensureAltSignalStack();
        int found = 0;
        for (const QString &rest : paths) {
            if (QFileInfo::exists(base + rest))
                ++found;
        }
        const int checked = int(paths.size());
        // The Library may be gone by now; the pointer is only read on its own thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [=]() {
            if (!self)
                return;
            MusicFolders &folders = self->musicFolders();
            // Cleared before followByHand, which has many early returns, so that a refusal does
            // not block the next request.
            folders.m_relocateChecking = false;
            if (folders.m_driveCheckPutOff) {
                // Queued rather than called, so the drive check comes after followByHand has
                // finished. If that started a scan, refreshDrives puts itself off again.
                QTimer::singleShot(0, self.data(), [self]() {
                    if (self && self->musicFolders().m_driveCheckPutOff) {
                        self->musicFolders().m_driveCheckPutOff = false;
                        self->musicFolders().refreshDrives();
                    }
                });
            }
            folders.followByHand(found, checked, root, now, base, a, anyway);
        }, Qt::QueuedConnection);
    }).detach();
    return {};
}

// Runs after the background check, when a scan may have begun or the database closed, so those
// conditions are tested again. With checked at 0 there are no known records to compare, and the
// move goes ahead without a question.
void MusicFolders::followByHand(int found, int checked, const QString &root, const QString &now, const QString &place,
                           qint64 anchorId, bool anyway)
{
    using namespace velmora;
    // Taken and cleared first, so that no early return leaves an old move behind for the next
    // request.
    const QStringList pending = m_pendingMove;
    m_pendingMove.clear();
    if (m_library.scanning()) {
        refuseMove(root, Library::tr("Velmora is looking through your music right now. Try again when it finishes."));
        return;
    }
    const QString anchorKey = QLatin1Char('@') + QString::number(anchorId);
    if (loc::resolveKey(anchorKey).isEmpty()) {
        refuseMove(root, Library::tr("That folder could not be followed."));
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen()) {
        refuseMove(root, Library::tr("The library is not open."));
        return;
    }
    if (checked > 0 && found == 0) {
        refuseMove(root, Library::tr("Your records are not in that folder. Nothing was changed."));
        return;
    }
    // Asks when fewer than nine in ten were found: of 50 checked, 45 go through (450 against 450)
    // and 44 ask (440 against 450). Nothing has been written at this point.
    if (checked > 0 && qint64(found) * 10 < qint64(checked) * 9 && !anyway) {
        Q_EMIT m_library.relocateAsk(root, now, found, checked);
        Q_EMIT m_library.relocateDone(root, QStringLiteral("ask"));
        return;
    }

    // The anchor cannot follow, so the move is noted as JSON and no album or folder row changes
    // now. "from" is a key, "to" a full path.
    if (pending.size() == 2) {
        QJsonObject move;
        move.insert(QLatin1String("kind"), QStringLiteral("move"));
        move.insert(QLatin1String("from"), pending.at(0));
        move.insert(QLatin1String("to"), pending.at(1));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('relocate_pending',?)"));
        q.addBindValue(QString::fromUtf8(QJsonDocument(move).toJson(QJsonDocument::Compact)));
        if (!execLogged(q, "relocate: pending")) {
            refuseMove(root, Library::tr("That could not be saved. Nothing was changed."));
            return;
        }
        qInfo().noquote() << QStringLiteral("[loc] folder %1 will move to %2 at the next launch (%3 of %4 known records there)")
                                 .arg(root, now).arg(found).arg(checked);
        Q_EMIT m_library.relocateDone(root, QStringLiteral("restart"));
        return;
    }

    // The anchor follows: the file system that now holds the place, when one with a UUID covers it.
    const platform::Mount *best = nullptr;
    // The longest mount point covering the place wins: for "/mnt/usb/Music", "/mnt/usb" beats "/".
    // The list must stay in this local, since best points into it.
    const QList<platform::Mount> mounts = platform::mounts();
    for (const platform::Mount &m : mounts) {
        if (m.mountPoint.isEmpty() || !loc::isUnder(m.mountPoint, place))
            continue;
        if (!best || m.mountPoint.size() > best->mountPoint.size())
            best = &m;
    }
    // A typed null binds as SQL NULL, so without a known UUID the anchor drops the one of its
    // former file system instead of keeping it.
    QVariant uuid{QMetaType(QMetaType::QString)};
    QString inner = QStringLiteral("");
    if (best && !best->uuid.isEmpty()) {
        uuid = best->uuid;
        // The place as seen inside the file system: mount point "/mnt/usb" with root "/sub" turns
        // "/mnt/usb/Music" into "/sub/Music".
        inner = best->root + place.mid(best->mountPoint.size());
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE anchor SET at=?, uuid=?, inner=? WHERE id=?"));
    q.addBindValue(place);
    q.addBindValue(uuid);
    q.addBindValue(inner);
    q.addBindValue(anchorId);
    if (!execLogged(q, "loc: folder followed by hand")) {
        refuseMove(root, Library::tr("That could not be saved. Nothing was changed."));
        return;
    }
    qInfo().noquote() << QStringLiteral("[loc] anchor @%1 moved by hand to %2 (%3 of %4 known records there)")
                             .arg(anchorId).arg(place).arg(found).arg(checked);
    // The move has succeeded by now; saveFailed serves here just to show the count. With 50
    // checked and 47 found it reports 3.
    const int missing = checked - found;
    if (missing == 1)
        Q_EMIT m_library.saveFailed(Library::tr("Moved. 1 of the %1 records checked was not found there.").arg(checked));
    else if (missing > 1)
        Q_EMIT m_library.saveFailed(Library::tr("Moved. %1 of the %2 records checked were not found there.").arg(missing).arg(checked));
    // The database already holds the new place, so the anchors are installed from it first and the
    // folder list reloaded after them, before any listener hears of the change. The empty text in
    // relocateDone means success.
    libint::installAnchors(db);
    reloadFolders(libint::rootKeys(db));
    Q_EMIT m_library.foldersChanged();
    Q_EMIT m_library.shelvesChanged();
    m_library.incrementalScan();
    Q_EMIT m_library.relocateDone(root, QString());
}

// Removing writes an accept note and starts a scan; keeping just deletes the held note. A root
// given as a path instead of a key is ignored.
void MusicFolders::answerMoved(const QString &rootKey, bool remove)
{
    using namespace velmora;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen() || !rootKey.startsWith(QLatin1Char('@')))
        return;
    QSqlQuery q(db);
    if (remove) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?, '1')"));
        q.addBindValue(QStringLiteral("relocate_accept:") + rootKey);
    } else {
        q.prepare(QStringLiteral("DELETE FROM meta WHERE key=?"));
        q.addBindValue(QStringLiteral("relocate_held:") + rootKey);
    }
    if (!execLogged(q, "brake: answer")) {
        m_library.warnNotSaved(Library::tr("your answer"));
        return;
    }
    if (remove) {
        // The held note goes only after the accept note is stored, so a failed write leaves the
        // question open.
        QSqlQuery held(db);
        held.prepare(QStringLiteral("DELETE FROM meta WHERE key=?"));
        held.addBindValue(QStringLiteral("relocate_held:") + rootKey);
        execLogged(held, "brake: held off");
        m_library.incrementalScan();
    }
    Q_EMIT m_library.foldersChanged();
}

void MusicFolders::undoMove(const QString &rootKey)
{
    using namespace velmora;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    // A missing or malformed record parses to an empty object, whose "from" does not match a real
    // key, so the call ends quietly.
    QJsonObject last = QJsonDocument::fromJson(metaValue(db, QStringLiteral("relocate_undo")).toUtf8()).object();
    if (last.value(QLatin1String("from")).toString() != rootKey)
        return;
    // The write below replaces relocate_pending, so a move already waiting there would be lost.
    if (movePending(db)) {
        Q_EMIT m_library.saveFailed(Library::tr("A folder is waiting to finish moving. Open Velmora again first."));
        return;
    }
    // The stored record is reused with its other fields as they are; only its kind changes.
    last.insert(QLatin1String("kind"), QStringLiteral("undo"));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('relocate_pending',?)"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(last).toJson(QJsonDocument::Compact)));
    if (!execLogged(q, "undo: pending")) {
        m_library.warnNotSaved(Library::tr("the undo"));
        return;
    }
    Q_EMIT m_library.relocateDone(rootKey, QStringLiteral("restart-undo"));
}

} // namespace velmora::places
