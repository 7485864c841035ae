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
    // Any thread: logs "[organise] " and the text, and adds the text to organiseLog on the GUI
    // thread, where a line that begins "N of M " replaces a last line that begins so too.
    virtual void noteOrganise(const QString &text) = 0;
    // Any thread: prepProblem takes the text on the GUI thread.
    virtual void setPrepProblem(const QString &text) = 0;
    // Starts an organise run unless a job runs, there is no album database or the launch tidy
    // runs (then it tries again every 250 ms).
    virtual void organiseLibrary() = 0;
    // A run wanted as soon as nothing blocks it (asked for by the edition choice).
    virtual void organiseWhenFreeLater() = 0;
    virtual void organiseWhenFree() = 0;
    // The next run first forgets the answers that placed no record, and starts.
    virtual void askAgainUnresolved() = 0;
    // The run's start takes the request to forget the unplaced answers (one exchange).
    virtual bool takeAskAgainPending() = 0;
    // The organise plan: counted at once on the GUI connection, or on a pool thread and answered
    // by organisePlanReady (requests during a count fold into one more count).
    virtual QVariantMap organisePlan() = 0;
    virtual void organisePlanLater() = 0;
    virtual int proposalCount() const = 0;
    virtual void refreshProposalCount() = 0;
    // The GUI-thread ends of the librarian's runs, posted by the runs.
    virtual void organiseFinished(bool ok, bool notReady) = 0;
    virtual void reIdentifyFinished() = 0;
    virtual void peopleIndexFinished(int albums) = 0;
    // The librarian's runs, each in the one librarian thread slot, none while scanning is set.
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
    // The listener's answer to an uncertain record: true when saved.
    virtual bool answerUncertain(const QString &dir, bool itIs) = 0;

    // The record page's names switch (GUI thread) and the refresh line (set from any thread). The
    // mark: 0 no names from the album database, 1 they are shown, 2 the folder's own are shown;
    // the tap that switches answers false when nothing was saved.
    virtual int suggestedNamesState(const QString &dir) const = 0;
    virtual bool toggleSuggestedNames(const QString &dir) = 0;
    virtual QString albumDbRefresh() const = 0;
    // The settings screen's line about the refresh; empty hides it.
    virtual void setAlbumDbRefresh(const QString &text) = 0;

    // The short run after a look, and the regions the owed count reads; the caller's thread and
    // connection.
    // Identifies the folders a look found; answers how many were identified.
    virtual int organiseFound(QSqlDatabase &db, const QStringList &folders) = 0;
    // Records the last identification left for later because their files were still being written.
    virtual int heldBackCount() const = 0;
    // Opens the regions of the system and of the library's own records, and re-shelves when they
    // or the genre map changed.
    virtual void regions(QSqlDatabase &db) = 0;

    // The library is closing: the librarian's threads are joined (GUI thread).
    virtual void close() = 0;
};

} // namespace velmora
