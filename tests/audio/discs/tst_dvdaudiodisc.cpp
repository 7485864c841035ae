// DVD-Audio and DVD-Video images read whole: titles and their merging and trimming, the stream of
// each title, the ways with the DVD-Video ones after them, the check's sentences, the default way,
// way keys and a track's byte ranges.
#include "audio/discs/dvdaudio.h"
#include "discfixture.h"
#include "dvdfixture.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace velmora::test;

// Writes small DVD-Audio and DVD-Video images into a temporary directory, reads them back through
// the dvdaudio functions and compares the titles, ways, sentences and byte ranges with expected
// values. Fixture helpers build the information tables and audio packs, which a DvdImageSpec
// gathers under AUDIO_TS and VIDEO_TS before the image is written. The tests of the default way,
// of keys and URLs and of byte ranges need no image: they fill the structures by hand.
// Table-driven tests take their rows from the slot of the same name ending in _data, and the two
// metatype declarations let lists of these types travel as columns.
Q_DECLARE_METATYPE(dvdaudio::Way)
Q_DECLARE_METATYPE(velmora::test::AtsTrack)

namespace {

// Gives a predictable 24-bit sample that differs between channels at the same position: frame 1 of
// channel 1 is 7 + 0x400000 = 0x400007. The mask wraps the value at 24 bits, so long streams stay
// in range.
quint32 ramp(qint64 k, int channel)
{
    return quint32(k * 7 + channel * 0x400000) & 0xFFFFFF;
}

// Two seconds and a bit of LPCM: enough for any title of the tables below to find its stream.
QByteArray lpcmAob(qint64 frames = 96000 * 3)
{
    return lpcmTitle(frames, ramp);
}

// Sectors are inclusive and counted from the start of the title set. The length is stored in ticks
// of 90 per millisecond, so 5000 ms becomes 450000; the 32-bit field would wrap for a track longer
// than about 13 hours.
AtsTrack track(quint32 first, quint32 last, qint64 ms)
{
    return {first, last, quint32(ms * 90)};
}

// Gives one entry per title, so a single comparison checks both how many titles survived and how
// many tracks each one has. A disc without titles gives an empty list.
QList<int> trackCounts(const dvdaudio::Disc &disc)
{
    QList<int> counts;
    for (const auto &t : disc.titles)
        counts << int(t.tracks.size());
    return counts;
}

// Fills a full-length 96 kHz, 24-bit way; callers change single fields on the result for the odd
// cases. The default of three tracks has to match the three-track title that defaultWay() puts on
// its disc, because video ways are compared with it.
dvdaudio::Way way(int kind, const QString &codec, int channels, bool lossless, qint64 ms = 60000, int tracks = 3)
{
    dvdaudio::Way w;
    w.kind = kind;
    w.codec = codec;
    w.channels = channels;
    w.sampleRate = 96000;
    w.bits = 24;
    w.lossless = lossless;
    w.lengthMs = ms;
    w.trackCount = tracks;
    w.fullLength = true;
    return w;
}

} // namespace

// Qt Test runs the private slots as tests, apart from init() and the _data slots. A _data slot
// runs before the test it is named after, which then runs once for each row, so the two names must
// stay paired.
class TestDvdAudioDisc : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row; a failure here keeps the test body
    // from running without a usable directory.
    void init() { QVERIFY(m_dir.isValid()); }
    void playableLpcmDisc();
    void playableMlpDisc();
    void titleTables_data();
    void titleTables();
    void setsAndFileOrder();
    void checkSentences_data();
    void checkSentences();
    void keyBlock();
    void lengthsMarkFullWays();
    void videoTitleSets();
    void videoTablesThatDoNotHoldTogether();
    void defaultWay_data();
    void defaultWay();
    void keysAndUrls();
    void byteRanges();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Shared by all the tests and removed together with the object. Tests therefore pick different
    // image names, while the rows of titleTables() overwrite one image in turn.
    QTemporaryDir m_dir;
};

void TestDvdAudioDisc::playableLpcmDisc()
{
    const QString iso = path(QStringLiteral("album.iso"));
    // The frame counts are chosen to show rounding at 96 kHz: 192160 frames last 2001.67 ms,
    // 192000 last 2000 ms and 192032 last 2000.33 ms.
    QVERIFY(writeLpcmDvdAudio(iso, {96000 * 2 + 16 * 10, 96000 * 2, 96000 * 2 + 32}, ramp));
    QVERIFY(dvdaudio::isDvdAudioImage(iso));
    QCOMPARE(dvdaudio::check(iso), QString());
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    QCOMPARE(trackCounts(disc), QList<int>{3});
    // Lengths are cut to whole milliseconds, not rounded: 2001.67 becomes 2001.
    QCOMPARE(disc.titles[0].tracks[0].lengthMs, qint64(2001));
    QCOMPARE(disc.titleSetExtents.size(), 1);
    QCOMPARE(disc.channels, 2);
    QCOMPARE(disc.sampleRate, 96000);
    QCOMPARE(disc.bits, 24);
    QVERIFY(disc.lpcm);
    QCOMPARE(disc.substreams, 1);
    QVERIFY(!disc.encrypted);
    QCOMPARE(disc.ways.size(), 1);
    const dvdaudio::Way &w = disc.ways[0];
    QCOMPARE(w.codec, QStringLiteral("LPCM"));
    QVERIFY(w.lossless && w.fullLength);
    QCOMPARE(w.title, 1);
    QCOMPARE(w.trackCount, 3);
    // The way's length is the sum of the cut track lengths, 6001 ms, although the 576192 frames
    // together last 6002 ms.
    QCOMPARE(w.lengthMs, qint64(2001 + 2000 + 2000));
    // The fields are kind, codec, channels, sample rate, bits, downmix and whole seconds; 6001 ms
    // gives the final 6.
    QCOMPARE(dvdaudio::wayKey(w), QStringLiteral("audio/LPCM/2/96000/24/0/6"));
    QCOMPARE(disc.defaultWay(2), 0);
}

void TestDvdAudioDisc::playableMlpDisc()
{
    // Six channels of 48 kHz MLP in two tracks of 2.4 s and 2.1 s, the second starting on a major sync.
    const QString mlp = path(QStringLiteral("six.mlp"));
    QString why;
    QVERIFY2(makeMlp(mlp, 6, 48000, 4.5, &why), qPrintable(why));
    QFile stream(mlp);
    QVERIFY(stream.open(QIODevice::ReadOnly));
    const QList<QByteArray> units = mlpAccessUnits(stream.readAll());
    // 4.5 s at 48 kHz is 216000 samples, and 5400 units means 40 samples in each. The track split
    // below relies on this: 2880 units are 115200 samples or 2.4 s, and 2520 units are 100800
    // samples or 2.1 s.
    QCOMPARE(units.size(), 5400);
    // Unit 2880 is the first of the second track. A decoder can only start at a major sync, so the
    // split has to fall on one for that track to play by itself.
    QVERIFY(mlpMajorSync(units[2880]));
    const QString iso = path(QStringLiteral("surround.iso"));
    QVERIFY(writeMlpDvdAudio(iso, units, {2880, 2520}));

    QVERIFY(dvdaudio::isDvdAudioImage(iso));
    QCOMPARE(dvdaudio::check(iso), QString());
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    QCOMPARE(trackCounts(disc), QList<int>{2});
    QCOMPARE(disc.titles[0].tracks[0].lengthMs, qint64(2400));
    QCOMPARE(disc.titles[0].tracks[1].lengthMs, qint64(2100));
    QVERIFY(!disc.lpcm);
    QCOMPARE(disc.channels, 6);
    QCOMPARE(disc.sampleRate, 48000);
    QCOMPARE(disc.bits, 24);
    QCOMPARE(disc.substreams, 1);
    QCOMPARE(disc.ways.size(), 1); // one substream: no two-channel way of its own
    const dvdaudio::Way &w = disc.ways[0];
    QCOMPARE(w.codec, QStringLiteral("MLP"));
    QCOMPARE(w.channels, 6);
    QVERIFY(w.lossless && w.fullLength);
    QCOMPARE(w.lengthMs, qint64(4500));
    QVERIFY(!dvdaudio::isStereoMlp(&w));
    // With a single way the answer is index 0 whatever the output has, so stereo output gets the
    // six-channel way too.
    QCOMPARE(disc.defaultWay(2), 0);
    QCOMPARE(disc.defaultWay(6), 0);
    // Each track's sectors are one range of the image, its own packs and no other's.
    const QList<dvdaudio::Extent> first = disc.byteRanges(disc.titles[0].tracks[0]);
    const QList<dvdaudio::Extent> second = disc.byteRanges(disc.titles[0].tracks[1]);
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 1);
    // The first range ends exactly where the second begins, so no sector is lost or played twice
    // at the track change.
    QCOMPARE(first[0].offset + first[0].length, second[0].offset);
}

// Each row gives the titles written to the table, then the track count of each title expected
// back, then the title numbers expected back. The last two lists run in parallel.
void TestDvdAudioDisc::titleTables_data()
{
    QTest::addColumn<QList<QList<AtsTrack>>>("titles");
    QTest::addColumn<QList<int>>("counts");
    QTest::addColumn<QList<int>>("numbers");
    // Title i owns sectors 100i to 100i + 99, so one(2, ms) covers 200 to 299 and titles with
    // consecutive i adjoin without a gap.
    const auto one = [](int i, qint64 ms) { return QList<AtsTrack>{track(100 * i, 100 * i + 99, ms)}; };
    // The merged title keeps the number of the first one that went into it.
    QTest::newRow("four one-track titles in sector order merge")
        << QList<QList<AtsTrack>>{one(0, 5000), one(1, 5000), one(2, 5000), one(3, 5000)} << QList<int>{4}
        << QList<int>{1};
    // Two are too few to merge; the next row shows that three are enough.
    QTest::newRow("two one-track titles stay two")
        << QList<QList<AtsTrack>>{one(0, 5000), one(1, 5000)} << QList<int>{1, 1} << QList<int>{1, 2};
    // The 1500 ms title vanishes from the result, and the merged title is numbered 2 after the
    // first title that was joined.
    QTest::newRow("a short first title is left out of the merge")
        << QList<QList<AtsTrack>>{one(0, 1500), one(1, 5000), one(2, 5000), one(3, 5000)} << QList<int>{3}
        << QList<int>{2};
    // The titles start at sectors 0, 200 and 100. That breaks the rising order a merge needs, so
    // all three stay apart.
    QTest::newRow("titles out of sector order do not merge")
        << QList<QList<AtsTrack>>{one(0, 5000), one(2, 5000), one(1, 5000)} << QList<int>{1, 1, 1}
        << QList<int>{1, 2, 3};
    // A short last track is trimmed only where another track remains: the second title drops from
    // two tracks to one, while the lone track of the first is kept.
    QTest::newRow("a one-second last track goes, a one-second lone track stays")
        << QList<QList<AtsTrack>>{{track(0, 99, 1000)}, {track(100, 199, 5000), track(200, 299, 1000)}}
        << QList<int>{1, 1} << QList<int>{1, 2};
    QTest::newRow("a second title of 1999 ms goes, a first one stays")
        << QList<QList<AtsTrack>>{{track(0, 99, 1999)}, {track(100, 199, 1999)}} << QList<int>{1} << QList<int>{1};
    // Sector 100 belongs to no track, so the whole first title is refused. The survivor still has
    // number 2, which shows that numbers come from the place in the table and not from the place
    // in the result.
    QTest::newRow("a title whose tracks leave a gap gives nothing")
        << QList<QList<AtsTrack>>{{track(0, 99, 5000), track(101, 199, 5000)}, one(3, 5000)} << QList<int>{1}
        << QList<int>{2};
    QList<QList<AtsTrack>> many;
    // Two tracks per title keep the one-track merge out of play, and 3000 ms is long enough to
    // escape the trimming, so only the limit on entries can reduce the 70 titles.
    for (int i = 0; i < 70; ++i)
        many.append({track(10 * i, 10 * i + 4, 3000), track(10 * i + 5, 10 * i + 9, 3000)});
    // The parentheses matter: they make 64 entries of value 2, whereas braces would make the
    // two-entry list 64, 2.
    QList<int> sixtyFour(64, 2);
    QList<int> numbers;
    for (int i = 1; i <= 64; ++i)
        numbers << i;
    QTest::newRow("no more than 64 title entries are read") << many << sixtyFour << numbers;
}

void TestDvdAudioDisc::titleTables()
{
    QFETCH(QList<QList<AtsTrack>>, titles);
    QFETCH(QList<int>, counts);
    QFETCH(QList<int>, numbers);
    const QString iso = path(QStringLiteral("tables.iso"));
    DvdImageSpec spec;
    QByteArray ifo = atsIfo(titles);
    // The rows compare only titles, track counts and numbers, so the same second of audio serves
    // all the tables, whatever sectors they name.
    spec.audioTs = {{"ATS_01_0.IFO", ifo}, {"ATS_01_1.AOB", lpcmAob(96000)}};
    QVERIFY(writeDvdImage(iso, spec));
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    QCOMPARE(trackCounts(disc), counts);
    QList<int> got;
    for (const auto &t : disc.titles)
        got << t.number;
    QCOMPARE(got, numbers);
    // Track numbers must run from 1 without gaps inside each title, also where merging has brought
    // tracks from several titles together.
    for (const auto &t : disc.titles) {
        for (int i = 0; i < t.tracks.size(); ++i)
            QCOMPARE(t.tracks[i].number, i + 1);
    }
}

void TestDvdAudioDisc::setsAndFileOrder()
{
    // Set 1 in two files recorded in mixed case and out of order; set 2 has no information file;
    // a set numbered 00 is no set.
    const QString iso = path(QStringLiteral("sets.iso"));
    const QByteArray aob = lpcmAob(96000 * 3);
    // Dividing before multiplying rounds the cut down to a whole sector: for 10240 bytes, half is
    // 5120 and the cut falls at 4096. A cut inside a sector would split a pack between the two
    // files.
    const qint64 half = aob.size() / 2 / 2048 * 2048;
    DvdImageSpec spec;
    // Last sectors are inclusive, hence the minus one; the single track then covers the whole
    // stream and must cross from one file into the other.
    const quint32 last = quint32(aob.size() / 2048 - 1);
    spec.audioTs = {{"ATS_01_0.IFO", atsIfo({{track(0, last, 3000)}})},
                    {"ats_01_2.aob", aob.mid(half)},
                    {"ATS_01_1.AOB", aob.left(half), -1, 3},
                    {"ATS_02_1.AOB", aob},
                    {"ATS_00_1.AOB", aob}};
    QVERIFY(writeDvdImage(iso, spec));
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    // Sets 02 and 00 leave no entry behind, so the list holds set 1 alone.
    QCOMPARE(disc.titleSetExtents.size(), 1);
    const QList<dvdaudio::Extent> &set = disc.titleSetExtents[0];
    QCOMPARE(set.size(), 2);
    QCOMPARE(set[0].length, half); // ATS_01_1.AOB first although it lies after ats_01_2.aob
    QVERIFY(set[0].offset > set[1].offset);
    QCOMPARE(disc.channels, 2);
    // The track spans both files, which do not lie back to back: two ranges, a concat input.
    const auto ranges = disc.byteRanges(disc.titles[0].tracks[0]);
    QCOMPARE(ranges.size(), 2);
    QCOMPARE(ranges[0].offset, set[0].offset);
    QCOMPARE(ranges[1].offset, set[1].offset);
    QVERIFY(dvdaudio::ffmpegUrl(iso, ranges).startsWith(QStringLiteral("concat:subfile,,start,")));
}

// The kind picks the image that checkSentences() builds and also names its file. Sentences are
// compared whole, so a change of wording in check() has to be repeated here.
void TestDvdAudioDisc::checkSentences_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("missing") << "missing" << "a DVD-Audio image that could not be opened";
    QTest::newRow("no ISO 9660") << "zeros"
                                 << "an image with no AUDIO_TS to read (a DVD-Audio pressed only as UDF would look "
                                    "like this)";
    QTest::newRow("no first information file") << "set2" << "a DVD-Audio image with no ATS_01_0.IFO, the file that "
                                                            "says where the tracks are";
    QTest::newRow("track tables broken") << "gap" << "a DVD-Audio image whose track tables could not be read";
    QTest::newRow("16-bit LPCM") << "16bit" << "a DVD-Audio whose audio format Velmora can't decode yet";
    QTest::newRow("48 kHz LPCM") << "48k" << "a DVD-Audio whose audio format Velmora can't decode yet";
    QTest::newRow("second channel group") << "group" << "a DVD-Audio whose audio format Velmora can't decode yet";
}

void TestDvdAudioDisc::checkSentences()
{
    QFETCH(QString, kind);
    QFETCH(QString, sentence);
    const QString iso = path(kind + QStringLiteral(".iso"));
    const QList<QList<AtsTrack>> good{{track(0, 99, 3000)}};
    DvdImageSpec spec;
    LpcmPackSpec format;
    // The zeros image is 1 MiB with no file system in it. The missing kind writes nothing at all,
    // so check() meets a path that does not exist.
    if (kind == QLatin1String("zeros")) {
        QVERIFY(writeSparseFile(iso, 1 << 20));
    } else if (kind != QLatin1String("missing")) {
        // Each of these kinds changes one field of the default pack format, so a refusal can be
        // traced to that field alone. The other kinds keep the defaults and fail for their tables
        // or file names instead.
        if (kind == QLatin1String("16bit"))
            format.bitsCode = 0;
        else if (kind == QLatin1String("48k"))
            format.rateCode = 0;
        else if (kind == QLatin1String("group"))
            format.secondBits = 0;
        const QByteArray aob = lpcmTitle(32000, ramp, 9000, format);
        // With everything numbered 02 the audio and its tables are present, but ATS_01_0.IFO is
        // not. In the gap image sector 10 lies between the two tracks, which leaves the disc
        // without a usable title.
        if (kind == QLatin1String("set2"))
            spec.audioTs = {{"ATS_02_0.IFO", atsIfo(good)}, {"ATS_02_1.AOB", aob}};
        else if (kind == QLatin1String("gap"))
            spec.audioTs = {{"ATS_01_0.IFO", atsIfo({{track(0, 9, 3000), track(11, 99, 3000)}})},
                            {"ATS_01_1.AOB", aob}};
        else
            spec.audioTs = {{"ATS_01_0.IFO", atsIfo(good)}, {"ATS_01_1.AOB", aob}};
        QVERIFY(writeDvdImage(iso, spec));
    }
    QCOMPARE(dvdaudio::check(iso), sentence);
    // An LPCM stream that is recognised but can't be played reports zero channels and gives no
    // way, yet still tells its kind and its 16 bits.
    if (kind == QLatin1String("16bit")) {
        const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
        QCOMPARE(disc.channels, 0);
        QVERIFY(disc.lpcm);
        QCOMPARE(disc.bits, 16);
        QVERIFY(disc.ways.isEmpty());
    }
}

void TestDvdAudioDisc::keyBlock()
{
    // A key block and no stream that reads: refused as encrypted, never decrypted.
    const QString locked = path(QStringLiteral("locked.iso"));
    DvdImageSpec spec;
    // The AOB gets a size of 100 sectors but no audio content, matching the track's sectors 0 to
    // 99. The tables are therefore sound, and only the stream fails to read.
    spec.audioTs = {{"ATS_01_0.IFO", atsIfo({{track(0, 99, 3000)}})},
                    {"ATS_01_1.AOB", QByteArray(), 100 * 2048},
                    {"DVDAUDIO.MKB", QByteArray(4096, '\x33')}};
    QVERIFY(writeDvdImage(locked, spec));
    const dvdaudio::Disc disc = dvdaudio::readDisc(locked);
    QVERIFY(disc.encrypted);
    QVERIFY(disc.ways.isEmpty());
    QCOMPARE(dvdaudio::check(locked),
             QStringLiteral("a DVD-Audio image whose audio is still encrypted (CPPM); the disc's key block is there "
                            "and the audio will not decode"));
    // The same key block beside a stream that reads: it plays.
    const QString open = path(QStringLiteral("open.iso"));
    QVERIFY(writeLpcmDvdAudio(open, {96000 * 3}, ramp, true));
    // Together with the first half this shows that the key block alone does not mark a disc as
    // encrypted: the stream must also fail to read.
    QVERIFY(!dvdaudio::readDisc(open).encrypted);
    QCOMPARE(dvdaudio::check(open), QString());
}

void TestDvdAudioDisc::lengthsMarkFullWays()
{
    // The second title lasts 97% of the first, the third 94%: only the first two are full length.
    const QString iso = path(QStringLiteral("lengths.iso"));
    DvdImageSpec spec;
    const QByteArray aob = lpcmAob(96000);
    // All three titles use sectors 0 to 99. Since they do not follow one another on the disc they
    // are not merged, and each gives its own way.
    spec.audioTs = {{"ATS_01_0.IFO", atsIfo({{track(0, 99, 100000)}, {track(0, 99, 97000)}, {track(0, 99, 94000)}})},
                    {"ATS_01_1.AOB", aob}};
    QVERIFY(writeDvdImage(iso, spec));
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    QCOMPARE(disc.ways.size(), 3);
    QCOMPARE(disc.ways[1].title, 2);
    QVERIFY(disc.ways[0].fullLength);
    QVERIFY(disc.ways[1].fullLength);
    QVERIFY(!disc.ways[2].fullLength);
}

void TestDvdAudioDisc::videoTitleSets()
{
    // LPCM stereo 48 kHz 16-bit, an MPEG stream (skipped; the next keeps its index), AC-3 5.1 and
    // LPCM at an unknown rate; three programs, the last starting 1.5 s before the end; the menu
    // VOB stays out and the two title VOBs, back to back, are one range.
    VtsSpec vts;
    // The order of the entries matters: the expected ways below follow it, with the second entry
    // skipped.
    vts.audio = {{0x80, 0x01}, {0x40, 0x01}, {0x00, 0x05}, {0x80, 0x21}};
    vts.chains = {{1, 2, 3}};
    vts.chainSeconds = {62};
    // The cells add up to the chain's 62 s. The third program starts at 60500 ms, 1500 ms before
    // the end, and so does not count as a track.
    vts.cellMs = {30000, 30500, 1500};
    // Sector ranges are inclusive and count from the first title VOB, not from the menu. Sectors 0
    // to 24 are 25 in all, the 12 and 13 of the two title VOBs.
    vts.cellSectors = {{0, 9}, {10, 19}, {20, 24}};
    DvdImageSpec spec;
    spec.audioTs = {{"ATS_01_0.IFO", atsIfo({{track(0, 99, 62000)}})}, {"ATS_01_1.AOB", lpcmAob(96000)}};
    spec.videoTs = {{"vts_01_0.ifo", vtsIfo(vts)},
                    {"VTS_01_0.VOB", QByteArray(), 4 * 2048},
                    {"VTS_01_1.VOB", QByteArray(), 12 * 2048},
                    {"VTS_01_2.VOB", QByteArray(), 13 * 2048}};
    const QString iso = path(QStringLiteral("video.iso"));
    QVERIFY(writeDvdImage(iso, spec));
    QFile file(iso);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<dvdaudio::Way> ways = dvdaudio::readVideoTs(file);
    // Four streams are declared and the MPEG one is skipped, which leaves three.
    QCOMPARE(ways.size(), 3);
    QCOMPARE(ways[0].codec, QStringLiteral("LPCM"));
    QCOMPARE(ways[0].channels, 2);
    QCOMPARE(ways[0].sampleRate, 48000);
    QCOMPARE(ways[0].bits, 16);
    QVERIFY(ways[0].lossless);
    QCOMPARE(ways[0].downmix, 0);
    QCOMPARE(ways[1].codec, QStringLiteral("AC-3"));
    QCOMPARE(ways[1].channels, 6);
    QCOMPARE(ways[1].bits, 0);
    QVERIFY(!ways[1].lossless);
    QCOMPARE(ways[1].downmix, 2);
    QCOMPARE(ways[2].sampleRate, 0); // frequency code 2: still listed
    for (const auto &w : ways) {
        QCOMPARE(w.kind, 1);
        QCOMPARE(w.title, 1);
        QCOMPARE(w.lengthMs, qint64(62000));
        QCOMPARE(w.trackCount, 2); // the last program starts 1.5 s before the end
    }
    QCOMPARE(ways[0].setRanges.size(), 1);
    // 25 sectors are the two title VOBs joined; with the menu's 4 sectors the length would be 29.
    QCOMPARE(ways[0].setRanges[0].length, qint64(25 * 2048));
    const qint64 vobStart = ways[0].setRanges[0].offset;
    QCOMPARE(ways[0].trackRanges.size(), 2);
    QCOMPARE(ways[0].trackRanges[0].offset, vobStart);
    QCOMPARE(ways[0].trackRanges[0].length, qint64(10 * 2048));
    // The second track starts right after the first one's ten sectors. It then runs from sector 10
    // to 24, which is 15 sectors.
    QCOMPARE(ways[0].trackRanges[1].offset, vobStart + 10 * 2048);
    QCOMPARE(ways[0].trackRanges[1].length, qint64(15 * 2048)); // runs on over the dropped program's cell

    // readDisc puts them after the DVD-Audio way; their length is the first title's.
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    QCOMPARE(disc.ways.size(), 4);
    QCOMPARE(disc.ways[1].kind, 1);
    // Both the DVD-Audio title and the video title last 62000 ms, so the video way counts as full
    // length.
    QVERIFY(disc.ways[1].fullLength);
    QCOMPARE(dvdaudio::wayKey(disc.ways[2]), QStringLiteral("video/AC-3/6/48000/0/2/62"));
    // A DVD-Video way whose title has another track count never becomes the default.
    QCOMPARE(disc.defaultWay(2), 0);
}

void TestDvdAudioDisc::videoTablesThatDoNotHoldTogether()
{
    // Two chains of two programs: four tracks, only the first chain's two can be placed.
    VtsSpec vts;
    vts.audio = {{0x00, 0x01}};
    vts.chains = {{1, 2}, {1, 2}};
    // Both chains play the same two programs for 30 s each, so the title counts 4 tracks and 60000
    // ms.
    vts.chainSeconds = {30, 30};
    vts.cellMs = {20000, 10000};
    vts.cellSectors = {{0, 9}, {10, 19}};
    DvdImageSpec spec;
    spec.videoTs = {{"VTS_01_0.IFO", vtsIfo(vts)}, {"VTS_01_1.VOB", QByteArray(), 20 * 2048}};
    // An IFO larger than 16 MiB is never read.
    spec.videoTs.append({"VTS_02_0.IFO", vtsIfo(vts), 16777217});
    spec.videoTs.append({"VTS_02_1.VOB", QByteArray(), 20 * 2048});
    const QString iso = path(QStringLiteral("video2.iso"));
    QVERIFY(writeDvdImage(iso, spec));
    QFile file(iso);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<dvdaudio::Way> ways = dvdaudio::readVideoTs(file);
    QCOMPARE(ways.size(), 1);
    QCOMPARE(ways[0].trackCount, 4);
    QCOMPARE(ways[0].lengthMs, qint64(60000));
    // Ranges are given for all the tracks or for none: with two of four placed the list stays
    // empty, and a partial list can't be mistaken for the whole title.
    QVERIFY(ways[0].trackRanges.isEmpty());
    // A DVD-Video disc alone is no DVD-Audio disc, and gives no ways through readDisc.
    QVERIFY(!dvdaudio::isDvdAudioImage(iso));
    // readVideoTs() has just found a way in this same image, but readDisc() adds video ways only
    // beside DVD-Audio content.
    const dvdaudio::Disc disc = dvdaudio::readDisc(iso);
    QVERIFY(disc.titles.isEmpty());
    QVERIFY(disc.ways.isEmpty());
}

// The expected value is an index into the row's list, so the order of the ways in a row is part of
// the case.
void TestDvdAudioDisc::defaultWay_data()
{
    QTest::addColumn<QList<dvdaudio::Way>>("ways");
    QTest::addColumn<int>("outputChannels");
    QTest::addColumn<int>("expected");
    const auto lpcm2 = way(0, QStringLiteral("LPCM"), 2, true);
    const auto mlp6 = way(0, QStringLiteral("MLP"), 6, true);
    auto downmix = way(0, QStringLiteral("MLP"), 2, true);
    downmix.downmix = 1;
    const auto ac3 = way(1, QStringLiteral("AC-3"), 6, false);
    auto shortWay = lpcm2;
    shortWay.fullLength = false;
    QTest::newRow("no ways") << QList<dvdaudio::Way>{} << 2 << -1;
    // When no way is full length the choice falls back to the first one; -1 is kept for an empty
    // list.
    QTest::newRow("none full length") << QList<dvdaudio::Way>{shortWay, shortWay} << 2 << 0;
    QTest::newRow("stereo output, stereo way") << QList<dvdaudio::Way>{mlp6, lpcm2} << 2 << 1;
    QTest::newRow("six channels, the multichannel way") << QList<dvdaudio::Way>{lpcm2, mlp6} << 6 << 1;
    QTest::newRow("downmix way for stereo") << QList<dvdaudio::Way>{downmix, mlp6} << 2 << 0;
    // The AC-3 way has six channels but comes from the video side, so six-channel output still
    // gets the stereo DVD-Audio way.
    QTest::newRow("video multichannel does not count") << QList<dvdaudio::Way>{lpcm2, ac3} << 6 << 0;
    auto video2 = way(1, QStringLiteral("LPCM"), 2, true);
    // For stereo output the two-channel video way at index 2 wins over the six-channel MLP way,
    // and the lossy AC-3 way is passed over.
    QTest::newRow("lossless video stereo before lossy") << QList<dvdaudio::Way>{mlp6, ac3, video2} << 2 << 2;
    auto otherTracks = video2;
    otherTracks.trackCount = 5;
    // Five tracks against the title's three rule the video way out, so stereo output falls back to
    // the six-channel way at index 0.
    QTest::newRow("video way of other tracks left out") << QList<dvdaudio::Way>{mlp6, otherTracks} << 2 << 0;
}

void TestDvdAudioDisc::defaultWay()
{
    QFETCH(QList<dvdaudio::Way>, ways);
    QFETCH(int, outputChannels);
    QFETCH(int, expected);
    dvdaudio::Disc disc;
    // The three empty tracks are there only to be counted: video ways made by way() have a track
    // count of 3 and match, while the row with 5 does not.
    disc.titles.append({1, 0, {{}, {}, {}}});
    disc.ways = ways;
    QCOMPARE(disc.defaultWay(outputChannels), expected);
}

void TestDvdAudioDisc::keysAndUrls()
{
    // 61900 ms shows that the key cuts to whole seconds: it ends in 61, where rounding would give
    // 62.
    auto w = way(0, QStringLiteral("LPCM"), 2, true, 61900);
    QCOMPARE(dvdaudio::wayKey(w), QStringLiteral("audio/LPCM/2/96000/24/0/61"));
    QVERIFY(!dvdaudio::isStereoMlp(&w));
    // Only the codec changes here and only the kind further down, so a stereo MLP way needs codec
    // MLP, two channels and kind 0 together. A null pointer is accepted and gives false.
    w.codec = QStringLiteral("MLP");
    QVERIFY(dvdaudio::isStereoMlp(&w));
    QVERIFY(!dvdaudio::isStereoMlp(nullptr));
    w.kind = 1;
    QVERIFY(!dvdaudio::isStereoMlp(&w));

    const QString key = dvdaudio::choiceKey(QStringLiteral("/music/a.iso"));
    QVERIFY(key.startsWith(QStringLiteral("dvda/choice/")));
    // 12 is the length of the prefix dvda/choice/ and 16 that of the part made from the path. The
    // same path must give the same key again, or a stored choice would not be found.
    QCOMPARE(key.size(), 12 + 16);
    QCOMPARE(dvdaudio::choiceKey(QStringLiteral("/music/a.iso")), key);
    QVERIFY(dvdaudio::choiceKey(QStringLiteral("/music/b.iso")) != key);

    const QList<dvdaudio::Extent> one{{4096, 2048}};
    const QList<dvdaudio::Extent> two{{4096, 2048}, {10240, 2048}};
    // The end is exclusive: 4096 + 2048 = 6144. A bar in the path does no harm while there is a
    // single range.
    QCOMPARE(dvdaudio::ffmpegUrl(QStringLiteral("/m/a|b.iso"), one),
             QStringLiteral("subfile,,start,4096,end,6144,,:/m/a|b.iso"));
    // FFmpeg's concat protocol separates its inputs with a bar, so a path that contains one can't
    // be used with two ranges; the result is an empty string, the same as for no ranges.
    QCOMPARE(dvdaudio::ffmpegUrl(QStringLiteral("/m/a|b.iso"), two), QString());
    QCOMPARE(dvdaudio::ffmpegUrl(QStringLiteral("/m/ab.iso"), two),
             QStringLiteral("concat:subfile,,start,4096,end,6144,,:/m/ab.iso|subfile,,start,10240,end,12288,,:/m/ab.iso"));
    QCOMPARE(dvdaudio::ffmpegUrl(QStringLiteral("/m/ab.iso"), {}), QString());
}

void TestDvdAudioDisc::byteRanges()
{
    dvdaudio::Disc disc;
    // Two files back to back, then a third elsewhere; 10, 10 and 5 sectors (a part sector dropped).
    disc.titleSetExtents = {{{20480, 10 * 2048}, {20480 + 10 * 2048, 10 * 2048}, {409600, 5 * 2048 + 100}}};
    dvdaudio::Track t;
    t.firstSector = 5;
    t.lastSector = 14;
    // Sectors 5 to 14 cross from the first file into the second at sector 10, but since the files
    // adjoin the two pieces become one range of ten sectors.
    QCOMPARE(disc.byteRanges(t).size(), 1);
    QCOMPARE(disc.byteRanges(t)[0].offset, qint64(20480 + 5 * 2048));
    QCOMPARE(disc.byteRanges(t)[0].length, qint64(10 * 2048));
    t.lastSector = 22;
    const auto spanning = disc.byteRanges(t);
    // Sectors 5 to 19 form one range over the adjoining files, and 20 to 22 are the first three
    // sectors of the distant file.
    QCOMPARE(spanning.size(), 2);
    QCOMPARE(spanning[1].offset, qint64(409600));
    QCOMPARE(spanning[1].length, qint64(3 * 2048));
    t.lastSector = 25; // past the last whole sector
    // A track that runs past the end gives no ranges at all instead of being cut short at sector
    // 24.
    QVERIFY(disc.byteRanges(t).isEmpty());
    // The last sector goes back into range so that the title set is the only thing wrong: sets are
    // indexed from 0 and the disc has just one, so index 1 gives nothing.
    t.lastSector = 10;
    t.titleSet = 1;
    QVERIFY(disc.byteRanges(t).isEmpty());
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; without that include the meta-object code would be missing at link time.
VELMORA_TEST_MAIN(TestDvdAudioDisc)
#include "tst_dvdaudiodisc.moc"
