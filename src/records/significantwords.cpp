/*
 * Cuts names and titles into sets of words that can be compared. significantWords folds a name and
 * then drops short words, numbers and generic music terms, while work titles must arrive already
 * folded and are cut into runs of letters instead. The two stop lists are built at first use and
 * only read afterwards. The results are unordered sets without duplicates; longestFirst gives a
 * repeatable order when they are sorted.
 */
#include "records/significantwords.h"

#include "records/namefolding.h"

#include "common/textfold.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace velmora::mb {
namespace {

bool isDecimalDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u >= '0' && u <= '9';
    // A digit outside the basic plane arrives as two surrogates, neither of which has this
    // category, so it does not count as a digit.
    return c.category() == QChar::Number_DecimalDigit;
}

WordSet setOf(std::initializer_list<const char *> words)
{
    WordSet set;
    for (const char *word : words)
        set.insert(QString::fromLatin1(word));
    return set;
}

} // namespace

const WordSet &nameStopWords()
{
    // Lookups compare exact text, so a new entry must be spelled the way folded words are, and in
    // characters that setOf can decode as Latin-1.
    static const WordSet words = setOf({
        "orchestra", "symphony", "symphonie", "philharmonic", "philharmonia", "orchestre", "quartet",
        "quintet", "quartett", "kvartet", "kvartett", "kvintet", "orkestr", "orkester", "orkestra",
        "simfonicheskii", "filarmonicheskii", "trio", "chamber", "kammerorchester", "ensemble", "choir",
        "chorus", "chorale", "coro", "band", "singers", "players", "conductor", "the", "and", "of",
        "with", "sir", "dame", "piano", "violin", "records", "recordings", "various", "artists",
        "concerto", "sonata", "suite", "works", "complete", "edition",
    });
    return words;
}

const WordSet &workTitleStopWords()
{
    static const WordSet words = setOf({
        "in", "no", "nr", "num", "number", "op", "major", "minor", "dur", "moll", "and", "the", "for",
        "of", "de", "la", "le", "du", "des", "di", "del", "et", "und", "from", "version",
    });
    return words;
}

WordSet foldedWordSet(const QString &name)
{
    const QByteArray utf8 = name.toUtf8();
    WordSet words;
    for (const std::string &word : textfold::foldedWords(std::string_view(utf8.constData(), size_t(utf8.size()))))
        words.insert(QString::fromUtf8(word.data(), qsizetype(word.size())));
    return words;
}

WordSet foldedWordSetOfNames(const QStringList &names)
{
    WordSet words;
    for (const QString &name : names)
        words.unite(foldedWordSet(name));
    return words;
}

WordSet significantWordsOfFolded(const QString &folded)
{
    WordSet words;
    const auto &stop = nameStopWords();
    for (const QString &word : folded.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // "berlin philharmonic 1962" keeps only "berlin": the second word is a stop word and the
        // third is all digits.
        if (word.size() <= 3 || stop.contains(word))
            continue;
        if (std::all_of(word.begin(), word.end(), isDecimalDigit))
            continue;
        words.insert(word);
    }
    return words;
}

WordSet significantWords(const QString &name)
{
    return significantWordsOfFolded(foldName(name));
}

WordSet workTitleWords(const QString &foldedTitle)
{
    // Digits and punctuation end a run: "sonata no 14 in c minor" leaves "sonata", and "bwv1004"
    // leaves "bwv".
    static const QRegularExpression run(QStringLiteral("[a-z\\x{0370}-\\x{03ff}\\x{0400}-\\x{04ff}]+"));
    WordSet words;
    const auto &stop = workTitleStopWords();
    for (auto it = run.globalMatch(foldedTitle); it.hasNext();) {
        const QString word = it.next().captured(0);
        if (word.size() > 2 && !stop.contains(word))
            words.insert(word);
    }
    return words;
}

bool longestFirst(const QString &a, const QString &b)
{
    // Ties must be broken by content, since the iteration order of a QSet is not fixed.
    if (a.size() != b.size())
        return a.size() > b.size();
    return a < b;
}

} // namespace velmora::mb
