// The legacy single-byte code pages that old tags and cue sheets were written in.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <array>

namespace velmora::scan {

struct CodePage
{
    const char *name;      // "CP1253", "KOI8-R", ...
    int script;            // script class of its letters (1 Latin, 2 Greek, 3 Cyrillic, ...)
    const char16_t *upper; // characters of the bytes 0x80..0xFF; U+FFFD where the page has none
};

// The eleven pages in the order the tag repair tries them.
const std::array<CodePage, 11> &legacyCodePages();

// A page by its name; null for a name not among them.
const CodePage *codePageNamed(QLatin1String name);

// Bytes below 0x80 as themselves, the others through the page.
QString decodeWithCodePage(const QByteArray &bytes, const CodePage &page);

// The reverse: each character below U+0080 as itself, every other as the first byte of the page's
// upper half that holds it. False (and nothing written) when a character is not in the page.
bool encodeWithCodePage(const QString &text, const CodePage &page, QByteArray *bytes);

namespace tables {
extern const char16_t cp1253[128];
extern const char16_t cp1251[128];
extern const char16_t koi8r[128];
extern const char16_t cp1250[128];
extern const char16_t cp1252[128];
extern const char16_t cp1254[128];
extern const char16_t cp1257[128];
extern const char16_t cp1255[128];
extern const char16_t cp1256[128];
extern const char16_t cp874[128];
extern const char16_t cp1258[128];
} // namespace tables

} // namespace velmora::scan
