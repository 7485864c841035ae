// Judging one text-search hit against a folder, and the order of the hits identify keeps.
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "records/significantwords.h"
#include "records/textsearch.h"

#include <QtCore/QDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::mb {
namespace {

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

bool sharesAWord(const QSet<QString> &a, const QSet<QString> &b)
{
    return a.intersects(b);
}

// How far the hit's track count is from the folder's, smaller being better. An unknown folder
// count gives 0 for every hit, so later criteria decide. On an SACD the layers may repeat the
// programme: 24 tracks in 2 layers against a folder of 12 give 0, not 12.
double trackDistance(const SearchHit &hit, int folderTrackCount, int mediumKind, const HitMedia &media)
{
    if (folderTrackCount <= 0)
        return 0;
    double count = hit.trackCount;
    if (mediumKind == sacdMediumKind && media.sacdLayers) {
        const int layers = media.sacdLayers(hit.rowId, hit.trackCount, hit.formats);
        if (layers > 1)
            count /= layers;
    }
    return std::abs(double(folderTrackCount) - count);
}

// A lower fit is better. Without a callback every hit gets 1, so the medium then decides nothing.
int fitOf(const SearchHit &hit, int mediumKind, const HitMedia &media)
{
    return media.fit ? media.fit(mediumKind, hit.formats) : 1;
}

} // namespace

FolderReading folderReading(const QString &title, const QString &artist, const QString &folderPath)
{
    FolderReading r;
    r.title = title;
    r.artist = artist;
    r.foldedTitle = foldName(title);
    r.foldedArtist = foldName(artist);
    const QString clean = QDir::cleanPath(folderPath);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Only the last two folders: /music/Jazz/Artist/Album gives "Artist Album". scoreHit compares
    // this with the full path to tell whether an artist is named close by or only further up.
    const QString near = parts.mid(std::max<qsizetype>(0, parts.size() - 2)).join(QLatin1Char(' '));
    r.pathText = foldName(artist + QLatin1Char(' ') + title + QLatin1Char(' ') + clean);
    r.nearPathText = foldName(artist + QLatin1Char(' ') + title + QLatin1Char(' ') + near);
    r.titleWords = significantWordsOfFolded(r.foldedTitle);
    r.artistWords = significantWordsOfFolded(r.foldedArtist);
    r.noArtist = isPlaceholderArtist(artist);
    return r;
}

// Collects the runs of ASCII digits as numbers, leaving out likely years: "Symphony No. 9 (1963)"
// gives only 9. Leading zeros vanish, so "01" and "1" are the same number, and a run too long for
// an int is entered as 0.
QSet<int> numbersIn(const QString &text)
{
    QSet<int> numbers;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'))
            ++i;
        bool fits = false;
        const int value = QStringView(text).mid(start, i - start).toInt(&fits);
        const int number = fits ? value : 0;
        // The length is tested as well as the value, so "01963" is kept as 1963 while "1963" is
        // dropped.
        if (i - start == 4 && number >= 1900 && number <= 2030)
            continue;
        numbers.insert(number);
    }
    return numbers;
}

// Answers 0 for a rejected hit, 1 for a possible one and 2 for a good one. The tests run from the
// title through the artist and the numbers to the track counts, and the first that settles it
// returns. Each return goes through answer(), which fills reason and outerPath when they are
// given.
int scoreHit(const SearchHit &hit, const FolderReading &reading, int folderTrackCount, QString *reason,
             bool *strongTitle, bool *outerPath)
{
    QString said;
    bool outer = false;
    const auto answer = [&](int verdict) {
        if (reason)
            *reason = said;
        if (outerPath)
            *outerPath = outer;
        return verdict;
    };
    // strongTitle is only ever set to true, so the caller has to clear it first. It marks a hit
    // that was rejected although its title is close.
    const auto strong = [strongTitle] {
        if (strongTitle)
            *strongTitle = true;
    };

    const QString hitTitle = foldName(hit.title);
    const QString hitArtist = foldName(hit.artist);
    double title = foldedSimilarity(reading.foldedTitle, hitTitle);
    // Nothing later can rescue a title below this: neither an artist named in the path nor an
    // equal track count is looked at.
    if (title < 0.62) {
        said = QStringLiteral("title %1").arg(twoDecimals(title));
        return answer(0);
    }
    bool noArtist = reading.noArtist;
    // A placeholder artist counts as full agreement here; the stricter test for noArtist further
    // down makes up for it.
    double artist = noArtist ? 1.0 : foldedSimilarity(reading.foldedArtist, hitArtist);
    // Both counts have to be known: 12 against 13 is close, 0 against 1 is not.
    const bool countsClose = folderTrackCount > 0 && hit.trackCount > 0 && std::abs(folderTrackCount - hit.trackCount) <= 1;
    const QSet<QString> hitArtistWords = significantWordsOfFolded(hitArtist);

    bool named = false;
    // contains() also matches inside longer words, so a name under four characters could be found
    // by chance.
    if (hitArtist.size() >= 4 && reading.pathText.contains(hitArtist)) {
        named = true;
        outer = !reading.nearPathText.contains(hitArtist);
    } else if (!reading.artist.isEmpty() && !reading.noArtist) {
        // Words that also stand in the folder's title are taken out, so the album's name cannot
        // vouch for the artist. Two shared words are enough, or a single one of at least seven
        // characters; one shared word of five is not.
        const QSet<QString> own = QSet<QString>(reading.artistWords).subtract(reading.titleWords);
        const QSet<QString> shared = QSet<QString>(own).intersect(hitArtistWords);
        named = shared.size() >= 2
                || std::any_of(shared.begin(), shared.end(), [](const QString &word) { return word.size() > 6; });
    }
    const bool agrees = noArtist || artist >= 0.8 || (artist >= 0.55 && sharesAWord(reading.artistWords, hitArtistWords));
    const bool compilationTitle = isCompilationArtist(hit.artist) && title >= 0.85;

    if (named) {
        // Being named outweighs a poor likeness: 0.30 becomes 0.80, which just meets the artist
        // limit in the tests below. A likeness from 0.55 up is kept as measured.
        if (artist < 0.55)
            artist = 0.8;
        if (noArtist && hitArtist.size() >= 4) {
            // The title carries the artist's name: judge the rest of it.
            QString rest = reading.foldedTitle;
            rest.replace(hitArtist, QStringLiteral(" "));
            rest = rest.simplified();
            if (!rest.isEmpty()) {
                // With the folded title "miles davis kind of blue" and the hit artist "miles
                // davis", "kind of blue" is left and compared with the hit's title. If that scores
                // higher, it replaces the title likeness, and clearing noArtist lets the hit pass
                // the strict test for folders without an artist.
                const double restTitle = nameSimilarity(rest, hit.title);
                if (restTitle > title) {
                    noArtist = false;
                    artist = 0.8;
                    title = restTitle;
                }
            }
        }
    } else if (compilationTitle) {
        if (artist < 0.55)
            artist = 0.8;
    } else if (!agrees) {
        said = QStringLiteral("artist %1 (%2)").arg(twoDecimals(artist), hit.artist);
        // The artist disagrees, but the caller still learns that the title alone came close.
        if (title >= 0.72)
            strong();
        return answer(0);
    }

    const QSet<int> ownNumbers = numbersIn(reading.title);
    const QSet<int> hitNumbers = numbersIn(hit.title);
    // "Volume 1" against "Volume 2" stops at 1 however alike the titles are. One number in common
    // is enough to pass, and a title without numbers is not held against the hit.
    if (!ownNumbers.isEmpty() && !hitNumbers.isEmpty() && !ownNumbers.intersects(hitNumbers)) {
        said = QStringLiteral("title %1 but the numbers differ").arg(twoDecimals(title));
        return answer(1);
    }
    // Without an artist to compare, both a nearly exact title and a close track count are
    // required.
    if (noArtist && !(countsClose && title >= 0.9)) {
        said = QStringLiteral("no artist: title %1, %2 tracks vs %3")
                   .arg(twoDecimals(title))
                   .arg(hit.trackCount)
                   .arg(folderTrackCount);
        if (title >= 0.72)
            strong();
        return answer(0);
    }
    const int larger = std::max(folderTrackCount, hit.trackCount);
    const int smaller = std::min(folderTrackCount, hit.trackCount);
    // A folder of 10 tracks is far from a hit of 3, since 10 is more than 9, but not from one of
    // 4. Folders under 8 tracks and hits without a count are never far apart.
    const bool farApart = folderTrackCount >= 8 && hit.trackCount >= 1 && larger > 3 * smaller;
    if (farApart && title >= 0.85 && artist >= 0.8) {
        strong();
        said = QStringLiteral("title %1 · artist %2, but %3 tracks against %4")
                   .arg(twoDecimals(title), twoDecimals(artist))
                   .arg(hit.trackCount)
                   .arg(folderTrackCount);
        return answer(0);
    }
    if (!farApart && title >= 0.85 && artist >= 0.8) {
        said = QStringLiteral("title %1 · artist %2").arg(twoDecimals(title), twoDecimals(artist));
        return answer(2);
    }
    // A close track count makes up for a weaker likeness: title 0.76 with artist 0.60 gives 2
    // here, but would give 1 without it.
    if (countsClose && (title >= 0.75 || artist >= 0.9)) {
        said = QStringLiteral("title %1 · same track count").arg(twoDecimals(title));
        return answer(2);
    }
    said = QStringLiteral("title %1 · artist %2").arg(twoDecimals(title), twoDecimals(artist));
    return answer(1);
}

// Compares fit first, then track distance, then whether the release is official. Only a strictly
// better hit replaces the current one, so the earliest wins a full tie. An empty list gives a
// default SearchHit.
SearchHit bestHitOf(const QList<SearchHit> &hits, int folderTrackCount, int mediumKind, const HitMedia &media)
{
    if (hits.isEmpty())
        return {};
    qsizetype best = 0;
    int bestFit = fitOf(hits.first(), mediumKind, media);
    double bestDistance = trackDistance(hits.first(), folderTrackCount, mediumKind, media);
    bool bestUnofficial = hits.first().isUnofficial();
    for (qsizetype i = 1; i < hits.size(); ++i) {
        const SearchHit &hit = hits.at(i);
        const int fit = fitOf(hit, mediumKind, media);
        const double distance = trackDistance(hit, folderTrackCount, mediumKind, media);
        const bool unofficial = hit.isUnofficial();
        const bool better = fit != bestFit ? fit < bestFit
                            : distance != bestDistance ? distance < bestDistance
                                                       : (!unofficial && bestUnofficial);
        if (better) {
            best = i;
            bestFit = fit;
            bestDistance = distance;
            bestUnofficial = unofficial;
        }
    }
    return hits.at(best);
}

bool hitGoesBefore(const ScoredHit &a, const ScoredHit &b, const QString &folderTitle, int folderTrackCount,
                   int mediumKind, const HitMedia &media)
{
    if (a.preferred != b.preferred)
        return a.preferred;
    // Scores of 0.9 and above count as equally good at this point: 0.95 against 0.91 goes on to
    // the title likeness, while 0.95 against 0.89 is settled by the score.
    if (!((a.score >= 0.9 && b.score >= 0.9) || a.score == b.score))
        return a.score > b.score;
    const double titleA = nameSimilarity(folderTitle, a.hit.title);
    const double titleB = nameSimilarity(folderTitle, b.hit.title);
    // This tolerance is what breaks transitivity: 0.9000 ties with 0.9008 and that with 0.9016,
    // yet the first and the last differ.
    if (std::abs(titleA - titleB) > 0.001)
        return titleA > titleB;
    // Reached with different scores only when both are at least 0.9 and the titles are equally
    // close.
    if (a.score != b.score)
        return a.score > b.score;
    const double distanceA = trackDistance(a.hit, folderTrackCount, mediumKind, media);
    const double distanceB = trackDistance(b.hit, folderTrackCount, mediumKind, media);
    if (distanceA != distanceB)
        return distanceA < distanceB;
    const int fitA = fitOf(a.hit, mediumKind, media);
    const int fitB = fitOf(b.hit, mediumKind, media);
    if (fitA != fitB)
        return fitA < fitB;
    if (a.hit.isUnofficial() != b.hit.isUnofficial())
        return !a.hit.isUnofficial();
    if (a.hit.hasArt != b.hit.hasArt)
        return a.hit.hasArt;
    return a.hit.title < b.hit.title;
}

void sortScoredHits(QList<ScoredHit> &hits, const QString &folderTitle, int folderTrackCount, int mediumKind,
                    const HitMedia &media)
{
    // The order is not transitive (the tolerance on title likeness), so a merge sort over indexes:
    // it reads and writes only inside the list whatever the comparison answers.
    const qsizetype n = hits.size();
    std::vector<qsizetype> order(static_cast<size_t>(n));
    for (qsizetype i = 0; i < n; ++i)
        order[size_t(i)] = i;
    std::vector<qsizetype> merged(static_cast<size_t>(n));
    // Merges runs of 1, 2, 4 and so on. With five hits the last one has no partner in the first
    // pass: middle and right are both cut to 5, the second run is empty and the hit is copied as
    // it is.
    for (qsizetype width = 1; width < n; width *= 2) {
        for (qsizetype left = 0; left < n; left += 2 * width) {
            const qsizetype middle = std::min(left + width, n);
            const qsizetype right = std::min(left + 2 * width, n);
            qsizetype i = left;
            qsizetype j = middle;
            qsizetype k = left;
            while (i < middle && j < right) {
                // Asks whether the right hit goes before the left, so on a tie the left one is
                // taken and equal hits keep their order.
                const bool second = hitGoesBefore(hits.at(order[size_t(j)]), hits.at(order[size_t(i)]), folderTitle,
                                                  folderTrackCount, mediumKind, media);
                merged[size_t(k++)] = second ? order[size_t(j++)] : order[size_t(i++)];
            }
            while (i < middle)
                merged[size_t(k++)] = order[size_t(i++)];
            while (j < right)
                merged[size_t(k++)] = order[size_t(j++)];
        }
        // merged then serves as scratch space; each pass writes every position again, so its old
        // content does not matter.
        order.swap(merged);
    }
    // order holds positions in the old list, so hits must stay unchanged until all have been
    // copied.
    QList<ScoredHit> sorted;
    sorted.reserve(n);
    for (const qsizetype i : order)
        sorted.append(hits.at(i));
    hits = sorted;
}

} // namespace velmora::mb
