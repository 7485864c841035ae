#include "library/scan/genrenames.h"

#include "library/scan/genregeography.h"
#include "library/queries/searchfold.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>

namespace velmora::scan {

namespace {

struct Alias
{
    const char *key; // UTF-8, lower case
    const char *target;
};

// Spellings and translations listeners' files use for the common genres; the bare shelf names
// ("rock", "jazz") are left to the genre map. Repeated keys carry the same target.
const Alias genreAliases[] = {
    {"metal", "Metal"}, {"heavy metal", "Metal"}, {"thrash metal", "Metal"},
    {"death metal", "Metal"}, {"black metal", "Metal"}, {"power metal", "Metal"},
    {"speed metal", "Metal"}, {"doom metal", "Metal"}, {"nu metal", "Metal"},
    {"metalcore", "Metal"}, {"groove metal", "Metal"}, {"trash metal", "Metal"},
    {"метал", "Metal"}, {"heavy", "Metal"}, {"thrash", "Metal"}, {"symphonic thrash", "Metal"},
    {"progressive metal", "Metal"}, {"alternative metal", "Metal"}, {"μέταλ", "Metal"},

    {"hard rock", "Rock"}, {"classic rock", "Rock"}, {"rock & roll", "Rock"},
    {"rock and roll", "Rock"}, {"prog rock", "Rock"}, {"progressive rock", "Rock"},
    {"psychedelic rock", "Rock"}, {"album rock", "Rock"}, {"рок", "Rock"}, {"glam rock", "Rock"},
    {"stoner rock", "Rock"}, {"gothic rock", "Rock"}, {"country rock", "Rock"},
    {"grunge", "Rock"}, {"ροκ", "Rock"}, {"ร็อค", "Rock"}, {"ロック", "Rock"}, {"록", "Rock"},
    {"摇滚", "Rock"},

    {"classique", "Classical"}, {"klassik", "Classical"}, {"classica", "Classical"},
    {"musique classique", "Classical"}, {"musica classica", "Classical"},
    {"klasik", "Classical"}, {"классика", "Classical"}, {"классическая", "Classical"},
    {"symphonische musik", "Classical"}, {"orchestral", "Classical"},
    {"symphonies", "Classical"}, {"symphony", "Classical"}, {"chamber music", "Classical"},
    {"art song", "Classical"}, {"κλασική", "Classical"}, {"κλασσική", "Classical"},
    {"clasica", "Classical"}, {"clásica", "Classical"}, {"clássica", "Classical"},
    {"musica classica", "Classical"}, {"klassisch", "Classical"}, {"klassische", "Classical"},
    {"klasik muzik", "Classical"}, {"クラシック", "Classical"}, {"古典", "Classical"},

    {"jazz musique", "Jazz"}, {"джаз", "Jazz"}, {"jazz contemporain", "Jazz"},
    {"jazz vocal", "Jazz"}, {"vocal jazz", "Jazz"}, {"vocal jazz blues", "Jazz"}, {"τζαζ", "Jazz"},
    {"แจ๊ส", "Jazz"}, {"ジャズ", "Jazz"}, {"재즈", "Jazz"}, {"爵士", "Jazz"},

    {"elektronik", "Electronic"}, {"électronique", "Electronic"}, {"electronica", "Electronic"},
    {"электроника", "Electronic"}, {"ηλεκτρονική", "Electronic"}, {"electronica", "Electronic"},
    {"elektronische", "Electronic"},

    {"ost", "Soundtrack"}, {"o.s.t.", "Soundtrack"}, {"o.s.t", "Soundtrack"},
    {"original soundtrack", "Soundtrack"}, {"bande originale", "Soundtrack"},
    {"colonna sonora", "Soundtrack"}, {"filmmusik", "Soundtrack"}, {"саундтрек", "Soundtrack"},
    {"banda sonora", "Soundtrack"}, {"trilha sonora", "Soundtrack"},
    {"musique du film", "Soundtrack"},

    {"поп", "Pop"}, {"variété internationale", "Pop"}, {"variété", "Pop"}, {"ποπ", "Pop"},
    {"ป๊อป", "Pop"}, {"popular", "Pop"}, {"ポップ", "Pop"},

    {"world music", "World"}, {"ethnic", "World"}, {"world fusion", "World"}, {"raga", "World"},
    {"dhrupad", "World"}, {"morna", "World"},

    {"ellinika", "Greek"}, {"ελληνικά", "Greek"}, {"greek instrumental", "Greek"},
    {"rizitika", "Greek"},

    {"έντεχνο", "Entehno"},

    {"hip hop", "Hip-Hop"}, {"hiphop", "Hip-Hop"}, {"hip-hop", "Hip-Hop"},

    {"rhythm and blues", "R&B"}, {"rhythm & blues", "R&B"}, {"r&b", "R&B"},

    {"synth pop", "Synth-Pop"}, {"synthpop", "Synth-Pop"}, {"synth-pop", "Synth-Pop"},

    {"psy-trance", "Psytrance"}, {"psy trance", "Psytrance"},

    {"trip hop", "Trip-Hop"}, {"trip-hop", "Trip-Hop"},

    {"alternative & indie", "Alternative"}, {"alternative rock", "Alternative"},
    {"indie", "Alternative"},

    {"neo soul", "Soul"}, {"neo-soul", "Soul"},

    {"μπλουζ", "Blues"}, {"บลูส์", "Blues"}, {"блюз", "Blues"},

    {"народная", "Folk"}, {"volksmusik", "Folk"},
};

// Folded key -> target, built once.
const QHash<QString, QString> &aliasIndex()
{
    static const QHash<QString, QString> index = [] {
        QHash<QString, QString> h;
        for (const Alias &a : genreAliases)
            h.insert(searchFold(QString::fromUtf8(a.key)), QString::fromUtf8(a.target));
        return h;
    }();
    return index;
}

QString aliasOf(const QString &text)
{
    const QString folded = searchFold(text);
    if (folded.isEmpty())
        return QString();
    return aliasIndex().value(folded);
}

} // namespace

QStringList genreAliasKeys()
{
    QStringList keys;
    for (const Alias &a : genreAliases)
        keys << QString::fromUtf8(a.key);
    return keys;
}

QString canonicalGenre(const QString &raw)
{
    const QString genre = genreForShelf(raw);
    if (genre.isEmpty())
        return QString();
    return GenreGeography::shelfOrSelf(*genreGeography(), genre);
}

QString genreForShelf(const QString &raw)
{
    static const QRegularExpression separator(QStringLiteral("[/,;]"));
    static const QRegularExpression generalWord(QStringLiteral("^(general|generic)\\s+"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression decoration(
        QStringLiteral("^[^\\p{L}\\p{N}]+|[^\\p{L}\\p{N})\\]]+$"));
    static const QRegularExpression musicWord(QStringLiteral("\\s+(music|musik|musique|musica|müzik)$"),
                                              QRegularExpression::CaseInsensitiveOption);

    QString s = raw.trimmed();
    if (s.isEmpty())
        return QString();

    // Only the first of several genres counts; a separator in first place is decoration.
    const qsizetype cut = s.indexOf(separator);
    if (cut > 0)
        s = s.left(cut).trimmed();

    QString target = aliasOf(s);
    if (!target.isEmpty())
        return target;

    s.remove(generalWord);
    s.remove(decoration);
    s = s.simplified();
    if (s.isEmpty())
        return QString();

    QString t = s;
    t.remove(musicWord);
    t = t.simplified();
    if (t != s && !t.isEmpty()) {
        target = aliasOf(t);
        if (!target.isEmpty())
            return target;
    }

    target = aliasOf(s);
    return target.isEmpty() ? s : target;
}

} // namespace velmora::scan
