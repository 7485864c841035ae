// The desktop session services against stand-ins of the test's own: a notification service on a
// private session bus and logind on a private bus standing for the system bus (python3-dbusmock),
// the autostart entry under the test's configuration folder, and the restart script with a real
// shell, a sleeping child for the program that has to go and a script that records its arguments.
#include "desktop/sessionservices.h"
#include "logcollector.h"
#include "privatebus.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusMetaType>

#include <memory>

using namespace velmora;
using test::readAll;

namespace {

const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString logind = QStringLiteral("org.freedesktop.login1");
const QString reason = QStringLiteral("Keeping your library reachable while devices are set up");

// The desktop-entry format read back the way a launcher reads it: the string value's escapes
// undone first, then the Exec key split into arguments by its quoting rule, then "%%" made "%".
QStringList execArguments(const QByteArray &entry, bool *ok)
{
    *ok = false;
    QString exec;
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            exec = QString::fromUtf8(line.mid(5));
    }
    QString value;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (c != u'\\') {
            value += c;
            continue;
        }
        if (++i == exec.size())
            return {};
        const QChar e = exec.at(i);
        if (e == u's')
            value += u' ';
        else if (e == u'n')
            value += u'\n';
        else if (e == u't')
            value += u'\t';
        else if (e == u'r')
            value += u'\r';
        else if (e == u'\\')
            value += u'\\';
        else
            return {}; // a strict reader refuses the whole key
    }
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'"') {
            inArgument = true;
            for (++i; i < value.size() && value.at(i) != u'"'; ++i) {
                QChar d = value.at(i);
                if (d == u'\\') {
                    if (++i == value.size())
                        return {};
                    d = value.at(i);
                    if (d != u'"' && d != u'`' && d != u'$' && d != u'\\')
                        return {};
                } else if (d == u'"' || d == u'`' || d == u'$') {
                    return {}; // must have been escaped
                }
                current += d;
            }
            if (i == value.size())
                return {};
        } else if (c == u' ') {
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments << current;
    for (QString &a : arguments) {
        QString plain;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a.at(i) == u'%') {
                if (i + 1 == a.size() || a.at(i + 1) != u'%')
                    return {}; // a field code: not ours
                ++i;
            }
            plain += a.at(i);
        }
        a = plain;
    }
    *ok = true;
    return arguments;
}

} // namespace

class TestSessionServices : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::PrivateBus> m_session;
    std::unique_ptr<test::PrivateBus> m_system;
    std::unique_ptr<test::MockService> m_notifications;
    QTemporaryDir m_scratch;

    QString entryPath() const { return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/velmora.desktop"); }

    // A program that writes its arguments, each followed by a NUL, to out once it runs.
    QString recorder(const QString &out)
    {
        const QString path = m_scratch.filePath(QStringLiteral("record-") + QFileInfo(out).fileName() + QStringLiteral(".sh"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\nout='" + QFile::encodeName(out)
                   + "'\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\nmv \"$out.part\" \"$out\"\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    static QStringList recorded(const QString &out)
    {
        QList<QByteArray> parts = readAll(out).split('\0');
        parts.removeLast(); // after the last argument's NUL
        QStringList arguments;
        for (const QByteArray &p : parts)
            arguments << QString::fromUtf8(p);
        return arguments;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scratch.isValid());
        m_session = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::Session);
        m_system = std::make_unique<test::PrivateBus>(test::PrivateBus::Kind::System);
        QVERIFY(m_session->isValid());
        QVERIFY(m_system->isValid());
        // Before the first use of either bus in this process, which keeps its connections.
        qputenv(m_session->variable(), m_session->address());
        qputenv(m_system->variable(), m_system->address());
        m_notifications = std::make_unique<test::MockService>(*m_session, QStringLiteral("notification_daemon"), notifications);
        QVERIFY(m_notifications->isValid());
    }

    void cleanupTestCase()
    {
        platform::setSleepInhibitor(false);
    }

    // Notify gets the eight arguments in order; the body's markup characters arrive escaped, so
    // a service that reads markup shows them as they are. The title is plain text by the protocol.
    void notificationArguments_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("sent");
        QTest::newRow("plain") << QStringLiteral("Velmora stays available") << QStringLiteral("Your devices can reach it.")
                               << QStringLiteral("Your devices can reach it.");
        QTest::newRow("markup in a name") << QStringLiteral("A <b> title")
                                          << QStringLiteral("Rock & Roll <i>Live</i> > 3 &amp;")
                                          << QStringLiteral("Rock &amp; Roll &lt;i&gt;Live&lt;/i&gt; &gt; 3 &amp;amp;");
        QTest::newRow("quotes stay") << QStringLiteral("t") << QStringLiteral("\"phone\" 'A1B2'")
                                     << QStringLiteral("\"phone\" 'A1B2'");
    }
    void notificationArguments()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, sent);
        QVERIFY(test::callMock(m_session->address(), notifications, notificationsPath, QStringLiteral("ClearCalls"), {}));
        platform::notify(title, body);
        QList<QVariantList> calls;
        QTRY_VERIFY_WITH_TIMEOUT(!(calls = test::mockCalls(m_session->address(), notifications, notificationsPath,
                                                           QStringLiteral("Notify"))).isEmpty(), 10000);
        QCOMPARE(calls.size(), 1);
        const QVariantList a = calls.constFirst();
        QCOMPARE(a.size(), 8);
        QCOMPARE(a.at(0).toString(), QStringLiteral("Velmora"));
        QCOMPARE(a.at(1).metaType(), QMetaType::fromType<uint>());
        QCOMPARE(a.at(1).toUInt(), 0u);
        QCOMPARE(a.at(2).toString(), QStringLiteral("velmora"));
        QCOMPARE(a.at(3).toString(), title);
        QCOMPARE(a.at(4).toString(), sent);
        QCOMPARE(qdbus_cast<QStringList>(a.at(5)), QStringList());
        QCOMPARE(qdbus_cast<QVariantMap>(a.at(6)), QVariantMap());
        QCOMPARE(a.at(7).metaType(), QMetaType::fromType<int>());
        QCOMPARE(a.at(7).toInt(), 12000);
    }

    // A service that takes long over its answer does not hold the caller: notify has returned
    // before the service even got to answer.
    void hungServiceHoldsNothing()
    {
        const QString answered = m_scratch.filePath(QStringLiteral("answered"));
        const QString code = QStringLiteral("import time\ntime.sleep(3)\nopen(%1, 'w').write('x')\nret = 7")
                                 .arg(QStringLiteral("'") + answered + QStringLiteral("'"));
        QVERIFY(test::callMock(m_session->address(), notifications, notificationsPath, QStringLiteral("AddMethod"),
                               {notifications, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                                QStringLiteral("u"), code}));
        platform::notify(QStringLiteral("slow"), QStringLiteral("service"));
        QVERIFY(!QFile::exists(answered));
        // The service comes back for the cases after this one.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(answered), 20000);
        QVERIFY(test::callMock(m_session->address(), notifications, notificationsPath, QStringLiteral("AddMethod"),
                               {notifications, QStringLiteral("Notify"), QStringLiteral("susssasa{sv}i"),
                                QStringLiteral("u"), QStringLiteral("ret = 1")}));
    }

    // Without any notification service the call goes nowhere and nothing is said.
    void noNotificationService()
    {
        m_notifications.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!m_session->hasName(notifications), 10000);
        test::LogCollector log;
        platform::notify(QStringLiteral("nobody"), QStringLiteral("listens"));
        QCOMPARE(test::LogCollector::count(QString()), 0);
        m_notifications = std::make_unique<test::MockService>(*m_session, QStringLiteral("notification_daemon"), notifications);
        QVERIFY(m_notifications->isValid());
    }

    // Without logind nothing is held, and a later call asks again; logind then gets the four
    // strings and holds one inhibitor, which a second "on" does not double; "off" closes the
    // descriptor, which logind sees as a hang-up.
    void inhibitor()
    {
        QVERIFY(!m_system->hasName(logind));
        QVERIFY(!platform::setSleepInhibitor(true));
        QVERIFY(!platform::setSleepInhibitor(false));

        test::MockService service(*m_system, QStringLiteral("logind"), logind);
        QVERIFY(service.isValid());
        QVERIFY(platform::setSleepInhibitor(true));
        const QList<QStringList> held{{QStringLiteral("idle"), QStringLiteral("Velmora"), reason, QStringLiteral("block")}};
        QCOMPARE(test::logindInhibitors(m_system->address()), held);
        QVERIFY(platform::setSleepInhibitor(true));
        QCOMPARE(test::logindInhibitors(m_system->address()), held);

        QVERIFY(!platform::setSleepInhibitor(false));
        QTRY_VERIFY_WITH_TIMEOUT(test::logindInhibitors(m_system->address()).isEmpty(), 10000);
        QVERIFY(m_system->hasName(logind));

        // Taken again after a release.
        QVERIFY(platform::setSleepInhibitor(true));
        QCOMPARE(test::logindInhibitors(m_system->address()), held);
        QVERIFY(!platform::setSleepInhibitor(false));
        QTRY_VERIFY_WITH_TIMEOUT(test::logindInhibitors(m_system->address()).isEmpty(), 10000);
    }

    // logind refusing (an error reply) holds nothing.
    void refusedInhibitor()
    {
        test::MockService service(*m_system, QStringLiteral("logind"), logind);
        QVERIFY(service.isValid());
        QVERIFY(test::callMock(m_system->address(), logind, QStringLiteral("/org/freedesktop/login1"),
                               QStringLiteral("AddMethod"),
                               {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"),
                                QStringLiteral("ssss"), QStringLiteral("h"),
                                QStringLiteral("raise dbus.exceptions.DBusException('no', "
                                               "name='org.freedesktop.DBus.Error.AccessDenied')")}));
        QVERIFY(!platform::setSleepInhibitor(true));
    }

    void autostartEntry()
    {
        QFile::remove(entryPath());
        platform::setAutostart(true, QStringLiteral("/opt/app/bin/prog"));
        QCOMPARE(readAll(entryPath()), QByteArray("[Desktop Entry]\n"
                                                  "Type=Application\n"
                                                  "Name=Velmora\n"
                                                  "Comment=Keep lending and the remote available while the computer is on\n"
                                                  "Exec=\"/opt/app/bin/prog\" --hidden\n"
                                                  "Icon=velmora\n"
                                                  "Terminal=false\n"
                                                  "X-GNOME-Autostart-enabled=true\n"));
        QCOMPARE(platform::autostartEntryPath(), entryPath());
        QVERIFY(platform::autostartEnabled());

        // Written again, the entry names the path given last.
        platform::setAutostart(true, QStringLiteral("/usr/bin/velmora"));
        bool ok = false;
        QCOMPARE(execArguments(readAll(entryPath()), &ok),
                 (QStringList{QStringLiteral("/usr/bin/velmora"), QStringLiteral("--hidden")}));
        QVERIFY(ok);

        test::LogCollector log;
        platform::setAutostart(false, QStringLiteral("/usr/bin/velmora"));
        QVERIFY(!QFile::exists(entryPath()));
        platform::setAutostart(false, QStringLiteral("/usr/bin/velmora"));
        QCOMPARE(test::LogCollector::count(QString()), 0);
    }

    // Whatever the path holds, a launcher reading the entry starts that very path.
    void autostartPathReadsBack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("blank") << QStringLiteral("/home/anna/My Apps/Velmora.AppImage");
        QTest::newRow("double quote") << QStringLiteral("/opt/the \"best\" player/velmora");
        QTest::newRow("dollar") << QStringLiteral("/opt/$HOME/velmora");
        QTest::newRow("backtick") << QStringLiteral("/opt/`id`/velmora");
        QTest::newRow("backslash") << QStringLiteral("/opt/back\\slash/velmora");
        QTest::newRow("two backslashes") << QStringLiteral("/opt/a\\\\b/velmora");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/velmora %f");
        QTest::newRow("all at once") << QStringLiteral("/tmp/a b\"c$d`e\\f%g/h i\\\"");
        QTest::newRow("greek") << QStringLiteral("/home/άννα/Εφαρμογές/velmora");
    }
    void autostartPathReadsBack()
    {
        QFETCH(QString, path);
        platform::setAutostart(true, path);
        bool ok = false;
        QCOMPARE(execArguments(readAll(entryPath()), &ok), (QStringList{path, QStringLiteral("--hidden")}));
        QVERIFY(ok);
    }

    // A path no entry can carry, a folder that cannot be made and a file that cannot be written:
    // one warning each, no entry, and the caller runs on.
    void autostartFailures_data()
    {
        QTest::addColumn<QString>("block"); // what stands in the way
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("warning");
        QTest::newRow("line feed in the path") << QString() << QStringLiteral("/opt/a\nExec=/bin/evil")
                                               << QStringLiteral("[autostart] η διαδρομή του προγράμματος έχει χαρακτήρα ελέγχου");
        QTest::newRow("tab in the path") << QString() << QStringLiteral("/opt/a\tb")
                                         << QStringLiteral("[autostart] η διαδρομή του προγράμματος έχει χαρακτήρα ελέγχου");
        QTest::newRow("autostart is a file") << QStringLiteral("file") << QStringLiteral("/usr/bin/velmora")
                                             << QStringLiteral("[autostart] δεν φτιάχνεται ο φάκελος %1/autostart — το "
                                                               "Velmora ΔΕΝ θα ξεκινά μόνο του");
        QTest::newRow("the entry is a folder") << QStringLiteral("folder") << QStringLiteral("/usr/bin/velmora")
                                               << QStringLiteral("[autostart] δεν γράφεται το %1/autostart/velmora.desktop (");
    }
    void autostartFailures()
    {
        QFETCH(QString, block);
        QFETCH(QString, path);
        QFETCH(QString, warning);
        QTemporaryDir config;
        QVERIFY(config.isValid());
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        if (block == QStringLiteral("file")) {
            QFile file(config.filePath(QStringLiteral("autostart")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (block == QStringLiteral("folder")) {
            QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("autostart/velmora.desktop"))));
        }
        test::LogCollector log;
        platform::setAutostart(true, path);
        qputenv("XDG_CONFIG_HOME", saved);
        const QStringList lines = test::LogCollector::lines(QStringLiteral("[autostart]"));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.constFirst().contains(warning.arg(config.path())), qPrintable(lines.constFirst()));
        QVERIFY(!QFileInfo(config.filePath(QStringLiteral("autostart/velmora.desktop"))).isFile());
    }

    // Every argument reaches the new program as it was given, none of them read by the shell.
    void restartArguments()
    {
        const QString out = m_scratch.filePath(QStringLiteral("arguments"));
        const QString ran = m_scratch.filePath(QStringLiteral("ran"));
        const QStringList arguments{QStringLiteral("two words"), QStringLiteral("quote\"d"), QStringLiteral("it's"),
                                    QStringLiteral("$(touch ") + ran + QStringLiteral(")"), QStringLiteral("`touch ") + ran + QStringLiteral("`"),
                                    QStringLiteral("*"), QString(), QStringLiteral("back\\slash"), QStringLiteral("$1"),
                                    QStringLiteral("--hidden")};
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted(10000));
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished(10000));
        QVERIFY(platform::startRestartHelper(pid, recorder(out), arguments));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
        QCOMPARE(recorded(out), arguments);
        QVERIFY(!QFile::exists(ran));
    }

    // The new program starts only once the old one has gone. The pid of a process that ended is
    // not a process any more, so that start is at once.
    void restartWaitsForTheProgram()
    {
        const QString out = m_scratch.filePath(QStringLiteral("waited"));
        QProcess program;
        program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(program.waitForStarted(10000));
        QVERIFY(platform::startRestartHelper(program.processId(), recorder(out), {QStringLiteral("again")}));
        // Several of the script's tests pass while the program still runs.
        QTest::qWait(1500);
        QVERIFY(!QFile::exists(out));
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
        QCOMPARE(recorded(out), QStringList{QStringLiteral("again")});
    }

    // The inhibitor's descriptor stays behind when the restart script starts: giving it back
    // ends the inhibitor while the script still waits, so the new program never inherits it.
    void restartCarriesNoInhibitor()
    {
        test::MockService service(*m_system, QStringLiteral("logind"), logind);
        QVERIFY(service.isValid());
        QVERIFY(platform::setSleepInhibitor(true));
        QProcess program;
        program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(program.waitForStarted(10000));
        const QString out = m_scratch.filePath(QStringLiteral("inherited"));
        QVERIFY(platform::startRestartHelper(program.processId(), recorder(out), {}));
        QVERIFY(!platform::setSleepInhibitor(false));
        QTRY_VERIFY_WITH_TIMEOUT(test::logindInhibitors(m_system->address()).isEmpty(), 10000);
        QVERIFY(!QFile::exists(out));
        program.kill();
        QVERIFY(program.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 20000);
    }
};

VELMORA_TEST_MAIN(TestSessionServices)
#include "tst_sessionservices.moc"
