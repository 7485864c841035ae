/*
 * Carries out a folder move, or its undo, that waits as a JSON row named relocate_pending in meta.
 * The row gives the source key; the target key comes from the row for an undo, and from the mounts
 * and anchors of this moment for a move. moveFolderKeys then rewrites the stored paths, and the
 * undo row is written or cleared. The pending row is deleted in that same transaction, so a failed
 * commit leaves the request for another try, while a refusal rolls back first and then drops the
 * row for good.
 */
#include "foldermove.h"

#include "anchorstore.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "movekeys.h"
#include "pathcolumns.h"
#include "library/schema/sqltransaction.h"

#include "common/platform.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::libint {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Library", text);
}

// Whether one of the stored folders other than `except` contains the key or lies inside it.
// A failed read skips the test, as the move's own rewrite would then fail on its own.
bool clashesWithOtherFolder(QSqlDatabase &db, const QString &key, const QString &except)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT dir FROM root")))
        return false;
    while (q.next()) {
        const QString d = q.value(0).toString();
        // The folder being moved is still listed under its old key and must not clash with its own
        // new place.
        if (d == except)
            continue;
        // Rebasing onto the same base serves as a containment test, where a non-empty result means
        // inside. With key @3/Music, a stored @3/Music/Jazz is caught by the first call and a
        // stored @3 by the second.
        if (!rebasePath(d, key, key).isEmpty() || !rebasePath(key, d, d).isEmpty())
            return true;
    }
    return false;
}

// A failed query looks the same as nothing pending. Text that does not parse gives an empty object
// with *found true, so the caller still gets to judge the row and drop it.
QJsonObject pendingObject(QSqlDatabase &db, bool *found)
{
    *found = false;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT value FROM meta WHERE key='relocate_pending'")) || !q.next())
        return {};
    *found = true;
    return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
}

} // namespace

void dropPendingMove(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DELETE FROM meta WHERE key='relocate_pending'")))
        qWarning().noquote() << QStringLiteral("[db] %1 failed: %2").arg(QStringLiteral("move: drop"), q.lastError().text().trimmed());
}

QString runPendingFolderMove(QSqlDatabase &db, QString *from, QString *to)
{
    bool found = false;
    const QJsonObject pending = pendingObject(db, &found);
    if (!found)
        return {};
    // A missing or unknown kind is taken as a move.
    const bool undo = pending.value(QLatin1String("kind")).toString() == QLatin1String("undo");
    const QString source = pending.value(QLatin1String("from")).toString();
    // Without a key to move from, the row could not be carried out on a later try either, so it
    // goes without a word to the listener.
    if (!loc::isKey(source)) {
        dropPendingMove(db);
        return {};
    }

    SqlTransaction tx(db, "folder moved");
    if (!tx.begin())
        return tr("Moving the folder could not start. It will be tried again next time.");

    // Every refusal rolls back first; the drop of the pending row then runs on its own.
    auto refuse = [&](const QString &text) {
        tx.rollback();
        dropPendingMove(db);
        return text;
    };

    QString target;
    QString place;
    qint64 createdAnchor = 0;
    if (undo) {
        target = pending.value(QLatin1String("to")).toString();
        // An undo stores a key here, while a move stores a file system path that still has to be
        // turned into one.
        if (!loc::isKey(target))
            return refuse(QString());
        if (clashesWithOtherFolder(db, target, source)) {
            // Called for its rollback and drop alone. The undo row is deleted afterwards, because
            // a delete made before the rollback would be taken back with it.
            refuse(QString());
            execOn(db, QStringLiteral("DELETE FROM meta WHERE key='relocate_undo'"), "undo: not possible");
            return tr("The old place is already one of your folders, so the move was not undone.");
        }
    } else {
        QSqlQuery root(db);
        root.prepare(QStringLiteral("SELECT 1 FROM root WHERE dir=?"));
        root.addBindValue(source);
        if (!execLogged(root, "move: root") || !root.next())
            return refuse(tr("A folder you moved is no longer in your list, so nothing was changed."));

        const QString wanted = pending.value(QLatin1String("to")).toString();
        place = wanted.isEmpty() ? QString() : QDir::cleanPath(wanted);
        if (place.isEmpty() || !QFileInfo(place).isDir() || place == QLatin1String("/"))
            return refuse(tr("The folder you pointed at is not there now, so nothing was changed. Try Moved? Find it… again."));

        const loc::Anchor record = loc::anchorFromMounts(platform::mounts(), place,
                                                         [](const QString &p) { return QFileInfo::exists(p); });
        if (!record.uuid.isEmpty()) {
            for (const loc::Anchor &a : loadAnchors(db)) {
                // The key is the anchor's number plus what follows its place: with anchor 4 at
                // /media/disk, /media/disk/Music becomes @4/Music. Without a uuid no anchor is
                // reused, as nothing would tell two volumes apart.
                if (a.uuid == record.uuid && a.inner == record.inner && loc::isUnder(a.at, place))
                    target = QLatin1Char('@') + QString::number(a.id) + place.mid(a.at.size());
            }
        }
        if (target.isEmpty()) {
            QSqlQuery insert(db);
            insert.prepare(QStringLiteral("INSERT INTO anchor(uuid, inner, at) VALUES(?,?,?)"));
            // A missing uuid is stored as NULL, but a missing inner as an empty text, since a null
            // QString would be bound as NULL.
            insert.addBindValue(record.uuid.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(record.uuid));
            insert.addBindValue(record.inner.isEmpty() ? QStringLiteral("") : record.inner);
            insert.addBindValue(record.at);
            if (!execLogged(insert, "move: anchor")) {
                // Rolled back by the guard; the pending row stays for the next launch.
                return tr("Moving the folder could not be saved. It will be tried again next time.");
            }
            createdAnchor = insert.lastInsertId().toLongLong();
            target = QLatin1Char('@') + QString::number(createdAnchor) + place.mid(record.at.size());
        }
        // This can be asked only once the target key is known. Refusing here also rolls back an
        // anchor inserted just above.
        if (clashesWithOtherFolder(db, target, source))
            return refuse(tr("That folder is already in your library, so nothing was moved. Remove the other entry first."));
    }

    QString why;
    if (!moveFolderKeys(db, source, target, &why)) {
        // Some tables may already be rewritten at this point, so the rollback must come before any
        // other write. The reason in why has been logged by moveFail and is not shown to the
        // listener.
        refuse(QString());
        if (undo)
            execOn(db, QStringLiteral("DELETE FROM meta WHERE key='relocate_undo'"), "undo: failed");
        return tr("Moving the folder could not be finished, so nothing was changed.");
    }

    if (undo) {
        const qint64 anchorId = pending.value(QLatin1String("anchor")).toVariant().toLongLong();
        // Zero or a missing number means there is no anchor to take away; the move branch below
        // notes 0 when it reused an anchor that was already there.
        if (anchorId > 0) {
            const QString anchorKey = QLatin1Char('@') + QString::number(anchorId);
            bool unused = true;
            for (const QString &table : tablesWithColumn(db, QStringLiteral("dir"))) {
                // Anything but a count of 0 keeps the anchor, since keys that still begin with its
                // number could not be resolved without it.
                if (countUnderKey(db, table, QStringLiteral("dir"), anchorKey) != 0) {
                    unused = false;
                    break;
                }
            }
            if (unused) {
                QSqlQuery gone(db);
                gone.prepare(QStringLiteral("DELETE FROM anchor WHERE id=?"));
                gone.addBindValue(anchorId);
                execLogged(gone, "move: anchor gone");
            }
        }
        // The notes of every folder are cleared here, not only those of the folder that went back.
        execOn(db, QStringLiteral("DELETE FROM meta WHERE key='relocate_undo' OR key LIKE 'relocate_fresh:%' OR key LIKE "
                                  "'relocate_held:%' OR key LIKE 'relocate_accept:%'"), "move: undo done");
    } else {
        QJsonObject back;
        // The two keys are stored swapped, so that running the row as an undo leads back. The
        // readable old path goes in as was, and folderInfo hands it out as movedFrom.
        back.insert(QLatin1String("from"), target);
        back.insert(QLatin1String("to"), source);
        back.insert(QLatin1String("anchor"), createdAnchor);
        back.insert(QLatin1String("was"), loc::resolveWith(loadAnchors(db), source));
        QSqlQuery undoRow(db);
        undoRow.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('relocate_undo',?)"));
        undoRow.addBindValue(QString::fromUtf8(QJsonDocument(back).toJson(QJsonDocument::Compact)));
        execLogged(undoRow, "move: undo row");
        QSqlQuery brake(db);
        brake.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES(?, '1')"));
        brake.addBindValue(QStringLiteral("relocate_fresh:") + target);
        execLogged(brake, "move: brake");
    }

    execOn(db, QStringLiteral("DELETE FROM meta WHERE key='relocate_pending'"), "move: done");
    if (!tx.commit())
        return tr("Moving the folder could not be saved. It will be tried again next time.");

    // The keys are handed out only after the commit; on every earlier return the caller's strings
    // stay untouched.
    if (from)
        *from = source;
    if (to)
        *to = target;
    if (undo)
        return tr("The folder is back where it was.");
    return tr("Your music folder is now %1. Everything moved with it.").arg(place);
}

} // namespace velmora::libint
