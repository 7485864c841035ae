// Waiting for an image provider's answer the way the QML engine does: the response may finish on
// a pool thread before anyone listens to its signal, so its own "finished" mark is read.
#pragma once
#include <QtGui/QImage>
#include <QtQuick/QQuickImageResponse>

namespace velmora::test {

// True once the response has finished, false after timeoutMs (events are processed meanwhile).
bool waitForResponse(QQuickImageResponse *response, int timeoutMs = 20000);
// The image a finished response holds (null when it has none).
QImage responseImage(QQuickImageResponse *response);

} // namespace velmora::test
