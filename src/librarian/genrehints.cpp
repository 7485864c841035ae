#include "librarian/genrehints.h"

namespace velmora {

namespace {

QString sqlLiteral(const QString &text)
{
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

} // namespace

QString genreHintSignature(const QString &mapVersion, const QString &stamp)
{
    return QStringLiteral("(%1 || '|' || %2 || '|' || COALESCE((SELECT e2.mbid FROM enrich_album e2 WHERE e2.dir=a.dir AND "
                          "e2.mb_status='MB_OK'),'') || '|' || (SELECT COUNT(*) FROM albums k WHERE "
                          "k.artist_search=a.artist_search AND k.dir<>a.dir AND k.genre<>%3 AND k.genre<>''))")
        .arg(sqlLiteral(mapVersion), sqlLiteral(stamp), sqlLiteral(QStringLiteral("Unspecified")));
}

QString genreHintUntriedClause(const QString &mapVersion, const QString &stamp)
{
    return QStringLiteral("NOT EXISTS (SELECT 1 FROM genre_hint_tried t WHERE t.dir=a.dir AND t.sig=%1)")
        .arg(genreHintSignature(mapVersion, stamp));
}

} // namespace velmora
