// The listener's shelf threshold and the shelves one record stands on.
#include "library.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/queries/genrerows.h"
#include "library/scan/genrenames.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "library/listener/uiholdtimer.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtSql/QSqlQuery>

#include <algorithm>

using namespace velmora;

namespace {

// Keeps a number from 0 to 100 under genreMinShare in the meta table, and lists the genres a
// record's folder is shelved under. Storing a new value announces it at once. If the wall's hidden
// copies are ready, a pool thread then recomputes them and announces the shelves a second time
// when it is done. The default here answers while the database is closed or holds no value.
constexpr int defaultMinShare = 30;

// On a pool thread with a connection of its own: the wall's hidden copies follow the threshold.
void refreshWallHidden(QPointer<Library> library)
{
    velmora::platform::ensureAltSignalStack();
    // Qt allows a connection to be used only from the thread that created it, so the thread id in
    // hex keeps the names of two pool threads apart.
    const QString name = QStringLiteral("velmora_wallhide_%1")
                             .arg(quintptr(QThread::currentThreadId()), 0, 16);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            SqlTransaction tx(db, "wall: refresh hidden");
            ok = tx.begin() && recomputeWallHidden(db) && tx.commit();
        }
        db.close();
    }
    // The block above ends first so that its handle is destroyed; Qt warns about a connection
    // still in use if one is removed while a handle remains.
    QSqlDatabase::removeDatabase(name);
    // Runs on the application's thread, where the QPointer shows whether the Library was destroyed
    // in the meantime.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [library, ok] {
            if (!library)
                return;
            if (!ok)
                qWarning().noquote() << "[wall] the shelf threshold changed but the wall could not follow — a few albums "
                                        "may be missing from, or doubled on, a shelf until it is changed again";
            Q_EMIT library->shelvesChanged();
        },
        Qt::QueuedConnection);
}

} // namespace

QString velmora::genreAliasOf(const QString &text)
{
    return scan::canonicalGenre(text);
}

int Library::genreMinShare() const
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen())
        return defaultMinShare;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='genreMinShare'")) && q.next())
        return q.value(0).toInt();
    return defaultMinShare;
}

void Library::setGenreMinShare(int value)
{
    const int c = std::clamp(value, 0, 100);
    // The clamped value is compared, so 130 counts as unchanged when 100 is stored: no write and
    // no signal.
    if (c == genreMinShare())
        return;
    const QString what = tr("the shelf threshold");
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    bool stored = false;
    if (db.isOpen()) {
        SqlTransaction tx(db, "setGenreMinShare");
        if (tx.begin()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('genreMinShare',?)"));
            q.addBindValue(QString::number(c));
            stored = execLogged(q, "setGenreMinShare: meta") && tx.commit();
        }
    }
    if (!stored) {
        warnNotSaved(what);
        // Sent although nothing was stored, so that whatever shows the value can read the old one
        // again.
        Q_EMIT genreMinShareChanged();
        return;
    }
    Q_EMIT genreMinShareChanged();
    Q_EMIT shelvesChanged();
    if (wallHiddenReady()) {
        QPointer<Library> self(this);
        (void)QtConcurrent::run([self] { refreshWallHidden(self); });
    }
}

// The join drops a shelf that has no matching album_genre row. Order is by top, then larger share,
// then name; a closed database, an empty dir or a failed query gives an empty list.
QStringList Library::genresOf(const QString &dir) const
{
    UiHoldTimer hold("genresOf");
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    QStringList shelves;
    if (!db.isOpen() || dir.isEmpty())
        return shelves;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT s.genre FROM album_shelf s JOIN album_genre g ON g.dir=s.dir AND g.genre=s.genre "
                             "WHERE s.dir=? ORDER BY g.top DESC, g.share DESC, s.genre"));
    q.addBindValue(dir);
    if (!q.exec())
        return shelves;
    while (q.next())
        shelves << q.value(0).toString();
    return shelves;
}

QStringList Library::shelvesShown(const QString &dir, const QString &fallback) const
{
    QStringList list = genresOf(dir);
    list.removeAll(QStringLiteral("Unspecified"));
    // The fallback counts only when no named shelf is left: " Jazz " gives "Jazz", while
    // "unspecified" in any letter case gives nothing.
    if (list.isEmpty()) {
        const QString t = fallback.trimmed();
        if (!t.isEmpty() && t.compare(QLatin1String("Unspecified"), Qt::CaseInsensitive) != 0)
            list << t;
    }
    return list;
}

QStringList Library::shelvesShown(const QString &dir) const
{
    return shelvesShown(dir, QString());
}
