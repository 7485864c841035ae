// One HTTP reply as a client saw it, and the split of a reply's bytes into it.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

namespace velmora::test {

// One HTTP reply as a client saw it.
struct HttpReply
{
    int status = 0;                                 // 0 when no status line came
    QByteArray statusLine;
    QList<QPair<QByteArray, QByteArray>> headers;   // names in lower case, in the order sent
    QByteArray body;                                // empty when it went to bodyFile
    QString bodyFile;                               // the file the body was written to, if asked
    QString error;                                  // what the client said when it failed

    // The first header of that (lower-case) name; null when absent.
    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    // The body, read back from bodyFile when it went there.
    QByteArray bodyBytes() const;
};

// Splits the bytes of a reply into its status line, its headers and what follows the blank line;
// false when there is no complete head.
bool parseHttpReply(const QByteArray &bytes, HttpReply *reply);

} // namespace velmora::test
