/*
 * Moves the picture cache to another folder, file by file, rewriting album addresses in the
 * database on the way. moveCache checks the target and records the old and new folders in the
 * settings, then continueMove starts the thread. The old folder stays recorded until every listed
 * file is across, so continueMove can also take up a move that was interrupted. The result returns
 * to the keeper's thread through a queued call that clears m_moving, measures again and emits
 * moveEnded. Helpers decide which files belong to the cache, which targets are refused and which
 * volumes can be offered.
 */
#include "art/cachekeeper.h"

#include "common/crashrecord.h"
#include "common/settings.h"
#include "common/sqliteopen.h"
#include "library/schema/dbutil.h"
#include "library/library.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStorageInfo>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

namespace velmora::art {

namespace {

// The archive listing's side files beside a release's pictures.
bool isCacheSideFile(const QString &name)
{
    // Anchored at both ends, so a file that merely contains such a name is not taken for the
    // cache's own. An unfinished .part of a side file counts too.
    static const QRegularExpression pattern(
        QStringLiteral("^mb-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.(?:expect|extras)(?:\\.part)?$"));
    return pattern.match(name).hasMatch();
}

// Renaming is the quick way. Where it fails, a leftover at the destination is removed first,
// because QFile::copy does not overwrite, and the source goes only after the copy has the same
// size. A short copy is deleted and the source kept.
bool moveFile(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return true;
    QFile::remove(to);
    if (QFile::copy(from, to) && QFileInfo(to).size() == QFileInfo(from).size())
        return QFile::remove(from);
    QFile::remove(to);
    return false;
}

// A path with symbolic links resolved as far as it exists, so that a link to the home folder or a
// music folder is seen for what it is; the part not made yet is kept as written.
QString resolvedPath(const QString &cleaned)
{
    // Climbs from the full path to the nearest folder that exists, gathering the rest in tail.
    // With /data/link pointing to /music, /data/link/new/covers stops at /data/link with the tail
    // /new/covers and gives /music/new/covers.
    QString head = cleaned;
    QString tail;
    while (!head.isEmpty() && !QFileInfo::exists(head)) {
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return cleaned;
        tail = head.mid(slash) + tail;
        // A slash at position 0 means the parent is the root itself; left(0) would give an empty
        // string and lose it.
        head = slash == 0 ? QStringLiteral("/") : head.left(slash);
    }
    const QString real = QFileInfo(head).canonicalFilePath();
    if (real.isEmpty())
        return cleaned;
    return QDir::cleanPath(real + tail);
}

// Expects cleaned paths. The added slash keeps /music2 from counting as inside /music; the root
// already ends in one, and a second would match nothing.
bool sameOrInside(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

} // namespace

QString cacheTargetRefusal(const QString &target, const QString &home, const QStringList &musicFolders,
                           const QString &defaultFolder)
{
    // Going back to the default place is always allowed, even with the home folder as music.
    if (!defaultFolder.isEmpty() && QDir::cleanPath(target) == QDir::cleanPath(defaultFolder))
        return {};
    // The tests for the disk's top and the home folder use the resolved path, so a link leading to
    // either is refused as well.
    const QString to = resolvedPath(QDir::cleanPath(target));
    if (to == QLatin1String("/"))
        return CacheKeeper::tr("That is the top of the whole disk. Choose a folder of its own for the pictures.");
    if (!home.isEmpty() && to == resolvedPath(QDir::cleanPath(home)))
        return CacheKeeper::tr("That is your home folder itself. Choose a folder of its own for the pictures.");
    for (const QString &folder : musicFolders) {
        if (folder.isEmpty())
            continue;
        const QString music = QDir::cleanPath(folder);
        // Tested as written and with links resolved: the first catches a link that stands inside
        // the music folder but leads elsewhere, the second a link elsewhere that leads into it.
        if (sameOrInside(QDir::cleanPath(target), music) || sameOrInside(to, resolvedPath(music)))
            return CacheKeeper::tr("That folder is part of your music in %1. Velmora would take the pictures for your "
                                   "own folder pictures there. Choose a folder outside your music.")
                .arg(music);
    }
    return {};
}

// Pictures come from the same walk the sweep uses; the side files are looked for separately, in
// folders named with two lower-case hex digits. The list is complete before it is returned, so
// moving files away cannot disturb the walk.
QStringList ownCacheFiles(const QString &coversFolder)
{
    QStringList files;
    forEachCacheFile({coversFolder, 0}, {}, [&files](const QString &path, qint64, qint64, bool) { files << path; });
    static const QRegularExpression bucket(QStringLiteral("^[0-9a-f]{2}$"));
    for (const QString &sub : QDir(coversFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!bucket.match(sub).hasMatch())
            continue;
        for (const QFileInfo &entry : QDir(coversFolder + QLatin1Char('/') + sub).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
            if (isCacheSideFile(entry.fileName()))
                files << QDir::cleanPath(entry.absoluteFilePath());
        }
    }
    return files;
}

// Returns the reason for a refusal, or an empty text once the move is under way. The settings
// change after the last test, so a refusal leaves the current folder in force.
QString CacheKeeper::moveCache(const QString &target)
{
    if (m_moving.load())
        return tr("The pictures are being moved already.");
    if (!coversMovingFrom().isEmpty())
        return tr("A move was left unfinished. Finish that one first.");
    if (m_fetching && m_fetching())
        return tr("Sleeves are arriving right now. Let them finish, then move.");
    const QString from = QDir::cleanPath(coversFolder());
    const QString to = target.isEmpty() ? QString() : QDir::cleanPath(target);
    if (to.isEmpty())
        return tr("No folder chosen.");
    if (to == from)
        return tr("The pictures are already there.");
    // Nesting is refused both ways. The slash makes the test go by whole folder names: from
    // /a/covers, /a/covers/new is refused while /a/covers2 passes.
    if (to.startsWith(from + QLatin1Char('/')) || from.startsWith(to + QLatin1Char('/')))
        return tr("Choose a folder outside the current one.");
    // Sleeves put into a music folder would be read by the next look as the listener's own, and
    // a move spreads the cache's bucket folders over the home folder or the disk's top.
    const QString place = cacheTargetRefusal(to, QDir::homePath(), m_library->folders(),
                                             QFileInfo(libraryDbPath()).absolutePath() + QStringLiteral("/covers"));
    if (!place.isEmpty())
        return place;
    if (!QDir().mkpath(to))
        return tr("Velmora cannot create that folder. Check the disk is connected and writable.");
    {
        // Creating a file is the real test of write access; mkpath also succeeds on an existing
        // folder that cannot be written to.
        QFile probe(to + QStringLiteral("/.velmora-write-test"));
        if (!probe.open(QIODevice::WriteOnly))
            return tr("Velmora cannot write into that folder.");
        probe.close();
        probe.remove();
    }
    // Asks for a twentieth more than the pictures take: 1,000,000,000 bytes need 1,050,000,000
    // free. The size is that of the last measurement, so before the first one this test is
    // skipped.
    const qint64 size = m_byteCount.load();
    const QStorageInfo storage(to);
    if (size > 0 && storage.isValid() && storage.bytesAvailable() < size + size / 20)
        return tr("There is not enough room: the pictures are %1 and only %2 is free there.")
            .arg(sizeTextUp(size), sizeTextDown(storage.bytesAvailable()));
    {
        // Both ends of the move are written out before the first file moves, so a later run can
        // still tell where the remaining pictures are.
        Settings s;
        s.setValue(QStringLiteral("storage/coversMovingFrom"), from);
        s.setValue(QStringLiteral("storage/coversDir"), to);
        s.sync();
    }
    continueMove();
    return {};
}

// Does nothing when no move is recorded or one is running already. It takes both folders from the
// stored state and not from arguments, which is why it serves a fresh move and a resumed one
// alike.
void CacheKeeper::continueMove()
{
    const QString from = coversMovingFrom();
    if (from.isEmpty())
        return;
    bool expected = false;
    if (!m_moving.compare_exchange_strong(expected, true))
        return;
    // An earlier move's thread has ended but must be joined before m_moveThread can be assigned
    // again.
    if (m_moveThread.joinable())
        m_moveThread.join();
    // Clears the figures of an earlier move; -1 stands for no estimate yet.
    m_moveDone = 0;
    m_moveTotal = 0;
    m_moveEta = -1;
    Q_EMIT cacheChanged();
    const QString to = coversFolder();
    m_moveThread = std::thread([this, from, to] { moveThread(from, to); });
}

// Uses a database connection of its own, since a Qt connection belongs to the thread that opened
// it. A file is moved and its album address changed before the next is touched, so stopping
// between two files leaves disk and database in step.
void CacheKeeper::moveThread(const QString &from, const QString &to)
{
    platform::ensureAltSignalStack();
    const QString name = QStringLiteral("velmora_move");
    int moved = 0;
    bool finished = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            // Only what the cache itself named moves: a covers folder set by mistake on a folder of
            // the listener's own keeps every file of theirs.
            const QStringList files = ownCacheFiles(from);
            m_moveTotal = int(files.size());
            Q_EMIT cacheChanged();
            QSqlQuery update(db);
            update.prepare(QStringLiteral("UPDATE albums SET cover=? WHERE cover=?"));
            QElapsedTimer clock;
            clock.start();
            bool refused = false;
            for (const QString &f : files) {
                // Leaving here keeps moved below the number of files, so finished stays false and
                // the move can be continued.
                if (m_library->stopRequested() || m_closing.load())
                    break;
                // The path below the old folder is kept: from/3f/x.jpg becomes to/3f/x.jpg. The
                // bucket folder may not exist there yet, hence the mkpath.
                const QString dest = to + QLatin1Char('/') + QDir(from).relativeFilePath(f);
                QDir().mkpath(QFileInfo(dest).absolutePath());
                // A file that cannot be moved does not stop the others, but it keeps the move from
                // counting as finished.
                if (!moveFile(f, dest))
                    continue;
                // Albums are matched by the exact file URL. When none has it the update changes no
                // row and still succeeds, so unreferenced pictures move too.
                update.addBindValue(QUrl::fromLocalFile(dest).toString());
                update.addBindValue(QUrl::fromLocalFile(f).toString());
                if (!update.exec()) {
                    // The database still names the old address, so the picture is put back there,
                    // by copy and delete if renaming fails.
                    if (!QFile::rename(dest, f) && QFile::copy(dest, f))
                        QFile::remove(dest);
                    qWarning().noquote() << QStringLiteral("[cache] the database refused a new address — the move stops here, with "
                                                           "%1 pictures carried over and the rest where they were")
                                                .arg(moved);
                    refused = true;
                    break;
                }
                ++moved;
                m_moveDone = moved;
                // Average time per picture times pictures left, in seconds: 60 of 300 moved in
                // 30,000 ms give 500 × 240 / 1000 = 120. Waiting for 60 pictures steadies the
                // first estimate.
                if (moved % 20 == 0 && moved > 40)
                    m_moveEta = int(double(clock.elapsed()) / moved * (files.size() - moved) / 1000);
                if (moved % 10 == 0)
                    Q_EMIT cacheChanged();
            }
            // An empty list also counts as finished, provided the database opened; without it
            // nothing moves and the old folder stays recorded.
            finished = !refused && moved == files.size();
            update.finish();
        }
        db.close();
    }
    // Must come after the block above, which ends db and update; Qt requires that no handle to the
    // connection is left.
    QSqlDatabase::removeDatabase(name);

    if (finished) {
        // Folders the move left empty go; anything still holding a file stays.
        const QStringList subs = QDir(from).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &sub : subs)
            QDir(from).rmdir(sub);
        QDir().rmdir(from);
        Settings s;
        // Taking this key away is what ends the move; while an old folder is recorded, moveCache
        // refuses a new target and no sweep starts.
        s.remove(QStringLiteral("storage/coversMovingFrom"));
        s.sync();
    }
    QPointer<CacheKeeper> self(this);
    QMetaObject::invokeMethod(this, [self, moved, finished] {
        if (!self)
            return;
        // Has to come before measureCache below, which returns at once while a move is on.
        self->m_moving = false;
        self->m_moveEta = -1;
        Q_EMIT self->cacheChanged();
        qInfo().noquote() << QStringLiteral("[organise]")
                          << (finished ? tr("Moved %1 pictures to their new home").arg(moved)
                                       : tr("Moved %1 pictures. The rest are still in the old place, and Velmora will "
                                            "finish when you ask it to")
                                             .arg(moved));
        self->measureCache();
        self->m_library->postMarkTick(true);
        Q_EMIT self->moveEnded(moved, finished);
    }, Qt::QueuedConnection);
}

QVariantList CacheKeeper::storageVolumes() const
{
    // File systems that live in memory, belong to the kernel or are mounted as images or layers,
    // and so offer no lasting place for pictures.
    static const QSet<QString> skipped = {"tmpfs",    "devtmpfs", "squashfs", "overlay", "proc",  "sysfs",
                                          "cgroup",   "cgroup2",  "devpts",   "efivarfs", "autofs", "fuse.gvfsd-fuse",
                                          "fuse.portal", "ramfs"};
    // The parent is asked, because the covers folder itself may not have been made yet.
    const QString current = QStorageInfo(QFileInfo(coversFolder()).absolutePath()).rootPath();
    const qint64 size = m_byteCount.load();
    QVariantList out;
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        if (!volume.isValid() || !volume.isReady() || volume.isReadOnly() || volume.bytesTotal() <= 0)
            continue;
        if (skipped.contains(QString::fromLatin1(volume.fileSystemType())))
            continue;
        const QString root = volume.rootPath();
        if (root.startsWith(QLatin1String("/snap")) || root.startsWith(QLatin1String("/run")) || root.startsWith(QLatin1String("/boot"))
            || root.startsWith(QLatin1String("/sys")))
            continue;
        // On the root volume the suggestion is the covers folder beside the database, which
        // cacheTargetRefusal lets through as the default place; other volumes get a folder of
        // their own below their root. As in moveCache, enough leaves a twentieth to spare.
        out << QVariantMap{{"name", volume.displayName()},
                           {"root", root},
                           {"target", root == QLatin1String("/") ? QFileInfo(libraryDbPath()).absolutePath() + QStringLiteral("/covers")
                                                                 : root + QStringLiteral("/Velmora/covers")},
                           {"free", volume.bytesAvailable()},
                           {"freeText", sizeTextDown(volume.bytesAvailable())},
                           {"totalText", sizeTextDown(volume.bytesTotal())},
                           {"current", root == current},
                           {"enough", size + size / 20 < volume.bytesAvailable()}};
    }
    return out;
}

} // namespace velmora::art
