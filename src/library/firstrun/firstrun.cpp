// The first-run display: the found counters, the found event and the sleeves seen, and the set-up
// seal.
#include "library/firstrun/firstrun.h"

#include "library/library.h"

#include "common/settings.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QRandomGenerator>

#include <algorithm>

namespace velmora::firstrun {

FirstRun::FirstRun(Library &library)
    : m_library(library)
{
}

void FirstRun::sendFound(const QString &cover, const QString &artist, const QString &title)
{
    // At most about 25 events a second however fast the announcers go.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A gap of 39 ms drops the event and 40 lets it through, hence 1000 / 40 = 25 a second. A
    // dropped event is not kept for later.
    if (now - m_lastFoundMs.load() <= 39)
        return;
    m_lastFoundMs = now;
    Q_EMIT m_library.foundChanged();
    Q_EMIT m_library.found(cover, artist, title, QString(), QString());
}

void FirstRun::announceIdentified(const QString &artist, const QString &title)
{
    // Counted before the rate check, so an identification whose event is dropped still shows in
    // the total.
    ++m_foundIdentified;
    sendFound(QString(), artist, title);
}

void FirstRun::announceSleeve(const QString &cover, const QString &artist, const QString &title)
{
    if (cover.isEmpty())
        return;
    {
        // The lock ends before sendFound emits. The mutex is not recursive, so a directly
        // connected slot that called someCover or foundCoverCount would otherwise lock up.
        std::lock_guard<std::mutex> lock(m_foundMutex);
        if (m_foundCovers.contains(cover))
            return;
        m_foundCovers << cover;
        // Holds the latest 400 sleeves, the oldest leaving first; one that has left may be
        // announced again.
        if (m_foundCovers.size() > 400)
            m_foundCovers.removeFirst();
    }
    sendFound(cover, artist, title);
}

void FirstRun::resetFoundCounter()
{
    // With the clock at 0 the next find is let through at once. The counts are left to
    // resetCounts.
    m_lastFoundMs = 0;
    Q_EMIT m_library.foundChanged();
}

void FirstRun::resetCounts()
{
    // Zero albums is also the sign by which coverFoundDuringScan knows the first album of a new
    // look and clears the artist set, which is not touched here.
    m_foundAlbums = 0;
    m_foundFiles = 0;
    m_foundIdentified = 0;
    m_foundArtists = 0;
}

int FirstRun::foundCoverCount() const
{
    std::lock_guard<std::mutex> lock(m_foundMutex);
    return int(m_foundCovers.size());
}

QString FirstRun::someCover() const
{
    std::lock_guard<std::mutex> lock(m_foundMutex);
    if (m_foundCovers.isEmpty())
        return {};
    // The upper bound is exclusive, so the index stays within the list; the check above keeps an
    // empty list away from it.
    return m_foundCovers.at(int(QRandomGenerator::global()->bounded(qint64(m_foundCovers.size()))));
}

// Sets the counters from totals the caller worked out. Albums and artists are replaced, while
// files and identified only rise: 120 files counted and 100 given leaves 120.
void FirstRun::settleCounts(int records, int files, int artists, int identified, const QStringList &covers)
{
    m_foundAlbums = records;
    m_foundFiles = std::max(m_foundFiles.load(), files);
    m_foundArtists = artists;
    m_foundIdentified = std::max(m_foundIdentified.load(), identified);
    {
        std::lock_guard<std::mutex> lock(m_foundMutex);
        for (const QString &cover : covers) {
            // Covers only fill the free places; unlike a new find, they push none of the held ones
            // out.
            if (m_foundCovers.size() >= 400)
                break;
            if (!cover.isEmpty() && !m_foundCovers.contains(cover))
                m_foundCovers << cover;
        }
    }
    Q_EMIT m_library.foundChanged();
}

bool FirstRun::settingUp() const
{
    // Without a folder there is nothing to set up, whatever the stored flag says.
    if (m_library.folders().isEmpty())
        return false;
    return !velmora::Settings().value(QStringLiteral("first/done"), false).toBool();
}

void FirstRun::finishSettingUp()
{
    if (m_library.folders().isEmpty()) {
        qInfo().noquote() << QStringLiteral("[first] κανένας φάκελος ακόμα — η πρώτη φορά δεν σφραγίζεται πριν αρχίσει");
        return;
    }
    velmora::Settings settings;
    // Once sealed, further calls end here, so settingUpChanged goes out only on the call that sets
    // the flag.
    if (settings.value(QStringLiteral("first/done"), false).toBool())
        return;
    settings.setValue(QStringLiteral("first/done"), true);
    settings.sync();
    qInfo().noquote() << QStringLiteral("[first] Velmora is set up — the library opens now");
    Q_EMIT m_library.settingUpChanged();
}

// Called for each album a scan meets. fetch_add hands back the old count, so after a reset just
// one caller sees 0, even with several scanning threads.
void FirstRun::coverFoundDuringScan(const QString &cover, const QString &artist, const QString &title, int files,
                                   const QString &base, const QString &accent)
{
    // A look sets the counters back to 0 as it starts; its first album starts the artists anew.
    const bool firstOfLook = m_foundAlbums.fetch_add(1) == 0;
    if (files > 0)
        m_foundFiles.fetch_add(files);
    // The lock is taken only when there is something to change; the first album needs it even
    // without artist or cover, to clear the last look's artists.
    if (firstOfLook || !artist.isEmpty() || !cover.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_foundMutex);
        if (firstOfLook)
            m_foundArtistSet.clear();
        if (!artist.isEmpty() && !m_foundArtistSet.contains(artist)) {
            m_foundArtistSet.insert(artist);
            m_foundArtists = int(m_foundArtistSet.size());
        }
        if (!cover.isEmpty()) {
            m_foundCovers.append(cover);
            if (m_foundCovers.size() > 400)
                m_foundCovers.removeFirst();
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first 200 albums each send their event, so a small library is shown in full; from the
    // 201st on the 39 ms gap applies. The clock is set either way, so these events also hold back
    // those of sendFound.
    if (m_foundAlbums.load() > 200 && now - m_lastFoundMs.load() <= 39)
        return;
    m_lastFoundMs = now;
    Q_EMIT m_library.foundChanged();
    Q_EMIT m_library.found(cover, artist, title, base, accent);
}

} // namespace velmora::firstrun
