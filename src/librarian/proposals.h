// Writing the answers of asking the album database again: an answer that costs the listener
// nothing on screen is applied, any other becomes a proposal the listener accepts or dismisses.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

class Library;

namespace velmora {

struct AskAgainAnswer
{
    QString dir;
    QString mbid;    // the new release
    QString wasMbid; // the release the record has now, as the run read it
    QString why;
    QString artist;
    QString title;
    QString date;
    bool apply = false; // true: applied outright; false: asked as a proposal
};

// The two statements applyOrPropose binds, prepared on the connection.
bool prepareApplyStatement(QSqlQuery &apply);
bool prepareProposeStatement(QSqlQuery &propose);

// Writes one proposal's identity inside the caller's transaction; *gone is set when the proposal
// was answered meanwhile (then the answer is false).
bool applyProposal(QSqlDatabase &db, const QString &dir, bool *gone = nullptr);

// Makes a record's new identity take effect inside the caller's transaction; the album database's
// names of the old identity are switched off first.
bool takeIdentity(const Library &library, QSqlDatabase &db, const QString &dir);

// Applies or proposes every answer in one transaction (the list is emptied); all or nothing. The
// counters add up what this batch did; applied folders are appended to appliedDirs when given.
bool applyOrPropose(const Library &library, QList<AskAgainAnswer> &answers, QSqlDatabase &db, QSqlQuery &apply, QSqlQuery &propose,
                    qint64 nowMs, int *applied, int *proposed, int *changed, int *left,
                    QStringList *appliedDirs = nullptr);

} // namespace velmora
