// Which records carry a person, and an artist's groups and members under the names the library
// shelves them.
#include "library/details/builders.h"

#include "library/pictures/coverurl.h"
#include "library/details/detailsworker.h"
#include "library/queries/searchfold.h"
#include "library/listener/uiholdtimer.h"
#include "records/matcher.h"

#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

namespace velmora {

// Builds the text behind a person's record list; columns goes in as SQL and should name columns of
// alias a. A record qualifies by its own credit in album_person, or by its artist key, but the key
// counts only when this same person is credited on at least one record under it, so a namesake
// alone brings nothing in. An empty key switches the name route off.
QString relatedAlbumsQuery(const QString &columns)
{
    return QStringLiteral("SELECT %1 FROM albums a WHERE   (?<>'' AND a.artist_search=? AND EXISTS(     SELECT 1 FROM "
                          "album_person p2 JOIN albums c ON c.dir=p2.dir      WHERE p2.person=? AND c.artist_search=?))   OR "
                          "a.dir IN (SELECT dir FROM album_person WHERE person=?) ORDER BY a.artist, a.title")
        .arg(columns);
}

// The five values follow the order of the question marks in relatedAlbumsQuery: key, key, person
// id, key, person id. The marks are positional, so a change to that text has to be matched here.
void bindArtistFilter(QSqlQuery &query, const QString &personGid, const QString &personName)
{
    const QString key = personArtistKey(personName);
    query.addBindValue(key);
    query.addBindValue(key);
    query.addBindValue(personGid);
    query.addBindValue(key);
    query.addBindValue(personGid);
}

// Turns each artist, given as a list of alternative names, into at most one shelf name. Expects
// shelf prepared by relatedOf with its single key placeholder. Names whose key is empty, equals
// ownKey or was already taken by an earlier artist are skipped, and an artist with no records on
// the shelves adds nothing.
QStringList libraryNamesOf(QSqlQuery &shelf, const QString &ownKey, const QList<QStringList> &artists)
{
    QStringList shown;
    QSet<QString> used;
    for (const QStringList &names : artists) {
        QString choice;
        QString choiceKey;
        qint64 best = 0;
        for (const QString &name : names) {
            const QString key = sortKey(name);
            if (key.isEmpty() || key == ownKey || used.contains(key))
                continue;
            shelf.addBindValue(key);
            QString onShelf;
            qint64 records = 0;
            // The query aggregates without grouping, so it gives a row even when no album matches;
            // the name is then null and the count 0, which the check below turns away.
            if (shelf.exec() && shelf.next()) {
                onShelf = shelf.value(0).toString();
                records = shelf.value(1).toLongLong();
            }
            shelf.finish();
            // The name under which the library holds the most records; the earlier wins a tie.
            if (!onShelf.isEmpty() && records > best) {
                best = records;
                choice = onShelf;
                choiceKey = key;
            }
        }
        if (!choice.isEmpty()) {
            used.insert(choiceKey);
            shown.append(choice);
        }
    }
    return shown;
}

QVariantMap relatedOf(const QString &name, QSqlDatabase &db, mb::Matcher *matcher)
{
    if (name.isEmpty() || !db.isOpen() || !matcher || !matcher->isOpen())
        return {};
    const QList<mb::ArtistGroups> bearers = matcher->artistNamesAndBands(name);
    if (bearers.isEmpty())
        return {};
    QSqlQuery shelf(db);
    // An empty shelf_artist falls back to artist, and max settles on one spelling when records
    // under the same key differ.
    if (!shelf.prepare(QStringLiteral("SELECT max(coalesce(nullif(shelf_artist,''), artist)), count(*) FROM albums WHERE "
                                      "artist_search=?")))
        return {};
    const QString ownKey = sortKey(name);
    QStringList bestGroups;
    QStringList bestMembers;
    qsizetype best = 0;
    bool tie = false;
    for (const mb::ArtistGroups &artist : bearers) {
        QStringList groups = libraryNamesOf(shelf, ownKey, artist.bands);
        QStringList members = libraryNamesOf(shelf, ownKey, artist.members);
        const qsizetype total = groups.size() + members.size();
        if (total == 0)
            continue;
        // Totals of 2, 3 and 3 end in a tie and an empty answer; 3, 3 and 4 do not, because a
        // larger total clears the mark.
        if (total > best) {
            best = total;
            bestGroups = std::move(groups);
            bestMembers = std::move(members);
            tie = false;
        } else if (total == best) {
            tie = true;
        }
    }
    // Two artists of that name with as much in the library: the name does not say which.
    if (best == 0 || tie)
        return {};
    QVariantMap related;
    if (!bestGroups.isEmpty())
        related.insert(QStringLiteral("alsoIn"), bestGroups);
    if (!bestMembers.isEmpty())
        related.insert(QStringLiteral("members"), bestMembers);
    return related;
}

} // namespace velmora

QVariantList velmora::DetailsWorker::albumsWithPerson(const QString &personGid, const QString &personName)
{
    velmora::UiHoldTimer hold("albumsWithPerson");
    QVariantList albums;
    const QString key = velmora::personArtistKey(personName);
    // The false asks for the connection without opening it, so a library not open yet gives an
    // empty list.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen() || (personGid.isEmpty() && key.isEmpty()))
        return albums;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(velmora::relatedAlbumsQuery(QStringLiteral("a.dir, a.artist, a.title, a.cover"))))
        return albums;
    velmora::bindArtistFilter(q, personGid, personName);
    if (!q.exec())
        return albums;
    while (q.next()) {
        albums.append(QVariantMap{{QStringLiteral("dir"), q.value(0).toString()},
                                  {QStringLiteral("artist"), q.value(1).toString()},
                                  {QStringLiteral("title"), q.value(2).toString()},
                                  {QStringLiteral("cover"), velmora::coverRefToUrl(q.value(3).toString())}});
    }
    return albums;
}
