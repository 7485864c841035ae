// Members the window calls whose real work lives in parts not built yet. Each answers as the
// real one would when it finds nothing, so the window's state stays honest, and says so once.
#include "library.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>

#include <atomic>

namespace {

void sayOnce(std::atomic<bool> &said, const char *line)
{
    if (!said.exchange(true))
        qInfo().noquote() << QString::fromUtf8(line);
}

std::atomic<bool> g_folderArtSaid{false};
std::atomic<bool> g_fetchSaid{false};
std::atomic<bool> g_versionSaid{false};

} // namespace

void Library::folderArtLater(const QString &dir)
{
    if (folderArtAsk_) {
        folderArtAsk_(dir);
        return;
    }
    sayOnce(g_folderArtSaid, "[art] stand-in: the record page's back, booklet and disc pictures are not looked for "
                             "in this build; records show their front alone");
    // Answered later, as the real search answers from its thread.
    QMetaObject::invokeMethod(this, [this, dir] { emit folderArtReady(dir, QVariantMap()); }, Qt::QueuedConnection);
}

void Library::fetchArtNow(const QString &gid, const QStringList &names, const QString &dir)
{
    if (gid.isEmpty())
        return;
    if (fetchArtNowAsk_) {
        fetchArtNowAsk_(gid, names, dir);
        return;
    }
    sayOnce(g_fetchSaid, "[art] stand-in: fetching a release's missing pictures on demand is not in this build");
}

QString Library::coverNote(const QString &dir) const
{
    Q_UNUSED(dir)
    return QString();
}

void Library::versionToOpenLater(const QString &dir)
{
    sayOnce(g_versionSaid, "[open] stand-in: records have no families of versions in this build; a tile opens its "
                           "own folder");
    QMetaObject::invokeMethod(this, [this, dir] { emit versionToOpen(dir, dir); }, Qt::QueuedConnection);
}
