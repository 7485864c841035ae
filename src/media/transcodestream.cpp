/*
 * Runs one encoder per stream on the producer thread and passes its output through the shared
 * PumpState to the GUI thread, while a counter passed in by the caller tells how many streams
 * still count as running.
 */
#include "media/transcodestream.h"

#include "common/crashrecord.h"

#include <QtCore/QDebug>

namespace velmora::media {

TranscodeStream::TranscodeStream(QTcpSocket *socket, const Transcoder::Job &job, int *running)
    : SocketPump(socket)
    , m_running(running)
{
    ++*m_running;
    startProducer([job](const std::shared_ptr<PumpState> &state) {
        platform::ensureAltSignalStack();
        const QString failure = Transcoder::run(job, [&state](const char *data, int size) {
            // A negative size marks a NUL-terminated chunk, measured here.
            const qsizetype length = size < 0 ? qsizetype(qstrlen(data)) : qsizetype(size);
            if (!state->put(data, length))
                return false;
            PumpState::post(state);
            return true;
        });
        // An encoder that fails mid-way still closes gracefully: the phone gets a shorter body.
        state->finish(false);
        if (!failure.isEmpty())
            qWarning().noquote() << "media: transcode failed:" << failure;
        PumpState::post(state);
    });
}

TranscodeStream::~TranscodeStream()
{
    release();
}

void TranscodeStream::onDisconnected()
{
    SocketPump::onDisconnected();
    release();
}

void TranscodeStream::supersede()
{
    onDisconnected();
}

void TranscodeStream::release()
{
    // Disconnect, supersede and destruction all end here, so the flag keeps the counter from
    // dropping twice.
    if (!m_counted)
        return;
    m_counted = false;
    --*m_running;
}

} // namespace velmora::media
