// What an audio file states about itself (codec, encoding, rate, channels), worded for display,
// and the merging of the facts of an album's files into one short text per kind.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <atomic>
#include <cstdint>

struct AVFormatContext;
struct AVStream;
struct AVCodec;
struct AVCodecContext;

struct CodecInfo
{
    QString name;
    bool lossy = false;
    QString detail; // bits per sample, or a bitrate; may be empty
};

// 1 "Mono", 2 "Stereo", 5 "5.0", 6 "5.1", else "%1ch".
QString channelWording(int channels);
// Distinct values as one text: a single value, a range such as "44.1–96 kHz", or a list.
QString rangeText(const QStringList &values);
// A whole number without a point, any other with one decimal.
QString numberText(double value);
// The first decimal number in the text, -1 when there is none.
double firstNumber(const QString &text);

namespace velmora::facts {

// What the wording of a codec depends on, taken out of FFmpeg's structures so that profile names
// a given FFmpeg does not produce (object audio names arrived in 6.1) can be worded as well.
struct CodecFacts
{
    QString decoderName; // FFmpeg's short decoder name
    int codecId = 0; // AVCodecID
    bool hasContext = false; // a codec context was given (its profile is then known)
    QString profileName; // empty without a context or a profile
    int64_t bitrate = 0; // the stream's own, else the container's, in bit/s
    QString path; // for the MP3 VBR/CBR look; any URL that is no file simply fails to open
    int bitsPerSample = 0;
};

CodecInfo wordCodec(const CodecFacts &facts);

// The same from FFmpeg's structures; codecContext may be null.
CodecInfo codecWording(const AVFormatContext *format, const AVStream *stream, const AVCodec *decoder,
                       const AVCodecContext *codecContext, const QString &path, int bitsPerSample);

// Facts of one file: "codec", "lossy", "enc", and "rate" and "chan" when the stream states them;
// empty when the file cannot be opened or has no decodable audio. FFmpeg is interrupted after
// limitMs, or as soon as *watchedTicket (when given) no longer holds ticket.
QVariantMap fileFacts(const QString &path, int limitMs, const std::atomic<int> *watchedTicket,
                      int ticket);

// Drops empty paths and repeats, keeping the first occurrence and the order.
QStringList distinctPaths(const QStringList &paths);

// One album's facts from the rate, enc and chan texts of its files.
QVariantMap mergeFacts(const QStringList &rates, const QStringList &encodings,
                       const QStringList &channels);

// Walks the paths for the album's facts. Sets *superseded (and answers nothing) once factsTicket no
// longer holds ticket; stops starting new files after 8000 ms once some file gave facts.
QVariantMap collectFileFacts(const QStringList &paths, int ticket,
                             const std::atomic<int> &factsTicket, bool *superseded);

} // namespace velmora::facts
