#include "librarian/genregeography.h"

#include <QtCore/QStringList>

QString GenreGeography::coarseShelfFor(const GenreGeography &map, const QString &genre)
{
    Q_UNUSED(map);
    Q_UNUSED(genre);
    // No coarse layer while the map is not loaded.
    return QString();
}

QString GenreGeography::shelfOrSelf(const GenreGeography &map, const QString &genre)
{
    const QString coarse = coarseShelfFor(map, genre);
    if (!coarse.isEmpty())
        return coarse;
    QStringList words = genre.trimmed().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &w : words)
        w[0] = w.at(0).toUpper();
    return words.join(QLatin1Char(' '));
}

const GenreGeography *genreGeography()
{
    static const GenreGeography map;
    return &map;
}
