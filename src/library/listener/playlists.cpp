/*
 * Keeps the playlists as a list of maps, each with a "name" and "tracks", and mirrors it to one
 * JSON file. A change finds its playlist with indexOf, edits m_stored under the mutex, releases it
 * and calls save, which takes the mutex again; holding it across these calls would deadlock.
 * Tracks enter through storedTrack and leave through shownTrack, whose results forInterface caches
 * in m_shown until the next change. load remembers when an existing file could not be read, and
 * save then puts the old bytes aside before it writes.
 */
#include "playlists.h"

#include "library/places/anchorstore.h"
#include "library/pictures/coverpaths.h"
#include "library/pictures/coverurl.h"
#include "common/loc.h"

#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QMutexLocker>
#include <QtCore/QSaveFile>

namespace velmora {

namespace {

// The track fields that hold file paths. "cover" is left out because storedTrack and shownTrack
// convert it in a different way.
const char *const pathKeys[] = {"path", "iso", "bdDisc"};

QString nameOf(const QVariant &playlist)
{
    return playlist.toMap().value(QStringLiteral("name")).toString();
}

QVariantList tracksOf(const QVariant &playlist)
{
    return playlist.toMap().value(QStringLiteral("tracks")).toList();
}

// Works on a copy of the playlist's map, so fields other than "tracks" survive. The caller must
// put the result back into m_stored, since nothing is changed in place.
QVariant withTracks(const QVariant &playlist, const QVariantList &tracks)
{
    QVariantMap map = playlist.toMap();
    map.insert(QStringLiteral("tracks"), tracks);
    return map;
}

} // namespace

QString Playlists::defaultPath()
{
    return settingsDir() + QStringLiteral("/playlists.json");
}

Playlists::Playlists(const QString &filePath)
    : m_path(filePath)
{
}

QString Playlists::asidePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_aside;
}

bool Playlists::unreadFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_unread;
}

QVariantList Playlists::stored() const
{
    QMutexLocker lock(&m_mutex);
    return m_stored;
}

// The aside file: the playlists path with ".unreadable". When an earlier failure left one there
// that holds other bytes, the next free "-2", "-3", ... so that no unread file is ever written over.
QString Playlists::chooseAside(const QByteArray *bytes) const
{
    const QString base = m_path + QStringLiteral(".unreadable");
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        if (!QFileInfo::exists(candidate))
            return candidate;
        // Without bytes there is nothing to compare with, so a name already taken is passed over.
        // With them, a file that holds the same content is chosen again, and opening the same
        // broken file ten times leaves one copy, not ten.
        if (bytes) {
            QFile f(candidate);
            if (f.open(QIODevice::ReadOnly) && f.readAll() == *bytes)
                return candidate;
        }
    }
    return base + QStringLiteral("-last");
}

// Ends in one of two states: the file was read or there was nothing to read (m_unread false), or a
// file with content could not be used (m_unread true, m_aside chosen, the list empty). The second
// state is what makes save go through keepUnreadBytes first.
void Playlists::load()
{
    QMutexLocker lock(&m_mutex);
    m_unread = false;
    m_aside.clear();
    m_stored.clear();
    m_shown.clear();
    // Asked before the file is opened, because the size tells a file that fails to open or reads
    // as nothing (size above 0) from one that is missing or truly empty (size 0).
    const qint64 size = QFileInfo(m_path).size();
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        file.close();
        if (bytes.isEmpty()) {
            if (size > 0) {
                m_unread = true;
                m_aside = chooseAside(nullptr);
                qWarning().noquote() << QStringLiteral("playlists: το αρχείο είναι") << size
                                     << QStringLiteral("bytes αλλά διαβάστηκε ΑΔΕΙΟ — δεν θα γραφτεί από πάνω");
            }
            return;
        }
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError || !doc.isArray()) {
            m_unread = true;
            m_aside = chooseAside(&bytes);
            const bool present = QFileInfo::exists(m_aside);
            // Here the bytes are known to be readable, so the copy is made at once and not left to
            // the first save. A name that already exists was chosen because it holds these same
            // bytes, and needs no second copy.
            const bool kept = present || QFile::copy(m_path, m_aside);
            const QString why = error.error != QJsonParseError::NoError ? error.errorString()
                                                                         : QStringLiteral("not a JSON array");
            qWarning().noquote() << QStringLiteral("playlists could not be read (") + why + QStringLiteral(")")
                                 << (kept ? QStringLiteral("— the file as it stands was kept at")
                                          : QStringLiteral("— ΚΑΙ ΤΟ ΑΝΤΙΓΡΑΦΟ ΑΠΕΤΥΧΕ:"))
                                 << m_aside;
            return;
        }
        m_stored = doc.array().toVariantList();
        return;
    }
    // A size of 0 here is the ordinary first run: no file yet, an empty list, and a first save
    // that is free to create it.
    if (size > 0) {
        m_unread = true;
        m_aside = chooseAside(nullptr);
        qWarning().noquote() << QStringLiteral("playlists: ΥΠΑΡΧΕΙ αρχείο") << size
                             << QStringLiteral("bytes αλλά ΔΕΝ ανοίγει —") << file.errorString()
                             << QStringLiteral("· δεν θα γραφτεί από πάνω χωρίς αντίγραφο");
    }
}

// The unread file's bytes go to the aside file before anything is written: moved there, or
// copied when the move fails. False when neither worked; then nothing may be written.
bool Playlists::keepUnreadBytes()
{
    // Runs with m_mutex already held by save, so it must not call asidePath, unreadFile or any
    // other method that locks.
    if (m_aside.isEmpty())
        m_aside = chooseAside(nullptr);
    // The order matters, as the first success ends the chain: bytes already kept, no original left
    // to lose, a move, and a copy as the last resort. After a JSON error load has usually made the
    // copy, and the first test is enough.
    const bool kept = QFileInfo::exists(m_aside) || !QFileInfo::exists(m_path) || QFile::rename(m_path, m_aside)
        || QFile::copy(m_path, m_aside);
    if (!kept) {
        qWarning().noquote() << QStringLiteral("playlists: ΔΕΝ ΑΠΟΘΗΚΕΥΩ — δεν διάβασα το υπάρχον αρχείο") << m_path
                             << QStringLiteral("και δεν μπόρεσα να το φυλάξω στο") << m_aside
                             << QStringLiteral("· η αλλαγή μένει μόνο σε αυτό το άνοιγμα.");
        return false;
    }
    qWarning().noquote() << QStringLiteral("playlists: το αρχείο δεν διαβάστηκε · τα παλιά μπάιτ")
                         << QStringLiteral("φυλάχτηκαν στο") << m_aside << QStringLiteral("και γράφω καινούριο.");
    // The old bytes are out of harm's way, so later saves write directly. When keeping them failed
    // the flag stays set, and the next save tries again.
    m_unread = false;
    return true;
}

bool Playlists::save()
{
    QVariantList list;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared before the first possible return, so that forInterface shows the change even
        // when the file cannot be written.
        m_shown.clear();
        if (m_unread && !keepUnreadBytes())
            return false;
        // Takes a snapshot under the lock and does the folder, JSON and disk work after releasing
        // it, so readers on other threads do not wait for the disk.
        list = m_stored;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place of the real one only at commit. A
    // short write or a failed commit therefore leaves the previous playlists intact.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << QStringLiteral("playlists NOT saved — cannot write") << m_path << file.errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning().noquote() << QStringLiteral("playlists NOT saved:") << file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// Converts only fields the track already has, so a plain file does not gain empty "iso" or
// "bdDisc" entries. keyTracks relies on this when it compares a track before and after.
QVariantMap Playlists::storedTrack(const QVariantMap &track)
{
    QVariantMap out = track;
    for (const char *k : pathKeys) {
        const QString key = QLatin1String(k);
        if (out.contains(key))
            out.insert(key, loc::key(out.value(key).toString()));
    }
    if (out.contains(QStringLiteral("cover")))
        out.insert(QStringLiteral("cover"), toCoverRef(out.value(QStringLiteral("cover")).toString()));
    return out;
}

QVariantMap Playlists::shownTrack(const QVariantMap &track)
{
    QVariantMap out = track;
    for (const char *k : pathKeys) {
        const QString key = QLatin1String(k);
        const QString value = out.value(key).toString();
        if (!out.contains(key) || !loc::isKey(value))
            continue;
        // An empty answer means the anchor does not resolve now. The key is then left in the map,
        // so the track stays in the list and can resolve in a later build of the interface copy.
        const QString full = loc::fullIfSameAnchor(value);
        if (!full.isEmpty())
            out.insert(key, full);
    }
    if (out.contains(QStringLiteral("cover")))
        out.insert(QStringLiteral("cover"), coverRefToUrl(out.value(QStringLiteral("cover")).toString()));
    return out;
}

// "  <b>Jazz " is trimmed to "<b>Jazz" and becomes "bJazz": only the two signs go, not what stands
// between them. A name such as "<>" ends up empty, which create refuses.
QString Playlists::cleanName(const QString &name)
{
    QString clean = name.trimmed();
    clean.remove(QLatin1Char('<'));
    clean.remove(QLatin1Char('>'));
    return clean.left(200);
}

QVariantList Playlists::forInterface() const
{
    QMutexLocker lock(&m_mutex);
    // An empty m_shown means "not built". With no playlists it stays empty and is rebuilt on each
    // call, which costs nothing as there is nothing to convert. Building under the lock keeps two
    // readers from doing it at once.
    if (m_shown.isEmpty()) {
        QVariantList shown;
        shown.reserve(m_stored.size());
        for (const QVariant &playlist : m_stored) {
            QVariantList tracks;
            for (const QVariant &t : tracksOf(playlist))
                tracks << shownTrack(t.toMap());
            shown << withTracks(playlist, tracks);
        }
        m_shown = shown;
    }
    return m_shown;
}

// Locks for itself, so callers must ask before they take the mutex. The position stays valid after
// the lock is released only because m_stored is changed on one thread; a second writing thread
// would break every method that uses it.
int Playlists::indexOf(const QString &name) const
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_stored.size(); ++i) {
        if (nameOf(m_stored.at(i)) == name)
            return i;
    }
    return -1;
}

bool Playlists::create(const QString &name)
{
    const QString clean = cleanName(name);
    // The duplicate test uses the cleaned name, the one that will be stored: with "Mix" present,
    // "<Mix>" is refused too.
    if (clean.isEmpty() || indexOf(clean) >= 0)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        m_stored << QVariantMap{{QStringLiteral("name"), clean}, {QStringLiteral("tracks"), QVariantList()}};
    }
    // The result of save is not passed on: true from here means that the list in memory changed.
    // The other changing methods answer in the same way.
    save();
    return true;
}

bool Playlists::remove(const QString &name)
{
    const int at = indexOf(name);
    if (at < 0)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        m_stored.removeAt(at);
    }
    save();
    return true;
}

bool Playlists::add(const QString &name, const QVariantList &tracks)
{
    int at = indexOf(name);
    if (at < 0) {
        // The answer of create is not needed, as the second lookup decides. If "Mix" exists and
        // "<Mix>" is asked for, create refuses the duplicate, the lookup finds "Mix" and the
        // tracks are appended there. A name that cleans to nothing is still not found and gives
        // false.
        create(name);
        // A name that the cleaning changed is found under its cleaned form, so the tracks are not
        // lost in a new empty playlist.
        at = indexOf(cleanName(name));
        if (at < 0)
            return false;
    }
    {
        QMutexLocker lock(&m_mutex);
        QVariantList list = tracksOf(m_stored.at(at));
        for (const QVariant &t : tracks)
            list << storedTrack(t.toMap());
        m_stored[at] = withTracks(m_stored.at(at), list);
    }
    save();
    return true;
}

bool Playlists::removeAt(const QString &name, int index)
{
    const int at = indexOf(name);
    if (at < 0)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        QVariantList list = tracksOf(m_stored.at(at));
        // The bounds can only be checked once the list is read under the lock; leaving here
        // releases it through the locker and skips the save.
        if (index < 0 || index >= list.size())
            return false;
        list.removeAt(index);
        m_stored[at] = withTracks(m_stored.at(at), list);
    }
    save();
    return true;
}

bool Playlists::removeMany(const QString &name, const QVariantList &indices)
{
    const int at = indexOf(name);
    if (at < 0 || indices.isEmpty())
        return false;
    {
        QMutexLocker lock(&m_mutex);
        QVariantList list = tracksOf(m_stored.at(at));
        QList<int> positions;
        for (const QVariant &v : indices) {
            bool ok = false;
            const int i = v.toInt(&ok);
            // Values that are not numbers, lie outside the list or repeat are dropped. A repeated
            // index would otherwise take out a second, unasked track.
            if (ok && i >= 0 && i < list.size() && !positions.contains(i))
                positions << i;
        }
        // Highest first, so that a removal does not shift the positions still to come. Taking 1
        // and 3 from A B C D removes D, then B, and leaves A C; in rising order, index 3 would no
        // longer exist after the first removal.
        std::sort(positions.begin(), positions.end(), std::greater<int>());
        for (int i : positions)
            list.removeAt(i);
        m_stored[at] = withTracks(m_stored.at(at), list);
    }
    save();
    return true;
}

bool Playlists::move(const QString &name, int from, int to)
{
    const int at = indexOf(name);
    if (at < 0)
        return false;
    {
        QMutexLocker lock(&m_mutex);
        QVariantList list = tracksOf(m_stored.at(at));
        if (from < 0 || to < 0 || from >= list.size() || to >= list.size() || from == to)
            return false;
        // The track ends up at index to, counted in the finished list: moving 0 to 2 in A B C D
        // gives B C A D. Both indices must therefore be existing positions, and the list's size is
        // not accepted as "after the last".
        list.move(from, to);
        m_stored[at] = withTracks(m_stored.at(at), list);
    }
    save();
    return true;
}

// Goes through all tracks but writes the file only if one differs from its stored form, so an open
// with nothing to convert costs no write.
void Playlists::keyTracks()
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        for (QVariant &playlist : m_stored) {
            QVariantList tracks = tracksOf(playlist);
            bool here = false;
            for (QVariant &t : tracks) {
                const QVariantMap before = t.toMap();
                const QVariantMap after = storedTrack(before);
                if (after != before) {
                    t = after;
                    here = true;
                }
            }
            if (here) {
                // tracks is a copy taken out of the playlist, so the edited list has to be put
                // back; playlists without a change are left alone.
                playlist = withTracks(playlist, tracks);
                changed = true;
            }
        }
        m_shown.clear();
    }
    if (changed) {
        qInfo().noquote() << QStringLiteral("[loc] the playlists no longer carry the drives' addresses");
        save();
    }
}

void Playlists::followMovedFolder(const QString &from, const QString &to)
{
    // Includes "cover", unlike pathKeys, since a cover reference may also lie under the moved
    // folder.
    static const char *const keys[] = {"path", "iso", "bdDisc", "cover"};
    int count = 0;
    {
        QMutexLocker lock(&m_mutex);
        for (QVariant &playlist : m_stored) {
            QVariantList tracks = tracksOf(playlist);
            bool here = false;
            for (QVariant &t : tracks) {
                QVariantMap map = t.toMap();
                bool moved = false;
                for (const char *k : keys) {
                    const QString key = QLatin1String(k);
                    if (!map.contains(key))
                        continue;
                    const QString rebased = libint::rebasePath(map.value(key).toString(), from, to);
                    // An empty or equal result leaves the field as it is, so tracks outside the
                    // moved folder are untouched.
                    if (!rebased.isEmpty() && rebased != map.value(key).toString()) {
                        map.insert(key, rebased);
                        moved = true;
                    }
                }
                if (moved) {
                    t = map;
                    // Counts tracks, not fields: one whose "path" and "cover" both moved adds 1. A
                    // count of 0 also means that no save is needed.
                    ++count;
                    here = true;
                }
            }
            if (here)
                playlist = withTracks(playlist, tracks);
        }
        m_shown.clear();
    }
    if (count > 0) {
        qInfo().noquote() << QStringLiteral("[loc] %1 playlist tracks follow the moved folder").arg(count);
        save();
    }
}

} // namespace velmora
