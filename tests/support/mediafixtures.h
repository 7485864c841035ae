// A small music library made for the media server's tests: albums of every kind a phone may ask
// for (FLAC at two depths and rates, 5.1, float WAV, a cue-cut image, DSF and DFF, AAC, a link out
// of its album), scanned by the Library as a user's folder is, with the facts the tests compare a
// served stream against: where each track lies, its decoded PCM's md5, its rate and its length.
#pragma once
#include "library/library.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace velmora::test {

enum class MediaKind {
    Flac16,    // FLAC 16-bit 44.1 kHz stereo, the first of two tracks of its album
    Flac16b,   // the album's second track
    Flac24,    // FLAC 24-bit 96 kHz stereo
    Surround,  // FLAC 16-bit 48 kHz, 5.1
    FloatWave, // WAV of 32-bit float samples, 44.1 kHz stereo
    Cue1,      // the three tracks a cue sheet cuts from one FLAC image
    Cue2,
    Cue3,
    Dsf,       // DSD64 stereo in a DSF file
    Dff,       // DSD64 stereo in a DFF file
    Aac,       // AAC in an M4A file
    LinkedOut, // a FLAC track whose file is a symbolic link to a file outside the music folder
    Long,      // FLAC 16-bit 44.1 kHz stereo of 190 s (over thirty HLS segments), made only when asked
    Overlong,  // FLAC of 80 s whose header (and so the library) says 5 s; made with Long
};

struct MediaTrack
{
    QString album;    // the album folder below the music folder
    QString dir;      // the album's key, as a phone names it in "dir"
    int index = -1;   // the track's position in the album, as a phone names it in "i"
    QString file;     // the track's file (the link itself for LinkedOut)
    int rate = 0;     // sample rate; for DSD the bit rate per channel
    int channels = 0;
    int bits = 0;     // 16, 24, 32 (float), 1 for DSD, 0 for AAC
    qint64 frames = 0;       // samples per channel of the track (for DSD, one-bit samples)
    qint64 listedFrames = 0; // what the file's header claims, where it lies (Overlong); else 0
    qint64 startFrame = 0;   // where the track starts in its file (cue tracks)
    qint64 startMs = 0;
    qint64 endMs = -1;       // -1: to the end of the file
    QString pcmCodec;        // the raw PCM form the md5 is taken in: pcm_s16le, pcm_s32le, pcm_f32le
    QByteArray md5;          // lower-case hex md5 of the track's PCM in that form, as "ffmpeg -f md5" gives it
    qint64 dsdAudioBytes = 0; // DSD: the audio bytes of both channels, padding not counted
    QByteArray dsdMd5;       // DSD: md5 of those bytes interleaved byte by byte, most significant bit first (a DFF's DSD chunk)
    qint64 fileBytes = 0;    // the size of the file (the link's target for LinkedOut)
    double seconds() const { return rate > 0 && frames > 0 ? double(frames) / rate : 0; }
};

class MediaFixtures
{
public:
    // Makes the files in a temporary folder, then a library over it (any earlier library, its
    // settings and anchors dropped) and waits for its look. The long tracks cost a second or two
    // and some 10 MB. isValid() tells whether all of it
    // worked; error() says what did not.
    explicit MediaFixtures(bool withLongTracks = false);
    ~MediaFixtures();
    MediaFixtures(const MediaFixtures &) = delete;
    MediaFixtures &operator=(const MediaFixtures &) = delete;

    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    Library &library() { return *m_library; }
    QString root() const { return m_root; }
    // A folder beside the music folder, under no anchor: where the linked track's file lies.
    QString outside() const { return m_temp.filePath(QStringLiteral("Elsewhere")); }
    MediaTrack track(MediaKind kind) const { return m_tracks.value(kind); }

    // "ffmpeg -f md5" of a file's (or URL's) first audio stream in the given PCM codec, lower-case
    // hex without the "MD5=" prefix; empty when ffmpeg fails. inputOptions go before "-i".
    static QByteArray ffmpegMd5(const QString &input, const QString &pcmCodec,
                                const QStringList &inputOptions = {}, int timeoutMs = 120000);

private:
    bool makeFiles();
    bool makeDsd();
    bool makeCue();
    bool makeLong(MediaKind kind, const QString &album, int seconds, int listedSeconds);
    bool scan();
    bool place();
    bool fail(const QString &why);

    QTemporaryDir m_temp;
    QString m_root;
    QString m_error;
    std::unique_ptr<Library> m_library;
    QMap<MediaKind, MediaTrack> m_tracks;
};

} // namespace velmora::test
