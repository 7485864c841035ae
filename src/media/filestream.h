// One track's file sent unchanged: a reader thread reads the open descriptor in 64 KiB pieces into
// the pump, which the GUI thread moves into the socket as it drains.
#pragma once
#include "media/socketpump.h"

#include <QtCore/QString>

namespace velmora::media {

class FileStream : public SocketPump
{
public:
    // Takes the descriptor (opened and checked already) and streams count bytes from first;
    // lowers *openStreams when it goes.
    FileStream(QTcpSocket *socket, int fd, const QString &path, qint64 first, qint64 count, int *openStreams);
    ~FileStream() override;

private:
    int *m_openStreams;
};

} // namespace velmora::media
