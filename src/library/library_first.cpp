// The window's names for the first-run display and the set-up seal, each handed to the first run
// (firstrun/firstrun.h); the records on screen and the small value functions QML calls.
#include "library.h"

#include "firstrun/firstrun.h"
#include "library/details/detailrows.h"
#include "library/guiconnection.h"
#include "library/pictures/coverurl.h"
#include "library/schema/dbutil.h"

#include <QtSql/QSqlQuery>

#include <cmath>

// Passes the first-run figures through from m_firstRun, keeps the list of records lately on
// screen, and turns lengths and composer names into display or lookup form. The counts flow the
// other way once, when settleFirstRunCounts() reads them from the database and hands them over.
// The on-screen list is shared under its own mutex; the clock and composer functions hold no
// state.
velmora::firstrun::FirstRun &Library::firstRun() { return *m_firstRun; }
int Library::foundCoverCount() const { return m_firstRun->foundCoverCount(); }
QString Library::someCover() const { return m_firstRun->someCover(); }
int Library::foundAlbums() const { return m_firstRun->foundAlbums(); }
int Library::foundFiles() const { return m_firstRun->foundFiles(); }
int Library::foundIdentified() const { return m_firstRun->foundIdentified(); }
int Library::foundArtists() const { return m_firstRun->foundArtists(); }
bool Library::settingUp() const { return m_firstRun->settingUp(); }

// Works only while set-up is running. A query that fails leaves its figures at zero or its covers
// empty, and they are handed over all the same.
void Library::settleFirstRunCounts()
{
    if (!settingUp() || !dbUsable())
        return;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    QSqlQuery q(db);
    int records = 0, files = 0, artists = 0;
    // SUM over no rows is null, hence the COALESCE. An empty artist becomes null, which
    // COUNT(DISTINCT) skips, so untagged albums do not add an artist.
    if (q.exec(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(track_count), 0), COUNT(DISTINCT nullif(artist, '')) FROM "
                              "albums"))
        && q.next()) {
        records = q.value(0).toInt();
        files = q.value(1).toInt();
        artists = q.value(2).toInt();
    }
    const int identified = int(velmora::scalarOr(
        db, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT NULL"), 0));
    QStringList covers;
    if (q.exec(QStringLiteral("SELECT cover FROM albums WHERE coalesce(cover, '') <> '' ORDER BY random() LIMIT 400")))
        while (q.next())
            covers << velmora::coverRefToUrl(q.value(0).toString());
    m_firstRun->settleCounts(records, files, artists, identified, covers);
}

// Keeps folders from the least to the most recently seen, each once. Removing the old entry before
// appending moves a repeat to the end, and beyond 240 the oldest go first.
void Library::lookingAt(const QString &dir)
{
    if (dir.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(m_lookedAtMutex);
    m_lookedAt.removeAll(dir);
    m_lookedAt << dir;
    while (m_lookedAt.size() > 240)
        m_lookedAt.removeFirst();
}

// Returns a copy made under the lock, so the caller can walk it while lookingAt() goes on changing
// the list.
QStringList Library::lookedAt() const
{
    std::lock_guard<std::mutex> lock(m_lookedAtMutex);
    return m_lookedAt;
}

QVariantMap Library::uiWords() const
{
    return {{QStringLiteral("unknownArtist"), tr("Unknown artist")},
            {QStringLiteral("newArrivals"), tr("New arrivals")},
            {QStringLiteral("versions"), tr("Versions")},
            {QStringLiteral("unspecified"), tr("Unspecified")}};
}

QString Library::clockText(qint64 seconds)
{
    return velmora::formatClock(seconds < 0 ? 0 : seconds);
}

// Fractions are cut, not rounded, so 59.9 shows as 59 seconds. NaN and infinity become 0 first,
// because converting them to an integer is undefined.
QString Library::clock(double seconds) const
{
    return clockText(std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0);
}

// Only lengths of an hour or more are rewritten: "75:30" adds up to 75 * 60 + 30 = 4530 and goes
// through clockText(), while "59:59" is 3599 and stays as stored. Text without two or three
// non-negative numeric parts also comes back unchanged.
QString Library::trackClock(const QString &stored) const
{
    const QStringList parts = stored.split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return stored;
    qint64 total = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 v = part.trimmed().toLongLong(&ok, 10);
        if (!ok || v < 0)
            return stored;
        total = total * 60 + v;
    }
    return total > 3599 ? clockText(total) : stored;
}

namespace {
// Reduces a name to lower-case letters and digits, so spacing and punctuation do not count in a
// comparison. It walks whole code points, so a letter outside the basic plane is not split into
// surrogates.
QString composerKey(const QString &text)
{
    QString out;
    const QString lower = text.toLower();
    for (const uint c : lower.toUcs4()) {
        if (c < 0x80) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out += QChar(c);
        } else if (c == 0x03C2) {
            // Final sigma is folded into the ordinary one, so a Greek word matches whether or not
            // the letter ends it.
            out += QChar(0x03C3);
        } else if (QChar::isLetter(c) || QChar::isNumber(c)) {
            out += QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1);
        }
    }
    return out;
}

// Finds the first candidate whose key contains the name's key without being equal to it: "Bach"
// gives "bach", which "J.S. Bach" contains as "jsbach". Keys of three characters or fewer return
// the name itself, since they would turn up inside unrelated names. Candidate order decides
// between several matches.
QString composerTargetFor(const QString &name, const QStringList &candidates)
{
    const QString key = composerKey(name);
    if (key.toUcs4().size() <= 3)
        return name;
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        const QString k = composerKey(candidate);
        if (k == key)
            continue;
        if (k.contains(key))
            return candidate;
    }
    return name;
}
} // namespace

QString Library::composerTarget(const QString &name, const QStringList &candidates) const
{
    return composerTargetFor(name, candidates);
}
