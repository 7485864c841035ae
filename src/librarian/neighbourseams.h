// What the librarian's control asks of its neighbours that are not in this build yet: the album
// details worker, families and versions, and loudness. Each answers as if there were nothing to
// do, says so once in the log and never changes a record.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

class Library;

namespace velmora {
namespace mb {
class Matcher;
}

// Clears, in the caller's transaction, what followed from a record's old identity. True when
// every statement ran.
bool resetIdentity(QSqlDatabase &db, const QString &dir, const QString &coversFolderUrl);

// Classifies at most batch identified records against their release's media: 0 nothing left,
// 1 more owed, 2 failed.
int stepPartsBatch(QSqlDatabase &db, mb::Matcher &reader, int batch, const std::function<bool()> &stop,
                   int *looked, int *parts, QStringList *changedBoxes);

// Makes the discs of one box share one edition: negative on failure, else the records changed.
int sharedEditions(QSqlDatabase &db, mb::Matcher &reader, const QStringList &dirs, const QString &coversFolderUrl);

// Starts the album details worker unless it runs; it serves the measuring request.
void creditsKick(Library *library);

// Drops the album the loudness queue was asked to measure and has not started.
void clearLoudnessAsked(Library *library);

} // namespace velmora
