// The one object through which the album database is fetched, checked, prepared, adopted and kept
// current, published to the window as "mbdl". Every piece of work is a job on a thread of the
// object's own, at most one at a time; a job never touches a property itself but posts small
// closures to the GUI thread, which set the properties and emit the signals in the order the job
// produced them. A second thread serves only the weekly look at the program notice.
#pragma once
#include "records/appnotice.h"
#include "records/catalogue.h"
#include "records/downloadreport.h"
#include "records/workfiles.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <thread>

class QTimer;

namespace velmora {
namespace mb {
class RecordsFolderLock;
}

struct MbDownloadProbe; // tests reach the job machinery through it

class MbDownload : public QObject, public mb::DownloadReport
{
    Q_OBJECT
    Q_PROPERTY(QString stageText READ stageText NOTIFY changed)
    Q_PROPERTY(qint64 bytesHave READ bytesHave NOTIFY changed)
    Q_PROPERTY(qint64 bytesTotal READ bytesTotal NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString localDay READ localDay NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool hasOffer READ hasOffer NOTIFY changed)
    Q_PROPERTY(bool upToDate READ upToDate NOTIFY changed)
    Q_PROPERTY(QString offerDay READ offerDay NOTIFY changed)
    Q_PROPERTY(qint64 offerBytes READ offerBytes NOTIFY changed)
    Q_PROPERTY(qint64 offerPlainBytes READ offerPlainBytes NOTIFY changed)
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool resuming READ resuming NOTIFY changed)
    Q_PROPERTY(bool verifying READ verifying NOTIFY changed)
    Q_PROPERTY(bool pausedDownload READ pausedDownload NOTIFY changed)
    Q_PROPERTY(bool readyToRestart READ readyToRestart NOTIFY changed)
    Q_PROPERTY(bool lockedElsewhere READ lockedElsewhere NOTIFY changed)
    Q_PROPERTY(bool noDatabase READ noDatabase NOTIFY changed)
    Q_PROPERTY(bool olderVersion READ olderVersion NOTIFY changed)
    Q_PROPERTY(bool olderTextRules READ olderTextRules NOTIFY changed)
    Q_PROPERTY(QString cannotOpen READ cannotOpen NOTIFY changed)
    Q_PROPERTY(bool uninterruptible READ uninterruptible NOTIFY changed)
    Q_PROPERTY(bool errorOffersCheck READ errorOffersCheck NOTIFY changed)
    Q_PROPERTY(bool catalogueNamed READ catalogueNamed NOTIFY changed)
    Q_PROPERTY(bool appKnown READ appKnown NOTIFY changed)
    Q_PROPERTY(QString appLatest READ appLatest NOTIFY changed)
    Q_PROPERTY(QString appDay READ appDay NOTIFY changed)
    Q_PROPERTY(bool appNewer READ appNewer NOTIFY changed)
    Q_PROPERTY(bool appAhead READ appAhead NOTIFY changed)
    Q_PROPERTY(bool appSame READ appSame NOTIFY changed)
    Q_PROPERTY(bool appInsecure READ appInsecure NOTIFY changed)
    Q_PROPERTY(QString appCheckedAt READ appCheckedAt NOTIFY changed)
    Q_PROPERTY(QString appNewsDay READ appNewsDay NOTIFY changed)
    Q_PROPERTY(bool appFromPackage READ appFromPackage CONSTANT)
    Q_PROPERTY(QString appPage READ appPage NOTIFY changed)

public:
    // The update run's mode; the values are fixed.
    enum Mode {
        FromCatalogue = 0, // always a freshly fetched catalogue
        TakeOffer = 1,     // the base the last check offered, else a catalogue fetched quietly
        CarryOn = 2,       // the base noted in mb/target, else a freshly fetched catalogue
    };
    Q_ENUM(Mode)

    MbDownload();
    ~MbDownload() override;

    QString stageText() const { return m_stageText; }
    qint64 bytesHave() const { return m_bytesHave; }
    qint64 bytesTotal() const { return m_bytesTotal; }
    bool active() const { return m_active.load(); }
    bool failed() const { return m_failed; }
    QString errorText() const { return m_errorText; }
    QString localDay() const { return m_localDay; }
    bool checking() const { return m_checking; }
    bool hasOffer() const { return m_hasOffer; }
    bool upToDate() const { return m_upToDate; }
    QString offerDay() const { return m_offerDay; }
    qint64 offerBytes() const { return m_offerBytes; }
    qint64 offerPlainBytes() const { return m_offerPlainBytes; }
    QString phase() const { return m_phase; }
    int step() const { return m_step; }
    bool resuming() const { return m_resuming; }
    bool verifying() const { return m_verifying; }
    bool pausedDownload() const { return m_pausedDownload; }
    // Whether the database being installed brings its six structures ready for this build.
    bool structuresReady() const { return m_readyMade.load(); }
    // The last preparation step's check: 0 undecided, 1 the file matches its mark and the integrity
    // check is skipped, 2 the check runs.
    int finalCheckMode() const { return m_finalCheckState.load(); }
    bool readyToRestart() const { return m_readyToRestart; }
    bool lockedElsewhere() const { return m_lockedElsewhere; }
    bool noDatabase() const { return m_noDatabase; }
    bool olderVersion() const { return m_olderVersion; }
    bool olderTextRules() const { return m_olderTextRules; }
    QString cannotOpen() const { return m_cannotOpen; }
    bool uninterruptible() const { return m_uninterruptible.load(); }
    bool errorOffersCheck() const { return m_errorOffersCheck; }
    // Whether this build names a catalogue to ask at all: without one no check can find anything.
    bool catalogueNamed() const { return !m_manifestUrl.trimmed().isEmpty(); }
    bool appKnown() const { return m_notice.ok; }
    QString appLatest() const { return m_notice.ok ? m_notice.version : QString(); }
    QString appDay() const;
    bool appNewer() const;
    bool appAhead() const;
    bool appSame() const;
    bool appInsecure() const;
    QString appCheckedAt() const;
    QString appNewsDay() const;
    bool appFromPackage() const;
    QString appPage() const { return m_notice.ok ? m_notice.page : QString(); }

    // Whether a quick_check result (as checkFile returns it) means the file is damaged, as opposed
    // to a condition of this computer (locked, busy, full, read-only, no memory).
    static bool isDamageVerdict(const QString &result);
    // mb/damagedDownloads and mb/damagedHere.
    static int damagedDownloads();
    static int damagedHere();
    // The damage sentence, sharper once damage repeats.
    static QString damagedText();
    // What the listener is told when this build knows no catalogue to fetch the album database
    // from; `damaged` when the one here was found damaged.
    static QString unpublishedText(bool damaged = false);
    // "d MMMM yyyy" in English of the first eight characters read as yyyyMMdd; empty otherwise.
    static QString dayText(const QString &distill);
    // Free disk room an update asks for.
    static qint64 roomNeeded(qint64 bytes, qint64 plainBytes, bool readyMade);
    // "records-%1-v%2.db" of the base noted in mb/target, empty when none is noted or it is not valid.
    static QString targetDatabaseName();
    // Raises mb/catalogSerial, never lowers it; the check and the weekly look may both call it.
    static void noteCatalogSerial(qint64 serial);

    // GUI thread: notes the state of the database in use for the window.
    void noteLocalState(bool noDatabase, bool olderVersion, const QString &cannotOpen);
    // GUI thread: claims the object for a job; false, and nothing else, when one is claimed already.
    bool tryStart(std::function<void()> job);
    // GUI thread: carries on the update noted in mb/target, unless putting it in place keeps failing.
    void resumePending(const QString &manifestUrl, int wantSchema);

    // The members main and the tests read back.
    QString manifestUrl() const { return m_manifestUrl; }
    int wantSchema() const { return m_wantSchema; }
    QString wantFold() const { return m_wantFold; }

    // Tests shorten the silence after which a transfer is given up.
    void setIdleTimeoutsForTest(int catalogueMs, int transferMs);

signals:
    void changed();
    void stage(const QString &what);
    void progress(qint64 have, qint64 total);
    void finished(bool ok, const QString &error);
    void settled();

public slots:
    void startFromManifest(const QString &manifestUrl, int wantSchema);
    void retry();
    void check(const QString &manifestUrl, int wantSchema);
    void checkForNewer();
    void checkApp();
    void update();
    void downloadAgain();
    void verifyAdopted(const QString &dbPath);
    // offersCheck false for a failure that no new check or try can cure.
    void presentFailure(const QString &text, bool offersCheck = true);
    void presentDamaged();
    void setManifest(const QString &url, int wantSchema);
    void setWantFold(const QString &fold);
    void cancel();
    // The weekly look for a newer program release; starts its own thread when a week has passed.
    void weeklyAppCheck();

private:
    friend struct MbDownloadProbe;

    // The job machinery.
    void launch(std::function<void()> job);
    void postToGui(std::function<void()> fn);

    // Posting from a job (any thread); DownloadReport's operations for the transfer.
    void sayStage(const QString &text) override;
    void sayProgress(qint64 have, qint64 total) override;
    void sayFinished(bool ok, const QString &text) override;
    void sayFinishedNoButton(const QString &text) override;
    void sayFailureUnlessQuiet(const QString &text);
    void setStep(const QString &phase, int step);
    void setUninterruptible(bool on);
    void startLockWait(); // GUI thread

    // The endings a job posts; each runs on the GUI thread, in the order of its table row.
    struct CheckAnswer
    {
        bool offered = false;
        QString day;
        qint64 bytes = 0;
        qint64 plainBytes = 0;
        QJsonObject base;
    };
    void postEndingQuiet();
    void postEndingStopped();
    void postEndingStoppedWithOffer();
    void postEndingCannotUse(const QString &text);
    void postEndingStepCleared();
    void postEndingAdopted(bool live, const QString &day);
    void postEndingPausedDownload(qint64 have, qint64 total);
    void postEndingResumeEnded(bool stopped);
    void postEndingCheckEnded(const CheckAnswer &answer);
    void postEndingLockBusy(bool wasCheck);
    // Takes the records folder's lock for an update run or a verification; when it cannot, ends the
    // job (a folder that cannot be locked at all, or the lock-busy ending) and answers false.
    bool lockForJob(mb::RecordsFolderLock &lock);

    // Damage and placing counters, and the record of the last placed unpacked file.
    void noteDamagedDownload();
    void notePlaceFailure();
    void forgetUnpacked();

    // Screen state around the two whole-file checks (job thread).
    mb::ReadBackResult readBack(const QString &path, qint64 size);
    QString checkFile(const QString &path);

    // The check job (job thread).
    void runCheck(const QString &manifestUrl, int wantSchema);
    bool fetchCatalog(const QString &manifestUrl, int wantSchema, mb::CatalogBase &base);

    // One download attempt with its streamed unpack (job thread, records folder locked).
    bool downloadAndUnpack(const QString &url, const QString &sha256, qint64 plainBytes, qint64 bytes);

    // The update run and its wait for the records folder lock.
    void runUpdate(const QString &manifestUrl, int wantSchema, Mode mode);
    void lockWaitTick(); // GUI thread

    // Preparing, checking and adopting a new database (job thread, records folder locked by the run),
    // and verifying one adopted from an older place (its own job).
    void prepareStructures(const QString &path, const mb::CatalogBase &base);
    bool runStep(int n, bool done, const std::function<bool()> &build);
    void handleDamaged(const QString &path, const mb::CatalogBase &base, const QString &why, bool force);
    void finishPrepared(const QString &path, const mb::CatalogBase &base, bool alreadyMarked);
    void runVerify(const QString &path);

    // Try again's look at a database that would not open (job thread).
    void runReopenCheck(const QString &path);

    // The program notice that every accepted catalogue carries.
    void noteCatalogBody(const QByteArray &body); // the thread that accepted the catalogue
    void loadAppNotice();                         // GUI thread
    void runAppLook(const QString &url, int wantSchema, const QString &wantFold); // the look's thread
    bool officialBuild() const;

    // Properties (GUI thread).
    QString m_stageText;
    qint64 m_bytesHave = 0;
    qint64 m_bytesTotal = -1;
    std::atomic<bool> m_active{false}; // claimed on the GUI thread, cleared by endings there
    bool m_failed = false;
    QString m_errorText;
    QString m_localDay;
    bool m_checking = false;
    bool m_hasOffer = false;
    bool m_upToDate = false;
    QString m_offerDay;
    qint64 m_offerBytes = 0;
    qint64 m_offerPlainBytes = 0;
    QString m_phase;
    int m_step = 0;
    bool m_resuming = false;
    bool m_verifying = false;
    bool m_pausedDownload = false;
    bool m_readyToRestart = false;
    bool m_lockedElsewhere = false;
    bool m_noDatabase = false;
    bool m_olderVersion = false;
    bool m_olderTextRules = false;
    QString m_cannotOpen;
    std::atomic<bool> m_uninterruptible{false}; // written by the job thread
    bool m_errorOffersCheck = true;
    mb::AppNotice m_notice; // the kept notice, rebuilt from the settings
    qint64 m_appCheckedAtMs = 0;

    // Written on the GUI thread while no job runs; a job takes copies at its claim.
    QString m_manifestUrl;
    int m_wantSchema = 0;
    QString m_wantFold;
    QJsonObject m_offer;  // the base the last check offered, stored form
    QString m_discardPath; // the database in use that the next update run removes

    std::atomic<bool> m_cancelRequested{false}; // GUI thread writes; jobs and builders read

    // One run's flags (job thread).
    std::atomic<bool> m_quiet{false};
    bool m_autoRetry = false;
    bool m_retryWanted = false;
    bool m_triedThree = false;
    QString m_expectEpoch;
    qint64 m_expectVersion = 0;
    QString m_expectPlainSha256;
    QString m_placedPath;
    std::atomic<bool> m_readyMade{false};
    mb::UnpackedMark m_unpacked;
    std::atomic<int> m_finalCheckState{0};

    // One preparation's run state (job thread).
    QString m_prepError;
    bool m_prepStopped = false;
    QString m_buildError;

    int m_catalogueIdleMs = 30000;
    int m_transferIdleMs = 60000;
    QString m_ownVersion; // this build's version and identifier; tests put others in
    QString m_buildId;

    QTimer *m_lockTimer = nullptr; // child, made on first need

    std::atomic<bool> m_appLooking{false}; // raised on the GUI thread, lowered by the look's thread
    std::atomic<bool> m_closing{false};
    std::thread m_appWorker;
    std::atomic<bool> m_workerIdle{true};
    std::thread m_worker; // declared last: joined or abandoned by the destructor before the rest goes

    // update run and preparation
    // A database file, its journals, its word-bag work files and its mark.
    static void removeWithCompanions(const QString &path);
};

} // namespace velmora
