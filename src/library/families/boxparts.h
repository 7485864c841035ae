// Which disc of its release each identified folder holds, written into the part columns of
// enrich_album in batches on the organise thread, with the album of a box's disc where the album
// database's box-set index knows it.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::mb {
class Matcher;
}

namespace velmora::family {

// Judges at most batch folders owed a verdict and writes them in one transaction: 0 nothing was
// owed, 1 more are owed or a stop was asked, 2 failed (nothing written). looked and parts get the
// answers written and the hard parts among them; newParts the folders that became discs of a
// multi-disc release. Each out-value may be null.
int stepPartsBatch(QSqlDatabase &db, mb::Matcher &reader, int batch, const std::function<bool()> &stop, int *looked,
                   int *parts, QStringList *newParts);

} // namespace velmora::family
