// A Range header against a size: the first 8 input bytes are the size, the rest the header's
// value. Whatever it says, the slice lies inside the body or the answer is the whole or a 416.
#include "media/byterange.h"
#include "fuzzsupport.h"

#include <cstring>

using namespace velmora::media;

namespace {

void trapUnless(bool holds)
{
    if (!holds)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    qint64 total = 0;
    std::memcpy(&total, data, 8);
    const QByteArray value(reinterpret_cast<const char *>(data) + 8, qsizetype(size - 8));
    const ByteRange range = parseByteRange(value, total);
    const qint64 size64 = total < 0 ? 0 : total;

    trapUnless(range.first >= 0);
    if (!range.partial) {
        trapUnless(range.first == 0 && range.last == size64 - 1 && !range.unsatisfiable);
    } else if (range.unsatisfiable) {
        trapUnless(range.first >= size64);
    } else {
        trapUnless(range.first <= range.last && range.last < size64);
    }
    // A list of ranges is never honoured.
    if (value.contains(','))
        trapUnless(!range.partial);
    // Blanks around the value change nothing.
    const ByteRange padded = parseByteRange(" \t" + value + "\r\n", total);
    trapUnless(padded.first == range.first && padded.last == range.last && padded.partial == range.partial
               && padded.unsatisfiable == range.unsatisfiable);
    return 0;
}
