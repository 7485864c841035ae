// Tag text repair and text-file decoding over any bytes, in every script hint.
#include "common/encodings/textrepair.h"
#include "fuzzsupport.h"

using namespace velmora::scan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int hint = data[0] % (Cjk + 1);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    decodeTextBytes(bytes);
    decodeTextBytes(bytes, hint);
    // A tag as TagLib hands it over (UTF-8) and as a player that read it as Latin-1 would.
    for (const QString &text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        repairTagText(text, hint);
        repairTagText(text, hint, (hint + 1) % (Cjk + 1));
        repairMisreadScript(text);
        hasStrayScriptLetters(text, hint);
        naturalnessScore(text, hint);
        dominantScript(text);
        looksGarbled(text);
        stripWebAddresses(text);
    }
    return 0;
}
