// A phone's login frames over any bytes: one text message read as the server reads it, as hello and
// as auth or pair, with the names the listener is shown made plain.
#include "remote/server/loginframes.h"
#include "fuzzsupport.h"

#include <QtCore/QJsonObject>

#include <algorithm>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The socket hands the server the text frame decoded as UTF-8.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const int cap : {64, 32, 1}) {
        const QString plain = plainDeviceText(text, cap);
        if (plain.size() > cap || plain.contains(u'<') || plain.contains(u'>'))
            __builtin_trap();
    }
    QJsonObject message;
    if (!readMessageObject(text, &message))
        return 0;
    HelloFrame hello;
    if (readHello(message, &hello).isEmpty()) {
        if (hello.nonce.size() != 16 || hello.name.size() > 64 || hello.platform.size() > 32)
            __builtin_trap();
    }
    ProofFrame proof;
    if (readProof(message, &proof).isEmpty()) {
        // A frame the reader passes has the sizes the login then relies on.
        if (proof.publicKey.size() != 32 || proof.signature.size() != 64 || (!proof.pair && proof.token.size() != 32))
            __builtin_trap();
        // A pair frame carries exactly one code: six ASCII digits or the link's 16 bytes.
        const bool pin = proof.pin.size() == 6
                         && std::all_of(proof.pin.cbegin(), proof.pin.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (proof.pair && pin == (proof.secret.size() == 16))
            __builtin_trap();
    }
    return 0;
}
