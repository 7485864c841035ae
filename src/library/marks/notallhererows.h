// Not-all-here marks as rows, on the caller's connection; callable from any thread. With a
// library, each change raises its markTick on the GUI thread.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

class Library;
class QSqlDatabase;

namespace velmora {

// The record of a file, looked up on the GUI connection; empty when none holds it.
QString albumDirForFile(const QString &path);
void markNotAllHereRow(Library *library, QSqlDatabase &db, const QString &dir, const QString &file, const QString &why);
bool clearNotAllHere(Library *library, QSqlDatabase &db, const QString &dir, const QString &why);
void clearIfMarked(Library *library, QSqlDatabase &db, const QString &dir);
bool recheckNotAllHere(Library *library, QSqlDatabase &db, const QString &dir);
bool writeNotAllHereList(Library *library, QSqlDatabase &db, const QString &dir, const QStringList &paths,
                         const QHash<QString, QString> &whys = {});

} // namespace velmora
