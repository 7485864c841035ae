// Problem reports: the running marker, the preview, the body, and sending to a loopback HTTPS
// server of the test's own (its certificate made here and given as the report's extra authority),
// with `journalctl` replaced by a quick script first on PATH.
#include "common/runlog.h"
#include "common/settings.h"
#include "desktop/problemreport.h"
#include "reportserverfixture.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using namespace velmora;
using velmora::test::modeOf;
using velmora::test::readAll;
using velmora::test::ReportServer;
using velmora::test::writeFileMakingFolders;

namespace {

// The count of tries lives beside the pending report, under the same name with ".tries" added. The
// tests plant and read it as plain decimal text, so a change of its name or format in the program
// has to be followed here.
QString triesPath()
{
    return pendingReportPath() + QStringLiteral(".tries");
}

// Tests plant crash.previous.txt in this folder to stand for an earlier crash, and init() removes
// the folder whole.
QString logsFolder()
{
    return settingsDir() + QStringLiteral("/logs");
}

// Empties the session log (a line over its limit takes everything with it), then adds lines.
void freshLog(int lines)
{
    appendLogLine(QString(runLogMaxChars + 1, QLatin1Char('x')));
    // Numbering starts at 1, so the last line's number is also the count of lines; previewLines()
    // relies on that to work out which line must come first.
    for (int i = 1; i <= lines; ++i)
        appendLogLine(QStringLiteral("info line %1").arg(i));
}

} // namespace

// The tests share one fake journalctl and one report server, made in initTestCase(), while init()
// clears the files on disk before each of them. The server's count of requests and the session log
// are not reset, so a test notes where they stood and looks only at what came after.
class TestProblemReport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void markerOfCleanRun();
    void markerLeftByPreviousRun();
    void markerNotOursIsLeft();

    void previewLines_data();
    void previewLines();
    void previewWithCrashRecord();

    void body_data();
    void body();
    void bodyOfARunAfterACrash();

    void sending_data();
    void sending();
    void phoneReportBesideAPendingOne();
    void reportThatCannotBeSaved();
    void twoSendsWhileOneRuns();
    void resendAtFiveStarts();
    void resendAnswers_data();
    void resendAnswers();
    void emptyPendingRemovedWithoutSending();
    void noRequestWithoutAPendingReport();

private:
#if VELMORA_DEVELOPER_SWITCHES
    // Exists only in builds with the developer switches, which is why the bodies of the sending
    // tests stand inside the same #if. An empty url means the test's own server; the certificate
    // is handed over in either case.
    void useServer(ProblemReport &report, const QString &url = QString())
    {
        report.useEndpoint(url.isEmpty() ? m_server->url() : url, m_server->certificate());
    }
#endif
    // False when the switches are compiled out or when initTestCase() dropped the server. The
    // sending tests ask this first and skip, so m_server is never dereferenced while null.
    bool sendingReady()
    {
        return VELMORA_DEVELOPER_SWITCHES && m_server;
    }

    // Holds the journalctl script and the journalctl.argv file the script writes. It must outlive
    // every test, since PATH points into it.
    QTemporaryDir m_bin;
    // Null when the server could not be started; init() and sendingReady() both check for that.
    std::unique_ptr<ReportServer> m_server;
};

// Runs once before all tests. The script and PATH must be ready before the first report is
// composed, because composing runs journalctl.
void TestProblemReport::initTestCase()
{
    // Messages reach the session log, as in the program.
    installLogHandler();
    // A journal that answers at once with a line naming the home folder.
    QFile journal(m_bin.path() + QStringLiteral("/journalctl"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    // The script writes each argument it got on a line of its own into a file beside itself, which
    // body() reads back. $HOME is expanded when the script runs, so its output holds the real home
    // path and shows whether the report hides it.
    journal.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.argv\"\necho \"journal of $HOME/Music\"\n");
    // Closed before anything runs it: Linux refuses to execute a file that is still open for
    // writing.
    journal.close();
    QVERIFY(journal.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // The folder goes in front and the old PATH stays behind it, so the fake journalctl wins while
    // other programs are still found.
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + qgetenv("PATH"));

    m_server = std::make_unique<ReportServer>();
    if (!m_server->start()) {
        qWarning("openssl or the report server did not start: the sending tests are skipped");
        // Dropping the server turns the sending tests into skips; the marker, preview and body
        // tests still run.
        m_server.reset();
    }
}

// Qt Test calls this before every test function and again before every data row, so each row
// starts without a marker, a pending report, a count or a crash record.
void TestProblemReport::init()
{
    QVERIFY(QDir().mkpath(settingsDir()));
    QFile::remove(runningMarkerPath());
    QFile::remove(pendingReportPath());
    QFile::remove(triesPath());
    QDir(logsFolder()).removeRecursively();
    // reportThatCannotBeSaved() leaves a plain file where the reports folder belongs. Left there,
    // it would keep every later test from saving a report.
    if (QFileInfo(settingsDir() + QStringLiteral("/reports")).isFile())
        QFile::remove(settingsDir() + QStringLiteral("/reports"));
    // The default answer for tests that set none, such as twoSendsWhileOneRuns(). It also replaces
    // an endless or failing answer left by the row before.
    if (m_server)
        m_server->answer(200, R"({"code":"R-1"})");
}

// A start that finds no marker reports nothing and writes its own marker, a UTC time that must
// parse back.
void TestProblemReport::markerOfCleanRun()
{
    ProblemReport report;
    QSignalSpy changed(&report, &ProblemReport::changed);
    // The second of slack allows for a stamp cut to whole seconds: at 12:00:05.700 such a stamp
    // reads 12:00:05, which is still after 12:00:04.700.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    checkPreviousSession(report);
    QVERIFY(!report.endedBadly());
    QCOMPARE(changed.count(), 0);
    const QByteArray stamp = readAll(runningMarkerPath());
    QVERIFY(stamp.endsWith('Z'));
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(stamp), Qt::ISODate);
    QVERIFY(when.isValid());
    QVERIFY(when >= before);
    report.removeRunningMarker();
    QVERIFY(!QFile::exists(runningMarkerPath()));
    // Removes once more with the file already gone, as a second call at shutdown would.
    report.removeRunningMarker();
}

// A marker still there at the start means that the run before never removed it. The test follows
// that state from its discovery to its dismissal.
void TestProblemReport::markerLeftByPreviousRun()
{
    QVERIFY(writeFileMakingFolders(runningMarkerPath(), "2020-01-01T00:00:00Z"));
    ProblemReport report;
    QSignalSpy changed(&report, &ProblemReport::changed);
    // The log already holds lines from earlier tests in this process, so only the text after this
    // position counts as evidence.
    const qsizetype logged = sessionLogText().size();
    checkPreviousSession(report);
    QVERIFY(report.endedBadly());
    QCOMPARE(changed.count(), 1);
    QVERIFY(sessionLogText().mid(logged).contains(QStringLiteral("[report] the previous session did not close normally")));
    // This run's marker replaced the stale one.
    QVERIFY(readAll(runningMarkerPath()) != "2020-01-01T00:00:00Z");
    report.dismissEndedBadly();
    QVERIFY(!report.endedBadly());
    QCOMPARE(changed.count(), 2);
    // Dismissing again changes nothing, so `changed` stays at 2: one for the discovery and one for
    // the first dismissal.
    report.dismissEndedBadly();
    QCOMPARE(changed.count(), 2);
    report.removeRunningMarker();
}

void TestProblemReport::markerNotOursIsLeft()
{
    // A process that never took charge of the marker (offscreen) leaves another run's marker alone.
    QVERIFY(writeFileMakingFolders(runningMarkerPath(), ""));
    ProblemReport report;
    // checkPreviousSession() was not called on this object, unlike in the other tests that remove
    // a marker; without it the removal must do nothing.
    report.removeRunningMarker();
    QVERIFY(QFile::exists(runningMarkerPath()));
}

// The two rows sit on either side of the limit of 40 lines. The note's wording is compared in
// full, including the plural it keeps for one line.
void TestProblemReport::previewLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("note"); // the first line, or empty when the lines begin at once
    QTest::newRow("40 lines: no note") << 40 << QString();
    QTest::newRow("41 lines: one left out")
        << 41 << QStringLiteral("\u2026 (1 earlier lines from this session, and the log of the sessions before)");
}

void TestProblemReport::previewLines()
{
    QFETCH(int, lines);
    QFETCH(QString, note);
    freshLog(lines);
    ProblemReport report;
    const QStringList shown = report.preview().split(QLatin1Char('\n'));
    // The note is a line on top of the 40, so 41 lines of log also give 41 lines of preview, the
    // first of them the note.
    QCOMPARE(shown.size(), note.isEmpty() ? 40 : 41);
    if (!note.isEmpty())
        QCOMPARE(shown.first(), note);
    // With 40 lines the first one shown is 40 - 39 = 1; with 41 it is 41 - 39 = 2, found at index
    // 1 because the note takes index 0. Only the line's end is compared, as the log puts text of
    // its own before it.
    QVERIFY(shown.at(note.isEmpty() ? 0 : 1).endsWith(QStringLiteral(" info line %1").arg(lines - 39)));
    QVERIFY(shown.last().endsWith(QStringLiteral(" info line %1").arg(lines)));
}

// With a crash record on disk the preview puts the record first and the log after it, and hides
// the home folder in both.
void TestProblemReport::previewWithCrashRecord()
{
    // These 41 lines and the one added next make 42; 40 are shown, which is why the note below
    // must say 2 earlier lines.
    freshLog(41);
    appendLogLine(QStringLiteral("info read ") + QDir::homePath() + QStringLiteral("/Music"));
    const QByteArray record = "Velmora 1\nclosed by itself: SIGSEGV at 0x0\nthe thread that stopped:\n  "
                              + QFile::encodeName(QDir::homePath()) + "/lib.so+0x10\n\n";
    QVERIFY(writeFileMakingFolders(logsFolder() + QStringLiteral("/crash.previous.txt"), record));
    ProblemReport report;
    const QString text = report.preview();
    // The time shown is the record file's own modification time, in local time, so it can only be
    // read once the file is written.
    const QString when = QFileInfo(logsFolder() + QStringLiteral("/crash.previous.txt"))
                             .lastModified()
                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QVERIFY2(text.startsWith(QStringLiteral("Where Velmora stopped the last time it closed by itself:\nWhen: ") + when
                             + QStringLiteral("\nVelmora 1\nclosed by itself: SIGSEGV at 0x0\nthe thread that "
                                              "stopped:\n  ~/lib.so+0x10\n\nThe log:\n\u2026 (2 earlier lines")),
             qPrintable(text.left(400)));
    QVERIFY(text.endsWith(QStringLiteral(" info read ~/Music")));
    QVERIFY(!text.contains(QDir::homePath()));
}

// Each row names the exact set of keys expected. The six in `always` are there even when the user
// said nothing; the optional ones appear only when they have something to hold.
void TestProblemReport::body_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("ref");
    QTest::addColumn<QStringList>("keys");
    const QStringList always = {"app", "log", "os", "output", "previous", "version"};
    QTest::newRow("from the window, nothing said") << "" << "" << "" << always;
    QTest::newRow("blanks only: no what, no email") << "  \n " << " " << "" << always;
    QTest::newRow("what and email, trimmed") << "  it stopped  " << " me@example.org " << ""
                                             << always + QStringList{"email", "what"};
    // Unlike what and email, the ref is neither trimmed nor dropped when it holds only blanks. An
    // empty ref adds no key, as the rows above show.
    QTest::newRow("a ref of blanks goes in unchanged") << "x" << "" << "  " << always + QStringList{"ref", "what"};
}

void TestProblemReport::body()
{
    QFETCH(QString, what);
    QFETCH(QString, email);
    QFETCH(QString, ref);
    QFETCH(QStringList, keys);
    freshLog(3);
    appendLogLine(QStringLiteral("info the folder ") + QDir::homePath() + QStringLiteral("/Music"));
    ProblemReport report;
    // The output text begins with the home path to show that it is shortened to ~ here too, and
    // its middle dot checks that text outside ASCII survives the JSON.
    const QByteArray bytes = composeReport(report, {what, email, ref}, QDir::homePath() + QStringLiteral("/out · 44.1"));
    // The body is compact JSON on one line; line breaks inside the log are escaped and so never
    // appear as raw bytes.
    QVERIFY(!bytes.contains('\n'));
    const QJsonObject body = QJsonDocument::fromJson(bytes).object();
    QStringList have = body.keys();
    // QJsonObject gives its keys sorted, while the rows append theirs at the end, so the expected
    // list is sorted before comparing. An exact match also proves that no `crashed` or `stack` key
    // slips in after a clean run.
    std::sort(keys.begin(), keys.end());
    QCOMPARE(have, keys);
    QCOMPARE(body.value("app").toString(), QStringLiteral("desktop"));
    QCOMPARE(body.value("version").toString(), versionText());
    QCOMPARE(body.value("output").toString(), QStringLiteral("~/out · 44.1"));
    if (keys.contains("what"))
        QCOMPARE(body.value("what").toString(), what.trimmed());
    if (keys.contains("email"))
        QCOMPARE(body.value("email").toString(), email.trimmed());
    if (keys.contains("ref"))
        QCOMPARE(body.value("ref").toString(), ref);
    const QString log = body.value("log").toString();
    QVERIFY(log.endsWith(QStringLiteral(" info the folder ~/Music\n")));
    // Three lines from freshLog() and the one added after it, each ended by a line break. A larger
    // number would mean that older lines had survived.
    QCOMPARE(log.count(QLatin1Char('\n')), 4);
    QCOMPARE(body.value("previous").toString(), QStringLiteral("journal of ~/Music\n"));
    // The journal's lines end where this run began.
    const QStringList asked = QString::fromUtf8(readAll(m_bin.path() + QStringLiteral("/journalctl.argv"))).split('\n');
    // The date and time are separated by a blank yet form one argument, so the script wrote them
    // on one line and the whole line can be compared.
    QVERIFY(asked.contains(QStringLiteral("--until=")
                           + report.startedAt().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

// The marker makes the report say `crashed`, and the crash record supplies the `stack`. Both are
// planted, as no real crash happens here.
void TestProblemReport::bodyOfARunAfterACrash()
{
    QVERIFY(writeFileMakingFolders(runningMarkerPath(), "2020-01-01T00:00:00Z"));
    QVERIFY(writeFileMakingFolders(logsFolder() + QStringLiteral("/crash.previous.txt"),
                                   "Velmora 1\nthe thread that stopped:\n  " + QFile::encodeName(QDir::homePath())
                                       + "/a+0x1\n"));
    ProblemReport report;
    checkPreviousSession(report);
    const QJsonObject body = QJsonDocument::fromJson(composeReport(report, {}, QString())).object();
    QCOMPARE(body.value("crashed"), QJsonValue(true));
    // The output was passed empty, so its key is left out altogether.
    QVERIFY(!body.contains("output"));
    const QString stack = body.value("stack").toString();
    // The stack begins directly with the time; the heading that the preview puts above it is not
    // part of the body.
    QVERIFY(stack.startsWith(QStringLiteral("When: ")));
    QVERIFY(stack.endsWith(QStringLiteral("the thread that stopped:\n  ~/a+0x1\n")));
    report.dismissEndedBadly();
    // The flag follows the state of the report object: once dismissed, a body composed by the same
    // object no longer has it.
    QVERIFY(!QJsonDocument::fromJson(composeReport(report, {}, QString())).object().contains("crashed"));
    report.removeRunningMarker();
}

// A report counts as sent only on 200 with a code that can be read. The answers 429, 413, 400 and
// 503 fail without saving; 502, an unusable 200, no connection and an endless answer save the
// report for the next start.
void TestProblemReport::sending_data()
{
    QTest::addColumn<int>("status"); // 0: no server at all; -1: an answer without end
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("code"); // of `sent`; empty when `failed` is expected
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("saved");
    const QString saved = QStringLiteral("Could not send. Your report is saved and will be sent the next time Velmora opens.");
    QTest::newRow("200 with a code") << 200 << QByteArray(R"({"code":"VR-7Q2"})") << "VR-7Q2" << "" << false;
    QTest::newRow("200 without a code: saved") << 200 << QByteArray("{}") << "" << saved << true;
    QTest::newRow("200 with broken JSON: saved") << 200 << QByteArray("{\"code\":") << "" << saved << true;
    QTest::newRow("429: try later, not saved")
        << 429 << QByteArray("{}") << "" << "Too many reports in the last hour. Please try again later." << false;
    QTest::newRow("413: too large") << 413 << QByteArray("{}") << "" << "This report is too large to send." << false;
    QTest::newRow("400: refused")
        << 400 << QByteArray("{}") << ""
        << QStringLiteral("The report was refused. Please write to ") + reportContactAddress() + QStringLiteral(" instead.")
        << false;
    QTest::newRow("503: the server cannot take it")
        << 503 << QByteArray("{}") << "" << "Our server cannot take reports right now. Please try again later." << false;
    QTest::newRow("502: saved") << 502 << QByteArray("{}") << "" << saved << true;
    QTest::newRow("no server: saved") << 0 << QByteArray() << "" << saved << true;
    QTest::newRow("an answer without end: saved") << -1 << QByteArray() << "" << saved << true;
}

void TestProblemReport::sending()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QString, code);
    QFETCH(QString, message);
    QFETCH(bool, saved);
    if (status == -1)
        m_server->answerEndlessly();
    else if (status > 0)
        m_server->answer(status, answer);
    // A count of an older pending report goes with it when a new one is saved.
    QVERIFY(writeFileMakingFolders(triesPath(), "3"));
    // The server counts requests from 1 across all tests, so the one this row causes is number
    // before + 1.
    const int before = m_server->requests();

    ProblemReport report;
    // Status 0 points the report at a loopback port where nothing listens, so the connection fails
    // and the test's server sees no request.
    useServer(report, status == 0 ? QStringLiteral("https://127.0.0.1:%1").arg(velmora::test::closedLoopbackPort()) : QString());
    QSignalSpy sent(&report, &ProblemReport::sent);
    QSignalSpy failed(&report, &ProblemReport::failed);
    QSignalSpy changed(&report, &ProblemReport::changed);
    report.send(QStringLiteral("it stopped"), QStringLiteral("me@example.org"));
    // The busy state is set before send() returns, without the event loop having run.
    QVERIFY(report.sending());
    // Either signal ends the wait, and the sum must be exactly 1. The long limit leaves room for
    // the endless answer, which ends only when the report gives up on it.
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() + failed.size() == 1, 60000);
    QVERIFY(!report.sending());
    // One change when sending begins and one when it ends.
    QCOMPARE(changed.size(), 2);
    if (code.isEmpty()) {
        QCOMPARE(failed.first().at(0).toString(), message);
        // The second argument of both signals is the ref given to send(), empty here because none
        // was passed.
        QCOMPARE(failed.first().at(1).toString(), QString());
    } else {
        QCOMPARE(sent.first().at(0).toString(), code);
        QCOMPARE(sent.first().at(1).toString(), QString());
    }
    QCOMPARE(QFile::exists(pendingReportPath()), saved);
    if (saved) {
        // The report holds an email address and log text, so the file and its folder must be open
        // to their owner only.
        QCOMPARE(modeOf(pendingReportPath()), 0600);
        QCOMPARE(modeOf(settingsDir() + QStringLiteral("/reports")), 0700);
        // The planted count of 3 belonged to an older report. Had it stayed, the new one would be
        // given up after fewer tries.
        QVERIFY(!QFile::exists(triesPath()));
        const QJsonObject kept = QJsonDocument::fromJson(readAll(pendingReportPath())).object();
        QCOMPARE(kept.value("what").toString(), QStringLiteral("it stopped"));
    }
    if (status != 0) {
        QCOMPARE(m_server->requests(), before + 1);
        const QJsonObject request = m_server->request(before + 1);
        QCOMPARE(request.value("path").toString(), QStringLiteral("/report"));
        const QJsonObject headers = request.value("headers").toObject();
        QCOMPARE(headers.value("Content-Type").toString(), QStringLiteral("application/json"));
        QCOMPARE(headers.value("User-Agent").toString(), QStringLiteral("Velmora/") + QLatin1String(releaseVersion));
        const QJsonObject body = m_server->body(before + 1);
        QCOMPARE(body.value("app").toString(), QStringLiteral("desktop"));
        QCOMPARE(body.value("email").toString(), QStringLiteral("me@example.org"));
    }
#endif
}

// Only one report can be pending. A failed report with a ref leaves the kept one and its count
// untouched, while a failed one without a ref takes its place.
void TestProblemReport::phoneReportBesideAPendingOne()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    m_server->answer(502, "{}");
    QVERIFY(writeFileMakingFolders(pendingReportPath(), "{\"what\":\"older\"}"));
    QVERIFY(writeFileMakingFolders(triesPath(), "2"));
    ProblemReport report;
    useServer(report);
    QSignalSpy failed(&report, &ProblemReport::failed);

    // A phone's report never replaces the one kept.
    report.send(QStringLiteral("(sent with the phone's report) x"), QString(), QStringLiteral("PHONE-1"));
    QTRY_VERIFY_WITH_TIMEOUT(failed.size() == 1, 60000);
    // The message differs from the one for the window's report, because this one was not saved and
    // will not be sent later.
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Could not send. Please try again later."));
    // The ref comes back with the failure, so the caller can tell which report it concerns.
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("PHONE-1"));
    QCOMPARE(readAll(pendingReportPath()), QByteArray("{\"what\":\"older\"}"));
    QCOMPARE(readAll(triesPath()), QByteArray("2"));

    // The window's does, and its count starts again.
    report.send(QStringLiteral("newer"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(failed.size() == 2, 60000);
    QCOMPARE(failed.at(1).at(0).toString(),
             QStringLiteral("Could not send. Your report is saved and will be sent the next time Velmora opens."));
    QCOMPARE(QJsonDocument::fromJson(readAll(pendingReportPath())).object().value("what").toString(),
             QStringLiteral("newer"));
    QVERIFY(!QFile::exists(triesPath()));
#endif
}

void TestProblemReport::reportThatCannotBeSaved()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    // A file where the reports folder belongs: nothing can be kept (as on a full disk).
    QVERIFY(QDir(settingsDir() + QStringLiteral("/reports")).removeRecursively());
    // The folder had to go first, since a file cannot take the name of an existing folder.
    QVERIFY(writeFileMakingFolders(settingsDir() + QStringLiteral("/reports"), "in the way"));
    m_server->answer(502, "{}");
    ProblemReport report;
    useServer(report);
    QSignalSpy failed(&report, &ProblemReport::failed);
    report.send(QStringLiteral("lost"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(failed.size() == 1, 60000);
    QCOMPARE(failed.at(0).at(0).toString(),
             QStringLiteral("Could not send, and the report could not be saved. Please try again later."));
    QVERIFY(!report.sending());
    // The file in the way must be left as it was, neither replaced nor written to.
    QCOMPARE(readAll(settingsDir() + QStringLiteral("/reports")), QByteArray("in the way"));
#endif
}

// While one report is under way a single further one waits its turn, and any after that is
// dropped.
void TestProblemReport::twoSendsWhileOneRuns()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    const int before = m_server->requests();
    ProblemReport report;
    useServer(report);
    QSignalSpy sent(&report, &ProblemReport::sent);
    // All three calls are made before the event loop runs again, so the first cannot finish in
    // between: it is under way, the second waits, and the third finds the waiting place taken.
    report.send(QStringLiteral("first"), QString());
    report.send(QStringLiteral("second"), QString());
    report.send(QStringLiteral("third"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() == 2, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!report.sending(), 10000);
    // Nothing more comes: the third was dropped. A fourth, sent now, is the next request.
    report.send(QStringLiteral("fourth"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() == 3, 60000);
    // Had the third been sent after all, the count would be before + 4 and request before + 3
    // would read "third".
    QCOMPARE(m_server->requests(), before + 3);
    QCOMPARE(m_server->body(before + 1).value("what").toString(), QStringLiteral("first"));
    QCOMPARE(m_server->body(before + 2).value("what").toString(), QStringLiteral("second"));
    QCOMPARE(m_server->body(before + 3).value("what").toString(), QStringLiteral("fourth"));
#endif
}

// A saved report is tried once at each start, five times at most. The count is planted at 4, so
// the first start here makes the last try and the second one gives up.
void TestProblemReport::resendAtFiveStarts()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    m_server->answer(503, "{}");
    QVERIFY(writeFileMakingFolders(pendingReportPath(), "{\"what\":\"kept\"}"));
    QVERIFY(writeFileMakingFolders(triesPath(), "4"));
    const int before = m_server->requests();
    const qsizetype logged = sessionLogText().size();
    {
        ProblemReport report;
        useServer(report);
        QSignalSpy changed(&report, &ProblemReport::changed);
        checkPreviousSession(report);
        // Read before the event loop has run: the new count is on disk before any answer can
        // arrive, so a run that dies while sending has still used up its try.
        QCOMPARE(readAll(triesPath()), QByteArray("5"));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requests(), before + 1, 60000);
        // The saved bytes are sent as they are, not composed again, so the body matches the file
        // exactly.
        QCOMPARE(m_server->request(before + 1).value("body").toString(), QStringLiteral("{\"what\":\"kept\"}"));
        // The server sees the request before this side has handled the answer. Waiting for the log
        // line makes the checks after it speak of the finished resend.
        QTRY_VERIFY_WITH_TIMEOUT(
            sessionLogText().mid(logged).contains(QStringLiteral("[report] the saved report: not sent (503)")), 60000);
        // A resend is no report of the window's: it leaves the busy state alone.
        QVERIFY(!report.sending());
        QCOMPARE(changed.size(), 0);
        QVERIFY(QFile::exists(pendingReportPath()));
        // Without this the next block would find the marker and take this start for a session that
        // ended badly.
        report.removeRunningMarker();
    }
    {
        // The fifth try was made: the next start lets it go without asking.
        ProblemReport report;
        useServer(report);
        checkPreviousSession(report);
        QVERIFY(!QFile::exists(pendingReportPath()));
        QVERIFY(!QFile::exists(triesPath()));
        report.removeRunningMarker();
    }
    // The next request the server sees is a window's report.
    ProblemReport report;
    useServer(report);
    m_server->answer(200, R"({"code":"R-2"})");
    QSignalSpy sent(&report, &ProblemReport::sent);
    report.send(QStringLiteral("now"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() == 1, 60000);
    // One request for the fifth try and one for this report. A resend at the second start would
    // have made it three.
    QCOMPARE(m_server->requests(), before + 2);
    QCOMPARE(m_server->body(before + 2).value("what").toString(), QStringLiteral("now"));
#endif
}

// `kept` holds for the report and its count together. After 503 a saved report stays for another
// start, although a window's report that gets 503 is not saved at all in sending_data().
void TestProblemReport::resendAnswers_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("line");
    QTest::newRow("sent") << 200 << QByteArray(R"({"code":"S-9"})") << false << "[report] the saved report: sent S-9";
    QTest::newRow("413 removes it") << 413 << QByteArray("{}") << false << "[report] the saved report: not sent (413)";
    QTest::newRow("400 removes it") << 400 << QByteArray("{}") << false << "[report] the saved report: not sent (400)";
    QTest::newRow("429 keeps it") << 429 << QByteArray("{}") << true << "[report] the saved report: not sent (429)";
    QTest::newRow("503 keeps it") << 503 << QByteArray("{}") << true << "[report] the saved report: not sent (503)";
    QTest::newRow("200 without a code keeps it") << 200 << QByteArray("{}") << true
                                                 << "[report] the saved report: not sent (200)";
}

void TestProblemReport::resendAnswers()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, kept);
    QFETCH(QString, line);
    m_server->answer(status, answer);
    QVERIFY(writeFileMakingFolders(pendingReportPath(), "{\"what\":\"kept\"}"));
    // A count that cannot be read is taken as 0, so this start is the first try and writes 1.
    QVERIFY(writeFileMakingFolders(triesPath(), "not a number"));
    const qsizetype logged = sessionLogText().size();
    ProblemReport report;
    useServer(report);
    checkPreviousSession(report);
    QCOMPARE(readAll(triesPath()), QByteArray("1"));
    // The log line shows that the answer was handled. The files are checked right after it with no
    // further wait, so they must be settled by then.
    QTRY_VERIFY_WITH_TIMEOUT(sessionLogText().mid(logged).contains(line), 60000);
    QCOMPARE(QFile::exists(pendingReportPath()), kept);
    QCOMPARE(QFile::exists(triesPath()), kept);
    report.removeRunningMarker();
#endif
}

// An empty pending file is dropped together with its count inside checkPreviousSession() itself,
// as the checks follow with no wait. No server is needed, so this runs in every build.
void TestProblemReport::emptyPendingRemovedWithoutSending()
{
    QVERIFY(writeFileMakingFolders(pendingReportPath(), ""));
    QVERIFY(writeFileMakingFolders(triesPath(), "1"));
    ProblemReport report;
    checkPreviousSession(report);
    QVERIFY(!QFile::exists(pendingReportPath()));
    QVERIFY(!QFile::exists(triesPath()));
    report.removeRunningMarker();
}

// That nothing was sent cannot be waited for, so a window's report follows as a probe: a resend by
// checkPreviousSession() would raise the count to before + 2 or take the place of request before +
// 1.
void TestProblemReport::noRequestWithoutAPendingReport()
{
    if (!sendingReady())
        QSKIP("needs the developer switches, openssl and the report server");
#if VELMORA_DEVELOPER_SWITCHES
    const int before = m_server->requests();
    ProblemReport report;
    useServer(report);
    checkPreviousSession(report);
    QSignalSpy sent(&report, &ProblemReport::sent);
    report.send(QStringLiteral("the first request"), QString());
    QTRY_VERIFY_WITH_TIMEOUT(sent.size() == 1, 60000);
    QCOMPARE(m_server->requests(), before + 1);
    QCOMPARE(m_server->body(before + 1).value("what").toString(), QStringLiteral("the first request"));
    report.removeRunningMarker();
#endif
}

VELMORA_TEST_MAIN(TestProblemReport)
#include "tst_problemreport.moc"
