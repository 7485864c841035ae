// The librarian's self-test modes: how genre words are read, asking again about what could not be
// placed, and music playing through the test card in real time while the librarian works.
#include "app/startup/selftest.h"
#include "audio/audioengine.h"
#include "library/scan/genregeography.h"
#include "library/library.h"

#include "albumdbfixture.h"
#include "alsafixture.h"
#include "audiofixtures.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "selftestrun.h"
#include "testmain.h"

#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

using Run = test::SelfTestRun;

// Hands library and engine on as given, so a test passes null for whichever the mode is to do
// without. The tests read three things from the result: ran, the exit status and the printed
// lines.
Run runSecondGroup(const QStringList &arguments, Library *library, AudioEngine *engine = nullptr)
{
    return test::runSelfTest(selftest::secondGroup(), arguments, library, engine);
}

// Gives the first line that has the text anywhere in it, or a null string when there is none, so
// callers check size() > 0. It serves for lines whose ending varies; lines.contains() needs the
// whole line to be equal.
QString lineWith(const QStringList &lines, const QString &text)
{
    for (const QString &line : lines)
        if (line.contains(text))
            return line;
    return QString();
}

} // namespace

// Qt Test runs the slots in the order declared here, in one process, and the open regions of
// genreGeography() are shared by them all. A test that changes the regions either sets them before
// each use or puts them back.
class TestSelfTestLibrarian : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    test::AlsaFixture m_alsa;
    // Shared by the two tests that organise a library: each opens it, adds its own record and
    // closes it at the end, so that the next can open it again.
    LibrarianRig m_rig;
    QString m_music;

private Q_SLOTS:
    void initTestCase();
    void genreCheck_data();
    void genreCheck();
    void genreCheckOpensRegionsOnce();
    void askAgainWithoutDatabase();
    void askAgainRunsTheLibrarian();
    void breathTestRefusals();
    void breathTestMusicAlone();
    void breathTestWhileOrganising();
};

// When a check fails in here, Qt Test runs none of the other tests, so they may rely on the card,
// the tone and the album database being there.
void TestSelfTestLibrarian::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Points at a socket that does not exist, so a session bus connection made later in this
    // process fails instead of reaching the desktop's own bus. It has to come before anything
    // connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    // The default output keeps real time, a little slow, as a real card does.
    m_alsa.defineCard(QStringLiteral("default"), QStringLiteral("clock_ppm -800"));
    // Installed only after the card is defined. At 800 parts per million slow, the 30 second tone
    // takes about 24 ms longer than its length.
    QVERIFY(m_alsa.install());
    m_music = m_dir.filePath(QStringLiteral("tone.wav"));
    // execute() waits for sox to end and gives a negative number if it could not be started, so a
    // computer without sox stops here. The tone is far longer than the one second that
    // breathTestMusicAlone plays.
    QVERIFY(QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "44100", "-c", "2", "-b", "16", m_music, "synth", "30",
                                                      "sine", "440", "vol", "0.2"})
            == 0);
    QVERIFY(m_rig.makeAlbumDatabase());
    // The map's regions as a closed system sees them: none open unless the test opens one.
    genreGeography()->setOpenKeys({});
}

// Each row gives the open regions, one word and the exact line expected. The line holds two
// readings, the word as a tag (ετικέτα) and as part of a folder or title (φάκελος/τίτλος). The
// same word gives World for both with only TR open and Ρεμπέτικο with GR. An unknown word still
// makes a tag, "blah" becoming Blah, but as a folder or title it gives only a dash.
void TestSelfTestLibrarian::genreCheck_data()
{
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("line");
    QTest::newRow("regional word, region closed") << QStringList{"TR"} << "rembetiko"
                                                  << "  rembetiko  →  ετικέτα: World · φάκελος/τίτλος: World";
    QTest::newRow("regional word, region open") << QStringList{"GR"} << "rembetiko"
                                                << "  rembetiko  →  ετικέτα: Ρεμπέτικο · φάκελος/τίτλος: Ρεμπέτικο";
    QTest::newRow("word no shelf knows") << QStringList{"GR"} << "blah"
                                         << "  blah  →  ετικέτα: Blah · φάκελος/τίτλος: —";
    // What follows the switch is read as words, even another switch: no look is started.
    QTest::newRow("a switch as a word") << QStringList{"GR"} << "--scan"
                                        << "  --scan  →  ετικέτα: Scan · φάκελος/τίτλος: —";
}

void TestSelfTestLibrarian::genreCheck()
{
    QFETCH(QStringList, open);
    QFETCH(QString, word);
    QFETCH(QString, line);
    // Set for each row, since the regions of the row before are still in the shared geography.
    genreGeography()->setOpenKeys(QSet<QString>(open.cbegin(), open.cend()));
    const Run run = runSecondGroup({QStringLiteral("--genrecheck"), word}, nullptr);
    QVERIFY(run.ran);
    QCOMPARE(run.status, int(selftest::passed));
    QVERIFY2(run.lines.contains(line), qPrintable(run.lines.join('\n')));
    // Each row opens just one region, so the unordered set behind the printed list cannot change
    // this text.
    QVERIFY(run.lines.contains(QStringLiteral("  (regions open: %1 · map %2)").arg(open.join(','), genreGeography()->mapv)));
    QCOMPARE(genreGeography()->mapv.size(), 12);
}

// Two runs without words: the first starts with no region open and has to decide them, the second
// finds GR already set and must keep it.
void TestSelfTestLibrarian::genreCheckOpensRegionsOnce()
{
    GenreGeography *geography = genreGeography();
    geography->setOpenKeys({});
    const Run first = runSecondGroup({QStringLiteral("--genrecheck")}, nullptr);
    QVERIFY(first.ran);
    // Only the closing line, and the decided regions stay for later readers.
    QCOMPARE(first.lines.filter(QStringLiteral("→")).size(), 0);
    const QSet<QString> decided = geography->openRegions();
    QCOMPARE(geography->openKeys(), decided);
    // A choice made by hand stands in for regions decided earlier; the closing line naming GR
    // alone shows that the second run did not decide afresh.
    geography->setOpenKeys({QStringLiteral("GR")});
    const Run second = runSecondGroup({QStringLiteral("--genrecheck")}, nullptr);
    QVERIFY(lineWith(second.lines, QStringLiteral("(regions open: GR · map ")).size() > 0);
    geography->setOpenKeys({});
}

void TestSelfTestLibrarian::askAgainWithoutDatabase()
{
    QTemporaryDir mounts;
    test::lib::useRootOnlyMounts(mounts);
    test::lib::startFromNothing();
    Library library;
    const Run run = runSecondGroup({QStringLiteral("--askagain")}, &library);
    // A missing album database is no refusal for this mode: it ends as passed, not as cannotRun.
    QVERIFY(run.ran);
    QCOMPARE(run.status, int(selftest::passed));
    // Nothing to wait for: the organise log is printed as it stands.
    QVERIFY2(run.lines.contains(QStringLiteral("    The album database has not been downloaded yet.")),
             qPrintable(run.lines.join('\n')));
    QVERIFY(!library.scanning());
}

// The one record is made so that the album database has no match for it, which lets the test
// follow a question through to its stored answer.
void TestSelfTestLibrarian::askAgainRunsTheLibrarian()
{
    QVERIFY(m_rig.openLibrary());
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Nothing"), "Nothing Here", "Nobody", {{"One", QString()}}, QString()) > 0);
    const Run run = runSecondGroup({QStringLiteral("--askagain")}, &m_rig.library());
    QCOMPARE(run.status, int(selftest::passed));
    // The mode waited for the whole run: its last line is printed, each line after four blanks.
    QVERIFY2(lineWith(run.lines, QStringLiteral("    Done. ")).size() > 0, qPrintable(run.lines.join('\n')));
    QVERIFY(run.lines.contains(QStringLiteral("    1 albums in your library folders")));
    QVERIFY(lineWith(run.lines, QStringLiteral("[identify] asking again about ")).size() > 0);
    QVERIFY(!m_rig.library().scanning());
    // The log tells only that the question was asked; this row shows that the answer was written.
    QCOMPARE(LibrarianRig::cell("SELECT mb_status FROM enrich_album WHERE dir=?", {LibrarianRig::dir("Nothing")}),
             QStringLiteral("MB_NOMATCH"));
    m_rig.closeLibrary();
}

void TestSelfTestLibrarian::breathTestRefusals()
{
    Run run = runSecondGroup({QStringLiteral("--breathtest")}, nullptr);
    QVERIFY(run.ran);
    QCOMPARE(run.status, int(selftest::cannotRun));
    QVERIFY(run.lines.contains(QStringLiteral("usage: --breathtest <audiofile>")));

    // A file that does not play.
    AudioEngine engine;
    // An engine is given and --nopass does without the library, so the only thing left to refuse
    // is the file itself.
    run = runSecondGroup({QStringLiteral("--breathtest"), m_dir.filePath(QStringLiteral("absent.flac")),
                          QStringLiteral("--nopass"), QStringLiteral("0")},
                         nullptr, &engine);
    QCOMPARE(run.status, int(selftest::cannotRun));
    QVERIFY(run.lines.contains(QStringLiteral("breathtest: nothing is playing")));
}

void TestSelfTestLibrarian::breathTestMusicAlone()
{
    // Silent: nothing plays, and a word that is no number waits no time.
    Run run = runSecondGroup({QStringLiteral("--breathtest"), m_music, QStringLiteral("--silent"), QStringLiteral("--nopass"),
                              QStringLiteral("soon")},
                             nullptr);
    // "still playing: NO" is only reported here; it does not make the run fail.
    QCOMPARE(run.status, int(selftest::passed));
    QVERIFY2(run.lines.contains(QStringLiteral("[breathtest] music alone · 0 s · underruns 0 · still playing: NO")),
             qPrintable(run.lines.join('\n')));

    AudioEngine engine;
    run = runSecondGroup({QStringLiteral("--breathtest"), m_music, QStringLiteral("--nopass"), QStringLiteral("1")}, nullptr,
                         &engine);
    QCOMPARE(run.status, int(selftest::passed));
    // The number of underruns depends on how busy the computer is, so any count will do; the rest
    // of the line is fixed.
    const QRegularExpression alone(QStringLiteral("^\\[breathtest\\] music alone · 1 s · underruns \\d+ · still playing: yes$"));
    QVERIFY2(!run.lines.filter(alone).isEmpty(), qPrintable(run.lines.join('\n')));
    engine.stop();
}

// Without --nopass the mode organises the library while the tone plays, so it needs both a library
// and an engine.
void TestSelfTestLibrarian::breathTestWhileOrganising()
{
    QVERIFY(m_rig.openLibrary());
    QVERIFY(m_rig.addRecord(LibrarianRig::dir("Nothing"), "Nothing Here", "Nobody", {{"One", QString()}}, QString()) > 0);
    AudioEngine engine;
    const Run run = runSecondGroup({QStringLiteral("--breathtest"), m_music}, &m_rig.library(), &engine);
    QCOMPARE(run.status, int(selftest::passed));
    // The organise run's log, then the summary, while the music went on playing.
    QVERIFY2(lineWith(run.lines, QStringLiteral("  Done. ")).size() > 0, qPrintable(run.lines.join('\n')));
    const QRegularExpression summary(QStringLiteral(
        "^\\[breathtest\\] music=yes breath=as built · pass \\d+\\.\\d s · underruns \\d+ · still playing: yes$"));
    QVERIFY2(!run.lines.filter(summary).isEmpty(), qPrintable(run.lines.join('\n')));
    // The library still counts as listening after the mode has returned, so the test stops the
    // engine and clears that state before it closes the library.
    QVERIFY(m_rig.library().isListening());
    engine.stop();
    m_rig.library().setListening(false);
    m_rig.closeLibrary();
}

VELMORA_TEST_MAIN(TestSelfTestLibrarian)
#include "tst_selftestlibrarian.moc"
