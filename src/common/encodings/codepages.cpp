/*
 * Maps single bytes to UTF-16 and back through 128-entry tables for the upper half, while ASCII
 * passes unchanged. The page list is static, so a pointer from the name lookup outlives the call.
 * Tag repair decodes with it to try readings, and encodes to recover the bytes behind a misread
 * text.
 */
#include "common/encodings/codepages.h"

#include <QtCore/QHash>

namespace velmora::scan {

const std::array<CodePage, 11> &legacyCodePages()
{
    // The tag repair replaces its best reading only on a strictly higher score, so of two equal
    // readings the earlier page wins; reordering changes results.
    static const std::array<CodePage, 11> pages = {{
        {"CP1253", 2, tables::cp1253},
        {"CP1251", 3, tables::cp1251},
        {"KOI8-R", 3, tables::koi8r},
        {"CP1250", 1, tables::cp1250},
        {"CP1252", 1, tables::cp1252},
        {"CP1254", 1, tables::cp1254},
        {"CP1257", 1, tables::cp1257},
        {"CP1255", 4, tables::cp1255},
        {"CP1256", 5, tables::cp1256},
        {"CP874", 6, tables::cp874},
        {"CP1258", 1, tables::cp1258},
    }};
    return pages;
}

const CodePage *codePageNamed(QLatin1String name)
{
    for (const CodePage &page : legacyCodePages()) {
        if (name == QLatin1String(page.name))
            return &page;
    }
    return nullptr;
}

QString decodeWithCodePage(const QByteArray &bytes, const CodePage &page)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (const char ch : bytes) {
        const uchar b = uchar(ch);
        *d++ = b < 0x80 ? QChar(b) : QChar(page.upper[b - 0x80]);
    }
    return out;
}

bool encodeWithCodePage(const QString &text, const CodePage &page, QByteArray *bytes)
{
    // First byte that holds each character (a page may repeat none, but the first wins anyway).
    QHash<char16_t, char> reverse;
    reverse.reserve(128);
    // Runs downwards because insert overwrites: if two bytes held one character, the lower byte
    // would be stored last and win.
    for (int i = 127; i >= 0; --i) {
        if (page.upper[i] != 0xFFFD)
            reverse.insert(page.upper[i], char(0x80 + i));
    }
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        const auto it = reverse.constFind(u);
        if (it == reverse.constEnd())
            return false;
        out.append(it.value());
    }
    *bytes = out;
    return true;
}

} // namespace velmora::scan
