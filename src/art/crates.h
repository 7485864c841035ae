// The albums at the front of the wall's crates: every genre crate (with new arrivals and versions
// ahead of them) shows up to four sleeves, a different slice of the genre each day and the same
// all day, with no album, family or title shown twice across the crates; and the fan of sleeves
// that stands for a compilation artist without a photograph. The tables are built off the GUI
// thread; `Crates` answers the window from memory. Built by the object graph, shown as "crates".
#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <atomic>

class Library;
class QSqlDatabase;

namespace velmora {

// Today's local date as a Julian day number: the day of the daily choices.
qint64 todayNumber();
// Tests: the day number in place of today's; nullptr restores the calendar.
using DayClock = qint64 (*)();
void setDayClock(DayClock clock);

// The shelves generation: raised by one every time the library's shelves change.
int shelvesGeneration();
void raiseShelvesGeneration();

// The album row columns: dir,title,artist,genre,cover,badge,base,accent,track_count, with
// withNah the not-all-here column "nah" of table, then extra unchanged.
QString albumColumns(const QString &extra, bool withNah, const QString &table);

// Up to n albums of a compilation artist that have a sleeve, in the day's order, no family and
// no title (case aside) twice; album maps. Empty for any other artist. db: the caller's connection.
QVariantList crateCoversQuery(QSqlDatabase &db, const QString &name, int n, qint64 day);

namespace libint {

// Crate key -> album maps, front first: "" new arrivals, U+0001 "versions", else a genre.
using CrateTable = QHash<QString, QVariantList>;

QString versionsCrateKey();
// The table of today and the current shelves generation, built once and shared by every caller
// (window and phone alike); generation gets the generation it belongs to, -1 when the build failed.
CrateTable crateFronts(QSqlDatabase &db, int *generation);
// One build: per albums at most in each crate; ok only when every statement ran.
CrateTable buildCrateFronts(QSqlDatabase &db, int per, qint64 day, bool *ok);
// Forgets the shared table (tests).
void forgetCrateFronts();

} // namespace libint

namespace art {

class Crates : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int cratesTick READ cratesTick NOTIFY cratesChanged)
public:
    explicit Crates(Library *library);

    // GUI thread, from memory: [{path, cover}] of the crate's front albums; starts a rebuild when
    // the table is of another day or shelves generation (at most one every 3 s).
    Q_INVOKABLE QVariantList crateFront(const QString &key);
    // The sleeve URLs of the day's fan of a compilation artist; empty until it has arrived.
    Q_INVOKABLE QStringList artistCrate(const QString &name);
    // The fan's album folders, the middle (front) one first; empty unless the day's fan is known.
    Q_INVOKABLE QStringList artistCrateFront(const QString &name);

    int cratesTick() const { return m_cratesTick; }
    bool cratesBuilding() const { return m_cratesBuilding; }
    int artistCratesPending() const { return int(m_artistCratePending.size()); }

    static constexpr int kRetryMs = 3000;
    static constexpr int kPendingLimit = 16;

Q_SIGNALS:
    void cratesChanged();
    // ":artists" when a compilation artist's fan has arrived, so the artist tiles ask again.
    void facesReady(const QString &key);

private:
    void cratesBuilt(const libint::CrateTable &table, int generation, qint64 day);
    void artistCrateAnswered(const QString &name, qint64 day, const QStringList &covers, const QStringList &paths);

    Library *m_library;
    // GUI thread only.
    libint::CrateTable m_crates;
    int m_cratesGeneration = -1;
    qint64 m_cratesDay = -1;
    int m_cratesTick = 0;
    bool m_cratesBuilding = false;
    bool m_cratesRetryArmed = false;
    qint64 m_cratesLastStartMs = 0;
    QHash<QString, QStringList> m_artistCrateCovers;
    QHash<QString, QStringList> m_artistCratePaths;
    QSet<QString> m_artistCratePending;
    qint64 m_artistCrateDay = 0;
};

} // namespace art
} // namespace velmora
