// The name a guest's download goes out under.
#include "common/downloadname.h"
#include "testmain.h"

using velmora::sharestore::splitExtension;

// Each row sends one raw name through splitExtension and compares the whole name that comes back,
// stem and extension joined again. Qt Test calls the _data slot first, then runs the slot of the
// same name once per row, so a new case needs only a new row.
class TestDownloadName : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void names_data();
    void names();
    void longStemsKeepTheirExtension_data();
    void longStemsKeepTheirExtension();
};

void TestDownloadName::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ordinary, with a blank") << QStringLiteral("01 Song.flac") << QStringLiteral("01 Song.flac");
    QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("README");
    // A dot at index 0 does not split the name, or this would give "file.hidden"; it is merely
    // stripped. In the next row the last dot is at index 1, so the stem is a lone ".", which
    // strips to nothing and becomes "file".
    QTest::newRow("dot and a word: no extension") << QStringLiteral(".hidden") << QStringLiteral("hidden");
    QTest::newRow("two dots and a word") << QStringLiteral("..flac") << QStringLiteral("file.flac");
    QTest::newRow("three dots") << QStringLiteral("...") << QStringLiteral("file.");
    QTest::newRow("empty") << QString() << QStringLiteral("file");
    QTest::newRow("blanks only") << QStringLiteral("   .mp3") << QStringLiteral("file.mp3");
    QTest::newRow("last dot splits") << QStringLiteral("a.b.c") << QStringLiteral("a.b.c");
    // Pairs fold in one pass: ".." becomes "." and "...." becomes "..", so a run need not shrink
    // to a single dot.
    QTest::newRow("double dots in the stem fold") << QStringLiteral("a..b....c.ogg")
                                                  << QStringLiteral("a.b..c.ogg");
    QTest::newRow("leading dots and blanks") << QStringLiteral(". . .x.wav") << QStringLiteral("x.wav");
    QTest::newRow("trailing blanks") << QStringLiteral("song  .flac") << QStringLiteral("song.flac");
    // The split is at index 4: the stem "../." ends up empty and becomes "file", while
    // "./etc/passwd" loses just its slashes.
    QTest::newRow("slashes and backslashes") << QStringLiteral("../../etc/passwd")
                                             << QStringLiteral("file.etcpasswd");
    // Slashes have to go before pairs fold: the stem "x./." turns into "x.." and then "x.", and
    // ".y" follows. Folding first would leave three dots.
    QTest::newRow("traversal in the extension") << QStringLiteral("x./../y") << QStringLiteral("x..y");
    QTest::newRow("back\\slash") << QStringLiteral("a\\b.flac") << QStringLiteral("ab.flac");
    QTest::newRow("controls") << QStringLiteral("a\r\nContent-Type: x\t\x01\x7f.flac")
                              << QStringLiteral("aContent-Type: x.flac");
    QTest::newRow("control in the extension") << QStringLiteral("a.fl\nac") << QStringLiteral("a.flac");
    // Left in, the override would display this executable as "songexe.flac".
    QTest::newRow("right-to-left override") << QStringLiteral("song\u202Ecalf.exe")
                                            << QStringLiteral("songcalf.exe");
    QTest::newRow("every bidirectional control")
            << QStringLiteral("\u202A\u202B\u202C\u202D\u202Ea\u2066\u2067\u2068\u2069.m\u2069p3")
            << QStringLiteral("a.mp3");
    // U+2029 and U+206A lie directly outside the ranges 202A-202E and 2066-2069, so a range one
    // too wide fails here.
    QTest::newRow("marks beside the controls stay") << QStringLiteral("a\u2029\u206A.ogg")
                                                     << QStringLiteral("a\u2029\u206A.ogg");
    QTest::newRow("greek") << QStringLiteral("Ωδή στη χαρά.flac") << QStringLiteral("Ωδή στη χαρά.flac");
    QTest::newRow("nothing but unsafe") << QStringLiteral("/\u202E\x01") << QStringLiteral("file");
}

void TestDownloadName::names()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(splitExtension(name), expected);
}

void TestDownloadName::longStemsKeepTheirExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The limit of 200 covers the stem alone; the extension is added after the cut.
    QTest::newRow("300 letters") << QString(300, QLatin1Char('a')) + QStringLiteral(".flac")
                                 << QString(200, QLatin1Char('a')) + QStringLiteral(".flac");
    QTest::newRow("200 letters stay") << QString(200, QLatin1Char('b')) + QStringLiteral(".ogg")
                                      << QString(200, QLatin1Char('b')) + QStringLiteral(".ogg");
    // 199 ASCII bytes, then a two-byte letter cut in half: the half becomes a replacement mark.
    QTest::newRow("a letter cut in half") << QString(199, QLatin1Char('c')) + QStringLiteral("ωω.mp3")
                                          << QString(199, QLatin1Char('c')) + QStringLiteral("\uFFFD.mp3");
    // Alpha takes two bytes in UTF-8, so 150 letters are 300 bytes and the 200 that remain hold
    // 100 letters.
    QTest::newRow("the cut counts bytes, not letters") << QString(150, QChar(0x3b1)) + QStringLiteral(".wav")
                                                        << QString(100, QChar(0x3b1)) + QStringLiteral(".wav");
}

void TestDownloadName::longStemsKeepTheirExtension()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(splitExtension(name), expected);
}

VELMORA_TEST_MAIN(TestDownloadName)
#include "tst_downloadname.moc"
