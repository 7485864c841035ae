/*
 * Judges by the last suffix alone: "Live.1999.FLAC" passes as "flac", a dotless name fails.
 */
#include "constants.h"

namespace velmora {

bool hasAudioSuffix(const QString &fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return audioExtensions.contains(fileName.mid(dot + 1).toLower());
}

} // namespace velmora
