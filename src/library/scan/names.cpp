/*
 * Turns folder names, tag texts, raw bytes and audio properties into the words shown for an album:
 * artist, title, genre verdict, format and duration. The functions keep no state beyond patterns
 * and word sets built once on first use. The cleaners differ when nothing is left: those for disc
 * numbers, trailing remarks and web addresses hand back the text they were given, while the others
 * can return an empty string, so a caller must be ready for that.
 */
#include "library/scan/names.h"

#include "library/scan/genregeography.h"
#include "common/encodings/textrepair.h"
#include "library/queries/searchfold.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

namespace velmora::scan {

namespace {

using RE = QRegularExpression;
constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;

const QStringList &junkGenreWords()
{
    static const QStringList words = {
        "other", "others", "misc", "miscellaneous", "genre", "unclassifiable", "unclassified",
        "none", "na", "no genre", "undefined", "default", "unknown", "unknown genre",
        "user defined", "userdefined", "user-defined", "n/a", "not set", "untitled", "blank",
        "genre name", "αγνωστο", "αγνωστο ειδος", "неизвестно", "прочее", "otros", "otro", "autre",
        "autres", "sonstige", "altro", "outros", "diversen", "diverse", "bilinmeyen", "その他",
    };
    return words;
}

const QSet<QString> &foldedJunkGenres()
{
    // Folded with the same searchFold that isJunkGenre applies to its text; a lookup with an
    // unfolded word could miss.
    static const QSet<QString> folded = [] {
        QSet<QString> s;
        for (const QString &w : junkGenreWords())
            s.insert(searchFold(w));
        return s;
    }();
    return folded;
}

const QSet<QString> &musicFolderWords()
{
    static const QSet<QString> words = {
        "mp3", "mp3s", "flac", "wav", "ape", "m4a", "aac", "ogg", "wma", "wv", "dsd", "dsf",
        "dff", "sacd", "lossless", "audio", "music", "tracks", "files", "cd", "disc", "disk",
        "songs",
    };
    return words;
}

} // namespace

bool isYearOrSmallNumber(const QString &text)
{
    // Matches 1900 to 2099 or one or two digits: "1987" and "07" pass, "1850" and "123" do not.
    static const RE pattern(QStringLiteral("^((19|20)\\d{2}|\\d{1,2})$"));
    return pattern.match(text.trimmed()).hasMatch();
}

bool sameSortName(const QString &text, const QString &name)
{
    // An empty key matches nothing, otherwise two names without a usable sort key would count as
    // the same.
    const QString key = sortKey(name);
    return !key.isEmpty() && sortKey(text) == key;
}

QString cleanFolderTitle(const QString &name)
{
    static const RE atTag(QStringLiteral("@+[^@]*@+"));
    static const RE squared(QStringLiteral("\\[[^\\]]*\\]"));
    static const RE round(QStringLiteral("\\([^)]*\\)"));
    static const RE trailing(QStringLiteral("[\\s_\\-\\x{2013}\\x{2014}]+$"));
    QString s = name;
    // Bracketed parts go before the trailing dashes, since removing them can expose a dash: "Blue
    // - [FLAC]" becomes "Blue -" and then "Blue". A bare year or small number is no title, so
    // "1994 (Remaster)" ends up empty.
    s.remove(atTag);
    s.remove(squared);
    s.remove(round);
    s = s.simplified();
    s.remove(trailing);
    s = s.trimmed();
    return isYearOrSmallNumber(s) ? QString() : s;
}

QString withoutDiscNumber(const QString &text)
{
    // Unicode word boundaries, or \b never stands before the Cyrillic word.
    static const RE disc(QStringLiteral("[\\(\\[]?\\s*\\b(?:cd|disc|disk|дискт?)\\s*0*\\d{1,2}\\b\\s*[\\)\\]]?"),
                         caseless | QRegularExpression::UseUnicodePropertiesOption);
    static const RE empty(QStringLiteral("\\(\\s*\\)|\\[\\s*\\]"));
    static const RE trailing(QStringLiteral("[\\s\\-–—:,.]+$"));
    QString s = text;
    // A space takes the marker's place so that the words around it do not run together. "Album -
    // CD 2" becomes "Album -", and the trailing pattern then leaves "Album".
    s.replace(disc, QStringLiteral(" "));
    s.remove(empty);
    s = s.simplified();
    s.remove(trailing);
    s = s.simplified();
    return s.isEmpty() ? text : s;
}

QString withoutFormatWord(const QString &text)
{
    // The word needs white space before it, so a title that is just "Flac" stays, and only the
    // last word goes: "Album DSD FLAC" gives "Album DSD".
    static const RE format(QStringLiteral("\\s+(flac|alac|ape|wav|aiff|dsd|dsf|dff|sacd|dsd64|dsd128)$"), caseless);
    QString s = text;
    s.remove(format);
    return s.trimmed();
}

QString withoutDiscMarker(const QString &text)
{
    // Takes Roman numerals as well as digits, so "Album Disc II" gives "Album". A text that is
    // only a marker, such as "CD 1", gives an empty string, unlike in withoutDiscNumber.
    static const RE marker(
        QStringLiteral("\\s*[\\[(]?\\b(?:cd|disc|disk|dvd)\\s*[-_ ]?\\s*(?:\\d{1,2}|[ivx]{1,4})\\b[\\])]?\\s*"), caseless);
    static const RE ends(QStringLiteral("^[-\\x{2013}\\x{2014}:·,]+|[-\\x{2013}\\x{2014}:·,]+$"));
    QString s = text;
    s.replace(marker, QStringLiteral(" "));
    s = s.simplified();
    // A marker at the start can leave its punctuation behind: "CD1: Live" is ": Live" here and
    // "Live" afterwards.
    s.remove(ends);
    return s.simplified();
}

QString withoutTrailingRemark(const QString &text)
{
    // The brackets must hold the remark alone and end the text: "(Live at Leeds)" stays, and
    // "Album (Live) [Remastered]" loses only its last part.
    static const RE remark(
        QStringLiteral("\\s*[\\[(]\\s*(?:live|bootlegs?|demos?|unreleased|rarities|acoustic|unplugged|remaster(?:ed)?)\\s*[\\])]\\s*$"),
        caseless);
    QString s = text;
    s.remove(remark);
    s = s.trimmed();
    return s.isEmpty() ? text : s;
}

bool isJunkGenre(const QString &text)
{
    const QString t = searchFold(text.trimmed());
    if (t.isEmpty())
        return true;
    // Only letters and digits count towards the length, so punctuation cannot make a short text
    // pass as a genre.
    int count = 0;
    bool wide = false;
    for (const QChar c : t) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
                ++count;
        } else if (c.isLetterOrNumber()) {
            ++count;
        }
        // From U+2E80 on lie the East Asian scripts, where one or two characters can be a full
        // word; such texts skip the length test below.
        if (u >= 0x2E80)
            wide = true;
    }
    // A genre of one or two letters is a genre only when it is Oi or the map knows it (R&B).
    if (count <= 2 && !wide && t != QLatin1String("oi")
        && GenreGeography::coarseShelfFor(*genreGeography(), text).isEmpty())
        return true;
    return foldedJunkGenres().contains(t);
}

bool isMusicFolderWord(const QString &name)
{
    return musicFolderWords().contains(name.trimmed().toLower());
}

// Steps up one level at most: "/m/Artist/Album/FLAC" is named by "Album". Directly below the music
// folder it stays put, so that no album takes its name from the music folder itself.
QFileInfo albumNamingFolder(const QFileInfo &folder, const QString &musicFolder)
{
    if (!isMusicFolderWord(folder.fileName()))
        return folder;
    const QString parent = folder.dir().absolutePath();
    if (parent == QDir(musicFolder).absolutePath())
        return folder;
    return QFileInfo(parent);
}

// The suffix is compared case-sensitively and so must come in lower case. An m4a holding ALAC
// passes the lossy branch and is labelled by its sample rate like the lossless formats.
QString formatWord(const QString &suffix, int sampleRate, bool alac)
{
    static const QStringList lossySuffixes = {"mp3", "ogg", "oga", "opus", "wma", "aac", "m4a"};
    if (suffix == QLatin1String("iso"))
        return QStringLiteral("SACD");
    if (lossySuffixes.contains(suffix)) {
        if (suffix != QLatin1String("m4a"))
            return suffix.toUpper();
        if (!alac)
            return QStringLiteral("AAC");
    }
    switch (sampleRate) {
    case 2822400: return QStringLiteral("DSD64");
    case 5644800: return QStringLiteral("DSD128");
    case 11289600: return QStringLiteral("DSD256");
    case 22579200: return QStringLiteral("DSD512");
    default: break;
    }
    if (sampleRate >= 2822400)
        return QStringLiteral("DSD");
    // 44100 gives "44.1kHz" and 96000 gives "96kHz"; with no known rate the suffix itself is the
    // label.
    if (sampleRate > 0) {
        const QString khz = sampleRate % 1000 == 0 ? QString::number(sampleRate / 1000)
                                                   : QString::number(sampleRate / 1000.0, 'f', 1);
        return khz + QLatin1String("kHz");
    }
    return suffix.toUpper();
}

// Both output pointers must be valid, as they are written unchecked. The artist can come back
// empty; the title falls back to the whole name.
void splitFolderName(const QString &name, const QString &parentName, QString *artist, QString *title)
{
    static const RE discFolder(QStringLiteral("^(cd|disc|disk)\\s*\\d+$"), caseless);
    static const RE round(QStringLiteral("\\([^)]*\\)"));
    static const RE squared(QStringLiteral("\\[[^\\]]*\\]"));
    static const RE looseDash(QStringLiteral("\\s[\\x{2013}\\x{2014}-]"));
    static const RE leadingYear(QStringLiteral("^\\d{4}\\s*[\\x{2013}\\x{2014}-]?\\s*"));
    static const RE discArtist(QStringLiteral("^(cd|disc|disk|dvd)\\s*\\d{1,2}$"), caseless);
    static const QString separators[] = {QStringLiteral(" \u2013 "), QStringLiteral(" \u2014 "),
                                         QStringLiteral(" - ")};

    QString s = name.trimmed();
    if (discFolder.match(s).hasMatch() && !parentName.isEmpty())
        s = parentName.trimmed();
    // The search runs on a copy without brackets, so a dash inside them cannot split the name,
    // while s keeps the full text for the fallback.
    QString u = s;
    u.remove(round);
    u.remove(squared);
    u = u.simplified();

    qsizetype at = -1, length = 0;
    // The kind of dash decides before its position: "A - B – C" splits at the en dash into "A - B"
    // and "C".
    for (const QString &sep : separators) {
        at = u.indexOf(sep);
        if (at >= 0) {
            length = sep.size();
            break;
        }
    }
    if (at < 0) {
        // A dash with a space only before it still splits, as in "Artist -Album"; "Jay-Z" stays
        // whole.
        const QRegularExpressionMatch m = looseDash.match(u);
        if (m.hasMatch()) {
            at = m.capturedStart();
            length = m.capturedLength();
        }
    }

    QString a, t;
    if (at < 0) {
        t = u;
    } else {
        a = u.left(at).trimmed();
        t = u.mid(at + length).trimmed();
        // "Artist - 1999 - Album" leaves "1999 - Album" here, which becomes "Album".
        t.remove(leadingYear);
        t = t.trimmed();
        // What stands before the dash may be a year or disc instead of an artist: "1999 - Album"
        // yields no artist.
        if (isYearOrSmallNumber(a) || discArtist.match(a).hasMatch())
            a.clear();
    }
    // "Artist - 1984" loses its whole title to the year pattern, so the title becomes the full
    // "Artist - 1984".
    if (t.isEmpty())
        t = s;
    *artist = a;
    *title = t;
}

QString textFromBytes(const char *bytes, int length)
{
    if (!bytes || length <= 0)
        return QString();
    // The length is in bytes, and the input needs no terminating zero.
    return decodeTextBytes(QByteArray(bytes, length)).trimmed();
}

QString withoutWebAddresses(const QString &text)
{
    const QString s = stripWebAddresses(text);
    return s.isEmpty() ? text : s;
}

QString minutesSecondsText(qint64 ms)
{
    if (ms <= 0)
        return QString();
    // Part seconds are cut off and hours stay in the minutes: 225900 ms gives "3:45", 3725000 ms
    // gives "62:05".
    const qint64 seconds = ms / 1000;
    const int rest = int(seconds % 60);
    QString text = QString::number(seconds / 60);
    text += QLatin1Char(':');
    text += QLatin1Char(char('0' + rest / 10));
    text += QLatin1Char(char('0' + rest % 10));
    return text;
}

} // namespace velmora::scan
