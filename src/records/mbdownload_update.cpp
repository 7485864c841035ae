// The update run: chooses the base to fetch, proves it, notes it as the target, and then carries on
// with what is on disk for it or downloads it, retrying a broken connection by itself; and the
// lock timer that resumes the work once another copy of the program lets go of the records folder.
#include "records/mbdownload.h"

#include "common/settings.h"
#include "common/textfold.h"
#include "records/currentdatabase.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <sys/statvfs.h>

#include <cerrno>
#include <ctime>

namespace velmora {

namespace {

// Upper bound that isWellFormed puts on both the download size and the unpacked size of a base.
constexpr qint64 largestFile = 1099511627776; // 1 TiB: nothing published comes near it
constexpr int retryPauseSeconds[] = {15, 60, 180};

// Accepts the target either as JSON text, which is how runUpdate stores it, or as a settings map.
// Text that isn't a JSON object gives an empty object, and a CarryOn run then asks the catalogue
// as if nothing had been noted.
QJsonObject readTarget()
{
    const QVariant stored = Settings().value(QStringLiteral("mb/target"));
    if (stored.userType() == QMetaType::QString || stored.userType() == QMetaType::QByteArray)
        return QJsonDocument::fromJson(stored.toByteArray()).object();
    return QJsonObject::fromVariantMap(stored.toMap());
}

// The sync pushes the removal out at once, so a program that ends right afterwards doesn't find
// the old target on its next start.
void dropTarget()
{
    Settings settings;
    settings.remove(QStringLiteral("mb/target"));
    settings.sync();
}

bool isDigestText(const QString &text)
{
    // Digits a to f must be lowercase; a digest written in capitals makes the whole base count as
    // malformed.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(text).hasMatch();
}

// A base is fetched only when every field the download leans on is in its range.
bool isWellFormed(const mb::CatalogBase &base)
{
    return mb::isEpochText(base.epoch) && mb::isValidDataVersion(base.version) && base.bytes >= 1
        && base.bytes <= largestFile && base.plain_bytes >= 1 && base.plain_bytes <= largestFile
        && mb::isAllowedDownloadUrl(base.url) && isDigestText(base.sha256) && isDigestText(base.plain_sha256);
}

// Bytes this user may still write on the volume that holds folder; -1 when that cannot be read.
qint64 freeRoom(const QString &folder)
{
    struct statvfs st {};
    if (::statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    // f_bavail counts fragments of f_frsize bytes, so 1000000 fragments of 4096 bytes are
    // 4096000000 bytes. Both factors are widened first to keep the product in 64 bits.
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

void sleepHundredMs()
{
    timespec left{0, 100 * 1000 * 1000};
    // A signal ends nanosleep early and leaves the unslept rest in left, so the loop sleeps only
    // that rest instead of starting the 100 ms again.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

QString gigabytes(qint64 bytes)
{
    // Divides by 2^30 and keeps one decimal: 1610612736 bytes read as 1.5.
    return QString::number(double(bytes) / 1073741824.0, 'f', 1);
}

} // namespace

// The file first and its mark last: a stop half way never leaves a mark naming a file that is gone.
void MbDownload::removeWithCompanions(const QString &path)
{
    QFile::remove(path);
    // The -wal and -shm files belong to SQLite. A write-ahead log left behind could be taken for
    // part of a later database placed under the same name. Companions that don't exist are simply
    // passed over.
    for (const char *ending : {"-wal", "-shm", ".bag-tmp", ".bag-tmp-journal"})
        QFile::remove(path + QLatin1String(ending));
    QFile::remove(mb::okMarkPath(path));
}

// Works through the cheapest way to a finished database first: a marked file is adopted, an
// unmarked one goes to prepareStructures, and only a missing one is downloaded. State that the
// window shows is changed through postToGui rather than set here directly.
void MbDownload::runUpdate(const QString &manifestUrl, int wantSchema, Mode mode)
{
    m_finalCheckState.store(0);
    QDir().mkpath(mb::recordsDir());
    mb::lowerJobPriority();
    // Held until the function returns, so choosing, downloading and preparing all happen under one
    // lock.
    mb::RecordsFolderLock lock;
    if (!lockForJob(lock))
        return;

    // Deleting waits until the lock is held, because another copy of the program may be using the
    // folder before that. Clearing the path makes this happen once.
    if (!m_discardPath.isEmpty()) {
        mb::removeIfRecordsFile(m_discardPath);
        m_discardPath.clear();
    }
    const bool carryOn = mode == CarryOn;
    postToGui([this, carryOn] {
        m_resuming = carryOn;
        emit changed();
    });

    const QJsonObject noted = readTarget();
    mb::CatalogBase base;
    // CarryOn keeps to the noted base and TakeOffer to the one already offered. If the matching
    // record is empty, or in another mode, the catalogue is fetched instead.
    if (mode == CarryOn && !noted.isEmpty()) {
        base = mb::CatalogBase::fromJson(noted);
    } else if (mode == TakeOffer && !m_offer.isEmpty()) {
        base = mb::CatalogBase::fromJson(m_offer);
    } else {
        m_quiet.store(mode == TakeOffer);
        m_readyMade.store(false);
        const bool fetched = fetchCatalog(manifestUrl, wantSchema, base);
        // Reads the quiet flag and resets it in one step, so it is off again on both the failing
        // and the succeeding path. The ending is told true only for a TakeOffer fetch that was
        // stopped on request.
        const bool wasQuiet = m_quiet.exchange(false);
        if (!fetched) {
            postEndingResumeEnded(wasQuiet && m_cancelRequested.load());
            return;
        }
    }

    // This also covers a target read back from the settings. Dropping it matters: otherwise each
    // CarryOn run would read the same unusable base and fail here again, whereas with no target it
    // fetches the catalogue.
    if (!isWellFormed(base)) {
        dropTarget();
        sayFinished(false, tr("Couldn't check for a newer album database. Try again later."));
        return;
    }
    m_expectEpoch = base.epoch;
    m_expectVersion = base.version;
    m_expectPlainSha256 = base.plain_sha256;

    const QString ownFold = QString::fromLatin1(textfold::foldRulesStamp());
    // Ready-made structures count only if their text stamp equals this program's own. An empty
    // stamp gives false without a log line, a different one gives false with a line naming both.
    m_readyMade.store(!base.ready.isEmpty() && base.ready == ownFold);
    if (!base.ready.isEmpty()) {
        if (m_readyMade.load())
            qInfo().noquote() << QStringLiteral("[mb] the album database brings its six structures ready (text %1)")
                                     .arg(base.ready);
        else
            qInfo().noquote() << QStringLiteral("[mb] the album database brings structures for text %1, this Velmora "
                                                "has %2, so they are built here")
                                     .arg(base.ready, ownFold);
    }
    const qint64 bytes = base.bytes;
    const qint64 plainBytes = base.plain_bytes;
    postToGui([this, bytes, plainBytes] {
        m_offerBytes = bytes;
        m_offerPlainBytes = plainBytes;
        emit changed();
    });
    {
        Settings settings;
        // Noted before any byte is fetched, so that an interrupted run can be continued by CarryOn
        // with the same base instead of a newer one from the catalogue.
        settings.setValue(QStringLiteral("mb/target"),
                          QString::fromUtf8(QJsonDocument(base.toJson()).toJson(QJsonDocument::Compact)));
        settings.sync();
    }

    const QString target = mb::recordsFilePath(base.epoch, base.version);
    // Looks at a file already on disk before it is adopted below. With no wanted fold, or with
    // stamps that can't be read, the file isn't rejected here and goes on to the next checks.
    if (!m_wantFold.isEmpty() && QFileInfo::exists(target)) {
        const mb::DatabaseStamps stamps = mb::readDatabaseStamps(target);
        if (stamps.ok && stamps.fold != m_wantFold) {
            qWarning().noquote() << QStringLiteral("[mb] %1 was built with text rules «%2», this Velmora has %3 — not "
                                                   "adopted")
                                        .arg(QFileInfo(target).fileName(), stamps.fold, m_wantFold);
            removeWithCompanions(target);
            dropTarget();
            sayFinishedNoButton(tr("This version of Velmora can't read any album database published today. Update "
                                   "Velmora and it will download the right one."));
            return;
        }
    }
    if (mb::readOkMark(target)) {
        finishPrepared(target, base, true);
        return;
    }
    if (QFileInfo::exists(target)) {
        prepareStructures(target, base);
        return;
    }

    QDir().mkpath(mb::recordsDir());
    const QFileInfo part(mb::compressedPartPath());
    // What the partial download already occupies no longer has to be free: if 12 GB are needed in
    // all and the part holds 3 GB, 9 GB are asked for.
    const qint64 need = roomNeeded(bytes, plainBytes, m_readyMade.load()) - (part.exists() ? part.size() : 0);
    const qint64 free = freeRoom(mb::recordsDir());
    // An unknown amount of room, reported as -1, doesn't stop the download.
    if (free >= 0 && free < need) {
        if (!mb::currentDatabasePath().isEmpty())
            sayFinished(false, tr("The update can't start: it needs about %1 GB free here and there are %2 GB. Make "
                                  "room and try again.")
                                   .arg(gigabytes(need), gigabytes(free)));
        else
            sayFinished(false, tr("The album database needs about %1 GB free, and there are %2 GB here. Make room and "
                                  "start again.")
                                   .arg(gigabytes(need), gigabytes(free)));
        return;
    }

    setStep(QStringLiteral("download"), 0);
    m_quiet.store(true);
    bool ok = false;
    // At most four tries. Attempts 0, 1 and 2 run with m_autoRetry set and may be followed by
    // pauses of 15, 60 and 180 seconds; attempt 3 runs with m_triedThree set and ends the loop
    // whatever its result, which also keeps the index into retryPauseSeconds in range.
    for (int attempt = 0;; ++attempt) {
        // Cleared before each try, so a wish left from the previous one can't trigger another
        // pause.
        m_retryWanted = false;
        m_autoRetry = attempt <= 2;
        m_triedThree = attempt > 2;
        mb::passedRecordsStep("update-download");
        ok = downloadAndUnpack(base.url, base.sha256, plainBytes, bytes);
        m_autoRetry = false;
        m_triedThree = false;
        if (attempt > 2 || ok)
            break;
        if (m_cancelRequested.load() || !m_retryWanted)
            break;
        // The stage counts the seconds down; a stop is honoured within one step.
        const int pause = retryPauseSeconds[attempt];
        // Ten steps make a second. For a 15 second pause the loop runs 150 steps, showing 15 at
        // step 0, 14 at step 10 and 1 at step 140.
        for (int step = 0; step < pause * 10 && !m_cancelRequested.load(); ++step) {
            if (step % 10 == 0)
                sayStage(tr("The connection broke. Trying again in %1 seconds").arg(pause - step / 10));
            sleepHundredMs();
        }
        if (m_cancelRequested.load()) {
            ok = false;
            break;
        }
    }
    m_quiet.store(false);

    if (ok) {
        mb::passedRecordsStep("update-placed");
        // Only a file placed under the expected epoch and version is prepared as this base.
        if (m_placedPath == target)
            prepareStructures(target, base);
        else
            sayFinished(false, tr("Couldn't check for a newer album database. Try again later."));
        return;
    }
    if (m_cancelRequested.load()) {
        const QFileInfo kept(mb::compressedPartPath());
        postEndingPausedDownload(kept.exists() ? kept.size() : 0, bytes);
    }
}

// Tries the lock on each tick and, once it is no longer held elsewhere, stops the timer and
// decides what to start.
void MbDownload::lockWaitTick()
{
    {
        // The inner block ends the probe before any work is started below, since runUpdate takes a
        // lock of its own. A probe that failed outright, as opposed to finding the lock held, also
        // ends the waiting.
        mb::RecordsFolderLock probe;
        if (!probe.tryLock() && !probe.failed())
            return; // still held by the other copy
    }
    if (m_lockTimer)
        m_lockTimer->stop();
    m_lockedElsewhere = false;
    emit changed();
    if (m_active.load() || m_manifestUrl.isEmpty())
        return;
    // Work restarts by itself only while both damage counts are at most 1; a count of 2 in either
    // one shows the failure instead. A noted target is resumed, a missing database is fetched
    // anew, and with a current database but no target nothing is started.
    if (damagedDownloads() <= 1 && damagedHere() <= 1) {
        if (!targetDatabaseName().isEmpty()) {
            qInfo().noquote() << "[mb] the album database is free again — carrying on with the update";
            resumePending(m_manifestUrl, m_wantSchema);
        } else if (mb::currentDatabasePath().isEmpty()) {
            qInfo().noquote() << "[mb] the album database is free again — fetching it";
            startFromManifest(m_manifestUrl, m_wantSchema);
        }
        return;
    }
    qInfo().noquote() << "[mb] the album database is free again, but not fetching on its own: the last two arrived or "
                         "became damaged";
    presentFailure(damagedText());
}

} // namespace velmora
