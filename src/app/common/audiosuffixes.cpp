#include "app/common/audiosuffixes.h"

namespace velmora {

const QStringList &audioSuffixes()
{
    static const QStringList suffixes = {
        QStringLiteral("flac"), QStringLiteral("wav"), QStringLiteral("dsf"), QStringLiteral("dff"),
        QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("ape"), QStringLiteral("wv"),
        QStringLiteral("m4a"), QStringLiteral("alac"), QStringLiteral("mp3"), QStringLiteral("ogg"),
        QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("wma"), QStringLiteral("aac"),
    };
    return suffixes;
}

} // namespace velmora
