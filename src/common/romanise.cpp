/*
 * Rewrites folded text into a comparison key through two rule lists, one of digraphs and one of
 * single letters. The lists are written in UTF-8; for romanise they are converted once per script
 * into UTF-32 tables that live in function statics. romanise chooses one set of tables from the
 * first letter that is not Latin and applies it to the whole text. The UTF-8 applyRules serves
 * callers that bring rules of their own and pays for a conversion each time.
 */
#include "romanise.h"

#include "scripts.h"
#include "textfold.h"

namespace velmora::textfold {

namespace {

DigraphTable toDigraphs(const DigraphTableUtf8 &table)
{
    DigraphTable out;
    out.reserve(table.size());
    for (const auto &[find, write] : table)
        out.emplace_back(decodeUtf8(find), decodeUtf8(write));
    return out;
}

// Only the first code point of a key is used, and an empty key is skipped because front() needs at
// least one. If a letter is listed twice, emplace keeps the first entry.
LetterTable toLetters(const LetterTableUtf8 &table)
{
    LetterTable out;
    out.reserve(table.size());
    for (const auto &[letter, write] : table) {
        const std::u32string key = decodeUtf8(letter);
        if (!key.empty())
            out.emplace(key.front(), decodeUtf8(write));
    }
    return out;
}

struct RuleTables
{
    DigraphTable digraphs;
    LetterTable letters;
};

const RuleTables &greekTables()
{
    // A function static is built on the first call, and the language makes that safe when several
    // threads arrive together.
    static const RuleTables tables{toDigraphs(greekDigraphs()), toLetters(greekLetters())};
    return tables;
}

const RuleTables &cyrillicTables()
{
    static const RuleTables tables{toDigraphs(cyrillicDigraphs()),
                                   toLetters(cyrillicLetters())};
    return tables;
}

const RuleTables &latinTables()
{
    static const RuleTables tables{toDigraphs(latinDigraphs()), toLetters(latinLetters())};
    return tables;
}

} // namespace

const DigraphTableUtf8 &greekDigraphs()
{
    // Order matters: αι must run before τσ ("τσαι" gives "tse").
    static const DigraphTableUtf8 table = {
        {"ου", "u"}, {"αυ", "av"}, {"ευ", "ev"}, {"ηυ", "iv"}, {"αι", "e"},
        {"ει", "i"}, {"οι", "i"},  {"υι", "i"},  {"μπ", "v"},  {"γκ", "g"},
        {"γγ", "g"}, {"τσ", "ts"}, {"τζ", "tz"},
    };
    return table;
}

const LetterTableUtf8 &greekLetters()
{
    static const LetterTableUtf8 table = {
        {"α", "a"}, {"β", "v"}, {"γ", "g"}, {"δ", "d"}, {"ε", "e"}, {"ζ", "z"},
        {"η", "i"}, {"θ", "t"}, {"ι", "i"}, {"κ", "k"}, {"λ", "l"}, {"μ", "m"},
        {"ν", "n"}, {"ξ", "x"}, {"ο", "o"}, {"π", "p"}, {"ρ", "r"}, {"σ", "s"},
        {"τ", "t"}, {"υ", "i"}, {"φ", "f"}, {"χ", "x"}, {"ψ", "ps"}, {"ω", "o"},
    };
    return table;
}

const DigraphTableUtf8 &cyrillicDigraphs()
{
    static const DigraphTableUtf8 table = {{"ье", "e"}, {"ъе", "e"}};
    return table;
}

const LetterTableUtf8 &cyrillicLetters()
{
    // Several letters share one result on purpose of comparison (ц and ч give c, ш and щ give s),
    // and ъ and ь map to an empty text, so they vanish from the key.
    static const LetterTableUtf8 table = {
        {"а", "a"}, {"б", "b"}, {"в", "v"}, {"г", "g"}, {"д", "d"}, {"е", "e"}, {"ж", "j"},
        {"з", "z"}, {"и", "i"}, {"к", "k"}, {"л", "l"}, {"м", "m"}, {"н", "n"}, {"о", "o"},
        {"п", "p"}, {"р", "r"}, {"с", "s"}, {"т", "t"}, {"у", "u"}, {"ф", "f"}, {"х", "h"},
        {"ц", "c"}, {"ч", "c"}, {"ш", "s"}, {"щ", "s"}, {"ъ", ""},  {"ы", "i"}, {"ь", ""},
        {"э", "e"}, {"ю", "u"}, {"я", "a"}, {"і", "i"}, {"є", "e"}, {"ґ", "g"}, {"ђ", "d"},
        {"ј", "i"}, {"љ", "l"}, {"њ", "n"}, {"ћ", "c"}, {"џ", "j"},
    };
    return table;
}

const DigraphTableUtf8 &latinDigraphs()
{
    // Pairs run one after another over the whole text, so a later pair sees what an earlier one
    // wrote: "aoy" becomes "au" through the first pair and then "av" through "au". Moving a pair
    // can therefore change keys.
    static const DigraphTableUtf8 table = {
        {"oy", "u"}, {"ou", "u"}, {"ay", "av"}, {"au", "av"}, {"ey", "ev"},
        {"eu", "ev"}, {"ai", "e"}, {"ei", "i"},  {"oi", "i"},  {"yi", "i"},
        {"th", "t"}, {"ch", "x"}, {"kh", "x"},  {"ks", "x"},  {"gk", "g"},
        {"gg", "g"}, {"mp", "v"}, {"ts", "ts"}, {"tz", "tz"},
    };
    return table;
}

// These rules also touch digits that are real numbers: "1984" becomes "1ttps" and, once squeezed,
// "1tps". Both sides of a comparison must go through the same rules.
const LetterTableUtf8 &latinLetters()
{
    // Digits stand for Greek letters in Latin-typed Greek ("8eos", "4ychi").
    static const LetterTableUtf8 table = {
        {"y", "i"}, {"w", "o"}, {"8", "t"}, {"9", "t"},  {"3", "x"},
        {"4", "ps"}, {"b", "v"}, {"c", "k"}, {"q", "k"}, {"j", "i"},
    };
    return table;
}

const std::vector<int> &romanisedScripts()
{
    static const std::vector<int> scripts = {scriptGreek, scriptCyrillic};
    return scripts;
}

// Compares each code point with the last one kept, so it works on whole characters and never on
// parts of a UTF-8 sequence.
std::u32string squeezeRepeats(const std::u32string &text)
{
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t cp : text) {
        if (out.empty() || out.back() != cp)
            out.push_back(cp);
    }
    return out;
}

std::string squeezeRepeatsUtf8(std::string_view text)
{
    return encodeUtf8(squeezeRepeats(decodeUtf8(text)));
}

// Greek "θαλασσα" becomes "talassa" letter by letter, and Latin "thalassa" becomes the same
// through "th"; squeezing turns both into "talasa".
std::u32string applyRules(const std::u32string &text, const DigraphTable &digraphs,
                          const LetterTable &letters)
{
    std::u32string replaced = text;
    for (const auto &[find, write] : digraphs)
        replaced = replaceAll(std::move(replaced), find, write);

    // The letter pass writes to a second string, so what one letter rule writes is not looked up
    // again. Code points without a rule pass through unchanged.
    std::u32string lettered;
    lettered.reserve(replaced.size() + replaced.size() / 4);
    for (const char32_t cp : replaced) {
        const auto it = letters.find(cp);
        if (it == letters.end())
            lettered.push_back(cp);
        else
            lettered += it->second;
    }
    // Squeezing comes last because the rules themselves create doubles: "ιη" is written as "ii"
    // and must end as "i".
    return squeezeRepeats(keepLettersAndDigits(lettered));
}

std::string applyRules(std::string_view text, const DigraphTableUtf8 &digraphs,
                       const LetterTableUtf8 &letters)
{
    return encodeUtf8(applyRules(decodeUtf8(text), toDigraphs(digraphs), toLetters(letters)));
}

// In mixed text the Latin rules are not used once a Greek or Cyrillic letter is found: a Latin "b"
// beside Greek letters stays "b", while in purely Latin text it becomes "v".
std::string romanise(std::string_view text)
{
    const std::u32string folded = foldCodePoints(text);
    const RuleTables *tables = &latinTables();
    for (const char32_t cp : folded) {
        const int script = scriptOfCodePoint(cp);
        if (script == scriptLatin)
            continue;
        if (script == scriptGreek)
            tables = &greekTables();
        else if (script == scriptCyrillic)
            tables = &cyrillicTables();
        // Hebrew and Arabic keep the Latin tables, which leave their letters as they are.
        break;
    }
    return encodeUtf8(applyRules(folded, tables->digraphs, tables->letters));
}

} // namespace velmora::textfold
