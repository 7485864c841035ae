/*
 * Shows the listener the new identities offered for records, carries out the answers, and lists
 * the records whose match is uncertain. The methods use the GUI connection, so they belong on the
 * thread that owns it; only the fetching of sleeves runs on a thread of its own, with a list read
 * beforehand. An answer is written in one transaction, and the proposal count and the signals
 * follow after the commit, so that what they trigger reads the new state. Failures to save are
 * reported through warnNotSaved.
 */
#include "librarian/librarian.h"

#include "library/guiconnection.h"
#include "library/library.h"

#include "common/crashrecord.h"
#include "librarian/proposals.h"
#include "library/pictures/coverpaths.h"
#include "library/pictures/coverurl.h"
#include "common/loc.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/scanpace.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "library/listener/uiholdtimer.h"
#include "librarian/organisecontrol.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

#include <mutex>

namespace {

// The offered sleeve of a release in the covers cache, or in the folder a move is leaving.
QString offeredSleevePath(const QString &mbid)
{
    const QString name = QStringLiteral("mb-") + mbid;
    const QString path = velmora::coverFilePath(name, QStringLiteral(".jpg"));
    if (QFileInfo::exists(path))
        return path;
    const QString old = velmora::coversMovingFrom();
    if (!old.isEmpty()) {
        // Swaps the folder and keeps the rest of the path. With covers in /a/covers, the path
        // /a/covers/mb-x.jpg and an old folder /b/old, this gives /b/old/mb-x.jpg.
        const QString inOld = old + path.mid(velmora::coversFolder().size());
        if (QFileInfo::exists(inOld))
            return inOld;
    }
    return {};
}
} // namespace

// Newest offers first, at most limit of them. A closed connection or a failed query gives an empty
// list, the same as having no proposals.
QVariantList Librarian::proposals(int limit)
{
    velmora::UiHoldTimer hold("proposals");
    QVariantList rows;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return rows;
    QSqlQuery q(db);
    // The join leaves out a proposal whose folder is no longer among the albums. The values below
    // are read by position, so the column order here must match them.
    q.prepare(QStringLiteral("SELECT p.dir, p.artist, p.title, p.date, p.why, a.artist, a.title, a.cover, p.mbid FROM "
                             "enrich_proposal p JOIN albums a ON a.dir = p.dir ORDER BY p.made_at DESC, a.artist, "
                             "a.title LIMIT ?"));
    q.addBindValue(limit);
    if (!q.exec())
        return rows;
    while (q.next()) {
        const QString offered = offeredSleevePath(q.value(8).toString());
        QVariantMap row;
        row.insert(QStringLiteral("dir"), q.value(0).toString());
        row.insert(QStringLiteral("newArtist"), q.value(1).toString());
        row.insert(QStringLiteral("newTitle"), q.value(2).toString());
        row.insert(QStringLiteral("newDate"), q.value(3).toString());
        row.insert(QStringLiteral("why"), q.value(4).toString());
        row.insert(QStringLiteral("artist"), q.value(5).toString());
        row.insert(QStringLiteral("title"), q.value(6).toString());
        row.insert(QStringLiteral("cover"), velmora::coverRefToUrl(q.value(7).toString()));
        // Stays empty while the offered sleeve is not on disk; fetchProposalArt announces
        // proposalsChanged after fetching, when the list can be read again.
        row.insert(QStringLiteral("newCover"), offered.isEmpty() ? QString() : QUrl::fromLocalFile(offered).toString());
        rows << row;
    }
    return rows;
}

namespace {
// The listener sees the folder's own names again before the record takes another identity.
bool namesOffFirst(Librarian *librarian, const QString &dir)
{
    // State 1 is the one that needs the toggle; in other states there is nothing to undo and the
    // answer is true.
    if (librarian->suggestedNamesState(dir) != 1)
        return true;
    return librarian->toggleSuggestedNames(dir);
}
} // namespace

// False does not always mean a failed save: the proposal may have been answered meanwhile, or the
// names could not be switched back, and neither brings a warning from here.
bool Librarian::acceptProposal(const QString &dir)
{
    const QString label = tr("the new identity for this record");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen()) {
        m_library.warnNotSaved(label);
        return false;
    }
    // Done before the transaction opens, so a refusal leaves nothing to roll back.
    if (!namesOffFirst(this, dir))
        return false;
    velmora::SqlTransaction tx(db, "acceptProposal");
    // An immediate transaction asks for the write lock at the start, so a busy database shows up
    // here, before anything has been changed.
    if (!velmora::beginImmediate(tx)) {
        m_library.warnNotSaved(label);
        return false;
    }
    bool gone = false;
    // The commit is tried only if the proposal was applied; if either fails, control falls to the
    // rollback below.
    if (velmora::applyProposal(db, dir, &gone) && tx.commit()) {
        refreshProposalCount();
        velmora::scan::refreshCoversPending(&m_library);
        Q_EMIT m_library.shelvesChanged();
        velmora::scan::lookNeighbours().afterLookSettled(&m_library);
        return true;
    }
    tx.rollback();
    if (gone) {
        refreshProposalCount(); // answered meanwhile: no message
        return false;
    }
    m_library.warnNotSaved(label);
    return false;
}

// All or nothing: one proposal that cannot be applied rolls back those applied before it.
// Proposals that disappeared since the list was read are passed over.
bool Librarian::acceptAllProposals()
{
    const QString label = tr("the new identities");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen()) {
        m_library.warnNotSaved(label);
        return false;
    }
    QStringList dirs;
    {
        // The folders are copied out and the query closed in its own block, so no SELECT is still
        // open on this connection when the writing starts.
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir FROM enrich_proposal")))
            while (q.next())
                dirs << q.value(0).toString();
    }
    for (const QString &dir : std::as_const(dirs))
        if (!namesOffFirst(this, dir))
            return false;
    velmora::SqlTransaction tx(db, "acceptAllProposals");
    if (!velmora::beginImmediate(tx)) {
        m_library.warnNotSaved(label);
        return false;
    }
    for (const QString &dir : std::as_const(dirs)) {
        bool gone = false;
        // Only a failure with gone still false counts. If one of five proposals is gone, the other
        // four are still committed.
        if (!velmora::applyProposal(db, dir, &gone) && !gone) {
            m_library.warnNotSaved(label);
            tx.rollback();
            return false;
        }
    }
    if (!tx.commit()) {
        m_library.warnNotSaved(label);
        return false;
    }
    refreshProposalCount();
    velmora::scan::refreshCoversPending(&m_library);
    Q_EMIT m_library.shelvesChanged();
    velmora::scan::lookNeighbours().afterLookSettled(&m_library);
    return true;
}

namespace {
// Shared by both ways of dismissing. With one false the statements have no WHERE, dir is ignored
// and every proposal is dismissed.
bool dismiss(Librarian *librarian, const QString &label, const char *txLabel, bool one, const QString &dir)
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen()) {
        librarian->library().warnNotSaved(label);
        return false;
    }
    velmora::SqlTransaction tx(db, txLabel);
    if (!velmora::beginImmediate(tx)) {
        librarian->library().warnNotSaved(label);
        return false;
    }
    // The refusal is copied from the proposal row, so it has to run before the DELETE; the other
    // way round it would find nothing to copy. OR IGNORE lets a pair that is already stored as
    // refused pass without an error.
    QSqlQuery remember(db);
    remember.prepare(one ? QStringLiteral("INSERT OR IGNORE INTO enrich_refused(dir,mbid) SELECT dir, mbid FROM "
                                          "enrich_proposal WHERE dir=?")
                         : QStringLiteral("INSERT OR IGNORE INTO enrich_refused(dir,mbid) SELECT dir, mbid FROM "
                                          "enrich_proposal"));
    QSqlQuery question(db);
    question.prepare(one ? QStringLiteral("DELETE FROM enrich_proposal WHERE dir=?") : QStringLiteral("DELETE FROM enrich_proposal"));
    // Only the single form has a placeholder to bind.
    if (one) {
        remember.addBindValue(dir);
        question.addBindValue(dir);
    }
    // Stops at the first step that fails, so a proposal is not deleted without its refusal being
    // remembered.
    if (velmora::execLogged(remember, one ? "dismissProposal: remember" : "dismissAll: remember")
        && velmora::execLogged(question, one ? "dismissProposal: question" : "dismissAll: questions") && tx.commit()) {
        librarian->refreshProposalCount();
        return true;
    }
    librarian->library().warnNotSaved(label);
    tx.rollback();
    return false;
}
} // namespace

bool Librarian::dismissProposal(const QString &dir)
{
    return dismiss(this, tr("«keep what is there»"), "dismissProposal", true, dir);
}

bool Librarian::dismissAllProposals()
{
    return dismiss(this, tr("«keep what is there», for all"), "dismissAllProposals", false, QString());
}

// Fetches the offered sleeves that are not on disk yet. With nothing to fetch, or no fetcher
// installed, proposalsChanged is sent straight away; otherwise the thread sends it at the end.
void Librarian::fetchProposalArt()
{
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen())
        return;
    QList<QPair<QString, QString>> wanted;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT dir, mbid FROM enrich_proposal")))
            while (q.next())
                if (offeredSleevePath(q.value(1).toString()).isEmpty())
                    wanted << qMakePair(q.value(0).toString(), q.value(1).toString());
    }
    const Library::ProposalArtFetcher fetcher = Library::proposalArtFetcher();
    if (wanted.isEmpty() || !fetcher) {
        if (!wanted.isEmpty()) {
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                qInfo().noquote() << QStringLiteral("[organise] stand-in: no sleeve store is installed; offered sleeves are not fetched");
        }
        Q_EMIT m_library.proposalsChanged();
        return;
    }
    // Tests and sets in one step, so a second call cannot start a second thread.
    if (m_proposalArtRunning.exchange(true))
        return; // the running fetch announces itself
    // A finished thread stays joinable until it is joined, and assigning over a joinable
    // std::thread ends the program. The wait is short, since the flag was already lowered.
    if (m_proposalArtThread.joinable())
        m_proposalArtThread.join();
    m_proposalArtThread = std::thread([this, wanted, fetcher]() {
        velmora::platform::ensureAltSignalStack();
        for (const auto &pair : wanted) {
            // A stop is noticed between two sleeves here, and the fetcher gets the flag as well so
            // that it can notice one during a fetch.
            if (m_library.stopRequested())
                break;
            fetcher(pair.second, m_library.stopFlag());
        }
        // Lowered before the signal is queued, so a handler that calls fetchProposalArt again can
        // start a new fetch.
        m_proposalArtRunning.store(false);
        QMetaObject::invokeMethod(this, [this]() { Q_EMIT m_library.proposalsChanged(); }, Qt::QueuedConnection);
    });
}

// Pairs the tags of each MB_MAYBE album with the release it may be. Without an open connection or
// a matcher the list is empty.
QVariantList Librarian::uncertainAlbums()
{
    QVariantList rows;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    velmora::mb::Matcher *reader = db.isOpen() ? m_library.guiMatcher() : nullptr;
    if (!reader)
        return rows;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT a.dir, a.title, a.artist, a.track_count, e.mbid FROM albums a JOIN enrich_album e "
                               "ON e.dir=a.dir WHERE e.mb_status='MB_MAYBE' ORDER BY e.fetched_at, a.artist, a.title")))
        return rows;
    while (q.next()) {
        // A release this album database does not know is skipped, so there can be fewer rows than
        // uncertain albums.
        const velmora::mb::Match release = reader->findRelease(q.value(4).toString());
        if (release.mbid.isEmpty())
            continue;
        const QString dir = q.value(0).toString();
        QVariantMap row;
        row.insert(QStringLiteral("dir"), dir);
        row.insert(QStringLiteral("folder"), QFileInfo(velmora::loc::full(dir)).fileName());
        row.insert(QStringLiteral("tagTitle"), q.value(1).toString());
        row.insert(QStringLiteral("tagArtist"), q.value(2).toString());
        row.insert(QStringLiteral("tagTracks"), q.value(3).toInt());
        row.insert(QStringLiteral("mbid"), release.mbid);
        row.insert(QStringLiteral("title"), release.title);
        row.insert(QStringLiteral("artist"), release.artist);
        // The whole date of the edition, where the answer carries only its year.
        const velmora::mb::Edition edition = reader->editionByMbid(release.mbid);
        // For example 1973-03-01 from the edition, or just 1973 when the edition is not found or
        // has no date.
        row.insert(QStringLiteral("date"), edition.found && !edition.date.isEmpty() ? edition.date : release.year);
        row.insert(QStringLiteral("tracks"), release.trackCount);
        row.insert(QStringLiteral("hasArt"), release.hasArt);
        rows << row;
    }
    return rows;
}
