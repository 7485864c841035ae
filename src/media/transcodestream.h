// A track encoded on the fly (FLAC, exact FLAC, Ogg Opus or DFF): an encoder thread of its own
// feeds the pump; a phone that reads slowly slows the encoder down.
#pragma once
#include "media/socketpump.h"
#include "audio/transcoder.h"

namespace velmora::media {

class TranscodeStream : public SocketPump
{
public:
    // Raises *running now and lowers it once, when the socket disconnects or the stream goes.
    TranscodeStream(QTcpSocket *socket, const Transcoder::Job &job, int *running);
    ~TranscodeStream() override;
    // The phone moved on: the encoder stops and the stream stops counting now, before its
    // connection's queued reset has run.
    void supersede();

private:
    void onDisconnected() override;
    void release();

    int *m_running;
    bool m_counted = true;
};

} // namespace velmora::media
