// The album database's packed columns over any bytes: the first byte is the number of titles the
// works value must fit, the rest is the stored value, also read as a release's MBID.
#include "fuzzsupport.h"
#include "records/albumdbformat.h"

using namespace velmora::mb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int titles = data[0];
    const QByteArray value(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    const QList<qint64> works = decodeCompositions(value, titles);
    if (!works.isEmpty() && works.size() != titles)
        __builtin_trap();
    const QList<int> seconds = decodeSeconds(value);
    if (seconds.size() != value.size() / 2)
        __builtin_trap();
    const QString text = QString::fromUtf8(value);
    decodeDiscEnds(text);
    decodeDiscCounts(text);
    decodeTitles(text);
    decodeFormatIds(text);
    // Only 16 bytes name a release: anything else gives no MBID at all, and one that is given reads
    // back as the same bytes.
    const QString mbid = mbidText(value);
    if (value.size() == 16 ? (mbid.size() != 36 || mbidBlob(mbid) != value) : !mbid.isEmpty())
        __builtin_trap();
    const QString again = mbidText(mbidBlob(text));
    if (!again.isEmpty() && again.size() != 36)
        __builtin_trap();
    return 0;
}
