// Sleeves and artist photographs for phones: the "art" and "face" intake, and the picture
// queries "prepare-art" and "faces". All on the GUI thread; the image worker does the reading.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "library/library.h"
#include "remote/queries/remoteworker.h"

#include <QtCore/QJsonArray>
#include <QtWebSockets/QWebSocket>

namespace velmora {

namespace {

// Checks picture requests from phones and passes them to the image worker under a limit for each
// connection. takePicture settles who is asking and stamps the message, then admitPicture makes
// room, counts the request and queues it, in that order. The two picture queries skip that path:
// "prepare-art" is answered at once with empty rows, while "faces" is counted like a picture.
// Covers the worker asks for go to the library through fetchArtFor.
constexpr int kPictureCap = 48;
// The check is "greater than", so the table can reach 501 entries; the next request empties it and
// leaves one.
constexpr int kArtNotesLimit = 500;

void sendEmptyRows(RemoteServer *server, QWebSocket *socket, const QJsonValue &id)
{
    QJsonObject r = remoteMessage(QStringLiteral("r"));
    if (!id.isUndefined() && !id.isNull())
        r.insert(QStringLiteral("id"), id);
    r.insert(QStringLiteral("total"), 0);
    r.insert(QStringLiteral("rows"), QJsonArray());
    server->sendJson(socket, r);
}

} // namespace

void RemoteServer::handleArt(QWebSocket *socket, const QJsonObject &m)
{
    takePicture(socket, m, false);
}

void RemoteServer::handleFace(QWebSocket *socket, const QJsonObject &m)
{
    takePicture(socket, m, true);
}

void RemoteServer::takePicture(QWebSocket *socket, const QJsonObject &m, bool face)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    if (!m_imageWorker) {
        sendError(socket, id, "no-art", QString());
        return;
    }
    // 0 is what the table gives for a socket it does not know, so it never serves as a valid
    // number here.
    const quint64 sid = m_sids.value(socket);
    if (!sid) {
        sendError(socket, id, "bad-request", QString());
        return;
    }
    QJsonObject copy = m;
    const RemoteSession session = sessionFor(socket);
    // What a phone sends under these keys is never believed: the intake and the stack set them.
    copy.remove(QStringLiteral("_share"));
    copy.remove(QStringLiteral("_waitedMs"));
    if (session.guest) {
        // Asked for each picture, so a share that has ended is refused even while the socket stays
        // open.
        if (!shareLookup(session.shareId, session.deviceKey)) {
            sendError(socket, id, "no-art", QString());
            return;
        }
        copy.insert(QStringLiteral("_share"), session.shareId);
    }
    // The insert replaces whatever the phone sent under this key, so it needs no removal above.
    copy.insert(QStringLiteral("_guest"), session.guest);
    admitPicture(socket, id, sid, copy, face);
}

void RemoteServer::admitPicture(QWebSocket *socket, const QJsonValue &id, quint64 sid, const QJsonObject &message, bool face)
{
    supersedeArt(socket, sid);
    if (!admitWorkerRequest(socket, id, sid, true))
        return;
    m_imageWorker->enqueuePicture(sid, message, face);
}

void RemoteServer::supersedeArt(QWebSocket *socket, quint64 sid)
{
    // Below the cap nothing is dropped. At 48, dropping one leaves 47, and admitWorkerRequest then
    // brings the count back to 48.
    if (!m_imageWorker || m_imagesInFlight.value(sid) < kPictureCap)
        return;
    QJsonValue dropped;
    // When the worker has nothing to drop, the count stays full and admitWorkerRequest refuses the
    // new picture as busy.
    if (!m_imageWorker->supersedeOldest(sid, &dropped))
        return;
    // Without this the dropped request would keep its place and the new one would still be
    // refused.
    releaseInFlight(sid, true);
    sendError(socket, dropped, "busy", QStringLiteral("superseded by a newer picture"));
}

void RemoteServer::handlePrepareArt(QWebSocket *socket, const QJsonObject &m)
{
    const QString dir = m.value(QLatin1String("dir")).toString();
    if (m_library && m_imageWorker && !dir.isEmpty() && !sessionFor(socket).guest) {
        // Connected on first use and only once, or one signal would start several fetches.
        if (!m_artFetchWired) {
            m_artFetchWired = true;
            connect(m_imageWorker, &RemoteWorker::artToFetch, this, &RemoteServer::fetchArtFor);
        }
        RemoteWorker *worker = m_imageWorker;
        QMetaObject::invokeMethod(worker, [worker, dir] { worker->prepareArt(dir); }, Qt::QueuedConnection);
    }
    // Sent whether or not work was queued: the rows carry no result, and a guest gets the same
    // reply.
    sendEmptyRows(this, socket, m.value(QLatin1String("id")));
}

void RemoteServer::handleFacesQuery(QWebSocket *socket, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    const quint64 sid = m_sids.value(socket);
    if (!sid || !m_imageWorker) {
        sendEmptyRows(this, socket, id);
        return;
    }
    // Shares the count of 48 with pictures, but drops no older request to make room.
    if (!admitWorkerRequest(socket, id, sid, true))
        return;
    RemoteWorker *worker = m_imageWorker;
    QMetaObject::invokeMethod(worker, [worker, sid, m] { worker->facesList(sid, m); }, Qt::QueuedConnection);
}

void RemoteServer::fetchArtFor(const QString &gid, const QString &dir)
{
    if (!m_library)
        return;
    if (m_artRequests.size() > kArtNotesLimit)
        m_artRequests.clear();
    m_artRequests.insert(gid, dir);
    m_library->fetchArtNow(gid, QStringList(), dir);
}

} // namespace velmora
