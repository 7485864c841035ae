/*
 * Collects the back, disc and booklet picture URLs of one album folder, trying sources in a fixed
 * order and letting a later one fill only what is still empty. The static folderArt does the work
 * on whichever thread calls it, using that thread's connection. The one-argument overload runs it
 * at once, while folderArtLater leaves the folder in m_waiting for a worker thread. That worker
 * loops until nothing waits, then clears m_running under m_mutex, and the next request joins it
 * before starting another. Answers travel back to the object's own thread as queued calls.
 */
#include "art/folderart.h"

#include "common/constants.h"
#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "art/coverlisting.h"
#include "art/coverstore.h"
#include "art/embeddedpicture.h"
#include "art/folderpicture.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/listener/uiholdtimer.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <functional>

namespace velmora::art {
namespace {

// Shared by the whole descent, not granted per level, so a folder with hundreds of sub-folders
// cannot hold up the answer.
constexpr int folderBudget = 60;
constexpr int folderPages = 60;
// Highest page number asked of the cache: p01 to p40.
constexpr int cachePages = 40;

// A separate word "cd" (digits may follow), or "disc", "label" or "vinyl" anywhere.
const QRegularExpression &discPicturePattern()
{
    // The guards around "cd" keep it a word of its own: "cd1.jpg" matches, "abcd.jpg" does not.
    // The other words match inside longer ones too.
    static const QRegularExpression pattern(QStringLiteral("((^|[^a-z0-9])cd\\d*([^a-z0-9]|$)|disc|label|vinyl)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// Needed only for pictures lying directly in the album folder; in a picture sub-folder the place
// itself marks a page.
const QStringList bookletWords = {QStringLiteral("booklet"), QStringLiteral("inside"), QStringLiteral("inlay"),
                                  QStringLiteral("leaflet"), QStringLiteral("digipak"), QStringLiteral("scan"),
                                  QStringLiteral("page")};

bool containsAny(const QString &text, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (text.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

QString fileUrl(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

QStringList subFolders(const QString &folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
}

bool holdsPicture(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::Files)) {
        if (isPictureFileName(name.toLower()))
            return true;
    }
    return false;
}

// Looks through the whole subtree, hidden files included, and stops at the first audio file.
bool holdsMusic(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (hasAudioSuffix(it.fileName()))
            return true;
    }
    return false;
}

// Picture sub-folders without music, down to three levels, spending one unit of the shared
// budget on every sub-folder looked at.
void collectArtFolders(const QString &folder, int level, int &budget, QStringList &folders)
{
    // The first call comes with level 0 and looks at the album's children; level 2 looks at the
    // third generation, and level 3 ends the descent.
    if (level >= 3)
        return;
    for (const QString &name : subFolders(folder)) {
        if (budget <= 0)
            return;
        --budget;
        const QString sub = folder + QLatin1Char('/') + name;
        bool pictures = holdsPicture(sub);
        // A folder with no pictures of its own still counts when a direct child has some, so
        // "Artwork/Scans/1.jpg" is reached through "Artwork".
        for (const QString &inner : subFolders(sub)) {
            if (pictures)
                break;
            pictures = holdsPicture(sub + QLatin1Char('/') + inner);
        }
        // Music anywhere below drops the folder with its whole subtree, which keeps another disc's
        // pictures out of this album's answer.
        if (!pictures || holdsMusic(sub))
            continue;
        // Parents go in before their children. The caller depends on this order, since the first
        // back picture it meets wins.
        folders.append(sub);
        collectArtFolders(sub, level + 1, budget, folders);
    }
}

// Empty when the connection is closed, the query fails, or the folder has no row with status
// MB_OK; callers take all of these as "not identified".
QString releaseOf(const QString &dir, QSqlDatabase &db)
{
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=? AND mb_status='MB_OK'"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0).toString();
}

} // namespace

QString cachePictureUrl(const QString &stem, const QString &kind)
{
    const QString name = stem + QLatin1Char('-') + kind;
    for (const char *suffix : {".jpg", ".jpeg", ".png"}) {
        const QString path = coverFilePath(name, QLatin1String(suffix));
        if (QFileInfo::exists(path))
            return fileUrl(path);
    }
    return {};
}

QString downloadedPictureUrl(const QString &releaseId, const QString &kind)
{
    const QString path = existingCoverPath(QStringLiteral("mb-") + releaseId + QLatin1Char('-') + kind, QStringLiteral(".jpg"));
    return QFileInfo::exists(path) ? fileUrl(path) : QString();
}

// An empty dir gives just the three empty entries. Otherwise "pending" is present too, possibly
// empty, and "gid" only when the album is identified.
QVariantMap FolderArt::folderArt(const QString &dir, QSqlDatabase &db)
{
    QVariantMap art;
    QString disc;
    QString back;
    QStringList booklet;
    if (dir.isEmpty()) {
        art.insert(QStringLiteral("disc"), disc);
        art.insert(QStringLiteral("back"), back);
        art.insert(QStringLiteral("booklet"), booklet);
        return art;
    }

    const QString full = loc::fullStrict(dir);
    // When the folder cannot be resolved only the disk search is skipped; the cached pictures
    // below are still tried.
    if (!full.isEmpty()) {
        QStringList folders{full};
        int budget = folderBudget;
        collectArtFolders(full, 0, budget, folders);
        int discRank = -1;
        for (const QString &folder : std::as_const(folders)) {
            const bool albumFolder = folder == full;
            for (const QString &name : QDir(folder).entryList(QDir::Files, QDir::Name)) {
                const QString lower = name.toLower();
                if (!isPictureFileName(lower) || containsAny(lower, {"thumb", "albumartsmall"}))
                    continue;
                const QString url = fileUrl(folder + QLatin1Char('/') + name);
                const bool frontWord = containsAny(lower, {"front", "cover", "folder"});
                // The front words are tested first, so "cd cover.jpg" is not taken for the disc,
                // while "back cover.jpg" still falls through to the back test. A plain "front.jpg"
                // ends up nowhere.
                if (!frontWord && discPicturePattern().match(lower).hasMatch()) {
                    const int rank = containsAny(lower, {"label", "disc"}) ? 3 : 2;
                    // Strictly greater, so the first of equals stays: "cd.jpg" (2) gives way to
                    // "label.jpg" (3), and a later "disc.jpg" (3) changes nothing.
                    if (rank > discRank) {
                        discRank = rank;
                        disc = url;
                    }
                } else if (containsAny(lower, {"back", "rear"})) {
                    if (back.isEmpty())
                        back = url;
                } else if (!frontWord) {
                    const bool page = !albumFolder || std::any_of(bookletWords.cbegin(), bookletWords.cend(),
                                                                  [&lower](const QString &w) { return lower.contains(w); });
                    if (page && booklet.size() < folderPages)
                        booklet.append(url);
                }
            }
        }
    }

    // The pictures the music files hold, then those downloaded for the release.
    const auto fillFrom = [&disc, &back, &booklet](const std::function<QString(const QString &)> &urlOf) {
        if (disc.isEmpty())
            disc = urlOf(QStringLiteral("disc"));
        if (back.isEmpty())
            back = urlOf(QStringLiteral("back"));
        // The booklet comes whole from one source; pages of two sources are not mixed. Numbers are
        // padded to two digits (p01, p02), and the first absent one ends the run.
        if (booklet.isEmpty()) {
            for (int page = 1; page <= cachePages; ++page) {
                const QString url = urlOf(QStringLiteral("p%1").arg(page, 2, 10, QLatin1Char('0')));
                if (url.isEmpty())
                    break;
                booklet.append(url);
            }
        }
    };
    if (disc.isEmpty() || back.isEmpty() || booklet.isEmpty()) {
        const QString stem = embeddedStem(dir);
        fillFrom([&stem](const QString &kind) { return cachePictureUrl(stem, kind); });
    }
    if (disc.isEmpty() || back.isEmpty() || booklet.isEmpty()) {
        const QString id = releaseOf(dir, db);
        if (!id.isEmpty())
            fillFrom([&id](const QString &kind) { return downloadedPictureUrl(id, kind); });
    }
    art.insert(QStringLiteral("disc"), disc);
    art.insert(QStringLiteral("back"), back);
    art.insert(QStringLiteral("booklet"), booklet);

    // What the release is expected to have, less the names storeEmbeddedExtras returns and the
    // files already downloaded.
    QStringList pending;
    const QString id = releaseOf(dir, db);
    if (!id.isEmpty()) {
        art.insert(QStringLiteral("gid"), id);
        const QSet<QString> embedded = storeEmbeddedExtras(dir);
        for (const QString &name : expectedPictureNames(id)) {
            if (!embedded.contains(name)
                && !QFileInfo::exists(existingCoverPath(QStringLiteral("mb-") + id + QLatin1Char('-') + name, QStringLiteral(".jpg"))))
                pending.append(name);
        }
    }
    art.insert(QStringLiteral("pending"), pending);
    return art;
}

FolderArt::FolderArt(Library *library) : m_library(library) {}

FolderArt::~FolderArt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
        m_waiting.clear();
    }
    // Joined after the lock is released, because the worker needs the mutex to see m_closing. A
    // search in progress is finished first.
    if (m_thread.joinable())
        m_thread.join();
}

QVariantMap FolderArt::folderArt(const QString &dir)
{
    UiHoldTimer timer("folderArt");
    // A Qt SQL connection may be used only on the thread that made it, so this overload belongs to
    // the GUI thread.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"));
    return folderArt(dir, db);
}

void FolderArt::folderArtLater(const QString &dir)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Overwrites a folder not yet picked up. An empty dir thereby withdraws the waiting request
    // and starts nothing.
    m_waiting = dir;
    if (m_running || dir.isEmpty() || m_closing)
        return;
    m_running = true;
    lock.unlock();
    // The previous worker has left its loop but is still joinable, and assigning over a joinable
    // std::thread ends the process. The join also ensures that its connection name is removed
    // before the new worker adds the same one.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this] { work(); });
}

void FolderArt::work()
{
    platform::ensureAltSignalStack();
    const QString name = QStringLiteral("velmora_folderart");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        const bool opened = openSqlite(db, 8000);
        QPointer<FolderArt> self(this);
        for (;;) {
            std::unique_lock<std::mutex> lock(m_mutex);
            const QString dir = m_waiting;
            m_waiting.clear();
            // A connection that did not open ends the loop at this first look, without an answer.
            if (dir.isEmpty() || !opened || m_closing || m_library->stopRequested()) {
                // Cleared under the lock: a later call either found the worker running and left its
                // folder here before this look, or finds it stopped and starts another.
                m_running = false;
                break;
            }
            // The search can be slow; with the mutex released, folderArtLater can leave a newer
            // folder meanwhile without blocking the GUI.
            lock.unlock();
            const QVariantMap art = folderArt(dir, db);
            QMetaObject::invokeMethod(
                this, [self, dir, art] {
                    if (self)
                        Q_EMIT self->folderArtReady(dir, art);
                },
                Qt::QueuedConnection);
        }
        db.close();
    }
    // Runs after the inner block so that no QSqlDatabase copy still refers to the connection when
    // it is removed.
    QSqlDatabase::removeDatabase(name);
}

} // namespace velmora::art
