// The listening history (when each artist and genre was last heard) and the mixtape switch.
#include "library.h"

#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "searchfold.h"
#include "library/schema/sqltransaction.h"

#include "common/settings.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>

namespace {

const QString guiConnection = QStringLiteral("velmora");

QString compactJson(const QHash<QString, qint64> &table)
{
    QJsonObject o;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        o.insert(it.key(), double(it.value()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject storedObject(const char *key)
{
    const QString text = velmora::Settings().value(QLatin1String(key)).toString();
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

bool within(const QHash<QString, qint64> &table, const QString &key, int days)
{
    const qint64 at = table.value(key, 0);
    if (at < 1)
        return false;
    return QDateTime::currentMSecsSinceEpoch() - at <= qint64(days) * 86400000LL;
}

} // namespace

void Library::notePlayed(const QString &artist, const QString &genre, const QString &dir)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString a = velmora::sortKey(artist);
    if (!a.isEmpty())
        m_artistHistory.insert(a, now);
    if (!dir.isEmpty() && dbUsable()) {
        QSqlQuery q(QSqlDatabase::database(guiConnection, false));
        q.prepare(QStringLiteral("SELECT coalesce(artist_search,'') FROM albums WHERE dir=?"));
        q.addBindValue(velmora::loc::key(dir));
        if (q.exec() && q.next()) {
            const QString albumArtist = q.value(0).toString();
            if (!albumArtist.isEmpty() && albumArtist != a)
                m_artistHistory.insert(albumArtist, now);
        }
    }
    if (!genre.isEmpty())
        m_genreHistory.insert(genre, now);
    m_recencyTimer->start();
    ++m_historyTick;
    Q_EMIT recencyChanged();
}

bool Library::artistRecent(const QString &name, int days) const
{
    return within(m_artistHistory, velmora::sortKey(name), days);
}

bool Library::genreRecent(const QString &name, int days) const
{
    return within(m_genreHistory, name, days);
}

void Library::saveRecency()
{
    velmora::Settings s;
    s.setValue(QStringLiteral("history/artists"), compactJson(m_artistHistory));
    s.setValue(QStringLiteral("history/genres"), compactJson(m_genreHistory));
}

QHash<QString, qint64> Library::loadArtistRecency()
{
    QHash<QString, qint64> out;
    const QJsonObject o = storedObject("history/artists");
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        const QString key = velmora::sortKey(it.key());
        if (key.isEmpty())
            continue;
        const qint64 at = qint64(it.value().toDouble());
        if (at > out.value(key, 0))
            out.insert(key, at);
    }
    return out;
}

void Library::loadRecency()
{
    m_artistHistory = loadArtistRecency();
    m_genreHistory.clear();
    const QJsonObject o = storedObject("history/genres");
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        m_genreHistory.insert(it.key(), qint64(it.value().toDouble()));
}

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
