// Identifying a folder: the exact keys first, then the lengths, the names with the track names as
// witness, the romanised names and the shape of a box-set disc; and how well one edition fits.
#include "records/albumdbformat.h"
#include "records/albumdbopen.h"
#include "records/ioprobe.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/namechecks.h"
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "records/significantwords.h"
#include "records/textsearch.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace velmora::mb {

// Matches a folder to a release by asking for the strongest evidence first and stopping at the
// first match of certainty 2. Certainty 1 marks a possible answer that later steps may still
// replace, and 0 means nothing was found. identify keeps its working state in one Identification,
// which readGuess, trackNameWitness and nonLatinStep read and whose result they fill through this
// function. For each guess, readGuess searches and judges releases, and track names from the
// folder can confirm or overrule what the names alone suggest. editionFit and
// EditionFit::clearlyBetterThan serve a separate question: which of two editions suits the folder
// better.
void matchFromHit(Match &result, const SearchHit &hit, int certainty, const QString &reason)
{
    result.certainty = certainty;
    result.releaseId = hit.rowId;
    result.mbid = hit.mbid;
    result.artist = hit.artist;
    result.title = hit.title;
    result.year = hit.year;
    result.trackCount = hit.trackCount;
    result.hasArt = hit.hasArt;
    result.reason = reason;
}

namespace {

// The callbacks hold a reference to the matcher, so the HitMedia must not outlive it; here it is
// passed straight into calls and not kept.
HitMedia mediaOf(const Matcher &matcher)
{
    HitMedia media;
    media.fit = [&matcher](int kind, const QString &formats) { return int(matcher.mediumFit(kind, formats)); };
    media.sacdLayers = [&matcher](qint64 rowId, int trackCount, const QString &formats) {
        return matcher.sacdLayerCount(rowId, trackCount, formats);
    };
    return media;
}

} // namespace

SearchHit Matcher::bestHit(const QList<SearchHit> &hits, int folderTrackCount, int mediumKind) const
{
    return bestHitOf(hits, folderTrackCount, mediumKind, mediaOf(*this));
}

bool Matcher::hitBefore(const ScoredHit &a, const ScoredHit &b, const QString &folderTitle, int folderTrackCount,
                        int mediumKind) const
{
    return hitGoesBefore(a, b, folderTitle, folderTrackCount, mediumKind, mediaOf(*this));
}

// The set goes through keptSpellingScripts first. While the kept set is empty, identify skips its
// romanised step.
void Matcher::setSpellingScripts(const ScriptSet &scripts)
{
    d->spellingScripts = keptSpellingScripts(scripts);
}

ScriptSet Matcher::spellingScripts() const
{
    return d->spellingScripts;
}

// Returns -1 when the releases could not be read in full, which keeps a failure apart from a count
// of 0. The digest is written only on success. Reading by id gives the tally the same sequence for
// the same data.
int Matcher::romanisedReleaseCount(QString *digest) const
{
    if (!isOpen())
        return -1;
    QSqlQuery q(database());
    q.setForwardOnly(true);
    if (!prepareOrWarn(q, QStringLiteral("select id, artist, title from release order by id"), "releases with a romanised key")
        || !q.exec())
        return -1;
    RomanisedReleaseTally tally;
    while (q.next())
        tally.add(q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString());
    if (!rowsReadWhole(q))
        return -1;
    if (digest)
        *digest = tally.digest();
    return tally.count();
}

// The remainder test picks about one id in 997, which spreads the samples over the table instead
// of taking its first rows. Each sample pairs a release's own titles with the word bag of its
// album. If reading breaks off, the samples so far are returned.
QList<QPair<QStringList, QString>> Matcher::sampleWordBags(int limit) const
{
    QList<QPair<QStringList, QString>> samples;
    if (!isOpen())
        return samples;
    QSqlQuery q(database());
    if (!prepareOrWarn(q, QStringLiteral("select t.titles, a.tracks from tracklist t join release r on r.id = t.id join album a "
                                         "on a.id = r.album where a.tracks is not null and t.titles is not null and "
                                         "t.id % 997 = 0 limit ?"),
                       "samples of the word bag"))
        return samples;
    q.bindValue(0, limit);
    if (!q.exec())
        return samples;
    while (q.next()) {
        const QStringList titles = q.value(0).toString().split(QChar(0x1f), Qt::SkipEmptyParts);
        samples.append({titles, q.value(1).toString()});
    }
    rowsReadWhole(q);
    return samples;
}

namespace {

QString twoDecimals(double value)
{
    return QString::number(value, 'f', 2);
}

// False when either set is empty, so an artist without significant words never counts as alike
// through this test.
bool shareAWord(const WordSet &a, const WordSet &b)
{
    return std::any_of(a.cbegin(), a.cend(), [&b](const QString &w) { return b.contains(w); });
}

// Everything one call of identify works with.
struct Identification
{
    // identify fills this struct by position, so a change in the order of the fields must be made
    // there as well. The matcher is held by reference, and the struct lives only for that one
    // call.
    const Matcher &matcher;
    QString folderPath;
    QString title;
    QString artist;
    int trackCount = 0;
    int kind = 0;
    Durations durations;
    QStringList names;
    // The words of all names above, folded; they are compared with the word bag of each release.
    WordSet folderWords;
    // Artist tag, title tag and folder name in one text, set just before the guesses are read.
    // wordsConflict holds it against the artist and title of a hit.
    QString sentence;
    // The best answer so far. A step that is only fairly sure mostly writes here just when the
    // certainty is still 0.
    Match result;
};

// Undecided lets readGuess go on to judge by names, Decided means the result has been filled, and
// Rejected ends the guess without an answer.
enum class Witness { Undecided, Decided, Rejected };

// The verdict of scoreHit on one hit, with what came with it.
struct Judged
{
    // 2 is a strong hit and 1 a possible one; other hits are kept only for the track names to
    // judge, and only with a strong title.
    int verdict = 0;
    QString reason;
    bool strongTitle = false;
    // The match rests on outer folders of the path; as the only match it then reaches certainty 1,
    // not 2.
    bool outerPath = false;
    int passes = -1; // the artist test, once asked: 0 or 1
};

// Track words alone never outweigh what else is known of a release: the artist the judging
// turned down, lengths that differ, another number of tracks, or a release with many words the
// folder lacks (its words hold the folder's, not the folder's its). Null when nothing speaks
// against it, else the reason's ending.
QString witnessDoubt(const Identification &id, const SearchHit &hit, const WordSet &folderWords, bool artistRejected)
{
    // The artist comes first because no agreement of tracks makes up for another performer.
    if (artistRejected)
        return QStringLiteral("but the artist is another");
    const TrackList list = id.matcher.trackList(hit.mbid);
    // Lengths are paired by position, so the two lists must be equally long. If every pair is
    // known, they settle the matter both ways: a largest gap of 5 s or less clears the release
    // without looking at counts or words. A single unknown length leaves the decision to the tests
    // below.
    if (!id.durations.isEmpty() && id.durations.size() == list.seconds.size()) {
        int compared = 0;
        int largest = 0;
        for (qsizetype k = 0; k < list.seconds.size(); ++k) {
            if (id.durations.at(k) <= 0 || list.seconds.at(k) <= 0)
                continue;
            ++compared;
            largest = std::max(largest, std::abs(id.durations.at(k) - list.seconds.at(k)));
        }
        // Where the lengths are known they decide.
        if (compared == list.seconds.size())
            return largest <= 5 ? QString() : QStringLiteral("but the lengths differ by up to %1 s").arg(largest);
    }
    // A release without a stored count is counted by its titles.
    const int h = hit.trackCount > 0 ? hit.trackCount : int(list.titles.size());
    // The counts may differ by a fifth of the folder's tracks, but at least by 1: a folder of 10
    // allows 8 to 12, a folder of 4 allows 3 to 5.
    if (id.trackCount > 0 && h > 0 && std::abs(h - id.trackCount) > std::max(1, id.trackCount / 5))
        return QStringLiteral("but %1 tracks against %2").arg(h).arg(id.trackCount);
    // The titles of the release itself are preferred; the word bag of the hit stands in when there
    // are none.
    const WordSet releaseWords = list.titles.isEmpty() ? foldedWordSet(hit.wordBag) : foldedWordSetOfNames(list.titles);
    if (!releaseWords.isEmpty()) {
        const auto shared = std::count_if(releaseWords.cbegin(), releaseWords.cend(),
                                          [&folderWords](const QString &w) { return folderWords.contains(w); });
        // The share is taken of the release's words, not the folder's: with 10 release words, 5
        // shared give 0.50 and raise a doubt, 6 give 0.60 and pass.
        if (double(shared) / double(releaseWords.size()) < 0.55)
            return QStringLiteral("but the release holds much the folder lacks");
    }
    return {};
}

// Holds the folder's track words against each hit and picks the best of those that agree. Strong
// and possible hits are tested together with hits that merely had a strong title, so a release
// whose artist is spelled quite differently can still be found by its tracks.
Witness trackNameWitness(Identification &id, const QString &readingTitle, const QList<SearchHit> &strong,
                         const SearchHit *possible, const QList<SearchHit> &others,
                         const std::function<bool(const SearchHit &)> &artistRejected)
{
    QList<SearchHit> tested = strong;
    if (possible)
        tested.append(*possible);
    // Hits before n were already favoured by their names; those from n on must meet stricter
    // conditions and cannot bring about a rejection.
    const qsizetype n = tested.size();
    tested.append(others);

    int verdicts = 0;
    int disagreements = 0;
    QList<ScoredHit> agreed;
    // The most tracks a release may have to count as agreeing: 30 for a folder of 10. A large box
    // shares words with many folders.
    const double roomy = 2.5 * id.trackCount + 5;
    for (qsizetype i = 0; i < tested.size(); ++i) {
        const SearchHit &hit = tested.at(i);
        double share = -1;
        const int answer = trackWordsAgreement(id.folderWords, hit.wordBag, &share);
        // 1 means the words allow no verdict, 0 that they disagree and 2 that they agree.
        if (answer == 1)
            continue;
        if (i < n) {
            // Counted before the size test, so a hit that agrees but is too large still prevents a
            // rejection.
            ++verdicts;
            if (answer == 0)
                ++disagreements;
            else if (id.trackCount <= 0 || hit.trackCount <= 0 || hit.trackCount <= roomy)
                agreed.append({share, hit, true});
        } else if (answer == 2 && hit.trackCount >= 1 && 3 * hit.trackCount >= id.names.size()
                   && (id.trackCount < 1 || hit.trackCount <= roomy)) {
            agreed.append({share, hit, false});
        }
    }
    // Rejected needs at least one verdict and all of them against. Without any verdict the names
    // go on to decide.
    if (agreed.isEmpty())
        return verdicts >= 1 && verdicts == disagreements ? Witness::Rejected : Witness::Undecided;

    // The order is not transitive in every case: this sort stays within the list whatever it answers.
    sortScoredHits(agreed, readingTitle, id.trackCount, id.kind, mediaOf(id.matcher));
    // A hit favoured by its names goes ahead of the others even if one of those was sorted higher.
    const auto preferred = std::find_if(agreed.cbegin(), agreed.cend(), [](const ScoredHit &s) { return s.preferred; });
    const ScoredHit &chosen = preferred != agreed.cend() ? *preferred : agreed.first();
    const QString percent = QString::number(int(chosen.score * 100));
    // Any doubt lowers the answer to certainty 1. Without one, a favoured hit gets 2, and another
    // hit gets 2 only if its names do not conflict with the folder's.
    const QString doubt = witnessDoubt(id, chosen.hit, id.folderWords, artistRejected(chosen.hit));
    if (!doubt.isEmpty())
        matchFromHit(id.result, chosen.hit, 1, QStringLiteral("same tracks %1%, %2").arg(percent, doubt));
    else if (preferred != agreed.cend())
        matchFromHit(id.result, chosen.hit, 2, QStringLiteral("same tracks %1%").arg(percent));
    else if (wordsConflict(id.sentence, chosen.hit.artist, chosen.hit.title))
        matchFromHit(id.result, chosen.hit, 1, QStringLiteral("same tracks %1%, but the names disagree").arg(percent));
    else
        matchFromHit(id.result, chosen.hit, 2, QStringLiteral("same tracks %1%, name could not agree").arg(percent));
    return Witness::Decided;
}

// When title and artist are the same words, the title adds no evidence of its own, so the answer
// stays at certainty 1.
void nameAgrees(Identification &id, const SearchHit &chosen)
{
    if (isSelfTitled(chosen.artist, chosen.title))
        matchFromHit(id.result, chosen, 1, QStringLiteral("the name agrees, but the entry is titled with the artist's own name"));
    else
        matchFromHit(id.result, chosen, 2, QStringLiteral("name agrees"));
}

// Works through one guess: search and judge, ask again where a probe was cut short, let the track
// names testify, then weigh the strong hits by artist. It returns as soon as a stage settles the
// guess, and may leave id.result untouched.
void readGuess(Identification &id, const QString &guessTitle, const QString &guessArtist)
{
    const QString t = cleanTitle(guessTitle);
    const QString a = stripVariousPrefix(guessArtist);
    // Tells whether this guess is the tags themselves, compared folded. Only then can a single
    // match be accepted without the artist test; a guess from folder names gives certainty 1 at
    // most there.
    const bool fromTags = !id.title.isEmpty() && foldName(id.title) == foldName(guessTitle)
                          && foldName(id.artist) == foldName(guessArtist);

    const QStringList probes = probeTexts(t, a);
    const FolderReading reading = folderReading(t, a, id.folderPath);
    const WordSet aWords = significantWords(a);
    const bool artistUsable = !a.isEmpty() && !isPlaceholderArtist(a);
    const auto artistAlike = [&](const SearchHit &hit) {
        return nameSimilarity(a, hit.artist) >= 0.8 || shareAWord(significantWords(hit.artist), aWords);
    };
    // Stricter than being alike: the hit must also not conflict with the tags and the folder name
    // taken together.
    const auto passesArtistTest = [&](const SearchHit &hit) {
        return artistAlike(hit) && !wordsConflict(id.sentence, hit.artist, hit.title);
    };
    // An artist named nowhere near the folder and unlike the one it names: a record of another
    // performer, whatever its titles share (the composer's works often do).
    const auto artistRejected = [&](const SearchHit &hit) {
        if (!artistUsable || artistAlike(hit))
            return false;
        // Folded names under four characters turn up in a path by chance, so finding one there
        // does not count in its favour.
        const QString folded = foldName(hit.artist);
        return folded.size() < 4 || !reading.nearPathText.contains(folded);
    };

    // Each hit is judged once, as it comes. Without track names to bear witness and without a disc
    // medium to rank by, the first strong hit that passes the artist test is the answer whatever
    // later probes find, since they only add hits after it: the probes left are not asked.
    QList<Judged> judged;
    const bool firstPassDecides = id.names.isEmpty() && !isDiscMedium(id.kind) && artistUsable;
    qsizetype decided = -1;
    // Judges only the hits added since the last call, so the list may grow but must not be
    // reordered: judged and hits share their indices to the end. Returning true tells the search
    // to stop.
    const auto judgeNew = [&](const QList<SearchHit> &hits) {
        for (qsizetype i = judged.size(); i < hits.size(); ++i) {
            Judged j;
            j.verdict = scoreHit(hits.at(i), reading, id.trackCount, &j.reason, &j.strongTitle, &j.outerPath);
            judged.append(j);
            if (firstPassDecides && j.verdict == 2) {
                // The outcome is kept so that the artist test need not run again when the strong
                // hits are sorted out below.
                judged.last().passes = passesArtistTest(hits.at(i)) ? 1 : 0;
                if (judged.last().passes == 1) {
                    decided = i;
                    return true;
                }
            }
        }
        return false;
    };
    QByteArray complete;
    QList<SearchHit> hits = id.matcher.searchProbesUntil(QStringLiteral("ftx"), probes, 400, 0, &complete, judgeNew);
    if (decided >= 0)
        return nameAgrees(id, hits.at(decided));
    if (id.trackCount >= 1) {
        // Probes that hit their limit may have missed the release: ask again for its track count.
        QStringList again;
        // Only the first three probes are asked again. A probe with no entry in complete was not
        // reached and counts as cut short.
        for (qsizetype i = 0; i < std::min<qsizetype>(3, probes.size()); ++i) {
            if (i >= complete.size() || complete.at(i) == 0)
                again.append(probes.at(i));
        }
        if (!again.isEmpty()) {
            QSet<qint64> seen;
            for (const SearchHit &hit : std::as_const(hits))
                seen.insert(hit.rowId);
            // An SACD release may list its tracks once for each layer, so a folder of 10 is also
            // looked for as 20 and 30.
            const int layers = id.kind == MediumSacd ? 3 : 1;
            for (int k = 1; k <= layers; ++k) {
                for (const SearchHit &hit : id.matcher.searchProbes(QStringLiteral("ftx"), again, 60, id.trackCount * k)) {
                    // The repeated probes find many of the same rows. Only new ones are appended,
                    // since a double would be judged and counted twice.
                    if (!seen.contains(hit.rowId)) {
                        seen.insert(hit.rowId);
                        hits.append(hit);
                    }
                }
            }
        }
    }
    // The hits found by asking again have no verdict yet, and the loop below reads judged for
    // every hit.
    judgeNew(hits);
    if (decided >= 0)
        return nameAgrees(id, hits.at(decided));

    QList<SearchHit> strong;
    QList<int> strongPasses;
    QList<SearchHit> others;
    QSet<qint64> outerOnly;
    SearchHit possible;
    bool hasPossible = false;
    QString possibleReason;
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const SearchHit &hit = hits.at(i);
        const Judged &j = judged.at(i);
        if (j.verdict == 2) {
            strong.append(hit);
            strongPasses.append(j.passes);
            if (j.outerPath)
                outerOnly.insert(hit.rowId);
        } else if (j.verdict == 1 && !hasPossible) {
            // Only the first possible hit is kept. Later ones can still reach the others if their
            // title is strong.
            possible = hit;
            hasPossible = true;
            possibleReason = j.reason;
        } else if (j.strongTitle && others.size() < 60) {
            others.append(hit);
        }
    }

    // Both a decision and a rejection end the guess here: names alone do not bring back a release
    // whose tracks disagree.
    if (!id.names.isEmpty()) {
        const Witness witness = trackNameWitness(id, t, strong, hasPossible ? &possible : nullptr, others, artistRejected);
        if (witness != Witness::Undecided)
            return;
    }

    if (strong.isEmpty()) {
        // A possible hit never replaces an answer that an earlier step or guess has left.
        if (hasPossible && id.result.certainty == 0)
            matchFromHit(id.result, possible, 1, possibleReason);
        return;
    }

    QList<SearchHit> passed;
    for (qsizetype i = 0; i < strong.size(); ++i) {
        // -1 means the artist test has not been asked for this hit, so it is asked now. Without a
        // usable artist nothing passes.
        const int known = strongPasses.at(i);
        if (artistUsable && (known >= 0 ? known == 1 : passesArtistTest(strong.at(i))))
            passed.append(strong.at(i));
    }
    // The list must not be empty. Only a disc medium gives a reason to rank the hits; otherwise
    // the first one found is taken.
    const auto best = [&id](const QList<SearchHit> &list) {
        return isDiscMedium(id.kind) && list.size() > 1 ? id.matcher.bestHit(list, id.trackCount, id.kind) : list.first();
    };
    if (!passed.isEmpty())
        return nameAgrees(id, best(passed));
    const SearchHit chosen = best(strong);
    if (!fromTags) {
        matchFromHit(id.result, chosen, 1, QStringLiteral("from the folder"));
        return;
    }
    // From here on the artist has confirmed nothing, so the title must stand alone. Strong hits by
    // three different artists give certainty 1 with "2 others match as well"; full certainty needs
    // a single artist, a title that is not the artist's name and evidence beyond the outer path.
    QSet<QString> artists;
    for (const SearchHit &hit : std::as_const(strong))
        artists.insert(foldName(hit.artist));
    if (artists.size() >= 2)
        matchFromHit(id.result, chosen, 1, QStringLiteral("%1 others match as well").arg(artists.size() - 1));
    else if (isSelfTitled(chosen.artist, chosen.title))
        matchFromHit(id.result, chosen, 1, QStringLiteral("only one match, and it is titled with the artist's own name"));
    else if (outerOnly.contains(chosen.rowId))
        matchFromHit(id.result, chosen, 1, QStringLiteral("only one match, and only the folder path says so"));
    else
        matchFromHit(id.result, chosen, 2, QStringLiteral("only one match"));
}

// Gives 0 when there are no variants, which fails the thresholds it is compared with.
double bestLikeness(const QStringList &variants, const QString &romanised)
{
    double best = 0;
    for (const QString &v : variants)
        best = std::max(best, nameSimilarity(v, romanised));
    return best;
}

// Searches by romanised spellings and compares in the same writing. It probes with the first three
// guesses, but measures the hits against the title and artist tags only.
void nonLatinStep(Identification &id, const QList<QPair<QString, QString>> &guesses, const ScriptSet &scripts)
{
    QStringList probes;
    for (qsizetype g = 0; g < std::min<qsizetype>(3, guesses.size()); ++g) {
        const QString t = cleanTitle(guesses.at(g).first);
        const QString a = stripVariousPrefix(guesses.at(g).second);
        if (scriptOf(t) != 0 && scriptOf(a) != 0)
            continue;
        for (const QString &text : {t, a, a + QLatin1Char(' ') + t}) {
            for (const QString &variant : spellingVariants(text, scripts)) {
                // Variants of five characters or fewer would find too much. Just the first twelve
                // probes are asked.
                if (variant.size() > 5 && !probes.contains(variant))
                    probes.append(variant);
            }
        }
    }
    if (probes.isEmpty())
        return;
    const QList<SearchHit> hits = id.matcher.searchProbes(QStringLiteral("ftg"), probes.mid(0, 12), 200);

    const QString ft = cleanTitle(id.title);
    const QString fa = stripVariousPrefix(id.artist);
    const bool placeholder = isPlaceholderArtist(fa);
    const QStringList titleVariants = spellingVariants(ft, scripts);
    const QStringList artistVariants = spellingVariants(fa, scripts);
    const QStringList jointVariants = spellingVariants(fa + QLatin1Char(' ') + ft, scripts);
    const WordSet artistWords = significantWords(fa);
    const int c = id.trackCount;
    for (const SearchHit &hit : hits) {
        const double T = bestLikeness(titleVariants, romanise(hit.title));
        const QString hitArtist = romanise(hit.artist);
        // A placeholder artist cannot be compared, so it scores full marks here, and the cases
        // below ask for a better title and a matching track count instead.
        const double A = placeholder ? 1.0 : bestLikeness(artistVariants, hitArtist);
        const double C = bestLikeness(jointVariants, romanise(hit.artist + QLatin1Char(' ') + hit.title));
        const int h = hit.trackCount;
        bool K = false;
        bool P = true;
        // K holds when the counts differ by at most one. P fails only for folders of 8 tracks or
        // more when one count exceeds three times the other: 12 against 36 passes, 12 against 37
        // does not. With an unknown count K stays false and P true.
        if (c > 0 && h > 0) {
            K = std::abs(h - c) <= 1;
            if (c >= 8)
                P = 3 * std::min(c, h) >= std::max(c, h);
        }

        enum { Dropped, Weak, Accepted } outcome = Weak;
        QString reason;
        // The first case that holds decides, so the order matters. Artist and title compared as
        // one text come first, because that still works where the two are divided differently
        // between the fields.
        if (C >= 0.8) {
            outcome = Accepted;
            reason = QStringLiteral("common writing · together %1").arg(twoDecimals(C));
        } else if (T < 0.62) {
            outcome = Dropped;
        } else if (placeholder && !(K && T >= 0.9)) {
            // Without an artist only a nearly equal title and the same number of tracks, give or
            // take one, are enough.
            outcome = Dropped;
        } else if (!placeholder && A < 0.55 && T < 0.9) {
            outcome = Dropped;
        } else if (!placeholder && A < 0.55) {
            // A very good title by another artist remains weak, so it can be a possible answer but
            // not a sure one.
            reason = QStringLiteral("common writing · title %1, other name").arg(twoDecimals(T));
        } else if ((T >= 0.85 && A >= 0.8) || (T >= 0.95 && A >= 0.6)) {
            outcome = Accepted;
            reason = QStringLiteral("common writing · %1/%2").arg(twoDecimals(T), twoDecimals(A));
        } else if (K && (T >= 0.75 || A >= 0.9) && (shareAWord(significantWords(hitArtist), artistWords) || A >= 0.8)) {
            // With the track count agreeing, a lower likeness of title is enough, provided that
            // the artist shares a word or is close as well.
            outcome = Accepted;
            reason = QStringLiteral("common writing · same track count");
        } else {
            reason = QStringLiteral("common writing · %1/%2").arg(twoDecimals(T), twoDecimals(A));
        }

        // The first accepted hit ends the search. One whose track count is far off falls through
        // and can still serve as a possible answer.
        if (outcome == Accepted && P) {
            matchFromHit(id.result, hit, 2, reason);
            return;
        }
        if (outcome != Dropped && id.result.certainty == 0)
            matchFromHit(id.result, hit, 1, reason);
    }
}

} // namespace

// Runs from disc id, barcode and catalogue number through lengths and names to romanised names and
// box shape. Each step returns at once when it reaches certainty 2, so moving a step changes which
// evidence wins. Keys that are empty are skipped.
Match Matcher::identify(const QString &folderPath, const QString &title, const QString &artist, int trackCount,
                        const QString &barcode, const QString &catalogueNumber, const QString &discId,
                        const Durations &durations, int mediumKind) const
{
    IoStep whole("identify (όλο)");
    if (!isOpen())
        return {};
    // The last four fields start empty: track names, their words, the sentence and the result.
    Identification id{*this, folderPath, title, artist, trackCount, mediumKind, durations, {}, {}, {}, {}};

    if (!discId.isEmpty()) {
        IoStep step("κανόνας: disc id");
        id.result = releaseByDiscId(discId);
        if (id.result.certainty == 2)
            return id.result;
    }
    if (!barcode.isEmpty()) {
        IoStep step("κανόνας: barcode");
        id.result = identifyByBarcode(barcode, trackCount, artist, mediumKind);
        if (id.result.certainty == 2)
            return id.result;
    }
    if (!catalogueNumber.isEmpty()) {
        IoStep step("κανόνας: κατάλογος");
        id.result = identifyByCatalogueNumber(catalogueNumber, trackCount, artist, mediumKind);
        if (id.result.certainty == 2)
            return id.result;
    }
    {
        IoStep step("ονόματα κομματιών (φάκελος)");
        // The folder is read from disk only now, when the exact keys have not settled the matter.
        id.names = folderTrackNames(folderPath);
        id.folderWords = foldedWordSetOfNames(id.names);
    }
    Match lengths;
    // At least four tracks are needed; fewer lengths fit too many records.
    if (durations.size() > 3) {
        lengths = identifyByDurations(durations, 15, mediumKind);
        // Whether the folder's track names agree with the answer's titles: read once, asked twice.
        int agreement = -1;
        // Reading the track list costs a question, so it is put off until needed. -1 means not
        // asked yet. A folder without track names cannot agree.
        const auto trackListAgrees = [&]() {
            if (agreement < 0)
                agreement = !id.names.isEmpty()
                                && trackWordsAgreement(id.folderWords,
                                                       trackList(lengths.mbid).titles.join(QStringLiteral(" | "))) == 2;
            return agreement == 1;
        };
        // Lengths that fit only in another order are weak evidence, so they are dropped unless the
        // titles confirm them.
        if (lengths.anotherOrder && !trackListAgrees())
            lengths = Match();
        if (lengths.certainty == 2) {
            // Six or more tracks, each within 5 s, outweigh whatever the tags say.
            if (durations.size() > 5 && lengths.largestDifference <= 5)
                return lengths;
            // With fewer tracks or looser lengths, contradicting names lower the answer to 1
            // unless the track titles back it. It then waits as a fallback for the end.
            if (namesContradict(artist, title, lengths.artist, lengths.title) && !trackListAgrees()) {
                lengths.certainty = 1;
                lengths.reason += QStringLiteral(", but the names say another record");
            }
            if (lengths.certainty == 2)
                return lengths;
        }
    }

    IoStep names("κανόνας: ονόματα (ως το τέλος)");
    id.sentence = artist + QLatin1Char(' ') + title + QLatin1Char(' ') + QFileInfo(folderPath).fileName();
    const QList<QPair<QString, QString>> guesses = titleArtistGuesses(folderPath, title, artist);
    // A possible answer does not stop the loop, because a later guess may still find a sure one.
    for (const auto &guess : guesses) {
        if (id.result.certainty == 2)
            break;
        readGuess(id, guess.first, guess.second);
    }
    if (id.result.certainty == 2)
        return id.result;
    if (!d->spellingScripts.isEmpty()) {
        nonLatinStep(id, guesses, d->spellingScripts);
        if (id.result.certainty == 2)
            return id.result;
    }
    if (durations.size() > 3) {
        // Path, title and artist are passed as one text next to the lengths. Only a sure answer is
        // used; a weaker one is dropped in favour of what the names found.
        const Match box = identifyByBoxShape(durations, folderPath + QLatin1Char(' ') + title + QLatin1Char(' ') + artist);
        if (box.certainty == 2)
            return box;
    }
    // The lowered answer from the lengths is used only when the names found nothing at all.
    if (id.result.certainty == 0 && lengths.certainty == 1)
        return lengths;
    return id.result;
}

// True only for a clear lead: better in something and worse in nothing that both editions know. It
// can be false in both directions, so false does not mean the other edition is better.
bool EditionFit::clearlyBetterThan(const EditionFit &other) const
{
    if (!valid || !other.valid)
        return false;
    int wins = 0;
    int losses = 0;
    // Smaller is better, and a negative value is unknown and not weighed. With the margin of 2
    // used for lengths, 3 s against 5 s is a tie and 3 s against 6 s is a win.
    const auto weigh = [&](int a, int b, int margin) {
        if (a < 0 || b < 0)
            return;
        if (a + margin < b)
            ++wins;
        else if (a > b + margin)
            ++losses;
    };
    weigh(mediumFit, other.mediumFit, 0);
    weigh(trackDifference, other.trackDifference, 0);
    weigh(lengthDifference, other.lengthDifference, 2);
    // For names a larger share is better. A lead of more than 0.05 is enough by itself as long as
    // nothing else was lost, and being behind by as much rules the edition out whatever else it
    // wins.
    if (namesShare >= 0 && other.namesShare >= 0) {
        if (namesShare > other.namesShare + 0.05)
            return losses == 0;
        if (other.namesShare > namesShare + 0.05)
            return false;
    }
    return wins >= 1 && losses == 0;
}

// Measures the folder against the edition as a whole and against each of its parts, and keeps the
// closest. The folder may be just one disc of a set or one layer of an SACD. The result is valid
// only if the edition was found.
EditionFit Matcher::editionFit(const QString &mbid, const QString &folderPath, int folderTrackCount,
                               const Durations &durations, int mediumKind) const
{
    EditionFit fit;
    if (!isOpen() || mbid.isEmpty())
        return fit;
    QSqlQuery q(database());
    if (!prepareOrWarn(q, QStringLiteral("select id, ntracks, formats from release where gid = ?"), "how well an edition fits"))
        return fit;
    q.bindValue(0, mbidBlob(mbid));
    if (!askPrepared(q) || !q.next())
        return fit;
    const int editionTracks = q.value(1).toInt();
    const QString formats = q.value(2).toString();
    q.finish();
    fit.valid = true;
    fit.mediumFit = int(mediumFit(mediumKind, formats));

    const TrackList list = trackList(mbid);
    const int t = folderTrackCount;
    if (t >= 1) {
        // Each part is a first track and a number of tracks, beginning with the whole edition.
        // discEnds holds running totals: ends of 10 and 22 add the parts 0 with 10 tracks and 10
        // with 12.
        QList<QPair<int, int>> parts{{0, editionTracks}};
        if (list.discEnds.size() >= 2) {
            int start = 0;
            for (int end : list.discEnds) {
                parts.append({start, end - start});
                start = end;
            }
        }
        // An edition with exactly two or three times the folder's tracks may repeat them for each
        // layer, so each repetition is tried as a part: 30 tracks against 10 give parts starting
        // at 0, 10 and 20.
        if (isDiscMedium(mediumKind)) {
            if (editionTracks == 2 * t)
                parts << QPair<int, int>{0, t} << QPair<int, int>{t, t};
            else if (editionTracks == 3 * t)
                parts << QPair<int, int>{0, t} << QPair<int, int>{t, t} << QPair<int, int>{2 * t, t};
        }
        bool taken = false;
        for (const auto &[first, n] : std::as_const(parts)) {
            if (n < 1)
                continue;
            const int difference = std::abs(t - n);
            int largest = -1;
            // Lengths are compared only when the part has as many tracks as the folder and the
            // edition's list reaches that far.
            if (!durations.isEmpty() && durations.size() == n && list.seconds.size() >= first + n) {
                for (int i = 0; i < n; ++i) {
                    const int mine = durations.at(i);
                    const int theirs = list.seconds.at(first + i);
                    // One unknown length makes the whole part unmeasured, because a largest gap
                    // over some of the tracks would look better than it is.
                    if (mine <= 0 || theirs <= 0) {
                        largest = -1;
                        break;
                    }
                    largest = std::max(largest, std::abs(mine - theirs));
                }
            }
            // The smaller difference in track count always wins. At equal difference a part
            // replaces the earlier one only if its lengths are known and closer, or the earlier
            // had none; so a gap of 2 s replaces 9 s or -1.
            const bool better = !taken || difference < fit.trackDifference
                                || (difference == fit.trackDifference && largest >= 0
                                    && (fit.lengthDifference == -1 || fit.lengthDifference > largest));
            if (better) {
                fit.trackDifference = difference;
                fit.lengthDifference = largest;
                taken = true;
            }
        }
    }

    const QStringList names = folderTrackNames(folderPath);
    if (!names.isEmpty() && !list.titles.isEmpty()) {
        double share = -1;
        // An answer of 1 means the names allow no verdict, and the share is then left as it was.
        if (trackNamesAgreement(names, list.titles.join(QStringLiteral(" | ")), &share) != 1)
            fit.namesShare = share;
    }
    return fit;
}

} // namespace velmora::mb
