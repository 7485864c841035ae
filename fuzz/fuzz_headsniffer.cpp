// The first request's head over any bytes, whole and as the prefixes a slow peer sends: a verdict
// once given never changes as more bytes arrive, and more than the cap is never "need more".
#include "remote/server/headsniffer.h"
#include "fuzzsupport.h"

#include <algorithm>

using namespace velmora;

namespace {

void check(const QByteArray &bytes, HeadVerdict verdict)
{
    if (verdict == HeadVerdict::NeedMore && bytes.size() > headCap)
        __builtin_trap();
    if (verdict == HeadVerdict::TooLong && bytes.size() <= headCap)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The server peeks at most headCap + 1 bytes.
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, headCap + 1)));
    const HeadVerdict whole = sniffHead(all);
    check(all, whole);
    // Every prefix for short inputs, a few dozen spread over a long one.
    const qsizetype step = std::max<qsizetype>(1, all.size() / 64);
    HeadVerdict decided = HeadVerdict::NeedMore;
    for (qsizetype n = 0;; n = std::min(n + step, all.size())) {
        const QByteArray prefix = all.left(n);
        const HeadVerdict verdict = sniffHead(prefix);
        check(prefix, verdict);
        if (decided != HeadVerdict::NeedMore && verdict != decided)
            __builtin_trap();
        decided = verdict;
        if (n == all.size())
            break;
    }
    if (decided != whole)
        __builtin_trap();
    return 0;
}
