// The text fold for matching: turns names and titles into one canonical form so that the
// listener's tags compare with the album database's names regardless of case, accents,
// punctuation and spacing. Works on UTF-8 bytes and code points only (no Qt types), and every
// function may be called from any thread at once.
//
// The album database and the indexes built from it hold folded text, so every change to what
// these functions (and romanise.h, scripts.h) produce must go with a new foldRulesStamp().
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velmora::textfold {

// UTF-8 by RFC 3629; each byte that does not begin a well-formed sequence becomes U+FFFD and the
// decoder moves on by exactly that byte.
std::u32string decodeUtf8(std::string_view text);

// Each code point in its UTF-8 form; values above U+10FFFF are left out.
std::string encodeUtf8(const std::u32string &codePoints);

// True when decodeUtf8 would replace no byte of the text.
bool isWellFormedUtf8(std::string_view text);

// Lower case (simple mapping), canonically decomposed and ordered, nonspacing marks removed,
// final sigma written as sigma. No compatibility decomposition and no case folding beyond that.
std::u32string foldCodePoints(std::string_view text);
std::string foldText(std::string_view text);

// Letters and numbers only, each run of anything else between them written as one space.
std::u32string keepLettersAndDigits(const std::u32string &codePoints);
std::string lettersAndDigitsUtf8(std::string_view text);

// Every occurrence of the pattern replaced, left to right; a replacement is never searched
// again. An empty pattern changes nothing.
std::u32string replaceAll(std::u32string text, const std::u32string &pattern,
                          const std::u32string &replacement);
std::string replaceAll(std::string text, std::string_view pattern, std::string_view replacement);

// The matching form: folded, "&" read as "and", letters and numbers in single-space runs.
std::string foldForMatch(std::string_view text);

// The distinct words of the matching form in ascending byte order, without words shorter than
// three code points, words holding a decimal digit and the stop words.
std::vector<std::string> foldedWords(std::string_view text);

// The 47 stop words, sorted by bytes; one list for the whole process.
const std::vector<std::string> &foldStopWords();

// The stamp of the fold's rules (twelve hexadecimal digits) and the Unicode version of the
// character tables actually in use, as the Unicode library reports it.
const char *foldRulesStamp();
const char *foldUnicodeVersion();

} // namespace velmora::textfold
