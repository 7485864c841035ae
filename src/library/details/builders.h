// The answer builders of the album details worker that are free functions: each is given the
// question's key, the caller's own connection to the library and its own album-database reader
// (null or closed is allowed), only reads, keeps no state and takes no lock. The worker thread
// and the phone's query worker both call them, so every caller gets the same answer. A question
// that cannot be answered gives the empty answer.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

namespace velmora {
namespace mb {
class Matcher;
}

// The works of a composer the library holds, one row per work or per larger work gathering
// several of them ("total", "rows", "life").
QVariantMap composerWorksOf(const QString &name, QSqlDatabase &db, mb::Matcher *matcher);
// The headings of a record's works, the short names of their parts and the record's composers
// ("heads", "movements", "composers").
QVariantMap albumWorksOf(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher);
// What one track of a record is: its composer, the other performances of the part and, for a
// movement, the work, the movement's own name, the catalogue number and the collection.
QVariantMap workOf(const QString &dir, int index, QSqlDatabase &db, mb::Matcher *matcher);

} // namespace velmora
