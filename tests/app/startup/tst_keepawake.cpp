// The program on the desktop session, run as a child with private buses: its first-run work holds
// logind's idle inhibitor until the process ends, which logind sees as a hang-up; without logind
// it runs on; its first serving decision removes an autostart entry an older run left.
#include "childprogram.h"
#include "privatebus.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>

#include <csignal>
#include <memory>

using namespace velmora;

namespace {
// The first test registers its mock under this bus name, and both tests ask the system bus whether
// the name is owned.
const QString logind = QStringLiteral("org.freedesktop.login1");
} // namespace

// Qt Test runs the slots in the order they are declared. The first test's mock logind ends with
// that test's scope, which leaves the shared system bus without the name for the second.
class TestKeepAwake : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PrivateBus> m_session;
    // Shared by both tests, so whatever one leaves running on it the next would see.
    std::unique_ptr<test::PrivateBus> m_system;
    QTemporaryDir m_music;
    // Takes the album database's catalogue request and never answers it, so the download goes on
    // and the first run's work with it.
    QTcpServer m_silentCatalogue;

    // Built from this process's own environment: the child has to see the same XDG_CONFIG_HOME for
    // both to mean one file.
    QString entryPath() const
    {
        return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/velmora.desktop");
    }

    // Wipes what an earlier child stored, so the next child starts as a first run. The catalogue
    // address carries the port the system chose, so initTestCase must have begun listening before
    // this is called.
    void firstRunSettings()
    {
        QDir(test::childSettingsDir()).removeRecursively();
        // A local object on purpose: QSettings writes its file out at the latest when destroyed,
        // so the values are on disk before the child is started.
        QSettings settings(test::childSettingsDir() + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("library/folders"), QStringList{m_music.path()});
        settings.setValue(QStringLiteral("mb/manifest"),
                          QStringLiteral("http://127.0.0.1:%1/catalogue.json").arg(m_silentCatalogue.serverPort()));
    }

    // Call this before the child's start: a process takes its environment when it is started, and
    // later changes do not reach it.
    void busesFor(test::ChildProgram &child)
    {
        child.environment().insert(QString::fromLatin1(m_session->variable()), QString::fromUtf8(m_session->address()));
        child.environment().insert(QString::fromLatin1(m_system->variable()), QString::fromUtf8(m_system->address()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_music.isValid());
        QVERIFY(m_silentCatalogue.listen(QHostAddress::LocalHost));
        m_session = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::Session);
        m_system = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::System);
        QVERIFY(m_session->isValid());
        QVERIFY(m_system->isValid());
    }

    void firstRunHoldsTheInhibitorUntilTheEnd()
    {
        test::MockService service(*m_system, QStringLiteral("logind"), logind);
        QVERIFY(service.isValid());
        firstRunSettings();
        // QFile creates no missing folders, so the parent must be there before the old entry is
        // opened for writing.
        QDir().mkpath(QFileInfo(entryPath()).path());
        {
            QFile old(entryPath());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[Desktop Entry]\nExec=\"/old/velmora\" --hidden\n");
        }
        test::ChildProgram child;
        busesFor(child);
        child.start({});
        QVERIFY2(child.waitForStderr(QStringLiteral("[awake] first-run work: the computer stays awake until it is done")),
                 qPrintable(child.standardError()));
        // The whole list is compared, so a second inhibitor or another mode than "block" fails as
        // well.
        QTRY_COMPARE_WITH_TIMEOUT(test::logindInhibitors(m_system->address()),
                                  (QList<QStringList>{{QStringLiteral("idle"), QStringLiteral("Velmora"),
                                                       QStringLiteral("Keeping your library reachable while devices "
                                                                      "are set up"),
                                                       QStringLiteral("block")}}),
                                  20000);
        QVERIFY(child.waitUntilRunning());
        // Looked at only once the program is up, as the removal belongs to its start-up.
        QVERIFY(!QFile::exists(entryPath()));
        // Ended without any tidying of its own: the descriptor closes with the process.
        child.sendSignal(SIGKILL);
        QVERIFY(child.finish());
        QVERIFY(service.isValid());
        // Polled, because the bus and the mock learn of the closed descriptor a little after the
        // process is gone. The checks of the service around it show that the list is empty because
        // the inhibitor was released, not because the mock died.
        QTRY_VERIFY_WITH_TIMEOUT(test::logindInhibitors(m_system->address()).isEmpty(), 10000);
        QVERIFY(m_system->hasName(logind));
        const QString err = child.standardError();
        QVERIFY2(!err.contains(QStringLiteral("[awake] stand-in")), qPrintable(err));
        QVERIFY2(!err.contains(QStringLiteral("[awake] logind did not keep")), qPrintable(err));
    }

    void withoutLogindTheProgramRunsOn()
    {
        // The precondition of this case: with the earlier mock still on the bus the child would
        // get its inhibitor.
        QVERIFY(!m_system->hasName(logind));
        firstRunSettings();
        test::ChildProgram child;
        busesFor(child);
        child.start({});
        QVERIFY2(child.waitForStderr(QStringLiteral("[awake] logind did not keep the computer awake")),
                 qPrintable(child.standardError()));
        QVERIFY(child.waitUntilRunning());
        child.sendSignal(SIGTERM);
        QVERIFY(child.finish());
        // A process that SIGTERM simply kills has no normal exit, so the finish and the code 0
        // together ask for an orderly end.
        QCOMPARE(child.exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestKeepAwake)
#include "tst_keepawake.moc"
