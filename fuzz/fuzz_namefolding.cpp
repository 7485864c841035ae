// The matcher's name tools over any bytes: folding, scripts, spellings, cleaners, words, likeness
// and the checks that weigh a folder's names against a release's.
#include "fuzzsupport.h"
#include "records/namechecks.h"
#include "records/namefolding.h"
#include "records/namesimilarity.h"
#include "records/significantwords.h"

#include <QtCore/QStringList>

using namespace velmora::mb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the spelling scripts; the rest is up to four names split at U+001F.
    ScriptSet scripts;
    for (int script = 0; script < 5; ++script) {
        if (data[0] & (1 << script))
            scripts.insert(script);
    }
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QStringList parts = QString::fromUtf8(bytes).split(QChar(0x1F));
    while (parts.size() < 4)
        parts << QString();
    const QString &a = parts[0];
    const QString &b = parts[1];
    const QString &c = parts[2];
    const QString &d = parts[3];

    foldName(a);
    scriptOf(a);
    romanise(a);
    spellingVariants(a, scripts);
    scriptsOfNames(parts, 1);
    scriptsOfLanguageTags(parts);
    keptSpellingScripts(scripts);
    isPlaceholderArtist(a);
    isCompilationArtist(a);
    stripVariousPrefix(a);
    cleanTitle(a);
    isSelfTitled(a, b);
    RomanisedReleaseTally tally;
    tally.add(1, a, b);
    tally.digest();

    const WordSet words = foldedWordSetOfNames(parts);
    significantWords(a);
    workTitleWords(foldName(a));
    longestFirst(a, b);
    const QString fa = foldName(a);
    const QString fb = foldName(b);
    const double likeness = foldedSimilarity(fa, fb);
    if (!(likeness >= 0 && likeness <= 1))
        qFatal("likeness out of range");
    nameSimilarity(a, b);

    wordsConflict(a, b, c);
    namesUnrelated(a, b);
    namesContradict(a, b, c, d);
    parseSameLengthsReason(a, b, c, d, a);
    sameNameAcrossScripts(a, b, scripts);
    alphabetOfWords(words);
    double share = 0;
    trackWordsAgreement(words, b, &share);
    trackNamesAgreement(parts, c, &share);
    return 0;
}
