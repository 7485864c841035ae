// What the librarian still owes the library, counted on the caller's connection: the pieces of
// per-record work (a record owing several kinds counts once per kind) plus one when the genre rule
// changed; only when that is 0 are the library-wide kinds looked at, the first one owed giving 1.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::scan {

// The one statement that adds up the per-record kinds and the genre-rule term; hintCondition is
// " AND " and the untried-hint clause, or empty when the tried table is not there.
QString owedPerRecordSql(const QString &hintCondition);

// The count, 0 when nothing is owed. Creates genre_hint_tried when it is missing and writes
// nothing else. A statement that fails counts as nothing owed of its kind.
int countOwedWork(QSqlDatabase &db);

} // namespace velmora::scan
