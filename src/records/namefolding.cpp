/*
 * Adapts the byte-based textfold functions to Qt strings and builds the name helpers on top of
 * them. Text goes out as UTF-8, is folded, romanised or classified there, and comes back as a
 * QString or a script number. Scripts travel as small numbers, gathered into sets from names or
 * language tags and packed into a bit mask where textfold expects one. The title and artist
 * helpers clean text with patterns that are compiled once and then shared, and the tally at the
 * end hashes the releases that have a romanised key.
 */
#include "records/namefolding.h"

#include "common/romanise.h"
#include "common/scripts.h"
#include "common/textfold.h"

#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QtEndian>

#include <string>
#include <string_view>

namespace velmora::mb {
namespace {

// The view doesn't copy, so the byte array must outlive it; this is why callers keep the UTF-8 in
// a local variable first.
std::string_view viewOf(const QByteArray &utf8)
{
    return std::string_view(utf8.constData(), size_t(utf8.size()));
}

QString fromStd(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression re(QString::fromLatin1(textfold::variousArtistsPattern()),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &compilationPattern()
{
    static const QRegularExpression re(QStringLiteral("^(various artists?|va|soundtrack)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &variousPrefixPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\s*(va|v\\.a\\.)\\s*[-\\x{2013}]\\s*"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &leadingYearPattern()
{
    static const QRegularExpression re(QStringLiteral("^\\s*(19|20)\\d\\d\\s*[-\\x{2013}\\x{2014}]\\s*"));
    return re;
}

const QRegularExpression &editionPattern()
{
    static const QRegularExpression re(QString::fromLatin1(textfold::editionSuffixPattern()),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &trailingDashPattern()
{
    static const QRegularExpression re(QStringLiteral("\\s*[-\\x{2013}\\x{2014}]\\s*$"));
    return re;
}

// Maps two-letter language codes to the script numbers used as bit positions in the masks.
// Languages not listed add no script.
const QHash<QString, int> &uiLanguageScripts()
{
    static const QHash<QString, int> table = {
        {QStringLiteral("el"), 1},
        {QStringLiteral("ru"), 2}, {QStringLiteral("uk"), 2}, {QStringLiteral("bg"), 2},
        {QStringLiteral("sr"), 2}, {QStringLiteral("mk"), 2}, {QStringLiteral("be"), 2},
        {QStringLiteral("kk"), 2},
        {QStringLiteral("he"), 3}, {QStringLiteral("yi"), 3},
        {QStringLiteral("ar"), 4}, {QStringLiteral("fa"), 4}, {QStringLiteral("ur"), 4},
    };
    return table;
}

} // namespace

QString foldName(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return fromStd(textfold::foldForMatch(viewOf(utf8)));
}

int scriptOf(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return textfold::scriptOf(viewOf(utf8));
}

QString romanise(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return fromStd(textfold::romanise(viewOf(utf8)));
}

int scriptMaskOf(const ScriptSet &scripts)
{
    int mask = 0;
    // Each script sets the bit of its own number, so {1, 2} gives 2 + 4 = 6. The & 31 keeps the
    // shift within the width of an int.
    for (const int script : scripts)
        mask |= 1 << (script & 31);
    return mask;
}

QStringList spellingVariants(const QString &name, const ScriptSet &scripts)
{
    const QByteArray utf8 = name.toUtf8();
    QStringList variants;
    for (const std::string &variant : textfold::romanisedVariants(viewOf(utf8), unsigned(scriptMaskOf(scripts))))
        variants << fromStd(variant);
    return variants;
}

// Counts names, not letters: a name adds at most one to each script it contains, and a script is
// reported once minimum names have it. A minimum of 0 or less reports all four.
ScriptSet scriptsOfNames(const QStringList &names, int minimum)
{
    int counts[5] = {};
    for (const QString &name : names) {
        if (name.isEmpty())
            continue;
        const QByteArray utf8 = name.toUtf8();
        const unsigned mask = textfold::scriptMask(viewOf(utf8));
        for (int script = 1; script <= 4; ++script) {
            if (mask & (1u << script))
                ++counts[script];
        }
    }
    ScriptSet found;
    for (int script = 1; script <= 4; ++script) {
        if (counts[script] >= minimum)
            found.insert(script);
    }
    return found;
}

ScriptSet scriptsOfLanguageTags(const QStringList &tags)
{
    ScriptSet found;
    for (const QString &tag : tags) {
        // A tag of two characters or fewer is looked up as it stands.
        const QString code = (tag.size() > 2 ? tag.left(2) : tag).toLower();
        const auto it = uiLanguageScripts().constFind(code);
        if (it != uiLanguageScripts().constEnd())
            found.insert(it.value());
    }
    return found;
}

ScriptSet scriptsOfUiLanguages()
{
    const QLocale system = QLocale::system();
    QStringList tags = system.uiLanguages();
    // The system's own locale name is added to the interface languages; repeats do no harm because
    // the result is a set.
    tags << system.name();
    return scriptsOfLanguageTags(tags);
}

ScriptSet romanisedScriptSet()
{
    ScriptSet set;
    for (const int script : textfold::romanisedScripts())
        set.insert(script);
    return set;
}

ScriptSet keptSpellingScripts(const ScriptSet &scripts)
{
    // intersect changes the set it is called on, so it works on a copy of the argument.
    return ScriptSet(scripts).intersect(romanisedScriptSet());
}

bool isPlaceholderArtist(const QString &artist)
{
    const QString trimmed = artist.trimmed();
    // An empty artist counts as a placeholder here, whereas isCompilationArtist answers false for
    // it.
    return trimmed.isEmpty() || placeholderPattern().match(trimmed).hasMatch();
}

bool isCompilationArtist(const QString &artist)
{
    const QString trimmed = artist.trimmed();
    return !trimmed.isEmpty() && compilationPattern().match(trimmed).hasMatch();
}

QString stripVariousPrefix(const QString &artist)
{
    QString text = artist;
    // Underscores must become blanks first, because the prefix pattern allows only blanks around
    // the dash: "VA_-_Name" turns into "VA - Name" and then into "Name".
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    text.remove(variousPrefixPattern());
    return text.simplified();
}

QString cleanTitle(const QString &title)
{
    QString text = title;
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    // Needs a dash after the year, so "1975 - Title" is shortened and a title that is only a year
    // is kept.
    text.remove(leadingYearPattern());
    // Each pass removes at least one character that is not a blank, so this ends.
    while (true) {
        const QString before = text;
        // Repeated because removing one match can bring another into a place where the pattern
        // applies.
        text.replace(editionPattern(), QStringLiteral(" "));
        if (text == before)
            break;
    }
    text.remove(trailingDashPattern());
    text = text.simplified();
    const QRegularExpression dashesAtEnds(
        QStringLiteral("^[-\\x{2013}\\x{2014}\\x{00B7} ]+|[-\\x{2013}\\x{2014}\\x{00B7} ]+$"));
    // Removes dashes, middle dots and blanks at both ends, turning "- Title ·" into "Title"; a
    // title made only of these becomes empty.
    text.remove(dashesAtEnds);
    return text;
}

bool isSelfTitled(const QString &artist, const QString &title)
{
    // Compares folded names, and an empty title never counts as self-titled.
    return !title.isEmpty() && foldName(artist) == foldName(title);
}

RomanisedReleaseTally::RomanisedReleaseTally()
    : m_hash(QCryptographicHash::Sha256)
{
}

// Releases without a romanised key change neither the count nor the hash. The ids are hashed one
// after another, so two tallies give the same digest only if the same ids were added in the same
// order.
void RomanisedReleaseTally::add(qint64 id, const QString &artist, const QString &title)
{
    const QByteArray a = artist.toUtf8();
    const QByteArray t = title.toUtf8();
    if (!textfold::romanisedKey(viewOf(a), viewOf(t)))
        return;
    ++m_count;
    char bytes[8];
    // A fixed byte order makes the digest the same on processors of either endianness.
    qToLittleEndian<qint64>(id, bytes);
    m_hash.addData(QByteArrayView(bytes, 8));
}

QString RomanisedReleaseTally::digest() const
{
    // Gives 64 lowercase hex digits; with nothing added it is the SHA-256 of empty input, not an
    // empty string.
    return QString::fromLatin1(m_hash.result().toHex());
}

} // namespace velmora::mb
