// The working state of one HLS session's thread: never shared, so it needs no lock.
#pragma once

#include "media/hlsfragmentwriter.h"
#include "media/hlssession.h"

#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;

namespace velmora::hls {

// Samples waiting for a whole encoder frame, read from the front.
template <typename T>
struct SampleQueue
{
    std::vector<T> left, right;
    size_t head = 0;

    size_t size() const { return left.size() - head; }
    void push(T l, T r)
    {
        left.push_back(l);
        right.push_back(r);
    }
    void take(size_t count)
    {
        head += count;
        // Moves the rest to the front now and then instead of on every frame.
        if (head >= 65536 || head == left.size()) {
            left.erase(left.begin(), left.begin() + long(head));
            right.erase(right.begin(), right.begin() + long(head));
            head = 0;
        }
    }
};

struct Session::Producer
{
    Producer() = default;
    ~Producer();
    Producer(const Producer &) = delete;
    Producer &operator=(const Producer &) = delete;

    // ALAC: one encoder and one muxer per segment.
    AVCodecContext *alac = nullptr;
    std::unique_ptr<FragmentWriter> alacWriter;
    AVFrame *alacFrame = nullptr;
    AVPacket *alacPacket = nullptr;
    int64_t alacNextPts = 0;
    SampleQueue<int32_t> alacQueue;

    // AAC: one encoder for the whole run, one muxer per segment.
    AVCodecContext *aac = nullptr;
    AVFrame *aacFrame = nullptr;
    AVPacket *aacPacket = nullptr;
    int64_t aacNextPts = 0;
    SampleQueue<float> aacQueue;
    bool aacOn = false;
    std::unique_ptr<FragmentWriter> aacWriter;
    int aacSegment = -1;
    int64_t aacFirstPts = 0;
    QString aacFailure; // why the last AAC step failed, when it knows

    int64_t samplesInSegment = 0;
    int segment = 0;
    QString failure;
    bool cut = false;

    void closeAlacWriter();
};

} // namespace velmora::hls
