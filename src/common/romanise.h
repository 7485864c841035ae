// Romanisation: a name written in Greek, Cyrillic or Latin letters becomes one plain Latin key,
// meant for comparison rather than reading (β, b and μπ all give v; accents and doubled letters
// vanish). Only folded text ever reaches the tables (see textfold.h).
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::textfold {

// A digraph table is applied pair by pair, in order; a letter table maps one code point to a
// text of zero, one or two letters.
using DigraphTable = std::vector<std::pair<std::u32string, std::u32string>>;
using LetterTable = std::unordered_map<char32_t, std::u32string>;

// The same tables written in UTF-8; a letter key is one code point.
using DigraphTableUtf8 = std::vector<std::pair<std::string, std::string>>;
using LetterTableUtf8 = std::vector<std::pair<std::string, std::string>>;

const DigraphTableUtf8 &greekDigraphs();
const LetterTableUtf8 &greekLetters();
const DigraphTableUtf8 &cyrillicDigraphs();
const LetterTableUtf8 &cyrillicLetters();
const DigraphTableUtf8 &latinDigraphs();
const LetterTableUtf8 &latinLetters();

// The script codes (see scripts.h) that get a romanised key: Greek, then Cyrillic.
const std::vector<int> &romanisedScripts();

// The romanised key of a text: folded, then the tables of its first Greek, Cyrillic, Hebrew or
// Arabic letter (Latin tables for Hebrew, Arabic or none), letters and numbers in single-space
// runs, repeats squeezed.
std::string romanise(std::string_view text);

// Digraphs in order, then letters in one pass, then keepLettersAndDigits and squeezeRepeats.
std::u32string applyRules(const std::u32string &text, const DigraphTable &digraphs,
                          const LetterTable &letters);
// The same over UTF-8, converting the tables on every call.
std::string applyRules(std::string_view text, const DigraphTableUtf8 &digraphs,
                       const LetterTableUtf8 &letters);

// Every run of one repeated code point shortened to one ("2000" gives "20").
std::u32string squeezeRepeats(const std::u32string &text);
std::string squeezeRepeatsUtf8(std::string_view text);

} // namespace velmora::textfold
