#include "media/filestream.h"

#include "common/crashrecord.h"
#include "common/platform.h"

#include <QtCore/QDebug>

#include <unistd.h>

namespace velmora::media {

FileStream::FileStream(QTcpSocket *socket, int fd, const QString &path, qint64 first, qint64 count,
                       int *openStreams)
    : SocketPump(socket)
    , m_openStreams(openStreams)
{
    startProducer([fd, path, first, count](const std::shared_ptr<PumpState> &state) {
        platform::ensureAltSignalStack();
        bool failed = false;
        QByteArray buffer;
        qint64 at = first;
        qint64 left = count;
        while (left > 0) {
            buffer.resize(qsizetype(std::min(left, streamChunk)));
            // Positioned reads: the descriptor is this thread's alone, but no seek can go astray.
            const ssize_t got = ::pread(fd, buffer.data(), size_t(buffer.size()), off_t(at));
            if (got <= 0) {
                failed = true;
                break;
            }
            if (!state->put(buffer.constData(), qsizetype(got)))
                break;
            PumpState::post(state);
            at += got;
            left -= got;
        }
        bool stopped = false;
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            stopped = state->stop;
        }
        if (failed && !stopped)
            qWarning().noquote() << "media: read failed mid-stream:" << path;
        platform::closeFd(fd);
        state->finish(failed);
        PumpState::post(state);
    });
}

FileStream::~FileStream()
{
    --*m_openStreams;
}

} // namespace velmora::media
