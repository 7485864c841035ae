/*
 * Weighs a folder's names and track words against those of a candidate release, leaning towards no
 * objection when the evidence is thin. The name checks combine sets of significant words with a
 * similarity score and, where scripts may differ, repeat the comparison on romanised text. The
 * track check turns both sides into word sets and grades their overlap in three steps, and
 * undecided is also its answer for too few words or different alphabets.
 */
#include "records/namechecks.h"

#include "records/namesimilarity.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace velmora::mb {

// Both sides must have something of their own. With a {miles, davis} and b {davis}, b adds nothing
// and the answer is false; with b {coltrane} and c {miles}, davis is left over in a and the answer
// is true.
bool wordsConflict(const QString &a, const QString &b, const QString &c)
{
    const WordSet wa = significantWords(a);
    const WordSet wb = significantWords(b);
    const WordSet wc = significantWords(c);
    if (WordSet(wb).subtract(wa).isEmpty())
        return false;
    return !WordSet(wa).subtract(wb).subtract(wc).isEmpty();
}

bool namesUnrelated(const QString &a, const QString &b)
{
    // An empty name or a compilation credit says nothing about the artist, so it never counts as
    // unrelated.
    if (a.isEmpty() || b.isEmpty() || isCompilationArtist(a) || isCompilationArtist(b))
        return false;
    if (significantWords(a).intersects(significantWords(b)))
        return false;
    return nameSimilarity(a, b) < 0.55;
}

bool namesContradict(const QString &folderArtist, const QString &folderTitle,
                     const QString &matchArtist, const QString &matchTitle)
{
    if (folderArtist.trimmed().isEmpty() || folderTitle.trimmed().isEmpty() || isPlaceholderArtist(folderArtist))
        return false;
    // The folder's artist named in the candidate's title, as on a tribute or a split release.
    if (significantWords(folderArtist).intersects(significantWords(matchTitle)))
        return false;
    if (!wordsConflict(folderArtist + QLatin1Char(' ') + folderTitle, matchArtist, matchTitle))
        return false;
    // Clashing words alone aren't enough: titles that score 0.5 or more are taken as variants of
    // each other.
    if (nameSimilarity(folderTitle, matchTitle) >= 0.5)
        return false;
    // Names that differ only in script do not contradict.
    const QString ra = romanise(folderArtist);
    const QString rt = romanise(folderTitle);
    const QString rma = romanise(matchArtist);
    const QString rmt = romanise(matchTitle);
    // The conflict has to survive romanising in both parts, words and title score; if either one
    // dissolves, the names don't contradict.
    return wordsConflict(ra + QLatin1Char(' ') + rt, rma, rmt) && nameSimilarity(rt, rmt) < 0.5;
}

bool parseSameLengthsReason(const QString &reason, const QString &folderArtist, const QString &folderTitle,
                            const QString &matchArtist, const QString &matchTitle)
{
    static const QRegularExpression lengthsReason(
        QStringLiteral("^same lengths(?: in another order)?, (\\d+) tracks within (\\d+) s"));
    const QRegularExpressionMatch m = lengthsReason.match(reason);
    if (!m.hasMatch())
        return false;
    const qint64 tracks = m.captured(1).toLongLong();
    const qint64 seconds = m.captured(2).toLongLong();
    // Six or more tracks within five seconds stand whatever the names say.
    if (tracks > 5 && seconds < 6)
        return false;
    return namesContradict(folderArtist, folderTitle, matchArtist, matchTitle);
}

bool sameNameAcrossScripts(const QString &a, const QString &b, const ScriptSet &scripts)
{
    static const QRegularExpression yearPrefix(QStringLiteral("^\\s*(19|20)\\d{2}\\s*[-\\x{2013}\\x{2014}.]\\s*"));
    if (a.trimmed().isEmpty() || b.trimmed().isEmpty())
        return false;
    // Only a year followed by a dash or a dot is cut, so "1975 - Title" loses it but a title that
    // is just "1984" stays whole.
    const QString withoutYear = QString(a).remove(yearPrefix);
    const QString fa = foldName(withoutYear);
    const QString fb = foldName(b);
    if (fa.isEmpty() || fb.isEmpty())
        return false;
    if (fa == fb)
        return true;
    const int sa = scriptOf(withoutYear);
    const int sb = scriptOf(b);
    // Names in one script that fold differently are different names. Past the next check exactly
    // one side has script 0, the one treated as Latin; two different non-Latin scripts aren't
    // compared.
    if (sa == sb)
        return false;
    if (sa != 0 && sb != 0)
        return false;
    const QString &latin = sa == 0 ? withoutYear : b;
    const QString &other = sa == 0 ? b : withoutYear;
    const QString romanised = romanise(other);
    if (romanised.isEmpty())
        return false;
    // One close variant is enough, since a name can be romanised in several customary ways.
    for (const QString &variant : spellingVariants(latin, scripts)) {
        if (nameSimilarity(variant, romanised) >= 0.9)
            return true;
    }
    return false;
}

// Counts only lowercase a to z and lowercase Greek letters, so the words should come in folded;
// Cyrillic words count for neither and end as "?".
QString alphabetOfWords(const WordSet &words)
{
    qint64 greek = 0;
    qint64 latin = 0;
    for (const QString &word : words) {
        for (const QChar c : word) {
            const char16_t u = c.unicode();
            if (u >= 0x03B1 && u <= 0x03CE)
                ++greek;
            else if (u >= 'a' && u <= 'z')
                ++latin;
        }
    }
    if (greek + latin <= 7)
        return QStringLiteral("?");
    // One alphabet must outnumber the other more than three to one. Greek 10 and Latin 3 give "gr"
    // (9 < 10), Greek 5 and Latin 15 give "mix" (15 >= 15), Greek 4 and Latin 15 give "lat".
    if (3 * latin < greek)
        return QStringLiteral("gr");
    if (3 * greek >= latin)
        return QStringLiteral("mix");
    return QStringLiteral("lat");
}

int trackWordsAgreement(const WordSet &folderWords, const QString &titles, double *share)
{
    if (share)
        *share = -1;
    const WordSet titleWords = foldedWordSet(QString(titles).replace(QStringLiteral(" | "), QStringLiteral(" ")));
    // Each side needs at least six different words, which also keeps the division below away from
    // zero.
    if (folderWords.size() <= 5 || titleWords.size() <= 5)
        return WordsUndecided;
    const QString folderAlphabet = alphabetOfWords(folderWords);
    const QString titleAlphabet = alphabetOfWords(titleWords);
    const auto decided = [](const QString &alphabet) {
        return alphabet != QLatin1String("?") && alphabet != QLatin1String("mix");
    };
    // Words in two different alphabets are not compared.
    if (folderAlphabet != titleAlphabet && decided(folderAlphabet) && decided(titleAlphabet))
        return WordsUndecided;
    // Dividing by the smaller set keeps a long list from lowering the score. With 10 and 20 words,
    // 6 in common give 0.6 and agree, 2 give 0.2 and stay undecided, 1 gives 0.1 and disagrees.
    const double shared = double(WordSet(folderWords).intersect(titleWords).size())
                          / double(std::min(folderWords.size(), titleWords.size()));
    if (share)
        *share = shared;
    if (shared >= 0.55)
        return WordsAgree;
    return shared > 0.18 ? WordsUndecided : WordsDisagree;
}

int trackNamesAgreement(const QStringList &folderTrackNames, const QString &titles, double *share)
{
    return trackWordsAgreement(foldedWordSetOfNames(folderTrackNames), titles, share);
}

} // namespace velmora::mb
