/*
 * Delivers the sound of uncompressed stereo DSF and DFF files as one stream of alternating left
 * and right bytes. open looks at the file's mark, lets openDsf or openDff walk the chunks and fill
 * the shared fields, then makes the checks common to both. read passes DFF data straight through,
 * while for DSF it draws on fillBlock, which weaves the separate channel blocks together. Both
 * reach the file through readRaw and seekRaw, which use the read-ahead reader when there is one
 * and the file handle otherwise. dataLeft and position must move together with that underlying
 * place, which is why seek resets them all.
 */
#include "audio/discs/dsdfile.h"

#include "common/platform.h"

#include <QtCore/QString>

#include <algorithm>
#include <cstring>

namespace dsdfile {

namespace {

// Bounds the walk through a damaged file made of many tiny chunks.
constexpr int kMaxChunks = 64;
// Beyond DSD2048 at 48 kHz (98.3 MHz) above and half of DSD64 below.
constexpr uint32_t kLowestDsdRate = 1000000;
constexpr uint32_t kHighestDsdRate = 100000000;
// The read-ahead reader takes a 32-bit length, so larger requests are cut into steps of this size.
constexpr int64_t kRawStep = 1048576;

// Big-endian number of n bytes, as DFF stores them; n may be at most 8.
uint64_t be(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Little-endian counterpart for DSF, starting from the last byte, which weighs most.
uint64_t le(const unsigned char *p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Swaps the nibbles, then the pairs, then neighbouring bits: 0x01 goes through 0x10 and 0x40 to
// 0x80.
unsigned char reverseBits(unsigned char b)
{
    b = (unsigned char)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (unsigned char)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = (unsigned char)((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

} // namespace

Reader::~Reader()
{
    close();
}

// Returns false so that callers can pass the result straight on. Closing first resets the fields,
// so a failed open leaves no half-filled state behind.
bool Reader::fail(const char *message)
{
    close();
    error = message;
    return false;
}

bool Reader::fail(const std::string &message)
{
    close();
    error = message;
    return false;
}

// True only when the full length was read. It moves the file position, so open has to seek to the
// sound data once the headers are parsed.
bool Reader::readAt(uint64_t offset, void *buffer, size_t length)
{
    if (offset > uint64_t(INT64_MAX) || fseeko(file, off_t(offset), SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, length, file) == length;
}

// Puts the fields back to their starting values and may be called again on a closed reader. The
// error text is left alone, because fail relies on it outliving this call.
void Reader::close()
{
    if (readAhead) {
        readAhead->close();
        readAhead.reset();
    }
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    interrupted = false;
    isDff = false;
    msbFirst = false;
    channels = 2;
    sampleRate = 0;
    dataOffset = 0;
    dataLeft = 0;
    totalBytes = 0;
    position = 0;
    blockSize = 0;
    bytesPerChannel = 0;
    bytesPerChannelLeft = 0;
    dataLength = 0;
    block.clear();
    blockPos = 0;
}

bool Reader::open(const std::string &path)
{
    close();
    error.clear();
    // A FIFO would block in fopen and a device would never end.
    if (velmora::platform::isRegularFile(QString::fromStdString(path)))
        file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail("the file could not be opened");
    if (fseeko(file, 0, SEEK_END) != 0)
        return fail("the file could not be read");
    const off_t end = ftello(file);
    if (end < 0)
        return fail("the file could not be read");
    const uint64_t fileSize = uint64_t(end);
    // Besides refusing stubs, this keeps the unsigned fileSize - 12 in both parsers from wrapping
    // round.
    if (fileSize <= 63)
        return fail("the file is too short to be a DSD file");
    char mark[4];
    if (!readAt(0, mark, 4))
        return fail("the file could not be read");
    bool ok = false;
    if (std::memcmp(mark, "FRM8", 4) == 0)
        ok = openDff(fileSize);
    else if (std::memcmp(mark, "DSD ", 4) == 0)
        ok = openDsf(fileSize);
    else
        return fail("not a DSF or DFF file");
    // The parser has already called fail, so the message is set and the file closed.
    if (!ok)
        return false;

    if (sampleRate == 0)
        return fail("the sample rate is zero");
    // DSD runs from 64 to 1024 times 44.1 or 48 kHz; far outside that the file is damaged, and a
    // rate past the range of int would reach the output as a negative one.
    if (sampleRate < kLowestDsdRate || sampleRate > kHighestDsdRate)
        return fail("the sample rate " + std::to_string(sampleRate) + " Hz is not a DSD rate");
    if (dataLength == 0)
        return fail("the data chunk is empty");
    // Reading the headers left the handle elsewhere, and plain reads carry on from wherever it
    // stands.
    if (dataOffset < 0 || fseeko(file, off_t(dataOffset), SEEK_SET) != 0)
        return fail("the data chunk could not be reached");
    if (useReadAhead) {
        // Without a read-ahead reader the file handle, already at the sound data, serves.
        readAhead = velmora::readahead::open(QString::fromUtf8(path.data(), int(path.size())),
                                             stop, dataOffset);
    }
    return true;
}

// Walks the chunks of the form, and the properties nested in PROP, until both PROP and the sound
// data are found. Sound data is only located here, not read.
bool Reader::openDff(uint64_t fileSize)
{
    isDff = true;
    unsigned char b[8];
    const uint64_t formSize = readAt(4, b, 8) ? be(b, 8) : 0;
    // Compared by subtraction, since adding 12 to a huge stated size could wrap round and pass.
    if (formSize > fileSize - 12)
        return fail("the FRM8 header claims more than the file holds");
    const uint64_t formEnd = formSize + 12;
    if (!readAt(12, b, 4) || std::memcmp(b, "DSD ", 4) != 0)
        return fail("not a DSD form (DSDIFF)");
    // The form type takes 4 bytes and a chunk header 12, so anything smaller cannot hold a chunk.
    if (formSize < 16)
        return fail("no PROP or no DSD chunk");

    bool propSeen = false;
    bool soundSeen = false;
    bool uncompressed = false;
    uint64_t channelCount = 0; // a file without "CHNL" is taken as stereo
    uint32_t rate = 0;
    int count = 1;
    // The first chunk follows the 12-byte form header and the 4-byte form type.
    uint64_t p = 16;
    for (;;) {
        char id[4];
        if (!readAt(p, id, 4))
            break;
        const uint64_t size = readAt(p + 4, b, 8) ? be(b, 8) : 0;
        // The first test has to come first: it guarantees that formEnd - size cannot wrap.
        if (size > formEnd || p + 12 > formEnd - size)
            return fail("a chunk runs past the end of the file");
        // A DFF size leaves out the 12-byte chunk header, whereas a DSF size includes it.
        const uint64_t chunkEnd = p + 12 + size;
        if (std::memcmp(id, "PROP", 4) == 0) {
            if (size < 4)
                return fail("the PROP chunk is too short");
            // Skips the chunk header and the 4 type bytes that open the PROP data.
            uint64_t q = p + 16;
            while (q + 12 <= chunkEnd) {
                // Properties and top-level chunks share one count, so nesting does not stretch the
                // limit.
                if (++count > kMaxChunks)
                    return fail("more than 64 chunks, a damaged file");
                char pid[4];
                if (!readAt(q, pid, 4))
                    break;
                const uint64_t psize = readAt(q + 4, b, 8) ? be(b, 8) : 0;
                if (psize > chunkEnd || q + 12 + psize > chunkEnd)
                    return fail("a property runs past the end of its PROP chunk");
                if (std::memcmp(pid, "FS  ", 4) == 0) {
                    rate = readAt(q + 12, b, 4) ? uint32_t(be(b, 4)) : 0;
                } else if (std::memcmp(pid, "CHNL", 4) == 0) {
                    if (readAt(q + 12, b, 2))
                        channelCount = be(b, 2);
                } else if (std::memcmp(pid, "CMPR", 4) == 0) {
                    // Sound counts as compressed unless this property says "DSD ", so a file
                    // without it is refused as well.
                    if (readAt(q + 12, b, 4) && std::memcmp(b, "DSD ", 4) == 0)
                        uncompressed = true;
                }
                // An odd-sized property is followed by one pad byte: size 5 advances by 12 + 5 + 1
                // = 18.
                q = q + 12 + psize + (psize & 1);
            }
            propSeen = true;
        } else if (std::memcmp(id, "DSD ", 4) == 0) {
            dataOffset = int64_t(p + 12);
            dataLength = size;
            soundSeen = true;
        }
        if (propSeen && soundSeen)
            break;
        const uint64_t next = chunkEnd + (size & 1);
        // formSize is formEnd - 12, so this stops once a 12-byte chunk header no longer fits in
        // the form.
        if (next > formSize)
            break;
        if (++count > kMaxChunks)
            return fail("more than 64 chunks, a damaged file");
        p = next;
    }
    if (!propSeen)
        return fail("no PROP or no DSD chunk");
    if (!uncompressed)
        return fail("DST-compressed DFF (only uncompressed plays natively)");
    if (!soundSeen)
        return fail("no PROP or no DSD chunk");
    if (channelCount != 0 && channelCount != 2)
        return fail("not stereo");

    channels = 2;
    // DFF sound already alternates by channel, so the block fields stay at zero and read bypasses
    // fillBlock.
    blockSize = 0;
    sampleRate = rate;
    totalBytes = dataLength;
    dataLeft = dataLength;
    bytesPerChannel = bytesPerChannelLeft = 0;
    position = 0;
    block.clear();
    blockPos = 0;
    return true;
}

// Walks the chunks after the DSD header until both fmt and data are found, in either order. Sizes
// are little-endian and include the 12-byte chunk header.
bool Reader::openDsf(uint64_t fileSize)
{
    isDff = false;
    unsigned char b[8];
    if (!readAt(4, b, 8))
        return fail("the DSD header claims more than the file holds");
    const uint64_t headerSize = le(b, 8);
    if (headerSize < 12 || headerSize > fileSize)
        return fail("the DSD header claims more than the file holds");

    bool fmtSeen = false;
    bool dataSeen = false;
    uint64_t channelCount = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    uint64_t sampleCount = 0;
    uint64_t blockPerChannel = 0;
    int chunks = 0;
    uint64_t p = headerSize;
    for (;;) {
        if (p > fileSize - 12)
            break;
        if (chunks == kMaxChunks)
            return fail("more than 64 chunks, a damaged file");
        char id[4];
        if (!readAt(p, id, 4))
            break;
        ++chunks;
        if (!readAt(p + 4, b, 8))
            return fail("a chunk shorter than its own header");
        const uint64_t size = le(b, 8);
        // Besides being malformed, a size of 0 would keep p in place; at least 12 makes the walk
        // advance.
        if (size < 12)
            return fail("a chunk shorter than its own header");
        // Testing the size against the file first keeps the subtraction from wrapping.
        if (size > fileSize || p > fileSize - size)
            return fail("a chunk runs past the end of the file");
        if (std::memcmp(id, "fmt ", 4) == 0) {
            // The last field read ends at byte 48, so the accepted minimum covers all of them.
            if (size < 52)
                return fail("the fmt chunk is too short");
            channelCount = readAt(p + 24, b, 4) ? le(b, 4) : 0;
            rate = readAt(p + 28, b, 4) ? uint32_t(le(b, 4)) : 0;
            bits = readAt(p + 32, b, 4) ? uint32_t(le(b, 4)) : 0;
            sampleCount = readAt(p + 36, b, 8) ? le(b, 8) : 0;
            blockPerChannel = readAt(p + 44, b, 4) ? le(b, 4) : 0;
            fmtSeen = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            dataOffset = int64_t(p + 12);
            dataLength = size - 12;
            dataSeen = true;
        }
        if (fmtSeen && dataSeen)
            break;
        p += size;
    }
    if (!fmtSeen || !dataSeen)
        return fail("no fmt or no data chunk");
    if (channelCount != 2)
        return fail("not stereo");
    // A stated block size of 0 is taken as 4096 bytes per channel.
    if (blockPerChannel == 0)
        blockPerChannel = 4096;
    if (blockPerChannel < 1 || blockPerChannel > 4096)
        return fail("block size " + std::to_string(blockPerChannel) + " is outside 1..4096");

    blockSize = int32_t(blockPerChannel);
    channels = 2;
    sampleRate = rate;
    // At 8 the bytes already have the earliest sample in the top bit; otherwise fillBlock reverses
    // each one.
    msbFirst = bits == 8;
    // The count is per channel at one bit a sample: 2822400 samples make 352800 bytes per channel
    // and 705600 in all. It is used only if the data chunk can hold that much.
    if (sampleCount >= 8 && 2 * (sampleCount / 8) <= dataLength) {
        bytesPerChannel = sampleCount / 8;
        totalBytes = 2 * bytesPerChannel;
    } else {
        // The stated sample count is unusable: deliver the data chunk whole, padding included.
        bytesPerChannel = 0;
        totalBytes = dataLength;
    }
    bytesPerChannelLeft = bytesPerChannel;
    dataLeft = dataLength;
    position = 0;
    block.clear();
    blockPos = 0;
    return true;
}

// Loops over the read-ahead reader until the request is met or the stream ends, so a short count
// means the end, an error or a stop. interrupted is what tells a stop apart.
int64_t Reader::readRaw(void *buffer, int64_t length)
{
    if (length <= 0)
        return 0;
    if (!readAhead)
        return int64_t(std::fread(buffer, 1, size_t(length), file));
    auto *out = static_cast<char *>(buffer);
    int64_t got = 0;
    while (got < length) {
        const int32_t step = int32_t(std::min(length - got, kRawStep));
        const int32_t n = readAhead->read(out + got, step);
        if (n <= 0) {
            // -1 (a read error) ends the stream like the end of the data; only a stop is told.
            if (n == -2)
                interrupted = true;
            break;
        }
        got += n;
    }
    return got;
}

bool Reader::seekRaw(int64_t offset)
{
    if (readAhead)
        return readAhead->seek(offset);
    if (offset < 0)
        return false;
    return fseeko(file, off_t(offset), SEEK_SET) == 0;
}

// DSF holds a block of left bytes followed by a block of right ones. This reads one such pair and
// interleaves it into block, returning false when nothing is left to deliver.
bool Reader::fillBlock()
{
    if (dataLeft == 0 || (bytesPerChannel != 0 && bytesPerChannelLeft == 0))
        return false;
    std::vector<unsigned char> left(size_t(blockSize), 0);
    std::vector<unsigned char> right(size_t(blockSize), 0);
    // Limited to dataLeft, so a data chunk ending in mid-block does not pull in bytes of the next
    // chunk.
    const int64_t gotLeft = readRaw(left.data(), int64_t(std::min<uint64_t>(blockSize, dataLeft)));
    if (gotLeft <= 0) {
        // Makes further calls give up at once, until a seek sets the count anew.
        dataLeft = 0;
        return false;
    }
    dataLeft -= uint64_t(gotLeft);
    const int64_t gotRight =
        readRaw(right.data(), int64_t(std::min<uint64_t>(blockSize, dataLeft)));
    dataLeft -= uint64_t(gotRight);
    // Only bytes present for both channels can be paired; the surplus of a longer left part is
    // dropped.
    uint64_t n = uint64_t(std::min(gotLeft, gotRight));
    if (bytesPerChannel != 0) {
        // The stated sample count drops the padding of the last blocks.
        n = std::min(n, bytesPerChannelLeft);
        bytesPerChannelLeft -= n;
    }
    block.resize(size_t(2 * n));
    for (size_t i = 0; i < n; ++i) {
        block[2 * i] = msbFirst ? left[i] : reverseBits(left[i]);
        block[2 * i + 1] = msbFirst ? right[i] : reverseBits(right[i]);
    }
    blockPos = 0;
    return n > 0;
}

// Returns the bytes delivered, 0 at the end, or -1 when a stop came before any byte. If some bytes
// were already copied when the stop came, they are returned instead.
int32_t Reader::read(void *buffer, int32_t length)
{
    if (!file || length <= 0)
        return 0;
    interrupted = false;
    if (isDff) {
        uint64_t n = std::min<uint64_t>(uint64_t(length), dataLeft);
        // Keeps to whole left and right pairs: a request for 7 bytes reads 6, so the channels
        // cannot change places.
        n -= n % channels;
        if (n == 0)
            return 0;
        const int64_t got = readRaw(buffer, int64_t(n));
        if (got == 0 && interrupted)
            return -1;
        dataLeft -= uint64_t(got);
        position += uint64_t(got);
        return int32_t(got);
    }
    auto *out = static_cast<unsigned char *>(buffer);
    int32_t copied = 0;
    while (copied < length) {
        // What is left of a block stays for the next call, so requests need not match the block
        // size.
        if (blockPos >= block.size() && !fillBlock())
            break;
        const size_t n = std::min(size_t(length - copied), block.size() - blockPos);
        std::memcpy(out + copied, block.data() + blockPos, n);
        blockPos += n;
        copied += int32_t(n);
    }
    if (copied == 0 && interrupted)
        return -1;
    position += uint64_t(copied);
    return copied;
}

// Moves to the given byte of the interleaved stream or a little before it, and position then holds
// the place actually chosen. DFF rounds down to a channel pair, DSF to a pair of blocks.
bool Reader::seek(uint64_t bytePosition)
{
    if (!file)
        return false;
    const uint64_t a = bytePosition - bytePosition % channels;
    if (isDff) {
        const uint64_t c = std::min(a, totalBytes);
        seekRaw(dataOffset + int64_t(c));
        position = c;
        dataLeft = totalBytes - c;
    } else {
        // A place inside a DSF block pair has no single file offset, as its left and right bytes
        // lie a block apart. With 4096-byte blocks the group is 8192, so a request for 20000 lands
        // on 16384.
        const uint64_t group = uint64_t(channels) * uint64_t(std::max(blockSize, 0));
        const uint64_t c = group == 0 ? 0 : group * (a / group);
        // A position far past the data must not overflow the file offset.
        seekRaw(dataOffset + int64_t(std::min(c, dataLength)));
        position = c;
        dataLeft = c < dataLength ? dataLength - c : 0;
        if (bytesPerChannel != 0) {
            // Half of the interleaved position belongs to each channel: at 16384, 8192 bytes per
            // channel are used up, and the rest of the stated count remains.
            const uint64_t used = c / channels;
            bytesPerChannelLeft = used < bytesPerChannel ? bytesPerChannel - used : 0;
        }
    }
    // The buffered bytes belong to the old position and would otherwise be delivered first.
    block.clear();
    blockPos = 0;
    return true;
}

} // namespace dsdfile
