// One byte range of a reply, read from a request's Range header against the size of what is sent.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

namespace velmora::media {

struct ByteRange
{
    qint64 first = 0;          // first byte to send
    qint64 last = -1;          // last byte to send, inclusive
    bool partial = false;      // a range was accepted: 206
    bool unsatisfiable = false; // it starts at or past the end: 416
};

// A missing, malformed or multiple range answers the whole: a list of ranges is never honoured.
ByteRange parseByteRange(const QByteArray &headerValue, qint64 total);

} // namespace velmora::media
