#include "queryrig.h"

#include "remote/queries/remoteworker.h"
#include "remote/queries/sharehooks.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace velmora::test {

namespace {
std::atomic<int> rigCount{0};
}

QueryRig::QueryRig(Library *library, const QString &databasePath)
{
    m_worker = new RemoteWorker(library, databasePath, QStringLiteral("velmora_remote_rig%1").arg(++rigCount));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // With the rig as context object, replies emitted on the worker's thread are queued to the
    // rig's thread, so m_answers needs no lock.
    connect(m_worker, &RemoteWorker::reply, this,
            [this](quint64 sid, const QJsonObject &msg) { m_answers.append({sid, msg}); });
    m_thread.start();
}

QueryRig::~QueryRig()
{
    // The thread has to have stopped before its QThread member is destroyed.
    m_thread.quit();
    m_thread.wait();
}

void QueryRig::post(const QJsonObject &message, quint64 sid)
{
    m_answers.clear();
    RemoteWorker *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker, sid, message] { worker->query(sid, message); }, Qt::QueuedConnection);
    // The worker serves its calls in order: once this one has run, the query has ended and every
    // answer it sent is posted to this thread.
    QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
    // Delivers just the rig's own queued replies, without turning a whole event loop.
    QCoreApplication::sendPostedEvents(this);
}

QJsonObject QueryRig::ask(const QJsonObject &message)
{
    post(message);
    return m_answers.size() == 1 ? m_answers.first().second : QJsonObject();
}

QString standInToken(const QString &share, const QString &dir)
{
    return QString::fromLatin1(QCryptographicHash::hash((share + QLatin1Char('|') + dir).toUtf8(), QCryptographicHash::Md5).toHex());
}

bool looksLikeToken(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    return hex.match(text).hasMatch();
}

void installShareStandIns()
{
    ShareStoreHooks h;
    h.isLive = [](QSqlDatabase &, const QString &id) {
        return id == QLatin1String("whole") || id == QLatin1String("some") || id == QLatin1String("leaky");
    };
    // Each clause starts with AND, so it fits only behind an existing condition, and :share is
    // left for the query's owner to bind.
    h.scopeClause = [](QSqlDatabase &, const QString &id) {
        if (id == QLatin1String("whole"))
            return QString();
        if (id == QLatin1String("leaky"))
            return QStringLiteral(" AND albums.id > 0");
        return QStringLiteral(" AND albums.id IN (SELECT album_id FROM share_album WHERE share_id=:share)");
    };
    h.albumToken = [](QSqlDatabase &db, const QString &id, const QString &dir) {
        QSqlQuery q(db);
        // The id is bound twice, for the 'whole' test and for share_id. "leaky" therefore gets
        // tokens only for albums listed in share_album, although its clause lets other albums
        // through.
        q.prepare(QStringLiteral("SELECT 1 FROM albums WHERE dir=? AND (?='whole' OR id IN (SELECT album_id FROM "
                                 "share_album WHERE share_id=?))"));
        q.addBindValue(dir);
        q.addBindValue(id);
        q.addBindValue(id);
        return q.exec() && q.next() ? standInToken(id, dir) : QString();
    };
    h.albumDir = [](QSqlDatabase &db, const QString &id, const QString &token) {
        QSqlQuery q(db);
        // A hash cannot be turned back into a folder, so each folder in the share is hashed and
        // compared.
        q.prepare(QStringLiteral("SELECT dir FROM albums WHERE ?='whole' OR id IN (SELECT album_id FROM share_album "
                                 "WHERE share_id=?)"));
        q.addBindValue(id);
        q.addBindValue(id);
        if (q.exec()) {
            while (q.next()) {
                if (standInToken(id, q.value(0).toString()) == token)
                    return q.value(0).toString();
            }
        }
        return QString();
    };
    setShareStoreHooks(h);
}

void installGuestStandIns(bool radio)
{
    installShareStandIns();
    ShareStoreHooks hooks = shareStoreHooks();
    hooks.isGuest = [](QSqlDatabase &, const QString &, const QString &) { return true; };
    hooks.guestMayUseRadio = [radio](QSqlDatabase &, const QString &, const QString &) { return radio; };
    setShareStoreHooks(hooks);
}

} // namespace velmora::test
