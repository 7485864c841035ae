// Names as the matcher compares them: folded, told by script, romanised, given the Latin
// spellings a Greek or Cyrillic name may stand under, and cleaned of the clutter that folder and
// tag texts carry (various-artists words, edition words, years, stray dashes).
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QCryptographicHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

// Script codes: 0 Latin or none, 1 Greek, 2 Cyrillic, 3 Hebrew, 4 Arabic.
using ScriptSet = QSet<int>;

// The fold for matching: lower-case letter and number runs separated by single blanks.
QString foldName(const QString &text);
// The first Greek, Cyrillic, Hebrew or Arabic character decides; 0 when there is none.
int scriptOf(const QString &text);
// Written in Latin letters with the tables of the first non-Latin script met; repeats squeezed.
QString romanise(const QString &text);

// The set as a mask: bit 2 to the power of each member (its low five bits).
int scriptMaskOf(const ScriptSet &scripts);
// A non-Latin name's one romanised form; for a Latin name, the spellings it could have as a
// romanised Greek (1 in the set) or Cyrillic (2) name.
QStringList spellingVariants(const QString &name, const ScriptSet &scripts);
// The scripts 1 to 4 that occur in at least the minimum number of the names.
ScriptSet scriptsOfNames(const QStringList &names, int minimum);
// The scripts of language tags or locale names ("el-GR", "ru_RU", "uk").
ScriptSet scriptsOfLanguageTags(const QStringList &tags);
// The scripts of the desktop's interface languages and the system locale.
ScriptSet scriptsOfUiLanguages();
// {1, 2}: the scripts that get a romanised matching key.
ScriptSet romanisedScriptSet();
// What a matcher keeps of a wanted set of spelling scripts: Greek and Cyrillic only.
ScriptSet keptSpellingScripts(const ScriptSet &scripts);

// Empty after trimming, or a whole name such as "va", "unknown", "cd 2", a web address, a number.
bool isPlaceholderArtist(const QString &artist);
// Exactly "various artist(s)", "va" or "soundtrack", any case.
bool isCompilationArtist(const QString &artist);
// The artist without a leading "VA - " or "V.A. – ".
QString stripVariousPrefix(const QString &artist);
// An album title without a leading year, edition, disc and format words and stray dashes.
QString cleanTitle(const QString &title);
// A candidate whose title is its own artist's name.
bool isSelfTitled(const QString &artist, const QString &title);

// Counts releases whose artist or title gets a romanised key, and digests their row ids (SHA-256
// over each id as 64-bit little-endian), in the order they are added.
class RomanisedReleaseTally
{
public:
    RomanisedReleaseTally();
    void add(qint64 id, const QString &artist, const QString &title);
    int count() const { return m_count; }
    // Lower-case hexadecimal; the digest of nothing when no release counted.
    QString digest() const;

private:
    QCryptographicHash m_hash;
    int m_count = 0;
};

} // namespace velmora::mb
