// The self-test modes of the output list, the file check and the placeholder test: the lines they
// print, their statuses, and that the program itself answers them without opening its window.
#include "common/settings.h"
#include "app/startup/selftest.h"
#include "audio/alsasink.h"
#include "audio/audioengine.h"

#include "alsafixture.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "testmain.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>

using namespace velmora;
using velmora::test::AlsaFixture;
using velmora::test::ChildProgram;
using velmora::test::FakeCard;
using velmora::test::FakeCards;
using velmora::test::LogCapture;

namespace {

// Runs one mode of a group in this process; its status, and the lines it printed in *lines.
int runMode(const QList<selftest::Mode> &group, const QStringList &arguments, AudioEngine *engine,
            QStringList *lines, bool *ran = nullptr)
{
    // The capture starts before the mode runs and ends with this call, so *lines holds the output
    // of this one run and nothing from an earlier one.
    LogCapture log;
    int status = -1;
    // The list is laid out like a command line: the program's name first, then the switch and its
    // arguments. No Library is handed over, so only modes that work without one can be run through
    // this helper.
    const bool found = selftest::runGroup(group, QStringList{QStringLiteral("velmora")} + arguments, nullptr,
                                          engine, &status);
    // Whether the group recognised the switch is told apart from the status, because a mode can be
    // recognised and still end with cannotRun.
    if (ran)
        *ran = found;
    *lines = log.lines();
    return status;
}

} // namespace

// The tests up to checkfileWithoutPath call the modes inside this process through runMode, where
// the engine and the cards can be faked. programRunsTheModes starts the real program instead and
// sees only its exit code and its standard error.
class TestSelfTestDevices : public QObject
{
    Q_OBJECT

private:
    // Shared by the rows of checkfile, which do not collide because each row's file is named after
    // its fixture. The folder goes away with the test object.
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // No session bus: the device reservation gives up at once.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus");
    }

    // The engine's list, in the listener's order: an output chosen more often comes first.
    void listdevShowsTheEnginesOrder()
    {
        // PATH is put back on any way out, including a failed check, which returns early. The
        // guard is declared before the fixture and the engine, so it runs after both are
        // destroyed.
        const QByteArray path = qgetenv("PATH");
        const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });
        AlsaFixture fx;
        fx.hidePactl();
        // The names carry the card's index and the device number: card 0 with devices 0 and 3, the
        // same numbers the fake card below reports in its index and its pcms.
        fx.defineCard(QStringLiteral("velmora_card0_dev0"));
        fx.defineCard(QStringLiteral("velmora_card0_dev3"));
        QVERIFY(fx.install());
        fx.makePciCard(0);
        // The id becomes part of the device name: PCH with pcm 3 is listed as hw:CARD=PCH,DEV=3.
        // The name of each pcm is the text in the last column of its line.
        FakeCard laptop;
        laptop.index = 0;
        laptop.id = QStringLiteral("PCH");
        laptop.name = QStringLiteral("HDA Intel PCH");
        laptop.pcms = QList<AlsaPcmEntry>{{0, QStringLiteral("ALC892 Analog")}, {3, QStringLiteral("HDMI 0")}};
        laptop.jacks = {{QStringLiteral("Headphone Jack"), true}, {QStringLiteral("HDMI/DP,pcm=3 Jack"), true}};
        // The engine owns this sink, and the sink asks the fake cards, so the listing below does
        // not depend on the sound hardware of the computer running the test.
        AudioEngine engine(std::make_unique<AlsaSink>(
            AlsaSink::Platform{fx.path(), std::make_shared<FakeCards>(QList<FakeCard>{laptop})}));

        // A count left from an earlier run would move the HDMI output up before the test chooses
        // it. The key is the device name with its punctuation turned into underscores:
        // hw:CARD=PCH,DEV=3 becomes hw_CARD_PCH_DEV_3.
        Settings().remove(QStringLiteral("audio/used_hw_CARD_PCH_DEV_3"));
        QStringList lines;
        QCOMPARE(runMode(selftest::secondGroup(), {QStringLiteral("--listdev")}, &engine, &lines), selftest::passed);
        const QStringList sinkOrder{QStringLiteral("default | primary | System default (Shared)"),
                                    QStringLiteral("hw:CARD=PCH,DEV=0 | primary | ALC892 Analog"),
                                    QStringLiteral("hw:CARD=PCH,DEV=3 | primary | HDMI 0")};
        // Only lines with the column separator are compared; anything else the mode logs is left
        // out.
        QCOMPARE(lines.filter(QStringLiteral(" | ")), sinkOrder);

        // One choice is enough: device 3 now counts 1 against 0 for the others.
        engine.noteDeviceChosen(QStringLiteral("hw:CARD=PCH,DEV=3"));
        QCOMPARE(runMode(selftest::secondGroup(), {QStringLiteral("--listdev")}, &engine, &lines), selftest::passed);
        // The chosen output moves from last to first, while the two that tie at 0 keep the order
        // they had: default, then device 0.
        QCOMPARE(lines.filter(QStringLiteral(" | ")), (QStringList{sinkOrder[2], sinkOrder[0], sinkOrder[1]}));
    }

    void placeholder_data()
    {
        // A printed line is the verdict, a tab and the text as given, in the order of the
        // arguments.
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a player's unknown, a lone digit and a real name")
            << QStringList{QStringLiteral("Unknown Artist"), QStringLiteral("7"), QStringLiteral("Kind of Blue")}
            << QStringList{QStringLiteral("ΝΑΙ\tUnknown Artist"), QStringLiteral("ΝΑΙ\t7"),
                           QStringLiteral("όχι\tKind of Blue")};
        // The text is a null string, yet it still gets a line of its own, which ends right after
        // the tab.
        QTest::newRow("an empty text is a placeholder") << QStringList{QString()} << QStringList{QStringLiteral("ΝΑΙ\t")};
        QTest::newRow("no texts: nothing printed") << QStringList{} << QStringList{};
    }
    void placeholder()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        QStringList lines;
        // The verdict is in the lines and not in the status: the mode passes whether a text is a
        // placeholder or not, and also when there are no texts. It needs no engine.
        QCOMPARE(runMode(selftest::secondGroup(), QStringList{QStringLiteral("--placeholder")} + texts, nullptr, &lines),
                 selftest::passed);
        QCOMPARE(lines, expected);
    }

    void checkfile_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("expected"); // a pattern for the whole line
        // The space counts pin the columns. The verdict fills 12 characters: καθαρό is 6 letters
        // and 6 spaces, ΧΑΛΑΣΜΕΝΟ 9 and 3. The reason fills 36: the dash and 35 spaces here, or
        // the 25 characters of "it promises 2 and holds 1" and 11 spaces in the next row. The
        // milliseconds vary from run to run, so any number will do.
        QTest::newRow("a whole file")
            << "whole" << "^καθαρό {6}— {35}\\(2\\.0s of 2\\.0s, \\d+ ms\\)  whole\\.flac$";
        // FLAC is compressed, so half the bytes is not exactly half the seconds: any tenth below
        // 2.0 is accepted. The promised length stays 2.0, because it is stored at the start of the
        // file, which survives the cut.
        QTest::newRow("a file cut to half its length")
            << "cut" << "^ΧΑΛΑΣΜΕΝΟ   it promises 2 and holds 1 {11}\\([01]\\.\\ds of 2\\.0s, \\d+ ms\\)  cut\\.flac$";
        // Either reason is accepted for the noise, but both must come with 0.0 seconds found and
        // 0.0 promised.
        QTest::newRow("noise with a music name")
            << "noise" << "^ΧΑΛΑΣΜΕΝΟ   (it does not open as music {11}|there is no music in it {13})\\(0\\.0s of "
                          "0\\.0s, \\d+ ms\\)  noise\\.flac$";
        // Opening a FIFO to read normally waits for a writer, and none ever comes here; a check
        // that did so would hang instead of printing this line.
        QTest::newRow("a FIFO with a music name answers at once")
            << "fifo" << "^ΧΑΛΑΣΜΕΝΟ   there is no music in it {13}\\(0\\.0s of 0\\.0s, \\d+ ms\\)  fifo\\.flac$";
        QTest::newRow("a file that is not there: the cause is outside any file")
            << "gone" << "^ΠΕΡΙΒΑΛΛΟΝ  the file is not there {15}\\(0\\.0s of 0\\.0s, \\d+ ms\\)  gone\\.flac$";
    }
    void checkfile()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, expected);
        // The fixture's name chooses which of the steps below prepare the file. "gone" matches
        // none of them, so its path stays empty on the disk.
        const QString path = dir.filePath(fixture + QStringLiteral(".flac"));
        // makeTone returns the path it wrote, so this one comparison checks both that the tone was
        // made and that it lies where the mode will look.
        if (fixture == QLatin1String("whole") || fixture == QLatin1String("cut"))
            QCOMPARE(velmora::test::makeTone(dir.path(), fixture + QStringLiteral(".flac"), 44100, 16, 2, 2.0), path);
        // The cut needs the whole tone from the step above: its size is read first and then
        // halved.
        if (fixture == QLatin1String("cut"))
            QVERIFY(velmora::test::truncateFile(path, QFileInfo(path).size() / 2));
        if (fixture == QLatin1String("fifo"))
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        if (fixture == QLatin1String("noise"))
            QVERIFY(velmora::test::writeFile(path, QByteArray(4000, '\x5a')));

        QStringList lines;
        // All rows expect passed, the damaged and the missing file included: what was found is
        // told by the line, not by the status.
        QCOMPARE(runMode(selftest::thirdGroup(), {QStringLiteral("--checkfile"), path}, nullptr, &lines), selftest::passed);
        QVERIFY2(!lines.filter(QRegularExpression(expected)).isEmpty(), qPrintable(lines.join('\n')));
    }

    void checkfileWithoutPath()
    {
        QStringList lines;
        bool ran = false;
        // With no path there is nothing to check, so the status is cannotRun and the only line is
        // the usage.
        QCOMPARE(runMode(selftest::thirdGroup(), {QStringLiteral("--checkfile")}, nullptr, &lines, &ran),
                 selftest::cannotRun);
        QVERIFY(ran); // recognised on its own, reporting its missing argument itself
        QCOMPARE(lines, QStringList{QStringLiteral("--checkfile <path>")});
    }

    // The program answers the modes from its command line and ends with their status.
    void programRunsTheModes_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Plain numbers, because a process hands back only an exit code: 0 where the in-process
        // tests see passed, 2 where they see cannotRun.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("printed");
        QTest::newRow("--placeholder") << QStringList{QStringLiteral("--placeholder"), QStringLiteral("Track 01")}
                                       << 0 << QStringLiteral("ΝΑΙ\tTrack 01");
        // The system default's name says whether this computer has anywhere to play.
        QTest::newRow("--listdev") << QStringList{QStringLiteral("--listdev")} << 0
                                   << QStringLiteral("default | primary | ");
        QTest::newRow("--checkfile without a path")
            << QStringList{QStringLiteral("--checkfile")} << 2 << QStringLiteral("--checkfile <path>");
        // The switches are given in the opposite order on purpose. Had --checkfile been taken
        // first, it would have lacked its path and ended with 2; the status 0 shows that
        // --listdev, from the second group, was asked before the third.
        QTest::newRow("the earlier group wins: --listdev before --checkfile")
            << QStringList{QStringLiteral("--checkfile"), QStringLiteral("--listdev")} << 0
            << QStringLiteral("default | primary | ");
    }
    void programRunsTheModes()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, printed);
        ChildProgram child;
        // The variable is set for the child before it starts, so its device reservation gives up
        // at once as well.
        child.environment().insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                   QStringLiteral("unix:path=/nonexistent/velmora-test-bus"));
        child.start(arguments);
        QVERIFY2(child.finish(60000), qPrintable(child.standardError()));
        // Checked before the exit code, which means nothing if the program crashed.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), status);
        // The child's standard error can hold other log lines too, so the text is searched for and
        // not compared whole.
        QVERIFY2(child.standardError().contains(printed), qPrintable(child.standardError()));
        // The real program looks at the real computer, so either name of the default output is
        // right. The newline makes sure the name ends there.
        if (printed.startsWith(QLatin1String("default | ")))
            QVERIFY2(child.standardError().contains(printed + QStringLiteral("System default (Shared)\n"))
                         || child.standardError().contains(printed + QStringLiteral("No sound output found\n")),
                     qPrintable(child.standardError()));
    }
};

VELMORA_TEST_MAIN(TestSelfTestDevices)
#include "tst_selftestdevices.moc"
