// The links between records and the people their release credits (album_person): which credits
// count, gathering them for a batch of records and writing a batch in one transaction.
#pragma once
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora {

namespace mb {
class Matcher;
struct Credit;
} // namespace mb

// A credit that links a record to a person: it names somebody (not "[unknown]") and carries the
// person's identifier, which is what album_person keeps.
bool linksPerson(const mb::Credit &credit);

// The identifiers of the linked people of a release's credits, each once, in the credits' order.
QStringList linkedPeople(const QList<mb::Credit> &credits);

// The people of one identified record, gathered before they are written.
struct LinkRow
{
    QString dir;
    QString mbid; // the release the people were read from
    QStringList people;
};

// Which writer a batch belongs to: the organise step marks each record as linked; the people
// index only adds rows.
enum class LinkWriter { Step, Index };

// Writes the batch in one transaction: the people of each record that is still identified as the
// release they were read from, and with the Step writer its people_at mark (seenAt), people or
// none. A record identified otherwise meanwhile is left owed. False, rolled back whole, when a
// statement or the commit failed; written counts the records written.
bool writeLinkBatch(QSqlDatabase &db, const QList<LinkRow> &rows, LinkWriter writer, qint64 seenAt, int *written);

// Gathers the people of (folder, release) pairs in order. between is called after each record
// and answers false to stop gathering there. False when the album database failed to answer a
// question meanwhile (the rows are then of no use).
bool gatherLinks(const mb::Matcher &matcher, const QList<QPair<QString, QString>> &records, QList<LinkRow> *rows,
                 const std::function<bool()> &between = {});

} // namespace velmora
