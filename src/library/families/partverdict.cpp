/*
 * Works out which medium of a release a folder holds, from track lengths in classifyPart() or from
 * titles in partByTitles(). Both rely on mediumEnds, the running track count at the end of each
 * medium, and mediumStart() turns it into ranges. classifyPart() goes from strong evidence to weak
 * and returns at the first test that settles it, with the reason in why. Mediums count from 1, and
 * first = last = 0 stands for the whole release.
 */
#include "partverdict.h"

#include "titlefold.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <cstdlib>

namespace velmora::family {

namespace {

bool looseFit(const QList<int> &folder, const QList<int> &release, int index, int count)
{
    return lengthsFit(folder, release, index, count, 15, 5.0);
}

// With no track off by more than 2 seconds the mean cannot exceed 2 either, so the first limit
// decides.
bool tightFit(const QList<int> &folder, const QList<int> &release, int index, int count)
{
    return lengthsFit(folder, release, index, count, 2, 2.0);
}

// With ends 10 and 22, medium 1 starts at index 0 and medium 2 at index 10.
int mediumStart(const QList<int> &mediumEnds, int medium)
{
    return medium <= 1 ? 0 : mediumEnds.at(medium - 2);
}

bool namedAsLayer(const QString &formatName)
{
    static const QRegularExpression layer(QStringLiteral("layer|side|channel"),
                                          QRegularExpression::CaseInsensitiveOption);
    return layer.match(formatName).hasMatch();
}

// Folded as title keys are, which squeeze repeated letters: "allegro" is looked up as "alegro".
const QSet<QString> &movementWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> folded;
        for (const char *word :
             {"allegro", "adagio", "andante", "presto", "largo", "moderato", "vivace", "menuetto", "scherzo", "finale",
              "rondo", "allegretto", "lento", "andantino", "larghetto", "grave", "minuet", "intermezzo"})
            folded.insert(foldTrackTitle(QString::fromLatin1(word)));
        return folded;
    }();
    return words;
}

} // namespace

// Both limits must hold. Differences of 10, 4 and 0 have a mean of 4.67 and pass 15 and 5.0, while
// 10 and 9 fail on the mean of 9.5.
bool lengthsFit(const QList<int> &folder, const QList<int> &release, int index, int count, int largest,
                double meanLimit)
{
    if (folder.isEmpty() || folder.size() != count || index < 0 || release.size() < index + count)
        return false;
    qint64 sum = 0;
    int worst = 0;
    for (int i = 0; i < count; ++i) {
        const int r = release.at(index + i);
        // An unknown release length fails the whole range, since a fit could not be shown for that
        // track.
        if (r <= 0)
            return false;
        const int difference = std::abs(folder.at(i) - r);
        sum += difference;
        worst = std::max(worst, difference);
    }
    if (worst > largest)
        return false;
    return double(sum) / double(count) <= meanLimit;
}

// The order of the tests must stay: the loose fit of the whole release and the layers come before
// single mediums, and the disc number alone comes last, marked soft.
PartVerdict classifyPart(const QList<int> &folder, const QList<int> &release, const QList<int> &mediumEnds,
                         const QStringList &formatNames, int discNumber)
{
    const int n = int(mediumEnds.size());
    PartVerdict v;
    v.of = n;
    if (n == 0) {
        v.why = QStringLiteral("no-release");
        return v;
    }
    if (n == 1) {
        v.why = QStringLiteral("single-medium");
        // A numbered folder against a one-medium release keeps its number, but softly and with of
        // = 0, as the release gives no count to go with it.
        if (discNumber > 0) {
            v.of = 0;
            v.soft = true;
            v.first = v.last = discNumber;
        } else {
            v.first = v.last = 0;
        }
        return v;
    }
    // The last end must equal the number of release tracks, or the ranges cut from mediumEnds
    // would point at the wrong ones.
    const int total = mediumEnds.last();
    if (total != release.size()) {
        v.why = QStringLiteral("db-shape");
        return v;
    }
    if (looseFit(folder, release, 0, total)) {
        v.first = v.last = 0;
        v.why = QStringLiteral("whole");
        return v;
    }

    // Layers of one disc repeat the same tracks, so the folder fits several mediums at once. It
    // counts as whole only if all the fitting mediums have a layer-like format name. A missing
    // name counts against it.
    int matched = 0;
    bool layered = true;
    for (int i = 1; i <= n; ++i) {
        const int start = mediumStart(mediumEnds, i);
        if (!looseFit(folder, release, start, mediumEnds.at(i - 1) - start))
            continue;
        ++matched;
        if (i - 1 >= formatNames.size() || !namedAsLayer(formatNames.at(i - 1)))
            layered = false;
    }
    if (matched > 1 && layered) {
        v.first = v.last = 0;
        v.why = QStringLiteral("whole-layers");
        return v;
    }

    // The narrow limits are used here to tell mediums of similar length apart.
    QList<int> tight;
    for (int i = 1; i <= n; ++i) {
        const int start = mediumStart(mediumEnds, i);
        if (tightFit(folder, release, start, mediumEnds.at(i - 1) - start))
            tight.append(i);
    }
    if (tight.size() == 1) {
        v.first = v.last = tight.first();
        v.why = QStringLiteral("part");
        return v;
    }
    if (tight.size() > 1) {
        // Several mediums fit equally well, so the disc number may choose, but only among those.
        // Otherwise no medium is named.
        if (tight.contains(discNumber)) {
            v.first = v.last = discNumber;
            v.why = QStringLiteral("part-by-name");
        } else {
            v.why = QStringLiteral("tie");
        }
        return v;
    }
    // Looks for a run of neighbouring mediums in one folder. With ends 10, 22 and 30, a folder of
    // 20 tracks can be mediums 2 to 3, as 30 - 10 = 20.
    const int tracks = int(folder.size());
    for (int s = 1; s < n; ++s) {
        const int o = mediumStart(mediumEnds, s);
        for (int e = s + 1; e <= n; ++e) {
            if (mediumEnds.at(e - 1) - o == tracks && tightFit(folder, release, o, tracks)) {
                v.first = s;
                v.last = e;
                v.why = QStringLiteral("multi-part");
                return v;
            }
        }
    }

    // The count matches but single lengths were too far off, so the totals decide. They may differ
    // by 5 percent: for 3000 seconds, 150 still passes.
    if (tracks > 0 && tracks == release.size()) {
        qint64 folderTotal = 0;
        qint64 releaseTotal = 0;
        bool allTimed = true;
        for (int k = 0; k < tracks; ++k) {
            folderTotal += folder.at(k);
            releaseTotal += release.at(k);
            // One untimed release track would make the total too small to compare.
            allTimed = allTimed && release.at(k) > 0;
        }
        if (allTimed && releaseTotal > 0 && 20 * std::llabs(folderTotal - releaseTotal) <= releaseTotal) {
            v.first = v.last = 0;
            v.why = QStringLiteral("whole-by-count");
            return v;
        }
    }

    if (discNumber <= 0) {
        v.why = QStringLiteral("no-fit");
        return v;
    }
    // Nothing in the lengths supports the number, hence soft. Disc 3 of a two-medium release keeps
    // its number but loses the count.
    v.soft = true;
    v.first = v.last = discNumber;
    if (discNumber <= n) {
        v.why = QStringLiteral("name-only");
    } else {
        v.of = 0;
        v.why = QStringLiteral("name-beyond");
    }
    return v;
}

// Gives a medium only when the titles point clearly to one. Otherwise it returns the default
// verdict, whose why is not set here.
PartVerdict partByTitles(const QStringList &folderTitles, const QStringList &releaseTitles,
                         const QList<int> &mediumEnds)
{
    PartVerdict none;
    const int n = int(mediumEnds.size());
    if (n <= 1 || mediumEnds.last() != releaseTitles.size())
        return none;

    QList<QStringList> kept;
    // Counted on the first word of a title's first key. Of 10 usable titles, 5 movement names are
    // still accepted and 6 are not.
    int movements = 0;
    for (const QString &title : folderTitles) {
        const QStringList keys = trackTitleKeys(title);
        if (keys.isEmpty())
            continue;
        kept.append(keys);
        const QString firstWord = keys.first().section(QLatin1Char(' '), 0, 0);
        if (movementWords().contains(firstWord))
            ++movements;
    }
    // Movement names repeat across every disc of a set and tell the discs nothing.
    if (kept.size() < 3 || 2 * movements > kept.size())
        return none;

    // The share of the folder's usable titles found on each medium. A title with several matching
    // keys counts once, so a score stays within 0 and 1.
    QList<double> scores;
    for (int m = 1; m <= n; ++m) {
        QSet<QString> keys;
        for (int k = mediumStart(mediumEnds, m); k < mediumEnds.at(m - 1) && k < releaseTitles.size(); ++k) {
            for (const QString &key : trackTitleKeys(releaseTitles.at(k)))
                keys.insert(key);
        }
        int hits = 0;
        for (const QStringList &titleKeys : std::as_const(kept)) {
            for (const QString &key : titleKeys) {
                if (keys.contains(key)) {
                    ++hits;
                    break;
                }
            }
        }
        scores.append(double(hits) / double(kept.size()));
    }
    int best = 0;
    for (int m = 1; m < n; ++m) {
        // On a tie the earlier medium stays best, but the other one then becomes the runner-up
        // with the same score and the limits below reject both.
        if (scores.at(m) > scores.at(best))
            best = m;
    }
    double runnerUp = 0.0;
    for (int m = 0; m < n; ++m) {
        if (m != best)
            runnerUp = std::max(runnerUp, scores.at(m));
    }
    // With 8 of 10 titles on one medium and 3 of 10 on the next best, 0.8 and 0.3 pass. With 4 of
    // 10 on the next best there is no verdict.
    if (scores.at(best) < 0.7 || runnerUp > 0.3)
        return none;
    PartVerdict v;
    // best is an index from 0, mediums count from 1.
    v.first = v.last = best + 1;
    v.of = n;
    v.why = QStringLiteral("part-by-titles");
    return v;
}

} // namespace velmora::family
