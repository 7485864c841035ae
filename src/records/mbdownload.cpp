/*
 * Fetches, checks and puts in place the album database, and looks in the same catalogue for news
 * of a newer program release. Work runs on one worker thread: tryStart or startFromManifest claims
 * m_active, launch starts the thread, and an ending posted to the GUI thread gives m_active up
 * again. The worker changes the state on show by posting closures through postToGui, while a few
 * atomics carry cancelling and closing between the threads. A second, silent thread does the
 * weekly look for program news. What must outlive a run, such as failure counts, the program
 * notice and the time of the last look, is kept in Settings.
 */
#include "records/mbdownload.h"

#include "common/settings.h"
#include "records/albumdbchecks.h"
#include "records/cataloguecheck.h"
#include "records/currentdatabase.h"
#include "records/databasedownload.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace velmora {

namespace {

constexpr qint64 defaultOfferBytes = 2700486985;
constexpr qint64 defaultOfferPlainBytes = 6795575296;
// 7 days × 24 hours × 3600 seconds × 1000 = 604800000 ms.
constexpr qint64 weekMs = 604800000;

// Accepts the base both as JSON text and as a settings map. A missing key or text that does not
// parse gives an empty object.
QJsonObject storedBase(const Settings &settings, const QString &key)
{
    const QVariant stored = settings.value(key);
    if (stored.userType() == QMetaType::QString || stored.userType() == QMetaType::QByteArray)
        return QJsonDocument::fromJson(stored.toByteArray()).object();
    return QJsonObject::fromVariantMap(stored.toMap());
}

QString englishDay(const QDate &day)
{
    return day.isValid() ? QLocale(QLocale::English).toString(day, QStringLiteral("d MMMM yyyy")) : QString();
}

// Sleeps whole, sleeping again when a signal cuts the sleep short.
void sleepTwentyMs()
{
    // nanosleep writes the unslept rest back into left, so a sleep of 20 ms that a signal cuts at
    // 15 ms goes on for about 5 ms and does not start over.
    timespec left{0, 20 * 1000 * 1000};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

} // namespace

MbDownload::MbDownload() : QObject(nullptr), m_ownVersion(QString::fromLatin1(releaseVersion)),
                           m_buildId(QString::fromLatin1(buildId))
{
    // The sizes shown before any catalogue was read: the base being fetched, else the last offered.
    const Settings settings;
    // The order is the priority: the first key whose base has both sizes above zero wins, and the
    // other is not read.
    for (const char *key : {"mb/target", "mb/checkBase"}) {
        const mb::CatalogBase base = mb::CatalogBase::fromJson(storedBase(settings, QString::fromLatin1(key)));
        if (base.bytes > 0 && base.plain_bytes > 0) {
            m_offerBytes = base.bytes;
            m_offerPlainBytes = base.plain_bytes;
            break;
        }
    }
    // Both sizes are replaced together, so the packed and the plain size on show belong to one
    // base.
    if (m_offerBytes < 1 || m_offerPlainBytes < 1) {
        m_offerBytes = defaultOfferBytes;
        m_offerPlainBytes = defaultOfferPlainBytes;
    }
    loadAppNotice();
}

// The order matters. m_closing goes up before the join because the weekly look's fetches are
// handed that flag, and cancel comes before the loop so that the worker has been asked to stop.
// The loop polls instead of joining outright, because a join could not be given up if the worker
// is inside a step that does not look at the cancel flag.
MbDownload::~MbDownload()
{
    m_closing.store(true);
    if (m_appWorker.joinable())
        m_appWorker.join();
    cancel();
    while (m_worker.joinable()) {
        // The flag is set as the thread's last act, after the job has returned, so this join has
        // next to nothing to wait for.
        if (m_workerIdle.load()) {
            m_worker.join();
            break;
        }
        if (m_uninterruptible.load()) {
            // _exit runs no destructors and flushes no stdio buffers, so settings and log output
            // have to be written out by hand first.
            Settings().sync();
            qWarning().noquote() << "[mb] closing inside a step that cannot pause — it starts over next time";
            std::fflush(stderr);
            std::fflush(stdout);
            // Waiting could take many minutes; the stretch is redone from its start next time.
            _exit(0);
        }
        sleepTwentyMs();
    }
}

// ---- properties computed on read -------------------------------------------------------------

QString MbDownload::appDay() const
{
    if (!m_notice.ok)
        return QString();
    return englishDay(QDate::fromString(m_notice.date, Qt::ISODate));
}

// A build id ending in '+' or a version that is not a proper program version rules the build out.
// The four comparisons below then all answer false, so such a build is not told that it is newer,
// older, equal or insecure.
bool MbDownload::officialBuild() const
{
    return !m_buildId.endsWith(QLatin1Char('+')) && mb::isProgramVersion(m_ownVersion);
}

bool MbDownload::appNewer() const
{
    return m_notice.ok && officialBuild() && mb::compareVersions(m_notice.version, m_ownVersion) == 1;
}

bool MbDownload::appAhead() const
{
    return m_notice.ok && officialBuild() && mb::compareVersions(m_notice.version, m_ownVersion) == -1;
}

bool MbDownload::appSame() const
{
    // Compares the text itself, not the order of versions: a notice that spells the same release
    // differently gives false here.
    return m_notice.ok && officialBuild() && m_notice.version == m_ownVersion;
}

// Needs a newer release to move to as well as an own version strictly below the bound. With own
// 1.2.0, bound 1.3.0 and notice 1.4.0 it is true; with own 1.3.0 it is false, since the bound
// itself is not included.
bool MbDownload::appInsecure() const
{
    return m_notice.ok && officialBuild() && !m_notice.insecure_below.isEmpty() && appNewer()
        && mb::compareVersions(m_ownVersion, m_notice.insecure_below) == -1;
}

QString MbDownload::appCheckedAt() const
{
    if (m_appCheckedAtMs <= 0)
        return QString();
    // Converted to local time before the dates are compared, so that "today" means the listener's
    // day and not the UTC one. A look made today shows the time alone, an older one the day and
    // month too.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(m_appCheckedAtMs).toLocalTime();
    const QLocale english(QLocale::English);
    if (at.date() == QDate::currentDate())
        return english.toString(at, QStringLiteral("HH:mm"));
    return english.toString(at, QStringLiteral("d MMMM, HH:mm"));
}

QString MbDownload::appNewsDay() const
{
    const QDate day = QDate::fromString(m_notice.published, Qt::ISODate);
    // Old news alone gets a day: published 45 days ago gives an empty string, 46 days ago gives
    // the date. A day in the future counts as negative and is left out as well.
    if (!day.isValid() || day.daysTo(QDate::currentDate()) <= 45)
        return QString();
    return englishDay(day);
}

bool MbDownload::appFromPackage() const
{
    // The AppImage runtime sets APPIMAGE for the program it starts, so an unset or empty variable
    // is taken as an installation from a package.
    return qEnvironmentVariableIsEmpty("APPIMAGE");
}

// ---- plain helpers ---------------------------------------------------------------------------

bool MbDownload::isDamageVerdict(const QString &result)
{
    // Judges the text of a file check in two ways. If the check could not even open the file or
    // run, one of three damage words must be present. Any other text counts as damage unless it
    // names a passing condition. So "could not open: unable to open database file" is no damage,
    // "disk I/O error" is none either, but "row 5 missing from index" is. The caller may download
    // the whole database again on a true answer.
    if (result == QLatin1String("ok"))
        return false;
    // The text is lowered once, so each word it is compared with has to be written in lower case
    // to match.
    const QString text = result.toLower();
    if (text.startsWith(QLatin1String("could not open: ")) || text.startsWith(QLatin1String("quick_check could not run: ")))
        return text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database"))
            || text.contains(QLatin1String("corrupt"));
    // Conditions of this computer, not of the file.
    static const char *const passing[] = {"locked",       "busy",          "disk i/o",    "disk is full",
                                          "database or disk is full",      "readonly",    "read-only",
                                          "unable to open", "could not be opened",        "permission",
                                          "access denied", "out of memory"};
    for (const char *word : passing)
        if (text.contains(QLatin1String(word)))
            return false;
    return true;
}

int MbDownload::damagedDownloads()
{
    return Settings().value(QStringLiteral("mb/damagedDownloads"), 0).toInt();
}

int MbDownload::damagedHere()
{
    return Settings().value(QStringLiteral("mb/damagedHere"), 0).toInt();
}

QString MbDownload::damagedText()
{
    return mb::damagedText();
}

QString MbDownload::unpublishedText(bool damaged)
{
    const QString how = tr("To identify records, install one by hand: scripts/make-demo-albumdb.py writes one for your "
                           "music folder and puts it in place (the README says how). Then open Velmora again.");
    return (damaged ? tr("The album database on this computer is damaged, and no album database is published for this "
                         "build to fetch afresh. ")
                    : tr("No album database is published for this build of Velmora yet, so records are not "
                         "identified. "))
           + how;
}

// The first eight characters are read as year, month and day, and the rest is ignored. A stamp
// that does not start with a real date gives an empty string.
QString MbDownload::dayText(const QString &distill)
{
    return englishDay(QDate::fromString(distill.left(8), QStringLiteral("yyyyMMdd")));
}

qint64 MbDownload::roomNeeded(qint64 bytes, qint64 plainBytes, bool readyMade)
{
    // The margin is the packed size, but at least 524288000 bytes (500 MiB), so that a small base
    // still leaves some room.
    const qint64 m = std::max<qint64>(bytes, 524288000);
    // Nothing is estimated on this path, so it counts on a known plainBytes. With the default
    // sizes it gives 6795575296 + 2700486985 = 9496062281.
    if (readyMade)
        return plainBytes + m;
    // An unknown plain size is guessed as three times the packed one. With bytes = 100000000 and
    // no plain size, p is 300000000, 0.8 p is 240000000, the margin of 524288000 is larger, and
    // the result is 824288000. With the default sizes 0.8 p is larger and the result is
    // 12232035532.
    const qint64 p = plainBytes > 0 ? plainBytes : 3 * bytes;
    return p + std::max<qint64>(qint64(0.8 * double(p)), m);
}

QString MbDownload::targetDatabaseName()
{
    return mb::targetDatabaseName();
}

void MbDownload::noteCatalogSerial(qint64 serial)
{
    mb::noteCatalogSerial(serial);
}

void MbDownload::noteDamagedDownload()
{
    mb::noteDamagedDownload();
}

void MbDownload::notePlaceFailure()
{
    mb::notePlaceFailure();
}

// The mark lives in memory and in the settings, and both go together. The sync writes the removal
// out at once, so a run that ends abruptly does not bring the mark back.
void MbDownload::forgetUnpacked()
{
    m_unpacked = mb::UnpackedMark();
    Settings settings;
    settings.remove(QStringLiteral("mb/unpacked"));
    settings.sync();
}

void MbDownload::setIdleTimeoutsForTest(int catalogueMs, int transferMs)
{
    m_catalogueIdleMs = catalogueMs;
    m_transferIdleMs = transferMs;
}

// ---- the job machinery -----------------------------------------------------------------------

void MbDownload::launch(std::function<void()> job)
{
    // Assigning to a std::thread that is still joinable ends the program, so the previous thread
    // is joined first, even when its job is long done. The caller is blocked until that job has
    // returned.
    if (m_worker.joinable())
        m_worker.join();
    // Lowered before the thread exists. Done afterwards, it could overwrite the true of a very
    // short job, and the destructor would then wait for an idle worker without end.
    m_workerIdle.store(false);
    m_worker = std::thread([this, job = std::move(job)] {
        job();
        m_workerIdle.store(true);
    });
}

// Call it on the GUI thread, since it writes the plain members directly. On success m_active stays
// set until an ending clears it, so each job has to lead to one; without it no later job could
// start.
bool MbDownload::tryStart(std::function<void()> job)
{
    // exchange tests and claims in one step. A refused start returns before anything is reset, so
    // the running job keeps its state and its cancel request.
    if (m_active.exchange(true))
        return false;
    m_cancelRequested.store(false);
    m_failed = false;
    m_errorText.clear();
    m_lockedElsewhere = false;
    m_pausedDownload = false;
    m_phase.clear();
    m_stageText.clear();
    m_resuming = false;
    m_step = 0;
    m_errorOffersCheck = true;
    emit changed();
    launch(std::move(job));
    return true;
}

void MbDownload::postToGui(std::function<void()> fn)
{
    // Queued even when called on the GUI thread, so fn runs after the current code has returned to
    // the event loop, in the order of posting. If this object is destroyed first, Qt drops the
    // call. Closures therefore capture their values by copy, as the caller's locals may be gone by
    // then.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void MbDownload::sayStage(const QString &text)
{
    postToGui([this, text] {
        m_stageText = text;
        emit changed();
        emit stage(text);
    });
}

void MbDownload::sayProgress(qint64 have, qint64 total)
{
    postToGui([this, have, total] {
        m_bytesHave = have;
        m_bytesTotal = total;
        emit changed();
        emit progress(have, total);
    });
}

void MbDownload::setStep(const QString &phase, int step)
{
    postToGui([this, phase, step] {
        m_phase = phase;
        m_step = step;
        emit changed();
    });
}

void MbDownload::setUninterruptible(bool on)
{
    // Stored directly and not in the posted closure, because the destructor reads it while no
    // event loop is delivering posts.
    m_uninterruptible.store(on);
    postToGui([this] { emit changed(); });
}

// Ends a job with a result. Success also resets the count of failed placings, so that
// resumePending counts failures in a row and not in total.
void MbDownload::sayFinished(bool ok, const QString &text)
{
    if (ok) {
        Settings settings;
        settings.remove(QStringLiteral("mb/placeFails"));
    } else {
        qWarning().noquote() << QStringLiteral("[mb] finished with a failure: ") + text;
    }
    postToGui([this, ok, text] {
        // Given up before the signals go out, so that a slot on finished or settled can start the
        // next job at once.
        m_active.store(false);
        m_failed = !ok;
        m_errorText = text;
        m_errorOffersCheck = true;
        emit changed();
        emit finished(ok, text);
        emit settled();
    });
}

void MbDownload::sayFinishedNoButton(const QString &text)
{
    sayFinished(false, text);
    // Must be posted after sayFinished: its closure sets m_errorOffersCheck to true, and the
    // queue's order lets this one have the last word.
    postToGui([this] {
        m_errorOffersCheck = false;
        emit changed();
    });
}

void MbDownload::sayFailureUnlessQuiet(const QString &text)
{
    // In a quiet run nothing is posted, so neither the failure state nor m_active changes here.
    if (!m_quiet.load())
        sayFinished(false, text);
}

// Has to run on the GUI thread, where this object and its timer live; postEndingLockBusy sees to
// that by calling it from a posted closure. The timer is made and connected once and then reused,
// so one timeout does not call lockWaitTick several times. It fires every 10 seconds.
void MbDownload::startLockWait()
{
    m_lockedElsewhere = true;
    emit changed();
    if (!m_lockTimer) {
        m_lockTimer = new QTimer(this);
        m_lockTimer->setInterval(10000);
        connect(m_lockTimer, &QTimer::timeout, this, &MbDownload::lockWaitTick);
    }
    m_lockTimer->start();
}

// ---- endings ---------------------------------------------------------------------------------

void MbDownload::postEndingQuiet()
{
    postToGui([this] {
        m_active.store(false);
        emit changed();
        emit settled();
    });
}

void MbDownload::postEndingStopped()
{
    postToGui([this] {
        m_phase.clear();
        m_active.store(false);
        emit changed();
        emit settled();
    });
}

void MbDownload::postEndingStoppedWithOffer()
{
    postToGui([this] {
        m_phase.clear();
        // Keeps the offer open after a stop, because update() does nothing when there is neither
        // an offer nor a stored target.
        m_hasOffer = true;
        m_active.store(false);
        emit changed();
        emit settled();
    });
}

void MbDownload::postEndingCannotUse(const QString &text)
{
    postToGui([this, text] {
        m_phase.clear();
        m_step = 0;
        // A text here also steers retry(): while it is not empty, the file in place is examined
        // before anything is fetched.
        m_cannotOpen = text;
        m_active.store(false);
        emit changed();
        emit settled();
    });
}

// Clears the step on show but leaves m_active set and sends no settled, so the job still needs a
// closing ending after it.
void MbDownload::postEndingStepCleared()
{
    postToGui([this] {
        m_phase.clear();
        m_step = 0;
        emit changed();
    });
}

void MbDownload::postEndingAdopted(bool live, const QString &day)
{
    postToGui([this, live, day] {
        m_phase.clear();
        m_resuming = false;
        m_hasOffer = false;
        m_step = 0;
        // A live database is in use from now on, so the complaints about the former one are
        // cleared. Otherwise they stay, since they still describe the database in use, and just
        // the wish for a restart is noted. Either way m_active is left to a later ending.
        if (live) {
            m_olderTextRules = false;
            m_noDatabase = false;
            m_olderVersion = false;
            m_localDay = day;
            m_upToDate = true;
        } else {
            m_readyToRestart = true;
        }
        emit changed();
    });
}

void MbDownload::postEndingPausedDownload(qint64 have, qint64 total)
{
    postToGui([this, have, total] {
        // A pause is no failure: the error is wiped, and the offer and the byte counts stay so
        // that the listener can see how far it got and go on.
        m_failed = false;
        m_errorText.clear();
        m_pausedDownload = true;
        m_hasOffer = true;
        m_phase.clear();
        m_bytesHave = have;
        m_bytesTotal = total;
        m_active.store(false);
        emit changed();
        emit settled();
    });
}

void MbDownload::postEndingResumeEnded(bool stopped)
{
    postToGui([this, stopped] {
        m_resuming = false;
        // Without a stop the job goes on, so m_active stays claimed and settled is not sent.
        if (stopped) {
            m_failed = false;
            m_errorText.clear();
            m_active.store(false);
            emit changed();
            emit settled();
        } else {
            emit changed();
        }
    });
}

void MbDownload::postEndingCheckEnded(const CheckAnswer &answer)
{
    postToGui([this, answer] {
        m_checking = false;
        m_hasOffer = answer.offered;
        m_upToDate = !answer.offered;
        m_offerDay = answer.day;
        m_offerBytes = answer.bytes;
        m_offerPlainBytes = answer.plainBytes;
        m_offer = answer.base;
        m_active.store(false);
        emit changed();
        emit settled();
    });
}

void MbDownload::postEndingLockBusy(bool wasCheck)
{
    postToGui([this, wasCheck] {
        if (wasCheck)
            m_checking = false;
        // Given up before the wait begins, so that waiting for the other program does not count as
        // a running job. startLockWait emits changed itself.
        m_active.store(false);
        startLockWait();
        emit settled();
    });
}

// On false the ending is already posted, so the caller just returns. A lock that cannot be made at
// all ends as a failure, while one held elsewhere ends in the timed wait. The lock object belongs
// to the caller, so the hold can outlast this method.
bool MbDownload::lockForJob(mb::RecordsFolderLock &lock)
{
    if (lock.tryLock())
        return true;
    if (lock.failed())
        sayFinished(false, tr("The album database folder can't be locked (%1). If it is on a network drive, move "
                              "Velmora's data to a local disk.")
                               .arg(mb::recordsDir()));
    else
        postEndingLockBusy(false);
    return false;
}

// ---- slots -----------------------------------------------------------------------------------

void MbDownload::startFromManifest(const QString &manifestUrl, int wantSchema)
{
    // Unlike tryStart, a refused start is answered with finished(false), so a caller waiting for
    // that signal is not left hanging.
    if (m_active.exchange(true)) {
        qWarning().noquote() << "[mb] not starting: a download is already running";
        emit finished(false, QStringLiteral("A download is already running."));
        return;
    }
    m_cancelRequested.store(false);
    m_failed = false;
    m_errorText.clear();
    m_manifestUrl = manifestUrl;
    m_wantSchema = wantSchema;
    emit changed();
    launch([this, manifestUrl, wantSchema] { runUpdate(manifestUrl, wantSchema, FromCatalogue); });
}

void MbDownload::check(const QString &manifestUrl, int wantSchema)
{
    // Remembered even if the start is refused, so that a later checkForNewer, retry or weekly look
    // has an address to ask.
    m_manifestUrl = manifestUrl;
    m_wantSchema = wantSchema;
    tryStart([this, manifestUrl, wantSchema] { runCheck(manifestUrl, wantSchema); });
}

void MbDownload::checkForNewer()
{
    check(m_manifestUrl, m_wantSchema);
}

// The catalogue carries the program notice too, and fetchCatalog stores it on the way. When
// runCheck finds a remembered answer, nothing is fetched and the notice stays as it was.
void MbDownload::checkApp()
{
    checkForNewer();
}

void MbDownload::update()
{
    const QString target = targetDatabaseName();
    if (!m_hasOffer && target.isEmpty())
        return;
    // A known offer is taken even if a target is stored; a target without one is carried on with.
    // With no offer and no target the method has already returned.
    Mode mode = TakeOffer;
    if (m_offer.isEmpty() && !target.isEmpty())
        mode = CarryOn;
    // Copied here on the GUI thread, so that the worker does not read members that setManifest may
    // change meanwhile.
    const QString url = m_manifestUrl;
    const int schema = m_wantSchema;
    tryStart([this, url, schema, mode] { runUpdate(url, schema, mode); });
}

void MbDownload::downloadAgain()
{
    // Asked up front, because the lines below change state that a refusal by tryStart would not
    // put back.
    if (m_active.load())
        return;
    // Read before the path is forgotten on the next line; afterwards it could no longer be found
    // this way.
    m_discardPath = mb::currentDatabasePath();
    // This run counts itself as having none, so the fresh one is used as soon as it is adopted.
    mb::forgetCurrentDatabasePath();
    m_cannotOpen.clear();
    const QString url = m_manifestUrl;
    const int schema = m_wantSchema;
    tryStart([this, url, schema] { runUpdate(url, schema, FromCatalogue); });
}

void MbDownload::verifyAdopted(const QString &dbPath)
{
    tryStart([this, dbPath] { runVerify(dbPath); });
}

// Shows a failure without any job behind it: m_active is untouched and finished is not sent.
void MbDownload::presentFailure(const QString &text, bool offersCheck)
{
    qWarning().noquote() << QStringLiteral("[mb] waiting for the listener: ") + text;
    m_failed = true;
    m_errorText = text;
    m_errorOffersCheck = offersCheck;
    emit changed();
}

void MbDownload::presentDamaged()
{
    presentFailure(damagedText());
}

void MbDownload::setManifest(const QString &url, int wantSchema)
{
    m_manifestUrl = url;
    m_wantSchema = wantSchema;
    emit changed();
}

void MbDownload::setWantFold(const QString &fold)
{
    m_wantFold = fold;
}

void MbDownload::cancel()
{
    // Just raises a flag that the worker looks at. Each start lowers it again, so a cancel with no
    // job running does not stop the next one.
    m_cancelRequested.store(true);
}

void MbDownload::resumePending(const QString &manifestUrl, int wantSchema)
{
    m_manifestUrl = manifestUrl;
    m_wantSchema = wantSchema;
    if (targetDatabaseName().isEmpty())
        return;
    // Counts 0, 1 and 2 still resume; from 3 on the program waits for the listener. retry() and a
    // successful finish remove the count.
    if (Settings().value(QStringLiteral("mb/placeFails"), 0).toInt() > 2) {
        qWarning().noquote() << "[mb] not resuming by itself: putting the database in place failed three times in a row";
        sayFinished(false, tr("The album database could not be put in place three times in a row. Something on this "
                              "computer may be holding the file, such as an antivirus. Nothing was lost. Press Try "
                              "again when it is free."));
        return;
    }
    tryStart([this, manifestUrl, wantSchema] { runUpdate(manifestUrl, wantSchema, CarryOn); });
}

// ---- the state of the database in use, and Try again ----------------------------------------

void MbDownload::noteLocalState(bool noDatabase, bool olderVersion, const QString &cannotOpen)
{
    m_noDatabase = noDatabase;
    m_olderVersion = olderVersion;
    m_cannotOpen = cannotOpen;
    const QString path = mb::currentDatabasePath();
    mb::DatabaseStamps stamps;
    if (!path.isEmpty())
        stamps = mb::readDatabaseStamps(path);
    m_localDay = path.isEmpty() ? QString() : dayText(stamps.distill);
    // Needs both fold names to be known and different. If setWantFold was not called before, or
    // the stamps could not be read, no hint is given.
    m_olderTextRules = !m_wantFold.isEmpty() && stamps.ok && !stamps.fold.isEmpty() && stamps.fold != m_wantFold;
    if (m_olderTextRules)
        qInfo().noquote() << QStringLiteral("[mb] the album database was built with text rules %1, this Velmora has %2 "
                                            "— it is used, and Settings suggests updating it")
                                 .arg(stamps.fold, m_wantFold);
    emit changed();
}

void MbDownload::retry()
{
    qInfo().noquote() << QStringLiteral("[mb] Try again pressed (running=%1)").arg(m_active.load() ? 1 : 0);
    {
        Settings settings;
        // Pressing the button lifts the stop that resumePending makes after three failed placings.
        settings.remove(QStringLiteral("mb/placeFails"));
    }
    // A database that would not open is checked first and fetched again if it proves damaged,
    // which can save a large download. If its file is gone there is nothing to check, and the
    // fetch starts at once.
    if (!m_cannotOpen.isEmpty() && !m_manifestUrl.isEmpty()) {
        const QString path = mb::currentDatabasePath();
        if (!path.isEmpty() && QFileInfo::exists(path))
            tryStart([this, path] { runReopenCheck(path); });
        else
            downloadAgain();
        return;
    }
    if (m_cannotOpen.isEmpty() && !m_manifestUrl.isEmpty()) {
        startFromManifest(m_manifestUrl, m_wantSchema);
        return;
    }
    // Both branches above return when an address is known, so what is left is an empty one. No job
    // was started, hence the members are set directly.
    m_failed = true;
    m_errorText = tr("Velmora does not know where to ask for the album database.");
    emit changed();
    emit finished(false, m_errorText);
}

void MbDownload::runReopenCheck(const QString &path)
{
    const QString result = checkFile(path);
    if (isDamageVerdict(result)) {
        qWarning().noquote() << QStringLiteral("[mb] the album database that would not open is damaged (") + result
                + QStringLiteral(") - downloading it again");
        // downloadAgain refuses to run while m_active is set and writes GUI state, so both steps
        // are posted together, with the flag given up first.
        postToGui([this] {
            m_active.store(false);
            downloadAgain();
        });
        return;
    }
    qWarning().noquote() << QStringLiteral("[mb] the album database that would not open is not damaged: ") + result;
    // Even a sound file ends with finished(false), since this run still does not use it and the
    // text asks for a restart.
    if (result == QLatin1String("ok"))
        sayFinished(false, tr("The album database is fine now. Close Velmora and open it again to use it."));
    else
        sayFinished(false, tr("The album database couldn't be opened just now (%1). Nothing was deleted. Try again in "
                              "a moment.")
                               .arg(result));
}

// ---- the two whole-file checks ---------------------------------------------------------------

mb::ReadBackResult MbDownload::readBack(const QString &path, qint64 size)
{
    sayProgress(0, size);
    postToGui([this] {
        m_verifying = true;
        emit changed();
    });
    // The cancel flag and the progress are passed in as callbacks, so this check can be stopped
    // midway, unlike checkFile.
    const mb::ReadBackResult result = mb::readBackFile(
        path, [this] { return m_cancelRequested.load(); }, [this, size](qint64 have) { sayProgress(have, size); });
    postToGui([this] {
        m_verifying = false;
        emit changed();
    });
    return result;
}

QString MbDownload::checkFile(const QString &path)
{
    // quickCheck reports no progress, so 0 of 0 clears the counts of the step before.
    sayProgress(0, 0);
    postToGui([this] {
        m_verifying = true;
        emit changed();
    });
    // quickCheck takes no cancel flag. Marking it lets the destructor leave the program at once
    // instead of waiting for the check to end.
    setUninterruptible(true);
    const QString result = mb::quickCheck(path);
    setUninterruptible(false);
    postToGui([this] {
        m_verifying = false;
        emit changed();
    });
    return result;
}

// ---- the check -------------------------------------------------------------------------------

void MbDownload::runCheck(const QString &manifestUrl, int wantSchema)
{
    postToGui([this] {
        m_checking = true;
        emit changed();
    });
    {
        // Only probed: another copy of the program working in the folder makes the check wait too.
        mb::RecordsFolderLock lock;
        // A lock that failed outright does not hold up the check, whereas lockForJob treats it as
        // a failure. The block ends here so that the folder is free again before the network is
        // asked.
        if (!lock.tryLock() && !lock.failed()) {
            postEndingLockBusy(true);
            return;
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString key = mb::checkMemoryKey(manifestUrl, wantSchema);
    mb::CatalogBase base;
    // A remembered answer for the same address and schema saves the fetch. An answer is stored
    // after a successful fetch alone, so a failed one is asked for again next time.
    if (!mb::rememberedCheck(now, key, &base)) {
        if (!fetchCatalog(manifestUrl, wantSchema, base)) {
            // fetchCatalog has dealt with its own ending, so just the checking mark is taken back
            // here.
            postToGui([this] {
                m_checking = false;
                emit changed();
            });
            return;
        }
        mb::rememberCheck(now, key, base);
    }
    CheckAnswer answer;
    // Judged anew on each check, even with a remembered base, because the database in use may have
    // changed since.
    answer.offered = mb::isOnOffer(base, mb::currentDatabasePath());
    answer.day = dayText(base.distill);
    answer.bytes = base.bytes;
    answer.plainBytes = base.plain_bytes;
    answer.base = base.toJson();
    postEndingCheckEnded(answer);
}

bool MbDownload::fetchCatalog(const QString &manifestUrl, int wantSchema, mb::CatalogBase &base)
{
    // Cleared before anything can fail, so that a download cannot be measured against the values
    // of an earlier catalogue. They are filled again at the end and handed on by
    // downloadAndUnpack.
    m_expectEpoch.clear();
    m_expectVersion = 0;
    m_expectPlainSha256.clear();
    // An empty address is no publisher at all: it ends as a catalogue that cannot be reached.
    if (!manifestUrl.trimmed().isEmpty() && !mb::isAllowedDownloadUrl(manifestUrl)) {
        sayFinished(false, tr("The album database was offered over an unprotected connection. Velmora will not "
                              "download it."));
        return false;
    }
    sayStage(QString::fromLatin1(mb::catalogueStageText));
    const mb::CatalogueFetch fetch =
        mb::fetchCatalogue(manifestUrl, wantSchema, m_wantFold, m_cancelRequested, m_catalogueIdleMs);
    switch (fetch.ending) {
    case mb::CatalogueFetch::Stopped:
        sayFailureUnlessQuiet(fetch.text);
        return false;
    case mb::CatalogueFetch::Failed:
        sayFinished(false, fetch.text);
        return false;
    case mb::CatalogueFetch::FailedNoButton:
        sayFinishedNoButton(fetch.text);
        return false;
    case mb::CatalogueFetch::NoBaseForShape: {
        // The catalogue has no base of this shape but may still announce a program release, so its
        // notice is kept, and the text can name the version that would help.
        noteCatalogBody(fetch.body);
        const mb::AppNotice notice = mb::parseAppNotice(fetch.body, mb::noticePlatform());
        sayFinishedNoButton(mb::noBaseForShapeText(notice.ok ? notice.version : QString(), m_ownVersion));
        return false;
    }
    case mb::CatalogueFetch::Chosen:
        break;
    }
    noteCatalogBody(fetch.body);
    base = fetch.base;
    m_expectEpoch = base.epoch;
    m_expectVersion = base.version;
    m_expectPlainSha256 = base.plain_sha256;
    return true;
}

// ---- one download attempt --------------------------------------------------------------------

bool MbDownload::downloadAndUnpack(const QString &url, const QString &sha256, qint64 plainBytes, qint64 bytes)
{
    // A fresh object for each attempt, reporting its progress through this one. Whether another
    // try is wanted is copied back in any case, the path and the unpacked mark after a success
    // alone.
    mb::DatabaseDownload download(*this, m_cancelRequested);
    download.quiet = m_quiet.load();
    download.autoRetry = m_autoRetry;
    download.triedThree = m_triedThree;
    download.expectEpoch = m_expectEpoch;
    download.expectVersion = m_expectVersion;
    download.expectPlainSha256 = m_expectPlainSha256;
    download.wantFold = m_wantFold;
    download.idleTimeoutMs = m_transferIdleMs;
    const bool ok = download.downloadAndUnpack(url, sha256, plainBytes, bytes);
    m_retryWanted = download.retryWanted;
    if (ok) {
        m_placedPath = download.placedPath;
        m_unpacked = download.unpacked;
    }
    return ok;
}

// ---- the program notice ----------------------------------------------------------------------

void MbDownload::noteCatalogBody(const QByteArray &body)
{
    const mb::AppNotice notice = mb::parseAppNotice(body, mb::noticePlatform());
    // Stays empty if the catalogue has no usable notice, which overwrites the old one instead of
    // leaving it on show.
    QJsonObject kept;
    if (notice.ok) {
        kept.insert(QStringLiteral("version"), notice.version);
        kept.insert(QStringLiteral("date"), notice.date);
        kept.insert(QStringLiteral("page"), notice.page);
        kept.insert(QStringLiteral("insecure_below"), notice.insecure_below);
    }
    {
        Settings settings;
        settings.setValue(QStringLiteral("app/notice"), QJsonDocument(kept).toJson(QJsonDocument::Compact));
        settings.setValue(QStringLiteral("app/published"), notice.published);
        // Stamped by every catalogue that gets here, so an ordinary check also puts off the next
        // weekly look.
        settings.setValue(QStringLiteral("app/checkedAt"), QDateTime::currentMSecsSinceEpoch());
        // Written out before the closure is posted, because loadAppNotice reads the values back
        // from the settings on the GUI thread.
        settings.sync();
    }
    postToGui([this] {
        loadAppNotice();
        emit changed();
    });
}

void MbDownload::loadAppNotice()
{
    const Settings settings;
    // Rebuilt in the catalogue's own shape, so that one reader judges both.
    QJsonObject rest = QJsonDocument::fromJson(settings.value(QStringLiteral("app/notice")).toByteArray()).object();
    // Stored flat beside the version, but in the catalogue it sits one level up, in an object of
    // its own keyed by platform. It is taken out here and put back in that place below.
    const QString insecureBelow = rest.take(QStringLiteral("insecure_below")).toString();
    QJsonObject app;
    app.insert(mb::noticePlatform(), rest);
    if (!insecureBelow.isEmpty())
        app.insert(QStringLiteral("insecure_below"), QJsonObject{{mb::noticePlatform(), insecureBelow}});
    const QJsonObject doc{{QStringLiteral("app"), app},
                          {QStringLiteral("published"), settings.value(QStringLiteral("app/published")).toString()}};
    m_notice = mb::parseAppNotice(QJsonDocument(doc).toJson(QJsonDocument::Compact), mb::noticePlatform());
    m_appCheckedAtMs = settings.value(QStringLiteral("app/checkedAt"), 0).toLongLong();
}

void MbDownload::weeklyAppCheck()
{
    // Gives way to a running job and to a look already under way, and needs an address.
    if (m_active.load() || m_appLooking.load() || m_manifestUrl.isEmpty())
        return;
    Settings settings;
    const qint64 stored = settings.value(QStringLiteral("app/checkedAt"), 0).toLongLong();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now < stored) {
        // The clock went back: the next look is a full week from now.
        settings.setValue(QStringLiteral("app/checkedAt"), now);
        settings.sync();
        return;
    }
    // A stored 0 means that no look was noted yet, so one starts now. Six days are 518400000 ms,
    // below weekMs, and wait; exactly seven days do not.
    if ((stored > 0 && now - stored < weekMs) || !mb::isAllowedDownloadUrl(m_manifestUrl))
        return;
    // A finished thread stays joinable until it is joined, and assigning over it would end the
    // program. m_appLooking is false by now, so the thread is at its very end.
    if (m_appWorker.joinable())
        m_appWorker.join();
    // Raised before the thread starts, so that a second call cannot slip in between.
    m_appLooking.store(true);
    const QString url = m_manifestUrl;
    const int schema = m_wantSchema;
    const QString fold = m_wantFold;
    m_appWorker = std::thread([this, url, schema, fold] { runAppLook(url, schema, fold); });
}

// Works in silence: a failure at any step shows nothing and leaves app/checkedAt alone, so the
// next call of weeklyAppCheck may try again.
void MbDownload::runAppLook(const QString &url, int wantSchema, const QString &wantFold)
{
    {
        // Made inside the thread that uses it, as Qt's network objects belong to one thread, and
        // gone with the block before m_appLooking is lowered.
        QNetworkAccessManager manager;
        QByteArray body;
        QByteArray signature;
        QDateTime clock;
        int got = mb::fetchLimited(manager, url, mb::catalogueByteLimit, m_closing, body, clock, m_catalogueIdleMs);
        // The signature lies beside the catalogue under the same address plus ".sig". got is
        // reused, so the test below passes if both fetches succeeded.
        if (got == mb::FetchReceived)
            got = mb::fetchLimited(manager, url + QStringLiteral(".sig"), mb::signatureByteLimit, m_closing, signature,
                                   clock, m_catalogueIdleMs);
        // The signature is checked over the raw bytes before they are parsed, so an unsigned body
        // reaches neither the stored serial nor the notice.
        if (got == mb::FetchReceived
            && mb::verifyCatalogueSignature(body, signature, mb::builtInCatalogKeys()) == mb::SignatureVerified) {
            const qint64 remembered = mb::rememberedCatalogSerial();
            qint64 serial = 0;
            const int parsed = mb::parseCatalogue(body, mb::catalogNameFromUrl(url), wantSchema, remembered, nullptr,
                                                  &serial, nullptr, wantFold);
            // No matching base is fine here, since this look is after the program notice and not
            // the database.
            if (parsed == mb::CatalogueChosen || parsed == mb::CatalogueNoBase) {
                // The remembered serial can rise here but not fall; an equal one is not written
                // again.
                if (serial > remembered)
                    noteCatalogSerial(serial);
                noteCatalogBody(body);
                qInfo().noquote() << "[app] the weekly look at the catalog: done";
            }
        }
    }
    // Reached on success and failure alike; left set, it would block each later look of this run.
    m_appLooking.store(false);
}

} // namespace velmora
