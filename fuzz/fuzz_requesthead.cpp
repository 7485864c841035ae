// The media connection's request head over any bytes, whole and as the prefixes a slow peer
// sends: a decision once made never changes as more bytes arrive, bytes behind the first head
// change nothing, and a request read carries only what its head holds.
#include "media/requesthead.h"
#include "fuzzsupport.h"

#include <algorithm>

using namespace velmora::media;

namespace {

void trapUnless(bool holds)
{
    if (!holds)
        __builtin_trap();
}

bool same(const RequestHead &a, const RequestHead &b)
{
    return a.state == b.state && a.consumed == b.consumed && a.status == b.status && a.word == b.word
           && a.message == b.message && a.sendBody == b.sendBody && a.method == b.method
           && a.target == b.target && a.headers == b.headers && a.token == b.token;
}

void check(const QByteArray &peeked, const RequestHead &head)
{
    const QByteArray window = peeked.left(requestHeadLimit);
    const qsizetype end = window.indexOf("\r\n\r\n");
    switch (head.state) {
    case HeadState::NeedMore:
        trapUnless(end < 0 && window.size() < requestHeadLimit);
        break;
    case HeadState::Refused:
        trapUnless(head.status == 400 || head.status == 405);
        trapUnless(!head.word.isEmpty() && !head.message.isEmpty());
        trapUnless(end >= 0 ? head.consumed == end + 4 : window.size() == requestHeadLimit);
        break;
    case HeadState::Ready:
        trapUnless(end >= 0 && head.consumed == end + 4 && head.consumed <= requestHeadLimit);
        trapUnless(head.status == 0 && (head.method == "GET" || head.method == "HEAD"));
        trapUnless(head.sendBody == (head.method == "GET"));
        for (auto it = head.headers.cbegin(); it != head.headers.cend(); ++it) {
            trapUnless(!it.key().isEmpty() && it.key() == it.key().toLower());
            trapUnless(!it.key().contains('\n') && !it.key().contains(':'));
            trapUnless(it.value() == it.value().trimmed());
        }
        trapUnless(head.token == head.token.trimmed());
        if (!head.token.isEmpty()) {
            const QByteArray authorization = head.headers.value("authorization");
            trapUnless(authorization.startsWith("Bearer ") || authorization.startsWith("bearer "));
        }
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The server peeks at most the limit; a little more shows that the rest is never looked at.
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(std::min<size_t>(size, requestHeadLimit + 64)));
    const RequestHead whole = readRequestHead(all);
    check(all, whole);
    const qsizetype step = std::max<qsizetype>(1, all.size() / 64);
    bool decided = false;
    RequestHead first;
    for (qsizetype n = 0;; n = std::min(n + step, all.size())) {
        const QByteArray prefix = all.left(n);
        const RequestHead head = readRequestHead(prefix);
        check(prefix, head);
        if (decided)
            trapUnless(same(head, first));
        else if (head.state != HeadState::NeedMore) {
            decided = true;
            first = head;
        }
        if (n == all.size())
            break;
    }
    if (decided)
        trapUnless(same(first, whole));
    // A pipelined request behind a read head is never mixed into it.
    if (whole.state == HeadState::Ready)
        trapUnless(same(readRequestHead(all.left(whole.consumed) + "POST /x HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n"), whole));
    return 0;
}
