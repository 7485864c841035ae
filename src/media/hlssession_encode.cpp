// The session thread's encoding: decoded frames into ALAC segments (a fresh encoder and muxer per
// segment) and into one AAC encoder whose packets are sorted into AAC segments by time.
#include "media/hlsproducer.h"

#include <QtCore/QDebug>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>

namespace velmora::hls {

namespace {

// Scales a float sample to 32 bits. The clamp is done in 64 bits because 1.0 gives 2147483648, one
// more than int32_t holds; it becomes 2147483647 and, after the mask, 2147483392. -1.0 fits
// exactly.
int32_t alacSample(float x)
{
    const long long v = std::llrint(double(x) * 2147483648.0);
    const long long clamped = std::clamp<long long>(v, -2147483648LL, 2147483647LL);
    // 24 significant bits in a 32-bit sample.
    return int32_t(clamped) & ~int32_t(0xff);
}

// A planar stereo frame of the queue's first count samples.
template <typename T>
bool fillFrame(AVFrame *frame, SampleQueue<T> &queue, int count, AVSampleFormat format, int64_t pts)
{
    // Drops the previous buffer and gets a new one each time, since the encoder may still hold a
    // reference to the old one. The caller must not ask for more samples than the queue has.
    av_frame_unref(frame);
    frame->format = format;
    frame->sample_rate = sampleRate;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->nb_samples = count;
    if (av_frame_get_buffer(frame, 0) < 0)
        return false;
    std::copy_n(queue.left.data() + queue.head, count, reinterpret_cast<T *>(frame->data[0]));
    std::copy_n(queue.right.data() + queue.head, count, reinterpret_cast<T *>(frame->data[1]));
    queue.take(size_t(count));
    frame->pts = pts;
    return true;
}

} // namespace

Session::Producer::~Producer()
{
    // Every free here accepts null, so a producer that was only partly set up can be destroyed as
    // well.
    closeAlacWriter();
    av_frame_free(&alacFrame);
    av_packet_free(&alacPacket);
    aacWriter.reset();
    avcodec_free_context(&aac);
    av_frame_free(&aacFrame);
    av_packet_free(&aacPacket);
}

void Session::Producer::closeAlacWriter()
{
    alacWriter.reset();
    avcodec_free_context(&alac);
}

// Replaces the ALAC encoder and muxer with fresh ones for this segment; an empty string means
// success. On failure the half-opened parts stay in the producer, which frees them later. Frame
// and packet are allocated once and reused.
QString Session::openAlacWriter(Producer &p, int segment)
{
    p.closeAlacWriter();
    QString why;
    p.alac = openEncoder(Alac, &why);
    if (!p.alac)
        return why;
    p.alacWriter = std::make_unique<FragmentWriter>();
    // Fragment numbers start at 1, so segment 0 is fragment 1.
    why = p.alacWriter->open(p.alac, segment + 1, false);
    if (!why.isEmpty())
        return why;
    if (!p.alacFrame)
        p.alacFrame = av_frame_alloc();
    if (!p.alacPacket)
        p.alacPacket = av_packet_alloc();
    if (!p.alacFrame || !p.alacPacket)
        return QStringLiteral("out of memory");
    // Timestamps come from the segment number and not from a running count, so they are right
    // wherever the session starts.
    p.alacNextPts = int64_t(segment) * segmentSamples;
    p.alacQueue = {};
    return QString();
}

// Sends one frame (null: the end) and writes the packets that come out.
static bool sendAlac(Session::Producer &p, const AVFrame *frame, int frameLength)
{
    const int sent = avcodec_send_frame(p.alac, frame);
    // End of file means the encoder was already told to finish; its remaining packets can still be
    // read.
    if (sent < 0 && sent != AVERROR_EOF)
        return false;
    for (;;) {
        const int rc = avcodec_receive_packet(p.alac, p.alacPacket);
        // Either the encoder wants more input or it is fully drained; both are a normal end of
        // this round.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        if (p.alacPacket->duration <= 0)
            p.alacPacket->duration = frameLength;
        const bool written = p.alacWriter->write(p.alacPacket);
        av_packet_unref(p.alacPacket);
        if (!written)
            return false;
    }
}

// Encodes whole encoder frames from the queue; with rest also the shorter remainder.
static bool encodeAlacQueue(Session::Producer &p, bool rest)
{
    // With frames of 4096, a full segment of 288000 samples gives 70 whole frames, and the
    // remaining 1280 samples are encoded only when the segment closes.
    const int frameSize = p.alac->frame_size > 0 ? p.alac->frame_size : 4096;
    while (p.alacQueue.size() >= size_t(frameSize) || (rest && p.alacQueue.size() > 0)) {
        const int count = int(std::min(p.alacQueue.size(), size_t(frameSize)));
        if (!fillFrame(p.alacFrame, p.alacQueue, count, AV_SAMPLE_FMT_S32P, p.alacNextPts))
            return false;
        p.alacNextPts += count;
        if (!sendAlac(p, p.alacFrame, count))
            return false;
    }
    return true;
}

// Takes interleaved stereo and splits it at segment boundaries: with 287000 samples in the segment
// and 4096 arriving, 1000 complete it and 3096 go to the next. Both codecs get the same samples
// before the segment closes. Returning false asks the decoder to end, with p.failure set on an
// error but not on a stop or a cut.
bool Session::onFrames(Producer &p, const float *frames, int count)
{
    while (count > 0) {
        // Every segment but the last holds exactly six seconds; the last one takes up to 66
        // seconds.
        const int64_t capacity = p.segment < m_segmentCount - 1 ? segmentSamples : lastSegmentCap;
        const int take = int(std::min<int64_t>(count, capacity - p.samplesInSegment));
        for (int i = 0; i < take; ++i)
            p.alacQueue.push(alacSample(frames[2 * i]), alacSample(frames[2 * i + 1]));
        if (!encodeAlacQueue(p, false)) {
            p.failure = QStringLiteral("the segment could not be encoded");
            return false;
        }
        if (p.aacOn) {
            for (int i = 0; i < take; ++i)
                p.aacQueue.push(frames[2 * i], frames[2 * i + 1]);
            // An AAC failure does not end the loop; ALAC goes on without it.
            if (!encodeAac(p, 0))
                stopAac(p, p.aacFailure.isEmpty() ? QStringLiteral("the AAC encoder failed") : p.aacFailure);
        }
        p.samplesInSegment += take;
        frames += 2 * take;
        count -= take;
        if (p.samplesInSegment >= capacity) {
            if (p.segment >= m_segmentCount - 1) {
                qWarning() << "hls: the track runs past its listed length; the rest is not sent";
                // Tells run() that this end is deliberate, so it closes the full last segment
                // instead of reporting a failure.
                p.cut = true;
                return false;
            }
            // False means a failure or a stop during the wait in storeAlac(); no new encoder is
            // opened in either case.
            if (!closeSegment(p))
                return false;
            const QString why = openAlacWriter(p, p.segment);
            if (!why.isEmpty()) {
                p.failure = why;
                return false;
            }
            p.samplesInSegment = 0;
        }
    }
    return !m_stopFlag;
}

bool Session::closeSegment(Producer &p)
{
    const int k = p.segment;
    // The order matters: the short remainder goes in first, then the null frame makes the encoder
    // give up its last packets, and only then can the muxer complete the fragment. The encoder
    // takes no more input afterwards, so the next segment needs a new one.
    if (!encodeAlacQueue(p, true) || !sendAlac(p, nullptr, 0) || !p.alacWriter->flush()) {
        p.failure = QStringLiteral("the segment could not be closed");
        return false;
    }
    QByteArray bytes = p.alacWriter->fragment();
    // Segment 2 starts at 2 * 288000 + 1024 = 577024.
    if (!patchFragment(bytes, uint64_t(int64_t(k) * segmentSamples + alacTimeShift))) {
        p.failure = QStringLiteral("the segment's start time could not be written");
        return false;
    }
    if (k == m_firstSegment)
        qInfo().noquote() << QStringLiteral("hls: first segment %1 ready after %2 ms").arg(k).arg(m_created.elapsed());
    // The encoder and muxer are released before storeAlac(), which may block for a long time.
    p.closeAlacWriter();
    p.segment = k + 1;
    // If the track ends exactly on a boundary, this zero keeps run() from storing an empty
    // segment.
    p.samplesInSegment = 0;
    return storeAlac(k, std::move(bytes));
}

// Encodes whole frames of 1024 samples, and with rest also the shorter remainder. That is only for
// the end of the track: the encoder runs across segments and must not get a short frame in
// between.
bool Session::encodeAac(Producer &p, int rest)
{
    if (!p.aacFrame)
        p.aacFrame = av_frame_alloc();
    if (!p.aacPacket)
        p.aacPacket = av_packet_alloc();
    if (!p.aacFrame || !p.aacPacket)
        return false;
    while (p.aacQueue.size() >= size_t(aacFrame) || (rest && p.aacQueue.size() > 0)) {
        const int count = int(std::min(p.aacQueue.size(), size_t(aacFrame)));
        if (!fillFrame(p.aacFrame, p.aacQueue, count, AV_SAMPLE_FMT_FLTP, p.aacNextPts))
            return false;
        p.aacNextPts += count;
        if (avcodec_send_frame(p.aac, p.aacFrame) < 0 || !drainAac(p))
            return false;
    }
    return true;
}

bool Session::drainAac(Producer &p)
{
    for (;;) {
        const int rc = avcodec_receive_packet(p.aac, p.aacPacket);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        if (p.aacPacket->duration <= 0)
            p.aacPacket->duration = p.aac->frame_size;
        const bool written = writeAacPacket(p, p.aacPacket);
        av_packet_unref(p.aacPacket);
        if (!written)
            return false;
    }
}

bool Session::writeAacPacket(Producer &p, AVPacket *packet)
{
    const int64_t pts = packet->pts;
    // A packet belongs to segment k when its decode time lies above k * 288000 and up to (k + 1) *
    // 288000: pts 284864 gives 287999 / 288000 = 0, pts 284865 gives 1. Negative values are
    // handled apart because integer division would round them to 0.
    int target = pts + aacTimeShift - 1 < 0 ? -1 : int((pts + aacTimeShift - 1) / segmentSamples);
    // Packets past the listed length join the last segment, and packets before the start join the
    // first.
    target = std::max(std::min(target, m_segmentCount - 1), m_firstSegment);
    // A packet never goes back to an earlier segment.
    if (!p.aacWriter || p.aacSegment < target) {
        // A segment is closed by the first packet that belongs to a later one; finishAac() closes
        // the final one.
        if (p.aacWriter && !closeAacSegment(p))
            return false;
        p.aacWriter = std::make_unique<FragmentWriter>();
        const QString why = p.aacWriter->open(p.aac, target + 1, true);
        if (!why.isEmpty()) {
            p.aacFailure = why;
            p.aacWriter.reset();
            return false;
        }
        p.aacSegment = target;
        p.aacFirstPts = pts;
    }
    // Times inside a fragment count from its first packet. closeAacSegment() writes the real start
    // into the fragment: a first pts of -2112 becomes 1024, the same start as ALAC's segment 0.
    packet->pts = pts - p.aacFirstPts;
    packet->dts = packet->pts;
    return p.aacWriter->write(packet);
}

bool Session::closeAacSegment(Producer &p)
{
    QByteArray bytes;
    bool closed = p.aacWriter->flush();
    if (closed) {
        bytes = p.aacWriter->fragment();
        closed = patchFragment(bytes, uint64_t(p.aacFirstPts + aacTimeShift));
    }
    // The writer goes on success and failure alike, so a broken one is never written to again.
    p.aacWriter.reset();
    if (!closed) {
        p.aacFailure = QStringLiteral("an AAC segment could not be closed");
        return false;
    }
    storeAac(p.aacSegment, std::move(bytes));
    return true;
}

bool Session::finishAac(Producer &p)
{
    p.aacFailure.clear();
    // Encodes the remainder, signals the end and collects the packets the encoder was still
    // holding, which may open a further segment on their way through writeAacPacket().
    bool finished = encodeAac(p, 1) && avcodec_send_frame(p.aac, nullptr) >= 0 && drainAac(p);
    // Without a writer no packet has come out, so there is nothing to store.
    if (finished && p.aacWriter)
        finished = closeAacSegment(p);
    if (!finished)
        stopAac(p, p.aacFailure.isEmpty() ? QStringLiteral("the AAC encoder failed at the end") : p.aacFailure);
    return finished;
}

} // namespace velmora::hls
