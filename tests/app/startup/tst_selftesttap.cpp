// "--tapcheck": the analysis tap's arithmetic checked on synthetic streams, in the process and by
// the built program, which answers the switch instead of opening its window; "--taptest": a file
// played with the analysis idle and running, through ALSA's null output.
#include "app/startup/selftest.h"

#include "../../support/childprogram.h"
#include "../../support/testmain.h"
#include "audiofixtures.h"
#include "logcollector.h"

#include <QtCore/QTemporaryDir>

#include <QtCore/QRegularExpression>

using namespace velmora;

namespace {

// The check lines of a report: "  name ok" or "  name FAIL", the name padded to 52 columns.
QStringList checkLines(const QStringList &lines)
{
    return lines.filter(QRegularExpression(QStringLiteral("^  \\S.{51,} (ok|FAIL)$")));
}

} // namespace

class TestSelfTestTap : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyCheckHolds()
    {
        int status = -1;
        bool ran = false;
        QStringList lines;
        {
            test::LogCollector log;
            ran = selftest::runGroup(selftest::thirdGroup(), {"velmora", "--tapcheck"}, nullptr, nullptr, &status);
            lines = test::LogCollector::lines(QString());
        }
        QVERIFY(ran);
        const QStringList checks = checkLines(lines);
        QVERIFY2(checks.filter(QRegularExpression(" FAIL$")).isEmpty(), qPrintable(lines.join('\n')));
        // Rates of DSD64/128/256 and four PCM rates, DSD and PCM samples, levels, reset, the flag.
        QCOMPARE(checks.size(), 25);
        for (const QString &name : {QStringLiteral("DSD64 stereo -> 11025 Hz analysis rate"),
                                    QStringLiteral("a partial trailing unit is carried, not emitted"),
                                    QStringLiteral("PCM: right 1/4, measured apart from the left"),
                                    QStringLiteral("DSD: the left channel at full modulation reads x2 (0 dB SACD = 50%)"),
                                    QStringLiteral("disabled feeds nothing")})
            QVERIFY2(checks.contains(QStringLiteral("  %1 ok").arg(name, -52)), qPrintable(name));
        QCOMPARE(lines.constLast(), QStringLiteral("tapcheck: ALL PASSED"));
        QCOMPARE(status, selftest::passed);
    }

    void programRunsIt()
    {
        test::ChildProgram child;
        child.start({"--tapcheck"});
        QVERIFY(child.finish(60000));
        const QString err = child.standardError();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(err.contains("tapcheck: ALL PASSED"), qPrintable(err.right(3000)));
        QVERIFY2(!err.contains(" FAIL"), qPrintable(err.right(3000)));
        QCOMPARE(child.exitCode(), 0);
        // The window was never opened.
        QVERIFY(!err.contains("[ui] startup:"));
    }

    void tapTest()
    {
        QTemporaryDir dir;
        const QString song = dir.filePath("song.flac");
        QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", song, "synth", "12", "pinknoise", "tremolo", "2",
                                      "90", "gain", "-6"}));
        test::ChildProgram child;
        child.start({"--taptest", song, "--secs", "2", "--device", "null"});
        QVERIFY(child.finish(60000));
        const QString err = child.standardError();
        QVERIFY2(err.contains("taptest: PASSED"), qPrintable(err.right(3000)));
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(err.contains("  analysis rate   11025 Hz"));
        const QRegularExpressionMatch frames = QRegularExpression(QStringLiteral("analysis frames (\\d+)")).match(err);
        QVERIFY(frames.hasMatch() && frames.captured(1).toInt() > 0);
        QVERIFY(err.contains("bit-perfect yes→yes"));

        test::ChildProgram bare;
        bare.start({"--taptest"});
        QVERIFY(bare.finish(60000));
        QVERIFY(bare.standardError().contains("usage: --taptest <audiofile> [--secs N] [--device hw:X,Y]"));
        QCOMPARE(bare.exitCode(), 2);
    }
};

VELMORA_TEST_MAIN(TestSelfTestTap)
#include "tst_selftesttap.moc"
