/*
 * Feeds hand-built DVD-Audio bytes to three dvdaudio readers: the title parser, the LPCM pack
 * parser and the MLP sub-stream counter. The data slots start from bytes that parse and change a
 * field or two per row, so that a refusal points at that change. The matching slots compare what
 * comes back: an empty track list stands for a refused title, false for a refused pack.
 */
#include "audio/discs/dvdaudio.h"
#include "discfixture.h"
#include "dvdfixture.h"
#include "testmain.h"

#include <QtCore/QBuffer>

using namespace velmora::test;

namespace {

// The sector ranges join without a gap (199 then 200, 299 then 300), which rows below break on
// purpose. Lengths count 90 ticks to the millisecond; the 89 odd ticks of the second track show
// what becomes of a remainder.
QList<AtsTrack> threeTracks()
{
    return {{100, 199, 90 * 60000}, {200, 299, 90 * 30000 + 89}, {300, 450, 90 * 1000}};
}

// The offset of title i's record, as the title table gives it.
qint64 titleOffset(const QByteArray &ifo, int i)
{
    // 2060 is 12 bytes into the second 2048-byte sector, and entries lie 8 bytes apart. The number
    // is big-endian; its top byte is widened before the shift so that it cannot land in an int's
    // sign bit.
    const auto *p = reinterpret_cast<const unsigned char *>(ifo.constData()) + 2060 + 8 * i;
    return qint64(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

} // namespace

class TestDvdAudioTables : public QObject
{
    Q_OBJECT

private slots:
    void titles_data();
    void titles();
    void lpcmPacks_data();
    void lpcmPacks();
    void mlpSubstreamCount();
};

void TestDvdAudioTables::titles_data()
{
    QTest::addColumn<QByteArray>("ifo");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QList<qint64>>("firsts");
    const QByteArray good = atsIfo({threeTracks()});
    // Counted from byte 2048, hence the 2048 + at wherever a row patches the record.
    const qint64 at = titleOffset(good, 0);
    QTest::newRow("three tracks") << good << at << QList<qint64>{100, 200, 300};
    auto gap = threeTracks();
    gap[1].firstSector = 201;
    QTest::newRow("second track not right after the first") << atsIfo({gap}) << at << QList<qint64>{};
    auto overlap = threeTracks();
    overlap[1].firstSector = 199;
    QTest::newRow("overlapping tracks") << atsIfo({overlap}) << at << QList<qint64>{};
    auto backwards = threeTracks();
    backwards[2].lastSector = 299;
    QTest::newRow("last sector before the first") << atsIfo({backwards}) << at << QList<qint64>{};
    auto silent = threeTracks();
    // 89 ticks divided by 90 come to 0 ms.
    silent[2].lengthPts = 89;
    QTest::newRow("a track under one millisecond") << atsIfo({silent}) << at << QList<qint64>{};
    // The literal is unsigned, so the offset arrives as 4294967280; narrowed to a signed 32-bit
    // number it would be -16.
    QTest::newRow("negative offset") << good << qint64(0xFFFFFFF0) << QList<qint64>{};
    QTest::newRow("offset beyond the data") << good << qint64(5000) << QList<qint64>{};
    // Keeps the record's 16-byte header, the three 20-byte track entries and only the first 20
    // bytes of the pointers behind them.
    QTest::newRow("pointers cut off") << good.left(2048 + int(at) + 16 + 60 + 20) << at << QList<qint64>{};
    QByteArray noTracks = good;
    noTracks[2048 + int(at) + 2] = 0;
    QTest::newRow("no tracks") << noTracks << at << QList<qint64>{};
    QByteArray tooMany = good;
    // Byte 2 counts the tracks and byte 3 the pointers. Both are raised, so that the row does not
    // fail merely for having fewer pointers than tracks.
    tooMany[2048 + int(at) + 2] = char(100);
    tooMany[2048 + int(at) + 3] = char(100);
    QTest::newRow("100 tracks") << tooMany << at << QList<qint64>{};
    QByteArray fewPointers = good;
    fewPointers[2048 + int(at) + 3] = 2;
    QTest::newRow("fewer pointers than tracks") << fewPointers << at << QList<qint64>{};
    QByteArray pointerOrder = good;
    pointerOrder[2048 + int(at) + 16 + 20 + 4] = 1; // the second track's first pointer repeats the first's
    QTest::newRow("pointers not rising") << pointerOrder << at << QList<qint64>{};
}

void TestDvdAudioTables::titles()
{
    QFETCH(QByteArray, ifo);
    QFETCH(qint64, offset);
    QFETCH(QList<qint64>, firsts);
    const auto tracks = dvdaudio::parseTitle(ifo, offset);
    QList<qint64> got;
    for (const auto &t : tracks)
        got.append(t.firstSector);
    QCOMPARE(got, firsts);
    if (tracks.isEmpty())
        return;
    QCOMPARE(tracks[0].number, 1);
    QCOMPARE(tracks[2].number, 3);
    QCOMPARE(tracks[2].lastSector, qint64(450));
    QCOMPARE(tracks[1].lengthPts, qint64(90 * 30000 + 89));
    // 2700089 / 90 is 30000.99: the length in milliseconds is rounded down, while lengthPts keeps
    // the exact ticks.
    QCOMPARE(tracks[1].lengthMs, qint64(30000));
}

void TestDvdAudioTables::lpcmPacks_data()
{
    QTest::addColumn<QByteArray>("sector");
    QTest::addColumn<bool>("accepted");
    // Channels, sample rate, bits, channel group, payload bytes, timestamp and first unit offset,
    // joined by slashes as lpcmPacks() prints them.
    QTest::addColumn<QString>("facts");
    const QByteArray audio(1200, '\x11');
    QTest::newRow("24/96 stereo") << lpcmPack(audio) << true << "2/96000/24/one/1200/nopts/0";
    LpcmPackSpec s;
    s.bitsCode = 0;
    s.rateCode = 8;
    // The largest 33-bit timestamp, 8589934591, so a bit lost in joining its parts would show.
    s.pts = 0x1FFFFFFFF;
    s.firstUnit = 17;
    QTest::newRow("16/44.1 with a timestamp") << lpcmPack(audio, s) << true << "2/44100/16/one/1200/8589934591/17";
    s = {};
    s.secondBits = 0;
    QTest::newRow("second group") << lpcmPack(audio, s) << true << "2/96000/24/two/1200/nopts/0";
    s = {};
    // Unknown codes do not refuse the pack: channels, rate and bits come back as 0 and the payload
    // is still located.
    s.bitsCode = 3;
    s.rateCode = 11;
    s.assignment = 17;
    QTest::newRow("codes out of range") << lpcmPack(audio, s) << true << "0/0/0/one/1200/nopts/0";
    s = {};
    s.leadingPackets = 2;
    QTest::newRow("after two other packets") << lpcmPack(audio, s) << true << "2/96000/24/one/1200/nopts/0";
    QByteArray notPack = lpcmPack(audio);
    notPack[3] = char(0xBB);
    QTest::newRow("no pack header") << notPack << false << "";
    QByteArray mpeg1 = lpcmPack(audio);
    // The top bits of the byte after the start code tell the versions apart: 01 for MPEG-2, 0010
    // for MPEG-1.
    mpeg1[4] = char(0x24);
    QTest::newRow("MPEG-1 pack") << mpeg1 << false << "";
    QByteArray notLpcm = lpcmPack(audio);
    // The pack header takes 14 bytes and the packet header 9 when it has no timestamp; the
    // sub-stream id follows.
    notLpcm[14 + 9] = char(0xA1);
    QTest::newRow("MLP sub-stream") << notLpcm << false << "";
    QByteArray tooLong = lpcmPack(audio);
    // The packet would end at 14 + 6 + 2040 = 2060, past the sector's 2048 bytes.
    tooLong.replace(14 + 4, 2, be16(2040));
    QTest::newRow("packet running past the sector") << tooLong << false << "";
    QByteArray shortInfo = lpcmPack(audio);
    shortInfo.replace(14 + 9 + 2, 2, be16(7));
    QTest::newRow("sub-stream header too short") << shortInfo << false << "";
    s = {};
    s.leadingPackets = 1;
    QByteArray lastPacket = lpcmPack(audio, s);
    lastPacket.replace(14 + 4, 2, be16(2048 - 14 - 6 - 3)); // the other packet ends 3 bytes before the end
    QTest::newRow("no room for another packet") << lastPacket << false << "";
}

void TestDvdAudioTables::lpcmPacks()
{
    QFETCH(QByteArray, sector);
    QFETCH(bool, accepted);
    QFETCH(QString, facts);
    // The parser gets a bare pointer without a length, so a whole sector has to stand behind it.
    QCOMPARE(sector.size(), 2048);
    dvdaudio::LpcmPack pack;
    QCOMPARE(dvdaudio::parseLpcmPack(reinterpret_cast<const uint8_t *>(sector.constData()), pack), accepted);
    if (!accepted)
        return;
    QCOMPARE(QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
                 .arg(pack.channels)
                 .arg(pack.sampleRate)
                 .arg(pack.bits)
                 .arg(pack.secondGroup ? "two" : "one")
                 .arg(pack.payloadBytes)
                 .arg(pack.hasPts ? QString::number(pack.pts) : QStringLiteral("nopts"))
                 .arg(pack.firstUnitOffset),
             facts);
    QCOMPARE(sector.mid(pack.payload, pack.payloadBytes), QByteArray(1200, '\x11'));
}

void TestDvdAudioTables::mlpSubstreamCount()
{
    QByteArray image(8192, '\0');
    image.replace(3000, 4, "\xF8\x72\x6F\xBB");
    // The count is the high half of the byte 16 after the sync's start: 2 here, 3 for the other
    // block.
    image[3016] = char(0x20);
    image.replace(5000, 4, "\xF8\x72\x6F\xBA");
    image[5016] = char(0x30);
    QBuffer device(&image);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QCOMPARE(dvdaudio::mlpSubstreams(device, 0, 8192), 3); // TrueHD's sync is looked for first
    // The range ends after the sync at 5000 but before its count byte at 5016, so the MLP block at
    // 3000 decides.
    QCOMPARE(dvdaudio::mlpSubstreams(device, 0, 5010), 2); // the TrueHD block cut short
    QCOMPARE(dvdaudio::mlpSubstreams(device, 6000, 1000), 0);
    QCOMPARE(dvdaudio::mlpSubstreams(device, -1, 1000), 0);
}

VELMORA_TEST_MAIN(TestDvdAudioTables)
#include "tst_dvdaudiotables.moc"
