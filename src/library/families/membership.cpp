/*
 * Compares artist names and track lists to tell whether folders can belong to one album.
 * artistsAgree() folds both names, compares them with namesOverlap() and falls back to romanised
 * forms for other scripts. recordsDiffer() works the other way round: it answers true only when
 * titles, track lengths and total length all speak for different records, so thin evidence gives
 * false. The functions keep no changing state.
 */
#include "membership.h"

#include "library/families/titlefold.h"
#include "records/namefolding.h"
#include "records/specialartists.h"

#include <algorithm>
#include <cstdlib>

namespace velmora::family {

QSet<QString> wordsOf(const QString &text)
{
    QSet<QString> words;
    for (const QString &w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (w.size() > 2)
            words.insert(w);
    return words;
}

bool namesOverlap(const QString &x, const QString &y)
{
    // Needed because contains() is true for an empty string, which would make a missing name match
    // any other.
    if (x.isEmpty() || y.isEmpty())
        return false;
    // Compares as given, so callers fold case first. The inner match is not bound to words: "sun"
    // is found in "sunday".
    if (x == y || x.contains(y) || y.contains(x))
        return true;
    const QSet<QString> a = wordsOf(x);
    const QSet<QString> b = wordsOf(y);
    const QSet<QString> &smaller = a.size() <= b.size() ? a : b;
    const QSet<QString> &larger = a.size() <= b.size() ? b : a;
    return std::any_of(smaller.cbegin(), smaller.cend(), [&](const QString &w) { return larger.contains(w); });
}

namespace {

bool isPlaceholderArtist(const QString &folded)
{
    static const QSet<QString> placeholders{QStringLiteral("unknown artist"), QStringLiteral("unknown")};
    return placeholders.contains(folded);
}

} // namespace

bool artistsAgree(const QString &folderArtist, const QString &releaseArtist)
{
    // Two compilations agree, whatever the wording. Past this point a various-artists or
    // placeholder name on either side means no agreement.
    if (velmora::isVariousArtists(folderArtist) && velmora::isVariousArtists(releaseArtist))
        return true;
    const QString folder = mb::foldName(folderArtist).simplified();
    if (isPlaceholderArtist(folder) || velmora::isVariousArtists(folder))
        return false;
    const QString release = mb::foldName(releaseArtist).simplified();
    if (isPlaceholderArtist(release) || velmora::isVariousArtists(release))
        return false;
    if (namesOverlap(folder, release))
        return true;
    if (mb::scriptOf(folderArtist) != 0 || mb::scriptOf(releaseArtist) != 0)
        return namesOverlap(mb::romanise(folderArtist).simplified(), mb::romanise(releaseArtist).simplified());
    return false;
}

namespace {

// Titles without keys are dropped, so positions here no longer match those in the lists of
// seconds.
QList<QStringList> titledTracks(const QStringList &titles)
{
    QList<QStringList> tracks;
    for (const QString &t : titles) {
        QStringList keys = trackTitleKeys(t);
        if (!keys.isEmpty())
            tracks << keys;
    }
    return tracks;
}

} // namespace

bool recordsDiffer(const QStringList &aTitles, const QList<int> &aSeconds, const QStringList &bTitles,
                   const QList<int> &bSeconds)
{
    const QList<QStringList> a = titledTracks(aTitles);
    const QList<QStringList> b = titledTracks(bTitles);
    if (a.size() < 4 || b.size() < 4)
        return false;
    const bool bLarger = b.size() >= a.size();
    const QList<QStringList> &larger = bLarger ? b : a;
    const QList<QStringList> &smaller = bLarger ? a : b;
    QSet<QString> keys;
    for (const QStringList &track : larger)
        for (const QString &k : track)
            keys.insert(k);
    int shared = 0;
    for (const QStringList &track : smaller)
        if (std::any_of(track.cbegin(), track.cend(), [&](const QString &k) { return keys.contains(k); }))
            ++shared;
    // Measured against the shorter list: 1 shared of 6 is 0.167 and ends the matter, 1 of 7 is
    // 0.143 and goes on.
    if (double(shared) / smaller.size() > 0.15)
        return false;
    const int n = std::min(aSeconds.size(), bSeconds.size());
    if (n >= 1) {
        int near = 0;
        // Compared position by position. An unknown length is not near but still counts in n, so
        // it lowers the share.
        for (int k = 0; k < n; ++k)
            if (aSeconds.at(k) > 0 && bSeconds.at(k) > 0 && std::abs(aSeconds.at(k) - bSeconds.at(k)) < 4)
                ++near;
        if (double(near) / n >= 0.34)
            return false;
    }
    qint64 ta = 0;
    qint64 tb = 0;
    for (int s : aSeconds)
        ta += s;
    for (int s : bSeconds)
        tb += s;
    // The gap is taken against the longer total: 2400 and 2500 seconds differ by 0.04, which is
    // enough. A total of 0 proves nothing.
    return ta > 0 && tb > 0 && double(std::llabs(ta - tb)) / double(std::max(ta, tb)) > 0.03;
}

} // namespace velmora::family
