#include "audio/filefacts.h"
#include "dsdfixture.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

extern "C" {
#include <libavcodec/codec_id.h>
}

using velmora::facts::CodecFacts;

class TestFileFacts : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning().noquote() << program << args.join(QLatin1Char(' '))
                                 << p.readAllStandardError();
            return false;
        }
        return true;
    }
    bool ffmpeg(const QString &source, const QStringList &codec, const char *out)
    {
        QStringList args{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                         QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                         source};
        return run(QStringLiteral("ffmpeg"), args + codec + QStringList{file(out)});
    }

private slots:
    void initTestCase();
    void wording_data();
    void wording();
    void mp3Detail_data();
    void mp3Detail();
    void helpers();
    void rangeText_data();
    void rangeText();
    void fileFacts_data();
    void fileFacts();
    void fileFactsOfBrokenInput();
    void watchedTicketStopsTheRead();
    void merge_data();
    void merge();
    void collect();
    void collectSuperseded();
    void distinctPaths();
};

void TestFileFacts::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString sine441 = QStringLiteral("sine=f=440:r=44100:d=1");
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                        QStringLiteral("44100"), QStringLiteral("-b"),
                                        QStringLiteral("16"), QStringLiteral("-c"),
                                        QStringLiteral("2"), file("a16.flac"),
                                        QStringLiteral("synth"), QStringLiteral("0.5"),
                                        QStringLiteral("sine"), QStringLiteral("440")}));
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                        QStringLiteral("96000"), QStringLiteral("-b"),
                                        QStringLiteral("24"), QStringLiteral("-c"),
                                        QStringLiteral("2"), file("b24.flac"),
                                        QStringLiteral("synth"), QStringLiteral("0.5"),
                                        QStringLiteral("sine"), QStringLiteral("440")}));
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                        QStringLiteral("22050"), QStringLiteral("-b"),
                                        QStringLiteral("16"), QStringLiteral("-c"),
                                        QStringLiteral("1"), file("mono.wav"),
                                        QStringLiteral("synth"), QStringLiteral("0.2"),
                                        QStringLiteral("sine"), QStringLiteral("440")}));
    QVERIFY(run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"),
                                        QStringLiteral("48000"), QStringLiteral("-b"),
                                        QStringLiteral("24"), QStringLiteral("-c"),
                                        QStringLiteral("6"), file("six.wav"),
                                        QStringLiteral("synth"), QStringLiteral("0.2"),
                                        QStringLiteral("sine"), QStringLiteral("440")}));
    QVERIFY(ffmpeg(sine441, {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                             QStringLiteral("libmp3lame"), QStringLiteral("-q:a"),
                             QStringLiteral("2")},
                   "vbr.mp3"));
    QVERIFY(ffmpeg(sine441, {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                             QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
                             QStringLiteral("192k")},
                   "cbr.mp3"));
    QVERIFY(ffmpeg(QStringLiteral("sine=f=440:r=48000:d=1"),
                   {QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                    QStringLiteral("dca"), QStringLiteral("-strict"), QStringLiteral("-2")},
                   "core.dts"));
    // A DSF file written byte by byte: 64 samples of each channel at DSD64.
    QByteArray left(8, char(0x69)), right(8, char(0x96));
    QVERIFY(velmora::test::writeFile(
        file("tone.dsf"),
        velmora::test::dsfHeader() + velmora::test::dsfFmt(2, 2822400, 1, 64, 4096)
            + velmora::test::dsfChunk("data", velmora::test::dsfBlocks(left, right, 4096))));
    QVERIFY(velmora::test::writeFile(file("junk.flac"), QByteArray(5000, 'j')));
}

void TestFileFacts::wording_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("codecId");
    QTest::addColumn<bool>("hasContext");
    QTest::addColumn<QString>("profile");
    QTest::addColumn<qint64>("bitrate");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("lossy");
    QTest::addColumn<QString>("detail");

    const int dts = AV_CODEC_ID_DTS;
    QTest::newRow("DTS-HD MA at 24 bits is lossless")
        << "dca" << dts << true << "DTS-HD MA" << qint64(0) << 24 << "DTS-HD MA" << false
        << "24-bit";
    QTest::newRow("DTS-HD MA with DTS:X (newer FFmpeg's profile name)")
        << "dca" << dts << true << "DTS-HD MA + DTS:X" << qint64(0) << 24 << "DTS-HD MA" << false
        << "24-bit";
    QTest::newRow("DTS:X alone") << "dca" << dts << true << "DTS:X" << qint64(1509000) << 24
                                 << "DTS:X" << true << "1509 kbps";
    QTest::newRow("DTS-HD high resolution") << "dca" << dts << true << "DTS-HD HRA"
                                            << qint64(3000000) << 24 << "DTS-HD" << true
                                            << "3000 kbps";
    QTest::newRow("DTS core stating 1509000 bit/s")
        << "dca" << dts << true << "DTS" << qint64(1509000) << 24 << "DTS" << true << "1509 kbps";
    QTest::newRow("DTS without a context is lossy even when MA is known")
        << "dca" << dts << false << "" << qint64(0) << 24 << "DTS" << true << "";
    QTest::newRow("TrueHD with Atmos (newer FFmpeg's profile name)")
        << "truehd" << int(AV_CODEC_ID_TRUEHD) << true << "Dolby TrueHD + Dolby Atmos"
        << qint64(0) << 24 << "Dolby TrueHD · Atmos" << false << "24-bit";
    QTest::newRow("TrueHD") << "truehd" << int(AV_CODEC_ID_TRUEHD) << true << "" << qint64(0)
                            << 24 << "Dolby TrueHD" << false << "24-bit";
    QTest::newRow("E-AC-3 with Atmos (newer FFmpeg's profile name)")
        << "eac3" << int(AV_CODEC_ID_EAC3) << true << "Dolby Digital Plus + Dolby Atmos"
        << qint64(768000) << 0 << "Dolby Digital Plus · Atmos" << true << "768 kbps";
    QTest::newRow("E-AC-3") << "eac3" << int(AV_CODEC_ID_EAC3) << true << "" << qint64(640400)
                            << 0 << "Dolby Digital Plus" << true << "640 kbps";
    QTest::newRow("AC-3 rounds half up") << "ac3" << int(AV_CODEC_ID_AC3) << true << ""
                                         << qint64(447500) << 0 << "Dolby Digital" << true
                                         << "448 kbps";
    QTest::newRow("MLP") << "mlp" << int(AV_CODEC_ID_MLP) << true << "" << qint64(0) << 24
                         << "MLP" << false << "24-bit";
    QTest::newRow("Blu-ray LPCM") << "pcm_bluray" << int(AV_CODEC_ID_PCM_BLURAY) << true << ""
                                  << qint64(0) << 24 << "LPCM" << false << "24-bit";
    QTest::newRow("DVD LPCM") << "pcm_dvd" << int(AV_CODEC_ID_PCM_DVD) << true << "" << qint64(0)
                              << 20 << "LPCM" << false << "20-bit";
    QTest::newRow("plain PCM") << "pcm_s16le" << int(AV_CODEC_ID_PCM_S16LE) << true << ""
                               << qint64(1411200) << 16 << "PCM" << false << "16-bit";
    QTest::newRow("WMA Lossless") << "wmalossless" << int(AV_CODEC_ID_WMALOSSLESS) << true << ""
                                  << qint64(0) << 16 << "WMA Lossless" << false << "16-bit";
    QTest::newRow("WMA Pro") << "wmapro" << int(AV_CODEC_ID_WMAPRO) << true << ""
                             << qint64(192000) << 0 << "WMA Pro" << true << "192 kbps";
    QTest::newRow("WMA v2") << "wmav2" << int(AV_CODEC_ID_WMAV2) << true << "" << qint64(128000)
                            << 0 << "WMA" << true << "128 kbps";
    QTest::newRow("Monkey's Audio") << "ape" << int(AV_CODEC_ID_APE) << true << "" << qint64(0)
                                    << 16 << "Monkey's Audio" << false << "16-bit";
    QTest::newRow("WavPack") << "wavpack" << int(AV_CODEC_ID_WAVPACK) << true << "" << qint64(0)
                             << 24 << "WavPack" << false << "24-bit";
    QTest::newRow("Vorbis") << "vorbis" << int(AV_CODEC_ID_VORBIS) << true << "" << qint64(0)
                            << 0 << "Vorbis" << true << "";
    QTest::newRow("Opus") << "opus" << int(AV_CODEC_ID_OPUS) << true << "" << qint64(96000) << 0
                          << "Opus" << true << "96 kbps";
    QTest::newRow("Musepack SV7") << "musepack7" << int(AV_CODEC_ID_MUSEPACK7) << true << ""
                                  << qint64(180000) << 0 << "Musepack" << true << "180 kbps";
    QTest::newRow("AAC HE v2") << "aac" << int(AV_CODEC_ID_AAC) << true << "HE-AACv2"
                               << qint64(48000) << 0 << "AAC (HE v2)" << true << "48 kbps";
    QTest::newRow("AAC HE") << "aac" << int(AV_CODEC_ID_AAC) << true << "HE-AAC"
                            << qint64(64000) << 0 << "AAC (HE)" << true << "64 kbps";
    QTest::newRow("AAC LC through another decoder")
        << "aac_fixed" << int(AV_CODEC_ID_AAC) << true << "LC" << qint64(256000) << 0 << "AAC"
        << true << "256 kbps";
    QTest::newRow("MP2") << "mp2float" << int(AV_CODEC_ID_MP2) << true << "" << qint64(256000)
                         << 0 << "MP2" << true << "256 kbps";
    QTest::newRow("MP1") << "mp1float" << int(AV_CODEC_ID_MP1) << true << "" << qint64(0) << 0
                         << "MP1" << true << "";
    QTest::newRow("FLAC is named by its decoder") << "flac" << int(AV_CODEC_ID_FLAC) << true << ""
                                                  << qint64(900000) << 24 << "FLAC" << false
                                                  << "24-bit";
    QTest::newRow("ALAC") << "alac" << int(AV_CODEC_ID_ALAC) << true << "" << qint64(0) << 16
                          << "ALAC" << false << "16-bit";
}

void TestFileFacts::wording()
{
    QFETCH(QString, decoder);
    QFETCH(int, codecId);
    QFETCH(bool, hasContext);
    QFETCH(QString, profile);
    QFETCH(qint64, bitrate);
    QFETCH(int, bits);
    CodecFacts f;
    f.decoderName = decoder;
    f.codecId = codecId;
    f.hasContext = hasContext;
    f.profileName = profile;
    f.bitrate = bitrate;
    f.bitsPerSample = bits;
    const CodecInfo info = velmora::facts::wordCodec(f);
    QTEST(info.name, "name");
    QTEST(info.lossy, "lossy");
    QTEST(info.detail, "detail");
}

void TestFileFacts::mp3Detail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("bitrate");
    QTest::addColumn<QString>("detail");

    const QByteArray frame = QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(32, '\0');
    // An ID3v2 tag of 300 bytes (synch-safe size 0x02 0x2C) with a footer.
    QByteArray id3 = QByteArray("ID3\x04\x00\x10\x00\x00\x02\x2C", 10) + QByteArray(300, 'T')
                     + QByteArray(10, 'F');
    QTest::newRow("Xing header") << (frame + "Xing" + QByteArray(100, '\0')) << qint64(245000)
                                 << "VBR ~245 kbps";
    QTest::newRow("VBRI header") << (frame + "VBRI" + QByteArray(100, '\0')) << qint64(0)
                                 << "VBR";
    QTest::newRow("Info header") << (frame + "Info" + QByteArray(100, '\0')) << qint64(320000)
                                 << "320 kbps CBR";
    QTest::newRow("Info header without a bitrate")
        << (frame + "Info" + QByteArray(100, '\0')) << qint64(0) << "";
    QTest::newRow("no header") << (frame + QByteArray(300, '\0')) << qint64(128000) << "128 kbps";
    QTest::newRow("Xing after an ID3 tag with footer")
        << (id3 + frame + "Xing" + QByteArray(100, '\0')) << qint64(190400) << "VBR ~190 kbps";
    // The tag's own bytes would look like "Xing" if the tag were not skipped.
    QTest::newRow("tag text is not the frame")
        << (QByteArray("ID3\x03\x00\x00\x00\x00\x00\x14", 10) + QByteArray("\xFF\xE0Xing", 6)
            + QByteArray(14, 'x') + frame + QByteArray(300, '\0'))
        << qint64(128000) << "128 kbps";
    QTest::newRow("no frame sync") << QByteArray(500, 'a') << qint64(128000) << "128 kbps";
}

void TestFileFacts::mp3Detail()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, bitrate);
    const QString path = m_dir.filePath(QStringLiteral("probe.mp3"));
    QVERIFY(velmora::test::writeFile(path, content));
    CodecFacts f;
    f.decoderName = QStringLiteral("mp3float");
    f.codecId = AV_CODEC_ID_MP3;
    f.hasContext = true;
    f.bitrate = bitrate;
    f.path = path;
    const CodecInfo info = velmora::facts::wordCodec(f);
    QCOMPARE(info.name, QStringLiteral("MP3"));
    QVERIFY(info.lossy);
    QTEST(info.detail, "detail");

    f.path = QStringLiteral("subfile,,start,0,end,0,,:") + path; // no file: only the bitrate
    QCOMPARE(velmora::facts::wordCodec(f).detail,
             bitrate > 0 ? QStringLiteral("%1 kbps").arg((bitrate + 500) / 1000) : QString());
}

void TestFileFacts::helpers()
{
    QCOMPARE(channelWording(1), QStringLiteral("Mono"));
    QCOMPARE(channelWording(2), QStringLiteral("Stereo"));
    QCOMPARE(channelWording(5), QStringLiteral("5.0"));
    QCOMPARE(channelWording(6), QStringLiteral("5.1"));
    QCOMPARE(channelWording(8), QStringLiteral("8ch"));
    QCOMPARE(numberText(96), QStringLiteral("96"));
    QCOMPARE(numberText(44.1), QStringLiteral("44.1"));
    QCOMPARE(numberText(2.8224), QStringLiteral("2.8"));
    QCOMPARE(firstNumber(QStringLiteral("VBR ~245.5 kbps")), 245.5);
    QCOMPARE(firstNumber(QStringLiteral("24-bit")), 24.0);
    QCOMPARE(firstNumber(QStringLiteral("VBR")), -1.0);
}

void TestFileFacts::rangeText_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("only empties") << QStringList{"", ""} << "";
    QTest::newRow("one value repeated") << QStringList{"44.1 kHz", "", "44.1 kHz"} << "44.1 kHz";
    QTest::newRow("range of rates") << QStringList{"96 kHz", "44.1 kHz", "48 kHz"}
                                    << "44.1–96 kHz";
    QTest::newRow("kHz and MHz are listed") << QStringList{"44.1 kHz", "2.8 MHz"}
                                            << "44.1 kHz, 2.8 MHz";
    QTest::newRow("a value with two blanks is listed")
        << QStringList{"16 bit", "1 bit DSD"} << "16 bit, 1 bit DSD";
    QTest::newRow("a value without a number is listed") << QStringList{"VBR", "192 kbps"}
                                                        << "VBR, 192 kbps";
}

void TestFileFacts::rangeText()
{
    QFETCH(QStringList, values);
    QTEST(::rangeText(values), "text");
}

void TestFileFacts::fileFacts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<bool>("lossy");
    QTest::addColumn<QString>("enc"); // a regular expression
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("chan");

    QTest::newRow("FLAC 16/44.1") << "a16.flac" << "FLAC" << false << "16-bit" << "44.1 kHz"
                                  << "Stereo";
    QTest::newRow("FLAC 24/96") << "b24.flac" << "FLAC" << false << "24-bit" << "96 kHz"
                                << "Stereo";
    QTest::newRow("WAV mono 22.05") << "mono.wav" << "PCM" << false << "16-bit" << "22.1 kHz"
                                    << "Mono";
    QTest::newRow("WAV six channels") << "six.wav" << "PCM" << false << "24-bit" << "48 kHz"
                                      << "5.1";
    QTest::newRow("MP3 VBR") << "vbr.mp3" << "MP3" << true << "VBR ~\\d+ kbps" << "44.1 kHz"
                             << "Stereo";
    QTest::newRow("MP3 CBR") << "cbr.mp3" << "MP3" << true << "192 kbps CBR" << "44.1 kHz"
                             << "Stereo";
    QTest::newRow("DTS core") << "core.dts" << "DTS" << true << "\\d+ kbps" << "48 kHz"
                              << "Stereo";
    QTest::newRow("DSF") << "tone.dsf" << "DSD64" << false << "1-bit DSD" << "2.8 MHz"
                         << "Stereo";
}

void TestFileFacts::fileFacts()
{
    QFETCH(QString, name);
    QFETCH(QString, enc);
    const QVariantMap f = velmora::facts::fileFacts(m_dir.filePath(name), 10000, nullptr, 0);
    QVERIFY2(!f.isEmpty(), qPrintable(name));
    QTEST(f.value(QStringLiteral("codec")).toString(), "codec");
    QTEST(f.value(QStringLiteral("lossy")).toBool(), "lossy");
    const QString gotEnc = f.value(QStringLiteral("enc")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^%1$").arg(enc)).match(gotEnc).hasMatch(),
             qPrintable(gotEnc));
    QTEST(f.value(QStringLiteral("rate")).toString(), "rate");
    QTEST(f.value(QStringLiteral("chan")).toString(), "chan");
}

void TestFileFacts::fileFactsOfBrokenInput()
{
    QVERIFY(velmora::facts::fileFacts(file("junk.flac"), 5000, nullptr, 0).isEmpty());
    QVERIFY(velmora::facts::fileFacts(file("missing.flac"), 5000, nullptr, 0).isEmpty());
    QVERIFY(velmora::facts::fileFacts(m_dir.path(), 5000, nullptr, 0).isEmpty());
}

void TestFileFacts::watchedTicketStopsTheRead()
{
    std::atomic<int> ticket{7};
    QVERIFY(!velmora::facts::fileFacts(file("a16.flac"), 5000, &ticket, 7).isEmpty());
    QVERIFY(velmora::facts::fileFacts(file("a16.flac"), 5000, &ticket, 6).isEmpty());
}

void TestFileFacts::merge_data()
{
    QTest::addColumn<QStringList>("rates");
    QTest::addColumn<QStringList>("encs");
    QTest::addColumn<QStringList>("chans");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("enc");
    QTest::addColumn<QString>("chan");

    QTest::newRow("16/44.1 and 24/96 FLAC")
        << QStringList{"44.1 kHz", "96 kHz", "44.1 kHz"}
        << QStringList{"16-bit", "24-bit", "16-bit"} << QStringList{"Stereo", "Stereo"}
        << "44.1–96 kHz" << "16–24-bit" << "Stereo";
    QTest::newRow("VBR MP3s average") << QStringList{"44.1 kHz"}
                                      << QStringList{"VBR ~245 kbps", "VBR ~255 kbps"}
                                      << QStringList{"Stereo"} << "44.1 kHz" << "VBR ~250 kbps"
                                      << "Stereo";
    QTest::newRow("VBR mean rounds half away from zero")
        << QStringList{} << QStringList{"VBR ~245 kbps", "VBR ~246 kbps"} << QStringList{} << ""
        << "VBR ~246 kbps" << "";
    QTest::newRow("CBR MP3s span") << QStringList{} << QStringList{"192 kbps CBR", "320 kbps CBR"}
                                   << QStringList{} << "" << "192–320 kbps" << "";
    QTest::newRow("one bitrate") << QStringList{} << QStringList{"192 kbps", "192 kbps"}
                                 << QStringList{} << "" << "192 kbps" << "";
    QTest::newRow("VBR without numbers") << QStringList{} << QStringList{"VBR", "VBR"}
                                         << QStringList{} << "" << "VBR" << "";
    QTest::newRow("mixed VBR and CBR span")
        << QStringList{} << QStringList{"VBR ~200 kbps", "320 kbps CBR"} << QStringList{} << ""
        << "200–320 kbps" << "";
    QTest::newRow("PCM rate and DSD")
        << QStringList{"44.1 kHz", "2.8 MHz"} << QStringList{"16-bit", "1-bit DSD"}
        << QStringList{"Stereo", "5.1"} << "44.1 kHz, 2.8 MHz" << "16-bit, 1-bit DSD"
        << "Stereo, 5.1";
    QTest::newRow("lossless and lossy together")
        << QStringList{"44.1 kHz"} << QStringList{"16-bit", "320 kbps"} << QStringList{"Stereo"}
        << "44.1 kHz" << "16-bit, 320 kbps" << "Stereo";
}

void TestFileFacts::merge()
{
    QFETCH(QStringList, rates);
    QFETCH(QStringList, encs);
    QFETCH(QStringList, chans);
    const QVariantMap m = velmora::facts::mergeFacts(rates, encs, chans);
    QTEST(m.value(QStringLiteral("rate")).toString(), "rate");
    QTEST(m.value(QStringLiteral("enc")).toString(), "enc");
    QTEST(m.value(QStringLiteral("chan")).toString(), "chan");
}

void TestFileFacts::collect()
{
    std::atomic<int> ticket{3};
    bool superseded = true;
    const QVariantMap album = velmora::facts::collectFileFacts(
        {file("a16.flac"), file("missing.flac"), file("b24.flac"), file("junk.flac")}, 3, ticket,
        &superseded);
    QVERIFY(!superseded);
    QCOMPARE(album.value(QStringLiteral("rate")).toString(), QStringLiteral("44.1–96 kHz"));
    QCOMPARE(album.value(QStringLiteral("enc")).toString(), QStringLiteral("16–24-bit"));
    QCOMPARE(album.value(QStringLiteral("chan")).toString(), QStringLiteral("Stereo"));

    const QVariantMap mixed = velmora::facts::collectFileFacts(
        {file("a16.flac"), file("tone.dsf")}, 3, ticket, &superseded);
    QCOMPARE(mixed.value(QStringLiteral("rate")).toString(),
             QStringLiteral("44.1 kHz, 2.8 MHz"));

    QVERIFY(velmora::facts::collectFileFacts({file("junk.flac"), file("missing.flac")}, 3, ticket,
                                             &superseded)
                .isEmpty());
    QVERIFY(!superseded);
}

void TestFileFacts::collectSuperseded()
{
    std::atomic<int> ticket{4};
    bool superseded = false;
    QVERIFY(velmora::facts::collectFileFacts({file("a16.flac")}, 3, ticket, &superseded).isEmpty());
    QVERIFY(superseded);
}

void TestFileFacts::distinctPaths()
{
    QCOMPARE(velmora::facts::distinctPaths({"", "/b", "/a", "/b", "", "/c", "/a"}),
             (QStringList{"/b", "/a", "/c"}));
    QVERIFY(velmora::facts::distinctPaths({"", ""}).isEmpty());
}

VELMORA_TEST_MAIN(TestFileFacts)
#include "tst_filefacts.moc"
