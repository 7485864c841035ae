#pragma once
#include <QtCore/QString>

#include <functional>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;

namespace velmora {

// Opens what the player plays: large local files through a read-ahead reader, anything else
// straight through FFmpeg. stop answers true when the play was superseded; a read then ends with
// AVERROR_EXIT. Answers FFmpeg's result code (0 = opened).
int openPlaybackInput(AVFormatContext **context, const QString &path, std::function<bool()> stop);
// Closes an input made by openPlaybackInput and sets it to null; null is allowed.
void closePlaybackInput(AVFormatContext *&context);

// How the status line names what plays: codec name, lossy or not, and the encoding detail.
struct CodecWords
{
    QString name;
    bool lossy = false;
    QString detail;
};
CodecWords codecWords(AVFormatContext *format, AVStream *stream, AVCodecContext *decoder, const QString &path,
                      int bitsPerSample);

} // namespace velmora
