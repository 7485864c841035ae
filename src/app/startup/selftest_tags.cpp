// --tagtest: on the listener's own library, a correction of the first album's tags and of one
// track title is written, survives a full look that re-reads every tag from disk, and goes away
// again, leaving the row as the files describe it.
#include "app/startup/selftest.h"
#include "library/library.h"

#include <QtCore/QDebug>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::selftest {

namespace {

// The corrected texts must differ from the tags of the album under test. If they were equal, the
// checks after the correction would pass even though nothing had been corrected.
const QString testTitle = QStringLiteral("Zqxv Corrected Album");
const QString testArtist = QStringLiteral("Zqxv Corrected Artist");
const QString testGenre = QStringLiteral("Zqxv Genre");
const QString testTrack = QStringLiteral("Zqxv Corrected Track");
// plantWitness() splices this text into its SQL between single quotes, so it must not contain one.
const QString witness = QStringLiteral("ZZ-WITNESS");

// Title, artist, genre and search text of the album's row; empty when there is none.
QStringList albumRow(const QSqlDatabase &db, const QString &dir)
{
    // The column order is the list order: 0 title, 1 artist, 2 genre, 3 search. A missing album
    // and a failed query both give the empty list, so callers test for size 4 before they index
    // with at().
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT title,artist,genre,search FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return {};
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

// A badge no look would write: when it is gone, the look rewrote the row.
void plantWitness(const QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE albums SET badge='%1' WHERE dir=?").arg(witness));
    q.addBindValue(dir);
    q.exec();
}

// The row has to be there: a failed query or an album gone from the table gives false, so a look
// that dropped the row does not count as one that rewrote it.
bool witnessCleared(const QSqlDatabase &db, const QString &dir)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT badge FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    return q.exec() && q.next() && q.value(0).toString() != witness;
}

// True when the look ended, false when 300 s passed first.
bool waitForScanEnd(Library *library)
{
    // Call this right after rescan(), with no event loop run in between. It listens only from the
    // connect below, so an end signalled earlier is missed and, with no later one, the wait lasts
    // the full 300 s.
    QEventLoop loop;
    bool ended = false;
    QObject::connect(library, &Library::scanningChanged, &loop, [&]() {
        if (library->scanning())
            return;
        // The library also ends its count of owed work with this signal, and a look asked for
        // meanwhile starts right after it: only an end that no such look follows is the end.
        QTimer::singleShot(0, &loop, [&]() {
            if (!library->scanning()) {
                ended = true;
                loop.quit();
            }
        });
    });
    // Running out of time quits the loop without touching ended, which is how the two ways out are
    // told apart. The loop is the timer's context, so after an early end nothing is left to fire.
    QTimer::singleShot(300000, Qt::CoarseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return ended;
}

// The search text is left out because it holds a folded form; searchShowsCorrection() looks at
// that column.
bool showsCorrection(const QStringList &row)
{
    return row.size() == 4 && row.at(0) == testTitle && row.at(1) == testArtist && row.at(2) == testGenre;
}

// The title is folded the same way before it is looked for, and contains() lets the column hold
// other text beside it.
bool searchShowsCorrection(const QStringList &row)
{
    return row.size() == 4 && row.at(3).contains(Library::fold(testTitle));
}

// Asks the library rather than the table, so it sees the track list as callers of tracksFor() get
// it. The first entry is the track that runTagTest() corrects with index 0.
bool firstTrackCorrected(Library *library, const QString &dir)
{
    const QVariantList tracks = library->tracksFor(dir);
    return !tracks.isEmpty() && tracks.constFirst().toMap().value(QStringLiteral("title")).toString() == testTrack;
}

// Sets *removed only on success and *error only on failure. Finding no rows is a success with 0,
// which is how the first call tells a clean start from a leftover. The statement names only
// overrides, so the callers follow it with rescan() to bring the albums row back to the files'
// tags.
bool removeCorrections(const QSqlDatabase &db, const QString &dir, int *removed, QString *error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM overrides WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    *removed = q.numRowsAffected();
    return true;
}

// Prints either outcome and only counts a failure; it never ends the run.
void pass(int &failures, const QString &name, bool ok)
{
    if (!ok)
        ++failures;
    qInfo().noquote() << (ok ? QStringLiteral("  PASS  ") : QStringLiteral("  FAIL  ")) + QLatin1Char(' ') + name;
}

} // namespace

// Returns early only before a correction is written. From then on each failure is just counted, so
// the run still reaches the step that takes the corrections out of the listener's library.
int runTagTest(const Context &context)
{
    Library *library = context.library;
    // Shares the connection already registered under this name. The true opens it if it is closed,
    // and it is left open at the end.
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), true);
    if (!library || !db.isOpen()) {
        qWarning().noquote() << QStringLiteral("tagtest: db not open");
        return cannotRun;
    }
    QString dir;
    {
        // The block destroys the query, and with it the unfinished SELECT, before the writes
        // below. Taking the lowest id makes a later run pick the same album while it is still
        // listed, and so find what a broken-off run left on it.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir FROM albums ORDER BY id LIMIT 1")) && q.next())
            dir = q.value(0).toString();
    }
    if (dir.isEmpty()) {
        qWarning().noquote() << QStringLiteral("tagtest: library is empty");
        return cannotRun;
    }

    int removed = 0;
    QString error;
    // Leftovers must go, and a look must rewrite the row, before the starting state is read below.
    // Otherwise the old correction would be taken for the file's own tags, and the last check
    // would compare with the wrong texts.
    if (removeCorrections(db, dir, &removed, &error) && removed > 0) {
        qInfo().noquote() << QStringLiteral("(clearing a leftover correction from an earlier run)");
        library->rescan();
        (void)waitForScanEnd(library);
    }
    const QStringList first = albumRow(db, dir);
    qInfo().noquote() << QStringLiteral("album:") << dir;
    qInfo().noquote() << QStringLiteral("before:") << first.value(0) << QStringLiteral("/") << first.value(1)
                      << QStringLiteral("/") << first.value(2);

    int failures = 0;
    // Both setters report success with an empty string; anything else counts as a failure.
    pass(failures, QStringLiteral("setAlbumTags reports success"),
         library->setAlbumTags(dir, testTitle, testArtist, testGenre).isEmpty());
    QStringList row = albumRow(db, dir);
    pass(failures, QStringLiteral("album row shows the correction"), showsCorrection(row));
    pass(failures, QStringLiteral("search column was re-folded to the corrected text"), searchShowsCorrection(row));
    pass(failures, QStringLiteral("setTrackTitle reports success"), library->setTrackTitle(dir, 0, testTrack).isEmpty());
    pass(failures, QStringLiteral("tracklist shows the corrected track title"), firstTrackCorrected(library, dir));

    qInfo().noquote() << QStringLiteral("-- forcing a FULL rescan (re-reads every tag from disk) --");
    // Planted before rescan(), because a witness written later could land after the look had
    // already rewritten the row, and stay. Without one, a look that skipped this album would leave
    // the corrected texts in place and the SURVIVED checks would prove nothing.
    plantWitness(db, dir);
    library->rescan();
    pass(failures, QStringLiteral("the rescan actually finished"), waitForScanEnd(library));
    pass(failures, QStringLiteral("the album row really was re-read from disk (witness cleared)"), witnessCleared(db, dir));
    row = albumRow(db, dir);
    pass(failures, QStringLiteral("album correction SURVIVED the full rescan"), showsCorrection(row));
    pass(failures, QStringLiteral("search column still describes the corrected text"), searchShowsCorrection(row));
    pass(failures, QStringLiteral("track correction SURVIVED the full rescan"), firstTrackCorrected(library, dir));

    const bool cleaned = removeCorrections(db, dir, &removed, &error);
    pass(failures, QStringLiteral("test corrections were removed"), cleaned);
    if (!cleaned)
        qWarning().noquote() << QStringLiteral("   ") << error;
    // The first look has wiped the witness, so the second needs a new one to prove that it rewrote
    // the row too.
    plantWitness(db, dir);
    library->rescan();
    pass(failures, QStringLiteral("the cleanup rescan actually finished"), waitForScanEnd(library));
    pass(failures, QStringLiteral("the album row really was re-read again (witness cleared)"), witnessCleared(db, dir));
    row = albumRow(db, dir);
    // Both sizes are tested because mid(0, 3) of two empty lists would compare equal and pass for
    // an album that is gone. The search text is not compared.
    pass(failures, QStringLiteral("removing the correction restores the file's own tags"),
         row.size() == 4 && first.size() == 4 && row.mid(0, 3) == first.mid(0, 3));

    qInfo().noquote() << (failures == 0 ? QStringLiteral("tagtest: ALL PASSED") : QStringLiteral("tagtest: FAILURES"));
    return failures == 0 ? passed : failed;
}

} // namespace velmora::selftest
