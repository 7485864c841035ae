/*
 * Sets up the state a station plans with and reads a record's facts from the library into it. The
 * constructor takes the pulse limits, profile and history; the setters change single values later
 * and ignore those out of range, so the earlier value stands.
 */
#include "radio/stationstate.h"

#include "radio/pulseparams.h"
#include "library/listener/listeninghistory.h"

#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::radio {

StationState::StationState(const QSqlDatabase &connection, const mb::Matcher *reader, ProfilePtr given, bool history)
    : db(connection)
    , matcher(reader)
    , step(pulseStep())
    , plateau(pulsePlateau())
    , useHistory(history)
    , profile(std::move(given))
{
    // Tests the member, because the parameter has been moved from and is empty by now.
    if (!profile)
        profile = buildLibraryProfile(db, matcher);
    if (useHistory)
        artistRecency = velmora::ListeningHistory::loadArtistRecency();
}

void StationState::addHeard(qint64 seconds)
{
    if (seconds > 0)
        heardSeconds += seconds;
}

// Zero is accepted here, unlike in setPulseLimits, where it leaves the old limit.
void StationState::setWanderSpan(int value)
{
    if (value >= 0)
        wanderSpan = value;
}

void StationState::setPulseLimits(int newStep, int newPlateau)
{
    if (newStep > 0)
        step = newStep;
    if (newPlateau > 0)
        plateau = newPlateau;
}

// Only the albums query decides success, and facts is not touched until its row is found. Callers
// can therefore take an empty facts.dir as a failed read.
bool readAlbumFacts(StationState &state, const QString &dir, AlbumFacts &facts)
{
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT artist, title, track_count FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec()) {
        state.note = q.lastError().text();
        return false;
    }
    if (!q.next()) {
        state.note = QStringLiteral("δεν υπάρχει γραμμή albums γι' αυτόν τον δρόμο");
        return false;
    }
    facts.dir = dir;
    facts.artist = q.value(0).toString();
    facts.title = q.value(1).toString();
    facts.trackCount = q.value(2).toInt();

    QSqlQuery shelves(state.db);
    // A shelf with no matching album_genre row, or with a share of 0, counts as 1000, the full
    // share. A record can thus have shares that add up to more than 1000.
    shelves.prepare(QStringLiteral("SELECT s.genre, COALESCE(NULLIF(g.share,0),1000) FROM album_shelf s LEFT JOIN album_genre g "
                                   "ON g.dir=s.dir AND g.genre=s.genre WHERE s.dir=?"));
    shelves.addBindValue(dir);
    if (shelves.exec()) {
        while (shelves.next())
            facts.shelves.insert(shelves.value(0).toString(), shelves.value(1).toInt());
    }
    QSqlQuery people(state.db);
    people.prepare(QStringLiteral("SELECT person FROM album_person WHERE dir=?"));
    people.addBindValue(dir);
    if (people.exec()) {
        while (people.next())
            facts.people.insert(people.value(0).toString());
    }
    return true;
}

} // namespace velmora::radio
