// Whether an album is a mixtape (the listener's answer overrules the scan's guess), and all that
// follows from it: the Mixtape shelf, genre votes of its tracks, a drawn cassette sleeve and the
// verdict MB_MIXTAPE instead of an identification; or, for a record, all of that undone.
#include "scancommit.h"

#include "common/encodings/textrepair.h"
#include "common/loc.h"
#include "library/pictures/coverpaths.h"
#include "library/scan/genrenames.h"
#include "library/scan/names.h"

#include "library/scan/genregeography.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrl>

namespace velmora {

void ScanCommit::applyMixtape(const QString &key, const QVariantMap &record)
{
    Statements &s = *m_statements;
    const bool scanSaysMixtape = record.value(QStringLiteral("mixtape")).toBool();
    const qint64 answer = m_mixtapeAnswers.value(key, scanSaysMixtape ? 1 : 0);

    const auto run = [this, &key](const QString &sql, const char *label, const QVariantList &values) {
        QSqlQuery q(m_db);
        q.prepare(sql);
        q.addBindValue(key);
        for (const QVariant &v : values)
            q.addBindValue(v);
        count(exec(q, label));
    };

    if (answer != 1) {
        if (scanSaysMixtape) {
            const QString majTitle = record.value(QStringLiteral("majTitle")).toString();
            if (!majTitle.isEmpty())
                renameAlbum(key, majTitle, record.value(QStringLiteral("artist")).toString());
        }
        // Nothing of a mixtape to undo where the folder never had any.
        if (!m_mixtapeTraces.contains(key))
            return;
        // Prepared once: every written record that is no mixtape runs these.
        const struct { QSqlQuery *query; const char *label; } undo[] = {
            {&s.mixtapeFlagOff, "scan: m0"}, {&s.mixtapeRowsOff, "scan: dg"}, {&s.votesOff, "scan: cv"},
            {&s.mixtapeVerdictOff, "scan: en"}};
        for (const auto &step : undo) {
            step.query->addBindValue(key);
            count(exec(*step.query, step.label));
        }
        return;
    }

    m_mixtapeTraces.insert(key);
    m_genreRows.insert(key);
    // Only a mixtape needs its folder's name: most records never get here.
    const QString place = loc::full(key);
    const QString folderName = place.mid(place.lastIndexOf(QLatin1Char('/')) + 1);
    const QString repairedName = scan::repairTagText(folderName, 0);
    if (!scanSaysMixtape)
        renameAlbum(key, repairedName, QString());
    run(QStringLiteral("UPDATE albums SET mixtape=1 WHERE dir=?"), "scan: m1", {});
    run(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source IN ('tag','hint','mb')"), "scan: dg", {});
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,1000,1,'mixtape',?,'') "
                                 "ON CONFLICT(dir,genre) DO UPDATE SET top=1, share=1000, source='mixtape'"));
        q.addBindValue(key);
        q.addBindValue(QStringLiteral("Mixtape"));
        q.addBindValue(QStringLiteral("Mixtape"));
        count(exec(q, "scan: ig"));
    }
    const QVariantMap genres = record.value(QStringLiteral("mixGenres")).toMap();
    QJsonObject votes;
    votes.insert(QStringLiteral("a"), record.value(QStringLiteral("mixArtists")).toLongLong());
    votes.insert(QStringLiteral("g"), QJsonObject::fromVariantMap(genres));
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE albums SET mix_votes=? WHERE dir=?"));
        q.addBindValue(QString::fromUtf8(QJsonDocument(votes).toJson(QJsonDocument::Compact)));
        q.addBindValue(key);
        count(exec(q, "scan: sv"));
    }

    // The tally of the tracks' genres, by shelf.
    qint64 total = 0;
    qint64 maximum = 0;
    qint64 counted = 0;
    QMap<QString, qint64> shelves;
    const GenreGeography &map = *genreGeography();
    for (auto it = genres.cbegin(); it != genres.cend(); ++it) {
        const qint64 c = it.value().toLongLong();
        maximum = std::max(maximum, c);
        total += c;
        QString shelf = GenreGeography::shelfFor(map, it.key());
        if (shelf.isEmpty()) {
            const QString canonical = scan::canonicalGenre(it.key());
            if (canonical.compare(it.key(), Qt::CaseInsensitive) != 0)
                shelf = canonical;
        }
        if (shelf.isEmpty() || scan::isJunkGenre(shelf))
            continue;
        shelves[shelf] += c;
        counted += c;
    }
    run(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='vote'"), "scan: dv", {});
    // One genre text with nine tenths of the tally says nothing a mixtape's shelf needs.
    const bool dominated = record.value(QStringLiteral("mixArtists")).toLongLong() > 2 && total > 0 && 9 * total <= 10 * maximum;
    if (!dominated && counted > 0) {
        qint64 most = 0;
        for (const qint64 v : std::as_const(shelves))
            most = std::max(most, v);
        for (auto it = shelves.cbegin(); it != shelves.cend(); ++it) {
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,?,?,'vote',?,?) "
                                     "ON CONFLICT(dir,genre) DO UPDATE SET share=excluded.share, top=excluded.top, "
                                     "source='vote', mapv=excluded.mapv"));
            q.addBindValue(key);
            q.addBindValue(it.key());
            q.addBindValue(it.value() * 1000 / counted);
            q.addBindValue(it.value() == most ? 1 : 0);
            q.addBindValue(it.key());
            q.addBindValue(m_genreStamp);
            count(exec(q, "scan: iv"));
        }
    }
    run(QStringLiteral("UPDATE enrich_album SET mixvote_from=NULL WHERE dir=?"), "scan: mv", {});
    run(QStringLiteral("INSERT INTO enrich_album(dir, mb_status) VALUES(?, 'MB_MIXTAPE') ON CONFLICT(dir) DO UPDATE SET "
                       "mb_status='MB_MIXTAPE', mbid=NULL, confidence=NULL, work_id=NULL, mb_artist=NULL, derived_from=NULL"),
        "scan: en", {});
    // A sleeve kept in the covers folder gives way to the cassette; a folder picture stays.
    run(QStringLiteral("UPDATE albums SET cover='' WHERE dir=? AND (substr(coalesce(cover,''),1,6)='cache:' OR "
                       "instr(coalesce(cover,''), ?)=1)"),
        "scan: dc", {m_coversUrl});
    const QString sleeve = drawSleeve(repairedName, QUrl(m_coversUrl).toLocalFile());
    if (!sleeve.isEmpty()) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE albums SET cover=? WHERE dir=?"));
        q.addBindValue(toCoverRef(sleeve, m_coverFolders));
        q.addBindValue(key);
        count(exec(q, "scan: uc"));
    }
}

} // namespace velmora
