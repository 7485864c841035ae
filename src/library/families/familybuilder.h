// One family of versions rebuilt from what the library knows of its folders: which folders hold
// versions of one album (or the discs of one box), which one stands for them on the wall, how many
// versions they count and under what title, year and box the face is shown. Runs inside the
// caller's write transaction on the caller's connection.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora::family {

struct FamilyMemberRecord
{
    QString dir;
    QString badge;
    QString oldFamily;
    QString title;
    QString soundprint;
    qint64 firstSeen = 0;
    qint64 mtime = 0;
    bool starred = false;
    int partFirst = -1;
    int partLast = -1;
    int partOf = 0;
    bool partSoft = false;
    QString mbid;
    QString editionTitle;
    int editionYear = 0;
    int ways = 1;
};

// The builder's statements, prepared once for a batch of families on one connection.
struct FamilyStatements
{
    explicit FamilyStatements(QSqlDatabase &db);
    QSqlDatabase db;
    QSqlQuery members, clear, separate, tracklist, write, enqueue;
};

// Rebuilds the family with that key; identity (empty: not checked) is the open album database's.
// False as soon as a statement fails: the caller rolls back.
bool buildFamily(QSqlDatabase &db, const QString &family, const QString &identity);
bool buildFamily(FamilyStatements &statements, const QString &family, const QString &identity);
// Puts a key on the rebuild queue once.
bool enqueueFamily(QSqlDatabase &db, const QString &family);
// The stored track list of a folder, "" without a row; false when the statement fails.
bool tracklistOfDir(QSqlQuery &prepared, const QString &dir, QString *tracklist);
// The path before its last "/", "" without one.
QString parentFolderOf(const QString &path);

} // namespace velmora::family
