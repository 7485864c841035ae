// DVD-Audio LPCM through the program's own input: addresses of tracks and runs, exact bytes cut at
// the tracks' first and last frames through FFmpeg, seeking, and the reader's refusals and stops.
#include "audio/discs/dvdaudio.h"
#include "discfixture.h"
#include "dvdfixture.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace velmora::test;

namespace {

// Derives a 24-bit sample from the frame number, scattered by a multiplication, so that a lost,
// doubled or shifted frame shows up when bytes are compared. The second channel flips a fixed bit
// pattern, which exposes swapped channels. Frame 0 gives 0 and 0xA5A5A5, frame 1 gives 0x9E3779
// and 0x3B92DC.
quint32 sampleOf(qint64 k, int channel)
{
    return quint32((k * 2654435761u) >> 8 ^ (channel ? 0xA5A5A5 : 0)) & 0xFFFFFF;
}

// Track lengths in frames: the second and third start inside a pack.
const QList<qint64> kTracks{96000 * 2 + 16 * 7, 96000 * 2 + 16 * 3, 96000 * 2};

// Everything the input hands out, read as FFmpeg packets.
QByteArray readAll(AVFormatContext *ctx)
{
    QByteArray out;
    AVPacket *pkt = av_packet_alloc();
    // An error ends the loop just as the end of the input does, so callers must check the bytes or
    // the reader's state themselves.
    while (av_read_frame(ctx, pkt) >= 0) {
        out.append(reinterpret_cast<const char *>(pkt->data), pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return out;
}

// Interrupt callback that asks for a stop at its first call; non-zero means stop.
int stopNow(void *)
{
    return 1;
}

} // namespace

// The tests on addresses, exact cuts, seeking and interruption share the image written by
// initTestCase. Those that need odd or damaged streams write their own beside it through
// imageWith.
class TestDvdaLpcm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addresses();
    void exactTracks_data();
    void exactTracks();
    void seeking();
    void refusals_data();
    void refusals();
    void brokenStreams_data();
    void brokenStreams();
    void otherPacksAreSkipped();
    void interruptStops();
    void closingAnythingIsHarmless();

private:
    QString imageWith(const QString &name, const QByteArray &aob, const QList<AtsTrack> &tracks);
    // Owns the folder of all the images and removes it on destruction.
    QTemporaryDir m_dir;
    QString m_image;
    // Read once and shared; tests that need other track lengths change a copy, so they do not
    // affect one another.
    dvdaudio::Disc m_disc;
};

// Qt Test runs this before the tests and skips them if it fails, so they can index titles[0] and
// its three tracks unchecked.
void TestDvdaLpcm::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The space, the ";" and the "%" are there for the address test: they would break an address
    // that carried the path as it is.
    m_image = m_dir.filePath(QStringLiteral("Some Album; DVD-A %.iso"));
    QVERIFY(writeLpcmDvdAudio(m_image, kTracks, sampleOf));
    m_disc = dvdaudio::readDisc(m_image);
    QCOMPARE(m_disc.titles.size(), 1);
    QCOMPARE(m_disc.titles[0].tracks.size(), 3);
    QVERIFY(m_disc.lpcm);
}

// Wraps AOB bytes and a track table into a new image and returns its path, or an empty string if
// writing fails. Names must differ between calls, as the files share m_dir.
QString TestDvdaLpcm::imageWith(const QString &name, const QByteArray &aob, const QList<AtsTrack> &tracks)
{
    const QString path = m_dir.filePath(name);
    DvdImageSpec spec;
    spec.audioTs = {{"ATS_01_0.IFO", atsIfo({tracks})}, {"ATS_01_1.AOB", aob}};
    return writeDvdImage(path, spec) ? path : QString();
}

void TestDvdaLpcm::addresses()
{
    const auto &tracks = m_disc.titles[0].tracks;
    const QString one = dvdaudio::lpcmUrl(m_image, m_disc, tracks, 1, 96000, false);
    QVERIFY(dvdaudio::isLpcmUrl(one));
    // The scheme is matched with regard to case.
    QVERIFY(!dvdaudio::isLpcmUrl(QStringLiteral("DVDALPCM:t0=0")));
    // Frames count from the start of the title: 192112 and 384160. Track 2 ends inside the pack
    // where track 3 begins, so z, the last sector to read, is track 3's first sector.
    const qint64 f0 = kTracks[0], f1 = kTracks[0] + kTracks[1];
    QVERIFY2(one.startsWith(QStringLiteral("dvdalpcm:t0=0;s=%1;z=%2;f0=%3;f1=%4;set=")
                                .arg(tracks[1].firstSector)
                                .arg(tracks[2].firstSector)
                                .arg(f0)
                                .arg(f1)),
             qPrintable(one));
    // The path is percent-encoded whole: ";" and "%" cannot cut the address.
    QVERIFY(one.endsWith(QStringLiteral("Some%20Album%3B%20DVD-A%20%25.iso")));
    // Running on to the title's end moves z to the last track's last sector and f1 to 384160 +
    // 192000 = 576160.
    const QString run = dvdaudio::lpcmUrl(m_image, m_disc, tracks, 1, 96000, true);
    QVERIFY(run.contains(QStringLiteral(";z=%1;f0=%2;f1=%3;").arg(tracks[2].lastSector).arg(f0).arg(f1 + kTracks[2])));

    // An index past the last track, a negative index and a sample rate of zero each give an empty
    // address.
    QVERIFY(dvdaudio::lpcmUrl(m_image, m_disc, tracks, 3, 96000, false).isEmpty());
    QVERIFY(dvdaudio::lpcmUrl(m_image, m_disc, tracks, -1, 96000, false).isEmpty());
    QVERIFY(dvdaudio::lpcmUrl(m_image, m_disc, tracks, 0, 0, false).isEmpty());
    auto broken = tracks;
    // Track 2's first frame is found by adding up the lengths before it, so a missing length in
    // track 1 refuses track 2.
    broken[0].lengthPts = 0;
    QVERIFY(dvdaudio::lpcmUrl(m_image, m_disc, broken, 1, 96000, false).isEmpty());
    // A length that is no whole number of frames: refused inside the run, accepted at its end.
    auto ragged = tracks;
    // Lengths are in ticks of 1/90000 s, so 15 ticks make 16 frames at 96000 Hz. The lengths in
    // kTracks are multiples of 16 and therefore whole numbers of ticks; one tick more spoils that.
    ragged[0].lengthPts += 1;
    ragged[2].lengthPts += 1;
    QVERIFY(dvdaudio::lpcmUrl(m_image, m_disc, ragged, 1, 96000, false).isEmpty());
    QVERIFY(!dvdaudio::lpcmUrl(m_image, m_disc, ragged, 0, 96000, false).isEmpty());
    auto lastRagged = tracks;
    lastRagged[2].lengthPts += 1;
    const QString tail = dvdaudio::lpcmUrl(m_image, m_disc, lastRagged, 1, 96000, true);
    // One tick more is 1.07 frames more: the count rounds down to one frame more.
    QVERIFY(tail.contains(QStringLiteral(";f1=%1;").arg(f1 + kTracks[2] + 1)));
}

void TestDvdaLpcm::exactTracks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("toTitleEnd");
    QTest::newRow("first track (starts the title)") << 0 << false;
    QTest::newRow("second track, cut inside packs at both ends") << 1 << false;
    QTest::newRow("last track") << 2 << false;
    QTest::newRow("from the second track to the title's end") << 1 << true;
}

void TestDvdaLpcm::exactTracks()
{
    QFETCH(int, index);
    QFETCH(bool, toTitleEnd);
    // Tracks follow each other without a gap, so a track starts at the sum of the lengths before
    // it. Index 1 covers 192112 to 384160, or to 576160 with toTitleEnd.
    qint64 from = 0;
    for (int i = 0; i < index; ++i)
        from += kTracks[i];
    qint64 to = from + kTracks[index];
    if (toTitleEnd) {
        for (int i = index + 1; i < kTracks.size(); ++i)
            to += kTracks[i];
    }
    const QString url = dvdaudio::lpcmUrl(m_image, m_disc, m_disc.titles[0].tracks, index, 96000, toTitleEnd);
    AVFormatContext *ctx = nullptr;
    // A null context is allowed here: the call creates one. interruptStops passes its own instead.
    QCOMPARE(dvdaudio::openLpcmInput(&ctx, url), 0);
    QVERIFY(ctx);
    QCOMPARE(int(ctx->nb_streams), 1);
    QCOMPARE(ctx->streams[0]->codecpar->codec_id, AV_CODEC_ID_PCM_S24LE);
    QCOMPARE(ctx->streams[0]->codecpar->sample_rate, 96000);
    const QByteArray got = readAll(ctx);
    closeInput(&ctx);
    QVERIFY(!ctx);
    const QByteArray want = s24leFrames(from, to, sampleOf);
    // At 6 bytes a frame the second track must give 192048 * 6 = 1152288 bytes. Sizes are compared
    // first because a difference there tells how many frames were lost or added.
    QCOMPARE(got.size(), want.size());
    QVERIFY(got == want);
}

void TestDvdaLpcm::seeking()
{
    const QString url = dvdaudio::lpcmUrl(m_image, m_disc, m_disc.titles[0].tracks, 1, 96000, false);
    QString error;
    auto reader = dvdaudio::LpcmReader::open(url, &error);
    QVERIFY2(reader, qPrintable(error));
    const qint64 frames = kTracks[1];
    // Stereo at 24 bits takes 6 bytes a frame. AVSEEK_SIZE asks for the total size in bytes.
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), 0, AVSEEK_SIZE), frames * 6);
    // Refused are a position inside a frame (7), one that lies a frame past the end, and a whence
    // of 11, which names no kind of seek.
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), 7, SEEK_SET), int64_t(-1));
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), frames * 6 + 6, SEEK_SET), int64_t(-1));
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), 1, SEEK_CUR + 10), int64_t(-1));

    // Into the middle of a pack, then read: the frames from there on.
    const qint64 at = 100000;
    // AVSEEK_FORCE is a flag on top of whence and has to be masked off. With 320 frames to a pack,
    // title frame 192112 + 100000 = 292112 lies 272 frames into its pack, so the read of 100
    // frames below also crosses into the next pack.
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), at * 6, SEEK_SET | AVSEEK_FORCE), at * 6);
    QByteArray buffer(600, '\0');
    QCOMPARE(dvdaudio::lpcmReadPacket(reader.get(), reinterpret_cast<uint8_t *>(buffer.data()), 600), 600);
    QVERIFY(buffer == s24leFrames(kTracks[0] + at, kTracks[0] + at + 100, sampleOf));
    // The current position counts what is still waiting to be handed out.
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), 0, SEEK_CUR), (at + 100) * 6);
    QCOMPARE(dvdaudio::lpcmSeek(reader.get(), -60, SEEK_END), (frames - 10) * 6);
    QByteArray tail(4096, '\0');
    // Ten frames are left, so a larger buffer gets a short read of 60 bytes. The call after it
    // must answer AVERROR_EOF, not 0.
    QCOMPARE(dvdaudio::lpcmReadPacket(reader.get(), reinterpret_cast<uint8_t *>(tail.data()), 4096), 60);
    QVERIFY(tail.left(60) == s24leFrames(kTracks[0] + frames - 10, kTracks[0] + frames, sampleOf));
    QCOMPARE(dvdaudio::lpcmReadPacket(reader.get(), reinterpret_cast<uint8_t *>(tail.data()), 4096), AVERROR_EOF);
}

void TestDvdaLpcm::refusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("no scheme") << "scheme" << "not a DVD-Audio LPCM address";
    // The same message as for a missing image, although here the image exists and the address
    // lacks a field.
    QTest::newRow("no f1") << "nof1" << "the DVD-Audio image could not be opened";
    QTest::newRow("missing image") << "missing" << "the DVD-Audio image could not be opened";
    QTest::newRow("16-bit") << "16" << "a DVD-Audio LPCM variant Velmora can't decode yet (2 channels, 16-bit)";
    // Assignment 17 is reported as 0 channels.
    QTest::newRow("six channels") << "6ch" << "a DVD-Audio LPCM variant Velmora can't decode yet (0 channels, 24-bit)";
    // The message does not name the rate, so this text looks like a supported format; what is
    // refused is the rate code.
    QTest::newRow("48 kHz") << "48k" << "a DVD-Audio LPCM variant Velmora can't decode yet (2 channels, 24-bit)";
    QTest::newRow("untimed first sample") << "unit" << "the title's first packet does not start with its timed sample";
    QTest::newRow("not LPCM") << "zeros" << "the first packet of the title is not DVD-Audio LPCM";
    // The tables say the second track begins at sector 300, where the title's frame 96000 lies.
    QTest::newRow("track elsewhere") << "moved"
                                     << "the track does not begin where the disc's tables say (192112, near sector 300: 600)";
}

void TestDvdaLpcm::refusals()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const auto &tracks = m_disc.titles[0].tracks;
    QString url = dvdaudio::lpcmUrl(m_image, m_disc, tracks, 0, 96000, false);
    LpcmPackSpec format;
    if (kind == QLatin1String("scheme")) {
        // Drops the 9 characters of "dvdalpcm:".
        url = url.mid(9);
    } else if (kind == QLatin1String("nof1")) {
        url.replace(QRegularExpression(QStringLiteral(";f1=\\d+")), QString());
    } else if (kind == QLatin1String("missing")) {
        url.replace(QStringLiteral("Some%20Album"), QStringLiteral("None"));
    } else if (kind == QLatin1String("moved")) {
        // The second track's frame 192112 lies in pack 600, which holds 192000 to 192319, so
        // sector 300 is nowhere near it.
        url = dvdaudio::lpcmUrl(m_image, m_disc, tracks, 1, 96000, false);
        url.replace(QRegularExpression(QStringLiteral(";s=\\d+")), QStringLiteral(";s=300"));
    } else {
        // One header field is changed per kind, while the address built below still says 96000 Hz,
        // so the refusal has to come from reading the pack.
        if (kind == QLatin1String("16"))
            format.bitsCode = 0;
        else if (kind == QLatin1String("6ch"))
            format.assignment = 17;
        else if (kind == QLatin1String("48k"))
            format.rateCode = 0;
        else if (kind == QLatin1String("unit"))
            format.firstUnit = 6;
        QByteArray aob = lpcmTitle(96000 * 3, sampleOf, 9000, format);
        if (kind == QLatin1String("zeros"))
            aob.fill('\0');
        const QString image = imageWith(kind + QStringLiteral(".iso"), aob, {{0, quint32(aob.size() / 2048 - 1), 270000}});
        QVERIFY(!image.isEmpty());
        dvdaudio::Disc disc;
        // Takes just the extents from the image and sets up the track by hand, so the case does
        // not depend on which titles are found. 270000 ticks are 3 s, the length of the 288000
        // frames.
        disc.titleSetExtents = dvdaudio::readDisc(image).titleSetExtents;
        QCOMPARE(disc.titleSetExtents.size(), 1);
        dvdaudio::Track t{1, 0, 0, aob.size() / 2048 - 1, 3000, 270000};
        url = dvdaudio::lpcmUrl(image, disc, {t}, 0, 96000, false);
    }
    QString error;
    QVERIFY(!dvdaudio::LpcmReader::open(url, &error));
    QCOMPARE(error, message);

    // Through FFmpeg: a refused input frees a context the caller allocated.
    WarningCollector warnings;
    // The context is allocated here to check ownership: as with avformat_open_input, failure frees
    // it and sets the pointer to null.
    AVFormatContext *ctx = avformat_alloc_context();
    QCOMPARE(dvdaudio::openLpcmInput(&ctx, url), AVERROR_INVALIDDATA);
    QVERIFY(!ctx);
    QVERIFY(collectedWarnings().contains(QStringLiteral("[dvda-lpcm] ") + message));
}

void TestDvdaLpcm::brokenStreams_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<qint64>("stoppedAt"); // a pack read but refused is passed; one not read is not
    QTest::newRow("payload of no whole groups")
        << "ragged" << "a packet that does not hold whole sample groups (sector 3)" << qint64(4);
    QTest::newRow("a jump in the clock")
        << "jump" << "the sample count and the disc's clock disagree at sector 3 (960 against 1280)" << qint64(4);
    QTest::newRow("format change") << "format" << "the audio format changes inside the title (sector 3)" << qint64(3);
    // The title has 288000 / 320 = 900 packs, sectors 0 to 899, so a full read ends at sector 900.
    QTest::newRow("first pack timed, the next untimed") << "untimed" << "" << qint64(900);
}

void TestDvdaLpcm::brokenStreams()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(qint64, stoppedAt);
    QByteArray aob = lpcmTitle(96000 * 3, sampleOf);
    // 1914 bytes are still 319 whole frames of 6 bytes, so it is the grouping of samples that does
    // not come out even.
    QByteArray payload(1920 - 6, '\x22');
    LpcmPackSpec spec;
    // Three packs of 320 frames come before sector 3, and 960 frames are 900 ticks, so its proper
    // timestamp is 9900. The "ragged" and "format" packs keep it, so the clock cannot be what
    // stops them.
    spec.pts = 9000 + 960 * 15 / 16;
    if (kind == QLatin1String("ragged")) {
        aob.replace(3 * 2048, 2048, lpcmPack(payload, spec));
    } else if (kind == QLatin1String("jump")) {
        // 1280 frames are 1200 ticks, a whole pack later than the count of 960 allows.
        spec.pts = 9000 + 1280 * 15 / 16;
        aob.replace(3 * 2048, 2048, lpcmPack(QByteArray(1920, '\x22'), spec));
    } else if (kind == QLatin1String("format")) {
        spec.rateCode = 0;
        aob.replace(3 * 2048, 2048, lpcmPack(QByteArray(1920, '\x22'), spec));
    } else {
        spec.pts = -1; // no timestamp: the count carries on
        // Puts the same audio back into sector 1, taken from 40 bytes into the old pack, so the
        // missing timestamp is the one thing under test.
        aob.replace(2048, 2048, lpcmPack(aob.mid(2048 + 40, 1920), spec));
    }
    const QString image = imageWith(kind + QStringLiteral(".iso"), aob, {{0, quint32(aob.size() / 2048 - 1), 270000}});
    const dvdaudio::Disc disc = dvdaudio::readDisc(image);
    QCOMPARE(disc.titles.size(), 1);
    const QString url = dvdaudio::lpcmUrl(image, disc, disc.titles[0].tracks, 0, 96000, false);
    QString error;
    auto reader = dvdaudio::LpcmReader::open(url, &error);
    QVERIFY2(reader, qPrintable(error));
    bool ok = true;
    int packs = 0;
    // The cap of 2000, well above the 900 packs, ends the loop if decodeNext keeps succeeding
    // without moving on.
    while (ok && reader->curSector <= reader->z && packs++ < 2000)
        ok = reader->decodeNext();
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(reader->error, message);
    QCOMPARE(reader->curSector, stoppedAt);
    // With the untimed pack counted in, the position must reach the full 288000 frames.
    if (ok)
        QCOMPARE(reader->posFrame, qint64(96000 * 3));
}

void TestDvdaLpcm::otherPacksAreSkipped()
{
    // A pack of another stream between two audio packs carries no audio and no message.
    const qint64 frames = 96000 * 3;
    QByteArray aob = lpcmTitle(frames, sampleOf);
    QByteArray other(2048, '\0');
    // The lengths 4 and 6 are given because the literals begin with zero bytes, where a plain C
    // string would end. This is an MPEG-2 pack header of 14 bytes followed by a packet of the
    // padding stream, 0xBE.
    other.replace(0, 4, QByteArray("\x00\x00\x01\xBA", 4));
    other[4] = 0x44;
    other.replace(14, 6, QByteArray("\x00\x00\x01\xBE\x07\xEA", 6));
    // Inserted, not replaced: the audio packs behind it move down one sector but keep their
    // timestamps, so sector number and frame count no longer run in step.
    aob.insert(2 * 2048, other);
    const QString image = imageWith(QStringLiteral("other.iso"), aob, {{0, quint32(aob.size() / 2048 - 1), 270000}});
    const dvdaudio::Disc disc = dvdaudio::readDisc(image);
    const QString url = dvdaudio::lpcmUrl(image, disc, disc.titles[0].tracks, 0, 96000, false);
    WarningCollector warnings;
    AVFormatContext *ctx = nullptr;
    QCOMPARE(dvdaudio::openLpcmInput(&ctx, url), 0);
    const QByteArray got = readAll(ctx);
    closeInput(&ctx);
    QVERIFY(got == s24leFrames(0, frames, sampleOf));
    QVERIFY(collectedWarnings().isEmpty());
}

void TestDvdaLpcm::interruptStops()
{
    const QString url = dvdaudio::lpcmUrl(m_image, m_disc, m_disc.titles[0].tracks, 0, 96000, true);
    // Allocated by the caller because the callback has to be in place before the input is opened.
    AVFormatContext *ctx = avformat_alloc_context();
    int calls = 0;
    // The first 40 calls let the work go on, which must be enough for opening; from the 41st on it
    // stops. The lambda captures nothing, so that it converts to a C function pointer, and gets
    // its counter through opaque.
    ctx->interrupt_callback.callback = [](void *opaque) { return ++*static_cast<int *>(opaque) > 40 ? 1 : 0; };
    ctx->interrupt_callback.opaque = &calls;
    QCOMPARE(dvdaudio::openLpcmInput(&ctx, url), 0);
    WarningCollector warnings;
    readAll(ctx);
    QVERIFY(collectedWarnings().contains(QStringLiteral("[dvda-lpcm] stopped by the caller")));
    // The reader hangs on the context's I/O, so it must be looked at before closeInput.
    auto *reader = static_cast<dvdaudio::LpcmReader *>(ctx->pb->opaque);
    QCOMPARE(reader->error, QStringLiteral("stopped by the caller"));
    QVERIFY(reader->posFrame < kTracks[0]);
    closeInput(&ctx);

    QString error;
    auto direct = dvdaudio::LpcmReader::open(url, &error);
    QVERIFY(direct);
    // Set after opening, so the stop hits the first decodeNext.
    direct->interrupt = stopNow;
    QVERIFY(!direct->decodeNext());
    QCOMPARE(direct->error, QStringLiteral("stopped by the caller"));
}

void TestDvdaLpcm::closingAnythingIsHarmless()
{
    // Neither a null argument nor a pointer to a null context may crash.
    closeInput(nullptr);
    AVFormatContext *none = nullptr;
    closeInput(&none);
    // A plain FFmpeg input of a file closes through the same call.
    const QString wav = m_dir.filePath(QStringLiteral("plain.raw"));
    QVERIFY(writeSparseFile(wav, 6000));
    AVFormatContext *ctx = nullptr;
    AVDictionary *options = nullptr;
    // Raw samples have no header, so rate and layout are given as options.
    av_dict_set(&options, "sample_rate", "48000", 0);
    av_dict_set(&options, "ch_layout", "stereo", 0);
    QCOMPARE(avformat_open_input(&ctx, wav.toUtf8().constData(), av_find_input_format("s16le"), &options), 0);
    // avformat_open_input leaves the options it did not use in the dictionary, which the caller
    // must free.
    av_dict_free(&options);
    closeInput(&ctx);
    QVERIFY(!ctx);
}

VELMORA_TEST_MAIN(TestDvdaLpcm)
#include "tst_dvdalpcm.moc"
