// Finishing a music folder's move, or the undo of the last move, noted for the next opening of
// the library database.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::libint {

// Runs the pending move or undo in one write transaction. The text is for the listener (empty
// when nothing was pending or the pending row was dropped silently); on success *from and *to
// receive the old and the new key.
QString runPendingFolderMove(QSqlDatabase &db, QString *from = nullptr, QString *to = nullptr);
void dropPendingMove(QSqlDatabase &db);

} // namespace velmora::libint
