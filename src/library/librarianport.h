// What the library asks of its librarian: the organise control, its log and proposals, the names
// switch, the identification after a look and the regions before the owed count. The librarian
// lives in a room above the library; the start-up installs the maker of one (Library::
// setLibrarianMaker), and Library forwards its window-facing members here.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

namespace velmora {

class LibrarianPort
{
public:
    virtual ~LibrarianPort() = default;

    // The organise control (GUI thread unless said otherwise).
    virtual QStringList organiseLog() const = 0;
    virtual QString prepProblem() const = 0;
    // Any thread.
    virtual void noteOrganise(const QString &text) = 0;
    virtual void setPrepProblem(const QString &text) = 0;
    virtual void organiseLibrary() = 0;
    virtual void organiseWhenFreeLater() = 0;
    virtual void organiseWhenFree() = 0;
    virtual void askAgainUnresolved() = 0;
    virtual bool takeAskAgainPending() = 0;
    virtual QVariantMap organisePlan() = 0;
    virtual void organisePlanLater() = 0;
    virtual int proposalCount() const = 0;
    virtual void refreshProposalCount() = 0;
    virtual void organiseFinished(bool ok, bool notReady) = 0;
    virtual void reIdentifyFinished() = 0;
    virtual void peopleIndexFinished(int albums) = 0;
    virtual void indexPeople() = 0;
    virtual void reIdentify() = 0;
    virtual void lookAgain() = 0;
    virtual qint64 buildDone() const = 0;
    virtual qint64 buildTotal() const = 0;
    virtual bool unstoppable() const = 0;

    // Proposals and the records identified with little certainty (GUI thread).
    virtual QVariantList proposals(int limit) = 0;
    virtual bool acceptProposal(const QString &dir) = 0;
    virtual bool acceptAllProposals() = 0;
    virtual bool dismissProposal(const QString &dir) = 0;
    virtual bool dismissAllProposals() = 0;
    virtual void fetchProposalArt() = 0;
    virtual QVariantList uncertainAlbums() = 0;
    virtual bool answerUncertain(const QString &dir, bool itIs) = 0;

    // The record page's names switch (GUI thread) and the refresh line (set from any thread).
    virtual int suggestedNamesState(const QString &dir) const = 0;
    virtual bool toggleSuggestedNames(const QString &dir) = 0;
    virtual QString albumDbRefresh() const = 0;
    virtual void setAlbumDbRefresh(const QString &text) = 0;

    // The short run after a look, and the regions the owed count reads; the caller's thread and
    // connection.
    virtual int organiseFound(QSqlDatabase &db, const QStringList &folders) = 0;
    virtual int heldBackCount() const = 0;
    virtual void regions(QSqlDatabase &db) = 0;

    // The library is closing: the librarian's threads are joined (GUI thread).
    virtual void close() = 0;
};

} // namespace velmora
