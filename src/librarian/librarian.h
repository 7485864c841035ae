// The librarian: the organise runs on their one thread, their log and plan, the proposals and the
// uncertain answers, and every step of organising the library (librarian_*.cpp). It works for one
// Library, through the library's own services, and answers what the library forwards to it.
#pragma once
#include "library/librarianport.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <functional>
#include <thread>

class Library;

namespace velmora::mb {
class Matcher;
}

class Librarian : public QObject, public velmora::LibrarianPort
{
    Q_OBJECT
public:
    explicit Librarian(Library &library);
    ~Librarian() override;

    // Every Library made from now on gets a librarian of its own (the start-up, tests, benchmarks).
    static void install();
    // The librarian of a library that has one installed (tests and the start-up reach its steps).
    static Librarian &of(Library &library);
    Library &library() const { return m_library; }

    // The organise control: starting and steering the runs, their log, and the small services every
    // step shares (librarian_organise*.cpp, librarian_proposals.cpp, librarian_people.cpp).
    QStringList organiseLog() const override { return m_organiseLog; }
    QString prepProblem() const override { return m_prepProblem; }
    // Any thread: logs "[organise] " and the text, and adds the text to organiseLog on the GUI
    // thread, where a line that begins "N of M " replaces a last line that begins so too.
    void noteOrganise(const QString &text) override;
    // Any thread: prepProblem takes the text on the GUI thread.
    void setPrepProblem(const QString &text) override;
    // GUI thread: starts an organise run unless a job runs, there is no album database or the
    // launch tidy runs (then it tries again every 250 ms).
    void organiseLibrary() override;
    // GUI thread: a run wanted as soon as nothing blocks it (asked for by the edition choice).
    void organiseWhenFreeLater() override;
    void organiseWhenFree() override;
    // GUI thread: the next run first forgets the answers that placed no record, and starts.
    void askAgainUnresolved() override;
    // The run's start takes the request to forget the unplaced answers (one exchange).
    bool takeAskAgainPending() override { return m_askAgainPending.exchange(false); }
    // The organise plan: counted at once on the GUI connection, or on a pool thread and answered
    // by organisePlanReady (requests during a count fold into one more count).
    QVariantMap organisePlan() override;
    void organisePlanLater() override;
    int proposalCount() const override { return m_proposalCount; }
    void refreshProposalCount() override;
    // The GUI-thread ends of the librarian's runs, posted by the runs.
    void organiseFinished(bool ok, bool notReady) override;
    void reIdentifyFinished() override;
    void peopleIndexFinished(int albums) override;
    // The librarian's runs, each in the one librarian thread slot, none while scanning is set.
    void indexPeople() override;
    void reIdentify() override;
    void lookAgain() override;
    qint64 buildDone() const override { return m_buildDone.load(); }
    qint64 buildTotal() const override { return m_buildTotal.load(); }
    bool unstoppable() const override { return m_unstoppable.load(); }
    void close() override;

    // Getting the album database ready, on the organise thread with the run's reader
    // (librarian_organise_ready.cpp). False when the database is not usable this time.
    bool ensureMatcherIndexes(QSqlDatabase &db, velmora::mb::Matcher &reader, bool *identifyAllowed);
    // The album database at path stops being used for the run when error (or, when it is empty or
    // says nothing of damage, a look at the file) shows it damaged; true then.
    bool stopUsingDamagedDatabase(const QString &path, const QString &error);
    // Box-set parts of identified records, a batch at a time on the caller's connection:
    // 0 nothing left, 1 call again, 2 failed.
    int stepParts(QSqlDatabase &db, velmora::mb::Matcher &reader, int batch);

    // Proposals of other editions and the records identified with little certainty
    // (librarian_proposals.cpp, librarian_answeruncertain.cpp); GUI thread.
    QVariantList proposals(int limit) override;
    bool acceptProposal(const QString &dir) override;
    bool acceptAllProposals() override;
    bool dismissProposal(const QString &dir) override;
    bool dismissAllProposals() override;
    void fetchProposalArt() override;
    QVariantList uncertainAlbums() override;
    bool answerUncertain(const QString &dir, bool itIs) override;

    // Identification of new records (librarian_identify.cpp), on the caller's connection and
    // album-database reader; an empty folders list means every record without an answer.
    // The number of records recognised; limit 0 means all of them.
    int identify(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &folders, int limit);
    // Builds the box-set index when an answer wanted it, and asks again about what found nothing.
    int retryWithBoxIndex(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &folders, int limit);
    // The short organise run after a look for the folders it found, on the caller's thread and
    // connection; answers how many were identified.
    int organiseFound(QSqlDatabase &db, const QStringList &folders) override;
    // Records the last identification left for later because their files were still being written.
    int heldBackCount() const override { return m_heldBack.load(); }

    // Names and years from the album database, the listener's switch of suggested names and the
    // refresh after a new album database (librarian_names.cpp, librarian_years.cpp,
    // librarian_suggestednames.cpp, librarian_refresh.cpp). On the caller's thread with its own
    // library connection and album-database reader; an empty dirs is the whole library. Each notes
    // what it did in the organise log.
    void stepNames(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &dirs);
    void stepYears(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &dirs);
    // Organise thread: true only when every identified record was compared and every change saved.
    bool refreshFromNewDatabase(QSqlDatabase &db, velmora::mb::Matcher &matcher, bool otherEpoch);
    // The record page's mark: 0 no names from the album database, 1 they are shown, 2 the folder's
    // own are shown; and the tap that switches (false when nothing was saved).
    int suggestedNamesState(const QString &dir) const override;
    bool toggleSuggestedNames(const QString &dir) override;
    QString albumDbRefresh() const override { return m_albumDbRefresh; }
    // Any thread: the settings screen's line about the refresh; empty hides it.
    void setAlbumDbRefresh(const QString &text) override;

    // Genre hints (librarian_genrehints.cpp): a guessed shelf for records still "Unspecified", on
    // the caller's thread and connection; matcher may be null; empty dirs is the whole library.
    void stepGenreHints(QSqlDatabase &db, velmora::mb::Matcher *matcher, const QStringList &dirs);

    // Works of the tracks (librarian_works.cpp), on the organise thread: compositions of identified
    // records from the album database in batches (tick once per record looked at), and works guessed
    // from the names of records it does not place. 0 nothing more owed, 1 more owed or stopped, 2 failed.
    int stepCompositions(QSqlDatabase &db, velmora::mb::Matcher &matcher, int limit, const std::function<void()> &tick);
    int stepGuessWorks(QSqlDatabase &db, velmora::mb::Matcher &matcher, int limit);

    // People links (librarian_link.cpp): links every identified record not linked yet to the people
    // its release credits and marks it; organise thread, its connection and reader.
    void stepLink(QSqlDatabase &db, velmora::mb::Matcher &matcher);

    // Mixtape votes (librarian_mixvotes.cpp): shelves for up to 50 mixtapes from the genres of the
    // albums their tracks come from, once per album database; organise thread.
    void stepMixVotes(QSqlDatabase &db, velmora::mb::Matcher &matcher);

    // Organise steps: work identifiers, birth years of artists and shelf artists
    // (librarian_workids.cpp, librarian_bornstep.cpp, librarian_shelfstep.cpp). The organise thread
    // calls them on its own connection.
    // 0 nothing needed doing, 1 a full batch was written or the stop flag was seen, 2 failure.
    // folders empty: the whole library.
    int stepWorkIds(QSqlDatabase &db, velmora::mb::Matcher &reader, const QStringList &folders = {});
    // 0 done, 1 call again (more records wait or the stop flag was seen), 2 gave up for this run.
    int stepArtistBorn(QSqlDatabase &db, velmora::mb::Matcher &reader, int batchLimit);
    // Decides under which name each changed record, and every record of a person it touches, stands.
    void stepShelf(QSqlDatabase &db);

    // Genre shelves: the album database's genres, lone genres, and the open regions with the
    // re-shelving (librarian_genresteps.cpp, librarian_regions.cpp). On the caller's thread and
    // connection; empty dirs: every record that is owed.
    void stepGenres(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &dirs);
    void stepLoneGenres(QSqlDatabase &db, velmora::mb::Matcher *matcher);
    // Opens the regions of the system and of the library's own records, and re-shelves when they
    // or the genre map changed; the stamp is stored only after a complete pass.
    void regions(QSqlDatabase &db) override;
    // True when the walk reached its end; false when stopped or a statement failed.
    bool refoldGenres(QSqlDatabase &db, bool onlyStale);

    // Spellings (librarian_spellings.cpp): identified records take the album database's spelling of
    // their names where that is safe, on the caller's thread and connection; empty dirs: every
    // record that is due.
    void stepSpellings(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &dirs = {});

private:
    void addOrganiseLine(const QString &text);
    void takePrepProblem(const QString &text);
    void replaceOrganiseLog(const QString &line);
    void startLibrarianThread(std::function<void()> body);
    void joinLibrarianThread();
    void planCounted(const QVariantMap &plan);

    Library &m_library;
    QStringList m_organiseLog; // GUI thread
    QString m_prepProblem;     // GUI thread
    int m_proposalCount = 0;   // GUI thread
    QString m_albumDbRefresh;  // GUI thread
    std::thread m_librarianThread; // GUI thread: joined before each start and on closing
    std::atomic<bool> m_askAgainPending{false};   // set on the GUI thread, taken by the organise run
    std::atomic<bool> m_askAgainAfterRun{false};  // GUI thread
    std::atomic<bool> m_tidyWaitArmed{false};     // GUI thread
    std::atomic<bool> m_organisePending{false};   // GUI thread
    std::atomic<bool> m_organiseRetryArmed{false};// GUI thread
    std::atomic<bool> m_planRunning{false};       // compare-and-swap on the GUI thread
    std::atomic<bool> m_planAgain{false};         // GUI thread
    std::atomic<bool> m_unstoppable{false};       // organise thread
    std::atomic<qint64> m_buildDone{0};           // the builders' progress callbacks
    std::atomic<qint64> m_buildTotal{0};
    std::atomic<bool> m_proposalArtRunning{false};// exchanged on the GUI thread, cleared by the fetch
    std::thread m_proposalArtThread;               // GUI thread: joined before reuse and on closing
    std::atomic<int> m_heldBack{0};               // written by the identification's thread
};
