// A process killed at every step of an update run, from the transfer through the preparation to
// the adoption, leaves the database that was in use or the new one current, never none; the next
// start tidies the folder and the next run carries on to the new database.
#include "mbupdaterig.h"
#include "records/matcher.h"
#include "records/recordstidy.h"
#include "testmain.h"

#include <QtCore/QProcess>

#include <csignal>

using namespace velmora;
using test::readAll;

namespace {

QByteArray killAt;

void killHere(const char *step)
{
    if (killAt == step)
        std::raise(SIGKILL);
}

// The child: carries on the noted update and kills itself at the named step.
int runChild(QCoreApplication &app)
{
    mb::setDataDir(qEnvironmentVariable("VELMORA_KILL_DATA"));
    killAt = qgetenv("VELMORA_KILL_AT");
    mb::setRecordsStepTest(&killHere);
    MbDownload d;
    d.setWantFold(test::ownFold());
    QObject::connect(&d, &MbDownload::settled, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &d, [&d] { d.resumePending(qEnvironmentVariable("VELMORA_KILL_URL"), 11); });
    app.exec();
    return 3; // the named step was never reached
}

// True when the child was killed at the step rather than running to the end.
bool killedAt(const QByteArray &step, const QString &url)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMORA_KILL_DATA", mb::dataDir());
    env.insert("VELMORA_KILL_AT", QString::fromLatin1(step));
    env.insert("VELMORA_KILL_URL", url);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForFinished(120000) && child.exitStatus() == QProcess::CrashExit;
}

} // namespace

class TestMbUpdateKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedAtEveryStep_data();
    void killedAtEveryStep();

private:
    test::UpdateRig m_rig;
};

void TestMbUpdateKill::initTestCase()
{
    QVERIFY(m_rig.setUp(3000));
}

void TestMbUpdateKill::init()
{
    m_rig.reset();
}

void TestMbUpdateKill::killedAtEveryStep_data()
{
    QTest::addColumn<QByteArray>("step");
    for (const char *step : {"update-download", "update-placed", "prepare-step-1", "prepare-step-2", "prepare-step-3",
                             "prepare-step-4", "prepare-step-5", "prepare-step-6", "prepared-synced",
                             "prepared-marked", "prepared-pointed"})
        QTest::newRow(step) << QByteArray(step);
}

void TestMbUpdateKill::killedAtEveryStep()
{
    QFETCH(QByteArray, step);
    const QString old = m_rig.installCurrent();
    QVERIFY(!old.isEmpty());
    const QByteArray oldBytes = readAll(old);
    const QString fresh = m_rig.targetPath();
    m_rig.noteTarget();

    if (step == "prepare-step-2") {
        mb::Matcher probe(m_rig.plainPath);
        if (!probe.hasTrigram())
            QSKIP("this SQLite has no trigram search, so the second step never runs");
    }
    QVERIFY(killedAt(step, m_rig.catalogueUrl()));

    // The next start: the tidy keeps the file being fetched and finds a whole database current.
    mb::resetCurrentDatabaseCache();
    const mb::TidyReport report = mb::tidyRecordsFolder(5000, mb::targetDatabaseName());
    QVERIFY2(report.currentPath == old || report.currentPath == fresh,
             qPrintable(report.currentPath + " | " + report.lines.join(" | ")));
    QCOMPARE(mb::currentDatabasePath(), report.currentPath);
    QVERIFY(mb::stampsUsable(mb::readDatabaseStamps(report.currentPath)));
    if (report.currentPath == old)
        QCOMPARE(readAll(old), oldBytes);
    else
        QVERIFY(mb::readOkMark(fresh));

    // The next run carries on to the new database, fetching nothing it already has.
    const int requestsBefore = int(m_rig.packedRequests().size());
    MbDownload d;
    d.setWantFold(test::ownFold());
    test::Watch w(d);
    d.resumePending(m_rig.catalogueUrl(), 11);
    if (d.active())
        QVERIFY(w.waitSettled());
    for (const auto &end : std::as_const(w.finished))
        QVERIFY2(end.first, qPrintable(end.second));
    QVERIFY(!d.failed());
    QVERIFY(mb::readOkMark(fresh));
    QCOMPARE(mb::findCurrentDatabase(), fresh);
    QVERIFY(!Settings().contains(QStringLiteral("mb/target")));
    if (step != "update-download")
        QCOMPARE(int(m_rig.packedRequests().size()), requestsBefore);
    QCOMPARE(test::workFilesLeft(), QStringList());
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("VELMORA_KILL_AT")) {
        QCoreApplication app(argc, argv);
        return runChild(app);
    }
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    QCoreApplication app(argc, argv);
    TestMbUpdateKill tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mbupdatekill.moc"
