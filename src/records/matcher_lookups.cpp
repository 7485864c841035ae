// The matcher's plain questions about one release or one album.
#include "records/albumdbchecks.h"
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/matcher_p.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

namespace velmora::mb {
namespace {

constexpr int discIdLength = 28;

} // namespace

// Reads columns by position, so a statement must select id, gid, artist, title, ntracks, date and
// art in that order. A gid that gives no text yields an empty Match, which callers recognise by
// its empty mbid. Certainty is left for the caller to set.
Match matchOfReleaseRow(const QSqlQuery &q)
{
    Match m;
    m.releaseId = q.value(0).toLongLong();
    m.mbid = mbidText(q.value(1).toByteArray());
    if (m.mbid.isEmpty())
        return {};
    m.artist = q.value(2).toString();
    m.title = q.value(3).toString();
    m.trackCount = q.value(4).toInt();
    m.year = yearOf(q.value(5).toString());
    // Only the lowest bit of art is tested, so 1 and 3 count as having art while 0 and 2 do not.
    m.hasArt = (q.value(6).toLongLong() & 1) != 0;
    return m;
}

// Prepares, binds the values to the question marks from left to right, and runs. True means only
// that the statement ran: there may be no rows, so callers still test next(). A null label
// prepares without going through prepareOrWarn, but a failure is counted either way.
bool ask(QSqlQuery &q, const QString &statement, const char *label, std::initializer_list<QVariant> values)
{
    const bool prepared = label ? prepareOrWarn(q, statement, label) : q.prepare(statement);
    if (!prepared) {
        noteFailedQuestion();
        return false;
    }
    int i = 0;
    for (const QVariant &value : values)
        q.bindValue(i++, value);
    if (q.exec())
        return true;
    noteFailedQuestion(q.lastError());
    return false;
}

namespace {
// Each thread asks through its own Matcher, so a count per thread is a count per reader.
thread_local int failedQuestionCount = 0;
// Holds the first damage message seen on this thread, and later ones do not replace it until
// forgetDamageSeen clears it.
thread_local QString damageText;
} // namespace

// Used when a statement could not be prepared: the failure is counted but no damage text is kept.
void noteFailedQuestion()
{
    ++failedQuestionCount;
}

// Clears the text alone. The failure count keeps running, so a reader who wants to know whether a
// stretch of work failed compares failedQuestions before and after, for example 3 and then 4.
void forgetDamageSeen()
{
    damageText.clear();
}

void noteFailedQuestion(const QSqlError &error)
{
    ++failedQuestionCount;
    if (damageText.isEmpty() && isDamagedDatabaseText(error.text()))
        damageText = error.text().trimmed();
}

// Call this after a loop over next(), which returns false both at the end of the rows and on a
// read error. Without it a list cut short by an error looks complete.
bool rowsReadWhole(const QSqlQuery &q)
{
    if (q.lastError().type() == QSqlError::NoError)
        return true;
    noteFailedQuestion(q.lastError());
    return false;
}

// For a row that other data says must exist. It is recorded as damage although SQLite reported no
// error. The argument should read as the first half of a sentence, since the conclusion is
// appended to it.
void noteMissingRow(const QString &what)
{
    ++failedQuestionCount;
    if (damageText.isEmpty())
        damageText = QStringLiteral("%1, so the file is corrupt").arg(what);
}

// Runs a query whose values the caller has already bound, with the same failure counting as ask.
bool askPrepared(QSqlQuery &q)
{
    if (q.exec())
        return true;
    noteFailedQuestion(q.lastError());
    return false;
}

int Matcher::failedQuestions() const
{
    return failedQuestionCount;
}

QString Matcher::damageSeen() const
{
    return damageText;
}

// Keeps one prepared query per statement text, so repeated questions skip the parsing. The map
// owns the query and callers must not delete it. A statement that fails to prepare is not stored,
// so the next call tries again, and the counting is left to askAgain.
QSqlQuery *Matcher::prepared(const QString &statement, const char *label) const
{
    auto found = d->statements.find(statement);
    if (found == d->statements.end()) {
        auto query = std::make_unique<QSqlQuery>(database());
        query->setForwardOnly(true);
        if (!prepareOrWarn(*query, statement, label))
            return nullptr;
        found = d->statements.emplace(statement, std::move(query)).first;
    }
    return found->second.get();
}

// Like ask, but on the shared query from prepared. Asking the same statement again restarts that
// query, so finish reading one answer before asking for the next. Null means failure, while no
// rows still gives a valid pointer.
QSqlQuery *Matcher::askAgain(const QString &statement, const char *label, std::initializer_list<QVariant> values) const
{
    QSqlQuery *q = prepared(statement, label);
    if (!q) {
        noteFailedQuestion();
        return nullptr;
    }
    int i = 0;
    for (const QVariant &value : values)
        q->bindValue(i++, value);
    if (q->exec())
        return q;
    noteFailedQuestion(q->lastError());
    // The query stays in the cache after a failure, so it is reset here rather than left holding
    // its statement open.
    q->finish();
    return nullptr;
}

namespace {

// Expects titles, secs and discs in that order.
TrackList trackListFromRow(const QSqlQuery &q)
{
    TrackList list;
    list.titles = decodeTitles(q.value(0).toString());
    list.seconds = decodeSeconds(q.value(1).toByteArray());
    list.discEnds = decodeDiscEnds(q.value(2).toString());
    return list;
}

} // namespace

// The statement needs one placeholder and the seven columns matchOfReleaseRow reads. A failed
// question and an unknown key both give an empty Match, and only failedQuestions tells them apart.
Match Matcher::releaseRow(const QString &statement, const char *label, const QVariant &key) const
{
    QSqlQuery q(database());
    if (!ask(q, statement, label, {key}) || !q.next())
        return {};
    return matchOfReleaseRow(q);
}

Match Matcher::releaseByMbid(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return {};
    Match m = releaseRow(QStringLiteral("select id, gid, artist, title, ntracks, date, art from release where gid = ? limit 1"),
                         "a release by its MBID", mbidBlob(mbid));
    if (m.mbid.isEmpty())
        return {};
    // The caller's own spelling of the id replaces the text rebuilt from the stored bytes, so the
    // result compares equal to what was asked for.
    m.mbid = mbid;
    m.certainty = 2;
    return m;
}

// The same lookup as releaseByMbid, but certainty keeps its default and mbid is the text made from
// the stored bytes.
Match Matcher::findRelease(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return {};
    return releaseRow(QStringLiteral("select id, gid, artist, title, ntracks, date, art from release where gid = ?"),
                      "a release by its MBID", mbidBlob(mbid));
}

// An id that is not 28 characters long is turned away without a query. Several releases can share
// a disc id, so one with art is preferred.
Match Matcher::releaseByDiscId(const QString &discId) const
{
    if (!isOpen() || discId.size() != discIdLength)
        return {};
    Match m = releaseRow(QStringLiteral("select r.id, r.gid, r.artist, r.title, r.ntracks, r.date, r.art from discid d "
                                        "join release r on r.id = d.release where d.discid = ? order by (r.art & 1) desc "
                                        "limit 1"),
                         "a release by its disc id", discId);
    if (m.mbid.isEmpty())
        return {};
    m.certainty = 2;
    m.reason = QStringLiteral("disc id %1").arg(discId);
    return m;
}

TrackList Matcher::trackList(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return {};
    const AskedAgain q(askAgain(QStringLiteral("select t.titles, t.secs, t.discs from release r join tracklist t on t.id = "
                                               "r.id where r.gid = ? limit 1"),
                                "a release's track list", {mbidBlob(mbid)}));
    if (!q || !q->next())
        return {};
    return trackListFromRow(*q);
}

// Picks one release of the same album with exactly trackCount tracks and a stored track list, and
// returns that list. Only the number of tracks is compared, not the titles. The given release is
// not excluded and may itself be chosen.
TrackList Matcher::sameTracksEditions(const QString &mbid, int trackCount) const
{
    if (!isOpen() || mbid.isEmpty() || trackCount <= 0)
        return {};
    QString chosen;
    {
        QSqlQuery q(database());
        // Art outranks date: a 1999 release with art comes before a 1985 one without. The exists
        // test keeps out releases for which trackList would find nothing.
        if (!ask(q, QStringLiteral("select s.gid from release r join release s on s.album = r.album where r.gid = ? and "
                                   "r.album is not null and s.ntracks = ? and exists(select 1 from tracklist tt where "
                                   "tt.id = s.id) order by (s.art & 1) desc, s.date limit 1"),
                 "an album's releases", {mbidBlob(mbid), trackCount})
            || !q.next())
            return {};
        chosen = mbidText(q.value(0).toByteArray());
    }
    return trackList(chosen);
}

// Finds another release of the same album that has art, closest in track count first, then in
// year, then by earliest date. For a 12-track release from 1999, a 12-track one from 2005 beats a
// 13-track one from 1999, because the track difference is sorted first. Missing counts and years
// are taken as 0.
QString Matcher::siblingWithArt(const QString &mbid, int trackCount) const
{
    if (!isOpen() || mbid.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select s.gid from release r join release s on s.album = r.album where r.gid = ? and "
                               "r.album is not null and (s.art & 1) and s.gid <> r.gid order by "
                               "abs(coalesce(s.ntracks,0) - ?),         abs(coalesce(cast(substr(s.date,1,4) as int),0) - "
                               "coalesce(cast(substr(r.date,1,4) as int),0)),         s.date limit 1"),
             "a release's album", {mbidBlob(mbid), trackCount})
        || !q.next())
        return {};
    return mbidText(q.value(0).toByteArray());
}

// Includes every release of the album whose gid can be turned into text and skips the rest. The
// order is whatever the database gives.
QStringList Matcher::editionsOfAlbum(qint64 albumId) const
{
    QStringList editions;
    if (!isOpen() || albumId <= 0)
        return editions;
    const AskedAgain q(askAgain(QStringLiteral("select gid from release where album = ?"), "an album's editions", {albumId}));
    if (!q)
        return editions;
    while (q->next()) {
        const QString mbid = mbidText(q->value(0).toByteArray());
        if (!mbid.isEmpty())
            editions.append(mbid);
    }
    return editions;
}

// The title and artist come from a single release of the album, with no order set, so editions
// with differing titles may give any one of them.
QPair<QString, QString> Matcher::albumName(qint64 albumId) const
{
    if (!isOpen() || albumId <= 0)
        return {};
    const AskedAgain q(
        askAgain(QStringLiteral("select title, artist from release where album = ? limit 1"), "an album's name", {albumId}));
    if (!q || !q->next())
        return {};
    return {q->value(0).toString(), q->value(1).toString()};
}

// Returns 0 for an unknown release, a failed question and a null album alike. editionsOfAlbum and
// albumName turn 0 away, so the result can be passed straight to them.
qint64 Matcher::releaseAlbum(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return 0;
    const AskedAgain q(askAgain(QStringLiteral("select album from release where gid = ?"), "a release's album", {mbidBlob(mbid)}));
    if (!q || !q->next())
        return 0;
    return q->value(0).toLongLong();
}

QString Matcher::releaseArtist(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select artist from release where gid = ?"), "a release's artist", {mbidBlob(mbid)}) || !q.next())
        return {};
    return q.value(0).toString();
}

// Tests the second lowest bit of stypes, so 2 and 3 give true while 1 and 4 give false. On a
// database without that column the statement cannot be prepared and counts as a failed question,
// which asking hasAlbumTypes first avoids.
bool Matcher::releaseAlbumTypes(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return false;
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select a.stypes from release r join album a on a.id = r.album where r.gid = ?"),
             "a release's album type", {mbidBlob(mbid)})
        || !q.next())
        return false;
    return (q.value(0).toLongLong() & 2) != 0;
}

bool Matcher::hasAlbumTypes() const
{
    if (!isOpen())
        return false;
    QSqlQuery q(database());
    // Each row describes one column of the table, with the column name in field 1. A missing table
    // gives no rows and therefore false. This query bypasses ask, so its failure is not counted.
    if (!q.exec(QStringLiteral("pragma table_info(album)")))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == QLatin1String("stypes"))
            return true;
    }
    return false;
}

// Media are numbered from 1, so lower values are refused. A result of 0 means that no album is
// recorded for that medium or that the question failed.
qint64 Matcher::boxPartAlbum(const QString &mbid, int medium) const
{
    if (!isOpen() || mbid.isEmpty() || medium < 1)
        return 0;
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select bm.album from boxmedium bm join release r on r.id = bm.release where r.gid = ? and "
                               "bm.medium = ? limit 1"),
             nullptr, {mbidBlob(mbid), medium})
        || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

QList<qint64> Matcher::compositionsOfRelease(const QString &mbid) const
{
    if (!isOpen() || mbid.isEmpty())
        return {};
    QSqlQuery q(database());
    if (!ask(q, QStringLiteral("select t.compositions, t.titles from release r join tracklist t on t.id = r.id where r.gid = ? "
                               "limit 1"),
             nullptr, {mbidBlob(mbid)})
        || !q.next())
        return {};
    // The decoder is also given the number of tracks, which is counted from the titles in the same
    // row: 12 decoded titles pass 12.
    return decodeCompositions(q.value(0).toByteArray(), int(decodeTitles(q.value(1).toString()).size()));
}

} // namespace velmora::mb
