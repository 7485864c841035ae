/*
 * Gets the album database ready for looking records up, and takes a damaged one out of use.
 * ensureMatcherIndexes goes through the indexes in a fixed order (lookup, search by name,
 * non-Latin names, word bag, lengths, box sets) and builds those the reader reports as not ready,
 * as long as no stop was asked for. A build that fails with an error text is passed to
 * stopUsingDamagedDatabase, which tells damage, where the run ends, from an ordinary failure. The
 * return value says whether the run may go on with this reader, and identifyAllowed says
 * separately whether records may be looked up in it.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/organisecontrol.h"
#include "records/albumdbchecks.h"
#include "records/currentdatabase.h"
#include "records/derivedindexes.h"
#include "records/matcher.h"
#include "records/recordsfiles.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>

using velmora::mb::IndexState;

// Returns true when the damage is confirmed and the caller must leave the database alone at once;
// the listener has then been told already. On false nothing was said or changed, and the caller
// reports the error in its own words. An error text that is not a known damage text, such as one
// about a full disk, is not believed either way: the file at path decides.
bool Librarian::stopUsingDamagedDatabase(const QString &path, const QString &error)
{
    // A failure on a damaged file is not a full disk: the file is looked at again and, when the
    // look agrees, the run stops using it and says so.
    velmora::mb::DatabaseFault fault;
    // Waiting for a check is not a finding about the file, so this text is answered before the
    // file is looked at.
    if (error == velmora::mb::awaitingCheckText())
        return false;
    if (velmora::mb::isDamagedDatabaseText(error)) {
        fault.why = error;
        fault.damaged = true;
    } else {
        fault = velmora::mb::albumDatabaseFault(path);
    }
    if (!fault.damaged)
        return false;
    qWarning().noquote() << QStringLiteral("[mb] the album database is damaged (%1) — it is not used again, and "
                                           "the next start sets it aside")
                                .arg(fault.why);
    const QString text = tr("The album database on this computer is damaged (%1). Your music and your library are "
                            "untouched. Velmora stops using it and gets a sound one; until then records are not looked up.")
                             .arg(fault.why);
    noteOrganise(text);
    setPrepProblem(text);
    // The path comes from the caller's reader, so the note names the file that failed whatever the
    // current path is by now.
    velmora::mb::noteDamagedCurrentDatabase(path);
    velmora::mb::forgetCurrentDatabasePath();
    const QString why = fault.why;
    // Queued, so the signal goes out from the thread this object lives in and not from the run's.
    // The reason is captured by value because fault is gone by the time the call is delivered.
    QMetaObject::invokeMethod(this, [this, why]() { Q_EMIT m_library.albumDatabaseDamaged(why); }, Qt::QueuedConnection);
    return true;
}

// False means the run must end: a stop with indexes still missing, a damaged file, or lookup
// indexes that cannot be had. True with *identifyAllowed false means that work which needs no
// looking up can carry on. Read the return value first, because the early false exits leave
// *identifyAllowed at the true it is given on entry. The pointer may be null.
bool Librarian::ensureMatcherIndexes(QSqlDatabase &db, velmora::mb::Matcher &reader, bool *identifyAllowed)
{
    Q_UNUSED(db)
    bool allowed = true;
    if (identifyAllowed)
        *identifyAllowed = true;
    // Cleared on entry so that a problem from an earlier pass does not outlive one that goes well;
    // the problem lambda sets it again where needed.
    setPrepProblem(QString());
    const auto problem = [this](const QString &text) {
        noteOrganise(text);
        setPrepProblem(text);
    };

    // When a stop is already in force nothing is built; the states are only read, to decide
    // whether the reader can be used as it is.
    if (m_library.librarianStopped()) {
        // lookupIndexesReady answers with a number where 0 means ready, unlike the other indexes,
        // which answer with an IndexState.
        if (reader.lookupIndexesReady() != 0 || reader.searchIndexState() != IndexState::Ready
            || reader.lengthsIndexState() != IndexState::Ready || reader.boxIndexState() != IndexState::Ready) {
            problem(tr("Paused. The album database is not ready yet, and getting it ready was stopped. Press the "
                       "button again when you want Velmora to carry on."));
            return false;
        }
        return true;
    }

    const auto damaged = [this, &reader](const QString &error) { return stopUsingDamagedDatabase(reader.path(), error); };

    // Handed to the builds that can be interrupted. It gives way to playback first and asks about
    // the stop afterwards, so a stop that arrives during the wait is seen at once. The branches
    // below read a build that returns false with an empty error as interrupted, not failed.
    const auto keepGoing = [this]() {
        m_library.yieldWhileListening();
        return !m_library.librarianStopped();
    };
    // The numbers are stored before the signal is queued, so whoever handles it reads values at
    // least as new as the ones that caused it.
    const auto progress = [this](qint64 done, qint64 total) {
        m_buildDone.exchange(done);
        m_buildTotal.exchange(total);
        QMetaObject::invokeMethod(this, [this]() { Q_EMIT m_library.buildProgressChanged(); }, Qt::QueuedConnection);
    };
    QElapsedTimer timer;

    if (reader.lookupIndexesReady() != 0) {
        timer.start();
        noteOrganise(tr("Getting the album database ready. The last part of it is worked out here rather than "
                        "downloaded, once."));
        // The indexes cannot stop half-way: the window asks before quitting while they are built.
        m_unstoppable.exchange(true);
        Q_EMIT m_library.unstoppableChanged();
        QString error;
        // This build takes no keepGoing and runs to its end. The unstoppable flag is lowered
        // before the result is looked at, so a failed build does not leave the window asking
        // before it quits.
        const bool built = reader.buildLookupIndexes(&error);
        m_unstoppable.exchange(false);
        Q_EMIT m_library.unstoppableChanged();
        if (!built) {
            qWarning().noquote() << QStringLiteral("[mb] the lookup indexes could not be built: %1").arg(error);
            // stopUsingDamagedDatabase has already set its own problem text, and the general one
            // below would replace it.
            if (damaged(error))
                return false;
            problem(tr("The album database could not be got ready (%1). Your records are safe and nothing was lost. "
                       "Velmora will try again next time it opens.").arg(error));
            return false;
        }
        QString reason;
        // A build that reports success is not taken at its word: the indexes are asked again, this
        // time with the reason. Nothing further down is tried without them, so a nonzero answer
        // ends the run.
        if (reader.lookupIndexesReady(&reason) != 0) {
            qWarning().noquote() << QStringLiteral("[mb] the lookup indexes were built and still are not usable: %1").arg(reason);
            problem(tr("The album database could not be got ready (%1). Your records are safe and nothing was lost. "
                       "Velmora will try again next time it opens.").arg(reason));
            return false;
        }
        noteOrganise(tr("Ready. %1.").arg(velmora::durationText(timer.elapsed())));
    }

    // The stop is asked about again before each of the remaining indexes, so one that comes during
    // a build also skips the builds after it. An index left unfinished here does not end the run;
    // its state is read again at the bottom.
    if (!m_library.librarianStopped() && reader.searchIndexState() != IndexState::Ready) {
        timer.start();
        noteOrganise(tr("Making the album database searchable by name, and it is worked out here rather than "
                        "downloaded, once."));
        QString error;
        // The order of the branches matters. Error texts are dealt with first, damage before the
        // rest. With an empty error, Partial means the build was interrupted and can resume; any
        // other state means it gave up without saying why, and hasTrigram then separates a failure
        // from a system that cannot search by name at all.
        if (reader.buildSearchIndex(keepGoing, progress, &error)) {
            noteOrganise(tr("That is ready. %1.").arg(velmora::durationText(timer.elapsed())));
        } else if (!error.isEmpty() && damaged(error)) {
            return false;
        } else if (!error.isEmpty()) {
            problem(tr("Records are not looked up yet: %1. Free some space and Velmora will do it next time it opens. "
                       "Artwork, genres and the rest carry on as usual.").arg(error));
        } else if (reader.searchIndexState() == IndexState::Partial) {
            noteOrganise(tr("That is not finished. It carries on where it stopped, next time."));
        } else if (reader.hasTrigram() && damaged(QString())) {
            return false;
        } else if (reader.hasTrigram()) {
            problem(tr("Records are not looked up yet: the album database could not be made searchable by name. "
                       "Velmora will try again next time it opens. Artwork, genres and the rest carry on as usual."));
        } else {
            // This case does not forbid looking up: the test at the bottom counts the name indexes
            // only where hasTrigram is true, so barcodes, disc ids and track lengths still work.
            problem(tr("Records cannot be looked up by name on this system. Those with a barcode, a disc id or "
                       "matching track lengths are still recognised."));
        }
    }

    // Unlike the others this index cannot resume, so an interrupted rewrite begins from nothing
    // next time. It also reports no progress, and it is skipped where trigram search is missing.
    if (!m_library.librarianStopped() && reader.hasTrigram() && !reader.nonLatinIndexCurrent()) {
        timer.start();
        noteOrganise(tr("Rewriting the album database's index of non-Latin names for this version of Velmora, once."));
        QString error;
        if (reader.buildNonLatinIndex(keepGoing, &error))
            noteOrganise(tr("That is ready. %1.").arg(velmora::durationText(timer.elapsed())));
        else if (!error.isEmpty() && damaged(error))
            return false;
        else if (!error.isEmpty())
            problem(tr("Records are not looked up yet: the index of non-Latin names could not be rewritten (%1). "
                       "Velmora will try again next time it opens.").arg(error));
        else
            noteOrganise(tr("That is not finished. It starts again next time."));
    }

    // The word bag guards against wrong answers and not merely slow ones, so this block clears
    // allowed itself in both branches that go on without it.
    if (!m_library.librarianStopped() && reader.wordBagState() != IndexState::Ready) {
        timer.start();
        noteOrganise(tr("Writing down the words in every record's songs, and it is worked out here rather than "
                        "downloaded, once."));
        QString error;
        const bool built = reader.buildWordBag(keepGoing, progress, &error);
        // Success needs both the build's answer and a Ready state. A build that returned true but
        // left the bag short of Ready, with no error, falls to the next branch and counts as
        // unfinished.
        if (built && reader.wordBagState() == IndexState::Ready) {
            // The stop is tested ahead of the error, so a text left behind by an interrupted build
            // is neither shown as a failure nor taken as a reason to inspect the file.
            noteOrganise(tr("That is written. %1.").arg(velmora::durationText(timer.elapsed())));
        } else if (m_library.librarianStopped() || error.isEmpty()) {
            noteOrganise(tr("That is not finished yet. It carries on where it stopped, next time. Artwork and genres "
                            "carry on as usual; only looking records up waits, because without it Velmora would "
                            "confidently name the wrong record."));
            allowed = false;
        } else if (damaged(error)) {
            return false;
        } else {
            qWarning().noquote() << QStringLiteral("[mb] the word bag could not be written: %1").arg(error);
            problem(tr("The words in each record's songs could not be written down (%1). Your music and your library "
                       "are untouched, and artwork, genres and the rest carry on as usual. But records are not looked "
                       "up until this works, because without it Velmora would confidently name the wrong record. The "
                       "usual cause is a full disk.").arg(error));
            allowed = false;
        }
    }

    // An ordinary failure here is only noted and sets no standing problem, yet looking up still
    // waits, because the lengths state is tested again below.
    if (!m_library.librarianStopped() && reader.lengthsIndexState() != IndexState::Ready) {
        timer.start();
        noteOrganise(tr("Writing down the shape of every record's lengths, once for this album database, so the "
                        "comparing stops opening thousands of them."));
        QString error;
        if (reader.buildLengthsIndex(keepGoing, progress, &error))
            noteOrganise(tr("That is written. %1.").arg(velmora::durationText(timer.elapsed())));
        else if (!error.isEmpty() && damaged(error))
            return false;
        else if (!error.isEmpty())
            noteOrganise(tr("That is not written: %1. Free some space and Velmora will do it next time it opens.").arg(error));
        else
            noteOrganise(tr("That is not finished. It carries on where it stopped, next time."));
    }

    // Handled like the lengths: damage ends the run, other outcomes are noted, and the final test
    // decides about looking up.
    if (!m_library.librarianStopped() && reader.boxIndexState() != IndexState::Ready) {
        timer.start();
        noteOrganise(tr("Working out which records are discs inside box sets, and the list is made once for this "
                        "album database, then never again."));
        QString error;
        if (reader.buildBoxSetIndex(keepGoing, progress, &error))
            noteOrganise(tr("The list is ready. %1.").arg(velmora::durationText(timer.elapsed())));
        else if (!error.isEmpty() && damaged(error))
            return false;
        else if (!error.isEmpty())
            noteOrganise(tr("That list is not made: %1. Free some space and Velmora will do it next time it opens.").arg(error));
        else
            noteOrganise(tr("That list is not finished. It carries on where it stopped."));
    }

    // Back to zero, so the numbers of the last build do not stay on show.
    m_buildDone.exchange(0);
    m_buildTotal.exchange(0);
    QMetaObject::invokeMethod(this, [this]() { Q_EMIT m_library.buildProgressChanged(); }, Qt::QueuedConnection);

    // The verdict comes from the states as they are now, not from which branch ran. For example, a
    // search index stopped halfway is Partial, so allowed becomes false although no problem was
    // set.
    if (reader.hasTrigram()
        && (reader.searchIndexState() != IndexState::Ready || !reader.nonLatinIndexCurrent()))
        allowed = false;
    if (reader.lengthsIndexState() != IndexState::Ready || reader.boxIndexState() != IndexState::Ready)
        allowed = false;
    if (identifyAllowed)
        *identifyAllowed = allowed;
    return true;
}
