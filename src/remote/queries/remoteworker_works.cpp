// Works, performances and the track that matches across versions, for a phone's record and work
// pages: the same builders the window's details worker asks, called here on the query worker's
// thread with its own connection and album-database reader. None of these is open to a share:
// the frame refuses scoped and guest requests before they run.
#include "remote/queries/remoteworker.h"

#include "audio/compare/trackalignment.h"
#include "library/details/builders.h"
#include "library/details/detailsworker.h"
#include "library/queries/albumrows.h"
#include "remote/queries/albumrecord.h"
#include "remote/queries/queryframe.h"

#include <QtCore/QJsonArray>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace {

QJsonObject answerShell()
{
    return QJsonObject{{QLatin1String("t"), QLatin1String("r")}};
}

// An absent field, a value that is not a number and a number with a fraction all give 0, so a
// request without "index" is answered as one for index 0.
int intField(const QJsonObject &m, const char *key)
{
    return m.value(QLatin1String(key)).toInt(0);
}

// Only a JSON string counts: a missing field or a number gives an empty string, which the builders
// and lookups then receive as the folder or artist.
QString textField(const QJsonObject &m, const char *key)
{
    return m.value(QLatin1String(key)).toString();
}

// The album record with its year for a folder; {} when the library does not hold it. The one
// statement of a request is reused for every folder and finished after each.
QJsonObject albumWithYear(QSqlQuery &query, const QString &dir)
{
    // Binding by position replaces the folder of the call before, so the statement the caller
    // prepared once serves every row of its answer.
    query.bindValue(0, dir);
    QJsonObject r;
    // A failed statement and a folder without a row end alike, with an empty object. The callers
    // test isEmpty and leave such a row out of the answer.
    if (query.exec() && query.next())
        r = albumJson(albumrows::addAlbumYear(query, true));
    // The row must be read before this, since finish gives up the result. It also keeps no read
    // open on the database between two folders.
    query.finish();
    return r;
}

// albumWithYear reads these columns through addAlbumYear, so the column list and that reader must
// change together. The folder is the only placeholder, which is why it is bound at position 0.
QString albumWithYearSql()
{
    return QStringLiteral("SELECT %1 FROM albums WHERE dir=?").arg(albumrows::albumColumnsSql(QStringLiteral(",year")));
}

// Track lengths and titles of a folder's stored track list; both empty when the folder is no album.
void albumTracklistTimes(QSqlDatabase &db, const QString &dir, QList<int> &seconds, QStringList &titles)
{
    QSqlQuery q(db);
    // Returning here leaves both lists as the caller passed them; answerAlignVersion passes new,
    // empty ones.
    if (!q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?")))
        return;
    q.addBindValue(dir);
    if (q.exec() && q.next())
        family::readTracklistTimes(q.value(0).toString().toUtf8(), seconds, titles);
}

// A key the builder did not set arrives as an invalid variant and becomes an empty array, so the
// phone still finds the field.
QJsonArray textArray(const QVariant &v)
{
    return QJsonArray::fromStringList(v.toStringList());
}

// As with textArray, a missing map becomes an empty object rather than a missing field.
QJsonObject objectOf(const QVariant &v)
{
    return QJsonObject::fromVariantMap(v.toMap());
}

} // namespace

// Takes track "index" of the folder "from" and asks alignVersionTrack for its counterpart in the
// folder "to". The answer always has exactly one row, also when either folder has no stored track
// list.
void RemoteWorker::answerAlignVersion(QueryFrame &frame)
{
    const QJsonObject &m = frame.message();
    QSqlDatabase db = connection();
    QList<int> aSecs, bSecs;
    QStringList aTitles, bTitles;
    albumTracklistTimes(db, textField(m, "from"), aSecs, aTitles);
    albumTracklistTimes(db, textField(m, "to"), bSecs, bTitles);
    // The arguments do not run in pairs: lengths of "from", the index into them, lengths of "to",
    // then the two title lists. Swapping a and b would still compile and would search in the wrong
    // direction.
    const family::Aligned found = family::alignVersionTrack(aSecs, intField(m, "index"), bSecs, aTitles, bTitles);
    // The index is tested against the list because bSecs may be empty and at() must not be called
    // outside it. With lengths 200, 180 and 240, index 1 gives 180, while index -1 or 3 gives 0.
    const int secs = found.index >= 0 && found.index < bSecs.size() ? bSecs.at(found.index) : 0;
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("rows"), QJsonArray{QJsonObject{{QLatin1String("index"), found.index},
                                                                {QLatin1String("same"), found.same},
                                                                {QLatin1String("secs"), secs}}});
    frame.replyOwn(answer);
}

// Sends the builder's work map as it stands, with the year of the album in "dir" added when one is
// known. The builder runs on connection(), the year lookup on frame.db().
void RemoteWorker::answerWork(QueryFrame &frame)
{
    const QString dir = textField(frame.message(), "dir");
    QSqlDatabase db = connection();
    QVariantMap work = workOf(dir, intField(frame.message(), "index"), db, matcher());
    QSqlQuery q(frame.db());
    // A null year becomes 0 and is not inserted, and neither is one from a failed lookup. In those
    // cases "work" keeps whatever the builder put there, so a missing year never holds back the
    // answer.
    if (q.prepare(QStringLiteral("SELECT coalesce(year,0) FROM albums WHERE dir=?"))) {
        q.addBindValue(dir);
        if (q.exec() && q.next() && q.value(0).toInt() > 0)
            work.insert(QStringLiteral("year"), q.value(0).toInt());
    }
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("work"), QJsonObject::fromVariantMap(work));
    frame.replyOwn(answer);
}

void RemoteWorker::answerRelated(QueryFrame &frame)
{
    QSqlDatabase db = connection();
    const QVariantMap related = relatedOf(textField(frame.message(), "artist"), db, matcher());
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("alsoIn"), textArray(related.value(QStringLiteral("alsoIn"))));
    answer.insert(QLatin1String("members"), textArray(related.value(QStringLiteral("members"))));
    frame.replyOwn(answer);
}

// Sends the works of "artist", with the folder list "dirs" of each row exchanged for the album
// records found in those folders. The other keys of a row pass through unchanged.
void RemoteWorker::answerComposerWorks(QueryFrame &frame)
{
    QSqlDatabase db = connection();
    const QVariantMap works = composerWorksOf(textField(frame.message(), "artist"), db, matcher());
    QSqlQuery albumQuery(frame.db());
    albumQuery.prepare(albumForDirSql());
    const QVariantList builderRows = works.value(QStringLiteral("rows")).toList();
    QJsonArray rows;
    for (const QVariant &v : builderRows) {
        QVariantMap row = v.toMap();
        QJsonArray albums;
        for (const QString &dir : row.value(QStringLiteral("dirs")).toStringList()) {
            // One statement serves all folders of all works. A folder without a record adds
            // nothing, so "albums" can be shorter than "dirs" was.
            const QJsonObject album = albumJsonForDir(albumQuery, dir);
            if (!album.isEmpty())
                albums.append(album);
        }
        // The folder list is taken out before the map becomes JSON; otherwise it would go to the
        // phone beside the records that replace it.
        row.remove(QStringLiteral("dirs"));
        // A work whose records are all gone still shows, with no albums.
        QJsonObject out = QJsonObject::fromVariantMap(row);
        out.insert(QLatin1String("albums"), albums);
        rows.append(out);
    }
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("rows"), rows);
    const QVariant total = works.value(QStringLiteral("total"));
    // The builder's own total wins, since it may differ from the number of rows. Without one the
    // rows are counted: 40 rows and no "total" give 40. No row is dropped above, so this is also
    // the number sent.
    answer.insert(QLatin1String("total"), total.isValid() ? total.toInt() : int(builderRows.size()));
    if (works.contains(QStringLiteral("life")))
        answer.insert(QLatin1String("life"), textArray(works.value(QStringLiteral("life"))));
    frame.replyOwn(answer);
}

// Looks up the performances of the works named by the ids in "canons" and puts an album record
// with its year into each row. The rows keep the builder's order.
void RemoteWorker::answerWorksPerformances(QueryFrame &frame)
{
    QList<qint64> canons;
    // An entry that is not a number becomes 0 instead of being dropped, so the ids keep their
    // places: 12, "x", 7 turns into 12, 0, 7. Ids pass through a double, which is exact up to 2 to
    // the power of 53.
    for (const QJsonValue &v : frame.message().value(QLatin1String("canons")).toArray())
        canons.append(v.isDouble() ? static_cast<qint64>(v.toDouble()) : 0);
    QSqlDatabase db = connection();
    const QVariantMap perfs = DetailsWorker::worksPerformancesCompute(canons, db, matcher());
    QSqlQuery albumQuery(frame.db());
    albumQuery.prepare(albumWithYearSql());
    QJsonArray rows;
    for (const QVariant &v : perfs.value(QStringLiteral("rows")).toList()) {
        const QVariantMap row = v.toMap();
        const QJsonObject album = albumWithYear(albumQuery, row.value(QStringLiteral("dir")).toString());
        // A performance is of no use here without its album, so the row goes. In
        // answerComposerWorks, by contrast, a work stays when its albums are missing.
        if (album.isEmpty())
            continue;
        QJsonObject out{{QLatin1String("album"), album},
                        {QLatin1String("works"), row.value(QStringLiteral("works")).toInt()},
                        {QLatin1String("parts"), row.value(QStringLiteral("parts")).toInt()},
                        {QLatin1String("secs"), row.value(QStringLiteral("secs")).toInt()},
                        {QLatin1String("complete"), row.value(QStringLiteral("complete")).toBool()}};
        // "ps" decides for all three fields: they are sent together or not at all. A phone may
        // therefore test one of them before it reads the others.
        if (row.contains(QStringLiteral("ps"))) {
            out.insert(QLatin1String("ps"), QJsonArray::fromVariantList(row.value(QStringLiteral("ps")).toList()));
            out.insert(QLatin1String("pi"), QJsonArray::fromVariantList(row.value(QStringLiteral("pi")).toList()));
            out.insert(QLatin1String("pdir"), row.value(QStringLiteral("pdir")).toString());
        }
        rows.append(out);
    }
    QJsonObject answer = answerShell();
    // This is the builder's count and does not shrink when rows were skipped above.
    answer.insert(QLatin1String("works"), perfs.value(QStringLiteral("works")).toInt());
    answer.insert(QLatin1String("rows"), rows);
    // This "parts" is a list for the whole answer, unlike the number of the same name inside each
    // row. It is left out when the builder gave none.
    if (perfs.contains(QStringLiteral("parts")))
        answer.insert(QLatin1String("parts"), QJsonArray::fromVariantList(perfs.value(QStringLiteral("parts")).toList()));
    frame.replyOwn(answer);
}

// Passes on the two maps albumWorksOf returns for the folder. Both fields are present even when
// the maps are empty, so an album without works gets two empty objects.
void RemoteWorker::answerAlbumWorks(QueryFrame &frame)
{
    QSqlDatabase db = connection();
    const QVariantMap works = albumWorksOf(textField(frame.message(), "dir"), db, matcher());
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("heads"), objectOf(works.value(QStringLiteral("heads"))));
    answer.insert(QLatin1String("movements"), objectOf(works.value(QStringLiteral("movements"))));
    frame.replyOwn(answer);
}

// Works like answerWorksPerformances, but starts from the folder in "dir" instead of a list of
// ids. workAlbumsCompute is given no matcher.
void RemoteWorker::answerWorkAlbums(QueryFrame &frame)
{
    QSqlDatabase db = connection();
    const QVariantMap found = DetailsWorker::workAlbumsCompute(textField(frame.message(), "dir"), db);
    QSqlQuery albumQuery(frame.db());
    albumQuery.prepare(albumWithYearSql());
    QJsonArray rows;
    for (const QVariant &v : found.value(QStringLiteral("rows")).toList()) {
        const QVariantMap row = v.toMap();
        const QJsonObject album = albumWithYear(albumQuery, row.value(QStringLiteral("dir")).toString());
        // Skipping leaves the other rows in the builder's order, which "sorted" below is sent
        // along with.
        if (album.isEmpty())
            continue;
        rows.append(QJsonObject{{QLatin1String("album"), album},
                                {QLatin1String("works"), row.value(QStringLiteral("works")).toInt()},
                                {QLatin1String("parts"), row.value(QStringLiteral("parts")).toInt()},
                                {QLatin1String("complete"), row.value(QStringLiteral("complete")).toBool()}});
    }
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("works"), found.value(QStringLiteral("works")).toInt());
    answer.insert(QLatin1String("sorted"), found.value(QStringLiteral("sorted")).toBool());
    answer.insert(QLatin1String("rows"), rows);
    frame.replyOwn(answer);
}

// Lists the performances found for track "index" of "dir", with "head" beside them. Without a
// library the builder is not called, and the phone gets an empty head and no rows rather than no
// reply.
void RemoteWorker::answerPerformances(QueryFrame &frame)
{
    QVariantMap found;
    if (m_library) {
        QSqlDatabase db = connection();
        found = DetailsWorker::performancesCompute(textField(frame.message(), "dir"), intField(frame.message(), "index"),
                                                   db, matcher());
    }
    QSqlQuery albumQuery(frame.db());
    albumQuery.prepare(albumWithYearSql());
    QJsonArray rows;
    for (const QVariant &v : found.value(QStringLiteral("rows")).toList()) {
        const QVariantMap row = v.toMap();
        const QJsonObject album = albumWithYear(albumQuery, row.value(QStringLiteral("dir")).toString());
        // The row marked "here" can be skipped like the others, so the phone cannot count on
        // finding one.
        if (album.isEmpty())
            continue;
        rows.append(QJsonObject{{QLatin1String("album"), album},
                                {QLatin1String("index"), row.value(QStringLiteral("index")).toInt()},
                                {QLatin1String("secs"), row.value(QStringLiteral("secs")).toInt()},
                                {QLatin1String("here"), row.value(QStringLiteral("here")).toBool()}});
    }
    QJsonObject answer = answerShell();
    answer.insert(QLatin1String("head"), objectOf(found.value(QStringLiteral("head"))));
    answer.insert(QLatin1String("rows"), rows);
    frame.replyOwn(answer);
}

} // namespace velmora
