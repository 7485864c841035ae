/*
 * Turns UTF-8 text into the forms used for matching. foldCodePoints is the core: utf8proc lowers
 * and decomposes the text, then the marks are dropped. foldForMatch and foldedWords replace "&"
 * after that and only then filter for letters and numbers. The work in between stays in code
 * points and is encoded to UTF-8 at the end. The only shared state is the stop-word list and its
 * set, both constant and built at first use, which C++ does once even when several threads call.
 */
#include "textfold.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_set>

namespace velmora::textfold {

namespace {

constexpr char32_t replacementChar = 0xFFFD;

// Continuation bytes have the form 10xxxxxx: 0xA9 & 0xC0 is 0x80, while for the lead byte 0xC3 it
// is 0xC0.
bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed sequence at the start of [p, end); returns its length, or 0 when the
// first byte does not begin one.
int decodeOne(const unsigned char *p, const unsigned char *end, char32_t &cp)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms; the four-byte range
    // below ends at 0xF4 because 0xF5 would lead past U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        value = b0 & 0x1F;
        smallest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        value = b0 & 0x0F;
        smallest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        value = b0 & 0x07;
        smallest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the loop could read past
    // the end.
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        // Each continuation byte adds six bits: for C3 A9 the value goes from 0x03 to (0x03 << 6)
        // | 0x29 = 0xE9.
        value = (value << 6) | (p[i] & 0x3F);
    }
    // Refuses overlong forms, values past the last code point and surrogates. E0 80 80 has the
    // right shape but gives 0, which is below the smallest three-byte value 0x800.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    cp = value;
    return length;
}

// utf8proc calls this on each code point before decomposing it: "É" becomes "é", then "e" and an
// accent.
utf8proc_int32_t lowerCaseMapping(utf8proc_int32_t codePoint, void *)
{
    return utf8proc_tolower(codePoint);
}

// Only category Mn counts. Spacing and enclosing marks stay in the folded text and act as gaps in
// keepLettersAndDigits.
bool isNonspacingMark(char32_t cp)
{
    return utf8proc_category(utf8proc_int32_t(cp)) == UTF8PROC_CATEGORY_MN;
}

bool isLetterOrNumber(char32_t cp)
{
    // Letter-like and other numbers count too, so "Ⅳ" and "½" are kept. Marks do not, so a
    // decomposed accent that was not folded away splits its word.
    switch (utf8proc_category(utf8proc_int32_t(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
        return true;
    default:
        return false;
    }
}

// Lower-case mapping then canonical decomposition and ordering, through utf8proc. The buffer is
// first sized from the byte length, which holds the result nearly always; only a text whose
// decomposition grows past that is decomposed a second time with the exact size. Returns the
// code-point count, or a negative utf8proc error.
utf8proc_ssize_t decompose(std::string_view bytes, std::unique_ptr<utf8proc_int32_t[]> &buffer)
{
    const auto *data = reinterpret_cast<const utf8proc_uint8_t *>(bytes.data());
    const auto length = utf8proc_ssize_t(bytes.size());
    utf8proc_ssize_t capacity = std::max<utf8proc_ssize_t>(length, 1);
    buffer.reset(new (std::nothrow) utf8proc_int32_t[size_t(capacity)]);
    if (!buffer)
        return UTF8PROC_ERROR_NOMEM;
    utf8proc_ssize_t count = utf8proc_decompose_custom(data, length, buffer.get(), capacity,
                                                       UTF8PROC_DECOMPOSE, lowerCaseMapping,
                                                       nullptr);
    // utf8proc reports the count it needs even when the buffer is too small. "ΐ" takes two bytes
    // but decomposes into three code points, so 3 > 2 leads to the second pass. A negative error
    // code passes this test as well and goes straight back.
    if (count <= capacity)
        return count;
    capacity = count;
    buffer.reset(new (std::nothrow) utf8proc_int32_t[size_t(capacity)]);
    if (!buffer)
        return UTF8PROC_ERROR_NOMEM;
    count = utf8proc_decompose_custom(data, length, buffer.get(), capacity, UTF8PROC_DECOMPOSE,
                                      lowerCaseMapping, nullptr);
    return count <= capacity ? count : UTF8PROC_ERROR_OVERFLOW;
}

std::u32string foldAndMatchCodePoints(std::string_view text)
{
    std::u32string folded = foldCodePoints(text);
    // Has to come before the filter, which would turn "&" into a mere gap. The spaces keep the
    // words apart: "R&B" gives "r and b", and "R & B" gives the same once the filter has joined
    // the spaces.
    folded = replaceAll(std::move(folded), U"&", U" and ");
    return keepLettersAndDigits(folded);
}

const std::unordered_set<std::string> &stopWordSet()
{
    static const std::unordered_set<std::string> set(foldStopWords().begin(),
                                                     foldStopWords().end());
    return set;
}

} // namespace

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string out;
    // One byte yields at most one code point, so this room is enough.
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        const int length = decodeOne(p, end, cp);
        if (length == 0) {
            // Moving on by one byte lets decoding resume inside a broken sequence: E2 82 41 gives
            // U+FFFD twice and then "A".
            out.push_back(replacementChar);
            ++p;
        } else {
            out.push_back(cp);
            p += length;
        }
    }
    return out;
}

std::string encodeUtf8(const std::u32string &codePoints)
{
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t cp : codePoints) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            // The lead byte takes the bits above the lowest six: U+03C3 gives 0xC0 | 0x0F = 0xCF,
            // then 0x80 | 0x03 = 0x83.
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp <= 0x10FFFF) {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool isWellFormedUtf8(std::string_view text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        char32_t cp = 0;
        const int length = decodeOne(p, end, cp);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

std::u32string foldCodePoints(std::string_view text)
{
    if (text.empty())
        return {};
    std::unique_ptr<utf8proc_int32_t[]> buffer;
    utf8proc_ssize_t count = decompose(text, buffer);
    if (count == UTF8PROC_ERROR_INVALIDUTF8) {
        // Broken bytes become U+FFFD one by one, so a bad tag still folds to its good parts.
        const std::string repaired = encodeUtf8(decodeUtf8(text));
        count = decompose(repaired, buffer);
    }
    // An error that remains, lack of memory included, is returned as an empty text.
    if (count < 0)
        return {};
    std::u32string out;
    out.reserve(size_t(count));
    for (utf8proc_ssize_t i = 0; i < count; ++i) {
        const auto cp = char32_t(buffer[size_t(i)]);
        // Works only because the text is decomposed: "é" arrives as "e" and U+0301, and the "e" is
        // left.
        if (isNonspacingMark(cp))
            continue;
        // Capital sigma lowers to "σ" even at the end of a word, so "ΟΔΟΣ" and "οδός" would differ
        // without this; both give "οδοσ".
        out.push_back(cp == U'\u03C2' ? U'\u03C3' : cp);
    }
    return out;
}

std::string foldText(std::string_view text)
{
    return encodeUtf8(foldCodePoints(text));
}

std::u32string keepLettersAndDigits(const std::u32string &codePoints)
{
    std::u32string out;
    out.reserve(codePoints.size());
    bool gap = false;
    for (const char32_t cp : codePoints) {
        if (!isLetterOrNumber(cp)) {
            gap = true;
            continue;
        }
        // The space is written only when another kept code point follows, so the result neither
        // begins nor ends with one: "...Hey, you!" gives "Hey you".
        if (gap && !out.empty())
            out.push_back(U' ');
        gap = false;
        out.push_back(cp);
    }
    return out;
}

std::string lettersAndDigitsUtf8(std::string_view text)
{
    return encodeUtf8(keepLettersAndDigits(decodeUtf8(text)));
}

std::u32string replaceAll(std::u32string text, const std::u32string &pattern,
                          const std::u32string &replacement)
{
    // An empty pattern would be found again at every position, and the loop below would not end.
    if (pattern.empty())
        return text;
    size_t at = text.find(pattern);
    while (at != std::u32string::npos) {
        text.replace(at, pattern.size(), replacement);
        // Searching on behind the inserted text keeps the loop finite when the replacement
        // contains the pattern.
        at = text.find(pattern, at + replacement.size());
    }
    return text;
}

std::string replaceAll(std::string text, std::string_view pattern, std::string_view replacement)
{
    if (pattern.empty())
        return text;
    size_t at = text.find(pattern);
    while (at != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        at = text.find(pattern, at + replacement.size());
    }
    return text;
}

std::string foldForMatch(std::string_view text)
{
    return encodeUtf8(foldAndMatchCodePoints(text));
}

std::vector<std::string> foldedWords(std::string_view text)
{
    const std::u32string matched = foldAndMatchCodePoints(text);
    const auto &stopWords = stopWordSet();
    std::vector<std::string> words;
    size_t start = 0;
    while (start < matched.size()) {
        size_t end = matched.find(U' ', start);
        if (end == std::u32string::npos)
            end = matched.size();
        const std::u32string word = matched.substr(start, end - start);
        start = end + 1;
        // Counts code points, not bytes: "το" is dropped here although it takes four bytes, while
        // "και" passes and is caught by the stop words.
        if (word.size() < 3)
            continue;
        const bool hasDigit = std::any_of(word.begin(), word.end(), [](char32_t cp) {
            // Only decimal digits rule a word out: "1999" and "mp3" go, but a Roman numeral
            // character does not count.
            return utf8proc_category(utf8proc_int32_t(cp)) == UTF8PROC_CATEGORY_ND;
        });
        if (hasDigit)
            continue;
        std::string utf8 = encodeUtf8(word);
        if (stopWords.count(utf8))
            continue;
        words.push_back(std::move(utf8));
    }
    std::sort(words.begin(), words.end());
    // unique removes only equal neighbours, so the sort has to come first.
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

const std::vector<std::string> &foldStopWords()
{
    static const std::vector<std::string> words = [] {
        // The entries are compared with folded words, so a new one must be in lower case, without
        // accents and with "σ" for a final sigma, or it will not match.
        std::vector<std::string> list = {
            "a",      "an",     "and",   "bonus",  "cd",      "das",      "de",      "der",
            "des",    "die",    "disc",  "du",     "edit",    "el",       "feat",    "in",
            "intro",  "la",     "le",    "les",    "live",    "los",      "mix",     "no",
            "nr",     "of",     "on",    "op",     "outro",   "part",     "pt",      "remix",
            "the",    "to",     "track", "und",    "untitled", "version", "για",     "η",
            "και",    "ο",      "στη",   "στο",    "το",      "του",      "των",
        };
        std::sort(list.begin(), list.end());
        return list;
    }();
    return words;
}

const char *foldRulesStamp()
{
    return "e966d1190dd7";
}

const char *foldUnicodeVersion()
{
    // What the linked tables really are, never the version the rules were written against.
    return utf8proc_unicode_version();
}

} // namespace velmora::textfold
