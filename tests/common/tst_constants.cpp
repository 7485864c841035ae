/*
 * Checks the audio suffix test and two string constants that other parts depend on. A table feeds
 * file names to hasAudioSuffix one row at a time, covering letter case, multiple dots and names
 * without a suffix. The constants are then compared by length and content, so an edit to either
 * text fails here.
 */
#include "common/constants.h"
#include "testmain.h"

using namespace velmora;

class TestConstants : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void audioFileTest_data();
    void audioFileTest();
    void versionsShelfIsNotAGenre();
    void variousArtists();
};

// Each row pairs a name with the expected answer. The rows need no files on disk, as only the text
// of the name is handed over.
void TestConstants::audioFileTest_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("audio");
    QTest::newRow("flac") << "01 Intro.flac" << true;
    QTest::newRow("upper case") << "01 Intro.FLAC" << true;
    QTest::newRow("mixed case aif") << "take.Aif" << true;
    QTest::newRow("aiff") << "take.aiff" << true;
    QTest::newRow("alac suffix") << "take.alac" << true;
    QTest::newRow("dsf") << "track.dsf" << true;
    QTest::newRow("dff") << "track.dff" << true;
    QTest::newRow("wv") << "track.wv" << true;
    QTest::newRow("opus") << "track.opus" << true;
    QTest::newRow("oga") << "track.oga" << true;
    QTest::newRow("wma") << "track.wma" << true;
    QTest::newRow("m4a") << "track.m4a" << true;
    QTest::newRow("disc image") << "disc.iso" << false;
    QTest::newRow("picture") << "folder.jpg" << false;
    QTest::newRow("cue sheet") << "album.cue" << false;
    QTest::newRow("playlist") << "album.m3u" << false;
    QTest::newRow("no dot") << "flac" << false;
    QTest::newRow("ends in a dot") << "track.flac." << false;
    QTest::newRow("partial download") << "track.flac.part" << false;
    // The mirror of the row above: "jpg" in the middle does not count against "mp3" at the end.
    QTest::newRow("last suffix decides") << "cover.jpg.mp3" << true;
    QTest::newRow("dot in folder only") << "some.flac/readme" << false;
    QTest::newRow("empty") << "" << false;
}

void TestConstants::audioFileTest()
{
    QFETCH(QString, name);
    QFETCH(bool, audio);
    QCOMPARE(hasAudioSuffix(name), audio);
}

void TestConstants::versionsShelfIsNotAGenre()
{
    // One control character U+0001 plus the eight letters of "versions" make 9. The leading
    // character keeps the key apart from a plain "versions".
    QCOMPARE(versionsShelfKey.size(), 9);
    QCOMPARE(versionsShelfKey.at(0).unicode(), char16_t(0x0001));
    QVERIFY(versionsShelfKey != QStringLiteral("versions"));
    QCOMPARE(versionsShelfKey.mid(1), QStringLiteral("versions"));
    QVERIFY(!versionsShelfKey.isEmpty()); // the empty key is the New arrivals shelf
    // The same escape that the window's QML writes.
    QCOMPARE(versionsShelfKey, QString::fromUtf8("\x01versions"));
}

void TestConstants::variousArtists()
{
    QCOMPARE(variousArtistsName, QStringLiteral("Various Artists"));
    QCOMPARE(variousArtistsName.size(), 15);
}

VELMORA_TEST_MAIN(TestConstants)
#include "tst_constants.moc"
