// The "pairing" image provider: any text as a QR code, for the pairing panel and the invitation
// screens. QML asks for "image://pairing/" followed by the percent-encoded text.
#pragma once
#include <QtQuick/QQuickImageProvider>

namespace velmora {

class PairingCodeImage : public QQuickImageProvider
{
public:
    PairingCodeImage();

    // A code at error-correction level medium with a quiet zone of four modules, scaled by a whole
    // factor so that every module stays a sharp square: the largest multiple of the code's side
    // that fits the wanted side (the larger requested side, at least 160), or one pixel per module
    // when the code is larger. A null image for an empty text or one no code can hold. Keeps no
    // state, so any thread may call it.
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace velmora
