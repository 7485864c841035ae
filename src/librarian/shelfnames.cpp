/*
 * Works out the name a person's records stand under and the text columns that follow from it; it
 * reads the database but writes nothing to it. dominantScript picks a script from a tally,
 * personShelfName looks for a spelling in that script, and shelfColumnsFor turns the outcome into
 * columns. preferShelvedComposerSpellings goes the other way and searches albums.artist_search for
 * a name already in use. That works only while the keys on both sides come from the same sortKey.
 */
#include "librarian/shelfnames.h"

#include "library/queries/searchfold.h"
#include "records/matcher.h"
#include "records/namefolding.h"
#include "records/specialartists.h"

#include <QtCore/QSet>
#include <QtCore/QStringList>

namespace velmora {

namespace {

// The spaces are part of the match: " and " leaves "Anderson" alone, " - " spares hyphenated
// names, and " feat" without a closing space also catches "featuring". A bare "," makes a name
// written as "Last, First" count as joint.
const QStringList &jointSeparators()
{
    static const QStringList separators{
        QStringLiteral(";"),     QStringLiteral("&"),     QStringLiteral("/"),      QStringLiteral(","),
        QStringLiteral("="),     QStringLiteral("\u00B7"), QStringLiteral("\u30FB"), QStringLiteral("|"),
        QStringLiteral(": "),    QStringLiteral(" + "),   QStringLiteral(" - "),    QStringLiteral(" \u2013 "),
        QStringLiteral(" \u2014 "), QStringLiteral(" feat"), QStringLiteral(" ft."), QStringLiteral(" with "),
        QStringLiteral(" and "), QStringLiteral(" vs"),
    };
    return separators;
}

} // namespace

// Read by position, so the column order of the query has to match the order here.
ShelfRow readShelfCandidate(const QSqlQuery &query)
{
    ShelfRow row;
    row.id = query.value(0).toLongLong();
    row.dir = query.value(1).toString();
    row.credit = query.value(2).toString();
    row.genre = query.value(3).toString();
    row.mbid = query.value(4).toString();
    row.shelfArtist = query.value(5).toString();
    row.nameLatin = query.value(6).toString();
    row.artistSearch = query.value(7).toString();
    row.works = query.value(8).toString();
    return row;
}

int scriptOfFirstLetter(const QString &text)
{
    // One UTF-16 unit at a time: a surrogate is no letter, so a letter beyond the BMP is passed by.
    for (const QChar unit : text) {
        const char16_t c = unit.unicode();
        const bool asciiLetter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (asciiLetter || (c >= 0x80 && unit.isLetter()))
            return unit.script();
    }
    return 0;
}

bool isJointCredit(const QString &name)
{
    for (const QString &separator : jointSeparators()) {
        if (name.contains(separator, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The map runs in ascending script order. With {3: 5, 6: 5} and nameScript 6, script 3 is taken
// first and then gives way to 6 at the tie; with nameScript 9 it stays 3, as the lower number.
int dominantScript(const QMap<int, int> &tally, int nameScript)
{
    bool first = true;
    int taken = 0;
    int takenCount = 0;
    for (auto it = tally.cbegin(); it != tally.cend(); ++it) {
        const int script = it.key();
        const int count = it.value();
        if (first) {
            first = false;
            taken = script;
            takenCount = count;
        } else if (count > takenCount
                   || (count == takenCount && taken != nameScript && (script == nameScript || script < taken))) {
            taken = script;
            takenCount = count;
        }
    }
    return taken;
}

QString personShelfName(qint64 artistId, const QString &name, int dominant, QSqlQuery *spellings)
{
    QString shelf = name;
    const bool listed = name.contains(QLatin1Char(';'));
    // Another spelling is looked for only when the name is a list with ";" or begins in a script
    // other than the dominant one. A dominant script of 0 is no reason by itself.
    if (listed || (dominant != 0 && dominant != scriptOfFirstLetter(name))) {
        QString any, same, full;
        if (spellings) {
            spellings->bindValue(0, artistId);
            if (spellings->exec()) {
                while (spellings->next()) {
                    const QString other = spellings->value(0).toString();
                    if (isJointCredit(other))
                        continue;
                    // The shortest spelling wins in each of the three groups; at equal length the
                    // first one returned stays.
                    if (any.isEmpty() || other.size() < any.size())
                        any = other;
                    if (scriptOfFirstLetter(other) != dominant)
                        continue;
                    if (same.isEmpty() || other.size() < same.size())
                        same = other;
                    if (other.simplified().contains(QLatin1Char(' ')) && (full.isEmpty() || other.size() < full.size()))
                        full = other;
                }
                spellings->finish();
            }
        }
        // A spelling of several words beats a shorter single word: with "Bach" and "Johann Bach"
        // in the dominant script, the second is taken. A spelling in any other script serves only
        // to replace a list; a plain name stays as it is.
        if (!full.isEmpty())
            shelf = full;
        else if (!same.isEmpty())
            shelf = same;
        else if (listed)
            shelf = any;
    }
    // Also reached by names that skipped the search, so a name such as "A & B" ends up empty,
    // which callers read as no person.
    if (isJointCredit(shelf))
        shelf.clear();
    return shelf;
}

ShelfColumns shelfColumnsFor(const QString &credit, const QString &shelfName)
{
    QString shelf = shelfName;
    // Under an equal key the record would sort in the same place anyway, so the credit is left to
    // stand.
    if (sortKey(credit) == sortKey(shelf))
        shelf.clear();
    // A special artist name must not displace an ordinary credit.
    if (isSpecialArtist(shelf) && !isSpecialArtist(credit))
        shelf.clear();
    const QString standing = shelf.isEmpty() ? credit : shelf;
    ShelfColumns columns;
    columns.shelfArtist = shelf;
    columns.artistSearch = sortKey(standing);
    if (mb::scriptOf(standing) != 0)
        columns.nameLatin = mb::romanise(standing);
    return columns;
}

void preferShelvedComposerSpellings(QHash<qint64, mb::CompositionInfo> &facts, QSqlDatabase &db,
                                    const mb::Matcher &reader)
{
    QSqlQuery count(db);
    // If the count cannot be prepared, the composers simply keep their names.
    if (!count.prepare(QStringLiteral("SELECT count(*) FROM albums WHERE artist_search=?")))
        return;
    // Albums filed under the key; -1 when the count could not be asked.
    auto albumsUnder = [&count](const QString &key) -> qint64 {
        count.bindValue(0, key);
        if (!count.exec() || !count.next())
            return -1;
        const qint64 n = count.value(0).toLongLong();
        count.finish();
        return n;
    };

    QHash<qint64, QString> composers;
    for (const mb::CompositionInfo &fact : std::as_const(facts)) {
        // The first name that is not empty stands for a composer who appears in several facts.
        if (fact.composerId > 0 && !fact.composerName.isEmpty() && !composers.contains(fact.composerId))
            composers.insert(fact.composerId, fact.composerName);
    }
    QSet<qint64> unshelved;
    for (auto it = composers.cbegin(); it != composers.cend(); ++it) {
        const QString key = sortKey(it.value());
        // A count that failed (-1) is treated like no albums, so such a composer is looked up as
        // well.
        if (key.isEmpty() || albumsUnder(key) <= 0)
            unshelved.insert(it.key());
    }
    if (unshelved.isEmpty())
        return;

    const QHash<qint64, QStringList> names = reader.namesOfArtistIds(unshelved);
    QHash<qint64, QString> winners;
    for (const qint64 id : std::as_const(unshelved)) {
        const int ownScript = scriptOfFirstLetter(composers.value(id));
        QString best;
        qint64 bestCount = 0;
        for (const QString &raw : names.value(id)) {
            const QString name = raw.simplified();
            // Only names in a script other than that of the composer's present name come into
            // question.
            if (name.isEmpty() || isJointCredit(name) || scriptOfFirstLetter(name) == ownScript)
                continue;
            const QString key = sortKey(name);
            if (key.isEmpty())
                continue;
            const qint64 n = albumsUnder(key);
            if (n <= 0 || n < bestCount)
                continue;
            if (n == bestCount) {
                // At a tie a name in mixed case beats one in capitals, then the first in code-unit order.
                const bool bestShouts = best == best.toUpper();
                const bool nameShouts = name == name.toUpper();
                // With "BACH" as best and "Bach" next at the same count, the mixed case takes
                // over; in the opposite order it stays. The first candidate cannot tie, since its
                // count is above the starting 0.
                if (bestShouts == nameShouts ? !(name < best) : !(bestShouts && !nameShouts))
                    continue;
            }
            best = name;
            bestCount = n;
        }
        if (!best.isEmpty())
            winners.insert(id, best);
    }
    for (mb::CompositionInfo &fact : facts) {
        const auto found = winners.constFind(fact.composerId);
        if (found != winners.cend())
            fact.composerName = found.value();
    }
}

} // namespace velmora
