// The music folders: the ordered list in memory, "library/folders" in the settings and, once the
// library stores keys, table root. Anchors for a folder the listener adds.
#include "common/crashrecord.h"
#include "library/guiconnection.h"
#include "library/places/musicfolders.h"

#include "library/library.h"

#include "library/places/anchorstore.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"
#include "library/schema/sqltransaction.h"

#include "common/platform.h"
#include "common/settings.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtSql/QSqlQuery>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace {

// How long adding a folder waits for the folders to say where they really are; a folder on a
// network mount that hangs is then not compared, and the window goes on.
constexpr int canonicalWaitMs = 2000;

// Held only to copy or replace the probe, not while one runs, so a hanging disk cannot block it.
std::mutex probeMutex;
std::function<QString(const QString &)> canonicalProbe; // guarded by probeMutex; empty: the file system's

// Returns a copy, so a comparison already under way keeps its probe when another one is set.
std::function<QString(const QString &)> currentProbe()
{
    std::lock_guard<std::mutex> lock(probeMutex);
    if (canonicalProbe)
        return canonicalProbe;
    // canonicalFilePath gives an empty text for a path that does not exist, the same text that
    // stands for no answer in time.
    return [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };
}

// The canonical path of each folder, each asked on a thread of its own, so that neither the
// window's thread nor the folder-list lock waits on a disk. A folder that has not answered within
// waitMs gets an empty text; its thread ends whenever the disk answers.
QStringList canonicalPathsWithin(const QStringList &paths, int waitMs)
{
    // Shared between the caller and the detached threads. The shared pointer keeps it alive for a
    // thread that answers after the caller has returned.
    struct Answers
    {
        std::mutex mutex;
        std::condition_variable done;
        QStringList canonical;   // guarded by mutex
        QList<bool> answered;    // guarded by mutex
        qsizetype left = 0;      // guarded by mutex
    };
    auto answers = std::make_shared<Answers>();
    // Sized in advance so that each thread writes at its own index and the answers keep the order
    // of paths.
    answers->canonical = QStringList(paths.size(), QString());
    answers->answered = QList<bool>(paths.size(), false);
    answers->left = paths.size();
    const auto probe = currentProbe();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        std::thread([answers, probe, i, path = paths.at(i)] {
            velmora::platform::ensureAltSignalStack();
            // The disk is asked before the lock is taken; otherwise one hanging folder would hold
            // up the other threads and the caller.
            const QString canonical = probe(path);
            std::lock_guard<std::mutex> lock(answers->mutex);
            answers->canonical[i] = canonical;
            answers->answered[i] = true;
            --answers->left;
            answers->done.notify_all();
        }).detach();
    }
    std::unique_lock<std::mutex> lock(answers->mutex);
    // The time limit covers all folders together, so five slow ones still cost waitMs once. The
    // condition also covers the case where every thread finished before the wait began.
    answers->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return answers->left == 0; });
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The flag is needed because an empty answer may also come from a folder that does not
        // exist.
        if (!answers->answered.at(i))
            qInfo().noquote() << QStringLiteral("[library] %1 did not say where it really is in time — not compared")
                                     .arg(paths.at(i));
    }
    // Copied while the lock is held, as a late thread may still write to the shared list.
    return answers->canonical;
}
} // namespace

namespace velmora::places {

// Entries read from the settings or just added carry no key. For those it is worked out from the
// path at each call, and the result can be empty.
QString RootEntry::keyOrFromPath() const
{
    return key.isEmpty() ? velmora::loc::keyOrEmpty(path) : key;
}

MusicFolders::MusicFolders(Library &library)
    : m_library(library)
{
}

// Applies to every MusicFolders object, since the probe is not a member. An empty function brings
// back the file system's own answer.
void MusicFolders::setCanonicalPathProbe(std::function<QString(const QString &)> probe)
{
    std::lock_guard<std::mutex> lock(probeMutex);
    canonicalProbe = std::move(probe);
}

QStringList MusicFolders::folders() const
{
    std::lock_guard<std::mutex> lock(m_foldersMutex);
    QStringList out;
    for (const RootEntry &e : m_roots)
        out << e.path;
    return out;
}

// An entry without an anchor still takes its place, as an empty text, so the positions match those
// of folders(). saveRoots pairs the two lists by index.
QStringList MusicFolders::folderKeys() const
{
    std::lock_guard<std::mutex> lock(m_foldersMutex);
    QStringList out;
    for (const RootEntry &e : m_roots)
        out << e.keyOrFromPath();
    return out;
}

QList<RootEntry> MusicFolders::roots() const
{
    std::lock_guard<std::mutex> lock(m_foldersMutex);
    return m_roots;
}

// Changes the list in memory only: nothing is saved, signalled or scanned. Paths are compared as
// plain text.
void MusicFolders::addUnlisted(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_foldersMutex);
    bool known = false;
    for (const RootEntry &entry : m_roots)
        known = known || entry.path == path;
    if (!known)
        m_roots.append({QString(), path});
}

// Keys stay empty here, because the settings hold only paths. Blank entries are passed over.
void MusicFolders::loadFolders()
{
    const QStringList stored = velmora::Settings().value(QStringLiteral("library/folders")).toStringList();
    std::lock_guard<std::mutex> lock(m_foldersMutex);
    m_roots.clear();
    for (const QString &p : stored) {
        if (!p.trimmed().isEmpty())
            m_roots.append({QString(), p});
    }
}

// Takes the keys as given and resolves each to its present path. A key that does not resolve is
// left out of the list and the settings, but its row in root is not touched here.
void MusicFolders::reloadFolders(const QStringList &keys)
{
    QList<RootEntry> fresh;
    QStringList paths;
    for (const QString &k : keys) {
        const QString path = velmora::loc::resolveKey(k);
        if (path.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[loc] a music folder whose anchor is missing:") << k;
            continue;
        }
        fresh.append({k, path});
        paths << path;
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        changed = fresh.size() != m_roots.size();
        // Sizes are compared first, which keeps the index within both lists. A mere change of
        // order counts as a change too.
        for (qsizetype i = 0; !changed && i < fresh.size(); ++i)
            changed = fresh[i].key != m_roots[i].key || fresh[i].path != m_roots[i].path;
        m_roots = fresh;
    }
    // The lock is released before the signal, because a slot that calls folders() on this thread
    // would otherwise wait for a mutex the thread already holds.
    if (changed) {
        velmora::Settings().setValue(QStringLiteral("library/folders"), paths);
        Q_EMIT m_library.foldersChanged();
    }
}

// Writes the paths to the settings in every case and, when keys are in use and the database can be
// used, replaces table root as a whole. Both are taken from memory, so the list must be final
// before the call.
void MusicFolders::saveRoots()
{
    using namespace velmora;
    QStringList paths;
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        for (const RootEntry &e : m_roots)
            paths << e.path;
    }
    // folderKeys takes the mutex itself, so the block above has to release it first.
    const QStringList keys = folderKeys();
    {
        Settings s;
        s.setValue(QStringLiteral("library/folders"), paths);
    }
    if (!folderKeysReady() || !m_library.dbUsable())
        return;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    SqlTransaction tx(db, "roots");
    bool ok = tx.begin();
    // Clearing and refilling share one transaction, so a failure part way leaves the old list in
    // the table.
    if (ok) {
        QSqlQuery clear(db);
        ok = execLogged(clear, QStringLiteral("DELETE FROM root"), "roots: clear");
    }
    for (int i = 0; ok && i < paths.size(); ++i) {
        // The list may have become shorter between the two reads, hence the test on the index.
        const QString key = i < keys.size() ? keys.at(i) : QString();
        if (key.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[loc] a music folder with no anchor — not noted in the library:") << paths.at(i);
            continue;
        }
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO root(dir, pos) VALUES(?,?)"));
        q.addBindValue(key);
        // The position is the index in the full list, so a skipped folder leaves a gap: of three
        // folders with the second lacking a key, 0 and 2 are stored.
        q.addBindValue(i);
        ok = execLogged(q, "roots: one");
    }
    if (ok)
        ok = tx.commit();
    if (!ok)
        m_library.warnNotSaved(Library::tr("the list of your music folders"));
}

// Sees to it that an anchor covers the folder: it keeps the present one, lets a known anchor
// follow its drive, or inserts a new one. False makes addFolder take its entry back.
bool MusicFolders::ensureAnchorFor(const QString &folder)
{
    using namespace velmora;
    if (!folderKeysReady())
        return true;
    const QString k = loc::keyOrEmpty(folder);
    // No anchor can be written without the database, so the answer depends on whether one covers
    // the folder already.
    if (!m_library.dbUsable())
        return !k.isEmpty();
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    const QList<platform::Mount> mounts = platform::mounts();
    const loc::Anchor c = loc::anchorFromMounts(mounts, folder, [](const QString &p) { return QFileInfo::exists(p); });
    if (!k.isEmpty()) {
        const qint64 n = loc::anchorIdOf(k);
        loc::Anchor a;
        for (const loc::Anchor &x : loc::anchors()) {
            if (x.id == n)
                a = x;
        }
        // The present anchor stands when the mount has no identity to compare or has the same one.
        if (c.uuid.isEmpty() || c.uuid == a.uuid)
            return true;
        // A differing uuid alone is not enough for a new anchor. The present one must also be
        // displaced, and the mount must sit exactly at its place with an empty inner.
        if (!(loc::displacedIds().contains(n) && c.inner.isEmpty() && c.at == a.at))
            return true;
        qInfo().noquote() << QStringLiteral("[loc] %1: the drive there is not @%2's (it is not connected) — a new anchor").arg(folder).arg(n);
    }
    if (!c.uuid.isEmpty()) {
        for (const loc::Anchor &b : loc::anchors()) {
            // The volume is known under another place, so its anchor is moved and no second one is
            // made. If anchor 2 goes from /media/a to /media/b, @2/Music stays valid and now
            // resolves to /media/b/Music.
            if (b.uuid != c.uuid || b.inner != c.inner)
                continue;
            // Moving an anchor changes what its keys resolve to, which must not happen under a
            // running scan.
            if (m_library.scanning())
                return false;
            // A matching uuid is not taken as proof: a sample of the anchor's albums is tested at
            // the new place before all its keys point there.
            if (!libint::samplePasses(libint::folderHoldsAlbums(db, b.id, c.at, 5)))
                return false;
            // Collected before the anchor moves, because an entry without a stored key derives it
            // from its old path, which the moved anchor would no longer cover.
            QStringList keys;
            {
                std::lock_guard<std::mutex> lock(m_foldersMutex);
                for (const RootEntry &e : m_roots)
                    keys << e.keyOrFromPath();
            }
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE anchor SET at=? WHERE id=?"));
            q.addBindValue(c.at);
            q.addBindValue(b.id);
            if (!execLogged(q, "loc: anchor follows its drive"))
                return false;
            qInfo().noquote() << QStringLiteral("[loc] anchor @%1 follows its drive to %2").arg(b.id).arg(c.at);
            // The changed place has to be installed before resolveKey is asked below.
            libint::installAnchors(db);
            std::lock_guard<std::mutex> lock(m_foldersMutex);
            // Entries with no key, or with one that does not resolve, keep their path. The second
            // bound covers a list that has grown since the keys were collected.
            for (qsizetype j = 0; j < m_roots.size() && j < keys.size(); ++j) {
                const QString resolved = loc::resolveKey(keys.at(j));
                if (!keys.at(j).isEmpty() && !resolved.isEmpty())
                    m_roots[j] = {keys.at(j), resolved};
            }
            return true;
        }
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO anchor(uuid, inner, at) VALUES(?,?,?)"));
    q.addBindValue(c.uuid.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(c.uuid));
    q.addBindValue(c.inner.isNull() ? QStringLiteral("") : c.inner);
    q.addBindValue(c.at);
    if (!execLogged(q, "loc: new anchor"))
        return false;
    qInfo().noquote() << QStringLiteral("[loc] anchor @%1 = %2%3")
                             .arg(q.lastInsertId().toLongLong())
                             .arg(c.at, c.uuid.isEmpty() ? QStringLiteral(" (no lasting identity)") : QStringLiteral(" (volume %1)").arg(c.uuid));
    // addFolder asks for the folder's key right afterwards, and the new anchor has to be installed
    // for that to find it.
    return libint::installAnchors(db);
}

// Duplicates are ruled out by path, then by canonical path, then by containment. The folder next
// enters the list with an empty key, gets its anchor and then its key, and only after that is
// anything saved or scanned. Until then a failure needs only the list in memory put back.
void MusicFolders::addFolder(const QString &path)
{
    using namespace velmora;
    if (path.isEmpty())
        return;
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty())
        return;
    if (m_driveCheckRunning) {
        Q_EMIT m_library.saveFailed(Library::tr("Velmora is checking your drives. Try again in a moment."));
        return;
    }
    const QSet<qint64> displaced = loc::displacedIds();
    // An entry is passed over when its anchor is displaced or its folder is noted as absent, since
    // its path may now belong to another drive. An entry with no note counts as present.
    const auto skipped = [&](const RootEntry &e) {
        const QString k = e.keyOrFromPath();
        if (loc::isKey(k) && displaced.contains(loc::anchorIdOf(k)))
            return true;
        const QString presenceKey = k.isEmpty() ? e.path : k;
        return m_folderPresence.contains(presenceKey) && !m_folderPresence.value(presenceKey);
    };
    QString container;
    QList<RootEntry> narrower;
    QList<RootEntry> listed;
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        // A copy, because the comparison below can take seconds and must not hold the lock.
        listed = m_roots;
    }
    // The new folder stands at index 0 and the listed ones follow, so an index into the answers
    // also fits asked.
    QStringList asked{clean};
    for (const RootEntry &e : std::as_const(listed)) {
        if (skipped(e))
            continue;
        if (e.path == clean)
            return;
        asked << e.path;
    }
    // The same folder reached through a symbolic link is the same folder: looking it twice would
    // file every record twice. Asking the disks happens without the folder-list lock and off this
    // thread, so a hung mount holds neither the window nor a look.
    const QStringList canonical = canonicalPathsWithin(asked, canonicalWaitMs);
    // An empty first answer ends the loop at once; otherwise every listed folder that gave no
    // answer would match it.
    for (qsizetype i = 1; !canonical.constFirst().isEmpty() && i < canonical.size(); ++i) {
        if (canonical.at(i) != canonical.constFirst())
            continue;
        qInfo().noquote() << QStringLiteral("[library] %1 is the same folder as one already in the list (%2)").arg(clean, asked.at(i));
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_foldersMutex);
        if (clean == QLatin1String("/")) {
            lock.unlock();
            qWarning().noquote() << QStringLiteral("[library] η ρίζα του δίσκου δεν γίνεται φάκελος μουσικής");
            Q_EMIT m_library.saveFailed(Library::tr("That is the whole disk. Choose the folder your music is in."));
            return;
        }
        for (const RootEntry &e : m_roots) {
            if (!skipped(e) && loc::isWithin(e.path, clean)) {
                container = e.path;
                break;
            }
        }
        if (container.isEmpty()) {
            // Goes backwards because takeAt shifts the entries behind it. Adding /m while /m/a and
            // /m/b are listed moves both to narrower and leaves /m in their stead.
            for (qsizetype i = m_roots.size() - 1; i >= 0; --i) {
                if (!skipped(m_roots[i]) && loc::isWithin(clean, m_roots[i].path))
                    narrower.append(m_roots.takeAt(i));
            }
            m_roots.append({QString(), clean});
        }
    }
    if (!container.isEmpty()) {
        qInfo().noquote() << QStringLiteral("[library] %1 is already inside %2 — not adding it twice").arg(clean, container);
        Q_EMIT m_library.saveFailed(Library::tr("That folder is already inside %1.").arg(container));
        return;
    }
    for (const RootEntry &n : narrower)
        qInfo().noquote() << QStringLiteral("[library] %1 now covers %2 — the narrower entry is gone").arg(clean, n.path);
    // Finds the new entry by its path and its still empty key, so it must run before the key is
    // filled in. The narrower entries come back at the end of the list.
    const auto undo = [&]() {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        for (qsizetype i = m_roots.size() - 1; i >= 0; --i) {
            if (m_roots[i].key.isEmpty() && m_roots[i].path == clean) {
                m_roots.removeAt(i);
                break;
            }
        }
        m_roots.append(narrower);
    };
    if (!ensureAnchorFor(clean)) {
        undo();
        m_library.warnNotSaved(Library::tr("the new music folder"));
        return;
    }
    const QString k = loc::keyOrEmpty(clean);
    {
        std::unique_lock<std::mutex> lock(m_foldersMutex);
        bool same = false;
        for (const RootEntry &e : m_roots) {
            // An equal key means the same folder even when the path texts differ or a disk did not
            // answer in time. The new entry cannot match itself, as its key is still empty.
            if (!e.key.isEmpty() && e.key == k)
                same = true;
        }
        if (same) {
            // undo takes the same mutex, so it has to be free before the call.
            lock.unlock();
            qInfo().noquote() << QStringLiteral("[library] %1 is the same folder as one already in the list (%2)").arg(clean, k);
            undo();
            return;
        }
        for (qsizetype i = m_roots.size() - 1; i >= 0; --i) {
            if (m_roots[i].key.isEmpty() && m_roots[i].path == clean) {
                m_roots[i].key = k;
                break;
            }
        }
    }
    // Saved before the signals and the scan, so that whoever reacts to them finds the new list
    // already stored.
    saveRoots();
    Q_EMIT m_library.foldersChanged();
    Q_EMIT m_library.settingUpChanged();
    m_library.incrementalScan();
}

void MusicFolders::removeFolder(const QString &path)
{
    bool removed = false;
    {
        std::lock_guard<std::mutex> lock(m_foldersMutex);
        // The argument may be a key or a path, told apart by the leading @. Every matching entry
        // goes, and the loop runs backwards so that removal does not shift entries still to be
        // looked at.
        const bool byKey = path.startsWith(QLatin1Char('@'));
        for (qsizetype i = m_roots.size() - 1; i >= 0; --i) {
            const bool match = byKey ? m_roots[i].keyOrFromPath() == path : m_roots[i].path == path;
            if (match) {
                m_roots.removeAt(i);
                removed = true;
            }
        }
    }
    if (!removed)
        return;
    saveRoots();
    Q_EMIT m_library.foldersChanged();
    Q_EMIT m_library.settingUpChanged();
    m_library.incrementalScan();
}

// Takes a key or a path and fills the map step by step, returning early with what is known so far.
// An albums value of -1 means not counted, unlike 0 for a folder without records.
QVariantMap MusicFolders::folderInfo(const QString &path) const
{
    using namespace velmora;
    QVariantMap info{{QStringLiteral("albums"), -1}};
    QString key;
    QString full;
    if (path.startsWith(QLatin1Char('@'))) {
        key = path;
        full = loc::resolveKey(path);
    } else {
        full = path;
        key = loc::keyOrEmpty(path);
    }
    // A trailing slash would miss both the presence note and the stored paths. A lone / is kept.
    while (full.size() > 1 && full.endsWith(QLatin1Char('/')))
        full.chop(1);
    const QString presenceKey = key.isEmpty() ? full : key;
    // A folder with no presence note is reported as connected.
    info.insert(QStringLiteral("connected"), m_folderPresence.value(presenceKey, true));
    if (!m_library.dbUsable())
        return info;
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    QString name = full;
    if (folderKeysReady()) {
        // Records are filed under keys by now, so a path without one has nothing to be counted by.
        if (key.isEmpty())
            return info;
        name = key;
        QSqlQuery drive(db);
        drive.prepare(QStringLiteral("SELECT label FROM anchor WHERE id=?"));
        drive.addBindValue(loc::anchorIdOf(key));
        if (execLogged(drive, "folderInfo: drive name") && drive.next())
            info.insert(QStringLiteral("disk"), drive.value(0).toString());
        QSqlQuery moved(db);
        // One query fetches both notes, and the loop tells them apart by their key.
        moved.prepare(QStringLiteral("SELECT key, value FROM meta WHERE key=? OR key='relocate_undo'"));
        moved.addBindValue(QStringLiteral("relocate_held:") + key);
        if (execLogged(moved, "folderInfo: moved")) {
            while (moved.next()) {
                if (moved.value(0).toString() == QLatin1String("relocate_undo")) {
                    const QJsonObject o = QJsonDocument::fromJson(moved.value(1).toString().toUtf8()).object();
                    // There is a single undo row for the whole library, so it is reported only for
                    // the folder whose present key it names.
                    if (o.value(QLatin1String("from")).toString() == key)
                        info.insert(QStringLiteral("movedFrom"), o.value(QLatin1String("was")).toVariant());
                } else {
                    info.insert(QStringLiteral("held"), moved.value(1).toString());
                }
            }
        }
    }
    // Covers the folder itself and what lies below it. The name is the key once keys are in use
    // and the plain path before that, matching what albums.dir holds.
    const loc::KeyRange r = loc::keyRange(name);
    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE dir=? OR (dir>=? AND dir<?)"));
    count.addBindValue(r.exact);
    count.addBindValue(r.low);
    count.addBindValue(r.high);
    if (execLogged(count, "folderInfo") && count.next())
        info.insert(QStringLiteral("albums"), count.value(0).toInt());
    return info;
}

} // namespace velmora::places
