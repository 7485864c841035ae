// The DFF form of a DSD track: a fixed 130-byte header and the DSD bytes unchanged, from a DSF or
// DFF file or from a SACD image's two-channel track; and its length, known before sending.
#include "audio/discs/dsdfile.h"
#include "audio/discs/sacd.h"
#include "audio/transcoder.h"

#include <QtCore/QDebug>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace velmora {

namespace {

// Turns a stereo DSD source into a DFF stream whose size is settled before the first byte leaves.
// DffInput hides whether the bytes come from a DSD file or a SACD track and supplies the rate and
// total behind the cut. runDff turns the span into byte offsets, seeks, sends the header and
// copies chunks until the promised length is used up. dffLength repeats that arithmetic without
// reading audio, so the two must cut alike.
constexpr int headerSize = 130;
constexpr int chunkBytes = 65536;

// What a DFF stream reads from, for one call: a DSD file or one SACD track.
struct DffInput
{
    dsdfile::Reader file;
    sacd::Disc disc;
    sacd::TrackReader track;
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> image{nullptr, &std::fclose};
    bool isSacd = false;
    uint64_t rate = 0; // bits per second per channel
    uint64_t total = 0; // audio bytes, both channels

    // The track reader was opened on the raw FILE pointer, so it is closed here in the body,
    // before the image member is destroyed and calls fclose.
    ~DffInput()
    {
        file.close();
        track.close();
    }

    // Empty on success, with rate and total set. Anything but two channels is refused because
    // dffHeader describes a fixed left and right pair.
    QString open(const Transcoder::Job &job)
    {
        const QByteArray path = job.path.toUtf8();
        if (job.isoTrack < 0) {
            if (!file.open(path.toStdString()))
                return QString::fromStdString(file.error);
            if (file.channels != 2)
                return QStringLiteral("not stereo");
            rate = file.sampleRate;
            total = file.totalBytes;
        } else {
            isSacd = true;
            if (!sacd::open(disc, path.toStdString()))
                return QStringLiteral("not a valid SACD ISO");
            const sacd::Area &area = disc.areas[job.isoArea == 1 ? 1 : 0];
            if (!area.valid || job.isoTrack >= area.tracks.size())
                return QStringLiteral("this SACD area/track is unavailable");
            if (area.channels != 2)
                return QStringLiteral("not stereo");
            if (area.sampleRate <= 0)
                return QStringLiteral("bad sample rate");
            image.reset(std::fopen(path.constData(), "rb"));
            if (!image)
                return QStringLiteral("could not open the SACD ISO");
            if (!track.open(image.get(), area, job.isoTrack))
                return QStringLiteral("could not read the SACD track");
            rate = uint64_t(area.sampleRate);
            total = track.totalBytes;
        }
        if (rate == 0)
            return QStringLiteral("bad sample rate");
        return QString();
    }

    int read(char *buffer, int length)
    {
        return isSacd ? track.read(buffer, length) : file.read(buffer, length);
    }

    // Stands the input at byte start exactly.
    bool seek(uint64_t start)
    {
        if (isSacd)
            return track.seekFrame(start);
        if (!file.seek(start))
            return false;
        // The file's seek may land short of start, so the gap is read and dropped: landing at 8192
        // for a start of 10000 discards 1808 bytes.
        std::vector<char> waste(chunkBytes);
        uint64_t at = file.position;
        while (at < start) {
            const int n = file.read(waste.data(), int(std::min<uint64_t>(start - at, chunkBytes)));
            if (n <= 0)
                return false;
            at += uint64_t(n);
        }
        return true;
    }
};

void putId(QByteArray &out, const char id[4])
{
    out.append(id, 4);
}

void put64(QByteArray &out, uint64_t v)
{
    char b[8];
    qToBigEndian(v, b);
    out.append(b, 8);
}

QByteArray dffHeader(uint32_t rate, uint64_t dataLength)
{
    QByteArray h;
    h.reserve(headerSize);
    putId(h, "FRM8");
    // The size leaves out this chunk's own 12 bytes of id and length: 130 - 12 = 118, plus the
    // audio.
    put64(h, 118 + dataLength);
    putId(h, "DSD ");
    putId(h, "FVER");
    put64(h, 4);
    h.append("\x01\x05\x00\x00", 4);
    putId(h, "PROP");
    // 4 bytes for SND, 16 for FS, 22 for CHNL, 12 for the id and size of CMPR, 19 for its content
    // and 1 for the pad make 74.
    put64(h, 74);
    putId(h, "SND ");
    putId(h, "FS  ");
    put64(h, 4);
    char r[4];
    qToBigEndian(rate, r);
    h.append(r, 4);
    putId(h, "CHNL");
    put64(h, 10);
    h.append("\x00\x02", 2);
    putId(h, "SLFT");
    putId(h, "SRGT");
    putId(h, "CMPR");
    put64(h, 19);
    putId(h, "DSD ");
    h.append(char(14));
    h.append("not compressed", 14);
    h.append(char(0)); // pad to an even chunk length
    putId(h, "DSD ");
    put64(h, dataLength);
    return h;
}

} // namespace

uint64_t Transcoder::dsdBytes(int64_t ms, uint64_t dsdRate)
{
    const uint64_t m = ms < 0 ? 0 : uint64_t(ms);
    // Bytes per channel are rounded down before doubling, so the offset is even and never splits a
    // left/right pair. Dividing by 8 and then 125 makes the 1000 of the milliseconds: 1 ms at
    // 2822400 Hz is 352800 / 8 = 44100, / 125 = 352, times 2 = 704.
    return 2 * ((m * (dsdRate / 8) / 8) / 125);
}

QString Transcoder::runDff(const Job &job, const ByteSink &sink)
{
    DffInput input;
    const QString opened = input.open(job);
    if (!opened.isEmpty())
        return opened;
    uint64_t start = dsdBytes(job.startMs, input.rate);
    const uint64_t end = dsdBytes(job.endMs, input.rate);
    uint64_t length = 0;
    // An end past the audio is clipped to total, and an endMs not above startMs runs to the end. A
    // start at or past total leaves length 0, so a header without audio is sent.
    if (start < input.total) {
        if (job.endMs > job.startMs)
            length = std::min(end, input.total) > start ? std::min(end, input.total) - start : 0;
        else
            length = input.total - start;
    } else {
        start = input.total;
    }
    // Done before the header goes out, so a failed seek is reported with nothing sent.
    if (start != 0 && length > 0 && !input.seek(start))
        return QStringLiteral("could not seek in the DSD");

    const QByteArray header = dffHeader(uint32_t(input.rate), length);
    if (!sink(header.constData(), int(header.size())))
        return QString();
    std::vector<char> chunk(chunkBytes);
    uint64_t remaining = length;
    while (remaining > 0) {
        if (job.stop && job.stop->load())
            return QString();
        const int n = input.read(chunk.data(), int(std::min<uint64_t>(remaining, chunkBytes)));
        // The header has already promised length bytes, so an early end is a failure and not a
        // shorter success.
        if (n <= 0) {
            qWarning().noquote() << QStringLiteral("[transcoder] raw DSD ended") << remaining
                                 << QStringLiteral("bytes before the size it promised:") << job.path;
            return QStringLiteral("the DSD ended %1 bytes early").arg(remaining);
        }
        if (!sink(chunk.data(), n))
            return QString();
        remaining -= uint64_t(std::min<uint64_t>(uint64_t(n), remaining));
    }
    return QString();
}

QString Transcoder::dffLength(const Job &job, uint32_t *dsdRate, uint64_t *length)
{
    if (!isDsdSource(job))
        return QStringLiteral("not DSD");
    if (!job.pieces.isEmpty())
        return QStringLiteral("in pieces");
    DffInput input;
    const QString opened = input.open(job);
    if (!opened.isEmpty())
        return opened;
    const uint64_t start = std::min(dsdBytes(job.startMs, input.rate), input.total);
    uint64_t end = input.total;
    if (job.endMs > job.startMs && dsdBytes(job.endMs, input.rate) < input.total)
        end = dsdBytes(job.endMs, input.rate);
    if (start >= end)
        return QStringLiteral("nothing to send");
    if (dsdRate)
        *dsdRate = uint32_t(input.rate);
    // A cut from 1000 to 3000 ms at 2822400 Hz spans bytes 705600 to 2116800: 1411200 of audio,
    // reported as 1411330.
    if (length)
        *length = end - start + headerSize;
    return QString();
}

} // namespace velmora
