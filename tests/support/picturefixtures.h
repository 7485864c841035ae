// Pictures made by a test: encoded bytes of a plain or patterned image, and a front cover put
// into a FLAC file the way taggers do.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QColor>

namespace velmora::test {

// A w×h picture of one colour (patterned, so JPEG sizes are realistic) in the given format.
QByteArray pictureBytes(int width, int height, const char *format, const QColor &colour = Qt::darkYellow,
                        bool patterned = false);
// Replaces the FLAC file's pictures by one front cover holding bytes.
bool embedFlacFront(const QString &flac, const QByteArray &bytes);
// Adds one picture of a FLAC picture type (3 front, 4 back, 6 media) after those it holds.
bool addFlacPicture(const QString &flac, int type, const QByteArray &bytes);

} // namespace velmora::test
