// Works and their composers: every name of an artist, the Latin name of a composer written in
// another script, the composers a title names, and which work of a composer a title means.
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/matcher_p.h"
#include "records/namefolding.h"
#include "records/significantwords.h"

#include <QtCore/QRegularExpression>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <mutex>

namespace velmora::mb {
namespace {

// Checked once before a group of answers is added, so a cache can grow past this by one group
// before it is emptied as a whole.
constexpr int cacheLimit = 20000;

// A process-wide cache of answers per artist id, tied to one album database file.
template<typename Value>
struct ArtistCache
{
    std::mutex mutex;
    QString file;                // guarded by mutex
    QHash<qint64, Value> values; // guarded by mutex

    // With mutex held: forget everything when the file in use changed.
    void follow(const QString &database)
    {
        // Artist ids mean something only within one database file, so answers from another file
        // must not survive the change.
        if (file != database) {
            values.clear();
            file = database;
        }
    }
};

// One cache for the whole process, shared by all Matcher objects; C++ makes the first construction
// of a local static thread-safe.
ArtistCache<QStringList> &artistNamesCache()
{
    static ArtistCache<QStringList> cache;
    return cache;
}

ArtistCache<QString> &latinNamesCache()
{
    static ArtistCache<QString> cache;
    return cache;
}

// Every name of the wanted artists, in the order of the table; false when the pass could not run.
bool readArtistNames(const QSqlDatabase &db, const QSet<qint64> &wanted, QHash<qint64, QStringList> *names)
{
    // Reads the whole table and picks the wanted artists in memory, so one artist costs about as
    // much as a thousand. Callers should gather their ids into one call. An artist without a row
    // gets no entry in names.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("select artist, name from artist_name")))
        return false;
    while (q.next()) {
        const qint64 artist = q.value(0).toLongLong();
        if (wanted.contains(artist))
            (*names)[artist].append(q.value(1).toString());
    }
    rowsReadWhole(q);
    return true;
}

// Marks a name that joins several artists. A dash counts only between white space, so
// "Rimsky-Korsakov" stays one name, while "Gilbert & Sullivan" matches. The joining words need
// white space on both sides as well, so they are not found inside a longer word.
const QRegularExpression &separatorPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("[;,/&+|\\x{00B7}\\x{3001}\\x{FF0C}\\x{FF0F}\\x{FF06}()\\[\\]\\x{00AB}\\x{00BB}\"]"
                       "|\\s[-\\x{2013}\\x{2014}]\\s"
                       "|\\s(?:feat\\.?|ft\\.?|featuring|with|and|vs\\.?|und|et|y|e)\\s"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Tested against the single word before a composer's name. It has no case option, so it counts on
// folded, lower-case text; the word boundary and the end anchor keep it from matching just the
// tail of a longer word.
const QRegularExpression &arrangerPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\b(ed|arr|orch|transcr|after|arranged|edited|orchestrated)$"));
    return pattern;
}

int nonAsciiCount(const QString &text)
{
    return int(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80; }));
}

struct LatinCandidate
{
    QString name;   // white space simplified
    QString folded;
    // How many of the artist's names equal this one or go on from it with further words.
    int support = 0;
};

// The order of the Latin choice: more support, fewer non-ASCII characters, shorter, then by code units.
bool betterCandidate(const LatinCandidate &a, const LatinCandidate &b)
{
    // With equal support "Antonin Dvorak", without non-ASCII characters, goes ahead of "Antonín
    // Dvořák", which has three. The last comparison settles remaining ties, so the choice does not
    // hang on the order of the names.
    if (a.support != b.support)
        return a.support > b.support;
    const int na = nonAsciiCount(a.name), nb = nonAsciiCount(b.name);
    if (na != nb)
        return na < nb;
    if (a.name.size() != b.name.size())
        return a.name.size() < b.name.size();
    return a.name < b.name;
}

// Filters the names down to candidates, counts the support of each among all names, takes the best
// and then tries to lengthen it. The result is empty when no name is a Latin one of at least two
// words.
QString chooseLatinName(const QStringList &names)
{
    QList<LatinCandidate> candidates;
    for (const QString &raw : names) {
        const QString name = raw.simplified();
        if (hasNonLatinLetter(name) || separatorPattern().match(name).hasMatch())
            continue;
        // Single words are left out, as they are often just a surname. An empty name splits into
        // one empty part and falls away here too.
        if (name.split(QLatin1Char(' ')).size() < 2)
            continue;
        candidates.append({name, foldName(name), 0});
    }
    QList<LatinCandidate> fullNames;
    for (const LatinCandidate &candidate : std::as_const(candidates)) {
        const QStringList parts = candidate.name.split(QLatin1Char(' '));
        // A part such as "J." or "J" marks a shortened name. Such names stay candidates only if
        // the artist has no other.
        const bool initials = std::any_of(parts.cbegin(), parts.cend(), [](const QString &part) {
            return part.endsWith(QLatin1Char('.')) || part.size() == 1;
        });
        if (!initials)
            fullNames.append(candidate);
    }
    if (!fullNames.isEmpty())
        candidates = fullNames;
    if (candidates.isEmpty())
        return {};

    QStringList folded;
    // Built from all names, not just the candidates, so that names filtered out above still lend
    // their support.
    for (const QString &name : names)
        folded.append(foldName(name));
    for (LatinCandidate &candidate : candidates) {
        // The blank makes the prefix end at a word. Among the folded names "a b", "a b c" and "a
        // bc", the candidate "a b" has support 2.
        const QString prefix = candidate.folded + QLatin1Char(' ');
        candidate.support = int(std::count_if(folded.cbegin(), folded.cend(), [&](const QString &f) {
            return f == candidate.folded || f.startsWith(prefix);
        }));
    }
    // Needs a list with at least one entry; both calls below come after a check for an empty one.
    auto bestOf = [](const QList<LatinCandidate> &list) {
        int best = 0;
        for (int i = 1; i < list.size(); ++i) {
            if (betterCandidate(list[i], list[best]))
                best = i;
        }
        return list[best];
    };
    LatinCandidate best = bestOf(candidates);
    // A longer name that ends in the chosen one and has a fair share of its support says more.
    for (int round = 0; round < 4; ++round) {
        QList<LatinCandidate> longer;
        // The leading blank demands at least one more word in front, so the chosen name cannot
        // match itself and each round gives a longer one.
        const QString ending = QLatin1Char(' ') + best.folded;
        for (const LatinCandidate &candidate : std::as_const(candidates)) {
            // A fifth of the support is enough: against a best name with support 10, a longer one
            // with 2 passes (2 * 5 = 10) and one with 1 does not. The next round measures against
            // the newly chosen name.
            if (candidate.folded.endsWith(ending) && candidate.support * 5 >= best.support)
                longer.append(candidate);
        }
        if (longer.isEmpty())
            break;
        best = bestOf(longer);
    }
    return best.name;
}

QStringList words(const QString &folded)
{
    return folded.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Knows only capitals, and only the letters that the pattern in movementNumber lets through.
int romanValue(QChar letter)
{
    switch (letter.unicode()) {
    case 'I': return 1;
    case 'V': return 5;
    case 'X': return 10;
    default: return 0;
    }
}

} // namespace

bool hasNonLatinLetter(const QString &text)
{
    for (QChar c : text) {
        // U+024F is the end of the Latin Extended-B block, so accented letters such as "ř" still
        // count as Latin. Digits and punctuation above it are passed over because they are not
        // letters.
        if (c.unicode() > 0x024F && c.isLetter())
            return true;
    }
    return false;
}

// Brings each number into the form "prefix number", so that two sets can be compared directly:
// "k.550", "k 550" and "kv 550" all give "k 550". The pattern is in lower case and expects folded
// text. From "op. 27 no. 2" only "op 27" is taken.
QSet<QString> catalogueNumbers(const QString &foldedText)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(bwv|hwv|rv|kv|k|op|hob|d|wq|sz|l|fs|wwv|twv|s|m|z|bb)\\.?\\s*(\\d+[a-z]?)"));
    QSet<QString> numbers;
    auto it = pattern.globalMatch(foldedText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString prefix = m.captured(1);
        if (prefix == QLatin1String("kv"))
            prefix = QStringLiteral("k");
        numbers.insert(prefix + QLatin1Char(' ') + m.captured(2));
    }
    return numbers;
}

// Finds a number followed by a point, white space and a letter, and returns 0 when there is none.
// "Symphony No. 5: II. Andante" gives 2. An Arabic number counts only after a colon or an
// underscore, so "Suite: 3. Air" gives 3 but "3. Air" gives 0. Needs the title unfolded, because
// Roman numerals must be capitals.
int movementNumber(const QString &title)
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|[\\s:_\\-\\x{2013}])([IVX]{1,6})\\.\\s+\\p{L}|[:_]\\s*(\\d{1,2})\\.\\s+\\p{L}"));
    int result = 0;
    auto it = pattern.globalMatch(title);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Each match fills just one of the two groups: the first with a Roman numeral, the second
        // with an Arabic number.
        const QString text = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
        bool isNumber = false;
        int value = text.toInt(&isNumber, 10);
        if (!isNumber) {
            value = 0;
            for (int i = 0; i < text.size(); ++i) {
                const int v = romanValue(text[i]);
                // A letter before a greater one is subtracted: XIV is 10 - 1 + 5 = 14.
                value += (i + 1 < text.size() && romanValue(text[i + 1]) > v) ? -v : v;
            }
        }
        // Later matches overwrite earlier ones, so the last number in range counts.
        if (value >= 1 && value <= 40)
            result = value;
    }
    return result;
}

// An id above 0 without any name gets an empty list, which is cached so that the table is not read
// for it again. Other ids that are not in the cache get no entry.
QHash<qint64, QStringList> Matcher::namesOfArtistIds(const QSet<qint64> &ids) const
{
    QHash<qint64, QStringList> answer;
    if (!isOpen() || ids.isEmpty())
        return answer;
    const QSqlDatabase db = database();
    ArtistCache<QStringList> &cache = artistNamesCache();
    QSet<qint64> missing;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.follow(db.databaseName());
        for (qint64 id : ids) {
            const auto found = cache.values.constFind(id);
            if (found != cache.values.cend())
                answer.insert(id, found.value());
            else if (id > 0)
                missing.insert(id);
        }
    }
    if (missing.isEmpty())
        return answer;
    QHash<qint64, QStringList> read;
    // Done without the lock, so other threads can use the cache during the long read. If it fails,
    // nothing is cached, and the answer holds only what the cache had.
    if (!readArtistNames(db, missing, &read))
        return answer;
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.values.size() > cacheLimit)
        cache.values.clear();
    for (qint64 id : std::as_const(missing)) {
        const QStringList names = read.value(id);
        cache.values.insert(id, names);
        answer.insert(id, names);
    }
    return answer;
}

// Works like namesOfArtistIds but caches the chosen name instead of all names. An empty string
// means that the artist has no suitable Latin name.
QHash<qint64, QString> Matcher::latinComposerNames(const QSet<qint64> &ids) const
{
    QHash<qint64, QString> answer;
    if (!isOpen() || ids.isEmpty())
        return answer;
    const QSqlDatabase db = database();
    ArtistCache<QString> &cache = latinNamesCache();
    QSet<qint64> missing;
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        cache.follow(db.databaseName());
        for (qint64 id : ids) {
            if (id <= 0)
                continue;
            const auto found = cache.values.constFind(id);
            if (found != cache.values.cend())
                answer.insert(id, found.value());
            else
                missing.insert(id);
        }
    }
    if (missing.isEmpty())
        return answer;
    // A failed pass leaves every missing artist without a Latin name, and that is remembered too.
    QHash<qint64, QStringList> read;
    readArtistNames(db, missing, &read);
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.values.size() > cacheLimit)
        cache.values.clear();
    for (qint64 id : std::as_const(missing)) {
        const QString name = chooseLatinName(read.value(id));
        cache.values.insert(id, name);
        answer.insert(id, name);
    }
    return answer;
}

// Built at the first call and kept in d. The object is stored before it is filled, so a build that
// ends early leaves the lexicon as far as it got, and later calls return that one.
const ComposerLexicon &Matcher::composerLexicon() const
{
    if (d->composers)
        return *d->composers;
    d->composers = std::make_unique<ComposerLexicon>();
    ComposerLexicon &lexicon = *d->composers;
    if (!isOpen())
        return lexicon;
    const QSqlDatabase db = database();
    QHash<qint64, int> candidates;
    {
        QSqlQuery q(db);
        // Only artists with at least 15 works in role 1 are considered. "Not indexed" makes SQLite
        // read the table itself instead of going through an index.
        if (!prepareOrWarn(q,
                           QStringLiteral("select ca.artist, count(*) from composition_artist ca not indexed where ca.role = 1 "
                                          "group by ca.artist having count(*) >= 15"),
                           "the composers")
            || !q.exec())
            return lexicon;
        while (q.next())
            candidates.insert(q.value(0).toLongLong(), q.value(1).toInt());
        rowsReadWhole(q);
    }
    QSqlQuery person(db);
    const bool personAsked = person.prepare(QStringLiteral("select name, type from artist where id = ?"));
    QSqlQuery releases(db);
    const bool releasesAsked = releases.prepare(QStringLiteral("select count(*) from rel_artist where artist = ?"));
    for (auto it = candidates.cbegin(); it != candidates.cend(); ++it) {
        const qint64 id = it.key();
        const int works = it.value();
        if (!personAsked)
            break;
        person.bindValue(0, id);
        if (!person.exec() || !person.next() || person.value(1).toInt() != 1)
            continue;
        const QString name = person.value(0).toString();
        if (works <= 99) {
            qint64 credited = 0;
            if (releasesAsked) {
                releases.bindValue(0, id);
                if (releases.exec() && releases.next())
                    credited = releases.value(0).toLongLong();
            }
            // Leaves out artists with few works but far more release credits: with 20 works, 60
            // credits still pass and 61 do not, as 20 * 3 = 60. From 100 works on this is not
            // asked, and if the credits cannot be read they count as 0 and the artist stays.
            if (qint64(works) * 3 < credited)
                continue;
        }
        // Entered before the name is split, so an artist with a one-word name is in the lexicon
        // too and can be found through the names below; only the surname is missing.
        lexicon.worksCounts.insert(id, works);
        const QStringList parts = words(foldName(name));
        if (parts.size() < 2)
            continue;
        const QString surname = parts.last();
        lexicon.surnameOf.insert(id, surname);
        // A surname on its own is a weak hint, so it counts only with at least four characters and
        // 300 works. When two artists share it, the one with more works holds it.
        if (surname.size() > 3 && works > 299) {
            const auto holder = lexicon.surnames.constFind(surname);
            if (holder == lexicon.surnames.cend() || candidates.value(holder.value()) < works)
                lexicon.surnames.insert(surname, id);
        }
    }
    QSqlQuery names(db);
    names.setForwardOnly(true);
    if (names.exec(QStringLiteral("select artist, name from artist_name"))) {
        while (names.next()) {
            const qint64 id = names.value(0).toLongLong();
            if (!lexicon.worksCounts.contains(id))
                continue;
            const QString folded = foldName(names.value(1).toString());
            const qsizetype blanks = folded.count(QLatin1Char(' '));
            // One to three blanks mean two to four words, the same lengths that composersInTitle
            // tries. A change to one limit needs the same change to the other.
            if (folded.isEmpty() || blanks < 1 || blanks > 3)
                continue;
            QList<qint64> &listed = lexicon.names[folded];
            // Several spellings of one artist can fold to the same text; the id is listed once.
            // Different artists may share a name.
            if (!listed.contains(id))
                listed.append(id);
        }
        rowsReadWhole(names);
    }
    return lexicon;
}

// Gives a full name strength 2 and a lone surname strength 1, then returns only the composers of
// the greatest strength found, in no particular order. fullName tells whether that strength was 2.
QList<qint64> Matcher::composersInTitle(const QString &text, bool *fullName) const
{
    if (fullName)
        *fullName = false;
    if (!isOpen())
        return {};
    const ComposerLexicon &lexicon = composerLexicon();
    const QStringList w = words(foldName(text));
    // A name right after a word such as "arr" or "ed" is not taken as the composer, so each match
    // is tested by the word in front of it.
    auto afterArranger = [&w](int start) {
        return start > 0 && arrangerPattern().match(w[start - 1]).hasMatch();
    };
    QHash<qint64, int> strength;
    for (int length = 2; length <= 4; ++length) {
        for (int start = 0; start + length <= w.size(); ++start) {
            const auto found = lexicon.names.constFind(w.mid(start, length).join(QLatin1Char(' ')));
            if (found == lexicon.names.cend() || afterArranger(start))
                continue;
            for (qint64 id : found.value())
                strength.insert(id, 2);
        }
    }
    for (int i = 0; i < w.size(); ++i) {
        const qint64 id = lexicon.surnames.value(w[i], 0);
        if (id == 0 || afterArranger(i))
            continue;
        // The surname inside a full name already found must not lower that composer from 2 to 1.
        if (!strength.contains(id))
            strength.insert(id, 1);
    }
    if (strength.isEmpty())
        return {};
    int top = 0;
    for (int s : std::as_const(strength))
        top = std::max(top, s);
    if (fullName)
        *fullName = top == 2;
    // One composer per surname: the one with more works.
    QHash<QString, qint64> holders;
    for (auto it = strength.cbegin(); it != strength.cend(); ++it) {
        if (it.value() != top)
            continue;
        const qint64 id = it.key();
        // Composers without a known surname use their id as the key, so they are not merged with
        // one another.
        const QString key = lexicon.surnameOf.value(id, QString::number(id));
        const auto holder = holders.constFind(key);
        if (holder == holders.cend() || lexicon.worksCounts.value(id) > lexicon.worksCounts.value(holder.value()))
            holders.insert(key, id);
    }
    return holders.values();
}

// Ids without a row are left out of the answer, and repeated ids are looked up once. The three
// statements are prepared once and bound again for each id.
QHash<qint64, CompositionInfo> Matcher::compositionInfo(const QList<qint64> &ids) const
{
    QHash<qint64, CompositionInfo> answer;
    if (!isOpen() || ids.isEmpty())
        return answer;
    const QSqlDatabase db = database();
    QSqlQuery work(db), parents(db), composer(db);
    if (!prepareOrWarn(work,
                       QStringLiteral("select title, coalesce(type,0), coalesce(catno,''), coalesce(canon, id) from "
                                      "composition where id = ?"),
                       "a composition")
        || !prepareOrWarn(parents,
                          QStringLiteral("select p.parent, coalesce(p.ordinal,0), x.title, coalesce(x.canon, x.id), (select "
                                         "count(*) from composition_parent y where y.parent = p.parent) from "
                                         "composition_parent p join composition x on x.id = p.parent where p.composition = "
                                         "? order by p.parent"),
                          "the works a composition belongs to")
        || !prepareOrWarn(composer,
                          QStringLiteral("select ar.name, ar.id from composition_artist ca join artist ar on ar.id = "
                                         "ca.artist where ca.composition = ? and ca.role in (1, 2) order by ca.role, "
                                         "ca.artist limit 1"),
                          "a composition's composer"))
        return answer;
    // Takes the credit with the lowest role, then the lowest artist id. An empty name counts as no
    // credit and leaves info untouched, so the caller can try a parent work next.
    auto composerOf = [&composer](qint64 id, CompositionInfo &info) {
        composer.bindValue(0, id);
        if (!composer.exec() || !composer.next())
            return false;
        const QString name = composer.value(0).toString();
        if (name.isEmpty())
            return false;
        info.composerName = name;
        info.composerId = composer.value(1).toLongLong();
        return true;
    };
    for (qint64 id : ids) {
        if (id <= 0 || answer.contains(id))
            continue;
        work.bindValue(0, id);
        if (!work.exec() || !work.next())
            continue;
        CompositionInfo info;
        info.id = id;
        info.title = work.value(0).toString();
        info.type = work.value(1).toInt();
        info.catalogueNumber = work.value(2).toString();
        info.canonicalId = work.value(3).toLongLong();
        parents.bindValue(0, id);
        if (parents.exec()) {
            while (parents.next())
                info.parents.append({parents.value(0).toLongLong(), parents.value(3).toLongLong(), parents.value(1).toInt(),
                                     parents.value(4).toInt(), parents.value(2).toString()});
            rowsReadWhole(parents);
        }
        // A movement without its own credit takes the composer of the work it is part of.
        if (!composerOf(id, info)) {
            // Goes through the parents by ascending id and takes the first with a composer. It
            // looks one level up and not at the parents' own parents.
            for (const ParentWork &parent : std::as_const(info.parents)) {
                if (composerOf(parent.parentId, info))
                    break;
            }
        }
        answer.insert(id, info);
    }
    // Gathered over all compositions first, because latinComposerNames may have to read the whole
    // name table; one call serves them all.
    QSet<qint64> foreign;
    for (const CompositionInfo &info : std::as_const(answer)) {
        if (info.composerId > 0 && hasNonLatinLetter(info.composerName))
            foreign.insert(info.composerId);
    }
    if (!foreign.isEmpty()) {
        const QHash<qint64, QString> latin = latinComposerNames(foreign);
        for (CompositionInfo &info : answer) {
            const QString name = latin.value(info.composerId);
            // Without a Latin name the composer keeps the name in the original script.
            if (foreign.contains(info.composerId) && !name.isEmpty())
                info.composerName = name;
        }
    }
    return answer;
}

// Scores every work of the composer against the title and returns the id of the best one, or 0
// when none scores above 0. The keys of the works are computed once per composer and kept in
// worksCache.
qint64 Matcher::composerWorks(qint64 composerId, const QString &title, const QString &movementText) const
{
    if (!isOpen() || composerId < 1)
        return 0;
    // Called for its effect: it makes sure that d->composers exists, which the next line uses to
    // reach the lexicon in a form that can be changed.
    composerLexicon();
    ComposerLexicon &lexicon = *d->composers;
    if (!lexicon.worksCache.contains(composerId)) {
        // Holds up to 300 composers and is then emptied as a whole.
        if (lexicon.worksCache.size() > 299)
            lexicon.worksCache.clear();
        QList<WorkMatchKeys> works;
        QSqlQuery q(database());
        if (prepareOrWarn(q,
                          QStringLiteral("select c.id, c.title, coalesce(c.catno, '') from composition_artist ca join "
                                         "composition c on c.id = ca.composition where ca.artist = ? and ca.role in (1, 2)"),
                          "a composer's works")) {
            q.bindValue(0, composerId);
            if (q.exec()) {
                while (q.next()) {
                    const QString workTitle = q.value(1).toString();
                    works.append({q.value(0).toLongLong(),
                                  catalogueNumbers(foldName(workTitle + QLatin1Char(' ') + q.value(2).toString())),
                                  workTitleWords(foldName(workTitle)), movementNumber(workTitle)});
                }
                rowsReadWhole(q);
            }
        }
        lexicon.worksCache.insert(composerId, works);
    }
    const QList<WorkMatchKeys> &works = lexicon.worksCache[composerId];
    const QString folded = foldName(title);
    const QSet<QString> numbers = catalogueNumbers(folded);
    const QSet<QString> titleWords = workTitleWords(folded);
    const int movement = movementNumber(movementText.isEmpty() ? title : movementText);

    qint64 best = 0;
    double bestScore = 0;
    for (const WorkMatchKeys &work : works) {
        double score = 0;
        const int shared = int(std::count_if(work.titleWords.cbegin(), work.titleWords.cend(),
                                             [&titleWords](const QString &word) { return titleWords.contains(word); }));
        if (!numbers.isEmpty() && !work.catalogueNumbers.isEmpty() && numbers.intersects(work.catalogueNumbers)) {
            // A shared catalogue number always outranks likeness of words, which can reach 1.5 at
            // most: a full share of 1 plus 0.5 for the movement. The shared words then decide
            // between works with the same number.
            score = 10 + shared;
        } else if (!work.titleWords.isEmpty()) {
            const double share = double(shared) / double(work.titleWords.size());
            // Asks for two shared words and 60 percent of the work's own words: 3 of 5 pass with
            // 0.6, 2 of 4 do not. Extra words in the title cost nothing.
            score = shared >= 2 && share >= 0.6 ? share : 0;
        }
        // Counts only when both sides have a number. With a share of 0.6 the right movement comes
        // to 1.1 and a wrong one to 0.1, so the wrong one can still win if nothing better is
        // there.
        if (movement > 0 && score > 0 && work.movement > 0)
            score += work.movement == movement ? 0.5 : -0.5;
        // On equal scores the work met first stays.
        if (score > bestScore) {
            bestScore = score;
            best = work.workId;
        }
    }
    return best;
}

} // namespace velmora::mb
