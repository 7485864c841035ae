// Albums made from discs, piece by piece: the wording of a sound, the distinct sounds of a Blu-ray
// record and of a DVD image, the names of image albums, and the reasons an ISO is refused.
#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"
#include "library/scan/discalbums.h"
#include "audiofixtures.h"
#include "discfixture.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

using namespace velmora;

namespace {

bluray::Way bdWay(int record, const QString &coding, int channels, int rate, int bits, bool lossless)
{
    bluray::Way w;
    w.playlist = QStringLiteral("00000");
    w.coding = coding;
    w.channels = channels;
    w.sampleRate = rate;
    w.bits = bits;
    w.lossless = lossless;
    w.record = record;
    return w;
}

// Sample rate, losslessness and playing time are the same for all ways, so any difference between
// two of them comes from the arguments.
dvdaudio::Way dvdWay(int kind, const QString &codec, int channels, int bits, bool full = true, int tracks = 2)
{
    dvdaudio::Way w;
    w.kind = kind;
    w.codec = codec;
    w.channels = channels;
    w.sampleRate = 96000;
    w.bits = bits;
    w.lossless = true;
    w.lengthMs = 60000;
    w.trackCount = tracks;
    w.fullLength = full;
    return w;
}

QStringList labels(const QList<scan::BadgePart> &parts)
{
    QStringList out;
    // The number after @ is the position in disc.ways, which shows which of several equal-sounding
    // ways was kept.
    for (const auto &p : parts)
        out << QStringLiteral("%1@%2").arg(p.label).arg(p.index);
    return out;
}

} // namespace

class TestDiscAlbums : public QObject
{
    Q_OBJECT

private slots:
    void wording_data();
    void wording();
    void blurayRecordSounds();
    void dvdSounds();
    void imageNames_data();
    void imageNames();
    void isoReasons();
};

void TestDiscAlbums::wording_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("lossless");
    QTest::addColumn<QString>("text");
    QTest::newRow("lossy 5.1") << 6 << "AC3" << 48000 << false << "Surround 5.1 · AC3 48 kHz · lossy";
    QTest::newRow("stereo LPCM") << 2 << "LPCM" << 96000 << true << "Stereo · LPCM 96 kHz";
    // The rate is shown in kHz with a decimal only where it has one: 44100 gives 44.1, 96000 gives
    // 96.
    QTest::newRow("44.1") << 2 << "FLAC" << 44100 << true << "Stereo · FLAC 44.1 kHz";
    // An empty codec takes its separating dot with it, and a rate of 0 leaves the rate out, as in
    // the mono row.
    QTest::newRow("176.4") << 2 << "" << 176400 << true << "Stereo 176.4 kHz";
    QTest::newRow("mono") << 1 << "" << 0 << true << "Mono";
    // A channel count of 0 is worded like one channel, so the text never starts empty.
    QTest::newRow("no channels") << 0 << "" << 0 << true << "Mono";
    // Four channels have no name of their own and fall back to the plain number.
    QTest::newRow("four") << 4 << "DTS" << 48000 << false << "4 channels · DTS 48 kHz · lossy";
    QTest::newRow("five") << 5 << "" << 0 << true << "Surround 5.0";
    QTest::newRow("eight") << 8 << "TrueHD" << 192000 << true << "Surround 7.1 · TrueHD 192 kHz";
}

void TestDiscAlbums::wording()
{
    QFETCH(int, channels);
    QFETCH(QString, codec);
    QFETCH(int, rate);
    QFETCH(bool, lossless);
    QFETCH(QString, text);
    QCOMPARE(scan::audioFormatText(channels, codec, rate, lossless), text);
}

void TestDiscAlbums::blurayRecordSounds()
{
    bluray::Disc disc;
    // The order matters, because the first way of each sound is the one kept. Way 2 (TrueHD)
    // matches way 0 in channels, rate and losslessness and disappears behind it, way 3 stays
    // because it is lossy, and way 1 belongs to the other record.
    disc.ways = {bdWay(0, QStringLiteral("LPCM"), 6, 48000, 24, true), bdWay(1, QStringLiteral("LPCM"), 2, 48000, 24, true),
                 bdWay(0, QStringLiteral("TrueHD"), 6, 48000, 0, true), bdWay(0, QStringLiteral("AC3"), 6, 48000, 0, false),
                 bdWay(0, QStringLiteral("LPCM"), 2, 96000, 24, true)};
    disc.recordCount = 2;
    // Same channels, rate and losslessness count once, whatever the coding or bits.
    QCOMPARE(labels(scan::badgeText3(disc, 0)),
             (QStringList{"Surround 5.1 · LPCM 48 kHz@0", "Surround 5.1 · AC3 48 kHz · lossy@3", "Stereo · LPCM 96 kHz@4"}));
    QCOMPARE(labels(scan::badgeText3(disc, 1)), QStringList{"Stereo · LPCM 48 kHz@1"});
    // Records count from 0, so with two of them number 2 is out of range and gives an empty list.
    QVERIFY(scan::badgeText3(disc, 2).isEmpty());
    const QVariantList sounds = scan::soundsList(scan::badgeText3(disc, 0));
    const QVariantMap first = sounds.value(0).toMap();
    QCOMPARE(first.value("key").toString(), bluray::wayKey(disc.ways[0]));
    QCOMPARE(first.value("ch").toInt(), 6);
    QCOMPARE(first.value("bits").toInt(), 24);
    QCOMPARE(first.value("lossless").toBool(), true);
    // The keys of a QVariantMap come out sorted, so this compares the exact set of fields; a field
    // added to a sound has to be added here too.
    QCOMPARE(first.keys(), (QStringList{"bits", "ch", "index", "key", "label", "lossless", "rate"}));
}

void TestDiscAlbums::dvdSounds()
{
    dvdaudio::Disc disc;
    // This title has two tracks, the number dvdWay gives by default.
    disc.titles.append({1, 0, {{}, {}}});
    // Way 2 differs from way 0 only in its codec and is dropped as a repeat. Way 3 claims 5 tracks
    // and way 4 is not full length, so neither is offered. Way 5 equals way 3 except for its track
    // count of 2, so its index in the result proves that way 3 was left out and not merely listed
    // first.
    disc.ways = {dvdWay(0, QStringLiteral("LPCM"), 2, 24), dvdWay(0, QStringLiteral("LPCM"), 2, 16),
                 dvdWay(0, QStringLiteral("MLP"), 2, 24), dvdWay(1, QStringLiteral("LPCM"), 2, 20, true, 5),
                 dvdWay(0, QStringLiteral("MLP"), 6, 24, false), dvdWay(1, QStringLiteral("LPCM"), 2, 20)};
    // Bits count here; ways the default is never chosen from are left out.
    QCOMPARE(labels(scan::badgeText4(disc)),
             (QStringList{"Stereo · LPCM 96 kHz@0", "Stereo · LPCM 96 kHz@1", "Stereo · LPCM 96 kHz@5"}));
    // The first two sounds read the same on screen, so only the key, taken from the way itself,
    // tells the 16-bit one from the 24-bit one.
    QCOMPARE(scan::soundsList(scan::badgeText4(disc)).value(1).toMap().value("key").toString(),
             dvdaudio::wayKey(disc.ways[1]));
}

void TestDiscAlbums::imageNames_data()
{
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("dvd");
    QTest::addColumn<QString>("artist");
    QTest::addColumn<QString>("title");
    QTest::newRow("artist and title") << "Music/Nightfall - Blue Hours.bin" << false << "Nightfall" << "Blue Hours";
    QTest::newRow("a disc word first") << "Music/Audio CD - Nightfall - Blue Hours.img" << false << "Nightfall"
                                       << "Blue Hours";
    // "image" says nothing about the album, so the folder's name is split instead, here at an
    // underscore in place of the dash.
    QTest::newRow("the folder names the artist") << "Music/Nightfall_Blue Hours/image.bin" << false << "Nightfall"
                                                 << "Blue Hours";
    QTest::newRow("a DVD-Audio word at the end") << "Music/Pianist - Nocturnes [DVD-Audio].iso" << true << "Pianist"
                                                 << "Nocturnes";
    // Neither the file's nor the folder's name holds more than disc words, so the file's own name
    // becomes the title and the artist stays empty.
    QTest::newRow("only a disc word") << "Music/Ccd Disc/Image.img" << false << "" << "Image";
    QTest::newRow("a DVD-Audio word after the title") << "Music/Dvd/Pianist - Nocturnes DVD-Audio.iso" << true
                                                      << "Pianist" << "Nocturnes";
    QTest::newRow("a DVD-Audio word first") << "Music/Keys/DVDA Pianist - Nocturnes.iso" << true << "Pianist"
                                            << "Nocturnes";
    // "Album" stays in the title here because another word stands beside it; a folder called just
    // "Album", as in the last row, counts as no name at all.
    QTest::newRow("named only DVD-Audio: the folder's name") << "Music/Pink Album/DVD-Audio.iso" << true << ""
                                                             << "Pink Album";
    QTest::newRow("named only DVDA: the folder's artist and title") << "Music/Pink Band - Pink Album/DVDA.iso" << true
                                                                    << "Pink Band" << "Pink Album";
    QTest::newRow("named dvd_audio in a folder of disc words: the file's name")
        << "Music/Album/dvd_audio.iso" << true << "" << "dvd_audio";
}

void TestDiscAlbums::imageNames()
{
    QFETCH(QString, image);
    QFETCH(bool, dvd);
    QFETCH(QString, artist);
    QFETCH(QString, title);
    QString a, t;
    // Nothing is created under /x/, so the names have to come from the text of the path alone.
    scan::imageAlbumNames(QStringLiteral("/x/") + image, dvd, &a, &t);
    QCOMPARE(a, artist);
    QCOMPARE(t, title);
}

void TestDiscAlbums::isoReasons()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Film"));
    QVERIFY(QDir().mkpath(folder));
    // With no ISO path there is no file name to put in the reason, so the general wording is used.
    QCOMPARE(scan::isoSkipReason(folder, QString()), QStringLiteral("not a disc Velmora can read"));
    const QString iso = folder + QStringLiteral("/film.iso");
    // The file is 3 MiB with a marker at byte 40000 and no real file system, so the reason can
    // only come from finding that name among the raw bytes.
    QVERIFY(test::writeSparseFile(iso, 3 << 20, {{40000, "VIDEO_TS"}}));
    QCOMPARE(scan::isoSkipReason(folder, iso), QStringLiteral("film.iso is a video DVD, not an album"));
    // With both markers present the Blu-ray reason wins, although VIDEO_TS comes earlier in the
    // file.
    QVERIFY(test::writeSparseFile(iso, 3 << 20, {{40000, "VIDEO_TS"}, {50000, "BDMV"}}));
    QCOMPARE(scan::isoSkipReason(folder, iso), QStringLiteral("film.iso is a Blu-ray whose UDF volume could not be read"));
    // Beyond the first 2 MiB nothing is looked for.
    QVERIFY(test::writeSparseFile(iso, 3 << 20, {{(2 << 20) + 10, "BDMV"}}));
    // The subfolder adds the second sentence to the reason, which tells the user that only the ISO
    // was passed over and not the folders beside it.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/Extras")));
    QCOMPARE(scan::isoSkipReason(folder, iso),
             QStringLiteral("film.iso holds no music Velmora can read. Only this file; the folders inside were read"));
}

VELMORA_TEST_MAIN(TestDiscAlbums)
#include "tst_discalbums.moc"
