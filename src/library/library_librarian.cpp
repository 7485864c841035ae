// The library's librarian: made by the maker the start-up installs, or a stand-in that does nothing
// when the library is built alone. Also the hook the sleeve store installs for offered sleeves.
#include "library.h"

#include "library/librarianport.h"

#include <QtCore/QDebug>

#include <atomic>
#include <mutex>

namespace {

std::mutex hooksMutex; // guards the installed maker and fetcher
Library::LibrarianMaker installedMaker;
Library::ProposalArtFetcher installedFetcher;

// Without a librarian nothing is organised: every answer is empty and every request is dropped.
class NoLibrarian final : public velmora::LibrarianPort
{
public:
    // The helper returns an empty list, which serves as the answer here. The other methods call it
    // for its log line and use the comma operator to return their own empty value.
    QStringList organiseLog() const override { return said(); }
    QString prepProblem() const override { return said(), QString(); }
    void noteOrganise(const QString &) override { said(); }
    void setPrepProblem(const QString &) override { said(); }
    void organiseLibrary() override { said(); }
    void organiseWhenFreeLater() override { said(); }
    void organiseWhenFree() override { said(); }
    void askAgainUnresolved() override { said(); }
    bool takeAskAgainPending() override { return said(), false; }
    QVariantMap organisePlan() override { return said(), QVariantMap(); }
    void organisePlanLater() override { said(); }
    int proposalCount() const override { return said(), 0; }
    void refreshProposalCount() override { said(); }
    void organiseFinished(bool, bool) override { said(); }
    void reIdentifyFinished() override { said(); }
    void peopleIndexFinished(int) override { said(); }
    void indexPeople() override { said(); }
    void reIdentify() override { said(); }
    void lookAgain() override { said(); }
    qint64 buildDone() const override { return said(), 0; }
    qint64 buildTotal() const override { return said(), 0; }
    bool unstoppable() const override { return said(), false; }
    QVariantList proposals(int) override { return said(), QVariantList(); }
    bool acceptProposal(const QString &) override { return said(), false; }
    bool acceptAllProposals() override { return said(), false; }
    bool dismissProposal(const QString &) override { return said(), false; }
    bool dismissAllProposals() override { return said(), false; }
    void fetchProposalArt() override { said(); }
    QVariantList uncertainAlbums() override { return said(), QVariantList(); }
    bool answerUncertain(const QString &, bool) override { return said(), false; }
    int suggestedNamesState(const QString &) const override { return said(), 0; }
    bool toggleSuggestedNames(const QString &) override { return said(), false; }
    QString albumDbRefresh() const override { return said(), QString(); }
    void setAlbumDbRefresh(const QString &) override { said(); }
    int organiseFound(QSqlDatabase &, const QStringList &) override { return said(), 0; }
    int heldBackCount() const override { return said(), 0; }
    void regions(QSqlDatabase &) override { said(); }
    // Stays silent, so shutting down does not use up the line that is logged once.
    void close() override {}

private:
    // Said once per process, the first time anything is asked of the missing librarian.
    static QStringList said()
    {
        static std::atomic<bool> once{false};
        // The exchange is atomic, so when several threads ask at once only one of them sees false
        // and logs.
        if (!once.exchange(true))
            qInfo().noquote() << QStringLiteral("[organise] no librarian in this build — nothing is organised");
        return {};
    }
};

} // namespace

// Replaces any earlier maker. A librarian already made is not touched.
void Library::setLibrarianMaker(LibrarianMaker maker)
{
    std::lock_guard<std::mutex> lock(hooksMutex);
    installedMaker = std::move(maker);
}

// The maker is copied and then called outside the lock, because it receives this library and
// std::mutex is not recursive: a maker that reached the hook functions again would otherwise
// deadlock. With no maker installed, m_librarian stays as it was.
void Library::makeLibrarian()
{
    LibrarianMaker maker;
    {
        std::lock_guard<std::mutex> lock(hooksMutex);
        maker = installedMaker;
    }
    if (maker)
        m_librarian = maker(*this);
}

velmora::LibrarianPort &Library::port() const
{
    static NoLibrarian none;
    return m_librarian ? *m_librarian : none;
}

void Library::setProposalArtFetcher(ProposalArtFetcher fetcher)
{
    std::lock_guard<std::mutex> lock(hooksMutex);
    installedFetcher = std::move(fetcher);
}

// Hands out a copy, so the caller runs it without holding the mutex and a later replacement does
// not disturb it. It is empty when none was installed, so test it before calling.
Library::ProposalArtFetcher Library::proposalArtFetcher()
{
    std::lock_guard<std::mutex> lock(hooksMutex);
    return installedFetcher;
}
