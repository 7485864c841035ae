// A logged-in phone's library questions: who answers each, how many may wait on the workers, and
// how the answers find their way back to the phone's socket.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "audio/filefacts.h"
#include "common/loc.h"
#include "library/library.h"
#include "remote/queries/playlistrows.h"
#include "remote/queries/queryframe.h"
#include "remote/queries/remoteworker.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/shareconnections.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtSql/QSqlDatabase>
#include <QtWebSockets/QWebSocket>

namespace velmora {

namespace {

// Sorts a phone's query by its name and sends the answer back to the right socket. File facts are
// read on the global thread pool, the names in this set go to a query worker, and the rest are
// answered on the spot or by another handler. Work that leaves the GUI thread carries the
// connection's sid instead of its socket, and m_sockets turns it back when the answer comes. A
// worker request is counted by admitWorkerRequest before it is queued, and deliverReply or
// deliverBinary gives the place back.
const QSet<QString> &workerQueries()
{
    static const QSet<QString> names = {
        QStringLiteral("tracks"),       QStringLiteral("genres"),        QStringLiteral("artists"),
        QStringLiteral("albums"),       QStringLiteral("search"),        QStringLiteral("find"),
        QStringLiteral("versions"),     QStringLiteral("alignVersion"),  QStringLiteral("crate"),
        QStringLiteral("crates"),       QStringLiteral("performances"),  QStringLiteral("work"),
        QStringLiteral("workAlbums"),   QStringLiteral("albumWorks"),    QStringLiteral("composerWorks"),
        QStringLiteral("worksPerformances"), QStringLiteral("related"),  QStringLiteral("credits"),
        QStringLiteral("personAlbums"),
    };
    return names;
}

// The total is passed separately because it may exceed the rows sent, as with one page of a long
// playlist. A request without an id gets an answer without one.
QJsonObject rowsAnswer(const QJsonValue &id, int total, const QJsonArray &rows)
{
    QJsonObject r{{QStringLiteral("t"), QStringLiteral("r")}};
    if (!id.isUndefined() && !id.isNull())
        r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("total"), total);
    r.insert(QStringLiteral("rows"), rows);
    return r;
}

} // namespace

void RemoteServer::handleQuery(QWebSocket *socket, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    const QString q = m.value(QLatin1String("q")).toString();
    // Asked before any branch, so a refused guest's query reads nothing and takes no place in the
    // queue.
    if (guestRefused(socket, id, guestLevelForQuery(q)))
        return;
    const RemoteSession session = sessionFor(socket);
    const quint64 sid = m_sids.value(socket);

    if (q == QLatin1String("fileFormat")) {
        if (!m_library) {
            sendError(socket, id, "bad-request", QString());
            return;
        }
        const QString dir = m.value(QLatin1String("dir")).toString();
        const QString pl = m.value(QLatin1String("pl")).toString();
        const int i = frameInt(m, "i", -1);
        QVariantList tracks;
        // When both are given, the folder wins over the playlist.
        if (!dir.isEmpty()) {
            tracks = m_library->tracksFor(dir);
        } else if (!pl.isEmpty()) {
            const QVariantList lists = m_library->playlists();
            const int at = playlistByName(lists, pl);
            if (at >= 0)
                tracks = lists.at(at).toMap().value(QStringLiteral("tracks")).toList();
        }
        // A missing "i" arrives as -1, and an unknown playlist or a query naming neither source
        // leaves the tracks empty; all of them end here.
        if (i < 0 || i >= tracks.size()) {
            sendError(socket, id, "not-found", QString());
            return;
        }
        const QString path = loc::full(tracks.at(i).toMap().value(QStringLiteral("path")).toString());
        // The server may be gone before the file has been read. The pointer is tested only back on
        // the GUI thread, where the server lives, so it cannot vanish between the test and its
        // use.
        QPointer<RemoteServer> self(this);
        QThreadPool::globalInstance()->start([self, sid, id, path] {
            const QVariantMap facts = facts::fileFacts(path, 10000, nullptr, 0);
            // Sockets and the server's tables belong to the GUI thread, so the pool thread only
            // reads the file and posts the result through qApp.
            QMetaObject::invokeMethod(qApp, [self, sid, id, facts] {
                if (!self)
                    return;
                // The phone may have left meanwhile. The sid then finds no socket, where a kept
                // pointer would dangle.
                QWebSocket *to = self->m_sockets.value(sid);
                if (!to)
                    return;
                QJsonArray rows;
                if (!facts.isEmpty())
                    rows.append(QJsonObject::fromVariantMap(facts));
                self->sendJson(to, rowsAnswer(id, facts.isEmpty() ? 0 : 1, rows));
            });
        });
        return;
    }

    if (workerQueries().contains(q)) {
        if (!queryWorkerFor(sid)) {
            sendError(socket, id, "bad-request", QStringLiteral("no worker"));
            return;
        }
        if (!sid) {
            sendError(socket, id, "bad-request", QString());
            return;
        }
        // The keys that begin with an underscore are added for the worker on a copy, since m is
        // const.
        QJsonObject copy = m;
        if (session.guest) {
            // The share is looked up for each query, not only at login, so one that has ended
            // stops at the next question.
            if (!shareLookup(session.shareId, session.deviceKey)) {
                sendError(socket, id, "forbidden", QStringLiteral("this device is no longer shared with"));
                return;
            }
            copy.insert(QStringLiteral("_guest"), true);
            copy.insert(QStringLiteral("_share"), session.shareId);
        }
        // The library's playlists are read here on the GUI thread, and those found for the search
        // text travel with the query, so the worker need not reach into m_library.
        if (q == QLatin1String("find") && m_library)
            copy.insert(QStringLiteral("_playlists"),
                        findPlaylists(m_library->playlists(), m.value(QLatin1String("search")).toString()));
        // The last check before queuing. A return after this point would leave the place taken,
        // because only a delivered reply frees it.
        if (!admitWorkerRequest(socket, id, sid, false))
            return;
        // Started before the call is queued and copied into it, so by the time the worker runs the
        // call it shows how long the request waited.
        QElapsedTimer waited;
        waited.start();
        RemoteWorker *worker = queryWorkerFor(sid);
        QMetaObject::invokeMethod(worker, [worker, sid, copy, waited] {
            logWorkerWait(QStringLiteral("query"), waited);
            worker->query(sid, copy);
        }, Qt::QueuedConnection);
        return;
    }

    if (q == QLatin1String("radio")) {
        handleRadioQuery(socket, m);
        return;
    }
    if (q == QLatin1String("playlists")) {
        if (!m_library) {
            sendError(socket, id, "not-found", QString());
            return;
        }
        const QVariantList lists = m_library->playlists();
        const QJsonArray rows = playlistsRows(lists);
        QJsonObject answer = rowsAnswer(id, int(rows.size()), rows);
        // A name for a new playlist, made from the same list as the rows so that the two agree.
        answer.insert(QStringLiteral("next"), freshPlaylistName(lists));
        sendJson(socket, answer);
        return;
    }
    if (q == QLatin1String("playlist")) {
        if (!m_library) {
            sendError(socket, id, "not-found", QString());
            return;
        }
        const QVariantList lists = m_library->playlists();
        const int at = playlistByName(lists, m.value(QLatin1String("name")).toString());
        if (at < 0) {
            sendError(socket, id, "not-found", QString());
            return;
        }
        const QVariantMap playlist = lists.at(at).toMap();
        const QJsonArray rows =
                playlistTrackRows(*m_library, playlist, frameInt(m, "offset", 0), frameInt(m, "limit", 50));
        // The total counts the whole playlist, not the page: with 120 tracks and the default limit
        // of 50 it is still 120, so the phone can tell that more remain.
        sendJson(socket, rowsAnswer(id, int(playlist.value(QStringLiteral("tracks")).toList().size()), rows));
        return;
    }
    if (q == QLatin1String("prepare-art")) {
        handlePrepareArt(socket, m);
        return;
    }
    if (q == QLatin1String("faces")) {
        handleFacesQuery(socket, m);
        return;
    }
    sendError(socket, id, "bad-request", QStringLiteral("unknown query"));
}

// Pictures and queries are counted apart, so a phone waiting on 48 pictures can still ask its
// library questions. With 63 queries in flight one more is admitted and makes 64; the next is
// answered "busy".
bool RemoteServer::admitWorkerRequest(QWebSocket *socket, const QJsonValue &id, quint64 sid, bool image)
{
    QHash<quint64, int> &table = image ? m_imagesInFlight : m_queriesInFlight;
    const int cap = image ? 48 : 64;
    if (table.value(sid) >= cap) {
        sendError(socket, id, "busy", QStringLiteral("too many requests in flight"));
        return false;
    }
    // A sid without an entry starts from 0 here, so its first request makes 1.
    ++table[sid];
    return true;
}

// A sid without an entry is passed over, so a count never falls below zero. The last release
// erases the entry, which keeps connections with nothing waiting out of the table.
void RemoteServer::releaseInFlight(quint64 sid, bool image)
{
    QHash<quint64, int> &table = image ? m_imagesInFlight : m_queriesInFlight;
    const auto it = table.find(sid);
    if (it == table.end())
        return;
    if (--*it <= 0)
        table.erase(it);
}

void RemoteServer::deliverReply(quint64 sid, const QJsonObject &message, bool image)
{
    // Comes before the early return: a reply whose phone has gone or is backlogged is dropped, but
    // its place must still be freed.
    releaseInFlight(sid, image);
    QWebSocket *socket = m_sockets.value(sid);
    if (!socket || isBacklogged(socket))
        return;
    sendJson(socket, message);
}

void RemoteServer::deliverBinary(quint64 sid, const QJsonObject &header, const QByteArray &bytes, bool image)
{
    releaseInFlight(sid, image);
    QWebSocket *socket = m_sockets.value(sid);
    if (!socket || isBacklogged(socket))
        return;
    // The header announces the bytes, so it goes first, and the bytes are held back if it could
    // not be sent. Otherwise the phone would receive a picture without knowing which request it
    // answers.
    if (sendJson(socket, header))
        socket->sendBinaryMessage(bytes);
}

// Without a hook or an open database the answer is no, so a guest is refused when the share cannot
// be checked.
bool RemoteServer::shareLookup(const QString &shareId, const QString &deviceKey)
{
    const ShareStoreHooks &hooks = shareStoreHooks();
    if (!hooks.isGuest)
        return false;
    QSqlDatabase db = shareDbReadOnly();
    return db.isOpen() && hooks.isGuest(db, shareId, deviceKey);
}

bool RemoteServer::guestMayUseRadio(const QString &shareId, const QString &deviceKey)
{
    const ShareStoreHooks &hooks = shareStoreHooks();
    // The same rule as in shareLookup: a check that cannot be made counts as a refusal.
    if (!hooks.guestMayUseRadio)
        return false;
    QSqlDatabase db = shareDbReadOnly();
    return db.isOpen() && hooks.guestMayUseRadio(db, shareId, deviceKey);
}

} // namespace velmora
