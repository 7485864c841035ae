// The album details worker's answer builders that are free functions: each runs on the caller's
// thread with the caller's own library connection and album-database reader (which may be null or
// closed), only reads, keeps no state, and answers the empty map when it cannot answer.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

namespace velmora {
namespace mb {
class Matcher;
}

// Which album a folder holds: the folder's facts, its stored guess, and at most twelve candidate
// albums in order of fit, each with its editions compared by track lengths and medium. text is the
// listener's search; blank searches the folder's own artist and title. "query" echoes what was searched.
QVariantMap whichAlbumOf(const QString &dir, const QString &text, QSqlDatabase &db, mb::Matcher *matcher);

} // namespace velmora
