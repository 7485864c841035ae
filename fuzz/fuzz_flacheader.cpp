// The FLAC header check over any bytes written as a .flac file.
#include "audio/flacheader.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A new name for every input: the check remembers its answers by path, size and time.
    static quint64 count = 0;
    const QString path = velmora::fuzz::writeInput(QStringLiteral("%1.flac").arg(++count), data, size);
    velmora::checkFlacHeader(path);
    QFile::remove(path);
    return 0;
}
