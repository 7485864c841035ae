/*
 * Builds discs in memory and checks which audio way is picked for an output width, how ways are
 * named, keyed and matched to decoders, and how a user's choice of way and record is stored and
 * read back. The default choice is a table of cases, each run on a fresh disc. The stored choices
 * are one long sequence in which each step reads what the steps before it stored. Stored entries
 * are keyed by a form of the disc path that depends on the anchors in loc, so these are set first
 * and cleared at the end.
 */
#include "audio/discs/bluray.h"
#include "common/loc.h"
#include "testmain.h"

using namespace velmora;

namespace {

bluray::Way way(const char *playlist, const char *coding, int channels, int rate, bool lossless, int record = 0)
{
    bluray::Way w;
    w.playlist = QString::fromLatin1(playlist);
    w.coding = QString::fromLatin1(coding);
    w.channels = channels;
    w.sampleRate = rate;
    w.lossless = lossless;
    w.record = record;
    return w;
}

bluray::Disc discOf(const QList<bluray::Way> &ways, int records)
{
    bluray::Disc d;
    d.ways = ways;
    d.recordCount = records;
    return d;
}

} // namespace

class TestBlurayChoice : public QObject
{
    Q_OBJECT

private slots:
    void defaultWay_data();
    void defaultWay();
    void labelsKeysDecoders();
    void storedChoices();
};

void TestBlurayChoice::defaultWay_data()
{
    QTest::addColumn<QList<bluray::Way>>("ways");
    QTest::addColumn<int>("record");
    QTest::addColumn<int>("output");
    QTest::addColumn<int>("chosen");
    const QList<bluray::Way> stereoAndSix{way("00001", "LPCM", 2, 96000, true), way("00001", "TrueHD", 6, 96000, true)};
    // The expected value is an index into the list of ways, so 0 is the stereo LPCM and 1 the
    // six-channel TrueHD.
    QTest::newRow("stereo output takes stereo LPCM") << stereoAndSix << 0 << 2 << 0;
    QTest::newRow("six channels take TrueHD") << stereoAndSix << 0 << 6 << 1;
    QTest::newRow("eight channels take TrueHD") << stereoAndSix << 0 << 8 << 1;
    QTest::newRow("four channels: no layout matches, stereo wins on order") << stereoAndSix << 0 << 4 << 0;
    QTest::newRow("equal scores: the first")
        << QList<bluray::Way>{way("00001", "AC3", 2, 48000, false), way("00002", "DTS", 2, 48000, false)} << 0 << 2 << 0;
    QTest::newRow("only a mono lossy way") << QList<bluray::Way>{way("00001", "AC3", 1, 48000, false)} << 0 << 2 << 0;
    // The two ways differ in rate alone and the better one comes second. Equal scores go to the
    // first, so a score that stopped growing at 192 kHz would give 0 here.
    QTest::newRow("192 kHz bonus 24 loses to one of 200 kHz or more")
        << QList<bluray::Way>{way("00001", "LPCM", 2, 192000, true), way("00001", "LPCM", 2, 200000, true)} << 0 << 2 << 1;
    // Again the rate is the one difference: an unknown rate, held as 0, has to score below even 8
    // kHz, or the tie would give 0.
    QTest::newRow("unknown rate scores no bonus")
        << QList<bluray::Way>{way("00001", "LPCM", 2, 0, true), way("00001", "LPCM", 2, 8000, true)} << 0 << 2 << 1;
    // The lossless way belongs to record 1 and is passed over for record 0. The answer 1 is a
    // position in the whole list, not among the ways of that record.
    QTest::newRow("other record's ways not counted")
        << QList<bluray::Way>{way("00001", "LPCM", 2, 96000, true, 1), way("00002", "AC3", 2, 48000, false)} << 0 << 2 << 1;
    QTest::newRow("record with no way") << stereoAndSix << 1 << 2 << -1;
    QTest::newRow("disc with no ways") << QList<bluray::Way>{} << 0 << 2 << -1;
}

void TestBlurayChoice::defaultWay()
{
    QFETCH(QList<bluray::Way>, ways);
    QFETCH(int, record);
    QFETCH(int, output);
    QFETCH(int, chosen);
    // The disc claims two records in every row, so record 1 is in range even where no way belongs
    // to it, and the answer must still be -1.
    QCOMPARE(discOf(ways, 2).defaultWay(record, output), chosen);
}

void TestBlurayChoice::labelsKeysDecoders()
{
    const bluray::Way stereo = way("00002", "LPCM", 2, 48000, true);
    // The key is made of playlist, coding, channels and rate. The record number and the lossless
    // flag are not part of it.
    QCOMPARE(bluray::wayKey(stereo), QStringLiteral("00002/LPCM/2/48000"));
    QCOMPARE(bluray::wayLabel(stereo), QStringLiteral("Stereo · LPCM 48 kHz"));
    QCOMPARE(bluray::wayLabel(way("1", "TrueHD", 6, 96000, true)), QStringLiteral("Multichannel · TrueHD 96 kHz"));
    QCOMPARE(bluray::wayLabel(way("1", "DTS", 1, 44100, false)), QStringLiteral("Mono · DTS 44.1 kHz"));
    QCOMPARE(bluray::wayLabel(way("1", "DTS", 2, 192000, false)), QStringLiteral("Stereo · DTS 192 kHz"));
    // A rate of 0 means unknown and is left out of the label instead of being shown as 0 kHz.
    QCOMPARE(bluray::wayLabel(way("1", "DTS", 2, 0, false)), QStringLiteral("Stereo · DTS"));
    // Coding names match exactly, including case. The lower-case name and the secondary streams
    // get an empty decoder name.
    const QList<QPair<QString, QString>> decoders{{"LPCM", "pcm_bluray"}, {"TrueHD", "truehd"}, {"DTS-HD MA", "dca"},
                                                  {"DTS-HD", "dca"},      {"DTS", "dca"},         {"AC3", "ac3"},
                                                  {"AC3+", "eac3"},       {"ac3", ""},            {"AC3+ (secondary)", ""},
                                                  {"DTS-HD (secondary)", ""}};
    for (const auto &d : decoders)
        QCOMPARE(bluray::ffmpegDecoderFor(d.first), d.second);
}

void TestBlurayChoice::storedChoices()
{
    // Anchor 7 stands for /media/music, so the full path and the @7 form name the same disc and
    // must lead to the same stored entry.
    loc::setAnchors({{7, {}, {}, QStringLiteral("/media/music")}});
    const QString full = QStringLiteral("/media/music/Film/disc.iso");
    const QString key = QStringLiteral("@7/Film/disc.iso");
    QCOMPARE(loc::key(full), key);
    QCOMPARE(bluray::discKey(full), bluray::discKey(key));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(bluray::discKey(full)).hasMatch());
    // The choice of way is kept per record, hence the record number at the end. The choice of
    // record is kept once per disc.
    QCOMPARE(bluray::choiceKey(full, 1), QStringLiteral("bluray/choice/%1/1").arg(bluray::discKey(key)));
    QCOMPARE(bluray::recordKey(full), QStringLiteral("bluray/record/%1").arg(bluray::discKey(key)));

    // Ways 0 and 1 belong to record 0, way 2 to record 1.
    const bluray::Disc disc = discOf({way("00001", "LPCM", 2, 96000, true), way("00001", "TrueHD", 6, 96000, true),
                                      way("00002", "LPCM", 2, 48000, true, 1)},
                                     2);
    QCOMPARE(disc.chosenWay(full, 0), -1);
    QCOMPARE(bluray::chosenWayTag(full, 0), quint16(0));
    bluray::setChosenWay(full, 0, disc.ways[1]);
    // Stored under the full path and read under the anchored one.
    QCOMPARE(disc.chosenWay(key, 0), 1);
    QCOMPARE(bluray::chosenWayKey(key, 0), QStringLiteral("00001/TrueHD/6/96000"));
    const QByteArray digest = QCryptographicHash::hash("00001/TrueHD/6/96000", QCryptographicHash::Sha1);
    // The tag is the first two bytes of the SHA-1 of the way's key, high byte first: 0x12 and 0x34
    // would give 0x1234. The casts to quint8 keep a byte of 0x80 or more from being sign-extended.
    QCOMPARE(bluray::chosenWayTag(full, 0), quint16(quint8(digest[0]) << 8 | quint8(digest[1])));

    // A way of record 0 stored for record 1 answers for neither.
    bluray::setChosenWayKey(full, 1, bluray::wayKey(disc.ways[0]));
    QCOMPARE(disc.chosenWay(full, 1), -1);
    QCOMPARE(disc.chosenWay(full, 0), 1);
    // An empty key clears the choice, and the tag goes back to 0.
    bluray::setChosenWayKey(full, 0, QString());
    QCOMPARE(disc.chosenWay(full, 0), -1);
    QCOMPARE(bluray::chosenWayTag(full, 0), quint16(0));
    bluray::setChosenWay(full, 1, disc.ways[2]);
    QCOMPARE(disc.chosenWay(full, 1), 2);
    bluray::forgetChosenWay(full, 1);
    QCOMPARE(disc.chosenWay(full, 1), -1);

    QCOMPARE(disc.chosenRecord(full), -1);
    bluray::setChosenRecord(full, disc, 1);
    QCOMPARE(disc.chosenRecord(key), 1);
    QVERIFY(bluray::chosenRecordTag(full) != 0);
    // Record 1 still exists here, but its playlist is now 00005 instead of 00002. The answer -1
    // shows that a stored record is recognised by more than its number.
    const bluray::Disc renamed = discOf({way("00001", "LPCM", 2, 96000, true), way("00005", "LPCM", 2, 48000, true, 1)}, 2);
    QCOMPARE(renamed.chosenRecord(full), -1);
    // Record 5 is not on the disc. Storing it leaves no choice at all, instead of keeping the
    // earlier choice of record 1.
    bluray::setChosenRecord(full, disc, 5);
    QCOMPARE(disc.chosenRecord(full), -1);
    QCOMPARE(bluray::chosenRecordTag(full), quint16(0));
    loc::setAnchors({});
}

VELMORA_TEST_MAIN(TestBlurayChoice)
#include "tst_bluraychoice.moc"
