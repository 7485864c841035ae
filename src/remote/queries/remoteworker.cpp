/*
 * Routes a phone query to the member function that answers it, and opens the worker's database
 * connection and album-database reader on demand. query() looks the name up in a table, hands the
 * frame the connection, lets the guest gate refuse, and runs the branch with as much of the frame
 * prepared as its table row asks for. The branch answers through the frame, whose callback emits
 * reply; a check at the end answers for a branch that did not. Both the connection and the reader
 * are kept between queries.
 */
#include "remote/queries/remoteworker.h"

#include "common/sqliteopen.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "remote/queries/queryframe.h"
#include "remote/queries/querytimer.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <iterator>

namespace velmora {

namespace {

// Where a branch runs in the frame: before the connection is checked (it checks it itself),
// before paging is settled (it does not page), or after both.
enum class BranchStage { OwnConnection, Unpaged, Paged };

struct QueryBranch
{
    const char *name;
    BranchStage stage;
    void (RemoteWorker::*answer)(QueryFrame &);
};

} // namespace

RemoteWorker::RemoteWorker(Library *library, const QString &databasePath, const QString &connectionName)
    : m_library(library)
    , m_databasePath(databasePath)
    , m_connectionName(connectionName)
{
}

RemoteWorker::~RemoteWorker() = default;

mb::Matcher *RemoteWorker::matcher()
{
    if (m_matcher)
        return m_matcher.get();
    const QString path = mb::currentDatabasePath();
    // The first call goes on even without a path or a file. Later calls stop here until the file
    // exists, which spares building a reader that cannot open. A file that exists but does not
    // open is tried again on every call.
    if (m_matcherTried && (path.isEmpty() || !QFileInfo::exists(path)))
        return nullptr;
    m_matcherTried = true;
    auto reader = std::make_unique<mb::Matcher>(path);
    // A reader that did not open is discarded, so m_matcher is either null or a reader that was
    // open when it was stored.
    if (!reader->isOpen())
        return nullptr;
    m_matcher = std::move(reader);
    return m_matcher.get();
}

QSqlDatabase RemoteWorker::connection()
{
    if (QSqlDatabase::contains(m_connectionName)) {
        // The false argument keeps database() from opening the connection by itself; a closed one
        // is opened explicitly below.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (!db.isOpen())
            db.open();
        return db;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(m_databasePath);
    // This also opens the file, with a lock wait of up to 8000 ms. On failure the closed handle is
    // still returned, so callers must check isOpen() themselves.
    tuneConnection(db, 8000);
    // The wall's orders read columns stored after each album's track list; pages mapped from the
    // file cost far less to walk than pages copied into the cache one read at a time.
    if (db.isOpen())
        mapForReading(db);
    return db;
}

void RemoteWorker::query(quint64 sid, const QJsonObject &m)
{
    // Every name gets its branch here; each answers through the frame exactly once. The names are
    // compared exactly, so "Tracks" is no query.
    static const QueryBranch branches[] = {
        {"albums", BranchStage::Paged, &RemoteWorker::answerAlbums},
        {"artists", BranchStage::Paged, &RemoteWorker::answerArtists},
        {"crate", BranchStage::Unpaged, &RemoteWorker::answerCrate},
        {"crates", BranchStage::Unpaged, &RemoteWorker::answerCrates},
        {"credits", BranchStage::Unpaged, &RemoteWorker::answerCredits},
        {"personAlbums", BranchStage::Unpaged, &RemoteWorker::answerPersonAlbums},
        {"versions", BranchStage::Unpaged, &RemoteWorker::answerVersions},
        {"alignVersion", BranchStage::Unpaged, &RemoteWorker::answerAlignVersion},
        {"work", BranchStage::Unpaged, &RemoteWorker::answerWork},
        {"related", BranchStage::Unpaged, &RemoteWorker::answerRelated},
        {"composerWorks", BranchStage::Unpaged, &RemoteWorker::answerComposerWorks},
        {"worksPerformances", BranchStage::Unpaged, &RemoteWorker::answerWorksPerformances},
        {"albumWorks", BranchStage::Unpaged, &RemoteWorker::answerAlbumWorks},
        {"workAlbums", BranchStage::Unpaged, &RemoteWorker::answerWorkAlbums},
        {"performances", BranchStage::Unpaged, &RemoteWorker::answerPerformances},
        {"find", BranchStage::Paged, &RemoteWorker::answerFind},
        {"search", BranchStage::Paged, &RemoteWorker::answerSearch},
        {"tracks", BranchStage::OwnConnection, &RemoteWorker::answerTracks},
        {"genres", BranchStage::Unpaged, &RemoteWorker::answerGenres},
    };

    QueryFrame frame(m, [this, sid](const QJsonObject &answer) { Q_EMIT reply(sid, answer); });
    {
        // Declared after the frame and inside its own block, so the time covers the connection,
        // the gate and the branch, and a refused request is timed too.
        const QueryTimer timer(frame.name());
        const QueryBranch *branch = nullptr;
        for (const QueryBranch &b : branches) {
            if (frame.name() == QLatin1String(b.name)) {
                branch = &b;
                break;
            }
        }
        // The gate stands before every kind of branch, OwnConnection included. Its return also
        // passes over the unanswered check at the end, so a refusal has to carry its own answer.
        frame.useConnection(connection());
        if (frame.refusedByGuestGate())
            return;
        if (branch && branch->stage == BranchStage::OwnConnection) {
            (this->*branch->answer)(frame);
        } else if (!frame.db().isOpen()) {
            frame.queryError(QStringLiteral("bad-request"), QStringLiteral("library db not open"));
        } else {
            // An unknown name gets this far as well and is refused only below, so with a closed
            // database it is answered "library db not open" and not "unknown query".
            frame.buildSearchCondition();
            if (branch && branch->stage == BranchStage::Paged)
                frame.settlePaging();
            if (branch)
                (this->*branch->answer)(frame);
            else
                frame.queryError(QStringLiteral("bad-request"), QStringLiteral("unknown query '%1'").arg(frame.name()));
        }
        if (!frame.answered()) {
            // A branch that forgot to answer would leave the phone's count in flight up for good.
            qWarning().noquote() << QStringLiteral("remote: the phone's '%1' ended without an answer").arg(frame.name().left(24));
            frame.queryError(QStringLiteral("bad-request"), QStringLiteral("that request could not be answered"));
        }
    }
}

void tuneConnection(QSqlDatabase &db, int busyMs)
{
    // Without an open database no setting is tried; the caller learns of the failure from
    // isOpen(), as nothing is returned.
    if (!db.open()) {
        qWarning().noquote() << QStringLiteral("[db] could not open %1 (%2): %3")
                                    .arg(db.connectionName(), db.databaseName(), db.lastError().text().trimmed());
        return;
    }
    // SQLite reads a negative cache_size as KiB, so -8192 is 8 MiB; the journal limit is in bytes,
    // and 67108864 is 64 MiB.
    const struct
    {
        const char *name;
        QString sql;
    } pragmas[] = {
        {"busy_timeout", QStringLiteral("PRAGMA busy_timeout=%1").arg(busyMs)},
        {"temp_store", QStringLiteral("PRAGMA temp_store=MEMORY")},
        {"cache_size", QStringLiteral("PRAGMA cache_size=-%1").arg(8192)},
        {"journal_size_limit", QStringLiteral("PRAGMA journal_size_limit=%1").arg(67108864)},
    };
    for (const auto &p : pragmas) {
        QSqlQuery q(db);
        if (!q.exec(p.sql))
            qWarning().noquote() << QStringLiteral("[db] %1 failed: %2").arg(QLatin1String(p.name), q.lastError().text().trimmed());
    }
}

void logWorkerWait(const QString &name, const QElapsedTimer &timer)
{
    const qint64 waited = timer.elapsed();
    // elapsed() gives whole milliseconds, so the first wait logged is 150.
    if (waited > 149)
        qInfo().noquote() << QStringLiteral("[rq] the phone's '%1' waited %2 ms for the worker").arg(name).arg(waited);
}

} // namespace velmora
