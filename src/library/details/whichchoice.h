// Writing the listener's answer to which album a folder holds.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {

// In one transaction: the listener's choice (a release id, "-" for none of these, or empty to take
// it back), the record's identity that follows from it, and the clearing of what the old identity
// had brought. True when everything was committed.
bool writeWhichChoice(QSqlDatabase &db, const QString &dir, const QString &gid, const QString &coversFolderUrl);

} // namespace velmora
