/*
 * Turns stored keys and plain paths into the short forms the window shows, and a folder the
 * listener typed into a clean path or a sentence of refusal. The methods that split or open a path
 * go through plainPath first, so they take a key and a full path alike. The only shared state is
 * anchorLookups; until setAnchorLookups has filled it, a key resolves to an empty path.
 * typedFolder puts its question to the disk through lookWithin, which gives up after a fixed wait.
 */
#include "pathsforqml.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

// Written once before QML exists, read on the GUI thread only.
AnchorLookups anchorLookups;

// Only the first character counts: "@7/a" is a key, while an absolute path begins with "/" and so
// cannot be taken for one.
bool isKey(const QString &path)
{
    return path.startsWith(QLatin1Char('@'));
}

QString resolved(const QString &key)
{
    return anchorLookups.resolveKey ? anchorLookups.resolveKey(key) : QString();
}

// A key made full, native separators as "/".
QString plainPath(const QString &path)
{
    return QDir::fromNativeSeparators(isKey(path) ? resolved(path) : path);
}

// Empty parts are dropped, so "/media/ann//Disk/" gives media, ann, Disk. The root and a key that
// does not resolve both give an empty list.
QStringList components(const QString &path)
{
    return plainPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

constexpr int typedFolderWaitMs = 2000;

enum class Found { Folder, File, Nothing, NoAnswer };

// What is at a path, asked on a thread of its own: a hung network mount answers never, and the
// window must not wait on it longer than the listener would wait for a word.
Found lookWithin(const QString &path, int waitMs)
{
    // Owned jointly by the waiter and the thread: after a timeout the waiter is gone, and a late
    // answer must still have live memory to write to.
    struct Answer
    {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;      // guarded by mutex
        Found found = Found::Nothing; // guarded by mutex
    };
    auto answer = std::make_shared<Answer>();
    // Detached because a join would wait for the hung mount after all. The path is captured by
    // value, as the thread may outlive this call.
    std::thread([answer, path] {
        const QFileInfo info(path);
        const Found f = info.isDir() ? Found::Folder : info.exists() ? Found::File : Found::Nothing;
        std::lock_guard<std::mutex> lock(answer->mutex);
        answer->found = f;
        answer->answered = true;
        answer->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(answer->mutex);
    // The predicate covers an answer given before the wait begins as well as a spurious wake-up.
    if (!answer->done.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return answer->answered; }))
        return Found::NoAnswer;
    return answer->found;
}

} // namespace

void setAnchorLookups(const AnchorLookups &lookups)
{
    anchorLookups = lookups;
}

} // namespace velmora

using namespace velmora;

PathsForQml::PathsForQml(QObject *parent)
    : QObject(parent)
{
}

PathsForQml::~PathsForQml() = default;

QString PathsForQml::display(const QString &path) const
{
    if (path.isEmpty())
        return {};
    const QStringList c = components(path);
    const qsizetype n = c.size();
    // Index of the part that names the drive. The size checks keep c.at(drive) in range:
    // "/media/ann/Disk/Music" has drive 2 and shows "[Disk]  Music", while "/media/ann" is too
    // short and shows "media / ann".
    qsizetype drive = -1;
    if (n >= 3 && c.at(0) == QLatin1String("media"))
        drive = 2;
    else if (n >= 4 && c.at(0) == QLatin1String("run") && c.at(1) == QLatin1String("media"))
        drive = 3;
    else if (n >= 2 && c.at(0) == QLatin1String("Volumes"))
        drive = 1;
    else if (n >= 1 && c.at(0).size() == 2 && c.at(0).at(1) == QLatin1Char(':'))
        drive = 0;
    const QString joiner = QStringLiteral(" / ");
    if (drive < 0)
        return c.join(joiner);
    return QLatin1Char('[') + c.at(drive) + QStringLiteral("]  ") + c.mid(drive + 1).join(joiner);
}

QString PathsForQml::leaf(const QString &path) const
{
    const QStringList c = components(path);
    return c.isEmpty() ? QString() : c.last();
}

QString PathsForQml::tail(const QString &path, int n) const
{
    const QStringList c = components(path);
    // Clamped to 0 through the part count: for "/a/b/c", n = 2 gives "…/b/c", and n = 3 or more
    // gives "/a/b/c".
    const qsizetype shown = n <= 0 ? 0 : qMin<qsizetype>(n, c.size());
    const QString parts = c.mid(c.size() - shown).join(QLatin1Char('/'));
    return (shown < c.size() ? QStringLiteral("\u2026/") : QStringLiteral("/")) + parts;
}

QString PathsForQml::parentOf(const QString &path) const
{
    QString p = plainPath(path);
    // Trailing slashes go first, or "/a/b/" would give "/a/b" instead of "/a". The size check
    // keeps "/" itself, which is its own parent.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    if (slash > 0)
        return p.left(slash);
    if (slash == 0)
        return QStringLiteral("/");
    return {};
}

QString PathsForQml::fromUrl(const QUrl &url) const
{
    return url.toLocalFile();
}

QUrl PathsForQml::homeUrl() const
{
    return QUrl::fromLocalFile(QDir::homePath());
}

QVariantMap PathsForQml::typedFolder(const QString &typed) const
{
    const auto refuse = [](const QString &problem) {
        return QVariantMap{{QStringLiteral("path"), QString()}, {QStringLiteral("problem"), problem}};
    };
    QString text = typed.trimmed();
    if (text.isEmpty())
        return refuse(QString());
    // A folder copied from a file manager arrives as a URL.
    if (text.contains(QLatin1String("://")) || text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(text);
        if (!url.isValid() || !url.isLocalFile())
            return refuse(tr("That address is not a folder on this computer. Type or paste the path of the folder."));
        text = url.toLocalFile();
    }
    // mid(1) keeps the slash, so "~/Music" becomes the home folder plus "/Music". "~ann" is not
    // expanded and fails the absolute-path check below.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    if (!QDir::isAbsolutePath(text))
        return refuse(tr("Type the whole path of the folder, starting with “/”."));
    // Cleaned before the look, so the path checked is the very one returned; "/a/../b/" becomes
    // "/b" by text alone, without following links.
    const QString path = QDir::cleanPath(QDir::fromNativeSeparators(text));
    switch (lookWithin(path, typedFolderWaitMs)) {
    case Found::Folder:
        return {{QStringLiteral("path"), path}, {QStringLiteral("problem"), QString()}};
    case Found::File:
        return refuse(tr("“%1” is a file, not a folder. Choose the folder your music is in.").arg(path));
    case Found::NoAnswer:
        return refuse(tr("“%1” did not answer. If it is on a network or a drive, check that it is connected.").arg(path));
    case Found::Nothing:
        break;
    }
    return refuse(tr("There is no folder at “%1”. Check the path and try again.").arg(path));
}

void PathsForQml::open(const QString &path) const
{
    if (path.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(plainPath(path)));
}

QString PathsForQml::key(const QString &path) const
{
    // A key passes through unchanged, so a second call does no harm. A path no anchor covers also
    // comes back as it is, so the result need not be a key.
    if (path.isEmpty() || isKey(path) || !anchorLookups.keyOrEmpty)
        return path;
    const QString k = anchorLookups.keyOrEmpty(path);
    return k.isEmpty() ? path : k;
}

QString PathsForQml::full(const QString &pathOrKey) const
{
    // A key whose anchor is unknown gives an empty string, not the key back.
    return isKey(pathOrKey) ? resolved(pathOrKey) : pathOrKey;
}
