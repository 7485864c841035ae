// Asking the album database again about records already identified: an answer changes only where
// the new one rests on evidence at least as strong as the old, and one that would swap the sleeve
// on screen waits as a proposal for the listener.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

class Librarian;

namespace velmora {

// The strength of a reason text, 1 (names and text) to 6 (the listener's own confirmation).
int evidenceRank(const QString &why);

// Whether a stored sleeve reference names a picture of the covers folder, which a new identity
// would replace with the new release's sleeve.
bool sleeveFromCoversFolder(const QString &cover);

// Asks again about every identified record on the caller's connection, against the album database
// in use. Answers how many changes were committed; held and applied get the proposals written and
// the answers applied, appliedDirs the folders whose answer was applied.
int reIdentifyRun(Librarian *librarian, QSqlDatabase &db, int *held = nullptr, int *applied = nullptr,
                  QStringList *appliedDirs = nullptr);

// The thread Librarian::reIdentify starts: its own connection, the run, the names of what changed on
// the album database it was given, and the queued end on the GUI thread.
void reIdentifyThread(Librarian *librarian, const QString &albumDbPath);

} // namespace velmora
