/*
 * Walks the metadata blocks of a FLAC file by hand and fills a PlainFlac with tag values, picture
 * count, sample rate and length. readPlainFlac opens the file and gives the descriptor to a
 * Reader, through which readBlocks goes from block header to block header, sending comments to
 * readComment and pictures to pictureParses. The first doubt in any of them returns false all the
 * way up. Values are stored along the way, so a false result may leave some in the output. The
 * Reader's first read lands in a buffer shared by the whole thread.
 */
#include "plainflac.h"

#include "common/platform.h"

#include <QtCore/QUtf8StringView>

#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace velmora {
namespace {

constexpr qint64 headBytes = 64 * 1024;        // one read holds the blocks of almost every file
constexpr quint32 longestComment = 16u << 20;  // a longer comment block is left to TagLib
// Also the size of the key buffer in readComment, so it must not be less than the longest key
// compared there.
constexpr quint32 longestKey = 22;             // "METADATA_BLOCK_PICTURE"

enum BlockType { StreamInfo = 0, Padding = 1, VorbisComment = 4, Picture = 6 };

// Kept between files so that it is allocated once per thread. A second Reader on the same thread
// overwrites the first one's head, so only one may be in use at a time.
thread_local std::vector<char> headBuffer;

// Takes at most 4 bytes, as the result has 32 bits. The three bytes 00 01 02 give 258.
quint32 bigEndian(const unsigned char *p, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Vorbis comments store their lengths low byte first, unlike the FLAC blocks around them: 05 01 00
// 00 is 261.
quint32 littleEndian32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Valid UTF-8 without a NUL.
bool cleanUtf8(const unsigned char *p, quint32 n)
{
    // A NUL is valid UTF-8, so it needs its own test.
    return !std::memchr(p, 0, n) && QUtf8StringView(reinterpret_cast<const char *>(p), qsizetype(n)).isValidUtf8();
}

// Gives bounds-checked views of the file. It does not own the descriptor, which must stay open as
// long as the Reader is used.
class Reader
{
public:
    Reader(int fd, qint64 size)
        : m_fd(fd)
        , m_size(size)
    {
        if (headBuffer.size() < size_t(headBytes))
            headBuffer.resize(size_t(headBytes));
        // m_head keeps the count readAt returned, not the one asked for; after a short read, later
        // requests simply go to the file.
        m_head = readAt(headBuffer.data(), std::min(size, headBytes), 0);
    }

    qint64 size() const { return m_size; }

    // n bytes at offset: from the head when it holds them, else read into spare.
    const unsigned char *bytes(qint64 offset, qint64 n, std::vector<char> &spare) const
    {
        if (offset < 0 || n < 0 || offset + n > m_size)
            return nullptr;
        // With a full head of 65536 bytes, 4 bytes at 65530 end at 65534 and come from memory; 8
        // bytes there end at 65538 and are read anew.
        if (offset + n <= m_head)
            return reinterpret_cast<const unsigned char *>(headBuffer.data() + offset);
        // Resizing and refilling spare ends the life of a pointer returned earlier from the same
        // vector; callers take what they need before asking again.
        spare.resize(size_t(n));
        if (readAt(spare.data(), n, offset) != n)
            return nullptr;
        return reinterpret_cast<const unsigned char *>(spare.data());
    }

private:
    qint64 readAt(char *dst, qint64 n, qint64 at) const { return platform::readAt(m_fd, dst, n, at); }

    const int m_fd;
    const qint64 m_size;
    qint64 m_head = 0;
};

// A picture block as TagLib's picture parser takes it: every length inside the block.
bool pictureParses(const Reader &reader, qint64 offset, quint32 length)
{
    // Eight fixed fields of 4 bytes make 32, the size of a block with empty texts and no data.
    if (length < 32)
        return false;
    std::vector<char> spare;
    const unsigned char *p = reader.bytes(offset, 8, spare);
    if (!p)
        return false;
    // Positions are 64-bit so that a stored length near 4 GB cannot wrap round and pass the tests.
    // With a MIME type of 10 bytes, no description and 1000 bytes of data, pos goes 8, 18, 22, 38,
    // 42, and the block must be at least 1042 long.
    quint64 pos = 8;
    const quint64 mime = bigEndian(p + 4, 4);
    // The 24 bytes are the fixed fields still to come after the MIME type: description length,
    // four picture numbers and data length.
    if (pos + mime + 24 > length)
        return false;
    pos += mime;
    p = reader.bytes(offset + qint64(pos), 4, spare);
    if (!p)
        return false;
    const quint64 description = bigEndian(p, 4);
    pos += 4;
    if (pos + description + 20 > length)
        return false;
    // Skips the description and the four numbers (width, height, depth, colours) to reach the data
    // length. The picture data itself is not read.
    pos += description + 16;
    p = reader.bytes(offset + qint64(pos), 4, spare);
    if (!p)
        return false;
    const quint64 data = bigEndian(p, 4);
    pos += 4;
    return pos + data <= length;
}

// The list a comment key fills; null for a key the look does not take. The key is in capitals,
// as TagLib keeps keys.
QStringList *listFor(PlainFlac *out, std::string_view key)
{
    if (key == "TITLE")
        return &out->title;
    if (key == "ARTIST")
        return &out->artist;
    if (key == "ALBUM")
        return &out->album;
    if (key == "GENRE")
        return &out->genre;
    if (key == "ALBUMARTIST")
        return &out->albumArtist;
    if (key == "CUESHEET")
        return &out->cueSheet;
    return nullptr;
}

bool readComment(const unsigned char *d, quint32 size, PlainFlac *out)
{
    if (size < 8)
        return false;
    const quint32 vendor = littleEndian32(d);
    // Leaves room for both 4-byte numbers, so the count after the vendor text can be read.
    if (quint64(vendor) + 8 > size)
        return false;
    quint64 pos = 4 + quint64(vendor);
    const quint32 count = littleEndian32(d + pos);
    pos += 4;
    // Each entry needs at least its 4-byte length, so a 40-byte block can hold no more than 8. An
    // absurd count is refused before the loop.
    if (count > (size - 8) / 4)
        return false;
    for (quint32 i = 0; i < count; ++i) {
        if (pos + 4 > size)
            return false;
        const quint32 length = littleEndian32(d + pos);
        pos += 4;
        if (pos + length > size)
            return false;
        const unsigned char *entry = d + pos;
        pos += length;
        quint32 sep = 0;
        while (sep < length && entry[sep] != '=')
            ++sep;
        // An entry with no "=" or nothing before it is refused.
        if (sep == 0 || sep == length)
            return false;
        // The key in capitals; past the longest key told apart only its length counts.
        char upper[longestKey];
        for (quint32 k = 0; k < sep; ++k) {
            if (entry[k] < 0x20 || entry[k] > 0x7D)
                return false;
            if (k < longestKey)
                upper[k] = (entry[k] >= 'a' && entry[k] <= 'z') ? char(entry[k] - 'a' + 'A') : char(entry[k]);
        }
        // The buffer has no terminating NUL, so the view carries the length. An overlong key
        // becomes an empty view, which matches no list, yet its value is still checked below.
        const std::string_view key(upper, sep <= longestKey ? sep : 0);
        // Pictures inside the comment are read TagLib's own way.
        if (key == "METADATA_BLOCK_PICTURE" || key == "COVERART")
            return false;
        // "ARTIST=Air" has length 10 and sep 6, which leaves 3 bytes of value.
        const unsigned char *value = entry + sep + 1;
        const quint32 valueLength = length - sep - 1;
        if (valueLength >= 3 && value[0] == 0xEF && value[1] == 0xBB && value[2] == 0xBF)
            return false;
        if (!cleanUtf8(value, valueLength))
            return false;
        if (valueLength == 0)
            continue;
        if (QStringList *list = listFor(out, key))
            list->append(QString::fromUtf8(reinterpret_cast<const char *>(value), qsizetype(valueLength)));
    }
    return true;
}

bool readBlocks(const Reader &reader, PlainFlac *out)
{
    std::vector<char> spare;
    const unsigned char *magic = reader.bytes(0, 4, spare);
    if (!magic || std::memcmp(magic, "fLaC", 4) != 0)
        return false;
    // An ID3v1 tag is the last 128 bytes and starts with "TAG"; a smaller file has no room for
    // one.
    if (reader.size() >= 128) {
        const unsigned char *tail = reader.bytes(reader.size() - 128, 3, spare);
        if (!tail || std::memcmp(tail, "TAG", 3) == 0)
            return false;
    }
    qint64 offset = 4;
    bool first = true;
    bool comment = false;
    bool streamInfo = false;
    for (;;) {
        const unsigned char *header = reader.bytes(offset, 4, spare);
        if (!header)
            return false;
        // The top bit marks the last block and the other seven are the type: 0x84 is a final
        // Vorbis comment.
        const int type = header[0] & 0x7F;
        const bool last = (header[0] & 0x80) != 0;
        const quint32 length = bigEndian(header + 1, 3);
        const qint64 data = offset + 4;
        if (first && type != StreamInfo)
            return false;
        if (length == 0 && type != Padding)
            return false;
        if (data + qint64(length) > reader.size())
            return false;
        if (type == StreamInfo) {
            if (!first || length < 18)
                return false;
            const unsigned char *s = reader.bytes(data, 18, spare);
            if (!s)
                return false;
            // These 4 bytes pack 20 bits of sample rate, 3 of channels, 5 of sample depth and the
            // top 4 of the 36-bit frame count. For 44100 Hz, stereo, 16 bits they are 0x0AC442F0,
            // and shifting by 12 leaves 44100.
            const quint32 flags = bigEndian(s + 10, 4);
            const quint64 frames = (quint64(flags & 0xF) << 32) | bigEndian(s + 14, 4);
            out->sampleRate = int(flags >> 12);
            // A count of 0 means unknown and leaves the length 0. Adding 0.5 rounds to the
            // nearest: 1000000 frames at 44100 Hz are 22675.74 ms, stored as 22676.
            if (frames > 0 && out->sampleRate > 0)
                out->lengthMs = qint64(double(frames) * 1000.0 / out->sampleRate + 0.5);
            streamInfo = true;
        } else if (type == VorbisComment) {
            // A second comment block would append its values to the same lists, so such a file is
            // refused.
            if (comment || length > longestComment)
                return false;
            comment = true;
            const unsigned char *c = reader.bytes(data, length, spare);
            if (!c || !readComment(c, length, out))
                return false;
        } else if (type == Picture) {
            if (!pictureParses(reader, data, length))
                return false;
            ++out->pictures;
        }
        first = false;
        // Each turn moves on by at least the 4 header bytes, so the walk ends at a last block or
        // at the end of the file. Types not handled above are skipped by their length.
        offset = data + length;
        if (last)
            break;
    }
    return streamInfo;
}

} // namespace

bool readPlainFlac(const QString &path, PlainFlac *out)
{
    qint64 size = 0;
    const int fd = platform::openRegularFile(path, &size);
    if (fd < 0)
        return false;
    *out = PlainFlac();
    // The constructor already reads from the descriptor. The result is kept in ok so that the file
    // is closed on success and failure alike.
    const Reader reader(fd, size);
    const bool ok = readBlocks(reader, out);
    ::close(fd);
    return ok;
}

} // namespace velmora
