/*
 * Tells scripts apart by code point ranges and builds the romanised keys under which names can be
 * compared. romanisedKey makes the one key of a name in Greek or Cyrillic letters.
 * romanisedVariants goes the other way: for Latin text it guesses several keys, trying the scripts
 * whose bits are set in a mask of the form scriptMask returns. Both rest on the tables and rules
 * of romanise.h. The last two functions supply regular expressions for placeholder artist names
 * and for edition notes.
 */
#include "scripts.h"

#include "romanise.h"
#include "textfold.h"

#include <algorithm>

namespace velmora::textfold {

namespace {

// The Cyrillic-looking spellings of a Latin name: common transliterations folded to the letters
// the Cyrillic tables write.
const DigraphTableUtf8 &cyrillicLatinDigraphs()
{
    // Longer spellings stand before the shorter ones they contain: were "sh" applied first, "shch"
    // would turn into "sch" instead of "s". A plain "ch" is missing because romanisedVariants
    // tries two readings of it.
    static const DigraphTableUtf8 table = {
        {"shch", "s"}, {"sch", "s"}, {"tch", "c"}, {"zh", "j"}, {"kh", "h"}, {"sh", "s"},
        {"ts", "c"},   {"ya", "a"},  {"ja", "a"},  {"yu", "u"}, {"ju", "u"}, {"yo", "e"},
        {"jo", "e"},   {"ye", "e"},  {"je", "e"},  {"yi", "i"},
    };
    return table;
}

const LetterTableUtf8 &cyrillicLatinLetters()
{
    static const LetterTableUtf8 table = {{"y", "i"}, {"x", "h"}, {"q", "k"}, {"w", "v"}};
    return table;
}

// Without the pair "ai" the two vowels stay apart: "mai" gives "mai" here, but "me" with the full
// table.
const DigraphTableUtf8 &latinDigraphsWithoutAi()
{
    static const DigraphTableUtf8 table = [] {
        DigraphTableUtf8 t = latinDigraphs();
        t.erase(std::remove_if(t.begin(), t.end(),
                               [](const auto &pair) { return pair.first == "ai"; }),
                t.end());
        return t;
    }();
    return table;
}

bool isAsciiWordByte(char c)
{
    // Only ASCII counts, so a byte of a multi-byte character is treated as a word boundary.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "h" standing alone is the Greek article η typed in Latin letters.
std::string loneHToI(std::string text)
{
    // "h agaph" becomes "i agaph": the last "h" follows a letter and is left for romanisedVariants
    // to replace.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != 'h')
            continue;
        const bool wordBefore = i > 0 && isAsciiWordByte(text[i - 1]);
        const bool wordAfter = i + 1 < text.size() && isAsciiWordByte(text[i + 1]);
        if (!wordBefore && !wordAfter)
            text[i] = 'i';
    }
    return text;
}

// Keeps the order in which keys were first found and drops empty and repeated ones.
void addKey(std::vector<std::string> &keys, std::string key)
{
    if (key.empty() || std::find(keys.begin(), keys.end(), key) != keys.end())
        return;
    keys.push_back(std::move(key));
}

// Lenient decoding for the mask: over-long forms and surrogates pass, anything else that fails
// is one U+FFFD per byte.
int lenientDecodeOne(const unsigned char *p, const unsigned char *end, char32_t &cp)
{
    // The caller must make sure that p is before end. The result is the number of bytes used, at
    // least 1, so a loop over the text always moves on.
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int length = 0;
    char32_t value = 0;
    if (b0 >= 0xC0 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF7) {
        length = 4;
        value = b0 & 0x07;
    } else {
        cp = 0xFFFD;
        return 1;
    }
    // A cut-off or broken sequence uses up just its first byte; the following bytes are then
    // decoded afresh and may start a valid character.
    if (end - p < length) {
        cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        // Each following byte adds six bits: CE B1 gives 0x0E, then 0x0E << 6 | 0x31 = 0x3B1,
        // which is α.
        value = (value << 6) | (p[i] & 0x3F);
    }
    cp = value;
    return length;
}

} // namespace

int scriptOfCodePoint(char32_t cp)
{
    if ((cp >= 0x0370 && cp <= 0x03FF) || (cp >= 0x1F00 && cp <= 0x1FFF))
        return scriptGreek;
    if (cp >= 0x0400 && cp <= 0x04FF)
        return scriptCyrillic;
    if (cp >= 0x0590 && cp <= 0x05FF)
        return scriptHebrew;
    if (cp >= 0x0600 && cp <= 0x06FF)
        return scriptArabic;
    // Latin here means none of the four ranges, so digits, spaces, punctuation and U+FFFD count as
    // Latin too.
    return scriptLatin;
}

int scriptOf(std::string_view text)
{
    for (const char32_t cp : foldCodePoints(text)) {
        const int script = scriptOfCodePoint(cp);
        if (script != scriptLatin)
            return script;
    }
    return scriptLatin;
}

const char *scriptName(int script)
{
    switch (script) {
    case scriptGreek:
        return "greek";
    case scriptCyrillic:
        return "cyrillic";
    case scriptHebrew:
        return "hebrew";
    case scriptArabic:
        return "arabic";
    default:
        return "latin";
    }
}

// Collects every script in the text, where scriptOf stops at the first, and works on the text
// without folding it. Latin has no bit, so 0 means that no other script was found.
unsigned scriptMask(std::string_view text)
{
    unsigned mask = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        p += lenientDecodeOne(p, end, cp);
        const int script = scriptOfCodePoint(cp);
        if (script != scriptLatin)
            mask |= 1u << script;
    }
    return mask;
}

bool romanisedKey(std::string_view artist, std::string_view title, std::string *key)
{
    // The title counts only if the artist has no letter of another script. A Hebrew artist with a
    // Greek title therefore gives false.
    int script = scriptOf(artist);
    if (script == scriptLatin)
        script = scriptOf(title);
    const auto &romanised = romanisedScripts();
    if (std::find(romanised.begin(), romanised.end(), script) == romanised.end())
        return false;
    // key may be null when only the answer matters, and it is left untouched when the result is
    // false. With the artist joined first, romanise meets the same deciding letter as the check
    // above.
    if (key) {
        std::string joined;
        joined.reserve(artist.size() + 1 + title.size());
        joined.append(artist).append(1, ' ').append(title);
        *key = romanise(joined);
    }
    return true;
}

std::vector<std::string> romanisedVariants(std::string_view text, unsigned mask)
{
    const std::string folded = foldText(text);
    // Text that is not Latin has one certain key, and the mask is ignored. Latin text gets no keys
    // at all if neither the Greek nor the Cyrillic bit is set.
    if (scriptOf(folded) != scriptLatin)
        return {romanise(folded)};

    std::vector<std::string> keys;
    if (mask & (1u << scriptGreek)) {
        const std::string h = loneHToI(folded);
        // In Latin-typed Greek "h" may stand for η or χ and "u" may be kept or stand for υ:
        // "agaph" with "i" gives "agapi", the key of "αγαπη". Two readings of each, with and
        // without "ai", make at most eight keys.
        for (const char *x : {"i", "x"}) {
            for (const char *y : {"u", "i"}) {
                for (const DigraphTableUtf8 *digraphs : {&latinDigraphs(), &latinDigraphsWithoutAi()}) {
                    std::string s = replaceAll(h, "h", x);
                    s = replaceAll(std::move(s), "u", y);
                    addKey(keys, applyRules(s, *digraphs, latinLetters()));
                }
            }
        }
    }
    if (mask & (1u << scriptCyrillic)) {
        // "ch" may stand for ч (c) or х (h), and "j" may be kept as for ж or read as "i".
        for (const char *x : {"c", "h"}) {
            for (const char *y : {"j", "i"}) {
                std::string s = folded;
                for (const auto &[find, write] : cyrillicLatinDigraphs())
                    s = replaceAll(std::move(s), find, write);
                s = replaceAll(std::move(s), "ch", x);
                // The digraphs have already been applied, hence the empty table. "j" is replaced
                // only in the finished key, so a "j" written for "zh" gets both readings as well.
                std::string key = applyRules(s, DigraphTableUtf8{}, cyrillicLatinLetters());
                addKey(keys, replaceAll(std::move(key), "j", y));
            }
        }
    }
    return keys;
}

const char *variousArtistsPattern()
{
    // Anchored at both ends, so the whole name must match: "track 12" and a name of digits alone
    // do, "track 12 live" does not. The words are in lower case, so ignoring case is up to the
    // code that uses the pattern.
    return R"(^(va|v\.?a\.?|various(\s+artists)?|unknown|unbekannt|verschiedene|artist|album|untitled|no\s*artist|soundtrack|ost|o\.?s\.?t\.?|original\s+soundtrack|various\s+composers|compilation|mixed|(www\.|http).*|.*\.(com|gr|net|org)|cd\s*\d+|disc\s*\d+|track\s*\d+|\d+)$)";
}

const char *editionSuffixPattern()
{
    // Not anchored, so it matches anywhere, together with the spaces before it: " (2011 remaster)"
    // and " cd 2" match, while " (live)" does not. Square brackets match whatever they hold; round
    // ones need a listed word, a disc number or a year at the start.
    return R"(\s*(\[[^\]]*\]|\([^)]*(?:remaster|deluxe|expanded|edition|bonus|reissue|promo|anniversary|digipak|limited)[^)]*\)|\((?:cd|disc|disk)\s*\d+[^)]*\)|\((?:19|20)\d\d[^)]*\)|\b(?:cd|disc|disk)\s*\d+\b|\b\d+\s*cds?\b|\b(?:remaster(?:ed)?|deluxe|expanded|bonus|promo|advance|retail|reissue)\b|\b(?:flac|mp3|ape|wv|24\s*bit|\d+khz|vinyl|web|sacd|dsd)\b|\bo\.?s\.?t\.?(?=\s|$)))";
}

} // namespace velmora::textfold
