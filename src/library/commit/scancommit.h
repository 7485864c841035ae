// Writing one finished look into library.db: every album row, the listener's corrections laid
// over it again, genre rows, mixtapes, moved and gone folders and the search tables, all in one
// write transaction, so a look lands whole or not at all.
//
// The stages live in scancommit_*.cpp by concern; Library::commitScan is the entry.
#pragma once
#include "common/sqlitestatement.h"
#include "library/pictures/coverpaths.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Library;

namespace velmora {

// What a look hands over. Paths here are full paths (the kept list may also hold keys).
struct ScanLook
{
    QVariantList records;             // one scan record per album folder, in the look's order
    QHash<QString, qint64> scanned;   // every album folder the look saw -> its stamp
    QHash<QString, qint64> stored;    // every album row when the look began -> its mtime
    QHash<QString, qint64> storedIds; // every album row when the look began -> its id
    bool full = false;                // every folder read again, or one music folder added
    QStringList kept;                 // folders whose stored records stay as they are
};

class ScanCommit
{
public:
    // The search state the commit works from: ftsAvailable and trackSearchStale are the library's
    // (read once by the caller); the process-wide readiness flags are read by run() itself.
    ScanCommit(Library &library, QSqlDatabase &db, bool ftsAvailable, bool trackSearchStale);
    ~ScanCommit();
    ScanCommit(const ScanCommit &) = delete;
    ScanCommit &operator=(const ScanCommit &) = delete;

    // True exactly when the COMMIT went through.
    bool run(const ScanLook &look);
    // One look's commit with the library's search state; the library's stale track search mark
    // ends when the commit stamped the version. The commit comes back still holding its copies of
    // the records: freeing them takes longer than putting them on the shelf, so a look lets it
    // go once they show.
    static std::unique_ptr<ScanCommit> commitLook(Library &library, QSqlDatabase &db, const ScanLook &look,
                                                  bool ftsAvailable, std::atomic<bool> &trackSearchOwed,
                                                  bool searchRebuildLater);
    bool committed() const { return m_committed; }
    // A look that builds the full-text tables anew may leave that to rebuildSearch after its
    // commit, so that its records stand on the shelf sooner; search takes the slower path
    // meanwhile. Set before run().
    void setSearchRebuildLater(bool later) { m_rebuildLater = later; }
    // Whether the committed look left the full-text tables to rebuildSearch.
    bool searchRebuildOwed() const { return m_committed && m_rebuild && m_rebuildLater; }
    // Builds both full-text tables anew from the album rows in a transaction of its own and
    // marks search ready; false (the tables left to the next look, search on the slower path)
    // when a write was refused.
    static bool rebuildSearch(QSqlDatabase &db);
    // A blank library's first look that leaves its search tables for later also leaves the
    // secondary indexes of albums and album_genre: they are built again by putIndexesBack once
    // its records show, from the texts the commit kept in meta beside its records.
    bool indexesOwed() const { return m_committed && m_indexesAside; }
    // Builds the indexes a committed look set aside, in a transaction of its own; true when none
    // were owed or all stand again. A library opened after a look ended before this (the program
    // was killed) has them built then.
    static bool putIndexesBack(QSqlDatabase &db);
    // Whether the committed look stamped the track search version (the library's stale mark ends).
    bool stampedTrackVersion() const { return m_committed && m_stampTrackVersion; }

    // Draws, or finds already drawn, the cassette sleeve of a mixtape in the covers folder and
    // answers its path; empty when it could not be saved. The cover store installs it; with none
    // installed a mixtape simply gets no drawn sleeve.
    using SleeveDrawer = std::function<QString(const QString &text, const QString &coversFolder)>;
    static void setSleeveDrawer(SleeveDrawer drawer);
    static QString drawSleeve(const QString &text, const QString &coversFolder);

private:
    // One album row's listener corrections (overrides), loaded once per commit.
    struct Corrections
    {
        QString title;
        QString artist;
        QString genre;
        bool genreFromDatabase = false;
        QMap<int, QString> trackTitles;
        QMap<int, QString> trackArtists; // an empty text takes the track's own artist away
    };

    // Statements prepared once and rebound per record; dropped before COMMIT or ROLLBACK.
    struct Statements
    {
        explicit Statements(QSqlDatabase &db)
            : selectId(db), ftsDelete(db), ftsInsert(db), tracksDelete(db), tracksInsert(db),
              identified(db), storedRow(db), dropUncertain(db), dropVerdict(db), correctionRows(db), keepWas(db),
              tagDelete(db), topReset(db), mixtapeFlagOff(db), mixtapeRowsOff(db), votesOff(db), mixtapeVerdictOff(db)
        {
        }
        // The writes every record makes, straight on the handle: Qt's binding and result set-up
        // cost as much again as SQLite's own work on them.
        std::unique_ptr<SqliteStatement> upsert;
        std::unique_ptr<SqliteStatement> insertNew; // a new album whose genre rows went in first: its genre is read from them
        std::unique_ptr<SqliteStatement> tagInsert, hintInsert; // genre rows
        QSqlQuery selectId, ftsDelete, ftsInsert, tracksDelete, tracksInsert; // per-album search upkeep only
        QSqlQuery identified;                                                 // MB_OK keeps an artist
        QSqlQuery storedRow, dropUncertain, dropVerdict;                      // verdicts
        QSqlQuery correctionRows, keepWas;                                    // corrections
        QSqlQuery tagDelete, topReset;                                        // genre rows
        QSqlQuery mixtapeFlagOff, mixtapeRowsOff, votesOff, mixtapeVerdictOff; // a record is no mixtape
    };

    // What writing a record needs that the database has no say in, made on several threads for
    // every record the look probably writes, from BEGIN on while the pass writes the records
    // before it; the pass takes each part only while the names or tracks it was made from still
    // stand.
    struct Ahead
    {
        bool made = false;
        QString title, artist;    // the record's names as the look gave them
        bool hasCover = false, hasTracklist = false;
        QVariant cover;           // in stored form
        QVariantList tracklist;   // in stored form
        bool compilation = false; // tracks by so many artists that the record is a compilation
        QString tracklistJson, trackSearch, search, artistSearch;
    };
    struct LookRecord
    {
        QString key;        // the album folder's key; the map keeps the look's own path until written
        QVariantMap record; // shared with the look's list until this commit changes it
        Ahead ahead;
    };

    // scancommit_frame.cpp
    void prepare(const ScanLook &look);
    void setTriggersAside();
    bool putTriggersBack();
    void setIndexesAside();
    void stampTrackVersion();
    void rebuildFullText();
    bool finish();
    // The record's cover and track paths in the form albums stores them.
    void storeForm(const QString &key, QVariantMap &record) const;
    // A new title and artist with the search text that goes with them (the full-text row follows).
    void renameAlbum(const QString &key, const QString &title, const QString &artist);

    // scancommit_borrowed.cpp
    void findBorrowedArtists();
    // scancommit_brake.cpp
    void applyRelocationBrake();
    void closeUndo();
    // scancommit_moves.cpp
    void moveFolders();
    // scancommit_records.cpp
    void prepareStatements();
    void loadRowsPresent();
    // The statements and the rows present, made at the first write: a look that changed
    // nothing needs neither.
    void readyToWrite();
    void writeRecord(const QString &key, QVariantMap &record, const Ahead &ahead);
    // Starts the threads that make the records' ahead parts; awaitAhead(i) returns once record
    // i's part is made (the pass makes it itself when no thread has begun it), at once for a
    // record none is made for.
    void startAhead();
    void awaitAhead(qsizetype index);
    void makeAhead(LookRecord &looked) const;
    // The condition under which tracks by many artists make the record a compilation.
    static bool compilationByTracks(const QVariantMap &record, const QVariantList &tracklist, const QString &albumArtist);
    void writeFullTextRows(const QString &key, const QString &trackSearch);
    void flushFullTextRows();
    void refillTrackSearch();
    // scancommit_corrections.cpp
    void loadCorrections();
    void applyCorrections(const QString &key, QVariantMap &record);
    // scancommit_verdicts.cpp
    void checkVerdicts(const QString &key, const QVariantMap &record);
    void logVerdicts();
    // scancommit_genres.cpp
    // True when it wrote at least one genre row.
    bool writeTagGenres(const QString &key, const QVariantMap &record);
    // scancommit_mixtapes.cpp
    void applyMixtape(const QString &key, const QVariantMap &record);
    // scancommit_gone.cpp
    void removeGoneFolders();

    bool isKept(const QString &key) const;
    // The stored album folders this look did not see and was not told to keep, in m_stored's order.
    QStringList goneFolders() const;
    // Runs a statement of the look: logged with the label (plain without one); nothing runs once
    // SQLite has ended the transaction by itself or the library refuses every write.
    bool exec(QSqlQuery &query, const char *label);
    bool exec(QSqlQuery &query, const QString &sql, const char *label);
    bool exec(SqliteStatement &statement, const char *label);
    // After a statement failed: keeps its result code and ends the look's writes when no later
    // one could land.
    void noticeRefusal();
    // Counts a write's result into the commit's outcome.
    void count(bool ran) { m_ok = m_ok && ran; }

    Library &m_library;
    QSqlDatabase &m_db;
    const bool m_ftsAvailable;
    const bool m_trackSearchStale;

    // The search decisions, taken once before BEGIN.
    bool m_albumReadyAtStart = false;
    bool m_trackReadyAtStart = false;
    bool m_rebuild = false;
    bool m_rebuildLater = false;
    bool m_perAlbumSearch = false;
    bool m_stampTrackVersion = false;
    bool m_refill = false;
    bool m_full = false;

    // The look in key form.
    QList<LookRecord> m_records;
    QHash<QString, qint64> m_scanned;
    QHash<QString, qint64> m_stored;
    QHash<QString, qint64> m_storedIds;
    QStringList m_kept;

    QString m_undoFrom;                  // the folder of the undoable folder move, as albums.dir names it
    QSet<QString> m_borrowed;            // albums whose artist was their shelf folder's name
    QHash<QString, Corrections> m_corrections;
    QHash<QString, qint64> m_indexedIds; // ids the per-album full-text rows used in this commit
    struct PendingFullText
    {
        QString key;
        QString search;      // as the album row holds it after the record's writes
        QString trackSearch;
    };
    QList<PendingFullText> m_pendingFullText; // written after the last record, in record order
    // Which album folders have rows that a written record's statements could change, read once
    // after the moves and kept up as the records are written: a statement that could only find
    // no row is not run.
    QSet<QString> m_albumRows;            // albums
    QSet<QString> m_genreRows;            // album_genre
    QSet<QString> m_freshTrackSearch;     // albums rows whose track search this look wrote from their tracks
    QSet<QString> m_mixtapeTraces;        // a mixtape mark, votes, vote or Mixtape rows, or MB_MIXTAPE
    QHash<QString, qint64> m_mixtapeAnswers; // the listener's mixtape answer (overrides, album row)
    QString m_coversUrl;                 // the covers folder as a file: URL ending in "/"
    CoverFolders m_coverFolders;         // read once: the settings file is not read per record
    QString m_searchWritten;             // the search text of the record being written, as stored
    QString m_genreStamp;                // the genre map's stamp, for mapv
    // A blank library's first look writes without the insert triggers that could only find
    // nothing to do, and puts them back, as written, before anything that needs them.
    QList<QPair<QString, QString>> m_asideTriggers; // name, its CREATE text
    bool m_triggersAside = false;
    bool m_indexesAside = false;                    // left to putIndexesBack
    bool m_keysDistinct = true;                     // no folder comes twice among the records
    QList<QPair<QString, QVariantMap>> m_laterMixtapes; // mixtapes written once the triggers are back

    int m_namesChanged = 0;
    int m_musicChanged = 0;

    bool m_ok = false;        // every counted write ran
    bool m_begun = false;     // BEGIN went through
    bool m_ended = false;     // COMMIT or ROLLBACK was run
    bool m_lost = false;      // SQLite rolled the transaction back by itself, or refuses every write
    int m_refusal = 0;        // the result code of the first refused statement (SQLITE_OK before)
    bool m_committed = false;
    std::unique_ptr<Statements> m_statements;
    struct AheadWork
    {
        enum : int { Open, Making, Made, NotPlanned };
        LookRecord *records = nullptr;
        std::vector<qsizetype> order; // the records to make, in the pass's order
        std::unique_ptr<std::atomic<int>[]> state; // per record
        std::atomic<size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex mutex;
        std::condition_variable made;
        std::vector<std::thread> threads;

        // Takes record i for the calling thread; false when another has it already.
        bool claim(qsizetype i)
        {
            int open = Open;
            return state[i].compare_exchange_strong(open, Making, std::memory_order_acq_rel);
        }
        void done(qsizetype i)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                state[i].store(Made, std::memory_order_release);
            }
            made.notify_all();
        }
        ~AheadWork()
        {
            stop = true;
            for (std::thread &t : threads)
                t.join();
        }
    };
    // After m_records: its threads read the records and are ended before the records go.
    std::unique_ptr<AheadWork> m_ahead;
};

} // namespace velmora
