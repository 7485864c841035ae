// --opaquetest: a share's album tokens lead back to their albums and a made-up one is refused.
// --sharewalk: a throw-away folder share over the given folders, walked as a guest would see it.
#include "selftest.h"

#include "library/schema/dbutil.h"
#include "share/sharestore.h"
#include "share/sharetree.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <memory>

namespace velmora::selftest {

namespace {

// No share issues it: a share's tokens are its own key's encryption of the program's tag.
const QString madeUpToken = QStringLiteral("0123456789abcdef0123456789abcdef");

QString verdict(bool good)
{
    return good ? QStringLiteral("  ok  ") : QStringLiteral(" FAIL ");
}

void closeConnection(const QString &name)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// At most five album folders: every album for a whole-library share, else the share's own,
// lowest album ids first.
QStringList albumsToTry(QSqlDatabase &db, const QString &shareId)
{
    QStringList dirs;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT a.dir FROM albums a WHERE (SELECT scope_kind FROM share WHERE id=:share)='library' "
                             "OR a.id IN (SELECT album_id FROM share_album WHERE share_id=:share) ORDER BY a.id LIMIT 5"));
    q.bindValue(QStringLiteral(":share"), shareId);
    if (q.exec()) {
        while (q.next())
            dirs << q.value(0).toString();
    }
    return dirs;
}

// The checks on an open connection; true when every one was good and at least one album was tried.
bool opaqueChecks(QSqlDatabase &db, const QString &shareId)
{
    const QStringList dirs = albumsToTry(db, shareId);
    int good = 0;
    for (const QString &dir : dirs) {
        const QString token = sharestore::albumToken(db, shareId, dir);
        const bool ok = !token.isEmpty() && sharestore::albumDirForToken(db, shareId, token) == dir;
        if (ok)
            ++good;
        if (token.isEmpty())
            qInfo().noquote() << verdict(ok);
        else
            qInfo().noquote() << verdict(ok) << token;
    }
    const bool refused = sharestore::albumDirForToken(db, shareId, madeUpToken).isEmpty();
    qInfo().noquote() << verdict(refused) << QStringLiteral("bogus id refused");
    qInfo().noquote() << QStringLiteral("%1/%2 round-trips").arg(good).arg(dirs.size());
    return !dirs.isEmpty() && refused && good == dirs.size();
}

// The walk's figures; false (with the warning written) when the share or the walk failed.
bool walkInto(QSqlDatabase &db, const QStringList &folders)
{
    sharestore::ensureSchema(db);
    QString error;
    const QString shareId = sharestore::createShare(db, QStringLiteral("δοκιμή"), folders, &error);
    if (shareId.isEmpty()) {
        qWarning().noquote() << QStringLiteral("δεν φτιάχτηκε μοίρασμα:") << error;
        return false;
    }
    QElapsedTimer timer;
    timer.start();
    const sharestore::NodeTreeSummary walk = sharestore::rebuildNodes(db, shareId);
    const qint64 ms = timer.elapsed();
    if (!walk.ok) {
        qWarning().noquote() << QStringLiteral("ο περίπατος απέτυχε:") << walk.error;
        return false;
    }
    qInfo().noquote() << QStringLiteral("ΜΟΙΡΑΣΜΑ: %1 αρχεία · %2 φάκελοι · %3  (%4 ms)")
                             .arg(walk.files)
                             .arg(walk.dirs)
                             .arg(walkSizeText(walk.bytes))
                             .arg(ms);
    qInfo().noquote() << QStringLiteral("τα δέκα μεγαλύτερα:");
    for (const QString &line : walk.largest)
        qInfo().noquote() << QStringLiteral("   ") << line;
    return true;
}

} // namespace

QString walkSizeText(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', unit == 0 ? 0 : 1).arg(QLatin1String(units[unit]));
}

int runOpaqueTest(const Context &context)
{
    const QString shareId = context.args.value(0);
    const QString name = QStringLiteral("opaquetest");
    bool good = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        if (!db.open()) {
            qWarning().noquote() << QStringLiteral("δεν άνοιξε η βάση");
        } else {
            good = opaqueChecks(db, shareId);
        }
    }
    closeConnection(name);
    return good ? passed : failed;
}

int runShareWalk(const Context &context)
{
    if (context.args.isEmpty()) {
        qWarning().noquote() << QStringLiteral("--sharewalk <φάκελος> [<φάκελος>…]");
        return cannotRun;
    }
    // A folder of our own (made owner-only, with a name nobody can guess) rather than a fixed name
    // in the shared temporary folder, where another account could have put a link; it goes, with
    // the database in it, however the walk ends.
    const std::unique_ptr<QTemporaryDir> folder = ownTemporaryFolder(QStringLiteral("velmora-sharewalk"));
    const bool ownFolder = folder != nullptr;
    const QString name = QStringLiteral("sharewalk");
    bool walked = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        if (ownFolder)
            db.setDatabaseName(folder->filePath(QStringLiteral("walk.db")));
        if (!ownFolder || !db.open())
            qWarning().noquote() << QStringLiteral("δεν άνοιξε η προσωρινή βάση");
        else
            walked = walkInto(db, context.args);
    }
    closeConnection(name);
    return walked ? passed : failed;
}

} // namespace velmora::selftest
