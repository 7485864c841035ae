/*
 * Splits raw reply bytes at the first blank line into status, headers and body, and looks up what
 * was split. Header names are lowered while parsing and then compared exactly, so look-ups must
 * use lower case.
 */
#include "httpreply.h"

#include <QtCore/QFile>

namespace velmora::test {

QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key == name)
            return value;
    }
    return QByteArray();
}

int HttpReply::headerCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &h : headers)
        n += h.first == name ? 1 : 0;
    return n;
}

QByteArray HttpReply::bodyBytes() const
{
    if (bodyFile.isEmpty())
        return body;
    QFile f(bodyFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool parseHttpReply(const QByteArray &bytes, HttpReply *reply)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    // Without a complete head the reply is left untouched.
    if (end < 0)
        return false;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    reply->statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = reply->statusLine.split(' ');
    bool ok = false;
    const int status = parts.value(1).toInt(&ok);
    // "HTTP/1.1 200 OK" gives 200; another protocol word or a code that is no number gives 0, and
    // so a false return.
    reply->status = parts.value(0).startsWith("HTTP/") && ok ? status : 0;
    reply->headers.clear();
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QByteArray line = lines.at(k).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Only the first colon splits, so "host: a:80" keeps the value "a:80".
        if (colon > 0)
            reply->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    // Taken as sent: a chunked body keeps its chunk sizes.
    reply->body = bytes.mid(end + 4);
    return reply->status != 0;
}

} // namespace velmora::test
