/*
 * Rewrites every stored path under one folder key to another key and carries along the names
 * hashed from those paths. Rows are counted under both keys first, then updated, then counted
 * again, and a mismatch goes through moveFail so that the caller rolls back. The hash renames are
 * worked out before the update, because the old folder keys can no longer be read after it. Sleeve
 * files are copied and not moved, since a rollback of the database cannot bring a file back.
 */
#include "movekeys.h"

#include "anchorstore.h"
#include "library/pictures/coverpaths.h"
#include "library/schema/dbutil.h"
#include "pathcolumns.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

namespace velmora::libint {

// Returns false in every case, so that a failing step can report and leave in one statement. why
// may be null.
bool moveFail(QString *why, const QString &text)
{
    if (why)
        *why = text;
    qWarning().noquote() << QStringLiteral("[loc] folder move:") << text;
    return false;
}

bool moveFolderKeys(QSqlDatabase &db, const QString &from, const QString &to, QString *why)
{
    // name() is the key into the expected counts, for example albums.dir, which the closing log
    // line also looks up.
    struct Pair { QString table; QString column; QString name() const { return table + QLatin1Char('.') + column; } };
    QList<Pair> pairs;
    // Tables are found by their dir column, so the folder list in root moves along with the
    // records. Path columns with other names are listed by hand below and taken only where the
    // table has them.
    for (const QString &t : tablesWithColumn(db, QStringLiteral("dir")))
        pairs.append({t, QStringLiteral("dir")});
    static const char *const extras[][2] = {{"enrich_album", "nah_file"}, {"tag_backup", "path"}, {"share_root", "path"},
                                            {"albums", "cover"}, {"albums", "family_cover"}};
    for (const auto &e : extras) {
        if (tablesWithColumn(db, QString::fromUtf8(e[1])).contains(QString::fromUtf8(e[0])))
            pairs.append({QString::fromUtf8(e[0]), QString::fromUtf8(e[1])});
    }

    QHash<QString, qint64> expected;
    for (const Pair &p : pairs) {
        const qint64 there = countUnderKey(db, p.table, p.column, to);
        // Rows already at the target would mix with the moved ones, and a later move back would
        // take them along.
        if (there != 0)
            return moveFail(why, QStringLiteral("%1.%2 already has %3 rows at %4").arg(p.table, p.column).arg(there).arg(to));
        expected.insert(p.name(), countUnderKey(db, p.table, p.column, from));
    }

    QHash<QString, QString> pictureRenames;
    QHash<QString, QString> discRenames;
    {
        QSqlQuery q(db);
        // The range finds what lies below the folder, because '0' is the character right after
        // '/'. For @1/Music it takes @1/Music/Jazz but neither @1/Musical nor @1/Music 2. The
        // folder itself needs the separate equality test.
        q.prepare(QStringLiteral("SELECT dir, badge, tracklist FROM albums WHERE dir = ? OR (dir >= ? AND dir < ?)"));
        q.addBindValue(from);
        q.addBindValue(from + QLatin1Char('/'));
        q.addBindValue(from + QLatin1Char('0'));
        if (!execLogged(q, "move: albums"))
            return moveFail(why, QStringLiteral("the records could not be read"));
        while (q.next()) {
            const QString d = q.value(0).toString();
            const QString moved = rebasePath(d, from, to);
            // A sleeve file's name begins with em- and the hash of the album's folder key, so a
            // new key means a new name.
            pictureRenames.insert(QStringLiteral("em-") + sha1Hex(d), QStringLiteral("em-") + sha1Hex(moved));
            const QString badge = q.value(1).toString();
            if (!badge.startsWith(QLatin1String("Blu")) && !badge.startsWith(QLatin1String("DVD")))
                continue;
            discRenames.insert(sha1Hex(d).left(16), sha1Hex(moved).left(16));
            const QJsonArray tracks = QJsonDocument::fromJson(q.value(2).toString().toUtf8()).array();
            for (const QJsonValue &v : tracks) {
                const QJsonObject o = v.toObject();
                for (const char *field : {"bdDisc", "iso", "path"}) {
                    QString value = o.value(QLatin1String(field)).toVariant().toString();
                    if (value.isEmpty())
                        continue;
                    // Values that do not start with @ are relative to the album's folder and are
                    // made full before hashing: under @1/Film, ./a.iso becomes @1/Film/a.iso.
                    if (!value.startsWith(QLatin1Char('@')))
                        value = d + QLatin1Char('/') + (value.startsWith(QLatin1String("./")) ? value.mid(2) : value);
                    const QString p = rebasePath(value, from, to);
                    // A value outside the moved folder rebases to an empty text, and its hash
                    // stays as it is.
                    if (!p.isEmpty())
                        discRenames.insert(sha1Hex(value).left(16), sha1Hex(p).left(16));
                }
            }
        }
    }

    // The families marked before the move are set aside, so that marks appearing during the
    // rewrite can be removed afterwards while the earlier ones stay.
    if (!execOn(db, QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS move_fd AS SELECT family FROM family_dirty"), "move: fd snapshot"))
        return moveFail(why, QStringLiteral("could not start"));
    for (const Pair &p : pairs) {
        QSqlQuery u(db);
        const QString c = quoteIdent(p.column);
        u.prepare(QStringLiteral("UPDATE %1 SET %2 = ? || substr(%2, ?) WHERE %2 = ? OR (%2 >= ? AND %2 < ?)").arg(quoteIdent(p.table), c));
        u.addBindValue(to);
        // substr counts from 1, so this is the first character after the old key. Moving @1/Music
        // (8 characters) to @2/Audio takes @1/Music/Jazz from position 9 and gives @2/Audio/Jazz;
        // the folder itself has an empty rest and becomes @2/Audio.
        u.addBindValue(int(from.size()) + 1);
        u.addBindValue(from);
        u.addBindValue(from + QLatin1Char('/'));
        u.addBindValue(from + QLatin1Char('0'));
        if (!execLogged(u, "move: rewrite"))
            return moveFail(why, QStringLiteral("%1.%2 could not be rewritten").arg(p.table, p.column));
        const qint64 want = expected.value(p.name(), 0);
        if (u.numRowsAffected() != want)
            return moveFail(why, QStringLiteral("%1.%2: %3 rows changed, %4 expected").arg(p.table, p.column).arg(u.numRowsAffected()).arg(want));
    }
    {
        QSqlQuery u(db);
        // The opening quote ties the match to the start of a JSON string, and the slash keeps
        // @1/Music from matching @1/Music2. Relative entries need no change, as they follow the
        // album's folder.
        u.prepare(QStringLiteral("UPDATE albums SET tracklist = replace(tracklist, ?, ?) WHERE instr(tracklist, ?) > 0"));
        u.addBindValue(QLatin1Char('"') + from + QLatin1Char('/'));
        u.addBindValue(QLatin1Char('"') + to + QLatin1Char('/'));
        u.addBindValue(QLatin1Char('"') + from + QLatin1Char('/'));
        if (!execLogged(u, "move: tracklists"))
            return moveFail(why, QStringLiteral("the track lists could not be rewritten"));
    }
    if (!execOn(db, QStringLiteral("DELETE FROM family_dirty WHERE family NOT IN (SELECT family FROM temp.move_fd)"), "move: fd restore")
        || !execOn(db, QStringLiteral("DROP TABLE temp.move_fd"), "move: fd drop"))
        return moveFail(why, QStringLiteral("could not finish"));

    for (const char *prefix : {"walk_us:", "read_us:"}) {
        QSqlQuery u(db);
        // These rows are named by the hash of the whole folder key, so only the moved folder's own
        // rows match, not those of folders below it. A failure is logged and does not stop the
        // move.
        u.prepare(QStringLiteral("UPDATE meta SET key=? WHERE key=?"));
        u.addBindValue(QLatin1String(prefix) + sha1Hex(to));
        u.addBindValue(QLatin1String(prefix) + sha1Hex(from));
        execLogged(u, "move: pace");
    }
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='search_roots'")) && q.next()) {
            QStringList parts = q.value(0).toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            q.finish();
            for (QString &x : parts) {
                const QString r = rebasePath(x, from, to);
                if (!r.isEmpty())
                    x = r;
            }
            // A new key may belong elsewhere in the order, so the list is sorted again before it
            // is stored.
            parts.sort(Qt::CaseSensitive);
            QSqlQuery u(db);
            u.prepare(QStringLiteral("UPDATE meta SET value=? WHERE key='search_roots'"));
            u.addBindValue(parts.join(QLatin1Char('\n')));
            execLogged(u, "move: search roots");
        }
    }
    if (!pictureRenames.isEmpty()) {
        const QStringList albumColumns = [&db]() {
            QStringList cols;
            for (const char *c : {"cover", "family_cover"}) {
                if (tablesWithColumn(db, QString::fromUtf8(c)).contains(QStringLiteral("albums")))
                    cols << QString::fromUtf8(c);
            }
            return cols;
        }();
        for (const QString &column : albumColumns) {
            // New values are collected first and written after the loop, so that albums is not
            // changed while it is being read.
            QList<QPair<qint64, QString>> noted;
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT id, %1 FROM albums WHERE instr(coalesce(%1,''), 'em-') > 0").arg(column)))
                continue;
            while (q.next()) {
                const QString local = coverRefToLocalPath(q.value(1).toString());
                if (local.isEmpty())
                    continue;
                const QString m = QFileInfo(local).fileName();
                if (!m.startsWith(QLatin1String("em-")))
                    continue;
                // 43 characters are em- plus the 40 hex digits of a SHA-1.
                const auto it = pictureRenames.constFind(m.left(43));
                if (it == pictureRenames.constEnd())
                    continue;
                const qsizetype dot = m.lastIndexOf(QLatin1Char('.'));
                const QString suffix = dot < 0 ? QString() : m.mid(dot);
                // What stands between the hash and the suffix is kept: a name ending in -2.jpg
                // after the hash gives the middle -2 and the suffix .jpg.
                const QString middle = dot < 0 ? m.mid(43) : m.mid(43, std::max<qsizetype>(0, dot - 43));
                const QString target = coverFilePath(it.value() + middle, suffix);
                // A file already at the target is used as it is; an earlier attempt that was
                // rolled back may have left it. If the copy fails, the row keeps pointing at the
                // old file, which is still there.
                if (!QFileInfo::exists(target)) {
                    ensureFolderFor(target);
                    if (!QFile::copy(local, target))
                        continue;
                }
                noted.append({q.value(0).toLongLong(), toCoverRef(QUrl::fromLocalFile(target).toString())});
            }
            for (const auto &n : noted) {
                QSqlQuery u(db);
                u.prepare(QStringLiteral("UPDATE albums SET %1=? WHERE id=?").arg(column));
                u.addBindValue(n.second);
                u.addBindValue(n.first);
                if (!execLogged(u, "move: em cover"))
                    return moveFail(why, QStringLiteral("a sleeve could not be moved"));
            }
        }
    }
    // The check at each update saw only its own statement. This one looks at the end state: with
    // 12 rows expected, 0 must be left under the old key and exactly 12 stand under the new one.
    QStringList problems;
    for (const Pair &p : pairs) {
        const qint64 left = countUnderKey(db, p.table, p.column, from);
        const qint64 there = countUnderKey(db, p.table, p.column, to);
        const qint64 want = expected.value(p.name(), 0);
        if (left != 0 || there != want)
            problems << QStringLiteral("%1: %2 left, %3 of %4 moved").arg(p.name()).arg(left).arg(there).arg(want);
    }
    if (!problems.isEmpty())
        return moveFail(why, QStringLiteral("not everything moved (%1)").arg(problems.join(QStringLiteral("; "))));
    // This waits until every check has passed, since no failure can be reported after it and it is
    // not given the database handle whose transaction the caller rolls back.
    carryDiscChoices(discRenames);
    qInfo().noquote() << QStringLiteral("[loc] folder %1 is now %2: %3 records").arg(from, to).arg(expected.value(QStringLiteral("albums.dir"), 0));
    return true;
}

} // namespace velmora::libint
