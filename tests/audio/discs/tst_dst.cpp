#include "audio/discs/sacd_dst.h"
#include "dstencoder.h"
#include "testmain.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace velmora::test;

Q_DECLARE_METATYPE(velmora::test::DstEncodeOptions)

namespace {

constexpr int kFrame = 4704;

// A first-order sigma-delta modulation of a sine per channel: DSD that prediction can follow.
QByteArray sineDsd(int channels, int frameLength, double cycles)
{
    QByteArray out(channels * frameLength, '\0');
    for (int c = 0; c < channels; ++c) {
        double integrator = 0;
        for (int i = 0; i < 8 * frameLength; ++i) {
            const double x = 0.5 * std::sin(2 * M_PI * cycles * (c + 1) * i / (8.0 * frameLength));
            const int bit = integrator >= 0 ? 1 : 0;
            integrator += x - (bit ? 1.0 : -1.0);
            if (bit)
                out[(i / 8) * channels + c] = char(out[(i / 8) * channels + c] | (1 << (7 - i % 8)));
        }
    }
    return out;
}

QByteArray fromBits(const QString &bits)
{
    QByteArray out((bits.size() + 7) / 8, '\0');
    for (int i = 0; i < bits.size(); ++i) {
        if (bits[i] == QLatin1Char('1'))
            out[i / 8] = char(out[i / 8] | (1 << (7 - i % 8)));
    }
    return out;
}

QString bitsOf(unsigned v, int n)
{
    return QString::number(v, 2).rightJustified(n, QLatin1Char('0'));
}

QByteArray decode(int channels, const QByteArray &frame, bool *ok = nullptr)
{
    QByteArray out(channels * kFrame, '\x55');
    sacd::DstDecoder decoder(channels);
    const bool done = decoder.decodeFrame(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size(),
                                          reinterpret_cast<uint8_t *>(out.data()), kFrame);
    if (ok)
        *ok = done;
    return out;
}

// FFmpeg's own decoder turns its input into PCM; the two inputs must give the same PCM.
QList<float> ffmpegPcm(AVCodecID id, int channels, const QByteArray &packetBytes)
{
    const AVCodec *codec = avcodec_find_decoder(id);
    if (!codec)
        return {};
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    ctx->sample_rate = 2822400 / 8;
    av_channel_layout_default(&ctx->ch_layout, channels);
    QList<float> out;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        AVPacket *pkt = av_packet_alloc();
        av_new_packet(pkt, packetBytes.size());
        memcpy(pkt->data, packetBytes.constData(), size_t(packetBytes.size()));
        AVFrame *frame = av_frame_alloc();
        if (avcodec_send_packet(ctx, pkt) == 0 && avcodec_receive_frame(ctx, frame) == 0) {
            // Channel by channel, whether the decoder answers planar or interleaved.
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            for (int c = 0; c < channels; ++c) {
                const auto *samples = reinterpret_cast<const float *>(frame->extended_data[planar ? c : 0]);
                for (int i = 0; i < frame->nb_samples; ++i)
                    out.append(planar ? samples[i] : samples[i * channels + c]);
            }
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
    avcodec_free_context(&ctx);
    return out;
}

} // namespace

class TestDst : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void plainAndEmptyFrames();
    void refusedFrames();
};

void TestDst::roundTrip_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<DstEncodeOptions>("options");
    // FFmpeg 5.1 reads no frame of more than one segment, and reads a coded-flag and an entry after
    // a probability table of length 1 where we read none; those rows check the round trip alone.
    QTest::addColumn<bool>("ffmpegReads");
    DstEncodeOptions o;
    QTest::newRow("stereo, plain header") << 2 << o << true;
    QTest::newRow("mono") << 1 << o << true;
    QTest::newRow("six channels") << 6 << o << true;
    for (int method : {0, 1, 2}) {
        DstEncodeOptions coded;
        coded.codedFilter = true;
        coded.filterMethod = method;
        coded.codedTable = true;
        coded.tableMethod = method;
        coded.table = {120, 110, 101, 93, 86, 80, 75, 71, 68, 66, 65, 64, 40, 30, 2};
        QTest::newRow(qPrintable(QStringLiteral("coded filter and table, method %1").arg(method))) << 2 << coded << true;
    }
    // The longest table (its 6-bit length field all ones) with the extreme entries 1 and 128 (7-bit
    // fields of all zeros and all ones), stored plainly and predicted.
    for (bool codedTable : {false, true}) {
        DstEncodeOptions longest;
        longest.table.clear();
        for (int j = 0; j < 64; ++j)
            longest.table.push_back(j == 0 ? 128 : j == 63 ? 1 : 128 - 2 * j);
        longest.codedTable = codedTable;
        longest.filter = {255, -256, 255, -200, 150, -100, 60, -30};
        QTest::newRow(codedTable ? "table of 64 entries, predicted" : "table of 64 entries, plain")
            << 2 << longest << true;
    }
    // Filters whose every coefficient counts, as an encoder that follows the signal makes, of
    // orders that are not multiples of eight.
    for (int order : {21, 127}) {
        DstEncodeOptions decaying;
        decaying.filter.clear();
        for (int k = 0; k < order; ++k)
            decaying.filter.push_back(int(std::lround(200.0 * std::exp(-k / 12.0) * (k % 2 ? -1 : 1))));
        QTest::newRow(qPrintable(QStringLiteral("decaying filter of order %1").arg(order))) << 2 << decaying << true;
    }
    DstEncodeOptions half;
    half.halfProbability = true;
    half.filter = std::vector<int>(128, 0);
    half.filter[0] = 200;
    half.filter[127] = -256;
    QTest::newRow("half probability, order 128") << 2 << half << true;
    o.twoSegments = true;
    QTest::newRow("two segments, two filters and tables") << 2 << o << false;
    DstEncodeOptions one;
    one.table = {128};
    QTest::newRow("table of length 1") << 2 << one << false;
}

void TestDst::roundTrip()
{
    QFETCH(int, channels);
    QFETCH(DstEncodeOptions, options);
    QFETCH(bool, ffmpegReads);
    const QByteArray dsd = sineDsd(channels, kFrame, 3.0);
    const QByteArray frame = dstEncodeFrame(dsd, channels, kFrame, options);
    bool ok = false;
    QCOMPARE(decode(channels, frame, &ok), dsd);
    QVERIFY(ok);

    if (!ffmpegReads)
        return;
    const QList<float> fromDst = ffmpegPcm(AV_CODEC_ID_DST, channels, frame);
    const QList<float> fromDsd = ffmpegPcm(AV_CODEC_ID_DSD_MSBF, channels, dsd);
    QVERIFY(!fromDsd.isEmpty());
    QCOMPARE(fromDst.size(), fromDsd.size());
    QVERIFY2(fromDst == fromDsd, "FFmpeg's DST decoder reads the frame differently");
}

void TestDst::plainAndEmptyFrames()
{
    bool ok = false;
    QCOMPARE(decode(2, QByteArray(), &ok), QByteArray(2 * kFrame, '\0'));
    QVERIFY(ok);
    const QByteArray plain = QByteArray(1, '\x7F') + QByteArray("abcdef");
    QCOMPARE(decode(2, plain, &ok), QByteArray("abcdef") + QByteArray(2 * kFrame - 6, '\0'));
    QVERIFY(ok);
    const QByteArray frame = dstEncodeFrame(sineDsd(2, kFrame, 1.0), 2, kFrame);
    for (int channels : {0, 7}) {
        QByteArray out(16, '\x55');
        sacd::DstDecoder decoder(channels);
        QVERIFY(!decoder.decodeFrame(reinterpret_cast<const uint8_t *>(frame.constData()), frame.size(),
                                     reinterpret_cast<uint8_t *>(out.data()), 2));
        QCOMPARE(out, QByteArray(16, '\x55'));
    }
}

void TestDst::refusedFrames()
{
    // Mono, one segment, one filter of order 2 coded with method 0, then a Rice value whose run
    // is the given number of zero bits, then a table of length 1.
    const auto riceFrame = [](int run) {
        QString bits = QStringLiteral("1" "1" "1" "1" "1" "1" "0");
        bits += bitsOf(1, 7) + QStringLiteral("1") + bitsOf(0, 2) + bitsOf(5, 9) + bitsOf(0, 3);
        bits += QString(run, QLatin1Char('0')) + QStringLiteral("1") + QStringLiteral("0");
        bits += bitsOf(0, 6) + QString(64, QLatin1Char('0'));
        return fromBits(bits);
    };
    bool ok = false;
    decode(1, riceFrame(1024), &ok);
    QVERIFY(ok);
    QCOMPARE(decode(1, riceFrame(1025), &ok), QByteArray(kFrame, '\0'));
    QVERIFY(!ok);
    // A run that reaches the end of the frame.
    decode(1, riceFrame(40).left(8), &ok);
    QVERIFY(!ok);

    // Four filter segments whose mapping names filter 3 while only two exist.
    QString bits = QStringLiteral("1" "1" "1" "0") + bitsOf(8, 13);
    for (int boundary = 0; boundary < 2400; boundary += 800) {
        const int g = (kFrame - boundary - 128) / 8;
        bits += bitsOf(100, QString::number(g, 2).size()) + (boundary == 1600 ? QStringLiteral("1") : QStringLiteral("0"));
    }
    bits += QStringLiteral("1" "1") + QStringLiteral("1") + QStringLiteral("11") + QStringLiteral("00");
    bits += QString(200, QLatin1Char('0'));
    QCOMPARE(decode(2, fromBits(bits), &ok), QByteArray(2 * kFrame, '\0'));
    QVERIFY(!ok);

    // Coding method 3 for a filter, and a coded filter shorter than its method needs.
    QString method3 = QStringLiteral("1111110") + bitsOf(3, 7) + QStringLiteral("1") + bitsOf(3, 2) + QString(64, QLatin1Char('0'));
    decode(1, fromBits(method3), &ok);
    QVERIFY(!ok);
    QString tooShort = QStringLiteral("1111110") + bitsOf(0, 7) + QStringLiteral("1") + bitsOf(1, 2) + QString(64, QLatin1Char('0'));
    decode(1, fromBits(tooShort), &ok);
    QVERIFY(!ok);
}

VELMORA_TEST_MAIN(TestDst)
#include "tst_dst.moc"
