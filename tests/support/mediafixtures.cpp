/*
 * Makes a music folder of generated audio in many formats, notes for each track what a correct
 * decode must give, and has a Library scan the folder. Each MediaKind gets a MediaTrack, filled in
 * two stages: the make steps write the file and record its format, length and checksum, then
 * place() adds the folder key and index under which the library lists it. The steps run in that
 * order and stop at the first failure, whose message stays in m_error. Tones and noise come from
 * fixed seeds, so a run repeats the samples of the last.
 */
#include "mediafixtures.h"

#include "lookfixture.h"

#include "audiofixtures.h"
#include "discfixture.h"
#include "dsdfixture.h"
#include "servedtool.h"

#include "common/loc.h"
#include "common/platform.h"
#include "common/settings.h"
#include "library/schema/dbutil.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

#include <cmath>
#include <random>

namespace velmora::test {

namespace {

// This is 64 times 44100. Two seconds make 5644800 samples, or 705600 bytes for one channel at
// eight samples a byte.
constexpr int dsd64 = 2822400;
constexpr double dsdSeconds = 2.0;

QByteArray md5Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// A tone per channel (from base Hz up) with seeded noise under it (sox's repeatable mode seeds it), so that every
// run makes the same samples and each channel its own.
bool soxTone(const QString &path, int rate, int bits, int channels, double seconds, int base, bool floating = false)
{
    QStringList args{QStringLiteral("-R"), QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate)};
    if (floating)
        args << QStringLiteral("-e") << QStringLiteral("floating-point");
    // sox applies format options to the file named after them, so these have to stand before path;
    // the effects follow it.
    args << QStringLiteral("-b") << QString::number(bits) << QStringLiteral("-c") << QString::number(channels) << path
         << QStringLiteral("synth") << QString::number(seconds);
    // Each channel gets its own sine, 110 Hz apart: base 260 with two channels gives 260 and 370
    // Hz, so swapped channels change the checksum.
    for (int c = 0; c < channels; ++c)
        args << QStringLiteral("sine") << QString::number(base + 110 * c);
    // Without "mix" the second synth would replace the sines instead of adding noise to them.
    args << QStringLiteral("synth") << QString::number(seconds) << QStringLiteral("whitenoise") << QStringLiteral("mix")
         << QStringLiteral("vol") << QStringLiteral("0.5");
    return runTool(QStringLiteral("sox"), args);
}

// One channel of DSD: a second-order sigma-delta modulation of a sine with a little seeded
// dither, packed eight samples a byte, the earliest in the most significant bit.
QByteArray dsdChannel(double frequency, quint32 seed, qint64 samples)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> dither(-1e-3, 1e-3);
    // The buffer starts as zeros and the loop only sets bits. The sample count must be a multiple
    // of 8, or the last samples would fall past its end.
    QByteArray out(int(samples / 8), '\0');
    double first = 0, second = 0, fed = 1;
    for (qint64 n = 0; n < samples; ++n) {
        const double x = 0.5 * std::sin(2 * M_PI * frequency * double(n) / dsd64) + dither(random);
        // The difference between the input and the last output is summed twice, and the sign of
        // the second sum picks the next output, +1 or -1. The error is thus worked off over the
        // following samples, and the density of ones follows the sine.
        first += x - fed;
        second += first - fed;
        fed = second >= 0 ? 1 : -1;
        // Sample 0 sets 0x80 of byte 0, and sample 9 sets 0x40 of byte 1.
        if (fed > 0)
            out[int(n / 8)] = char(quint8(out[int(n / 8)]) | (0x80 >> (n % 8)));
    }
    return out;
}

// Bit k moves to bit 7 - k, so 0x03 becomes 0xC0. The argument is a copy, and the caller's bytes
// keep their order.
QByteArray reversedBits(QByteArray bytes)
{
    for (char &c : bytes) {
        quint8 b = quint8(c), r = 0;
        for (int k = 0; k < 8; ++k)
            r |= ((b >> k) & 1) << (7 - k);
        c = char(r);
    }
    return bytes;
}

QString cueTime(qint64 frame)
{
    // Cue times count 75 frames a second.
    const qint64 cd = frame * 75 / 44100;
    return QStringLiteral("%1:%2:%3")
        .arg(cd / 75 / 60, 2, 10, QLatin1Char('0'))
        .arg(cd / 75 % 60, 2, 10, QLatin1Char('0'))
        .arg(cd % 75, 2, 10, QLatin1Char('0'));
}

} // namespace

QByteArray MediaFixtures::ffmpegMd5(const QString &input, const QString &pcmCodec, const QStringList &inputOptions,
                                    int timeoutMs)
{
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")};
    // ffmpeg applies options to the next file named, so inputOptions go before -i. The map takes
    // the first audio stream only, which keeps an embedded picture out of the sum.
    args << inputOptions << QStringLiteral("-i") << input << QStringLiteral("-map") << QStringLiteral("0:a:0")
         << QStringLiteral("-c:a") << pcmCodec << QStringLiteral("-f") << QStringLiteral("md5") << QStringLiteral("-");
    const ToolRun run = runServed(QStringLiteral("ffmpeg"), args, timeoutMs);
    const QByteArray line = run.out.trimmed();
    // ffmpeg prints "MD5=" and the digits; the four leading characters are cut off. An empty
    // result stands for any failure, including a timeout.
    if (!run.ok() || !line.startsWith("MD5="))
        return QByteArray();
    return line.mid(4).toLower();
}

// The chain stops at the first step that returns false. All files have to exist before scan(), and
// place() needs the finished library. The long tracks take extra time and are made on request: one
// of 190 seconds with a true header, and one of 80 seconds whose header claims 5.
MediaFixtures::MediaFixtures(bool withLongTracks)
{
    if (!m_temp.isValid()) {
        fail(QStringLiteral("no temporary folder"));
        return;
    }
    m_root = m_temp.filePath(QStringLiteral("Music"));
    if (makeFiles()
        && (!withLongTracks
            || (makeLong(MediaKind::Long, QStringLiteral("Quiet Hours - Long"), 190, 0)
                && makeLong(MediaKind::Overlong, QStringLiteral("Quiet Hours - Overlong"), 80, 5))))
        scan() && place();
}

MediaFixtures::~MediaFixtures() = default;

bool MediaFixtures::fail(const QString &why)
{
    // Only the first reason is kept, as later failures tend to follow from it. Returning false
    // lets a step end with "return fail(...)".
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

bool MediaFixtures::makeFiles()
{
    const auto album = [this](const QString &name) {
        const QString path = m_root + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    };
    // This only notes what the track should be; the file is made further down from these values.
    // Three seconds at 44100 Hz are noted as 132300 frames.
    const auto add = [this](MediaKind kind, const QString &albumName, const QString &file, int rate, int channels,
                            int bits, double seconds, const QString &pcmCodec) {
        MediaTrack t;
        t.album = albumName;
        t.file = m_root + QLatin1Char('/') + albumName + QLatin1Char('/') + file;
        t.rate = rate;
        t.channels = channels;
        t.bits = bits;
        t.frames = qRound64(seconds * rate);
        t.pcmCodec = pcmCodec;
        m_tracks.insert(kind, t);
    };
    const QString s16 = QStringLiteral("pcm_s16le");
    const QString stereo = QStringLiteral("Quiet Hours - Stereo");
    add(MediaKind::Flac16, stereo, QStringLiteral("01 - Dawn.flac"), 44100, 2, 16, 3, s16);
    add(MediaKind::Flac16b, stereo, QStringLiteral("02 - Noon.flac"), 44100, 2, 16, 2, s16);
    add(MediaKind::LinkedOut, stereo, QStringLiteral("03 - Away.flac"), 44100, 2, 16, 2, s16);
    // The 24-bit samples are hashed in 32-bit form, so the codec named here is wider than the bits
    // of the track.
    add(MediaKind::Flac24, QStringLiteral("Quiet Hours - High"), QStringLiteral("01 - Wide.flac"), 96000, 2, 24, 2,
        QStringLiteral("pcm_s32le"));
    add(MediaKind::Surround, QStringLiteral("Quiet Hours - Surround"), QStringLiteral("01 - Room.flac"), 48000, 6, 16, 2, s16);
    add(MediaKind::FloatWave, QStringLiteral("Quiet Hours - Float"), QStringLiteral("01 - Float.wav"), 44100, 2, 32, 2,
        QStringLiteral("pcm_f32le"));
    // AAC has no sample depth of its own, hence 0 bits, and it is compared as decoded
    // floating-point samples. The length noted here is replaced once the file has been decoded.
    add(MediaKind::Aac, QStringLiteral("Quiet Hours - Pocket"), QStringLiteral("01 - Pocket.m4a"), 44100, 2, 0, 2,
        QStringLiteral("pcm_f32le"));
    // The tools do not create folders, so each album folder has to exist before the first file is
    // written.
    for (MediaKind k : m_tracks.keys())
        album(m_tracks[k].album);
    QDir().mkpath(outside());

    // The real file lies outside the music folder and the album holds only a link to it, so the
    // library reaches this track through the link.
    const MediaTrack linked = m_tracks.value(MediaKind::LinkedOut);
    const QString away = outside() + QStringLiteral("/away.flac");
    int base = 220;
    for (MediaKind k : {MediaKind::Flac16, MediaKind::Flac16b, MediaKind::Flac24, MediaKind::Surround}) {
        const MediaTrack &t = m_tracks[k];
        // The base rises by 40 Hz a file (260, 300, 340, 380), so a mix-up between files shows in
        // the checksum.
        base += 40;
        if (!soxTone(t.file, t.rate, t.bits, t.channels, double(t.frames) / t.rate, base))
            return fail(QStringLiteral("sox could not make ") + t.file);
    }
    if (!soxTone(away, linked.rate, linked.bits, linked.channels, double(linked.frames) / linked.rate, 410)
        || !QFile::link(away, linked.file))
        return fail(QStringLiteral("could not make the linked track"));
    const MediaTrack &wave = m_tracks[MediaKind::FloatWave];
    if (!soxTone(wave.file, wave.rate, 32, wave.channels, double(wave.frames) / wave.rate, 450, true))
        return fail(QStringLiteral("sox could not make the float WAV"));
    const MediaTrack &aac = m_tracks[MediaKind::Aac];
    // The source lies beside the music folder, not in it, so the scan does not list it as a track.
    const QString aacSource = m_temp.filePath(QStringLiteral("pocket.wav"));
    if (!soxTone(aacSource, aac.rate, 16, aac.channels, double(aac.frames) / aac.rate, 490)
        || !runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                                               QStringLiteral("-i"), aacSource, QStringLiteral("-c:a"), QStringLiteral("aac"),
                                               QStringLiteral("-b:a"), QStringLiteral("192k"), aac.file}))
        return fail(QStringLiteral("ffmpeg could not make the M4A"));
    for (MediaKind k : m_tracks.keys()) {
        MediaTrack &t = m_tracks[k];
        t.md5 = ffmpegMd5(t.file, t.pcmCodec);
        // The canonical path follows the link of the linked track, so the size is that of the
        // audio file and not of the link.
        t.fileBytes = QFileInfo(QFileInfo(t.file).canonicalFilePath()).size();
        if (t.md5.isEmpty())
            return fail(QStringLiteral("ffmpeg could not decode ") + t.file);
    }
    // An AAC track is as long as its decoder makes it: the encoder's priming and padding are the
    // container's to hide, and that is what a client compares against.
    m_tracks[MediaKind::Aac].frames = decodeRaw(aac.file, QStringLiteral("f32le")).size() / (4 * aac.channels);
    // These two come after the loop because they set their own checksums. The loop would hash the
    // whole image for every cue track, and the DSD tracks name no PCM codec.
    return makeCue() && makeDsd();
}

bool MediaFixtures::makeCue()
{
    const QString name = QStringLiteral("Quiet Hours - Image");
    const QString folder = m_root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    const QString image = folder + QStringLiteral("/image.flac");
    // Track lengths on CD frame bounds (588 samples), so the cue sheet's times are exact; the
    // second and third start between milliseconds, as most cue points do.
    const QList<qint64> starts{0, 588 * 151, 588 * 302};
    const qint64 total = 588 * 452;
    if (!soxTone(image, 44100, 16, 2, double(total) / 44100, 530))
        return fail(QStringLiteral("sox could not make the image"));
    QByteArray cue = "PERFORMER \"Quiet Hours\"\nTITLE \"Image\"\nFILE \"image.flac\" WAVE\n";
    for (int k = 0; k < starts.size(); ++k) {
        cue += QStringLiteral("  TRACK %1 AUDIO\n    TITLE \"Part %2\"\n    INDEX 01 %3\n")
                   .arg(k + 1, 2, 10, QLatin1Char('0'))
                   .arg(k + 1)
                   .arg(cueTime(starts[k]))
                   .toUtf8();
    }
    if (!writeFile(folder + QStringLiteral("/image.cue"), cue))
        return fail(QStringLiteral("could not write the cue sheet"));
    const QByteArray pcm = decodeRaw(image, QStringLiteral("s16le"));
    // The length reached sox as seconds in rounded text, so it is checked here: 265776 frames of 4
    // bytes are 1063104 bytes. The slices below rely on that exact size.
    if (pcm.size() != total * 4)
        return fail(QStringLiteral("the image does not decode to its length"));
    const MediaKind kinds[] = {MediaKind::Cue1, MediaKind::Cue2, MediaKind::Cue3};
    for (int k = 0; k < 3; ++k) {
        MediaTrack t;
        t.album = name;
        t.file = image;
        t.rate = 44100;
        t.channels = 2;
        t.bits = 16;
        t.startFrame = starts[k];
        // The last part has no following start and runs to the end of the image.
        t.frames = (k + 1 < starts.size() ? starts[k + 1] : total) - starts[k];
        // Milliseconds are rounded down, to 2013 and 4026 for the later parts, while startFrame
        // keeps the exact sample. place() compares this value with the library's, so the rounding
        // of both has to agree.
        t.startMs = starts[k] * 1000 / 44100;
        // A part ends where the next one starts; -1 stands for the end of the file.
        t.endMs = k + 1 < starts.size() ? starts[k + 1] * 1000 / 44100 : -1;
        t.pcmCodec = QStringLiteral("pcm_s16le");
        // The checksum covers only this part's bytes: part 2 starts at byte 88788 * 4 = 355152.
        t.md5 = md5Hex(pcm.mid(int(t.startFrame * 4), int(t.frames * 4)));
        // All three parts share one file, so each carries the size of the whole image.
        t.fileBytes = QFileInfo(image).size();
        m_tracks.insert(kinds[k], t);
    }
    return true;
}

bool MediaFixtures::makeLong(MediaKind kind, const QString &album, int seconds, int listedSeconds)
{
    // Written here and packed by flac at its fastest: sox takes seconds over a track this long.
    constexpr int rate = 44100;
    const qint64 frames = qint64(seconds) * rate;
    // The length is the seed, so tracks of different lengths get different noise and each run
    // repeats its own.
    std::mt19937 random{quint32(seconds)};
    std::uniform_int_distribution<int> lsb(-1, 1);
    QByteArray wave;
    wave.reserve(int(44 + frames * 4));
    // Writes the low bytes of v, lowest first, as a WAV header and its samples need them.
    const auto put = [&wave](quint32 v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            wave.append(char((v >> (8 * k)) & 0xff));
    };
    wave.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 bytes of header less 8 are 36, plus 4
    // bytes a frame.
    put(quint32(36 + frames * 4), 4);
    wave.append("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(rate, 4);
    put(rate * 4, 4);
    put(4, 2);
    put(16, 2);
    wave.append("data");
    put(quint32(frames * 4), 4);
    for (qint64 n = 0; n < frames; ++n) {
        // One pass of the inner loop writes one channel, 300 Hz left and 400 Hz right. The peak is
        // 12000 plus 1 of noise, well inside 16 bits.
        for (const double f : {300.0, 400.0})
            put(quint16(qint16(std::lround(12000 * std::sin(2 * M_PI * f * double(n) / rate)) + lsb(random))), 2);
    }
    const QString source = m_temp.filePath(QStringLiteral("long.wav"));
    MediaTrack t;
    t.album = album;
    t.file = m_root + QLatin1Char('/') + t.album + QStringLiteral("/01 - Long.flac");
    t.rate = rate;
    t.channels = 2;
    t.bits = 16;
    t.frames = frames;
    t.pcmCodec = QStringLiteral("pcm_s16le");
    QDir().mkpath(QFileInfo(t.file).absolutePath());
    if (!writeFile(source, wave)
        || !runTool(QStringLiteral("flac"), {QStringLiteral("-s"), QStringLiteral("-0"), QStringLiteral("-f"),
                                             QStringLiteral("-o"), t.file, source}))
        return fail(QStringLiteral("flac could not make the long track"));
    QFile::remove(source);
    if (listedSeconds > 0) {
        // STREAMINFO's total sample count: the low 36 bits of the 8 bytes after its rate begins
        // (file offset 18); the frames after it still decode.
        t.listedFrames = qint64(listedSeconds) * rate;
        QFile f(t.file);
        if (!f.open(QIODevice::ReadWrite) || !f.seek(18))
            return fail(QStringLiteral("could not open the long track"));
        const quint64 packed = qFromBigEndian<quint64>(f.read(8).constData());
        // The mask clears the low 36 bits and keeps the upper 28, which hold the rate, channels
        // and sample depth. Changing those would make the header disagree with the frames.
        const quint64 lied = (packed & ~((quint64(1) << 36) - 1)) | quint64(t.listedFrames);
        // Reading moved the position on by 8 bytes, so it is set back to overwrite the same field.
        // The file closes at the end of this block, before its size is taken.
        if (!f.seek(18) || f.write(bigEndian(lied, 8)) != 8)
            return fail(QStringLiteral("could not patch the long track's length"));
    }
    // The sum is taken from the samples written above, past the 44-byte header, and not from a
    // decode of the FLAC, so a false length cannot affect it.
    t.md5 = md5Hex(wave.mid(44));
    t.fileBytes = QFileInfo(t.file).size();
    m_tracks.insert(kind, t);
    return true;
}

bool MediaFixtures::makeDsd()
{
    const qint64 samples = qint64(dsd64 * dsdSeconds);
    const QByteArray left = dsdChannel(500, 1, samples);
    const QByteArray right = dsdChannel(750, 2, samples);
    QByteArray interleaved;
    interleaved.reserve(left.size() * 2);
    // The channels alternate byte by byte, eight samples of the left and then eight of the right.
    for (int k = 0; k < left.size(); ++k)
        interleaved.append(left[k]).append(right[k]);

    const auto add = [&](MediaKind kind, const QString &albumName, const QString &file, const QByteArray &bytes) {
        MediaTrack t;
        t.album = albumName;
        t.file = m_root + QLatin1Char('/') + albumName + QLatin1Char('/') + file;
        t.rate = dsd64;
        t.channels = 2;
        t.bits = 1;
        t.frames = samples;
        t.dsdAudioBytes = interleaved.size();
        // Both containers get the sum of the same interleaved bytes, earliest sample in the
        // highest bit. A reader of the DSF file therefore has to undo its block layout and bit
        // order to match.
        t.dsdMd5 = md5Hex(interleaved);
        QDir().mkpath(QFileInfo(t.file).absolutePath());
        if (!writeFile(t.file, bytes))
            return fail(QStringLiteral("could not write ") + t.file);
        t.fileBytes = bytes.size();
        m_tracks.insert(kind, t);
        return true;
    };
    // DSF keeps each channel in blocks of 4096 bytes, least significant bit first; the last block
    // is padded, which the audio byte count leaves out.
    const QByteArray dsf = dsfHeader() + dsfFmt(2, dsd64, 1, quint64(samples), 4096)
        + dsfChunk("data", dsfBlocks(reversedBits(left), reversedBits(right), 4096));
    // DFF stores the interleaved bytes as they are, so nothing is reordered here.
    const QByteArray dff = dffForm(dffChunk("FVER", bigEndian(0x01050000, 4))
                                   + dffProp(dffFs(dsd64) + dffChnl(2) + dffCmpr("DSD ")) + dffChunk("DSD ", interleaved));
    // The headers' total sizes count the whole file.
    QByteArray dsfFile = dsf;
    // The size is known only when all chunks are joined, so it is written afterwards into the 8
    // bytes at offset 12.
    dsfFile.replace(12, 8, littleEndian(quint64(dsf.size()), 8));
    return add(MediaKind::Dsf, QStringLiteral("Quiet Hours - DSF"), QStringLiteral("01 - Deep.dsf"), dsfFile)
        && add(MediaKind::Dff, QStringLiteral("Quiet Hours - DFF"), QStringLiteral("01 - Deeper.dff"), dff);
}

bool MediaFixtures::scan()
{
    // This clears the settings and database of an earlier test and must come before the Library is
    // made. The generated music below the same folder is left alone.
    if (!freshLibraryHome(m_temp.path()))
        return fail(QStringLiteral("could not write the mount table"));
    m_library = std::make_unique<Library>();
    m_library->waitForTidy();
    m_library->scanOnceAfterFirstFrame();
    // The first look has to end before the folder is added; otherwise the next wait could end with
    // that look and not with the one that finds the music.
    if (!QTest::qWaitFor([&] { return !m_library->scanning(); }, 120000))
        return fail(QStringLiteral("the library's first look did not end"));
    m_library->addFolder(m_root);
    if (!QTest::qWaitFor([&] { return !m_library->scanning(); }, 120000))
        return fail(QStringLiteral("the look of the music folder did not end"));
    if (m_library->folderKeys().size() != 1)
        return fail(QStringLiteral("the music folder was not added"));
    return true;
}

bool MediaFixtures::place()
{
    const QString rootKey = m_library->folderKeys().value(0);
    for (MediaKind k : m_tracks.keys()) {
        MediaTrack &t = m_tracks[k];
        // The library lists an album under the folder's key and the album's name, not under its
        // full path.
        t.dir = rootKey + QLatin1Char('/') + t.album;
        const QVariantList tracks = m_library->tracksFor(t.dir);
        for (int i = 0; i < tracks.size() && t.index < 0; ++i) {
            const QVariantMap entry = tracks.at(i).toMap();
            // The path alone is not enough, since the three cue parts share the image; their
            // starts of 0, 2013 and 4026 ms tell them apart. An entry without a start counts as 0,
            // which fits the tracks that fill a whole file. The linked track is matched by the
            // link's path, not its target.
            if (entry.value(QStringLiteral("path")).toString() == t.file
                && entry.value(QStringLiteral("startMs"), 0).toLongLong() == t.startMs)
                t.index = i;
        }
        // An index still negative means that no entry matched. The message gives the start and the
        // number of tracks, to tell an empty album from a start that differs.
        if (t.index < 0)
            return fail(QStringLiteral("the library has no track for ") + t.file
                        + QStringLiteral(" at %1 ms in %2 (%3 tracks)").arg(t.startMs).arg(t.dir).arg(tracks.size()));
    }
    return true;
}

} // namespace velmora::test
