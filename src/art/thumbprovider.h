// The "thumb" image provider: scaled copies of sleeves for the wall, decoded on a small private
// pool at low priority and kept in the thumbs folder so that the next request never touches the
// music drive.
#pragma once
#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtQuick/QQuickAsyncImageProvider>

#include <functional>

class QThreadPool;

namespace velmora {

class ThumbProvider : public QQuickAsyncImageProvider
{
public:
    explicit ThumbProvider(const QString &thumbsFolder);
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

    // The target edge of a requested size: 256 without one, else the larger side raised to a
    // multiple of 64, at most 1024.
    static int edgeFor(const QSize &requestedSize);
    // The thumbnail's name stem: the SHA-1 of path, time, size, edge and the alpha/opaque marks.
    static QString thumbKey(const QString &localPath, qint64 mtimeMs, qint64 size, int edge);
    // The size a w×h picture is decoded at for an edge; never larger than the picture.
    static QSize scaledSizeFor(const QSize &source, int edge);

private:
    QString m_thumbsFolder;
    QPointer<QThreadPool> m_pool; // parent: the application object
};

// Called with the local path of a picture that does not decode; set once before QML loads.
void setUnreadableCoverHook(std::function<void(const QString &)> hook);
// Set at aboutToQuit: later requests fail with "closing" (tests reset it).
void setThumbsClosing(bool closing);

} // namespace velmora
