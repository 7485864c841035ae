#include "remote/pairingcodeimage.h"

#include <QtCore/QByteArray>
#include <QtGui/QImage>

#include <qrcodegen.hpp>

#include <algorithm>
#include <exception>
#include <optional>

namespace velmora {

namespace {

constexpr int minimumSide = 160;
constexpr int quietZone = 4;

std::optional<qrcodegen::QrCode> qrCodeFor(const QByteArray &text)
{
    // The encoder reads a C string: a text with a NUL in it would come out cut short, a code that
    // says something else than was asked.
    if (text.contains('\0'))
        return std::nullopt;
    try {
        return qrcodegen::QrCode::encodeText(text.constData(), qrcodegen::QrCode::Ecc::MEDIUM);
    } catch (const std::exception &) {
        // Too long for a version-40 code.
        return std::nullopt;
    }
}

} // namespace

PairingCodeImage::PairingCodeImage()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage PairingCodeImage::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const int wanted = std::max({requestedSize.width(), requestedSize.height(), minimumSide});
    const QByteArray text = QByteArray::fromPercentEncoding(id.toUtf8());
    const std::optional<qrcodegen::QrCode> code = text.isEmpty() ? std::nullopt : qrCodeFor(text);
    if (!code) {
        if (size)
            *size = QSize(wanted, wanted);
        return QImage();
    }

    const int modules = code->getSize();
    const int n = modules + 2 * quietZone;
    QImage image(n, n, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 0; y < modules; ++y) {
        for (int x = 0; x < modules; ++x) {
            if (code->getModule(x, y))
                image.setPixel(x + quietZone, y + quietZone, black);
        }
    }
    const int factor = std::max(1, wanted / n);
    if (factor > 1)
        image = image.scaled(n * factor, n * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (size)
        *size = image.size();
    return image;
}

} // namespace velmora
