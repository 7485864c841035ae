// --reidtest: asks the album database again about every identified record on a private copy of the
// library database and prints what would change; the live library is never written.
#include "selftest.h"

#include "common/sqliteopen.h"
#include "librarian/librarian.h"
#include "librarian/askagain.h"
#include "library/schema/dbutil.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora::selftest {

int runReIdTest(const Context &context)
{
    // The run below needs the library to reach its Librarian, so without one nothing is copied.
    if (!context.library)
        return cannotRun;
    const QString copy = QDir::tempPath() + QStringLiteral("/velmora-reidtest.db");
    // QFile::copy() does not overwrite, so a copy left by an earlier run has to go first.
    QFile::remove(copy);
    // The main file takes everything the write-ahead log holds before it is copied.
    const QString checkpoint = QStringLiteral("devcopy_ckpt");
    {
        // The block ends the handle and the query before removeDatabase(), which needs both gone.
        QSqlDatabase live = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkpoint);
        live.setDatabaseName(libraryDbPath());
        if (openSqlite(live, 8000)) {
            QSqlQuery q(live);
            q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        live.close();
    }
    QSqlDatabase::removeDatabase(checkpoint);
    if (!QFile::copy(libraryDbPath(), copy)) {
        qWarning().noquote() << QStringLiteral("could not copy") << libraryDbPath();
        return cannotRun;
    }
    qInfo().noquote() << QStringLiteral("working on a copy: %1").arg(copy);

    const QString connection = QStringLiteral("reid");
    // Set inside the block instead of returning there, so a failed open also reaches close() and
    // removeDatabase() below.
    int status = passed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(copy);
        if (!db.open()) {
            qWarning().noquote() << QStringLiteral("could not open the copy");
            status = cannotRun;
        } else {
            QSqlQuery q(db);
            // Created on the copy when it is not there yet, since the listing below reads it. With
            // dir as the key, a folder has at most one open question.
            q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS enrich_proposal(dir TEXT PRIMARY KEY, mbid TEXT NOT NULL, "
                                  "was_mbid TEXT,artist TEXT, title TEXT, date TEXT, why TEXT, made_at INTEGER NOT NULL)"));
            // The key is the pair, so one folder can have several refused answers.
            q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS enrich_refused(dir TEXT, mbid TEXT, PRIMARY KEY(dir,mbid))"));
            int held = 0, applied = 0;
            // Works on db, the copy, and returns the number of changed answers; held and applied
            // are filled through the pointers.
            const int changed = reIdentifyRun(&Librarian::of(*context.library), db, &held, &applied);
            qInfo().noquote() << QStringLiteral("\n  %1 answers changed\n  %2 applied outright (no sleeve to lose)\n  %3 "
                                                "held as questions")
                                     .arg(changed)
                                     .arg(applied)
                                     .arg(held);
            qInfo().noquote() << QStringLiteral("\n  a few of the questions:");
            // The join leaves out a question whose folder has no row in albums, and at most twelve
            // are listed, ordered by the present artist. If the query fails, nothing is listed and
            // the status stays as it was.
            if (q.exec(QStringLiteral("SELECT a.artist, a.title, p.artist, p.title, p.date FROM enrich_proposal p JOIN "
                                      "albums a ON a.dir=p.dir ORDER BY a.artist LIMIT 12")))
                while (q.next())
                    qInfo().noquote() << QStringLiteral("    %1 — %2\n      would become  %3 — %4 (%5)")
                                             .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                  q.value(3).toString(), q.value(4).toString());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return status;
}

} // namespace velmora::selftest
