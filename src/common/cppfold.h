// The text fold as plain C functions over byte buffers, for callers outside the program (tools
// that build the album database must fold exactly as the program does).
//
// Texts come in as a pointer and a byte length; a length of 0 is the empty text and the pointer
// is not read. Where an entry validates its text, a negative length, a null pointer with a
// positive length or any malformed UTF-8 is refused. A text result goes into the caller's buffer:
// the entry returns the result's length n and copies the n bytes (no terminator) only when the
// buffer is not null, its capacity is at least n and n is above 0; so a caller that passes no
// buffer learns the length and calls again. Static texts live as long as the process.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define CPPFOLD_NOEXCEPT noexcept
#else
#define CPPFOLD_NOEXCEPT
#endif

// foldText, foldForMatch, foldedWords (joined by single spaces) and romanise; -2 on bad input or
// a result too long for a 32-bit length.
int32_t cppfold_fold(const char *text, int32_t length, char *buffer, int32_t capacity) CPPFOLD_NOEXCEPT;
int32_t cppfold_match(const char *text, int32_t length, char *buffer, int32_t capacity) CPPFOLD_NOEXCEPT;
int32_t cppfold_words(const char *text, int32_t length, char *buffer, int32_t capacity) CPPFOLD_NOEXCEPT;
int32_t cppfold_romanise(const char *text, int32_t length, char *buffer, int32_t capacity) CPPFOLD_NOEXCEPT;

// -2 on bad input in either text, -1 when no romanised key applies, else the key's length.
int32_t cppfold_romanised_key(const char *artist, int32_t artistLength, const char *title,
                              int32_t titleLength, char *buffer, int32_t capacity) CPPFOLD_NOEXCEPT;

// The name of the text's script; null on bad input.
const char *cppfold_script_name(const char *text, int32_t length) CPPFOLD_NOEXCEPT;

// The script mask of the raw bytes (not validated); -2 for a null pointer or a negative length.
int32_t cppfold_script_mask(const char *text, int32_t length) CPPFOLD_NOEXCEPT;

// Every variant preceded by one line feed. -2 for a null pointer, a negative length or a negative
// mask; the bytes are not validated. Returns the full length and copies as much as fits, so a
// short buffer receives a cut result.
int32_t cppfold_variants(const char *text, int32_t length, int32_t mask, char *buffer,
                         int32_t capacity) CPPFOLD_NOEXCEPT;

// The script mask of the romanised scripts (6).
int32_t cppfold_romanised_scripts(void) CPPFOLD_NOEXCEPT;

// "latin greek cyrillic hebrew arabic": the names of script codes 0 to 4.
const char *cppfold_script_names(void) CPPFOLD_NOEXCEPT;

// "junk" gives the placeholder-name pattern, "noise" the edition-noise pattern; anything else
// (or null) gives null.
const char *cppfold_pattern(const char *name) CPPFOLD_NOEXCEPT;

const char *cppfold_version(void) CPPFOLD_NOEXCEPT;
const char *cppfold_rules_stamp(void) CPPFOLD_NOEXCEPT;
const char *cppfold_unicode_version(void) CPPFOLD_NOEXCEPT;

#ifdef __cplusplus
} // extern "C"

namespace velmora::textfold {
// The version of this interface, reported by cppfold_version.
const char *foldVersion();
} // namespace velmora::textfold
#endif
