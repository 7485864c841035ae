// Which script a name is written in, the romanised key of a Greek or Cyrillic release, the Latin
// spellings under which a Latin name may stand for a Greek or Cyrillic one, and the two patterns
// that recognise placeholder names and edition noise. Part of the text fold (textfold.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velmora::textfold {

// Script codes. A script mask has bit c set for each code c present (Greek 2, Cyrillic 4,
// Hebrew 8, Arabic 16); bit 0 is never set.
enum : int {
    scriptLatin = 0, // everything outside the four blocks below, digits and punctuation included
    scriptGreek = 1,
    scriptCyrillic = 2,
    scriptHebrew = 3,
    scriptArabic = 4,
};

int scriptOfCodePoint(char32_t codePoint);

// The script of the first non-Latin code point of the folded text; 0 when there is none.
int scriptOf(std::string_view text);

// "latin", "greek", "cyrillic", "hebrew" or "arabic"; any unknown code gives "latin".
const char *scriptName(int script);

// The scripts present anywhere in the raw bytes, read with a lenient decoder (bad bytes count
// as U+FFFD, which belongs to no script).
unsigned scriptMask(std::string_view text);

// True when the artist's script (or, for a Latin artist, the title's) is Greek or Cyrillic; the
// key (romanise of artist, a space and title) is then written to *key when key is given.
// Otherwise false, and *key is left as it was.
bool romanisedKey(std::string_view artist, std::string_view title, std::string *key = nullptr);

// For a non-Latin text, its one romanised key. For a Latin text, the distinct Latin spellings it
// could have as a romanised Greek name (mask bit 2) and as a romanised Cyrillic one (bit 4),
// Greek-looking keys first; at most twelve.
std::vector<std::string> romanisedVariants(std::string_view text, unsigned mask);

// Regular expressions in Perl-compatible syntax, meant to be compiled case-insensitively: a whole
// name that is a placeholder ("junk"), and one piece of edition or source noise in a title with
// the white space before it ("noise").
const char *variousArtistsPattern();
const char *editionSuffixPattern();

} // namespace velmora::textfold
