/*
 * Asks the album database once more about records that already have an identified release, and
 * replaces that release only when the new answer stands up to the old one. reIdentifyThread opens
 * a database connection of its own and passes it to reIdentifyRun, which reads the candidates,
 * puts each to the matcher, and drops answers that are uncertain, unchanged, refused or less well
 * supported. What remains is written in batches, each answer marked to be applied at once or not.
 * The folders reported back then go through the librarian's naming step, and the end of the run is
 * posted to the librarian's own thread.
 */
#include "librarian/askagain.h"

#include "common/loc.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "librarian/evidence.h"
#include "library/names/names.h"
#include "librarian/organiserun.h"
#include "librarian/proposals.h"
#include "library/scan/recordsinuse.h"
#include "library/pictures/coverpaths.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "records/matcher.h"
#include "records/mediumkind.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPair>
#include <QtSql/QSqlQuery>

#include <sys/stat.h>

namespace velmora {

namespace {

// Answers gathered before the loop calls write(). A failed write costs the current batch, not the
// ones saved before it.
constexpr int batchLimit = 25;

// One candidate with its present answer. recordsToAsk fills it by position, so the fields must
// keep the order of that list: two swapped strings would still compile.
struct ReidentifyRow
{
    QString dir;
    QString title;
    QString artist;
    QString cover;
    QString mbid;
    int trackCount = 0;
    mb::Durations durations;
    QString badge;
    // The stored reason for the present answer; evidenceRank reads its strength from the wording.
    QString why;
};

// Picks records with an accepted release, leaving out those for which the listener chose a
// version. A query that fails gives an empty list, so the run then asks nothing. The rows are all
// read into memory before the first write on the same connection.
QList<ReidentifyRow> recordsToAsk(QSqlDatabase &db)
{
    QList<ReidentifyRow> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!execLogged(q,
                    QStringLiteral("SELECT a.dir, a.title, a.artist, a.cover, e.mbid, a.track_count, a.tracklist, a.badge, "
                                   "e.mb_why FROM albums a JOIN enrich_album e ON e.dir = a.dir WHERE e.mb_status = "
                                   "'MB_OK' AND e.mbid IS NOT NULL AND NOT EXISTS (SELECT 1 FROM listener_version l "
                                   "WHERE l.dir = a.dir AND l.chosen_mbid IS NOT NULL)"),
                    "ask again: pick"))
        return rows;
    while (q.next())
        rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                     q.value(4).toString(), q.value(5).toInt(), tracklistDurations(q.value(6).toString()),
                     q.value(7).toString(), q.value(8).toString()});
    return rows;
}

// The file a path names now, so that a database swapped in under a run can be told from the one
// it opened; zeros when there is none.
QPair<quint64, quint64> fileIdentity(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {0, 0};
    // Both numbers are needed, because an inode number is unique only within its device.
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

// Expects the statement prepared with the folder first and the release second, since the values
// are bound by position.
bool refused(QSqlQuery &test, const QString &dir, const QString &mbid)
{
    test.addBindValue(dir);
    test.addBindValue(mbid);
    // A test that does not run counts as no refusal: the write's own condition still guards.
    const bool found = test.exec() && test.next();
    // Ends the read before the statement is used for the next row, so it doesn't stay open across
    // a write.
    test.finish();
    return found;
}

} // namespace

// Turns a reason's wording into a strength, higher being stronger: a barcode gives 4, equal
// lengths give 2, and unknown or empty text gives 1. The matcher's phrases must stay in step with
// these tests, or a reason silently falls to 1.
int evidenceRank(const QString &why)
{
    if (why.startsWith(QLatin1String("confirmed by you")))
        return 6;
    if (why.startsWith(QLatin1String("disc id")))
        return 5;
    if (why.startsWith(QLatin1String("barcode")) || why.startsWith(QLatin1String("catalogue number")))
        return 4;
    // Looks anywhere in the text, so it must come after the stronger openings: a disc id reason
    // that also mentions a set stays at 5.
    if (why.contains(QLatin1String(" in a set")) || why.startsWith(QLatin1String("the same edition as")))
        return 3;
    if (why.startsWith(QLatin1String("same lengths")))
        return 2;
    return 1;
}

// An empty cover gives false, so an answer for a record without a sleeve is marked to be applied.
bool sleeveFromCoversFolder(const QString &cover)
{
    if (cover.startsWith(QLatin1String("cache:")))
        return true;
    return cover.startsWith(QLatin1String("file:")) && toCoverRef(cover).startsWith(QLatin1String("cache:"));
}

// Returns the number of changes, including those saved before a failed write. The three result
// pointers may be null; they are left untouched on the early returns, and appliedDirs is added to,
// not replaced.
int reIdentifyRun(Librarian *librarian, QSqlDatabase &db, int *held, int *applied, QStringList *appliedDirs)
{
    Library *const library = &librarian->library();
    const QString path = currentRecordsPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        librarian->noteOrganise(Library::tr("The album database has not been downloaded yet."));
        return 0;
    }
    // Taken before the matcher opens the file, so a swap between the two steps also shows in the
    // comparison at the end.
    const QPair<quint64, quint64> opened = fileIdentity(path);
    mb::Matcher matcher(path);
    if (!matcher.isOpen()) {
        librarian->noteOrganise(Library::tr("The album database cannot be used: %1").arg(matcher.openError()));
        return 0;
    }
    chooseSpellingScripts(db, matcher);

    const QList<ReidentifyRow> rows = recordsToAsk(db);
    QSqlQuery refusal(db), propose(db), apply(db);
    refusal.prepare(QStringLiteral("SELECT 1 FROM enrich_refused WHERE dir=? AND mbid=?"));
    prepareProposeStatement(propose);
    prepareApplyStatement(apply);
    const qint64 madeAt = QDateTime::currentMSecsSinceEpoch();

    int changed = 0, appliedCount = 0, heldCount = 0, meanwhile = 0;
    int keptStronger = 0, keptFit = 0;
    QStringList dirs;
    QList<AskAgainAnswer> batch;
    bool failed = false;
    const auto write = [&]() {
        // Read before the call, so that the warning counts earlier batches only.
        const int before = changed;
        if (applyOrPropose(*library, batch, db, apply, propose, madeAt, &appliedCount, &heldCount, &changed, &meanwhile,
                           &dirs))
            return true;
        qWarning().noquote() << QStringLiteral("[identify] asked again: a write failed — that batch was not saved, %1 "
                                               "changes saved before it, the rest asked again next time")
                                    .arg(before);
        return false;
    };

    for (const ReidentifyRow &row : rows) {
        // Only the library's end stops asking; the listener's stop leaves this run alone.
        if (library->closing())
            break;
        const int kind = mb::mediumKindOfBadge(row.badge);
        const QString full = loc::fullStrict(row.dir);
        const mb::Match match = matcher.identify(full, row.title, row.artist, row.trackCount,
                                                 librarian::folderBarcode(row.dir),
                                                 librarian::folderCatalogueNumber(row.dir),
                                                 librarian::folderDiscId(row.dir), row.durations, kind);
        if (match.certainty != 2 || match.mbid.isEmpty() || match.mbid == row.mbid)
            continue;
        if (refused(refusal, row.dir, match.mbid))
            continue;
        const int oldRank = evidenceRank(row.why);
        const int newRank = evidenceRank(match.reason);
        // A confirmation holds only while its release is still listed.
        const bool oldStands = oldRank != 6 || matcher.editionByMbid(row.mbid).found;
        // A disc id (5) is kept against a barcode (4). A confirmation (6) whose release is no
        // longer listed is not kept, and the new answer goes on to the batch.
        if (oldRank > newRank && oldStands) {
            ++keptStronger;
            continue;
        }
        // Only a tie is settled by how well each edition fits the folder. If the present release
        // has no valid fit, the new one passes.
        if (oldRank == newRank) {
            const mb::EditionFit now = matcher.editionFit(row.mbid, full, row.trackCount, row.durations, kind);
            const mb::EditionFit offered = matcher.editionFit(match.mbid, full, row.trackCount, row.durations, kind);
            if (now.valid && !offered.clearlyBetterThan(now)) {
                ++keptFit;
                continue;
            }
        }
        AskAgainAnswer answer;
        answer.dir = row.dir;
        answer.mbid = match.mbid;
        answer.wasMbid = row.mbid;
        answer.why = match.reason;
        answer.artist = match.artist;
        answer.title = match.title;
        answer.date = match.year;
        answer.apply = !sleeveFromCoversFolder(row.cover);
        batch << answer;
        if (batch.size() >= batchLimit && !write()) {
            failed = true;
            break;
        }
    }
    // Writes the last, partly filled batch, also when the library's closing ended the loop; after
    // a failure nothing more is tried.
    if (!failed && !write())
        failed = true;
    // The open file keeps answering when a newer one takes its name, so every answer of the run
    // comes from one database; the next run asks the new one.
    if (fileIdentity(path) != opened)
        qWarning().noquote() << QStringLiteral("[identify] asked again: the album database was replaced during the run — "
                                               "these answers come from the one the run began with; the next time asks "
                                               "the new one");
    qInfo().noquote() << QStringLiteral("[identify] asked again: %1 kept because their answer rests on stronger evidence, "
                                        "%2 kept because the other edition fits no better, %3 left because the record "
                                        "changed meanwhile")
                             .arg(keptStronger)
                             .arg(keptFit)
                             .arg(meanwhile);
    if (held)
        *held = heldCount;
    if (applied)
        *applied = appliedCount;
    if (appliedDirs)
        *appliedDirs << dirs;
    return changed;
}

// Body of a worker thread. The connection is made and used here because a QSqlDatabase may be used
// only in the thread that created it.
void reIdentifyThread(Librarian *librarian, const QString &albumDbPath)
{
    Library *const library = &librarian->library();
    // An alternate signal stack belongs to a single thread, so this one needs its own.
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    const QString connection = QStringLiteral("velmora_reidentify");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            int held = 0, applied = 0;
            QStringList changedDirs;
            const int changed = reIdentifyRun(librarian, db, &held, &applied, &changedDirs);
            qInfo().noquote() << QStringLiteral("[identify] asked again: %1 answers changed — %2 applied (nothing was on "
                                                "screen to lose), %3 held as questions")
                                     .arg(changed)
                                     .arg(applied)
                                     .arg(held);
            if (!changedDirs.isEmpty()) {
                // The run's matcher ended with reIdentifyRun, so another is opened here, on the
                // path the caller gave.
                mb::Matcher matcher(albumDbPath);
                if (matcher.isOpen())
                    librarian->stepNames(db, matcher, changedDirs);
            }
            db.close();
        }
    }
    // Must follow the inner block: removing a connection while a QSqlDatabase or query still
    // refers to it leaves them unusable.
    QSqlDatabase::removeDatabase(connection);
    // Reached even when the database did not open, so the librarian hears of the end either way.
    QMetaObject::invokeMethod(librarian, [librarian]() { librarian->reIdentifyFinished(); }, Qt::QueuedConnection);
}

} // namespace velmora
