// Writing the listener's answer to which album a folder holds, and forgetting what an old
// identity had brought.
#pragma once
#include <QtCore/QVariant>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora {

// In one transaction: the listener's choice (a release id, "-" for none of these, or empty to take
// it back), the record's identity that follows from it, and the clearing of what the old identity
// had brought. True when everything was committed.
bool writeWhichChoice(QSqlDatabase &db, const QString &dir, const QString &gid, const QString &coversFolderUrl);

// Clears, in the caller's transaction, what followed from a record's old identity: the columns
// the librarian derived from it, a sleeve from the album database, the offered names and genres,
// its people and proposals. The listener's own edits stay. True when every statement ran.
bool resetIdentity(QSqlDatabase &db, const QString &dir, const QString &coversFolderUrl);
// Gives the folder a new identity (a null mbid and status for none) and clears what was derived
// from the old one.
bool writeIdentity(QSqlDatabase &db, const QString &dir, const QVariant &mbid, const QVariant &status, const QVariant &why,
                   double confidence, const QString &coversFolderUrl, const char *label);

} // namespace velmora
