// Preparing a new album database: its six structures built in resumable steps, a final proof (a
// read back when the file is byte for byte as unpacked, else quick_check), damage rebuilt once and
// removed the second time, and the adoption that makes it current; and the verification of a
// database adopted from an older place.
#include "records/mbdownload.h"

#include "common/settings.h"
#include "records/albumdbchecks.h"
#include "records/albumdbopen.h"
#include "records/currentdatabase.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

namespace velmora {

namespace {

// Removes the keys in one go and syncs once at the end, so that they are written out before the
// caller goes on.
void removeSettings(std::initializer_list<const char *> keys)
{
    Settings settings;
    for (const char *key : keys)
        settings.remove(QString::fromLatin1(key));
    settings.sync();
}

QString stepFailedText(int n)
{
    return MbDownload::tr("Step %1 of 6 couldn't finish. Try again.").arg(n);
}

// Folds the journal into the file so that the final proof reads one file; true when it folded.
bool foldJournal(const QString &path)
{
    // The connection gets a name of its own, and the block below ends before removeDatabase,
    // because Qt warns and leaves queries broken when a QSqlDatabase or QSqlQuery still refers to
    // a connection being removed.
    const QString name = QStringLiteral("velmora-mb-checkpoint");
    bool folded = false;
    {
        QSqlDatabase db;
        if (mb::openAlbumDatabase(db, name, path, mb::OpenMode::Writable)) {
            QSqlQuery q(db);
            folded = q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) && q.next() && q.value(0).toInt() == 0;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return folded;
}

} // namespace

// Runs one preparation step and keeps the first failure. Once m_prepError or m_prepStopped is set,
// later calls return false without building, so the caller can list its steps without testing each
// result. A step whose structure is already in place counts as success and is not shown as a step.
bool MbDownload::runStep(int n, bool done, const std::function<bool()> &build)
{
    if (!m_prepError.isEmpty() || m_prepStopped)
        return false;
    if (done)
        return true;
    setStep(QStringLiteral("steps"), n);
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the whole call.
    mb::passedRecordsStep(QStringLiteral("prepare-step-%1").arg(n).toLatin1().constData());
    m_buildError.clear();
    if (build())
        return true;
    // Builders return false for a cancel as well as for a fault. The cancel is asked about first,
    // so that a stop by the listener does not become an error and set off a check of the whole
    // file.
    if (m_cancelRequested.load()) {
        m_prepStopped = true;
        return false;
    }
    m_prepError = m_buildError.isEmpty() ? stepFailedText(n) : m_buildError;
    return false;
}

// Works through the steps on one open Matcher, then takes one of three ways: stopped, on to
// finishPrepared, or failed. A failure has the file checked, to tell a damaged database, which
// goes to handleDamaged, from a passing trouble of this computer. Each step reads its structure's
// state first, so a later run skips what is ready.
void MbDownload::prepareStructures(const QString &path, const mb::CatalogBase &base)
{
    // The results are ignored: a leftover that cannot be removed does not hold up the preparation.
    for (const QString &leftover :
         {mb::compressedPartPath(), mb::compressedOwnerPath(), mb::plainPartPath(), mb::plainOwnerPath()})
        QFile::remove(leftover);

    // handleDamaged may call this method a second time within the same job. An error left over
    // from the first pass would make runStep refuse every step.
    m_prepError.clear();
    m_prepStopped = false;
    m_buildError.clear();
    {
        mb::Matcher matcher(path);
        const auto keepGoing = [this] { return !m_cancelRequested.load(); };
        if (!matcher.isOpen()) {
            m_prepError = tr("The album database can't be opened: %1.").arg(matcher.openError());
        } else {
            // Step 1 does not go through runStep, since its builder takes no keepGoing and cannot
            // be stopped midway. A cancel made meanwhile takes effect at the next step that has
            // something to build, at the latest in step 6.
            if (matcher.lookupIndexesReady() != int(mb::IndexState::Ready)) {
                setStep(QStringLiteral("fixed"), 1);
                mb::passedRecordsStep("prepare-step-1");
                setUninterruptible(true);
                const bool built = matcher.buildLookupIndexes(&m_buildError);
                setUninterruptible(false);
                if (!built)
                    m_prepError = m_buildError.isEmpty() ? stepFailedText(1) : m_buildError;
            }
            // With an error from step 1 the condition is false and the else branch is taken, but
            // runStep then returns at once. A missing trigram search is no error: steps 3 to 6
            // still run.
            if (m_prepError.isEmpty() && !matcher.hasTrigram())
                qWarning().noquote() << "[mb] step 2 skipped: this SQLite has no trigram search (records are still "
                                        "found by number, track lengths, box and barcode, not by name)";
            else
                runStep(2, matcher.searchIndexState() == mb::IndexState::Ready,
                        [&] { return matcher.buildSearchIndex(keepGoing, {}, &m_buildError); });
            runStep(3, matcher.wordBagState() == mb::IndexState::Ready,
                    [&] { return matcher.buildWordBag(keepGoing, {}, &m_buildError); });
            runStep(4, matcher.lengthsIndexState() == mb::IndexState::Ready,
                    [&] { return matcher.buildLengthsIndex(keepGoing, {}, &m_buildError); });
            // Step 6 passes false for done, so ensureArtistNameIndex is called on each run that
            // gets this far. It takes no keepGoing, hence the look at the cancel flag just before
            // it.
            if (runStep(5, matcher.boxIndexState() == mb::IndexState::Ready,
                        [&] { return matcher.buildBoxSetIndex(keepGoing, {}, &m_buildError); }))
                runStep(6, false, [&] {
                    if (m_cancelRequested.load())
                        return false;
                    return mb::ensureArtistNameIndex(path, &m_buildError);
                });
        }
    } // the matcher is closed before the file is touched again

    // Has to come before the test for an empty error, because a stopped run has no error text
    // either and would otherwise go on to be adopted.
    if (m_prepStopped) {
        postEndingStopped();
        return;
    }
    if (m_prepError.isEmpty()) {
        finishPrepared(path, base, false);
        return;
    }
    const QString error = m_prepError;
    qWarning().noquote() << QStringLiteral("[mb] preparing %1 failed: %2 — checking the file")
                                .arg(QFileInfo(path).fileName(), error);
    const QString result = checkFile(path);
    if (isDamageVerdict(result)) {
        handleDamaged(path, base, error + QStringLiteral(" · quick_check: ") + result, false);
        return;
    }
    // An inconclusive check is only logged. The listener is told the step's own error, which is
    // what ended the preparation, and the file stays where it is.
    if (result != QLatin1String("ok"))
        qWarning().noquote() << QStringLiteral("[mb] the check could not tell (not treated as damage): ") + result;
    sayFinished(false, error);
}

// Counts damage per file name. The first time, the count 1 is stored, the local structures are
// dropped and built again; if the same file is found damaged once more, the count reads 1 + 1 = 2
// and the file is removed. With force it is removed at once, for damage in the published content
// itself, which no rebuilding can mend.
void MbDownload::handleDamaged(const QString &path, const mb::CatalogBase &base, const QString &why, bool force)
{
    const QString name = QFileInfo(path).fileName();
    int fails = 0;
    {
        Settings settings;
        // A count left by another file must not condemn this one, so a new name starts again from
        // zero.
        if (settings.value(QStringLiteral("mb/quickCheckFor")).toString() != name) {
            settings.setValue(QStringLiteral("mb/quickCheckFor"), name);
            settings.remove(QStringLiteral("mb/quickCheckFails"));
        }
        fails = settings.value(QStringLiteral("mb/quickCheckFails"), 0).toInt() + 1;
    }
    qWarning().noquote() << QStringLiteral("[mb] %1 is damaged (%2): %3").arg(path).arg(fails).arg(why);

    if (fails > 1 || force) {
        // The settings are written and synced before the file is removed. With mb/damagedHere at 0
        // the new value is 1 and the longer explanation below is given; from 2 on it is
        // damagedText().
        const int removedBefore = damagedHere();
        {
            Settings settings;
            settings.remove(QStringLiteral("mb/quickCheckFails"));
            settings.remove(QStringLiteral("mb/quickCheckFor"));
            settings.remove(QStringLiteral("mb/target"));
            settings.setValue(QStringLiteral("mb/damagedHere"), removedBefore + 1);
            settings.sync();
        }
        removeWithCompanions(path);
        // removeWithCompanions returns nothing, so the file itself is looked for. Where the system
        // refuses to delete a file that is held open, it is still there, and the listener is asked
        // to restart.
        if (!QFileInfo::exists(path)) {
            forgetUnpacked();
            qWarning().noquote() << "[mb] the damaged album database was removed; the next try downloads it again";
            sayFinished(false, damagedHere() > 1
                                   ? damagedText()
                                   : tr("The album database was damaged on this computer and couldn't be prepared, so "
                                        "it has been removed. Try again to download it fresh. If this keeps "
                                        "happening, the computer's disk or memory may be failing."));
        } else {
            qWarning().noquote() << QStringLiteral("[mb] the damaged album database could not be removed: ") + path;
            notePlaceFailure();
            sayFinished(false, tr("The album database was damaged on this computer, and something is holding the file "
                                  "(an antivirus, perhaps). Restart the computer and try again."));
        }
        return;
    }

    {
        // Stored before the rebuild starts, so that a program closed in the middle of it still
        // remembers the first damage, and the rebuilding cannot repeat without end.
        Settings settings;
        settings.setValue(QStringLiteral("mb/quickCheckFails"), fails);
        settings.sync();
    }
    QString dropError;
    if (!mb::dropDerivedStructures(path, &dropError))
        qWarning().noquote() << QStringLiteral("[mb] could not drop the local structures: ") + dropError;
    // Asked before starting over, since the preparation may begin with step 1, which cannot be
    // interrupted.
    if (m_cancelRequested.load()) {
        postEndingStoppedWithOffer();
        return;
    }
    qInfo().noquote() << "[mb] building the local structures again";
    prepareStructures(path, base);
}

// Proves the file, adopts it and clears the update's records. With alreadyMarked the proof and the
// adoption are skipped, and the file is only recorded as current. Each failure returns before
// mb/target is removed here, so the noted update can be carried on.
void MbDownload::finishPrepared(const QString &path, const mb::CatalogBase &base, bool alreadyMarked)
{
    if (alreadyMarked) {
        QString error;
        if (!mb::writeCurrentPointer(path, &error))
            qWarning().noquote() << QStringLiteral("[records] could not record the prepared database as current: ")
                    + error;
        // A run without a database of its own uses the marked file at once, as after an adoption.
        mb::noteCurrentDatabasePath(path);
    } else {
        setStep(QStringLiteral("fixed"), 6);
        if (!foldJournal(path))
            qWarning().noquote() << "[mb] the journal could not be folded into the album database before its check — "
                                    "the check still reads it through the journal";

        // The mark kept in memory by this run comes first; the stored one serves a run that did
        // not unpack the file itself.
        mb::UnpackedMark mark = m_unpacked;
        if (mark.path.isEmpty() && mark.plain.isEmpty())
            mark = mb::readUnpackedMark();
        const QFileInfo file(path);
        const QFileInfo journal(path + QStringLiteral("-wal"));
        // The published checksum can only match a file nobody has written to since it was
        // unpacked. Path, checksum, size and modification time must all agree, and the journal
        // must be missing or empty, since pages still waiting there are changes too. One built
        // structure is enough to make this false, and quick_check is used instead.
        const bool asUnpacked = !mark.plain.isEmpty() && mark.path == path && mark.plain == base.plain_sha256
                             && file.size() == mark.size
                             && file.lastModified().toMSecsSinceEpoch() == mark.mtime
                             && (!journal.exists() || journal.size() == 0);
        if (asUnpacked) {
            m_finalCheckState.store(1);
            QElapsedTimer clock;
            clock.start();
            const mb::ReadBackResult read = readBack(path, file.size());
            // The checksum is compared only after a complete read: a stopped or failed read proves
            // nothing about the file and must not lead to its removal.
            if (read.stopped) {
                postEndingStopped();
                return;
            }
            if (!read.ok) {
                forgetUnpacked();
                sayFinished(false, tr("The album database couldn't be checked just now (%1). Nothing was lost. Try "
                                      "again.")
                                       .arg(read.error));
                return;
            }
            if (read.sha256 != base.plain_sha256) {
                handleDamaged(path, base,
                              QStringLiteral("read back from the disk, it is not what was published (%1 instead of %2)")
                                  .arg(read.sha256.left(12), base.plain_sha256.left(12)),
                              true);
                return;
            }
            qInfo().noquote() << QStringLiteral("[mb] read back from the disk: %1 MB in %2 s, exactly as published")
                                     .arg(read.bytes / 1048576)
                                     .arg(QString::number(clock.elapsed() / 1000.0, 'f', 1));
        } else {
            m_finalCheckState.store(2);
            qInfo().noquote() << "[mb] checking the album database with quick_check (it was written to here)";
            const QString result = checkFile(path);
            if (isDamageVerdict(result)) {
                handleDamaged(path, base, QStringLiteral("quick_check: ") + result, false);
                return;
            }
            // Neither damage nor "ok", for example a busy file: the database is kept but not
            // adopted, because it has not been proved.
            if (result != QLatin1String("ok")) {
                sayFinished(false, tr("The album database couldn't be checked just now (%1). Nothing was lost. Try "
                                      "again.")
                                       .arg(result));
                return;
            }
        }

        QString error;
        if (!mb::adoptPreparedDatabase(path, base.plain_sha256, &error)) {
            // Counted, because resumePending no longer carries an update on by itself when putting
            // it in place keeps failing.
            notePlaceFailure();
            sayFinished(false, tr("The album database could not be put in place (%1). Nothing was lost. Try again.")
                                   .arg(error));
            return;
        }
        forgetUnpacked();
        removeSettings({"mb/damagedHere"});
    }

    removeSettings({"mb/target", "mb/quickCheckFails", "mb/quickCheckFor", "mb/checkAt", "mb/placeFails",
                    "mb/damagedHere"});
    // False when this session still works with another database; the ending is then a quiet one
    // instead of a finished signal with success.
    const bool live = mb::currentDatabasePath() == path;
    postEndingAdopted(live, dayText(base.distill));
    sayStage(tr("The album database is ready"));
    if (live)
        sayFinished(true, QString());
    else
        postEndingQuiet();
}

// Checks a database taken over from an older place and marks it when it passes. Unlike the
// preparation, it makes no difference between damage and a passing trouble: any result but "ok"
// ends as a database that cannot be used, and the file is not removed.
void MbDownload::runVerify(const QString &path)
{
    mb::lowerJobPriority();
    mb::RecordsFolderLock lock;
    // lockForJob has already posted the ending when it answers false, so nothing more may be said
    // here.
    if (!lockForJob(lock))
        return;
    setStep(QStringLiteral("fixed"), 1);
    setUninterruptible(true);
    const QString result = mb::quickCheck(path);
    setUninterruptible(false);
    if (result != QLatin1String("ok")) {
        qWarning().noquote() << QStringLiteral("[mb] quick_check of the adopted %1 failed: %2").arg(path, result);
        postEndingCannotUse(tr("it did not pass its check"));
        return;
    }
    postEndingStepCleared();
    QString error;
    // The mark is written only after the check has passed. When writing it fails, the job ends as
    // a failure to put the database in place, not as damage.
    if (mb::markChecked(path, &error)) {
        removeSettings({"mb/damagedHere"});
        sayFinished(true, QString());
        return;
    }
    qWarning().noquote() << QStringLiteral("[mb] the adopted database passed its check but the mark was not written: ")
            + error;
    notePlaceFailure();
    sayFinished(false, tr("The album database could not be put in place (%1). Nothing was lost. Try again.").arg(error));
}

} // namespace velmora
