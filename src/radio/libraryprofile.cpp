/*
 * Fills one profile from a run of SQL statements, then settles the identity of the records that
 * carry an mbid. For those, the stored derivation is taken when it still stands and names a work;
 * otherwise the matcher is asked, if there is one. Nothing is written back to the database, so the
 * same records are asked about again at the next build until their rows change.
 */
#include "radio/libraryprofile.h"

#include "records/identity.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

namespace velmora::radio {

namespace {

// A statement that fails calls row for nothing, so one missing table or column costs only its own
// part of the profile.
template <typename Row>
void eachRow(QSqlQuery &q, const char *sql, Row row)
{
    if (!q.exec(QString::fromUtf8(sql)))
        return;
    while (q.next())
        row(q);
}

// Whether the work_id and mb_artist the librarian derived still stand: the album database they
// came from is not older than the open one, or not older than the one it last worked through.
bool derivationCurrent(const QString &mbid, const QString &derivedFrom, const QString &openIdentity,
                       const QString &stamp)
{
    // The bar belongs to the prefix so that the whole mbid has to match; a derivation made for
    // another mbid, or a shorter one that merely begins alike, is refused.
    const QString prefix = mbid + QLatin1Char('|');
    if (!derivedFrom.startsWith(prefix))
        return false;
    const QString from = derivedFrom.mid(prefix.size());
    // Being outdated against one of the two is not enough: the derivation falls only when it is
    // older than both.
    return !(mb::isNewerData(from, openIdentity) && mb::isNewerData(from, stamp));
}

} // namespace

ProfilePtr buildLibraryProfile(const QSqlDatabase &db, const mb::Matcher *matcher)
{
    auto profile = std::make_shared<LibraryProfile>();
    QSqlQuery q(db);
    // Each result is walked once from start to end, so the driver need not keep rows already
    // passed.
    q.setForwardOnly(true);
    eachRow(q, "SELECT genre, COUNT(*) FROM album_genre GROUP BY genre",
            [&](QSqlQuery &r) { profile->genreAlbums.insert(r.value(0).toString(), r.value(1).toInt()); });
    eachRow(q, "SELECT person, COUNT(*) FROM album_person GROUP BY person",
            [&](QSqlQuery &r) { profile->personAlbums.insert(r.value(0).toString(), r.value(1).toInt()); });
    eachRow(q, "SELECT dir, SUM(share) FROM album_genre WHERE genre<>'Unspecified' GROUP BY dir",
            [&](QSqlQuery &r) { profile->shareSum.insert(r.value(0).toString(), r.value(1).toInt()); });
    eachRow(q, "SELECT dir, year FROM albums WHERE COALESCE(year,0)>0",
            [&](QSqlQuery &r) { profile->years.insert(r.value(0).toString(), r.value(1).toInt()); });
    eachRow(q, "SELECT dir, genre FROM album_genre WHERE top=1",
            [&](QSqlQuery &r) { profile->topGenre.insert(r.value(0).toString(), r.value(1).toString()); });
    eachRow(q, "SELECT dir FROM enrich_album WHERE not_all_here IS NOT NULL",
            [&](QSqlQuery &r) { profile->notAllHere.insert(r.value(0).toString()); });

    const QString openIdentity = matcher ? matcher->identity() : QString();
    QString stamp;
    {
        QSqlQuery s(db);
        if (s.exec(QStringLiteral("SELECT value FROM meta WHERE key='mb_db_stamp'")) && s.next())
            stamp = s.value(0).toString();
    }
    int asked = 0;
    eachRow(q, "SELECT dir, mbid, work_id, mb_artist, derived_from FROM enrich_album WHERE mbid IS NOT NULL",
            [&](QSqlQuery &r) {
                const QString dir = r.value(0).toString();
                const QString mbid = r.value(1).toString();
                const QString workId = r.value(2).toString();
                const QString artist = r.value(3).toString();
                // A current derivation without a work_id does not count and goes on to the matcher
                // like an outdated one.
                if (derivationCurrent(mbid, r.value(4).toString(), openIdentity, stamp) && !workId.isEmpty()) {
                    profile->workId.insert(dir, workId);
                    if (!artist.isEmpty())
                        profile->mbArtist.insert(dir, artist);
                    return;
                }
                // Without a matcher an outdated derivation is not used as a stopgap; the record
                // simply has no entry in workId or mbArtist.
                if (!matcher)
                    return;
                const qint64 album = matcher->releaseAlbum(mbid);
                // Releases of the same album share one id: album 57 gives "rg:57" for each of
                // them. When no album is found, the release's own mbid still identifies the
                // record, but only that release.
                profile->workId.insert(dir, album > 0 ? QStringLiteral("rg:%1").arg(album) : QStringLiteral("mb:") + mbid);
                const QString releaseArtist = matcher->releaseArtist(mbid);
                if (!releaseArtist.isEmpty())
                    profile->mbArtist.insert(dir, releaseArtist);
                ++asked;
            });
    if (asked > 0)
        qInfo().noquote() << QStringLiteral("[radio] %1 δίσκοι ρωτήθηκαν στη MusicBrainz — ο βιβλιοθηκάριος δεν τους έχει γράψει ακόμη")
                                 .arg(asked);
    return profile;
}

// Counts two bytes for each UTF-16 unit plus a fixed sum per entry: a 30-character folder with a
// year comes to 2 * 30 + 44 = 104, and with a 10-character genre to 2 * 40 + 64 = 144.
qint64 profileBytes(const LibraryProfile &p)
{
    qint64 bytes = 0;
    auto counts = [&](const QHash<QString, int> &h) {
        for (auto it = h.cbegin(); it != h.cend(); ++it)
            bytes += 2 * it.key().size() + 44;
    };
    auto texts = [&](const QHash<QString, QString> &h) {
        for (auto it = h.cbegin(); it != h.cend(); ++it)
            bytes += 2 * (it.key().size() + it.value().size()) + 64;
    };
    counts(p.genreAlbums);
    counts(p.personAlbums);
    counts(p.shareSum);
    counts(p.years);
    texts(p.topGenre);
    texts(p.workId);
    texts(p.mbArtist);
    for (const QString &dir : p.notAllHere)
        bytes += 2 * dir.size() + 40;
    return bytes;
}

} // namespace velmora::radio
