#include "audio/discs/sacd.h"

#include "audio/readahead.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <cstring>

namespace sacd {

namespace {

constexpr size_t kFrameBuffer = 65536;
constexpr int32_t kMaxPacket = 2045;
constexpr int64_t kMaxGap = 4096;
constexpr int kSeekAttempts = 24;
constexpr uint32_t kFirstBackOff = 16;
constexpr int32_t kDropPiece = 8192;
constexpr int64_t kSector = 2048;

uint32_t frameOf(int m, int s, int f)
{
    return uint32_t(m) * 4500 + uint32_t(s) * 75 + uint32_t(f);
}

} // namespace

bool parseAudioSector(const uint8_t *sector, AudioSectorHeader &h)
{
    h = AudioSectorHeader();
    const uint8_t head = sector[0];
    h.dstCoded = (head & 1) != 0;
    h.frameCount = (head >> 2) & 7;
    h.packetCount = (head >> 5) & 7;
    int p = 1;
    for (int i = 0; i < h.packetCount; ++i, p += 2) {
        const uint32_t v = uint32_t(sector[p]) << 8 | sector[p + 1];
        h.packets[i] = {(v & 0x8000) != 0, int32_t((v >> 11) & 7), int32_t(v & 0x7FF)};
    }
    for (int i = 0; i < h.frameCount; ++i) {
        h.timeCodes[i] = frameOf(sector[p], sector[p + 1], sector[p + 2]);
        if (h.dstCoded) {
            h.frameSectors[i] = (sector[p + 3] >> 2) & 0x1F;
            p += 4;
        } else {
            p += 3;
        }
    }
    h.data = p;
    return true;
}

TrackReader::~TrackReader()
{
    close();
}

int64_t TrackReader::sectorOffset(uint64_t n) const
{
    return int64_t(layout.headerOffset) + int64_t(n) * layout.sectorSize;
}

bool TrackReader::open(std::FILE *f, const Area &area, int trackIndex)
{
    badFrames = 0;
    if (trackIndex < 0 || trackIndex >= area.tracks.size() || area.tracks[trackIndex].sectorCount == 0)
        return false;
    const Track &t = area.tracks[trackIndex];
    file = f;
    dst = area.frameFormat == 0;
    channels = area.channels;
    bytesPerFrame = uint64_t(std::max(channels, 0)) * kFrameBytesPerChannel;
    startSector = t.startSector;
    endSector = uint64_t(t.startSector) + t.sectorCount;
    startFrame = frameOf(t.startMinutes, t.startSeconds, t.startFrames);
    frameCount = frameOf(t.lengthMinutes, t.lengthSeconds, t.lengthFrames);
    framesDone = 0;
    totalBytes = uint64_t(frameCount) * bytesPerFrame;
    position = 0;
    pendingSkip = 0;
    frameBuffer.assign(kFrameBuffer, 0);
    decoded.assign(bytesPerFrame, 0);
    if (dst)
        decoder = std::make_unique<DstDecoder>(channels);
    layout = area.layout;
    seekSector(startSector);
    return true;
}

bool TrackReader::seekFile(int64_t offset)
{
    if (!readAhead)
        return offset >= 0 && fseeko(file, off_t(offset), SEEK_SET) == 0;
    if (readAheadPos >= 0 && readAheadPos < offset && offset - readAheadPos <= kMaxGap) {
        char scratch[kMaxGap];
        while (readAheadPos < offset) {
            const int32_t got = readAhead->read(scratch, int32_t(offset - readAheadPos));
            if (got <= 0) {
                if (got == -2)
                    interrupted = true;
                readAheadPos = -1;
                return false;
            }
            readAheadPos += got;
        }
        return true;
    }
    readAheadPos = offset;
    return readAhead->seek(offset);
}

bool TrackReader::readSectorBytes(uint8_t *buffer)
{
    if (!readAhead)
        return std::fread(buffer, 1, kSector, file) == size_t(kSector);
    int32_t have = 0;
    while (have < kSector) {
        const int32_t got = readAhead->read(reinterpret_cast<char *>(buffer) + have, int32_t(kSector - have));
        if (got <= 0) {
            if (got == -2)
                interrupted = true;
            readAheadPos = -1;
            return false;
        }
        have += got;
    }
    if (readAheadPos >= 0)
        readAheadPos += kSector;
    return true;
}

void TrackReader::seekSector(uint32_t n)
{
    sector = n;
    seekFile(sectorOffset(n));
    inFrame = false;
    frameBytes = 0;
    sectorsLeft = 0;
    framesDone = 0;
    output.clear();
    outputPos = 0;
    atEnd = false;
    pendingSkip = 0;
}

int32_t TrackReader::read(void *buffer, int32_t length)
{
    if (length <= 0)
        return 0;
    auto *out = static_cast<uint8_t *>(buffer);
    int32_t copied = 0;
    while (copied < length) {
        while (outputPos < output.size() && copied < length) {
            const size_t held = output.size() - outputPos;
            if (pendingSkip != 0) {
                const size_t skip = size_t(std::min<uint64_t>(held, pendingSkip));
                outputPos += skip;
                pendingSkip -= skip;
                continue;
            }
            const size_t take = std::min(held, size_t(length - copied));
            std::memcpy(out + copied, output.data() + outputPos, take);
            outputPos += take;
            copied += int32_t(take);
            position += take;
        }
        if (copied >= length)
            break;
        output.clear();
        outputPos = 0;
        if (atEnd)
            break;
        nextSector();
    }
    return copied;
}

bool TrackReader::nextSector()
{
    if (sector >= endSector) {
        atEnd = true;
        return false;
    }
    if (!(layout == SectorLayout{}) && !seekFile(sectorOffset(sector))) {
        atEnd = true;
        return false;
    }
    return takeSector();
}

bool TrackReader::takeSector()
{
    uint8_t buf[kSector];
    if (!readSectorBytes(buf)) {
        atEnd = true;
        return false;
    }
    ++sector;
    AudioSectorHeader h;
    parseAudioSector(buf, h);
    int64_t at = h.data;
    int k = 0;
    for (int i = 0; i < h.packetCount; ++i) {
        const AudioSectorHeader::Packet &pk = h.packets[i];
        if (pk.length > kMaxPacket || pk.length > kSector - at)
            break;
        const int64_t here = at;
        at += pk.length;
        if (pk.dataType != 2)
            continue;
        if (pk.frameStart) {
            frameBytes = 0;
            inFrame = true;
            if (k < h.frameCount) {
                frameTimeCode = h.timeCodes[k];
                sectorsLeft = h.frameSectors[k];
                ++k;
            }
        } else if (!inFrame) {
            continue;
        }
        if (frameBytes + pk.length <= int64_t(kFrameBuffer)) {
            std::memcpy(frameBuffer.data() + frameBytes, buf + here, size_t(pk.length));
            frameBytes += pk.length;
        }
        bool complete;
        if (dst)
            complete = --sectorsLeft <= 0;
        else
            complete = uint64_t(frameBytes) >= bytesPerFrame;
        if (complete) {
            emitFrame();
            inFrame = false;
        }
    }
    return true;
}

void TrackReader::emitFrame()
{
    if (frameTimeCode < startFrame || frameTimeCode - startFrame >= frameCount)
        return;
    const uint8_t *bytes = frameBuffer.data();
    if (dst) {
        if (!decoder->decodeFrame(frameBuffer.data(), frameBytes, decoded.data(), kFrameBytesPerChannel)) {
            std::fill(decoded.begin(), decoded.end(), 0);
            if (++badFrames == 1)
                qWarning().noquote() << "sacd: χαλασμένο πλαίσιο DST — σιωπή αντί για θόρυβο"
                                     << "(δεν θα ξαναειπωθεί για αυτό το κομμάτι)";
        }
        bytes = decoded.data();
    }
    output.insert(output.end(), bytes, bytes + bytesPerFrame);
    if (++framesDone >= frameCount)
        atEnd = true;
}

bool TrackReader::seekFrame(uint64_t bytePosition)
{
    if (bytesPerFrame == 0)
        return false;
    if (bytePosition >= totalBytes)
        bytePosition = totalBytes == 0 ? 0 : totalBytes - 1;
    const uint64_t f = bytePosition / bytesPerFrame;
    const uint64_t r = bytePosition % bytesPerFrame;
    uint64_t backOff = kFirstBackOff;
    bool fallback = false;
    for (int attempt = 0; attempt < kSeekAttempts && !fallback; ++attempt) {
        const uint64_t estimate = frameCount == 0 ? startSector
                                                  : startSector + (endSector - startSector) * f / frameCount;
        uint64_t s = startSector + backOff < estimate ? estimate - backOff : startSector;
        if (!seekFile(sectorOffset(s)))
            return false;
        bool tooLate = false;
        for (; s < endSector; ++s) {
            if (!(layout == SectorLayout{}) && !seekFile(sectorOffset(s))) {
                fallback = true;
                break;
            }
            uint8_t buf[kSector];
            if (!readSectorBytes(buf)) {
                fallback = true;
                break;
            }
            AudioSectorHeader h;
            parseAudioSector(buf, h);
            for (int i = 0; i < h.frameCount && !tooLate; ++i) {
                const uint32_t t = h.timeCodes[i];
                if (t < startFrame)
                    continue;
                if (t - startFrame == f) {
                    seekSector(uint32_t(s));
                    framesDone = uint32_t(f);
                    position = bytePosition;
                    pendingSkip = r;
                    return true;
                }
                if (f < t - startFrame)
                    tooLate = true;
            }
            if (tooLate)
                break;
        }
        if (!tooLate)
            fallback = true;
        backOff *= 4;
    }
    seekSector(startSector);
    position = 0;
    std::vector<char> scratch(kDropPiece);
    uint64_t left = bytePosition;
    while (left > 0) {
        const int32_t got = read(scratch.data(), int32_t(std::min<uint64_t>(left, kDropPiece)));
        if (got <= 0)
            break;
        left -= uint64_t(got);
    }
    return true;
}

void TrackReader::close()
{
    decoder.reset();
    std::vector<uint8_t>().swap(output);
    std::vector<uint8_t>().swap(decoded);
    std::vector<uint8_t>().swap(frameBuffer);
}

bool ExtractUncompressedTrack(std::FILE *file, const Area &area, int trackIndex, std::vector<uint8_t> &out)
{
    if (area.frameFormat == 0)
        return false;
    out.clear();
    if (trackIndex < 0 || trackIndex >= area.tracks.size())
        return false;
    const Track &t = area.tracks[trackIndex];
    if (t.sectorCount == 0)
        return true;
    const SectorLayout &layout = area.layout;
    const auto offsetOf = [&](uint64_t n) { return int64_t(layout.headerOffset) + int64_t(n) * layout.sectorSize; };
    if (fseeko(file, off_t(offsetOf(t.startSector)), SEEK_SET) != 0)
        return false;
    const size_t frameSize = size_t(std::max(area.channels, 0)) * kFrameBytesPerChannel;
    std::vector<uint8_t> frame;
    bool gathering = false;
    bool frameDst = false;
    const auto finish = [&] {
        if (gathering && !frameDst && frame.size() == frameSize)
            out.insert(out.end(), frame.begin(), frame.end());
        gathering = false;
        frame.clear();
    };
    for (uint64_t n = t.startSector; n < uint64_t(t.startSector) + t.sectorCount; ++n) {
        if (!(layout == SectorLayout{}) && fseeko(file, off_t(offsetOf(n)), SEEK_SET) != 0)
            break;
        uint8_t buf[kSector];
        if (std::fread(buf, 1, kSector, file) != size_t(kSector))
            break;
        AudioSectorHeader h;
        parseAudioSector(buf, h);
        int64_t at = h.data;
        for (int i = 0; i < h.packetCount; ++i) {
            const AudioSectorHeader::Packet &pk = h.packets[i];
            if (pk.length > kMaxPacket || pk.length > kSector - at)
                break;
            const uint8_t *bytes = buf + at;
            at += pk.length;
            if (pk.dataType != 2)
                continue;
            if (pk.frameStart) {
                finish();
                gathering = true;
                frameDst = h.dstCoded;
                frame.assign(bytes, bytes + pk.length);
            } else if (gathering && frame.size() + size_t(pk.length) <= kFrameBuffer) {
                frame.insert(frame.end(), bytes, bytes + pk.length);
            }
        }
    }
    finish();
    return true;
}

} // namespace sacd
