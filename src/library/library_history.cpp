// The Library's side of the listening history, thin calls into ListeningHistory; and the mixtape
// switch.
#include "library.h"

#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "listeninghistory.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlQuery>

namespace {
const QString guiConnection = QStringLiteral("velmora");
}

void Library::notePlayed(const QString &artist, const QString &genre, const QString &dir) { m_history->notePlayed(artist, genre, dir); }
bool Library::artistRecent(const QString &name, int days) const { return m_history->artistRecent(name, days); }
bool Library::genreRecent(const QString &name, int days) const { return m_history->genreRecent(name, days); }
int Library::historyTick() const { return m_history->tick(); }
QHash<QString, qint64> Library::loadArtistRecency() { return velmora::ListeningHistory::loadArtistRecency(); }

bool Library::setMixtape(const QString &dir, bool isMixtape)
{
    using namespace velmora;
    const QString words = isMixtape ? tr("«This is a mixtape»") : tr("«This is a record»");
    if (!dbUsable()) {
        warnNotSaved(words);
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    SqlTransaction tx(db, "setMixtape");
    bool ok = tx.begin();
    if (ok) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,mixtape,updated_at) VALUES(?,-1,?,?) ON CONFLICT(dir,track_index) "
                                 "DO UPDATE SET mixtape=excluded.mixtape, updated_at=excluded.updated_at"));
        q.addBindValue(dir);
        q.addBindValue(isMixtape ? 1 : 0);
        q.addBindValue(QDateTime::currentSecsSinceEpoch());
        ok = execLogged(q, "setMixtape: overrides");
    }
    if (ok) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE albums SET mtime=0 WHERE dir=?"));
        q.addBindValue(dir);
        ok = execLogged(q, "setMixtape: touch");
    }
    if (ok)
        ok = tx.commit();
    if (!ok) {
        warnNotSaved(words);
        return false;
    }
    incrementalScan();
    return true;
}

bool Library::isMixtape(const QString &dir) const
{
    QElapsedTimer hold;
    hold.start();
    bool answer = false;
    if (dbUsable()) {
        QSqlQuery q(QSqlDatabase::database(guiConnection, false));
        q.prepare(QStringLiteral("SELECT coalesce(mixtape,0) FROM albums WHERE dir=?"));
        q.addBindValue(dir);
        answer = q.exec() && q.next() && q.value(0).toInt() == 1;
    }
    if (hold.elapsed() >= 30)
        qInfo().noquote() << QStringLiteral("[ui] %1 held the window for %2 ms").arg(QStringLiteral("isMixtape")).arg(hold.elapsed());
    return answer;
}
