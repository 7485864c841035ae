#include "library/queries/searchfold.h"

#include <algorithm>

namespace velmora {

QString searchFold(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Plain ASCII decomposes to itself and holds none of the letters mapped below.
    const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii)
        return text.toLower();
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const char16_t u = c.unicode();
        if (u >= 0x0300 && u <= 0x036F)
            continue;
        switch (u) {
        case u'ß': out += QLatin1String("ss"); break;
        case u'æ': out += QLatin1String("ae"); break;
        case u'œ': out += QLatin1String("oe"); break;
        case u'þ': out += QLatin1String("th"); break;
        case u'ð':
        case u'đ': out += QLatin1Char('d'); break;
        case u'ø': out += QLatin1Char('o'); break;
        case u'ħ': out += QLatin1Char('h'); break;
        case u'ı': out += QLatin1Char('i'); break;
        case u'ł': out += QLatin1Char('l'); break;
        case u'ς': out += QChar(u'σ'); break;
        default: out += c; break;
        }
    }
    return out;
}

QString sortKey(const QString &name)
{
    static const char *const articles[] = {"the ", "los ", "las ", "les ", "die ", "der ", "das ",
                                           "la ", "le ", "el ", "a "};
    const qsizetype semicolon = name.indexOf(QLatin1Char(';'));
    QString folded = searchFold(semicolon > 0 ? name.left(semicolon) : name);
    for (const char *article : articles) {
        const QLatin1String a(article);
        if (folded.startsWith(a)) {
            folded.remove(0, a.size());
            break;
        }
    }
    QString out;
    out.reserve(folded.size());
    bool gap = false;
    for (const QChar c : folded) {
        const char16_t u = c.unicode();
        const bool kept = u < 0x80 ? ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
                                   : c.isLetterOrNumber();
        if (!kept) {
            gap = true;
            continue;
        }
        if (gap && !out.isEmpty())
            out += QLatin1Char(' ');
        gap = false;
        out += c;
    }
    return out;
}

} // namespace velmora
