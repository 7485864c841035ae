/*
 * Waits for an image response by polling the atomic flag in Qt's private data, then draws the
 * image from its texture factory.
 */
#include "imageresponses.h"

#include <QtQuick/QQuickTextureFactory>
#include <QtQuick/private/qquickimageprovider_p.h>
#include <QtTest/QTest>

#include <memory>

namespace velmora::test {

bool waitForResponse(QQuickImageResponse *response, int timeoutMs)
{
    auto *d = static_cast<QQuickImageResponsePrivate *>(QObjectPrivate::get(response));
    return QTest::qWaitFor([d] { return d->finished.loadAcquire(); }, timeoutMs);
}

QImage responseImage(QQuickImageResponse *response)
{
    // textureFactory() hands over ownership, so the factory is deleted here once the image is
    // taken.
    std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
    return factory ? factory->image() : QImage();
}

} // namespace velmora::test
