/*
 * Works out what an album folder is to the station: which work it belongs to, its language and
 * era, and which version of it to play. Answers come from the library profile when it has them,
 * otherwise from the albums table or the matcher. Costly results are kept in the station state's
 * caches, which these functions fill but do not clear. versionToPlay builds on the family and part
 * helpers above it and falls back to the folder it was given whenever a step gives no better one.
 */
#include "radio/recordidentity.h"

#include "radio/randomsource.h"
#include "library/details/defaultversion.h"
#include "audio/compare/trackalignment.h"
#include "library/details/versionfacts.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/scan/filetags.h"
#include "library/queries/searchfold.h"
#include "records/matcher.h"
#include "records/specialartists.h"

#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::radio {

namespace {

QJsonArray tracksOf(const QString &tracklist)
{
    return QJsonDocument::fromJson(tracklist.toUtf8()).array();
}

bool validYear(int y)
{
    return y >= 1900 && y <= 2100;
}

} // namespace

QString stationKey(StationState &state, const QString &dir)
{
    // The profile is asked first on each call, so its work id takes precedence over a fingerprint
    // cached earlier.
    if (state.profile) {
        const auto it = state.profile->workId.constFind(dir);
        if (it != state.profile->workId.cend())
            return it.value();
    }
    const auto cached = state.keyCache.constFind(dir);
    if (cached != state.keyCache.cend())
        return cached.value();
    // Kept when the album has no row, so an unknown folder is a work of its own.
    QString key = QStringLiteral("dir:") + dir;
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT artist, title, tracklist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (q.exec() && q.next()) {
        QList<int> lengths;
        for (const QJsonValue &t : tracksOf(q.value(2).toString()))
            lengths.append(family::secondsOfTime(t.toObject().value(QLatin1String("time")).toString()));
        // Sorted, so copies that list the same tracks in another order get the same key: lengths
        // of 245, 181 and 200 seconds become "181,200,245,".
        std::sort(lengths.begin(), lengths.end());
        QString text;
        for (int s : lengths)
            text += QString::number(s) + QLatin1Char(',');
        // The three-argument form fills all places in one pass, so a "%1" inside an artist or
        // title is left as text.
        key = QStringLiteral("fp:%1|%2|%3").arg(Library::fold(q.value(0).toString()), Library::fold(q.value(1).toString()), text);
    }
    state.keyCache.insert(dir, key);
    return key;
}

QString songKey(const QString &albumArtist, const QString &trackTitle)
{
    return Library::fold(albumArtist) + QLatin1Char('|') + Library::fold(trackTitle);
}

QString languageOf(StationState &state, const QString &dir)
{
    const auto cached = state.languageCache.constFind(dir);
    if (cached != state.languageCache.cend())
        return cached.value();
    QString text;
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT title, artist, tracklist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (q.exec() && q.next()) {
        text = q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        for (const QJsonValue &t : tracksOf(q.value(2).toString())) {
            const QString title = t.toObject().value(QLatin1String("title")).toString();
            // Placeholder titles say nothing about the language and would only add letters to one
            // side.
            if (!scan::isPlaceholderTag(title))
                text += QLatin1Char(' ') + title;
        }
    }
    qint64 greek = 0;
    qint64 latin = 0;
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if ((u >= 0x0370 && u <= 0x03FF) || (u >= 0x1F00 && u <= 0x1FFF))
            ++greek;
        else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u > 0x7F && u < 0x250 && c.isLetter()))
            ++latin;
    }
    // Digits, punctuation and other scripts count for neither side. 40 Greek letters beside 60
    // Latin ones exceed 30 percent and give "el"; 20 beside 80 give "xx", as does a text with no
    // counted letters.
    const QString mark = !text.isEmpty() && double(greek) > 0.3 * double(greek + latin) ? QStringLiteral("el") : QStringLiteral("xx");
    state.languageCache.insert(dir, mark);
    return mark;
}

int eraOf(StationState &state, const QString &dir, const QString &artist)
{
    const int y = state.profile ? state.profile->years.value(dir) : 0;
    QString name = artist;
    if (state.profile) {
        // The profile's artist name replaces the caller's, for the lookup as well as for the cache
        // key.
        const auto it = state.profile->mbArtist.constFind(dir);
        if (it != state.profile->mbArtist.cend())
            name = it.value();
    }
    int a = 0;
    // A compilation name stands for no single artist, so a first year would mean nothing.
    if (state.matcher && !name.isEmpty() && !isCompilationName(Library::fold(name))) {
        const auto cached = state.artistYearCache.constFind(name);
        if (cached != state.artistYearCache.cend()) {
            a = cached.value();
        } else {
            a = state.matcher->artistFirstYear(name);
            // Stored even when it is no valid year, so the matcher is not asked again for the same
            // name.
            state.artistYearCache.insert(name, a);
        }
    }
    // The earlier valid year wins: an album of 1995 by an artist first seen in 1968 gives 1968,
    // while an album of 1971 with an artist year of 1985 stays 1971. With neither year valid the
    // result is 0.
    if (validYear(y))
        return validYear(a) && a < y ? a : y;
    return validYear(a) ? a : 0;
}

const QStringList &variousArtistKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const QString &word : variousArtistsWords()) {
            // Both forms are kept, without duplicates, so a name can be compared after either kind
            // of folding.
            for (const QString &form : {sortKey(word), Library::fold(word)}) {
                if (!form.isEmpty() && !out.contains(form))
                    out.append(form);
            }
        }
        return out;
    }();
    return keys;
}

const QStringList &compilationWords()
{
    // The blanks are part of the match: "forever" does not contain " ever". Names must be folded
    // before they are compared.
    static const QStringList words{QStringLiteral("best "), QStringLiteral(" ever"), QStringLiteral("collection")};
    return words;
}

bool isCompilationName(const QString &folded)
{
    // An empty name counts as a compilation, because it names no artist either.
    if (folded.isEmpty() || variousArtistKeys().contains(folded))
        return true;
    for (const QString &w : compilationWords()) {
        if (folded.contains(w))
            return true;
    }
    return false;
}

QString familyPartOf(StationState &state, const QString &dir, int *partFirst, int *partLast)
{
    *partFirst = -1;
    *partLast = -1;
    QSqlQuery q(state.db);
    // Part numbers count only while part_from equals derived_from; SQL's IS also treats two NULLs
    // as equal. The LEFT JOIN keeps albums without an enrich_album row, which then give their
    // family and -1 for both parts.
    q.prepare(QStringLiteral("SELECT coalesce(a.family,''), CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_first,-1) "
                             "ELSE -1 END, CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_last,-1) ELSE -1 END "
                             "FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir WHERE a.dir=?"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return QString();
    *partFirst = q.value(1).toInt();
    *partLast = q.value(2).toInt();
    return q.value(0).toString();
}

bool badgeIsLossless(StationState &state, const QString &dir)
{
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT coalesce(badge,'') FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    // An album without a row counts as lossless; one with an empty badge is left to
    // formatFromBadge.
    if (!q.exec() || !q.next())
        return true;
    return family::formatFromBadge(q.value(0).toString()).lossless;
}

QString versionToPlay(StationState &state, const QString &dir)
{
    if (!state.useHistory)
        return dir;
    int pf = -1, pl = -1;
    const QString family = familyPartOf(state, dir, &pf, &pl);
    if (family.isEmpty())
        return dir;
    QString chosen;
    const auto cached = state.versionCache.constFind(family);
    if (cached != state.versionCache.cend()) {
        chosen = cached.value();
    } else {
        const family::DefaultVersionAnswer answer = family::defaultVersion(state.db, family, &family::outputCanPlay);
        chosen = answer.found ? answer.dir : QString();
        // Cached per family before parts are considered, because the matching part depends on the
        // folder asked for. An empty string records that the family has no default version.
        state.versionCache.insert(family, chosen);
    }
    if (chosen.isEmpty() || chosen == dir)
        return dir;
    int pf2 = -1, pl2 = -1;
    familyPartOf(state, chosen, &pf2, &pl2);
    // The default version is a part of a larger release and not the part asked for. If the folder
    // is part 2 and the choice is part 1, the query looks for part 2 under the same mbid. A NULL
    // mbid equals nothing in SQL, so no rows come back and the given folder stays.
    if (pf2 > 0 && (pf2 != pf || pl2 != pl)) {
        QSqlQuery q(state.db);
        q.prepare(QStringLiteral("SELECT a.dir, e.part_first, e.part_last FROM albums a JOIN enrich_album e ON e.dir=a.dir "
                                 "WHERE a.family=? AND e.mbid=(SELECT mbid FROM enrich_album WHERE dir=?) "
                                 "AND e.part_from IS e.derived_from AND e.part_first>0"));
        q.addBindValue(family);
        q.addBindValue(chosen);
        QStringList parts;
        QString matching;
        if (q.exec()) {
            while (q.next()) {
                parts.append(q.value(0).toString());
                if (matching.isEmpty() && q.value(1).toInt() == pf && q.value(2).toInt() == pl)
                    matching = q.value(0).toString();
            }
        }
        // A folder without part numbers fits no particular part, so one of the release's parts is
        // drawn at random. The empty check comes first because there would be nothing to index.
        if (pf < 1) {
            if (parts.isEmpty())
                return dir;
            chosen = parts.at(qsizetype(randomBelow(quint64(parts.size()))));
        } else {
            if (matching.isEmpty())
                return dir;
            chosen = matching;
        }
    }
    // Checked on each call, also for a cached choice, since the folder can disappear after the
    // choice was made.
    const QString onDisk = loc::fullStrict(chosen);
    if (onDisk.isEmpty() || !QFileInfo::exists(onDisk))
        return dir;
    // A lossless folder is not exchanged for a lossy version; a lossy one may be exchanged for
    // either.
    if (badgeIsLossless(state, dir) && !badgeIsLossless(state, chosen))
        return dir;
    return chosen;
}

} // namespace velmora::radio
