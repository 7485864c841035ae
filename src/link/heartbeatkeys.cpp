#include "heartbeatkeys.h"

namespace velmora {

namespace {

#ifndef VELMORA_BEAT_TEST_KEY
#define VELMORA_BEAT_TEST_KEY ""
#endif

// No meeting point with a beat server exists yet: the built-in list holds the placeholder, so a
// standard build keeps the heartbeat off rather than trust a key nobody holds.
constexpr char placeholderKey[] = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";
constexpr char builtInKeys[] = "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
                               "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff";

// Hex digits only, an even count; anything else decodes to nothing (fromHex would skip junk).
QByteArray strictHex(const QByteArray &text)
{
    if (text.size() % 2 != 0)
        return {};
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return {};
    return QByteArray::fromHex(text);
}

} // namespace

QByteArray heartbeatServerKeysFrom(const QByteArray &buildKeyHex, const QByteArray &builtInHex,
                                   const QByteArray &placeholderHex)
{
    const QByteArray buildKey = strictHex(buildKeyHex.trimmed());
    if (buildKey.size() == 32)
        return buildKey;
    const QByteArray list = strictHex(builtInHex);
    if (list.isEmpty() || list.size() % 32 != 0)
        return {};
    const QByteArray placeholder = strictHex(placeholderHex);
    if (placeholder.size() == 32 && list.contains(placeholder))
        return {};
    return list;
}

QByteArray heartbeatServerKeys()
{
    static const QByteArray keys = heartbeatServerKeysFrom(QByteArrayLiteral(VELMORA_BEAT_TEST_KEY),
                                                           QByteArray(builtInKeys), QByteArray(placeholderKey));
    return keys;
}

quint64 heartbeatBeatId(quint64 bootCounter, quint16 startSequence, quint32 random)
{
    return (bootCounter & 0xffffffffu) << 32 | quint64(startSequence) << 16 | (random & 0xffffu);
}

} // namespace velmora
