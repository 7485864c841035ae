#include "media/hlsendpoint.h"

#include "media/mediaserver.h"

#include <QtCore/QDebug>

namespace velmora::media {

void HlsSessions::sweep(const QString &, bool, const QString &)
{
}

void HlsSessions::serve(QTcpSocket *connection, const QString &, const QUrl &, bool,
                        const QHash<QByteArray, QByteArray> &)
{
    static bool told = false;
    if (!told) {
        told = true;
        qInfo().noquote() << "hls: sessions are not served by this build yet";
    }
    MediaServer::replyError(connection, 404, "not-found", QStringLiteral("no such endpoint"));
}

} // namespace velmora::media
