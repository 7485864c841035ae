// The library: one object, published to QML as "library", that owns the GUI thread's connection
// to library.db and the library's background jobs. Its QML surface grows as each of its
// subsystems lands; only members that work are published.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include "library/librarianport.h"
#include "library/scan/scanfolder.h"
#include "library/scan/walked.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::scan {
class Look;
class LookReaders;
}
namespace velmora::jobs {
class JobProgress;
class LaunchTidy;
class OwedCount;
}
namespace velmora::places {
class MusicFolders;
}
namespace velmora::marks {
class NotAllHere;
}
namespace velmora::firstrun {
class FirstRun;
}
namespace velmora::mb {
class Matcher;
}
namespace velmora {
class ComparePreparation;
class DetailsWorker;
class MusicHealth;
class VersionChoices;
}
namespace velmora {
class ListeningHistory;
class Playlists;
class RecordCorrections;
class UiVars;
class WindowPictures;
}

class Library : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int albumCount READ albumCount NOTIFY albumCountChanged)
    Q_PROPERTY(QStringList folders READ folders NOTIFY foldersChanged)
    Q_PROPERTY(QStringList folderKeys READ folderKeys NOTIFY foldersChanged)
    Q_PROPERTY(QString scanPhase READ scanPhase NOTIFY scanProgressChanged)
    Q_PROPERTY(int scanDone READ scanDone NOTIFY scanProgressChanged)
    Q_PROPERTY(int scanTotal READ scanTotal NOTIFY scanProgressChanged)
    Q_PROPERTY(int scanEtaSec READ scanEtaSec NOTIFY scanProgressChanged)
    Q_PROPERTY(QString scanRoot READ scanRoot NOTIFY scanProgressChanged)
    Q_PROPERTY(int markTick READ markTick NOTIFY markTickChanged)
    Q_PROPERTY(int cratesTick READ cratesTick NOTIFY cratesChanged)
    Q_PROPERTY(bool tidying READ tidying NOTIFY tidyingChanged)
    Q_PROPERTY(QString dbNote READ dbNote NOTIFY dbNoteChanged)
    Q_PROPERTY(QString placeNote READ placeNote NOTIFY placeNoteChanged)
    Q_PROPERTY(QString tidyingNote READ tidyingNote NOTIFY tidyingChanged)
    Q_PROPERTY(bool librarianStopped READ librarianStopped NOTIFY cacheChanged)
    // The window polls scanBeat; it has no signal of its own.
    Q_PROPERTY(int scanBeat READ scanBeat)
    Q_PROPERTY(int scanRead READ scanRead NOTIFY scanProgressChanged)
    Q_PROPERTY(QString slowRoot READ slowRoot NOTIFY scanProgressChanged)
    Q_PROPERTY(bool slowRootAlone READ slowRootAlone NOTIFY scanProgressChanged)
    Q_PROPERTY(bool slowRootLast READ slowRootLast NOTIFY scanProgressChanged)
    Q_PROPERTY(QString leavingRoot READ leavingRoot NOTIFY scanProgressChanged)
    Q_PROPERTY(int historyTick READ historyTick NOTIFY recencyChanged)
    Q_PROPERTY(QVariantList playlists READ playlists NOTIFY playlistsChanged)
    Q_PROPERTY(QVariantList arrivingFolders READ arrivingFolders NOTIFY arrivingChanged)
    Q_PROPERTY(int arrivingCount READ arrivingCount NOTIFY arrivingChanged)
    Q_PROPERTY(QVariantList skippedFolders READ skippedFolders NOTIFY skippedChanged)
    Q_PROPERTY(int skippedCount READ skippedCount NOTIFY skippedChanged)
    Q_PROPERTY(QVariantList notAllHereRecords READ notAllHereRecords NOTIFY shelvesChanged)
    Q_PROPERTY(int foundAlbums READ foundAlbums NOTIFY foundChanged)
    Q_PROPERTY(int foundFiles READ foundFiles NOTIFY foundChanged)
    Q_PROPERTY(int foundIdentified READ foundIdentified NOTIFY foundChanged)
    Q_PROPERTY(int foundArtists READ foundArtists NOTIFY foundChanged)
    Q_PROPERTY(bool settingUp READ settingUp NOTIFY settingUpChanged)
    Q_PROPERTY(bool healthRunning READ healthRunning NOTIFY healthChanged)
    Q_PROPERTY(int healthDone READ healthDone NOTIFY healthChanged)
    Q_PROPERTY(int healthTotal READ healthTotal NOTIFY healthChanged)
    Q_PROPERTY(int healthFound READ healthFound NOTIFY healthChanged)
    Q_PROPERTY(QString healthNote READ healthNote NOTIFY healthChanged)
    Q_PROPERTY(QVariantMap uiWords READ uiWords CONSTANT)
    Q_PROPERTY(int genreCrateMin READ genreCrateMin NOTIFY albumCountChanged)
    Q_PROPERTY(QStringList faceOrder READ faceOrder CONSTANT)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(int scanTick READ scanTick NOTIFY scanTickChanged)
    Q_PROPERTY(int genreMinShare READ genreMinShare WRITE setGenreMinShare NOTIFY genreMinShareChanged)
    Q_PROPERTY(QString albumDbRefresh READ albumDbRefresh NOTIFY albumDbRefreshChanged)
    Q_PROPERTY(QStringList organiseLog READ organiseLog NOTIFY organiseLogChanged)
    Q_PROPERTY(QString prepProblem READ prepProblem NOTIFY prepProblemChanged)
    Q_PROPERTY(int proposalCount READ proposalCount NOTIFY proposalsChanged)
    Q_PROPERTY(qint64 buildDone READ buildDone NOTIFY buildProgressChanged)
    Q_PROPERTY(qint64 buildTotal READ buildTotal NOTIFY buildProgressChanged)
    Q_PROPERTY(bool unstoppable READ unstoppable NOTIFY unstoppableChanged)

public:
    explicit Library(QObject *parent = nullptr);
    ~Library() override;

    // Starting, stopping and the listener's playing.
    Q_INVOKABLE QString freshStart();
    Q_INVOKABLE void stopForNow();
    Q_INVOKABLE void setListening(bool playing);
    // Called on the GUI thread whenever playback stops (the picture cache's sweep waits for it).
    using ListeningStoppedHook = void (*)(Library *library);
    static void setListeningStoppedHook(ListeningStoppedHook hook);
    // Run at every opening with the GUI connection: the picture cache sorts an old flat covers
    // folder into its bucket folders.
    using CoverCacheOpeningHook = void (*)(QSqlDatabase &db);
    static void setCoverCacheOpeningHook(CoverCacheOpeningHook hook);
    // Background loops read it between steps (raised by stopForNow and on closing).
    bool stopRequested() const { return m_backgroundStopped.load(); }
    const std::atomic<bool> *stopFlag() const { return &m_backgroundStopped; }
    bool stopAsked() const { return m_backgroundStopped.load(); }
    bool closing() const { return m_closing.load(); }
    // A write the listener asked for was refused: log it and tell the window.
    void warnNotSaved(const QString &what);
    void yieldWhileListening() const;
    bool isListening() const { return m_listening.load(); }

    // The records and their words for the window (library_albums.cpp, library_first.cpp).
    Q_INVOKABLE QVariantList tracksFor(const QString &dir) const;
    // The track of toDir that stands for track fromIndex of fromDir: {index (-1 none), same (the
    // asked track itself was found), secs (its length there, 0 without one)}.
    Q_INVOKABLE QVariantMap alignVersionTrack(const QString &fromDir, int fromIndex, const QString &toDir) const;
    Q_INVOKABLE static QString fold(const QString &s);
    // The records on screen, newest last; the cover queue reads it from its own thread.
    Q_INVOKABLE void lookingAt(const QString &dir);
    QStringList lookedAt() const;
    QVariantMap uiWords() const;
    // The smallest crate of a genre tile: a small library shows every genre as a crate.
    static int genreCrateMinFor(int albums) { return albums < 50 ? 1 : 4; }
    int genreCrateMin() const { return genreCrateMinFor(m_albumCount.load()); }
    // The order in which the kinds of a record's pictures are shown.
    QStringList faceOrder() const { return {QStringLiteral("front"), QStringLiteral("back"), QStringLiteral("booklet"), QStringLiteral("disc")}; }
    Q_INVOKABLE QString clock(double seconds) const;
    Q_INVOKABLE QString trackClock(const QString &stored) const;
    static QString clockText(qint64 seconds);
    Q_INVOKABLE QString composerTarget(const QString &name, const QStringList &candidates) const;
    // Where the front came from when not from this edition; needs the librarian's answers.
    Q_INVOKABLE QString coverNote(const QString &dir) const;
    int albumCount() const { return m_albumCount.load(); } // safe from any thread
    void recountAlbums();
    // The album's search text: title, artist and the folder names below its music folder, folded.
    QString searchTextFor(const QString &dir, const QString &title, const QString &artist) const;

    // The music-health check (musichealth.h).
    Q_INVOKABLE void checkMusicHealth();
    Q_INVOKABLE void stopMusicHealth();
    Q_INVOKABLE bool musicIsLocal() const;
    bool healthRunning() const;
    int healthDone() const;
    int healthTotal() const;
    int healthFound() const;
    QString healthNote() const;

    // The first-run screens (firstrun/firstrun.h).
    velmora::firstrun::FirstRun &firstRun();
    // After a look, while the library is set up: the first run's counters and sleeves from the shelf.
    void settleFirstRunCounts();
    Q_INVOKABLE int foundCoverCount() const;
    Q_INVOKABLE QString someCover() const;
    bool settingUp() const;
    int foundAlbums() const;
    int foundFiles() const;
    int foundIdentified() const;
    int foundArtists() const;

    // The window's pictures (pictures/windowpictures.h, where the start-up installs the art
    // objects' answers).
    Q_INVOKABLE int coverOnWall(const QString &url, const QStringList &shown);
    Q_INVOKABLE void folderArtLater(const QString &dir);
    Q_INVOKABLE void fetchArtNow(const QString &gid, const QStringList &names, const QString &dir);
    velmora::WindowPictures &pictures();
    Q_INVOKABLE QString artistFace(const QString &name);
    Q_INVOKABLE QVariantMap artistFaceCredit(const QString &name);
    Q_INVOKABLE void fetchFaces(const QString &folder, int limit = 8);
    Q_INVOKABLE void fetchArtistFaces();
    Q_INVOKABLE QVariantList crateFront(const QString &key);
    Q_INVOKABLE QStringList artistCrate(const QString &name);
    Q_INVOKABLE QStringList artistCrateFront(const QString &name);
    int cratesTick() const;

    // The listener's version, edition and Blu-ray record choices (details/versionchoices.h).
    Q_INVOKABLE void versionToOpenLater(const QString &dir);
    Q_INVOKABLE void setVersionStar(const QString &dir, const QString &wayKey, bool on);
    Q_INVOKABLE void setShowSeparately(const QString &dir, bool on);
    Q_INVOKABLE void setCdsApart(const QString &dir, bool on);
    Q_INVOKABLE void setNotAVersion(const QString &dir, bool on);
    Q_INVOKABLE void chooseEdition(const QString &dir, const QString &gid);
    Q_INVOKABLE bool chooseBlurayRecord(const QString &discRoot, int record);

    // The not-all-here marks and the blamed-file check (marks/notallhere.h); the start-up
    // connects the engine's blamed and played-out files to the marks themselves.
    velmora::marks::NotAllHere &marks();
    Q_INVOKABLE bool setAllHere(const QString &dir, bool fine);
    Q_INVOKABLE bool notAllHere(const QString &dir) const;
    Q_INVOKABLE QString notAllHereFile(const QString &dir) const;
    Q_INVOKABLE QStringList notAllHereFiles(const QString &dir) const;
    // Any thread: raises markTick on the GUI thread; with shelves, shelvesChanged follows.
    void postMarkTick(bool shelves);
    // The same on the GUI thread, at once.
    void raiseMarkTick(bool shelves);
    int markTick() const { return m_markTick; }

    // Small values the interface keeps between runs (listener/uivars.h).
    Q_INVOKABLE QVariant uiVar(const QString &key, const QVariant &def = QVariant()) const;
    Q_INVOKABLE int uiInt(const QString &key, int def = 0) const;
    Q_INVOKABLE bool uiBool(const QString &key, bool def = false) const;
    Q_INVOKABLE void setUiVar(const QString &key, const QVariant &value);
    Q_INVOKABLE void setUiInt(const QString &key, int value);
    Q_INVOKABLE void setVersionsShelf(bool v);
    Q_INVOKABLE void setShowComposers(bool v);
    Q_INVOKABLE void uiMark(const QString &what);
    velmora::UiVars &uiVars();

    // The listening history (listener/listeninghistory.h).
    Q_INVOKABLE void notePlayed(const QString &artist, const QString &genre, const QString &dir = QString());
    Q_INVOKABLE bool artistRecent(const QString &name, int days) const;
    Q_INVOKABLE bool genreRecent(const QString &name, int days) const;
    int historyTick() const;

    // The listener's corrections, the look-ups around a record and the tag writing
    // (tags/recordcorrections.h).
    Q_INVOKABLE QString setAlbumTags(const QString &dir, const QString &title, const QString &artist, const QString &genre);
    Q_INVOKABLE bool setMixtape(const QString &dir, bool isMixtape);
    Q_INVOKABLE bool isMixtape(const QString &dir) const;
    Q_INVOKABLE QString setTrackTitle(const QString &dir, int index, const QString &title);
    Q_INVOKABLE QString setTrackArtist(const QString &dir, int index, const QString &artist);
    Q_INVOKABLE QVariantMap albumByDir(const QString &dir) const;
    Q_INVOKABLE QVariantList albumsUnder(const QString &dir) const;
    Q_INVOKABLE QVariantMap notAllHereWhys(const QString &dir) const;
    Q_INVOKABLE bool hasFileBackup(const QString &dir) const;
    Q_INVOKABLE QVariantMap fileWriteInfo(const QString &dir) const;
    Q_INVOKABLE QString writeTagsToFiles(const QString &dir, const QStringList &busyPaths);
    Q_INVOKABLE QString revertFileTags(const QString &dir, const QStringList &busyPaths);

    // Playlists (listener/playlists.h): requests that do not apply are ignored without a word.
    QVariantList playlists() const;
    Q_INVOKABLE void createPlaylist(const QString &name);
    Q_INVOKABLE void deletePlaylist(const QString &name);
    Q_INVOKABLE void addToPlaylist(const QString &name, const QVariantList &tracks);
    Q_INVOKABLE void removeFromPlaylist(const QString &name, int index);
    Q_INVOKABLE void removeManyFromPlaylist(const QString &name, const QVariantList &indices);
    Q_INVOKABLE void moveInPlaylist(const QString &name, int from, int to);
    Q_INVOKABLE int playlistIndex(const QString &name) const;

    // The music folders, their moves and the drive check (places/musicfolders.h).
    velmora::places::MusicFolders &musicFolders();
    const velmora::places::MusicFolders &musicFolders() const;
    Q_INVOKABLE void addFolder(const QString &path);
    Q_INVOKABLE void removeFolder(const QString &path);
    Q_INVOKABLE QVariantMap folderInfo(const QString &path) const;
    QStringList folders() const;
    QStringList folderKeys() const;
    Q_INVOKABLE QString relocateFolder(const QString &root, const QString &now, bool anyway = false);
    Q_INVOKABLE void answerMoved(const QString &rootKey, bool remove);
    Q_INVOKABLE void undoMove(const QString &rootKey);
    QString placeNote() const;

    // The look over the music folders: its requests, thread, pacing, the slow-folder question
    // and the scanner's lists (scan/look.h).
    velmora::scan::Look &look();
    const velmora::scan::Look &look() const;
    Q_INVOKABLE void incrementalScan();
    Q_INVOKABLE void rescan();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void addRoot(const QString &path, const QString &fallbackGenre);
    Q_INVOKABLE void scanTransient(const QString &path);
    int scanTick() const;
    // GUI thread: whether a look runs; the look requests set it.
    bool scanning() const { return m_scanning; }
    void setScanning(bool on) { m_scanning = on; }
    // The first incremental look of the run: from the window's first frame or 3 s after start.
    void scanOnceAfterFirstFrame();
    // How long a library opened from now on waits for the first frame before it looks by itself;
    // below 0 it never does (tests start their looks themselves).
    static void setFirstLookFallbackMs(int ms);
    Q_INVOKABLE void thisRootLooksStuck();
    Q_INVOKABLE void dismissSlowRoot();
    Q_INVOKABLE void skipSlowRootForNow();
    Q_INVOKABLE QStringList lastScanSkipped() const;
    Q_INVOKABLE int beatsWhileLeaving() const;
    Q_INVOKABLE int readBeatsThisScan() const;
    int scanBeat() const;
    int scanRead() const;
    QString slowRoot() const;
    bool slowRootAlone() const;
    bool slowRootLast() const;
    QString leavingRoot() const;
    QVariantList arrivingFolders() const;
    int arrivingCount() const;
    QVariantList skippedFolders() const;
    int skippedCount() const;
    QVariantList notAllHereRecords() const;

    // Progress of a background job (jobs/jobprogress.h).
    velmora::jobs::JobProgress &jobProgress();
    QString scanPhase() const;
    int scanDone() const;
    int scanTotal() const;
    int scanEtaSec() const;
    QString scanRoot() const;
    // Any thread.
    void setProgress(const QString &phase, int done, int total, int eta);

    // What the walk and the reading share.
    using Walked = velmora::scan::Walked;
    // Reading one music folder into album records (scan/library_scanfolder.cpp). Runs on the
    // calling worker thread and never touches the database; every pointer may be null.
    using ReuseIndex = velmora::scan::ReuseIndex;
    using ScanStats = velmora::scan::ScanStats;
    // With readers, the folders' files come from what they read ahead.
    QVariantList scanFolder(const QString &dir, const QString &fallbackGenre, const ReuseIndex *reuse,
                            const QHash<QString, qint64> *stored, QHash<QString, qint64> *fresh, ScanStats *stats,
                            const QSet<QString> *arriving, Walked *walked,
                            velmora::scan::LookReaders *readers = nullptr);
    // Writes one finished look into library.db on the caller's connection in one transaction
    // (scancommit.h); true exactly when it was committed. Paths are full paths. With
    // searchRebuildOwed, full-text tables to be built anew are left out of that transaction and
    // it says so: the caller builds them with ScanCommit::rebuildSearch once the records show.
    bool commitScan(QSqlDatabase &db, const QVariantList &records, const QHash<QString, qint64> &scanned,
                    const QHash<QString, qint64> &stored, const QHash<QString, qint64> &storedIds, bool full,
                    const QStringList &kept, bool *searchRebuildOwed = nullptr);

    // Work the librarian owes, counted after a look on a thread of its own (jobs/owedcount.h).
    velmora::jobs::OwedCount &owedCount();

    // The database: its state on the GUI connection, the schema ladder and the launch tidy.
    // Whether the GUI connection is open on a database that may be written.
    bool dbUsable() const;
    QString dbNote() const { return m_dbNote; }
    // GUI thread.
    void setDbNote(const QString &note);
    // Both full-text tables exist (decided when the database was opened).
    bool ftsAvailable() const { return m_ftsAvailable; }
    // The stored track search texts were made with an older fold: every one is made again.
    bool trackSearchStale() const { return m_trackSearchOwed.load(); }
    // The launch tidy and the schema ladder's tidying note (jobs/launchtidy.h).
    velmora::jobs::LaunchTidy &launchTidy();
    void waitForTidy();
    bool tidying() const;
    QString tidyingNote() const;
    // Rebuilds album_artist on the caller's connection (the tidy pass at launch, the organise pass).
    void stepAlbumArtists(QSqlDatabase &db);

    // Genre shelves: the open regions, which the librarian works out (librarianport.h), and the
    // listener's shelf threshold (library_shelves.cpp).
    void regions(QSqlDatabase &db) { port().regions(db); }
    // GUI thread: the threshold in percent from which other shelves than the main ones show.
    int genreMinShare() const;
    void setGenreMinShare(int value);
    Q_INVOKABLE QStringList genresOf(const QString &dir) const;
    Q_INVOKABLE QStringList shelvesShown(const QString &dir, const QString &fallback) const;
    Q_INVOKABLE QStringList shelvesShown(const QString &dir) const;

    // The album details worker (details/detailsworker.h): each question ending in "Later" is
    // answered by the signal ending in "Ready", with the question's key.
    Q_INVOKABLE void creditsLater(const QString &dir);
    Q_INVOKABLE void editionLater(const QString &dir);
    Q_INVOKABLE void versionsLater(const QString &dir);
    Q_INVOKABLE void whichAlbumLater(const QString &dir, const QString &text);
    Q_INVOKABLE void albumWorksLater(const QString &dir);
    Q_INVOKABLE void performancesLater(const QString &dir, int index);
    Q_INVOKABLE void workAlbumsLater(const QString &dir);
    Q_INVOKABLE void relatedLater(const QString &name);
    Q_INVOKABLE void composerWorksLater(const QString &name);
    Q_INVOKABLE void worksPerformancesLater(const QVariantList &canons);
    Q_INVOKABLE void workLater(const QString &dir, int index);
    Q_INVOKABLE QVariantList creditsFor(const QString &dir);
    Q_INVOKABLE QVariantList albumsWithPerson(const QString &personGid, const QString &personName = QString());
    Q_INVOKABLE void measureVersions(const QString &dir);
    // The worker itself, for the start-up, the tests and the benchmark.
    velmora::DetailsWorker &details() { return *m_details; }

    // Preparing a comparison of versions (families/comparepreparation.h).
    velmora::ComparePreparation &comparePreparation();
    Q_INVOKABLE void compareLater(const QVariantList &picks, const QString &pageDir, int pageTrack, qint64 atMs,
                                  const QVariantList &dacRates);
    Q_INVOKABLE void compareCancel();

    // The librarian (librarianport.h): installed once at start, before any Library is made: every
    // library made afterwards gets its librarian from it. Without one (a library built alone) the
    // members below do nothing and answer empty, and the log says so once.
    using LibrarianMaker = std::function<std::unique_ptr<velmora::LibrarianPort>(Library &)>;
    static void setLibrarianMaker(LibrarianMaker maker);
    // The installed librarian; null without one.
    velmora::LibrarianPort *librarian() const { return m_librarian.get(); }
    bool librarianStopped() const { return m_librarianStopped.load(); }
    // GUI thread: the window's own reader of the album database in use, opened when first asked
    // and kept for the life of the library; null while there is none or it does not open.
    velmora::mb::Matcher *guiMatcher();

    // Names and years from the album database, the organise control, its plan and runs, and the
    // identification after a look: the librarian's (librarianport.h).
    Q_INVOKABLE int suggestedNamesState(const QString &dir) const { return port().suggestedNamesState(dir); }
    Q_INVOKABLE bool toggleSuggestedNames(const QString &dir) { return port().toggleSuggestedNames(dir); }
    QString albumDbRefresh() const { return port().albumDbRefresh(); }
    void setAlbumDbRefresh(const QString &text) { port().setAlbumDbRefresh(text); }
    QStringList organiseLog() const { return port().organiseLog(); }
    QString prepProblem() const { return port().prepProblem(); }
    void noteOrganise(const QString &text) { port().noteOrganise(text); }
    void setPrepProblem(const QString &text) { port().setPrepProblem(text); }
    Q_INVOKABLE void organiseLibrary() { port().organiseLibrary(); }
    void organiseWhenFreeLater() { port().organiseWhenFreeLater(); }
    void organiseWhenFree() { port().organiseWhenFree(); }
    Q_INVOKABLE void askAgainUnresolved() { port().askAgainUnresolved(); }
    bool takeAskAgainPending() { return port().takeAskAgainPending(); }
    Q_INVOKABLE QVariantMap organisePlan() { return port().organisePlan(); }
    Q_INVOKABLE void organisePlanLater() { port().organisePlanLater(); }
    int proposalCount() const { return port().proposalCount(); }
    void refreshProposalCount() { port().refreshProposalCount(); }
    void organiseFinished(bool ok, bool notReady) { port().organiseFinished(ok, notReady); }
    void reIdentifyFinished() { port().reIdentifyFinished(); }
    void peopleIndexFinished(int albums) { port().peopleIndexFinished(albums); }
    Q_INVOKABLE void indexPeople() { port().indexPeople(); }
    Q_INVOKABLE void reIdentify() { port().reIdentify(); }
    Q_INVOKABLE void lookAgain() { port().lookAgain(); }
    qint64 buildDone() const { return port().buildDone(); }
    qint64 buildTotal() const { return port().buildTotal(); }
    bool unstoppable() const { return port().unstoppable(); }
    int organiseFound(QSqlDatabase &db, const QStringList &folders) { return port().organiseFound(db, folders); }
    int heldBackCount() const { return port().heldBackCount(); }

    // What the librarian's runs ask of the library: a run's start lifts a stop of the background
    // work.
    void liftStops()
    {
        m_librarianStopped.store(false);
        m_backgroundStopped.store(false);
    }

    // Proposals of other editions and the records identified with little certainty; GUI thread.
    Q_INVOKABLE QVariantList proposals(int limit = 200) { return port().proposals(limit); }
    Q_INVOKABLE bool acceptProposal(const QString &dir) { return port().acceptProposal(dir); }
    Q_INVOKABLE bool acceptAllProposals() { return port().acceptAllProposals(); }
    Q_INVOKABLE bool dismissProposal(const QString &dir) { return port().dismissProposal(dir); }
    Q_INVOKABLE bool dismissAllProposals() { return port().dismissAllProposals(); }
    Q_INVOKABLE void fetchProposalArt() { port().fetchProposalArt(); }
    Q_INVOKABLE QVariantList uncertainAlbums() { return port().uncertainAlbums(); }
    Q_INVOKABLE bool answerUncertain(const QString &dir, bool itIs) { return port().answerUncertain(dir, itIs); }
    // Fetches a release's offered front into the covers cache as "mb-<release>.jpg"; installed by
    // the sleeve store, without it no offered sleeve is fetched.
    using ProposalArtFetcher = std::function<bool(const QString &mbid, const std::atomic<bool> *stop)>;
    static void setProposalArtFetcher(ProposalArtFetcher fetcher);
    static ProposalArtFetcher proposalArtFetcher();

Q_SIGNALS:
    void shelvesChanged();
    void scanningChanged();
    void scanTickChanged();
    // A look has ended: saved when it was written, stopped when a stop cut it short.
    void scanSettled(bool saved, bool stopped);
    void albumCountChanged();
    void settingUpChanged();
    void foldersChanged();
    // The album database in use turned out damaged during the organise run (GUI thread).
    void albumDatabaseDamaged(const QString &why);
    void cacheChanged();
    void scanProgressChanged();
    void markTickChanged();
    void tidyingChanged();
    void dbNoteChanged();
    void placeNoteChanged();
    void saveFailed(const QString &message);
    // Emitted from the walking thread; the window gets them queued.
    void walking(int folders, const QString &where);
    void walkSleeve(const QString &cover);
    void recencyChanged();
    void playlistsChanged();
    void arrivingChanged();
    void skippedChanged();
    void relocateAsk(const QString &root, const QString &now, int found, int checked);
    void relocateDone(const QString &root, const QString &why);
    void foundChanged();
    void healthChanged();
    void found(const QString &cover, const QString &artist, const QString &title, const QString &base, const QString &accent);
    void folderArtReady(const QString &dir, const QVariantMap &art);
    void oneArtArrived(const QString &gid, const QString &name, bool ok);
    // Photographs or a compilation artist's crate arrived: key is a record's folder or ":artists".
    void facesReady(const QString &key);
    void cratesChanged();
    void versionToOpen(const QString &asked, const QString &dir);
    void versionsChanged(const QString &dir);
    void editionChosen(const QString &dir, bool ok);
    void genreMinShareChanged();
    void coversPendingChanged();
    void albumDbRefreshChanged();
    void organiseLogChanged();
    void prepProblemChanged();
    void proposalsChanged();
    void organisePlanReady(const QVariantMap &plan);
    void buildProgressChanged();
    void unstoppableChanged();
    // The album details worker's answers.
    void creditsReady(const QString &dir, const QVariantList &people);
    void composerWorksReady(const QString &name, const QVariantMap &works);
    void worksPerformancesReady(const QVariantList &canons, const QVariantMap &perfs);
    void relatedReady(const QString &name, const QVariantMap &related);
    void performancesReady(const QString &dir, int index, const QVariantMap &perfs);
    void workAlbumsReady(const QString &dir, const QVariantMap &albums);
    void albumWorksReady(const QString &dir, const QVariantMap &works);
    void workReady(const QString &dir, int index, const QVariantMap &work);
    void editionReady(const QString &dir, const QVariantMap &info);
    void whichAlbumReady(const QString &dir, const QVariantMap &answer);
    void versionsReady(const QString &dir, const QVariantMap &versions);
    void loudnessProgress(const QString &dir, const QString &sound, double fraction);
    void loudnessChanged(const QString &dir, const QString &sound);
    void compareProgress(int index, double fraction);
    void compareReady(const QVariantMap &result);

private:
    struct GuiReaderDeleter
    {
        void operator()(velmora::mb::Matcher *reader) const;
    };
    void makeLibrarian();
    // The installed librarian, or a stand-in that does nothing.
    velmora::LibrarianPort &port() const;
    void openDatabase();
    void refreshSearchKeys(QSqlDatabase &db, bool *recomputed, bool *oldKeys, QString *ftsVersion, QString *trackVersion);

    // The owned parts and the threads are declared in the order they must go: destroyed last
    // first, the owed count's thread before all else.
    std::unique_ptr<velmora::mb::Matcher, GuiReaderDeleter> m_guiReader; // GUI thread
    std::unique_ptr<velmora::LibrarianPort> m_librarian; // made in the constructor, closed in the destructor
    std::unique_ptr<velmora::DetailsWorker> m_details; // joined in the destructor
    std::unique_ptr<velmora::jobs::JobProgress> m_jobProgress; // made in the constructor

    std::atomic<int> m_albumCount{0}; // written on the GUI thread; the remote's query worker reads it
    // GUI thread only.
    int m_markTick = 0;
    QString m_dbNote;
    bool m_ftsAvailable = false;
    bool m_dbUnreadable = false; // the file is no database, or a broken one: nothing is written to it
    bool m_scanning = false;          // a look or another job that holds the same flag runs

    // Written by the job threads, read anywhere.
    std::atomic<bool> m_backgroundStopped{false};
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_librarianStopped{false};
    std::atomic<bool> m_firstScanStarted{false};
    std::atomic<bool> m_trackSearchOwed{false};

    std::unique_ptr<velmora::firstrun::FirstRun> m_firstRun; // made in the constructor
    mutable std::mutex m_lookedAtMutex; // guards m_lookedAt
    QStringList m_lookedAt;
    std::unique_ptr<velmora::MusicHealth> m_health; // its thread is joined in the destructor

    std::unique_ptr<velmora::places::MusicFolders> m_musicFolders; // made in the constructor

    std::unique_ptr<velmora::jobs::LaunchTidy> m_tidy; // its thread is joined in the destructor

    // The look's state (scan/look.h); it reads and writes the busy flag and the stop flags above.
    // Its thread is joined in the destructor, before any of it goes.
    friend class velmora::scan::Look;
    std::unique_ptr<velmora::scan::Look> m_look; // made in the constructor

    std::unique_ptr<velmora::Playlists> m_playlists; // changed on the GUI thread; read anywhere (own mutex)
    std::unique_ptr<velmora::ListeningHistory> m_history; // GUI thread
    std::unique_ptr<velmora::UiVars> m_uiVars; // GUI thread; the two switches read anywhere
    std::unique_ptr<velmora::RecordCorrections> m_corrections; // GUI thread
    std::unique_ptr<velmora::WindowPictures> m_pictures; // GUI thread

    friend class velmora::VersionChoices; // raises m_markTick after a choice
    std::unique_ptr<velmora::VersionChoices> m_versionChoices;
    // The not-all-here marks and the blamed-file check (marks/notallhere.h), made in the
    // constructor; its blame thread is joined in the destructor.
    std::unique_ptr<velmora::marks::NotAllHere> m_notAllHere;
    std::unique_ptr<velmora::ComparePreparation> m_compare; // GUI thread; its workers are ended first in the destructor
    // Declared last, its thread is joined first thing when the library goes.
    std::unique_ptr<velmora::jobs::OwedCount> m_owedCount; // made in the constructor
};

namespace velmora {
// The scan commit's renaming of an album on its own connection and transaction: names and search
// text together; the commit's running success flag takes the result.
void updateAlbumNames(const Library &library, QSqlDatabase &db, const QString &dir, const QString &title,
                      const QString &artist, bool *ok);
} // namespace velmora
