/*
 * Puts the program's text folds behind C entry points that exchange bytes and 32-bit lengths. The
 * single-text folds go through foldEntry, which validates, folds and hands the result to
 * copyResult; the romanised key takes the same steps for two texts. The mask and variants entries
 * read raw bytes unchecked. The entries are noexcept, so an exception such as a failed allocation
 * ends the process instead of crossing into C callers.
 */
#include "cppfold.h"

#include "romanise.h"
#include "scripts.h"
#include "textfold.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using namespace velmora::textfold;

namespace {

// Both codes are negative, so a caller can tell them from a length, which starts at 0.
constexpr int32_t badInput = -2;
constexpr int32_t noKey = -1;

// The text of a validated entry, or nothing when it must be refused.
std::optional<std::string_view> validatedText(const char *text, int32_t length)
{
    if (length < 0 || (!text && length > 0))
        return std::nullopt;
    // An empty view, unlike nullopt, counts as a valid text, and the pointer may be null here.
    if (length == 0)
        return std::string_view();
    const std::string_view view(text, size_t(length));
    if (!isWellFormedUtf8(view))
        return std::nullopt;
    return view;
}

int32_t copyResult(const std::string &result, char *buffer, int32_t capacity)
{
    // Checked before the narrowing below, where a larger size could turn negative and pass for an
    // error code.
    if (result.size() > size_t(std::numeric_limits<int32_t>::max()))
        return badInput;
    const auto n = int32_t(result.size());
    if (buffer && capacity >= n && n > 0)
        std::memcpy(buffer, result.data(), size_t(n));
    return n;
}

template<typename Fold>
int32_t foldEntry(const char *text, int32_t length, char *buffer, int32_t capacity, Fold fold)
{
    const auto view = validatedText(text, length);
    if (!view)
        return badInput;
    return copyResult(fold(*view), buffer, capacity);
}

// The words a and b come out as "a b", with no space at either end.
std::string joinedWords(std::string_view text)
{
    std::string joined;
    for (const std::string &word : foldedWords(text)) {
        if (!joined.empty())
            joined.push_back(' ');
        joined += word;
    }
    return joined;
}

} // namespace

namespace velmora::textfold {
const char *foldVersion()
{
    return "dev";
}
} // namespace velmora::textfold

extern "C" {

int32_t cppfold_fold(const char *text, int32_t length, char *buffer, int32_t capacity) noexcept
{
    return foldEntry(text, length, buffer, capacity, foldText);
}

int32_t cppfold_match(const char *text, int32_t length, char *buffer, int32_t capacity) noexcept
{
    return foldEntry(text, length, buffer, capacity, foldForMatch);
}

int32_t cppfold_words(const char *text, int32_t length, char *buffer, int32_t capacity) noexcept
{
    return foldEntry(text, length, buffer, capacity, joinedWords);
}

int32_t cppfold_romanise(const char *text, int32_t length, char *buffer, int32_t capacity) noexcept
{
    return foldEntry(text, length, buffer, capacity, romanise);
}

int32_t cppfold_romanised_key(const char *artist, int32_t artistLength, const char *title,
                              int32_t titleLength, char *buffer, int32_t capacity) noexcept
{
    const auto artistView = validatedText(artist, artistLength);
    const auto titleView = validatedText(title, titleLength);
    if (!artistView || !titleView)
        return badInput;
    std::string key;
    if (!romanisedKey(*artistView, *titleView, &key))
        return noKey;
    return copyResult(key, buffer, capacity);
}

const char *cppfold_script_name(const char *text, int32_t length) noexcept
{
    const auto view = validatedText(text, length);
    if (!view)
        return nullptr;
    return scriptName(scriptOf(*view));
}

int32_t cppfold_script_mask(const char *text, int32_t length) noexcept
{
    if (!text || length < 0)
        return badInput;
    return int32_t(scriptMask(std::string_view(text, size_t(length))));
}

int32_t cppfold_variants(const char *text, int32_t length, int32_t mask, char *buffer,
                         int32_t capacity) noexcept
{
    // Unlike the validating entries, this refuses a null pointer even when the length is 0.
    if (!text || length < 0 || mask < 0)
        return badInput;
    std::string joined;
    for (const std::string &key : romanisedVariants(std::string_view(text, size_t(length)),
                                                    unsigned(mask))) {
        // Keys ab and cd give 6 bytes, a line feed before each; an empty result thus means no
        // variants.
        joined.push_back('\n');
        joined += key;
    }
    if (joined.size() > size_t(std::numeric_limits<int32_t>::max()))
        return badInput;
    const auto n = int32_t(joined.size());
    // With those 6 bytes and a capacity of 4, the caller gets the first 4 and is told 6, so a
    // return above the capacity means a cut result.
    if (buffer && capacity > 0)
        std::memcpy(buffer, joined.data(), size_t(std::min(n, capacity)));
    return n;
}

int32_t cppfold_romanised_scripts(void) noexcept
{
    int32_t mask = 0;
    // Each script code sets the bit of its own number: codes 1 and 2 give 2 + 4 = 6.
    for (const int script : romanisedScripts())
        mask |= int32_t(1) << script;
    return mask;
}

const char *cppfold_script_names(void) noexcept
{
    // Built once, on the first call, and not changed afterwards, so the pointer from c_str stays
    // good for later callers.
    static const std::string names = [] {
        std::string joined;
        // Walks the codes in order, so a name's place in the list is its code; a code added after
        // scriptArabic needs this bound moved.
        for (int script = scriptLatin; script <= scriptArabic; ++script) {
            if (!joined.empty())
                joined.push_back(' ');
            joined += scriptName(script);
        }
        return joined;
    }();
    return names.c_str();
}

const char *cppfold_pattern(const char *name) noexcept
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, "junk") == 0)
        return variousArtistsPattern();
    if (std::strcmp(name, "noise") == 0)
        return editionSuffixPattern();
    return nullptr;
}

const char *cppfold_version(void) noexcept
{
    return foldVersion();
}

const char *cppfold_rules_stamp(void) noexcept
{
    return foldRulesStamp();
}

const char *cppfold_unicode_version(void) noexcept
{
    return foldUnicodeVersion();
}

} // extern "C"
