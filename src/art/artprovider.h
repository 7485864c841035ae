// The "art" image provider: the archive's 500-pixel front or back of a release
// ("image://art/<release id>/front-500"), downloaded through the picture client on a private
// pool of two threads; nothing is kept on disk. A cancelled request stops its download within
// 200 ms, and quitting stops every download in flight.
#pragma once
#include <QtQuick/QQuickAsyncImageProvider>

namespace velmora {

class ArtImageProvider : public QQuickAsyncImageProvider
{
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;
    // What quitting does (tests).
    static void quit();
};

} // namespace velmora
