/*
 * Turns absolute paths into keys such as "@12/Music/a.flac", an anchor's number plus the rest of
 * the path, and back, so that a key resolves to wherever its anchor's folder lies at the moment.
 * The anchor list and the set of displaced ids are shared by the whole process behind one mutex;
 * resolveWith and keyWith work on lists passed in and take no lock. Until setAnchors has supplied
 * a list, no path gets a key and no key resolves. Tracks inside their album's folder are stored
 * relative to it, so reading them back needs the album's key.
 */
#include "loc.h"

#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QMutex>

namespace velmora::loc {
namespace {

struct State
{
    QMutex mutex;
    QList<Anchor> anchors;   // guarded by mutex
    QSet<qint64> displaced;  // guarded by mutex
};

State &state()
{
    static State *s = new State; // never destroyed: threads may key paths during exit
    return *s;
}

// The slash test stops "/mnt/a" from covering "/mnt/ab". The folder must have no trailing slash;
// an empty one stands for the root and covers paths that start with "/".
bool covers(const QString &at, const QString &path)
{
    if (path.size() < at.size() || !path.startsWith(at))
        return false;
    return path.size() == at.size() || path.at(at.size()) == QLatin1Char('/');
}

bool isAbsolute(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) || (path.size() > 1 && path.at(1) == QLatin1Char(':'));
}

} // namespace

void setAnchors(const QList<Anchor> &list)
{
    QMutexLocker lock(&state().mutex);
    state().anchors = list;
}

QList<Anchor> anchors()
{
    QMutexLocker lock(&state().mutex);
    return state().anchors;
}

void setDisplacedAnchors(const QSet<qint64> &ids)
{
    QMutexLocker lock(&state().mutex);
    state().displaced = ids;
}

QSet<qint64> displacedIds()
{
    QMutexLocker lock(&state().mutex);
    return state().displaced;
}

bool isKey(const QString &text)
{
    return text.startsWith(QLatin1Char('@'));
}

// "@12/Music" gives id 12 and slash 3; "@12" also gives slash 3, its length, so the rest after it
// is empty. On failure the outputs stay untouched.
static bool readNumber(const QString &key, qint64 *id, qsizetype *slash)
{
    if (!isKey(key))
        return false;
    qsizetype s = key.indexOf(QLatin1Char('/'));
    if (s < 0)
        s = key.size();
    bool ok = false;
    const qint64 n = QStringView(key).mid(1, s - 1).toLongLong(&ok, 10);
    if (!ok)
        return false;
    *id = n;
    *slash = s;
    return true;
}

qint64 anchorIdOf(const QString &text)
{
    qint64 id = 0;
    qsizetype slash = 0;
    return readNumber(text, &id, &slash) ? id : 0;
}

// With anchor 12 at "/mnt/usb", "@12/Music" becomes "/mnt/usb/Music", as the rest keeps its slash.
// An unknown id gives an empty string.
QString resolveWith(const QList<Anchor> &list, const QString &key)
{
    qint64 id = 0;
    qsizetype slash = 0;
    if (!readNumber(key, &id, &slash))
        return {};
    for (const Anchor &a : list) {
        if (a.id == id)
            return a.at + key.mid(slash);
    }
    return {};
}

// The deepest covering folder wins. Between anchors at the same folder, one that is not displaced
// wins, then the lower id, so the answer does not depend on the list's order.
QString keyWith(const QList<Anchor> &list, const QString &path, const QSet<qint64> &displaced)
{
    if (path.isEmpty() || isKey(path))
        return {};
    const Anchor *best = nullptr;
    for (const Anchor &a : list) {
        if (!covers(a.at, path))
            continue;
        if (!best || a.at.size() > best->at.size()) {
            best = &a;
            continue;
        }
        if (a.at.size() < best->at.size())
            continue;
        const bool aAway = displaced.contains(a.id);
        const bool bestAway = displaced.contains(best->id);
        if (aAway != bestAway) {
            if (bestAway)
                best = &a;
        } else if (a.id < best->id) {
            best = &a;
        }
    }
    if (!best)
        return {};
    return QLatin1Char('@') + QString::number(best->id) + path.mid(best->at.size());
}

QString resolveKey(const QString &key)
{
    return resolveWith(anchors(), key);
}

QString keyOrEmpty(const QString &path)
{
    QList<Anchor> list;
    QSet<qint64> displaced;
    {
        // Both are copied under one lock, and the search then runs without holding up other
        // threads.
        QMutexLocker lock(&state().mutex);
        list = state().anchors;
        displaced = state().displaced;
    }
    return keyWith(list, path, displaced);
}

QString key(const QString &path)
{
    if (path.isEmpty() || isKey(path))
        return path;
    const QString k = keyOrEmpty(path);
    return k.isEmpty() ? path : k;
}

QString full(const QString &stored)
{
    return isKey(stored) ? resolveKey(stored) : stored;
}

// Turns the path back into a key to see whether the same anchor still claims it. With anchor 1 at
// "/mnt" and 2 at "/mnt/usb", "@1/usb/a" resolves to "/mnt/usb/a", which keys as "@2/a", so the
// answer is empty.
QString fullIfSameAnchor(const QString &key)
{
    const QString path = resolveKey(key);
    if (path.isEmpty())
        return {};
    const QString again = keyOrEmpty(path);
    if (again.isEmpty() || anchorIdOf(again) != anchorIdOf(key))
        return {};
    return path;
}

QString fullStrict(const QString &stored)
{
    return isKey(stored) ? fullIfSameAnchor(stored) : stored;
}

namespace {

// trackKey with the album folder already resolved from its key.
QString trackKeyUnder(const QString &album, const QString &trackPath)
{
    if (trackPath.isEmpty() || !isAbsolute(trackPath))
        return trackPath;
    if (!album.isEmpty() && covers(album, trackPath)) {
        const QString rest = trackPath.size() == album.size() ? QString() : trackPath.mid(album.size() + 1);
        // A folder named "@live" inside the album would read as a key, so its track is stored as
        // "./@live/1.flac"; trackFull takes the "./" off again.
        return isKey(rest) ? QStringLiteral("./") + rest : rest;
    }
    const QString k = keyOrEmpty(trackPath);
    return k.isEmpty() ? trackPath : k;
}

} // namespace

QString trackKey(const QString &albumKey, const QString &trackPath)
{
    if (trackPath.isEmpty() || !isAbsolute(trackPath))
        return trackPath;
    return trackKeyUnder(resolveKey(albumKey), trackPath);
}

// The order of the tests matters: what is neither absolute nor a key is relative to the album. An
// empty stored text means the album folder itself; an empty answer means the key did not resolve
// to its own anchor.
QString trackFull(const QString &albumKey, const QString &stored)
{
    if (isAbsolute(stored))
        return stored;
    if (isKey(stored))
        return fullIfSameAnchor(stored);
    const QString album = fullIfSameAnchor(albumKey);
    if (album.isEmpty())
        return {};
    if (stored.isEmpty())
        return album;
    const QString rest = stored.startsWith(QLatin1String("./")) ? stored.mid(2) : stored;
    return album + QLatin1Char('/') + rest;
}

static const char *const trackPathFields[] = {"path", "iso", "bdDisc"};

QVariantList rewriteTrackPaths(const QString &albumKey, const QVariantList &tracklist, const PathFunction &fn)
{
    QVariantList out = tracklist;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QVariantMap track = out.at(i).toMap();
        QVariantMap m = track; // copied only when a path changes
        bool changed = false;
        for (const char *field : trackPathFields) {
            const QString name = QLatin1String(field);
            const auto it = track.constFind(name);
            if (it == track.cend())
                continue;
            const QString text = it.value().toString();
            const QString answer = fn(albumKey, text);
            if (answer != text) {
                m.insert(name, answer);
                changed = true;
            }
        }
        // Unchanged tracks are not written back, so a list with nothing to change stays shared
        // with the input.
        if (changed)
            out[i] = m;
    }
    return out;
}

QVariantList tracklistToStored(const QString &albumKey, const QVariantList &tracklist)
{
    // The album's folder once for the whole list: resolving takes the anchors' lock, which the
    // threads making a look's records would otherwise queue on at every track.
    const QString album = resolveKey(albumKey);
    return rewriteTrackPaths(albumKey, tracklist,
                             [&album](const QString &, const QString &path) { return trackKeyUnder(album, path); });
}

QVariantList tracklistToFull(const QString &albumKey, const QVariantList &tracklist)
{
    return rewriteTrackPaths(albumKey, tracklist, trackFull);
}

QJsonArray fullTrackPaths(const QString &albumKey, const QJsonArray &tracks)
{
    QJsonArray out = tracks;
    for (qsizetype i = 0; i < out.size(); ++i) {
        QJsonObject o = out.at(i).toObject();
        bool changed = false;
        for (const char *field : trackPathFields) {
            const QString name = QLatin1String(field);
            if (!o.contains(name))
                continue;
            const QString text = o.value(name).toVariant().toString();
            const QString answer = trackFull(albumKey, text);
            if (answer != text) {
                o.insert(name, answer);
                changed = true;
            }
        }
        if (changed)
            out[i] = o;
    }
    return out;
}

Anchor anchorFromMounts(const QList<platform::Mount> &mounts, const QString &folder,
                        const std::function<bool(const QString &)> &accept)
{
    const platform::Mount *chosen = nullptr;
    for (const platform::Mount &m : mounts) {
        if (!isUnder(m.mountPoint, folder))
            continue;
        // Mounts can nest, and the longest mount point above the folder is the one it lies on.
        if (!chosen || m.mountPoint.size() > chosen->mountPoint.size())
            chosen = &m;
    }
    Anchor a;
    a.at = folder;
    if (!chosen)
        return a;
    if (!chosen->mountPoint.isEmpty()) {
        a.at = chosen->mountPoint;
        a.uuid = chosen->uuid;
        a.inner = chosen->root;
        return a;
    }
    // Only a mount with an empty mount point, the root, gets here. The anchor stays at the folder
    // itself: root "/sub" and folder "/srv/music" give inner "/sub/srv/music". If accept refuses,
    // uuid and inner are left unset.
    if (accept(folder)) {
        a.uuid = chosen->uuid;
        a.inner = chosen->root + folder;
    }
    return a;
}

bool isUnder(const QString &folder, const QString &path)
{
    return covers(folder, path);
}

bool isWithin(const QString &folder, const QString &path)
{
    const QString f = QDir::cleanPath(folder);
    const QString p = QDir::cleanPath(path);
    if (f == p)
        return true;
    // Appending a slash to "/" would give "//", which "/music" does not start with.
    if (f == QLatin1String("/"))
        return p.startsWith(QLatin1Char('/'));
    return p.startsWith(f + QLatin1Char('/'));
}

QString parentOf(const QString &path)
{
    const qsizetype s = path.lastIndexOf(QLatin1Char('/'));
    // "/Music" and a name without a slash both give an empty string.
    return s <= 0 ? QString() : path.left(s);
}

bool isRelative(const QString &path)
{
    return !isAbsolute(path);
}

// "0" is the character right after "/", so in code-point order the texts from "@3/Music/" up to
// but not including "@3/Music0" are exactly those below "@3/Music".
KeyRange keyRange(QString k)
{
    while (k.size() > 1 && k.endsWith(QLatin1Char('/')))
        k.chop(1);
    if (k == QLatin1String("/"))
        return {k, QStringLiteral("/"), QStringLiteral("0")};
    return {k, k + QLatin1Char('/'), k + QLatin1Char('0')};
}

} // namespace velmora::loc
