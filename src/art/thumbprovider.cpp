/*
 * Serves scaled sleeves to QML without blocking it. Each request becomes a ThumbResponse on the
 * provider's own pool; it looks for a stored thumbnail named after the source's path, time, size
 * and edge, and decodes the source only when none can be read, storing the result for the next
 * request. Sources that are too large or do not decode are reported through the hook. The shared
 * thumbsClosing flag turns new requests away and keeps running ones from storing or reporting.
 */
#include "art/thumbprovider.h"

#include "common/crashrecord.h"
#include "art/coverstore.h"
#include "art/picturecap.h"
#include "art/regularfile.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRunnable>
#include <QtCore/QSaveFile>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtQuick/QQuickTextureFactory>

#include <atomic>
#include <cmath>

namespace velmora {

namespace {

std::atomic<bool> thumbsClosing{false};
std::function<void(const QString &)> unreadableHook; // written once before any request

// m_image and m_error are written before finished() is emitted and read after it, so they need no
// lock. m_cancelled can change while run() is working and is therefore atomic.
class ThumbResponse : public QQuickImageResponse, public QRunnable
{
public:
    ThumbResponse(const QString &path, const QString &thumbsFolder, int edge)
        : m_path(path), m_thumbsFolder(thumbsFolder), m_edge(edge)
    {
        // Qt Quick still reads the texture after run() returns and disposes of the response
        // itself, so the pool must not delete it.
        setAutoDelete(false);
    }

    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_error; }
    // Only a response still waiting in the pool is spared its work; a decode under way runs to its
    // end. finished() is emitted either way, because Qt Quick waits for it even after a cancel.
    void cancel() override { m_cancelled = true; }

    void failLater(const QString &error)
    {
        m_error = error;
        // The caller does not hold the response yet, so a signal emitted at once would reach
        // nobody.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
    }

    void run() override
    {
        velmora::platform::ensureAltSignalStack();
        if (!m_cancelled)
            load();
        Q_EMIT finished();
    }

private:
    void load()
    {
        const QUrl url(m_path);
        const QString local = url.isLocalFile() ? url.toLocalFile() : m_path;
        const QFileInfo info(local);
        // A missing file is not a damaged one; a FIFO or a device is no cover at all.
        if (!info.exists() || !info.isFile()) {
            m_error = QStringLiteral("no such cover");
            return;
        }
        const qint64 mtime = info.lastModified().toMSecsSinceEpoch();
        // An edited source has another time or size, hence another name, and its old thumbnail is
        // no longer found.
        const QString base = m_thumbsFolder + QLatin1Char('/') + ThumbProvider::thumbKey(local, mtime, info.size(), m_edge);
        // Whether the stored copy is a JPEG or a PNG depends on the decoded picture's alpha
        // channel, unknown at this point, so both names are tried.
        for (const QString &candidate : {base + QStringLiteral(".jpg"), base + QStringLiteral(".png")}) {
            QFile cachedFile;
            const RegularOpen opened = openRegularFile(candidate, cachedFile);
            // Only an absent candidate is passed over. One that is there but gives no image is
            // deleted below, making room for a new one.
            if (opened == RegularOpen::Failed && !QFileInfo::exists(candidate))
                continue;
            QImageReader cached(&cachedFile);
            cached.setDecideFormatFromContent(true);
            QImage image = cached.read();
            if (!image.isNull()) {
                m_image = image;
                return;
            }
            cachedFile.close();
            QFile::remove(candidate);
        }

        // Refused before, in this run or an earlier one: the file is not opened again.
        if (pictureRefused(m_thumbsFolder, local, mtime, info.size())) {
            refuse(local, QStringLiteral("a picture too large for a sleeve"));
            return;
        }
        QFile file;
        if (openRegularFile(local, file) != RegularOpen::Opened) {
            m_error = QStringLiteral("no such cover");
            return;
        }
        QImageReader reader(&file);
        // The bytes decide the format, so a PNG named .jpg still decodes.
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(false);
        // Usually read from the header alone, which lets an oversized picture be refused before
        // its pixels are decoded. If the format cannot tell its size, the picture is read
        // unscaled.
        const QSize size = reader.size();
        if (size.isValid() && pictureTooLarge(size)) {
            if (!thumbsClosing)
                rememberPictureRefused(m_thumbsFolder, local, mtime, info.size());
            refuse(local, QStringLiteral("a picture too large for a sleeve (%1 x %2 pixels)").arg(size.width()).arg(size.height()));
            return;
        }
        if (size.width() > 0 && size.height() > 0) {
            const QSize scaled = ThumbProvider::scaledSizeFor(size, m_edge);
            // Has to be set before read(), so that a decoder able to do so shrinks while decoding.
            if (scaled != size)
                reader.setScaledSize(scaled);
        }
        const QImage image = reader.read();
        if (image.isNull()) {
            refuse(local, reader.errorString());
            return;
        }
        // The response has its picture from here on; failing to store a thumbnail does not make
        // the request fail.
        m_image = image;
        if (thumbsClosing || !coverCacheHasRoom(m_thumbsFolder))
            return;
        QDir().mkpath(m_thumbsFolder);
        const bool alpha = image.hasAlphaChannel();
        // JPEG cannot hold transparency, so pictures with alpha become PNG. QSaveFile puts the
        // file in place only on commit(), so another pool thread cannot read a half-written
        // thumbnail.
        QSaveFile out(base + (alpha ? QStringLiteral(".png") : QStringLiteral(".jpg")));
        if (!out.open(QIODevice::WriteOnly))
            return;
        if (image.save(&out, alpha ? "PNG" : "JPG", alpha ? -1 : 86))
            out.commit();
        else
            out.cancelWriting();
    }

    // No picture for this request; the library hears of a source it cannot show.
    void refuse(const QString &local, const QString &why)
    {
        m_error = why;
        if (unreadableHook && !thumbsClosing)
            unreadableHook(local);
    }

    QString m_path;
    QString m_thumbsFolder;
    int m_edge;
    QString m_error;
    std::atomic<bool> m_cancelled{false};
    QImage m_image;
};

} // namespace

ThumbProvider::ThumbProvider(const QString &thumbsFolder) : m_thumbsFolder(thumbsFolder)
{
    auto *pool = new QThreadPool(QCoreApplication::instance());
    // One core is left free within limits of one and four threads: 8 cores give 4, 3 give 2, and a
    // single core still gives 1.
    pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 4));
    pool->setThreadPriority(QThread::LowPriority);
    m_pool = pool;
    if (QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, pool, [pool] {
            // The flag comes first so that later requests are turned away; then waiting jobs are
            // dropped and the running ones waited for.
            thumbsClosing = true;
            pool->clear();
            pool->waitForDone();
        });
    }
}

int ThumbProvider::edgeFor(const QSize &requestedSize)
{
    if (requestedSize.width() < 1 && requestedSize.height() < 1)
        return 256;
    const int larger = std::max(requestedSize.width(), requestedSize.height());
    // 200 becomes 256, 300 becomes 320 and 5000 is held at 1024. The steps let nearby sizes share
    // one thumbnail.
    return std::min(1024, (larger + 63) / 64 * 64);
}

QString ThumbProvider::thumbKey(const QString &localPath, qint64 mtimeMs, qint64 size, int edge)
{
    QString key = localPath + QLatin1Char('|') + QString::number(mtimeMs) + QLatin1Char('|') + QString::number(size);
    // The default edge adds nothing to the key. The suffix marks below can both apply: png gets
    // only "|a", jpg only "|o", webp both. Changing any part orphans the thumbnails already
    // stored.
    if (edge != 256)
        key += QLatin1Char('|') + QString::number(edge);
    const QString suffix = QFileInfo(localPath).suffix().toLower();
    static const QStringList alphaSuffixes = {QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("gif"),
                                              QStringLiteral("tif"), QStringLiteral("tiff")};
    if (alphaSuffixes.contains(suffix))
        key += QStringLiteral("|a");
    if (suffix != QLatin1String("png") && suffix != QLatin1String("gif"))
        key += QStringLiteral("|o");
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QSize ThumbProvider::scaledSizeFor(const QSize &source, int edge)
{
    const int w = source.width();
    const int h = source.height();
    if (w <= 0 || h <= 0)
        return source;
    // The first term brings the shorter side to the edge, the second holds the longer side to
    // twice the edge. For edge 256, 1500 x 1000 becomes 384 x 256, while 3000 x 1000 meets the
    // second limit and becomes 512 x 171.
    const double scale = std::min(double(edge) / std::min(w, h), 2.0 * edge / std::max(w, h));
    if (scale >= 1)
        return source;
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

QQuickImageResponse *ThumbProvider::requestImageResponse(const QString &id, const QSize &requestedSize)
{
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    auto *response = new ThumbResponse(path, m_thumbsFolder, edgeFor(requestedSize));
    // m_pool turns null when the application object has deleted the pool.
    if (m_pool && !thumbsClosing)
        m_pool->start(response);
    else
        response->failLater(QStringLiteral("closing"));
    return response;
}

void setUnreadableCoverHook(std::function<void(const QString &)> hook)
{
    unreadableHook = std::move(hook);
}

void setThumbsClosing(bool closing)
{
    thumbsClosing = closing;
}

} // namespace velmora
