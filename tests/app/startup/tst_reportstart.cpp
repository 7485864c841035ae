// The crash record and problem reports through the program's own start: the recorder installed
// under the library lock, the record set aside at the next start and the run noticed as ended
// badly, and the pending report sent again to a loopback server named on the command line.
#include "childprogram.h"
#include "reportserverfixture.h"
#include "testfiles.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <csignal>

using velmora::test::ChildProgram;
using velmora::test::childSettingsDir;
using velmora::test::modeOf;
using velmora::test::readAll;
using velmora::test::ReportServer;
using velmora::test::writeFileMakingFolders;

namespace {

const QString endedBadlyLine = QStringLiteral("[report] the previous session did not close normally");

} // namespace

class TestReportStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void crashOfTheProgramIsRecorded();
    void pendingReportGoesOutAtStart();

private:
    QString logs() const { return childSettingsDir() + QStringLiteral("/logs"); }
};

void TestReportStart::init()
{
    QDir(childSettingsDir()).removeRecursively();
}

void TestReportStart::crashOfTheProgramIsRecorded()
{
    {
        // A real platform: the running marker is written, as on a desktop.
        ChildProgram child(QStringLiteral("minimal"));
        child.environment().insert(QStringLiteral("ASAN_OPTIONS"),
                                   QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
        child.start({});
        QVERIFY2(child.waitUntilRunning(), qPrintable(child.standardError()));
        QVERIFY(!child.standardError().contains(endedBadlyLine));
        child.sendSignal(SIGABRT);
        QVERIFY(child.finish());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), SIGABRT);
    }
    const QString record = logs() + QStringLiteral("/crash.txt");
    QCOMPARE(modeOf(logs()), 0700);
    QCOMPARE(modeOf(record), 0600);
    const QString text = QString::fromUtf8(readAll(record));
    QVERIFY2(text.startsWith(QStringLiteral("Velmora ") + velmora::versionText() + QStringLiteral(" \u00b7 ")),
             qPrintable(text.left(300)));
    QVERIFY(text.contains(QStringLiteral("\nclosed by itself: SIGABRT (abort)\nthe thread that stopped:\n  ")));
    QVERIFY(QFile::exists(childSettingsDir() + QStringLiteral("/running")));

    // The next start sets the record aside and knows the last run ended badly.
    ChildProgram next(QStringLiteral("minimal"));
    next.start({});
    QVERIFY2(next.waitUntilRunning(), qPrintable(next.standardError()));
    QVERIFY(next.standardError().contains(endedBadlyLine));
    QVERIFY(!QFile::exists(record));
    QCOMPARE(QString::fromUtf8(readAll(logs() + QStringLiteral("/crash.previous.txt"))), text);
    next.sendSignal(SIGTERM);
    QVERIFY(next.finish());
    QCOMPARE(next.exitCode(), 0);
    QVERIFY(!QFile::exists(childSettingsDir() + QStringLiteral("/running")));
}

void TestReportStart::pendingReportGoesOutAtStart()
{
    if (!VELMORA_DEVELOPER_SWITCHES)
        QSKIP("--report-endpoint is a developer switch");
    ReportServer server;
    if (!server.start())
        QSKIP("openssl or the report server did not start");
    server.answer(200, R"({"code":"AT-START"})");
    const QString pending = childSettingsDir() + QStringLiteral("/reports/pending.json");
    QVERIFY(writeFileMakingFolders(pending, R"({"app":"desktop","what":"kept from before"})"));

    ChildProgram child(QStringLiteral("minimal"));
    child.start({QStringLiteral("--report-endpoint"), server.url(), QStringLiteral("--report-ca"), server.certificate()});
    QVERIFY2(child.waitForStderr(QStringLiteral("[report] the saved report: sent AT-START"), 60000),
             qPrintable(child.standardError()));
    QCOMPARE(server.requests(), 1);
    QCOMPARE(server.body(1).value("what").toString(), QStringLiteral("kept from before"));
    QVERIFY(!QFile::exists(pending));
    QVERIFY(!QFile::exists(pending + QStringLiteral(".tries")));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());

    // Nothing is pending now: a start sends nothing.
    ChildProgram again(QStringLiteral("minimal"));
    again.start({QStringLiteral("--report-endpoint"), server.url(), QStringLiteral("--report-ca"), server.certificate()});
    QVERIFY(again.waitUntilRunning());
    again.sendSignal(SIGTERM);
    QVERIFY(again.finish());
    QCOMPARE(server.requests(), 1);
}

VELMORA_TEST_MAIN(TestReportStart)
#include "tst_reportstart.moc"
