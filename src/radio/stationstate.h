// One station's planning state on its worker thread: what it started from, where it stands now,
// what it has used, and the settings that shape its choices. Never shared between threads.
#pragma once
#include "radio/libraryprofile.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::mb {
class Matcher;
}

namespace velmora::radio {

// The facts of one albums row.
struct AlbumFacts
{
    QString dir;
    QString artist;
    QString title;
    QHash<QString, int> shelves; // shelf -> the record's share of it in thousandths
    QSet<QString> people;
    int trackCount = 0;
};

// One chosen track.
struct RadioPick
{
    QString dir;          // the albums row's folder as stored
    int trackIndex = -1;  // in that album's track list
    QString title;
    QString artist;       // the album's artist
    QString albumTitle;
    QString why;
    int seconds = 0;
    int era = 0;          // the year the pick stands for
    double pulse = -1;
};

struct StationState
{
    // A copy of db is kept and matcher (may be null) is not owned. Without a profile one is
    // built at once on db; with useHistory the listener's artist history is read.
    StationState(const QSqlDatabase &db, const mb::Matcher *matcher, ProfilePtr profile, bool useHistory);

    void addHeard(qint64 seconds);
    void setWanderSpan(int value);
    void setPulseLimits(int newStep, int newPlateau);

    QSet<QString> homeShelves;
    QSqlDatabase db;
    const mb::Matcher *matcher = nullptr;
    QString note;                       // the last failure; logged when a batch comes out empty
    int wanderSpan = 50;
    int step = 0;
    int plateau = 0;
    AlbumFacts seed;
    QHash<QString, int> currentShelves;
    QSet<QString> currentPeople;
    QSet<QString> usedDirs;
    QHash<QString, QString> versionCache; // family -> its default version's folder, "" for none
    bool useHistory = false;
    QSet<QString> usedKeys;
    QStringList recentArtists;          // folded, in the order used
    QSet<QString> usedSongs;            // folded artist "|" folded title
    int seedSeconds = 0;
    int pickCount = 0;
    int dryStreak = 0;
    // Records drawn in the current batch whose every song lay outside the lengths the station
    // plays, and the longest length it took at the last of them (seconds).
    int lengthMisses = 0;
    int lengthLimit = 0;
    ProfilePtr profile;
    QHash<QString, QString> languageCache;
    QHash<QString, QString> keyCache;
    QHash<QString, int> artistYearCache;
    int anchorEra = 0;
    int lastEra = 0;
    AlbumFacts last;
    bool lastIsPick = false;
    QString anchorLanguage;
    QHash<QString, qint64> artistRecency;
    QString fallbackFrom;
    QSet<QString> skippedArtists;
    int peopleBoost = 0;
    qint64 heardSeconds = 0;
    qint64 reanchorAt = 0;
    QByteArray shelfHistory;
    QSqlDatabase pulseDb;               // the worker's pulse file connection, invalid without one
    QHash<QString, double> pulseMemo;
    int measuresLeft = 0;
    double seedPulse = -1;
    double lastPulse = -1;
};

// Fills facts (passed empty) for one folder; false with note set when its albums row cannot be
// read. Shelves and people that cannot be read are left empty.
bool readAlbumFacts(StationState &state, const QString &dir, AlbumFacts &facts);

} // namespace velmora::radio
