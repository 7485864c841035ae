/*
 * Guesses how a text of unknown or wrongly assumed encoding was meant to read, and cleans up the
 * result. Raw bytes are first tried as UTF-16 and UTF-8; what fails is taken as Latin-1, one
 * character per byte, and goes to the tag repair. The repair turns the text back into bytes, reads
 * them as UTF-8 and through the legacy pages, and lets naturalnessScore choose. A new reading must
 * beat the old text by 0.35, so doubtful cases stay as they are. Garbling and web addresses are
 * handled by separate checks that share no state with the repair.
 */
#include "common/encodings/textrepair.h"

#include "common/encodings/codepages.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

#include <cmath>

namespace velmora::scan {

namespace {

bool isLetterUnit(char16_t u)
{
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    return QChar(u).isLetter();
}

bool isMarkUnit(char16_t u)
{
    return u >= 0x0300 && QChar::category(u) == QChar::Mark_NonSpacing;
}

// Covers the Latin-1 letters and Latin Extended-A and B; × and ÷ sit among the former but are no
// letters. Many of these in one word suggest another script read as Western.
bool isAccentedLatin(char16_t u)
{
    return (u >= 0x00C0 && u <= 0x00FF && u != 0x00D7 && u != 0x00F7) || (u >= 0x0100 && u <= 0x024F);
}

bool isUpperUnit(char16_t u)
{
    return (u >= 'A' && u <= 'Z') || QChar::category(u) == QChar::Letter_Uppercase;
}

// Letters absent from this set count as consonants in wordValue, including the vowels of Hebrew,
// Arabic and Thai, which is why the vowel tests there leave those scripts out.
const QSet<char16_t> &vowels()
{
    static const QSet<char16_t> set = [] {
        QSet<char16_t> s;
        const QString all = QStringLiteral("aeiouyAEIOUY"
                                           "àáâãäåæèéêëìíîïòóôõöøùúûüýÿÀÁÂÃÄÅÆÈÉÊËÌÍÎÏÒÓÔÕÖØÙÚÛÜÝ"
                                           "αεηιουωάέήίόύώΐΰϊϋΆΈΉΊΌΎΏΑΕΗΙΟΥΩΪΫ"
                                           "аеёиоуыэюяАЕЁИОУЫЭЮЯ");
        for (const QChar c : all)
            s.insert(c.unicode());
        return s;
    }();
    return set;
}

// Greek and Cyrillic letters drawn like Latin ones. hasStrayScriptLetters takes them as no
// evidence of a misreading, since they may have been typed in place of the Latin letter.
const QSet<char16_t> &latinLookalikes()
{
    static const QSet<char16_t> set = [] {
        QSet<char16_t> s;
        const QString all = QStringLiteral("ΑΒΕΖΗΙΚΜΝΟΡΤΥΧονρκυτε" "АВЕЅІЈКМНОРСТУХаеорсухіѕј");
        for (const QChar c : all)
            s.insert(c.unicode());
        return s;
    }();
    return set;
}

// Charged once for each character outside a word and not averaged over the letters, so one control
// character (-6) outweighs the 2.3 per letter that is the most a word can earn.
double symbolPenalty(char16_t u)
{
    if (u == '\t' || u == '\n' || u == '\r')
        return 0;
    if (u < 0x20 || (u >= 0x80 && u <= 0x9F) || u == 0xFFFD)
        return -6;
    switch (u) {
    case 0x00D7: case 0x00F7: // × ÷
    case 0x00A4: case 0x00A6: case 0x00AC: case 0x00AD: case 0x00AF: // ¤ ¦ ¬ soft hyphen ¯
    case 0x00B8: case 0x00B9: case 0x00BC: case 0x00BD: case 0x00BE: // ¸ ¹ ¼ ½ ¾
        return -3;
    default:
        return 0;
    }
}

bool wordHasNonAscii(const QChar *begin, const QChar *end)
{
    for (const QChar *p = begin; p != end; ++p) {
        if (p->unicode() >= 0x80)
            return true;
    }
    return false;
}

// What one word adds to the word total W of the score.
double wordValue(const QChar *begin, const QChar *end, int hint)
{
    // The word total is later divided by the letter count, so nearly every term here scales with
    // len. Clean Latin earns 1 per letter, another script 2. "Γιώργος" earns 14, or 16.1 with a
    // Greek hint; the same CP1253 bytes read as Latin-1, "Ãéþñãïò", earn -10.5.
    const int len = int(end - begin);
    int accented = 0, latin = 0, script = 0, firstScript = 0, vowelCount = 0;
    int consonantRun = 0, longestRun = 0;
    bool mixed = false, allUpper = true, laterUpper = false;
    for (const QChar *p = begin; p != end; ++p) {
        const char16_t u = p->unicode();
        const int cls = scriptClass(u);
        if (isMarkUnit(u)) {
            // A mark belongs to its letter's script (Thai, Hebrew and Arabic marks have theirs) but
            // is neither vowel nor consonant nor a case.
            if (cls >= Greek) {
                ++script;
                if (firstScript == 0)
                    firstScript = cls;
                else if (cls != firstScript)
                    mixed = true;
            }
            continue;
        }
        if (isAccentedLatin(u)) {
            ++accented;
        } else if (cls == Latin) {
            ++latin;
        } else if (cls >= Greek) {
            ++script;
            if (firstScript == 0)
                firstScript = cls;
            else if (cls != firstScript)
                mixed = true;
        }
        if (vowels().contains(u)) {
            ++vowelCount;
            consonantRun = 0;
        } else {
            longestRun = std::max(longestRun, ++consonantRun);
        }
        const bool upper = isUpperUnit(u);
        allUpper = allUpper && upper;
        if (upper && p != begin)
            laterUpper = true;
    }

    // Two scripts inside one word, or Latin letters beside another script, are the clearest sign
    // of a wrong page, so nothing else about the word is weighed.
    if (mixed || (accented + latin > 0 && script > 0))
        return -2.0 * len;

    double k = 0, q = 0;
    if (len > 2) {
        // A capital after a small letter or inside a word costs 1 per letter, unless the whole
        // word is in capitals. This separates KOI8-R from CP1251, which hold small and capital
        // letters in opposite halves.
        if (!allUpper && laterUpper)
            k = -len;
        // firstScript is still NoScript for a Latin word, so this covers Latin, Greek and
        // Cyrillic. Words of up to three letters are exempt, as they often lack a vowel. One vowel
        // carries five letters: a word of seven with one vowel loses 5.6.
        if (len != 3 && (firstScript == NoScript || firstScript == Greek || firstScript == Cyrillic)) {
            if (vowelCount == 0)
                q = -1.5 * len;
            else if (len > 5 * vowelCount)
                q = -0.8 * len;
            if (longestRun > 4)
                q -= len;
        }
    }
    if (script > 0) {
        double w = 2.0 * len + q + k;
        if (hint != 0 && hint == firstScript)
            w += 0.3 * len;
        return w;
    }
    // Accents count in favour while they make up at most a third of the word, and against it
    // beyond that: "café" gets 3 + 1 = 4, but "été" gets 1 - 3 = -2.
    double w = latin + q + k;
    w += len >= 3 * accented ? accented : -1.5 * accented;
    return w;
}

struct Utf8Reading
{
    // Holds only the part read before the fault when invalid is set, so callers must test the flag
    // before using the text.
    QString text;
    bool invalid = false;
};

enum class IncompleteTail { LeftOut, Invalid };

// Strict UTF-8: overlong forms, surrogates and code points past U+10FFFF are invalid. An incomplete
// sequence at the very end is left out (a tag cut in the middle of a letter) or counts as invalid.
Utf8Reading readUtf8(const QByteArray &bytes, IncompleteTail tail)
{
    Utf8Reading r;
    r.text.reserve(bytes.size());
    const int n = int(bytes.size());
    int i = 0;
    while (i < n) {
        const uchar b = uchar(bytes[i]);
        if (b < 0x80) {
            r.text += QChar(b);
            ++i;
            continue;
        }
        int need;
        char32_t cp;
        // These bounds apply to the second byte alone. Narrowing them after E0 and F0 shuts out
        // overlong forms, after ED the surrogates, and after F4 the code points past U+10FFFF.
        uchar lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0)
                lo = 0xA0;
            else if (b == 0xED)
                hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0)
                lo = 0x90;
            else if (b == 0xF4)
                hi = 0x8F;
        } else {
            // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
            // forms, and by F5 and above.
            r.invalid = true;
            return r;
        }
        int j = 1;
        for (; j <= need && i + j < n; ++j) {
            const uchar c = uchar(bytes[i + j]);
            if (c < (j == 1 ? lo : 0x80) || c > (j == 1 ? hi : 0xBF)) {
                r.invalid = true;
                return r;
            }
            cp = (cp << 6) | (c & 0x3F);
        }
        // The bytes ran out before the sequence was complete. Those present had valid values,
        // since a wrong one has already returned as invalid, whatever the tail setting.
        if (j <= need) {
            r.invalid = tail == IncompleteTail::Invalid;
            break;
        }
        if (cp > 0xFFFF) {
            r.text += QChar(QChar::highSurrogate(cp));
            r.text += QChar(QChar::lowSurrogate(cp));
        } else {
            r.text += QChar(char16_t(cp));
        }
        i += need + 1;
    }
    return r;
}

// Recovers the original bytes only if no character is above U+00FF, because the high half is
// dropped. repairTagText sends wider texts elsewhere before it calls this.
QByteArray lowBytes(const QString &text)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        bytes[i] = char(text.at(i).unicode() & 0xFF);
    return bytes;
}

} // namespace

// Ranges are tested before letters, so marks inside them, such as the Thai vowel signs, get their
// script too. Latin is the remainder: any letter outside the ranges. Callers compare with >= Greek
// and <= Latin, so NoScript and Latin must stay below the other values.
int scriptClass(char16_t u)
{
    if ((u >= 0x0370 && u <= 0x03FF) || (u >= 0x1F00 && u <= 0x1FFF))
        return Greek;
    if (u >= 0x0400 && u <= 0x04FF)
        return Cyrillic;
    if (u >= 0x0590 && u <= 0x05FF)
        return Hebrew;
    if ((u >= 0x0600 && u <= 0x06FF) || (u >= 0xFB50 && u <= 0xFDFF))
        return Arabic;
    if (u >= 0x0E00 && u <= 0x0E7F)
        return Thai;
    if ((u >= 0x3040 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF)
        || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xAC00 && u <= 0xD7AF) || (u >= 0x1100 && u <= 0x11FF))
        return Cjk;
    if (isLetterUnit(u))
        return Latin;
    return NoScript;
}

// Only the first two characters count, so "el_GR" gives Greek. Languages not listed, Thai and the
// Latin ones among them, give no hint.
int scriptHintForLanguage(const QString &language)
{
    const QString lang = language.left(2).toLower();
    if (lang == QLatin1String("el"))
        return Greek;
    static const QStringList cyrillic = {"ru", "uk", "bg", "sr", "mk", "be"};
    if (cyrillic.contains(lang))
        return Cyrillic;
    if (lang == QLatin1String("he") || lang == QLatin1String("yi"))
        return Hebrew;
    if (lang == QLatin1String("ar") || lang == QLatin1String("fa") || lang == QLatin1String("ur"))
        return Arabic;
    return NoScript;
}

int systemScriptHint()
{
    // Worked out on the first call and kept, so a later change of the system locale has no effect.
    static const int hint = scriptHintForLanguage(QLocale::system().name());
    return hint;
}

// The average value per letter of the words that hold a non-ASCII character, plus the symbol
// penalties in full. "café" scores 4 / 4 = 1, and "café ×" scores 1 - 3 = -2.
double naturalnessScore(const QString &text, int hint)
{
    if (text.isEmpty())
        return 0;
    double penalty = 0, words = 0;
    int letters = 0;
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p != end) {
        if (!isLetterUnit(p->unicode())) {
            penalty += symbolPenalty(p->unicode());
            ++p;
            continue;
        }
        // A non-spacing mark stays in the word of the letter before it: a Western text read through
        // the Thai page turns é into a Thai mark, and splitting the word there would hide the mix.
        const QChar *start = p;
        while (p != end && (isLetterUnit(p->unicode()) || isMarkUnit(p->unicode())))
            ++p;
        // Plain ASCII words read the same in each candidate encoding; counting them would only
        // dilute the difference between readings.
        if (!wordHasNonAscii(start, p))
            continue;
        letters += int(p - start);
        words += wordValue(start, p, hint);
    }
    // Without a counted word there is nothing to divide by, and the penalties alone decide.
    return letters == 0 ? penalty : words / letters + penalty;
}

QString repairTagText(const QString &text, int hint)
{
    return repairTagText(text, hint, systemScriptHint());
}

QString repairTagText(const QString &text, int hint, int localeHint)
{
    if (text.isEmpty())
        return text;
    bool ascii = true, wide = false;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            ascii = false;
        if (c.unicode() > 0xFF)
            wide = true;
    }
    if (ascii)
        return text;
    // A character above U+00FF cannot have come from reading single bytes as Latin-1, so the text
    // was misread through some other page. The hints play no part on that path.
    if (wide)
        return repairMisreadScript(text);

    int controls = 0, letters = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t') || (u >= 0x80 && u <= 0x9F))
            ++controls;
        if (u >= 0x80 && isLetterUnit(u))
            ++letters;
    }
    // A Latin or missing hint says nothing about which foreign script to expect, so the locale's
    // takes its place.
    if (hint <= Latin)
        hint = localeHint;
    const bool hintInForce = hint >= Greek;

    const QByteArray bytes = lowBytes(text);
    QString best;
    double bestScore = -1e9;

    const Utf8Reading utf8 = readUtf8(bytes, IncompleteTail::LeftOut);
    // A shorter result shows that several bytes were joined or a cut tail dropped; equal length
    // would mean plain ASCII. The bonus of 1.0 reflects how rarely other encodings form valid
    // UTF-8. "cafÃ©" becomes "café" with 1 + 1 = 2, against 0 for the text as it stood.
    if (!utf8.invalid && !utf8.text.contains(QChar(0xFFFD)) && utf8.text.size() < text.size()) {
        best = utf8.text;
        bestScore = naturalnessScore(utf8.text, hint) + 1.0;
    }

    // One or two accented letters are normal in Western text, so they are not reason enough to try
    // the pages. Two suffice when the hint names another script, and a single control character
    // always does. Line feeds count as controls here.
    if (controls > 0 || letters > 2 || (letters == 2 && hintInForce)) {
        for (const CodePage &page : legacyCodePages()) {
            const QString reading = decodeWithCodePage(bytes, page);
            const double score = reading.isEmpty() ? 0 : naturalnessScore(reading, hint);
            if (score > bestScore) {
                best = reading;
                bestScore = score;
            }
        }
    }

    // If no reading was tried, bestScore is still -1e9 and the text is returned unchanged.
    return bestScore > naturalnessScore(text, hint) + 0.35 ? best : text;
}

// Undoes a reading through the Greek or Cyrillic page: the text is encoded back with that page,
// and its bytes are read as UTF-8 or else as CP1252. "cafΓ©" gives the bytes C3 A9 after "caf" and
// so becomes "café".
QString repairMisreadScript(const QString &text)
{
    bool greekOrCyrillic = false;
    for (const QChar c : text) {
        const int cls = scriptClass(c.unicode());
        if (cls == Greek || cls == Cyrillic) {
            greekOrCyrillic = true;
            break;
        }
    }
    if (!greekOrCyrillic)
        return text;

    double best = naturalnessScore(text, NoScript);
    QString result = text;
    const struct { const char *page; int script; } pairs[] = {{"CP1253", Greek}, {"CP1251", Cyrillic}};
    const CodePage *western = codePageNamed(QLatin1String("CP1252"));
    for (const auto &pair : pairs) {
        const CodePage *page = codePageNamed(QLatin1String(pair.page));
        QByteArray bytes;
        // A single character the page lacks proves that the text did not come through it.
        if (!page || !encodeWithCodePage(text, *page, &bytes))
            continue;
        // Here the bytes are the whole text, so a sequence cut at the end is no UTF-8.
        const Utf8Reading utf8 = readUtf8(bytes, IncompleteTail::Invalid);
        if (!utf8.invalid) {
            double score = 0;
            bool usable = false;
            if (utf8.text.isEmpty()) {
                score = 0.5;
                usable = true;
            } else if (!utf8.text.contains(QChar(0xFFFD)) && utf8.text.size() < text.size()) {
                score = naturalnessScore(utf8.text, NoScript) + 0.5;
                usable = true;
            }
            if (usable && score > best + 0.35) {
                result = utf8.text.normalized(QString::NormalizationForm_C);
                // The second page now has to beat this result by the margin too, not just the
                // original text.
                best = score;
                continue;
            }
        }
        // Reached when the bytes are not UTF-8 or that reading did not win. "Bjφrk" holds one
        // Greek letter among four Latin ones; its byte F6 is ö in CP1252, and "Björk" scores 1
        // against -2.
        if (western && hasStrayScriptLetters(text, pair.script)) {
            const QString reading = decodeWithCodePage(bytes, *western);
            const double score = reading.isEmpty() ? 0 : naturalnessScore(reading, NoScript);
            if (score > best + 0.35) {
                result = reading;
                best = score;
            }
        }
    }
    return result;
}

bool hasStrayScriptLetters(const QString &text, int script)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p != end) {
        if (!isLetterUnit(p->unicode())) {
            ++p;
            continue;
        }
        int inScript = 0, noScript = 0;
        bool telling = false;
        for (; p != end && isLetterUnit(p->unicode()); ++p) {
            const char16_t u = p->unicode();
            const int cls = scriptClass(u);
            if (cls == script) {
                ++inScript;
                if (!latinLookalikes().contains(u))
                    telling = true;
            } else if (cls < Greek) {
                ++noScript;
            }
        }
        // The foreign letters must be a minority within one word and include one that no Latin
        // letter resembles. A Greek capital Μ at the start of "Μetallica" is therefore left alone,
        // and so is a genuine Greek word beside English ones.
        if (inScript > 0 && inScript < noScript && telling)
            return true;
    }
    return false;
}

QString decodeTextBytes(const QByteArray &bytes)
{
    return decodeTextBytes(bytes, systemScriptHint());
}

QString decodeTextBytes(const QByteArray &bytes, int localeHint)
{
    const auto utf16 = [](QByteArrayView data, QStringConverter::Encoding encoding) {
        QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
        return QString(decoder(data));
    };
    const int n = int(bytes.size());
    const auto at = [&bytes](int i) { return uchar(bytes[i]); };
    if (n >= 2 && at(0) == 0xFF && at(1) == 0xFE)
        return utf16(QByteArrayView(bytes).sliced(2), QStringConverter::Utf16LE);
    if (n >= 2 && at(0) == 0xFE && at(1) == 0xFF)
        return utf16(QByteArrayView(bytes).sliced(2), QStringConverter::Utf16BE);
    // UTF-16 without a byte order mark, recognised by two leading characters below U+0100, such as
    // 41 00 42 00 for "AB". It must come before the UTF-8 test, which accepts zero bytes as valid.
    if (n >= 4 && at(0) != 0 && at(1) == 0 && at(3) == 0)
        return utf16(QByteArrayView(bytes), QStringConverter::Utf16LE);
    if (n >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    const QString utf8 = QString::fromUtf8(bytes);
    if (!utf8.contains(QChar(0xFFFD)))
        return utf8;
    // Latin-1 gives each byte the character of the same value, which is what the repair needs to
    // get the bytes back.
    return repairTagText(QString::fromLatin1(bytes), NoScript, localeHint);
}

int dominantScript(const QString &text)
{
    int counts[8] = {};
    int letters = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isLetterUnit(u))
            continue;
        ++letters;
        // Accented Latin letters raise the total but support no script, as they may be misread
        // letters of another one. "Ãéþñãïò" thus gives NoScript, while "café" is still Latin with
        // 3 of 4.
        if (!isAccentedLatin(u))
            ++counts[scriptClass(u)];
    }
    if (letters == 0)
        return NoScript;
    int best = NoScript;
    for (int cls = Latin; cls <= Cjk; ++cls) {
        if (counts[cls] > counts[best] || (best == NoScript && counts[cls] > 0))
            best = cls;
    }
    return 2 * counts[best] >= letters && counts[best] > 0 ? best : int(NoScript);
}

bool looksGarbled(const QString &text)
{
    if (text.isEmpty())
        return false;
    int questions = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t') || (u >= 0x80 && u <= 0x9F))
            return true;
        if (u == '?')
            ++questions;
    }
    const qsizetype len = text.size();
    // Question marks stand in for letters lost in a conversion. A quarter of the text is the
    // limit: "Who? What?" has 2 in 10 characters, and 8 < 10 passes.
    if (len > 5 && 4 * questions >= len)
        return true;
    for (qsizetype i = 0; i < len;) {
        if (text.at(i) != QLatin1Char('?')) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < len && text.at(j) == QLatin1Char('?'))
            ++j;
        if (j - i >= 2) {
            const bool before = i > 0 && text.at(i - 1).unicode() > 0x7F;
            const bool after = j < len && text.at(j).unicode() > 0x7F;
            if (before || after)
                return true;
        }
        i = j;
    }
    return false;
}

QString stripWebAddresses(const QString &text)
{
    // Each form the address pattern accepts contains one of these three pieces, so most texts skip
    // the costly matching.
    if (!text.contains(QLatin1String("www."), Qt::CaseInsensitive) && !text.contains(QLatin1Char('@'))
        && !text.contains(QLatin1String("://")))
        return text;

    static const QRegularExpression address(
        QStringLiteral(R"re((?:https?://)?(?<![\p{L}\p{N}])www\.(?:[\p{L}\p{N}\-]+\.)+?[a-z]{2,6}(?:\.[a-z]{2,3})?(?![\p{L}\p{N}\-])|https?://[^\s)\]}>\x{00BB}\x{201D}"']+|(?<![\p{L}\p{N}._%+\-])[\p{L}\p{N}._%+]+@[\p{L}\p{N}\-]+(?:\.[\p{L}\p{N}\-]+)*\.\p{L}{2,})re"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bracketed(
        QStringLiteral(R"re([\[(\{<\x{00AB}\x{201C}"'][\s_\-.:|/~,;*=+\x{2013}\x{2014}\x01]*\x01[\s_\-.:|/~,;*=+\x{2013}\x{2014}\x01]*[\])\}>\x{00BB}\x{201D}"'])re"));
    static const QRegularExpression separated(
        QStringLiteral(R"re([\s_\-.:|/~,;*=+<>\x{2013}\x{2014}]*\x01[\s_\-.:|/~,;*=+<>\x{2013}\x{2014}\x01]*)re"));

    const QChar marker(0x0001);
    QString s = text;
    s.replace(address, QString(marker));
    // The second test is for a text that already held U+0001: it contains the marker although no
    // address was found. Such texts keep their spacing, while a match leads to simplified() over
    // the whole string.
    if (!s.contains(marker) || s == text)
        return text;
    // Brackets go first, while the marker is still between them; the next step would swallow it
    // and leave an empty pair. "Song (address) - Live" becomes "Song", marker, "- Live", and then
    // "Song Live". A text that was only an address ends up empty.
    s.replace(bracketed, QString(marker));
    s.replace(separated, QStringLiteral(" "));
    return s.simplified();
}

} // namespace velmora::scan
