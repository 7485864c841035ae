// Loudness of one track in one decoding pass: integrated loudness and loudness range (EBU R128),
// true peak, and the dynamic range figure in the manner of the DR meter; a stereo fold-down of a
// source that is not two-channel, and an album-wide meter fed track after track.
#pragma once
#include "audio/transcoder.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <ebur128.h>

namespace velmora::loud {

struct Result
{
    double lufs = std::numeric_limits<double>::quiet_NaN();
    double lra = std::numeric_limits<double>::quiet_NaN();
    double peak = std::numeric_limits<double>::quiet_NaN(); // dBTP; minus infinity for digital silence
    int dr = -1;
    double secs = 0;
};

class Meter
{
public:
    // layout: FFmpeg channel ids in stream order; empty means two channels. A rate of 0 or less is 48000.
    // loudnessOnly measures the integrated loudness alone (no range, true peak or DR), for what
    // needs no more and should not pay for the oversampled peak.
    Meter(const std::vector<int> &layout, int rate, bool loudnessOnly = false);
    ~Meter();
    Meter(const Meter &) = delete;
    Meter &operator=(const Meter &) = delete;

    bool feed(const float *frames, int count);
    Result result() const;
    int channels() const { return m_channels; }
    int rate() const { return m_rate; }

private:
    struct Block
    {
        double sumSquares = 0;
        float blockPeak = 0;
        QList<double> rmsList;
        QList<double> peakList;
    };
    ebur128_state *m_state = nullptr;
    bool m_loudnessOnly = false;
    int m_channels = 2;
    int m_rate = 48000;
    qint64 m_blockFrames = 0;
    std::vector<Block> m_blocks;
    std::vector<bool> m_counted;
    qint64 m_inBlock = 0;
    qint64 m_frames = 0;
};

struct AlbumMeters
{
    std::unique_ptr<Meter> main;
    std::vector<int> layout;
    int rate = 0;
};

// The DR figure of blocks' RMS and peak values per channel (counted channels only); -1 for none.
int dynamicRange(const QList<QList<double>> &rms, const QList<QList<double>> &peaks);

// Measures a track; empty on success, else why not ("stopped", "more than 2 channels", the
// decoder's words, "the loudness meter refused the audio"). Any of the out-values may be null.
QString measureBoth(const Transcoder::Job &job, Result *track, Result *stereo, AlbumMeters *album,
                    std::atomic<bool> *stop, int *channels, const std::function<void(double secs)> &progress,
                    int maxChannels, bool loudnessOnly = false);

} // namespace velmora::loud
