/*
 * Turns a JSON genre map into lists of shelves and answers which shelf a genre text, a title or a
 * folder name belongs on. Loading normalises the words and then builds the indexes, so lookups
 * normalise their own text the same way and compare plain strings. The lenient lookup uses the
 * indexes, while the strict one walks the lists. The lists and indexes stay as loaded; the set of
 * open regions is what changes later, behind a mutex, and it decides whether a regional match
 * gives its own shelf or "World".
 */
#include "library/scan/genregeography.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>

#include <algorithm>

namespace {

QString textOf(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QString();
}

// A coarse or nationality word: a final "*" marks a stem and survives normalisation.
QString stemWord(const QString &word)
{
    // The "*" is taken off first and put back after, because normalising would turn it into a
    // blank and the stem would become a plain word.
    if (word.endsWith(QLatin1Char('*')))
        return GenreGeography::normalise(word.chopped(1)) + QLatin1Char('*');
    return GenreGeography::normalise(word);
}

QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    std::sort(keys.begin(), keys.end()); // code unit by code unit
    return keys;
}

// Whether the padded text (a blank, the text, a blank) holds the word after a blank and, unless it
// is a stem, before one; without building a padded copy of every word of the map.
bool holdsWord(const QString &padded, QStringView word, bool stem)
{
    // The search starts at 1 because the padded text begins with a blank, so looking at the
    // character before a hit is always valid. In " deep house " the word "house" is found at 6,
    // with blanks at 5 and 11. A hit inside a longer word moves the search on by one character
    // instead of ending it.
    for (qsizetype at = padded.indexOf(word, 1); at > 0; at = padded.indexOf(word, at + 1)) {
        if (padded.at(at - 1) != QLatin1Char(' '))
            continue;
        const qsizetype end = at + word.size();
        if (stem || (end < padded.size() && padded.at(end) == QLatin1Char(' ')))
            return true;
    }
    return false;
}

} // namespace

GenreGeography::GenreGeography()
{
    QFile file(QStringLiteral(":/genres/genres.json"));
    if (file.open(QIODevice::ReadOnly))
        load(file.readAll());
}

// Null bytes leave the version empty, but an empty array is still loaded: it gives a map without
// shelves that has a version.
GenreGeography::GenreGeography(const QByteArray *bytes)
{
    if (bytes)
        load(*bytes);
}

void GenreGeography::load(const QByteArray &bytes)
{
    mapv = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(12));
    // Bytes that are not valid JSON give an empty object here, so the loops below add nothing and
    // the defaults stay, though the version is already set.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();

    const QJsonValue min = root.value(QLatin1String("regionMinAlbums"));
    const double minValue = min.toDouble(-1);
    // Only a whole number replaces the default: 12 is taken, while 12.5, a text or a missing value
    // leaves 10.
    if (min.isDouble() && minValue == double(qint64(minValue)))
        regionMinAlbums = int(minValue);

    // Normalised like the shelf words, since the strict lookup compares the two directly.
    for (const QJsonValue &w : root.value(QLatin1String("strictSkip")).toArray())
        strictSkip.insert(normalise(textOf(w)));

    const QJsonObject regionObjects = root.value(QLatin1String("regions")).toObject();
    // Going through the keys in sorted order fixes which region and shelf come first, and with it
    // which one wins a word that two of them share.
    for (const QString &key : sortedKeys(regionObjects)) {
        const QJsonObject r = regionObjects.value(key).toObject();
        GenreRegion region;
        region.key = key;
        region.name = textOf(r.value(QLatin1String("name")));
        for (const QJsonValue &c : r.value(QLatin1String("countries")).toArray())
            region.countries.insert(textOf(c).toUpper());
        for (const QJsonValue &l : r.value(QLatin1String("languages")).toArray())
            region.languages.insert(textOf(l).toLower());
        const QJsonObject shelves = r.value(QLatin1String("shelves")).toObject();
        for (const QString &name : sortedKeys(shelves)) {
            GenreShelf shelf;
            shelf.name = name;
            for (const QJsonValue &w : shelves.value(name).toArray())
                shelf.words << normalise(textOf(w));
            shelf.words << normalise(name); // a regional shelf's own name is one of its words
            region.shelves << shelf;
        }
        regions << region;
    }

    // Each entry is an array of a shelf name and its words, not an object member, which keeps the
    // shelves in the order of the file.
    for (const QJsonValue &entry : root.value(QLatin1String("coarse")).toArray()) {
        const QJsonArray pair = entry.toArray();
        GenreShelf shelf;
        shelf.name = textOf(pair.at(0));
        for (const QJsonValue &w : pair.at(1).toArray())
            shelf.words << stemWord(textOf(w));
        coarse << shelf;
    }

    const QJsonObject nations = root.value(QLatin1String("nationality")).toObject();
    for (const QString &key : sortedKeys(nations)) {
        // A word listed under two regions ends up with the one whose key sorts last, as a later
        // insert replaces the earlier.
        for (const QJsonValue &w : nations.value(key).toArray())
            nationality.insert(stemWord(textOf(w)), key);
    }
    // Must come last: the indexes store positions in the lists filled above, so a list changed
    // afterwards would leave them pointing at the wrong shelves.
    index();
}

void GenreGeography::index()
{
    // The first in the lists' order wins, as a walk through them would find it.
    for (int r = 0; r < regions.size(); ++r) {
        const QList<GenreShelf> &shelves = regions.at(r).shelves;
        for (int s = 0; s < shelves.size(); ++s) {
            for (const QString &word : shelves.at(s).words) {
                if (!m_regionWords.contains(word))
                    m_regionWords.insert(word, {r, s});
            }
        }
    }
    for (int s = 0; s < coarse.size(); ++s) {
        for (const QString &word : coarse.at(s).words) {
            const bool stem = word.endsWith(QLatin1Char('*'));
            // A stem stays out of the exact index, since it has to be compared with the beginnings
            // of words. It is found only through the ordered list, which takes stems and plain
            // words alike.
            if (!stem && !m_coarseWords.contains(word))
                m_coarseWords.insert(word, s);
            m_coarseInOrder.append({s, stem ? word.chopped(1) : word, stem});
        }
    }
}

QSet<QString> GenreGeography::openKeys() const
{
    // The caller gets its own copy, so a set replaced a moment later does not change under a
    // lookup that is already running.
    QMutexLocker lock(&m_openMutex);
    return m_openKeys;
}

void GenreGeography::setOpenKeys(const QSet<QString> &keys)
{
    QMutexLocker lock(&m_openMutex);
    m_openKeys = keys;
}

QString GenreGeography::normalise(const QString &text)
{
    // Decomposing comes first so that an accent becomes a mark of its own, which the loop can
    // drop: "Έντεχνο" becomes "εντεχνο", and "Soul / R&B" becomes "soul r b".
    const QString lowered = text.normalized(QString::NormalizationForm_D).toLower();
    QString out;
    out.reserve(lowered.size());
    for (const QChar c : lowered) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        // Lower-casing keeps the two small sigmas apart, so without this a word ending in one
        // would not match the same letters inside a longer word.
        if (u == 0x03C2) {
            out += QChar(0x03C3);
        } else if (u < 0x80) {
            const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
            out += keep ? c : QChar(u' ');
        } else {
            out += c.isLetterOrNumber() ? c : QChar(u' ');
        }
    }
    return out.simplified();
}

QString GenreGeography::coarseShelfFor(const GenreGeography &map, const QString &genre)
{
    const QString n = normalise(genre);
    if (n.isEmpty())
        return QString();
    // A regional name wins over a coarse one with the same text, even when its region is closed
    // and the answer is only "World".
    if (const auto at = map.m_regionWords.constFind(n); at != map.m_regionWords.cend()) {
        const GenreRegion &region = map.regions.at(at->region);
        return map.openKeys().contains(region.key) ? region.shelves.at(at->shelf).name : QStringLiteral("World");
    }
    // The whole text is tried before its parts. Otherwise, with "soul" on an early shelf and "soul
    // jazz" on a later one, the text "Soul Jazz" would stop at the early shelf.
    if (const auto at = map.m_coarseWords.constFind(n); at != map.m_coarseWords.cend())
        return map.coarse.at(*at).name;
    const QString padded = QLatin1Char(' ') + n + QLatin1Char(' ');
    // The first hit in shelf order decides, not the longest word or the one standing first in the
    // text.
    for (const CoarseWord &word : map.m_coarseInOrder) {
        if (holdsWord(padded, word.text, word.stem))
            return map.coarse.at(word.shelf).name;
    }
    return QString();
}

QString GenreGeography::shelfFor(const GenreGeography &map, const QString &text)
{
    const QString n = normalise(text);
    if (n.isEmpty())
        return QString();
    // With a blank at both ends, one search for a word between blanks also finds it at the start
    // or end of the text.
    const QString padded = QLatin1Char(' ') + n + QLatin1Char(' ');
    const auto holds = [&padded](const QString &word) {
        return padded.contains(QLatin1Char(' ') + word + QLatin1Char(' '));
    };
    const QSet<QString> open = map.openKeys();
    for (const GenreRegion &region : map.regions) {
        for (const GenreShelf &shelf : region.shelves) {
            for (const QString &word : shelf.words) {
                // The length counts characters of the normalised word, blanks included. Short
                // regional words are left to the lenient lookup, as they turn up too easily in
                // titles.
                if (word.size() > 3 && holds(word))
                    return open.contains(region.key) ? shelf.name : QStringLiteral("World");
            }
        }
    }
    for (const GenreShelf &shelf : map.coarse) {
        for (const QString &word : shelf.words) {
            // The nationality test stands last because it locks and copies the open keys, so words
            // ruled out by the cheaper tests never reach it. "R&B" normalises to "r b", three
            // characters, and passes the length test.
            if (word.endsWith(QLatin1Char('*')) || word.size() <= 2 || map.strictSkip.contains(word)
                || map.isOpenNationality(word))
                continue;
            if (holds(word))
                return shelf.name;
        }
    }
    return QString();
}

bool GenreGeography::isOpenNationality(const QString &word) const
{
    const QSet<QString> open = openKeys();
    if (open.isEmpty())
        return false;
    const auto it = nationality.constFind(word);
    return it != nationality.constEnd() && open.contains(it.value());
}

QString GenreGeography::shelfOrSelf(const GenreGeography &map, const QString &genre)
{
    const QString coarse = coarseShelfFor(map, genre);
    if (!coarse.isEmpty())
        return coarse;
    // Skipping empty parts guarantees that each word has a first letter to raise. With no shelf
    // found, "dark  FOLK" becomes "Dark Folk", while "lo-fi" becomes "Lo-fi" because only blanks
    // split.
    QStringList words = genre.trimmed().toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString &w : words)
        w[0] = w.at(0).toUpper();
    return words.join(QLatin1Char(' '));
}

QSet<QString> GenreGeography::openRegions() const
{
    const QLocale system = QLocale::system();
    return openRegionsFor(QLocale::territoryToCode(system.territory()), system.uiLanguages());
}

QSet<QString> GenreGeography::openRegionsFor(const QString &territory, const QStringList &uiLanguages) const
{
    const QString country = territory.toUpper();
    QStringList languages;
    // Tags may come as "el_GR" or "el-GR"; both become "el-gr", the form the comparison below
    // expects.
    for (const QString &l : uiLanguages)
        languages << QString(l).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
    QSet<QString> open;
    for (const GenreRegion &region : regions) {
        // A matching country is enough by itself, so the languages are then not looked at. An
        // unknown territory is empty and must not match an empty entry in the map.
        if (!country.isEmpty() && region.countries.contains(country)) {
            open.insert(region.key);
            continue;
        }
        for (const QString &ui : languages) {
            for (const QString &own : region.languages) {
                // A bare "el" opens for every variant of it; "pt-br" only for itself.
                if (ui == own || (!own.contains(QLatin1Char('-')) && ui.startsWith(own + QLatin1Char('-'))))
                    open.insert(region.key);
            }
        }
    }
    return open;
}

QSet<QString> GenreGeography::knownNames() const
{
    QSet<QString> names;
    for (const GenreRegion &region : regions) {
        for (const GenreShelf &shelf : region.shelves) {
            names.insert(normalise(shelf.name));
            for (const QString &w : shelf.words)
                names.insert(w);
        }
    }
    for (const GenreShelf &shelf : coarse) {
        // A coarse shelf's name is not added to its words on loading, so it has to be put in here.
        names.insert(normalise(shelf.name));
        for (const QString &w : shelf.words)
            names.insert(w.endsWith(QLatin1Char('*')) ? w.chopped(1) : w);
    }
    return names;
}

QString GenreGeography::regionOfName(const QString &normalised) const
{
    for (const GenreRegion &region : regions) {
        for (const GenreShelf &shelf : region.shelves) {
            if (shelf.words.contains(normalised))
                return region.key;
        }
    }
    return QString();
}

void RegionTally::addRecord(const QStringList &genres)
{
    if (!geography)
        return;
    QSet<QString> counted;
    for (const QString &g : genres) {
        // The open keys play no part here, so records of closed regions are counted too.
        const QString r = geography->regionOfName(GenreGeography::normalise(g));
        // With two texts of one region and one of another, the record adds one to each region, not
        // two to the first.
        if (r.isEmpty() || counted.contains(r))
            continue;
        counted.insert(r);
        ++counts[r];
    }
}

QSet<QString> RegionTally::regionsWithAtLeast(int min) const
{
    if (min < 0)
        min = geography ? geography->regionMinAlbums : 10;
    QSet<QString> out;
    // Only regions with a counted record are in the hash, so even a minimum of 0 does not return
    // the others.
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() >= min)
            out.insert(it.key());
    }
    return out;
}

GenreGeography *genreGeography()
{
    // The object belongs to this function and must not be deleted; open keys set through the
    // pointer hold for every caller.
    static GenreGeography map;
    return &map;
}
