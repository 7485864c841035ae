// The bodies of the librarian's three runs that share the library's librarian thread: the organise
// run, the re-identification run and the people index. Each ends with a queued call to its
// GUI-thread end on the Librarian, which clears scanning.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

class Librarian;

namespace velmora::mb {
class Matcher;
}

namespace velmora {

void organiseThread(Librarian *librarian, const QString &albumDbPath);
// The short run after a look, on the caller's thread and connection: identification of the listed
// folders and, when some were identified, their names and years. Answers how many were identified.
int organiseFoundRun(Librarian *librarian, QSqlDatabase &db, const QStringList &folders);
// Notes how many identified albums still lack a sleeve and, when some do, asks the GUI thread to
// start fetching them.
void sleeveQueueText(Librarian *librarian, QSqlDatabase &db);
// Tells the matcher which scripts it may try spellings in: those that the library's names use and
// those of the interface's languages.
void chooseSpellingScripts(QSqlDatabase &db, mb::Matcher &matcher);
void peopleIndexRun(Librarian *librarian);

} // namespace velmora
