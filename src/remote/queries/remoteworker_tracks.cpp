// The tracks answer of the query worker: one album's tracklist as the phone shows and plays it,
// with the marks of files that are not all here and the album's lead artist.
#include "remote/queries/remoteworker.h"

#include "remote/queries/queryframe.h"
#include "remote/queries/sharehooks.h"
#include "remote/queries/trackfields.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtCore/QVariantList>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <limits>

namespace velmora {

namespace {

// The text after the last "/": the whole text without one, empty when it ends in "/".
QString lastPathPart(const QString &text)
{
    // With no "/" lastIndexOf gives -1, so the cut starts at 0 and keeps the whole text.
    return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

// The album's files that are not all here, with the reasons recorded for them.
struct MissingFiles
{
    // Bare file names, to be compared with the last part of each track's path; the album's own
    // file is among them.
    QSet<QString> files;
    // Holds only reasons that have text, so a file can be in the set above and have no entry here.
    QHash<QString, QString> reasons;
    QString albumFile;
    QString albumReason;
};

// Gathers the marks from the track table and then from the album's row. A query that cannot be
// prepared or run just adds nothing: the tracklist is still answered, without those marks.
MissingFiles missingFiles(QSqlDatabase &db, const QString &dir)
{
    MissingFiles m;
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("SELECT file, COALESCE(why,'') FROM nah_track WHERE dir=?"))) {
        q.addBindValue(dir);
        if (q.exec()) {
            while (q.next()) {
                const QString file = q.value(0).toString();
                m.files.insert(file);
                const QString why = q.value(1).toString();
                if (!why.isEmpty())
                    m.reasons.insert(file, why);
            }
        }
    }
    QSqlQuery a(db);
    if (a.prepare(QStringLiteral("SELECT nah_file, COALESCE(nah_why,'') FROM enrich_album WHERE dir=? AND "
                                 "not_all_here IS NOT NULL"))) {
        a.addBindValue(dir);
        if (a.exec() && a.next()) {
            m.albumFile = lastPathPart(a.value(0).toString());
            // An empty name must stay out of the set, or each track without a path would match it
            // and be marked.
            if (!m.albumFile.isEmpty())
                m.files.insert(m.albumFile);
            m.albumReason = a.value(1).toString();
        }
    }
    return m;
}

// Reads the tracklist stored as JSON text. An unknown album, a failed query or text that is no
// JSON array all give an empty list, which the phone sees as a total of 0.
QList<QVariantMap> tracklist(QSqlDatabase &db, const QString &dir)
{
    QList<QVariantMap> entries;
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?")))
        return entries;
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return entries;
    const QJsonDocument doc = QJsonDocument::fromJson(q.value(0).toString().toUtf8());
    if (!doc.isArray())
        return entries;
    const QJsonArray list = doc.array();
    entries.reserve(list.size());
    // An element that is no object becomes an empty map, so the rows keep the positions and number
    // of the stored list.
    for (const QJsonValue &v : list)
        entries.append(v.toObject().toVariantMap());
    return entries;
}

// The credited artist whose surname comes first in the album's artist text; the first credit in
// name order when none of them shows there. Keys under three characters would match by chance.
QString leadArtist(QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    bool ran = q.prepare(QStringLiteral("SELECT x.name, a.artist FROM album_artist x JOIN albums a ON a.dir=x.dir "
                                        "WHERE x.dir=? ORDER BY x.name"));
    if (ran) {
        q.addBindValue(dir);
        ran = q.exec();
    }
    if (!ran) {
        qWarning().noquote() << "remote: lead artist:" << q.lastError().text();
        return QString();
    }
    QString lead;
    qsizetype best = std::numeric_limits<qsizetype>::max();
    while (q.next()) {
        const QString name = q.value(0).toString();
        const QString artist = q.value(1).toString().toCaseFolded();
        // The last word of the name, or the whole name when it has no space, folded like the
        // artist text so that case does not matter.
        const QString key = name.mid(name.lastIndexOf(QLatin1Char(' ')) + 1).toCaseFolded();
        const qsizetype at = key.size() >= 3 ? artist.indexOf(key) : -1;
        const qsizetype position = at < 0 ? std::numeric_limits<qsizetype>::max() : at;
        // The first row is taken whatever its position, which gives the fallback; after that only
        // a strictly earlier place wins. For the text "North & East", "Duo East" comes first with
        // position 8, then "Trio North" at 0 takes over.
        if (lead.isEmpty() || position < best) {
            lead = name;
            best = position;
        }
    }
    return lead;
}

} // namespace

// Resolves the folder, makes sure the album is known, then builds one row per stored track and
// adds the marks of the missing files to the rows and to the album.
void RemoteWorker::answerTracks(QueryFrame &frame)
{
    QSqlDatabase &db = frame.db();
    const bool scoped = frame.scope().scoped;
    QString dir = frame.message().value(QLatin1String("dir")).toString();
    // In a share the phone's text is looked up through the share's hook, and what comes back is
    // used from here on. An empty result ends in the same "not-found" as an empty request.
    if (scoped && !dir.isEmpty())
        dir = shareStoreHooks().albumDir(db, frame.scope().shareId, dir);
    if (dir.isEmpty()) {
        frame.queryError(QStringLiteral("not-found"), QString());
        return;
    }
    // Stays false when the database is closed or the query fails, so those cases are answered like
    // an album that is gone.
    bool known = false;
    if (db.isOpen()) {
        QSqlQuery q(db);
        if (q.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir=?"))) {
            q.addBindValue(dir);
            known = q.exec() && q.next();
        }
    }
    if (!known) {
        // The folder is the phone's text: a line feed in it must not start a line of its own in the log.
        QString shown = dir.left(300);
        shown.replace(QLatin1Char('\n'), QChar(0xFFFD));
        qInfo().noquote() << "remote: tracks asked for an album that is not in the library:" << shown;
        frame.queryError(QStringLiteral("not-found"),
                         QStringLiteral("That record is not in the library any more. Its folder may have been removed, or "
                                        "its drive is offline."));
        return;
    }

    const QList<QVariantMap> entries = tracklist(db, dir);
    const MissingFiles missing = missingFiles(db, dir);
    // For a share the fields are picked from this list and not copied whole, so a field added to
    // the stored tracklist, or its file path, is not passed on by the copy.
    static const char *const sharedKeys[] = {"title", "artist", "time"};
    QJsonArray rows;
    for (const QVariantMap &entry : entries) {
        QJsonObject track;
        if (scoped) {
            for (const char *key : sharedKeys) {
                const QString k = QLatin1String(key);
                if (entry.contains(k))
                    track.insert(k, QJsonValue::fromVariant(entry.value(k)));
            }
        } else {
            track = QJsonObject::fromVariantMap(entry);
        }
        normaliseTrackTime(track);
        // Gets the stored entry as well as the row, because in a share the row lacks fields such
        // as the path.
        trackPlayability(track, entry, scoped);
        const QString file = lastPathPart(entry.value(QStringLiteral("path")).toString());
        if (missing.files.contains(file)) {
            track.insert(QLatin1String("nah"), true);
            const auto why = missing.reasons.constFind(file);
            // The mark stands without a reason when none was recorded.
            if (why != missing.reasons.constEnd())
                track.insert(QLatin1String("nahWhy"), *why);
        }
        rows.append(track);
    }

    QJsonObject answer;
    // The album is marked as soon as one file is missing, even if that file matches no track in
    // the list.
    if (!missing.files.isEmpty()) {
        QString file = missing.albumFile;
        // The album's own file is named first. Without one the smallest name is taken, because a
        // QSet has no dependable order and the answer should name the same file each time.
        if (file.isEmpty()) {
            // QString's operator< compares UTF-16 code units, case-sensitively.
            file = *std::min_element(missing.files.cbegin(), missing.files.cend());
        }
        answer.insert(QLatin1String("nah"), true);
        answer.insert(QLatin1String("nahFile"), file);
        if (!missing.albumReason.isEmpty())
            answer.insert(QLatin1String("nahWhy"), missing.albumReason);
    }
    answer.insert(QLatin1String("total"), int(entries.size()));
    answer.insert(QLatin1String("rows"), rows);
    const QString lead = leadArtist(db, dir);
    // No lead is sent when the album has no credited artists or the lookup failed.
    if (!lead.isEmpty())
        answer.insert(QLatin1String("lead"), lead);
    frame.replyOwn(answer);
}

} // namespace velmora
