// A track's file sent as it stands, with one byte range.
#include "media/mediaserver.h"

#include "common/platform.h"
#include "media/byterange.h"
#include "media/filestream.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtNetwork/QTcpSocket>

namespace velmora::media {

namespace {

// An open descriptor on its way from the pool to the GUI thread; closed unless taken.
struct HeldFile
{
    platform::OpenedFile file;
    // Covers each path on which no stream takes the file, including a queued call that is dropped
    // without running.
    ~HeldFile()
    {
        if (file.fd >= 0)
            platform::closeFd(file.fd);
    }
    // Leaves -1 behind, so that the destructor does not close a descriptor that now belongs to the
    // stream.
    int take()
    {
        const int fd = file.fd;
        file.fd = -1;
        return fd;
    }
};

} // namespace

QByteArray contentTypeFor(const QString &path)
{
    // Lowering the case makes Track.FLAC and track.flac the same type. A suffix not listed below
    // goes out as plain bytes.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("flac"))
        return "audio/flac";
    if (suffix == QLatin1String("mp3"))
        return "audio/mpeg";
    if (suffix == QLatin1String("m4a") || suffix == QLatin1String("mp4"))
        return "audio/mp4";
    if (suffix == QLatin1String("aac"))
        return "audio/aac";
    if (suffix == QLatin1String("ogg") || suffix == QLatin1String("oga") || suffix == QLatin1String("opus"))
        return "audio/ogg";
    if (suffix == QLatin1String("wav") || suffix == QLatin1String("wave"))
        return "audio/wav";
    return "application/octet-stream";
}

bool openServedFile(const QString &path, platform::OpenedFile &file)
{
    platform::OpenedFile opened;
    if (!platform::openFdTargets(path, opened))
        return false;
    // The path reported for the open descriptor must equal the checked one; a difference means
    // that something else was reached, and it is closed again.
    if (opened.path != path) {
        platform::closeFd(opened.fd);
        return false;
    }
    // Written on success alone, so a failed open leaves the caller's file untouched.
    file = opened;
    return true;
}

// The opening runs on a pool thread, where neither guarded pointer is followed. All use of the
// server and the socket waits for the queued call.
void MediaServer::serveFile(QPointer<MediaServer> server, QPointer<QTcpSocket> connection, const QString &path,
                            const QByteArray &range, bool sendBody)
{
    auto held = std::make_shared<HeldFile>();
    const qint64 size = openServedFile(path, held->file) ? held->file.size : -1;
    // Queued on the application object, since the server may be deleted before the call arrives.
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [server, connection, path, range, sendBody, held, size] {
                // The counter went with the server, so there is no place to give back; held closes
                // the descriptor.
                if (!server)
                    return;
                if (!connection || connection->state() != QAbstractSocket::ConnectedState) {
                    // Each return from here on gives back the place serveMedia took.
                    --server->m_fileStreams;
                    return;
                }
                if (size < 0) {
                    --server->m_fileStreams;
                    replyError(connection, 404, "not-found", QStringLiteral("that file could not be opened"));
                    return;
                }
                const ByteRange bytes = parseByteRange(range, size);
                if (bytes.unsatisfiable) {
                    --server->m_fileStreams;
                    replyError(connection, 416, "bad-range", QStringLiteral("that position is past the end of the track"));
                    return;
                }
                QByteArray extra = "Accept-Ranges: bytes\r\n";
                if (bytes.partial)
                    extra += "Content-Range: bytes " + QByteArray::number(bytes.first) + '-'
                             + QByteArray::number(bytes.last) + '/' + QByteArray::number(size) + "\r\n";
                // Both ends are included: bytes 200 to 499 are 300 bytes.
                const qint64 count = bytes.last - bytes.first + 1;
                reply(connection, bytes.partial ? 206 : 200, contentTypeFor(path), count, extra);
                if (!sendBody) {
                    --server->m_fileStreams;
                    connection->disconnectFromHost();
                    return;
                }
                // The stream takes over both the descriptor and the place in m_fileStreams, which
                // is why nothing is lowered here.
                new FileStream(connection, held->take(), path, bytes.first, count, &server->m_fileStreams);
            },
            Qt::QueuedConnection);
}

} // namespace velmora::media
