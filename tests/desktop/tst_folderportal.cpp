// The desktop's folder chooser through the portal, on a session bus of the test's own with a
// stand-in portal that records what it is asked and answers as each case plans: the answers'
// table, the request as sent, a request replaced by a newer one while its answers are still on
// the way, answers that come twice or in the wrong order, no portal, a portal the bus starts, and
// the parent window on a real X display and under a Wayland compositor.
#include "desktop/folderportal.h"
#include "logcollector.h"
#include "portalbus.h"
#include "portalstandin.h"
#include "testmain.h"
#include "virtualdisplay.h"
#include "xdg-foreign-unstable-v2-client-protocol.h"

#include <QtCore/QDir>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>
#include <QtTest/QSignalSpy>

#include <cstring>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <wayland-client.h>

using velmora::FolderPortal;
using velmora::test::LogCollector;
using velmora::test::PortalBus;
using velmora::test::PortalStandIn;

namespace {

const QString title = QStringLiteral("Where is your music?");
const QString failedLine = QStringLiteral("[folders] ο διάλογος του συστήματος δεν ξεκίνησε:");

// The three signals of one FolderPortal, counted together.
struct Outcomes
{
    explicit Outcomes(FolderPortal &p)
        : picked(&p, &FolderPortal::picked)
        , cancelled(&p, &FolderPortal::cancelled)
        , unavailable(&p, &FolderPortal::unavailable)
    {
    }
    int total() const { return int(picked.size() + cancelled.size() + unavailable.size()); }
    // Waits for the first signal of any kind.
    bool wait()
    {
        return QTest::qWaitFor([this] { return total() > 0; }, 10000);
    }
    QSignalSpy picked;
    QSignalSpy cancelled;
    QSignalSpy unavailable;
};

// Everything the portal sent so far has reached the FolderPortal and been handled: the portal's
// messages arrive in order, so once its answer to a ping is here, so is everything before it.
bool settle()
{
    if (!PortalStandIn::ping())
        return false;
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    return true;
}

QString json(const QString &single)
{
    QString s = single;
    s.replace(QLatin1Char('\''), QLatin1Char('"'));
    return s;
}

// What a child run under a display of the test's own printed, by the name before each value.
struct WindowChild
{
    QProcess process;
    QMap<QString, QString> said;
    bool says(const QString &name) const { return said.value(name) == QLatin1String("true"); }
};

// Starts this test program again as a child that shows a real window on the platform of env and
// asks the portal with it (see windowChildMain); waits until it has asked without a window too.
bool startWindowChild(WindowChild &child, const QProcessEnvironment &env)
{
    child.process.setProcessEnvironment(env);
    child.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window-child")});
    QByteArray out;
    QDeadlineTimer deadline(30000);
    while (!out.contains("asked-without ") && !deadline.hasExpired() && child.process.state() != QProcess::NotRunning) {
        child.process.waitForReadyRead(200);
        out += child.process.readAllStandardOutput();
    }
    out += child.process.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        const int blank = line.indexOf(' ');
        if (blank > 0)
            child.said.insert(QString::fromUtf8(line.left(blank)), QString::fromUtf8(line.mid(blank + 1).trimmed()));
    }
    return out.contains("asked-without ");
}

void endWindowChild(WindowChild &child)
{
    if (child.process.state() == QProcess::NotRunning)
        return;
    child.process.write("done\n");
    if (!child.process.waitForFinished(10000)) {
        child.process.kill();
        child.process.waitForFinished(2000);
    }
}

// Another client of the compositor, which takes up a handle this process exported: the
// compositor tells it when the export is revoked.
class Importer
{
public:
    Importer()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            return;
        m_registry = wl_display_get_registry(m_display);
        wl_registry_add_listener(m_registry, &registryListener, this);
        wl_display_roundtrip(m_display);
    }
    ~Importer()
    {
        if (m_imported)
            zxdg_imported_v2_destroy(m_imported);
        if (m_importer)
            zxdg_importer_v2_destroy(m_importer);
        if (m_registry)
            wl_registry_destroy(m_registry);
        if (m_display)
            wl_display_disconnect(m_display);
    }
    bool isValid() const { return m_importer; }
    // Takes up the handle; true while the compositor knows it.
    bool import(const QString &handle)
    {
        if (m_imported)
            zxdg_imported_v2_destroy(m_imported);
        m_destroyed = false;
        m_imported = zxdg_importer_v2_import_toplevel(m_importer, handle.toLatin1().constData());
        zxdg_imported_v2_add_listener(m_imported, &importedListener, this);
        return wl_display_roundtrip(m_display) >= 0 && !m_destroyed;
    }
    // Whether the compositor says the handle is gone. The revocation comes from this process's
    // other connection, which nothing here flushes: it must have gone out by itself.
    bool revoked()
    {
        QDeadlineTimer deadline(5000);
        while (wl_display_roundtrip(m_display) >= 0 && !m_destroyed && !deadline.hasExpired())
            QThread::msleep(10);
        return m_destroyed;
    }

private:
    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
    {
        auto *self = static_cast<Importer *>(data);
        if (!self->m_importer && std::strcmp(interface, zxdg_importer_v2_interface.name) == 0)
            self->m_importer = static_cast<zxdg_importer_v2 *>(wl_registry_bind(registry, name, &zxdg_importer_v2_interface, 1));
    }
    static void onGlobalRemove(void *, wl_registry *, uint32_t) {}
    static void onDestroyed(void *data, zxdg_imported_v2 *) { static_cast<Importer *>(data)->m_destroyed = true; }
    static constexpr wl_registry_listener registryListener{onGlobal, onGlobalRemove};
    static constexpr zxdg_imported_v2_listener importedListener{onDestroyed};

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    zxdg_importer_v2 *m_importer = nullptr;
    zxdg_imported_v2 *m_imported = nullptr;
    bool m_destroyed = false;
};

void say(const char *name, const QString &value)
{
    std::cout << name << ' ' << value.toStdString() << std::endl;
}

void say(const char *name, bool value)
{
    say(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

// The parent window string the portal received last.
QString lastParent()
{
    const QJsonArray calls = PortalStandIn::calls(QStringLiteral("OpenFile"));
    return calls.isEmpty() ? QStringLiteral("(none)") : calls.last()[QStringLiteral("parent")].toString();
}

// The child's side: a real window on the platform of its environment and an ask with it. Where
// that exported a Wayland handle: another client takes the handle up, the window hides (the
// export goes), shows and asks again (a fresh handle), and the event loop ends (the export goes).
// Then an ask without a window, and the window stays until the parent has looked.
int windowChildMain(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QWindow window;
    window.resize(320, 240);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window, 20000)) {
        say("not-exposed", true);
        return 1;
    }
    FolderPortal portal;
    say("id", QString::number(window.winId(), 16));
    say("asked-window", portal.ask(title, &window));
    const QString first = lastParent();
    say("parent", first);
    if (first.startsWith(QLatin1String("wayland:"))) {
        Importer other;
        say("export-valid", other.isValid() && other.import(first.mid(8)));
        window.hide();
        say("revoked-on-hide", other.revoked());
        window.show();
        say("shown-again", QTest::qWaitForWindowExposed(&window, 20000));
        say("asked-again", portal.ask(title, &window));
        const QString second = lastParent();
        say("fresh-handle", second.startsWith(QLatin1String("wayland:")) && second != first);
        say("second-valid", other.import(second.mid(8)));
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
        app.exec();
        say("revoked-on-quit", other.revoked());
    }
    say("asked-without", portal.ask(title, nullptr));
    std::string line;
    std::getline(std::cin, line);
    return 0;
}

} // namespace

class TestFolderPortal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PortalBus> bus;
    std::unique_ptr<LogCollector> log;

private slots:
    void initTestCase()
    {
        bus = std::make_unique<PortalBus>();
        QVERIFY2(!bus->address().isEmpty(), "dbus-daemon must start for this test");
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        log = std::make_unique<LogCollector>();
    }

    void cleanupTestCase()
    {
        log.reset();
        bus.reset();
    }

    void init() { LogCollector::clear(); }

    // Each way the portal can answer, and the one signal it gives; after it the request is over.
    void answers_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("waitForReturnedPath");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("path");

        QTest::newRow("0 with a local folder") << json("[{'code':0,'uris':['file:///srv/music']}]") << false << "picked"
                                               << "/srv/music";
        QTest::newRow("0 with an encoded blank") << json("[{'code':0,'uris':['file:///srv/my%20music']}]") << false
                                                 << "picked" << "/srv/my music";
        QTest::newRow("0, only the first of two counts") << json("[{'code':0,'uris':['file:///a','file:///b']}]") << false
                                                         << "picked" << "/a";
        QTest::newRow("0 without uris") << json("[{'code':0}]") << false << "cancelled" << "";
        QTest::newRow("0 with an empty list") << json("[{'code':0,'uris':[]}]") << false << "cancelled" << "";
        QTest::newRow("0 with a network place") << json("[{'code':0,'uris':['smb://nas/music']}]") << false << "cancelled"
                                                << "";
        QTest::newRow("0, a network place first") << json("[{'code':0,'uris':['smb://nas/music','file:///srv/music']}]")
                                                  << false << "cancelled" << "";
        QTest::newRow("1 cancelled by the listener") << json("[{'code':1}]") << false << "cancelled" << "";
        QTest::newRow("3, another code") << json("[{'code':3,'uris':['file:///srv/music']}]") << false << "cancelled" << "";
        QTest::newRow("2 ended some other way") << json("[{'code':2}]") << false << "unavailable" << "";
        QTest::newRow("the call fails") << json("[{'error':'no chooser here'}]") << false << "unavailable" << "";
        QTest::newRow("answer at the path the portal named")
            << json("[{'path':'other','hold':'response','code':0,'uris':['file:///srv/music']}]") << true << "picked"
            << "/srv/music";
        QTest::newRow("answer at the predicted path though another was named")
            << json("[{'path':'other','responses':['predicted'],'hold':'response','code':2}]") << true << "unavailable" << "";
    }

    void answers()
    {
        QFETCH(QString, plan);
        QFETCH(bool, waitForReturnedPath);
        QFETCH(QString, outcome);
        QFETCH(QString, path);
        PortalStandIn portal(plan);
        QVERIFY(portal.isReady());
        FolderPortal p;
        Outcomes seen(p);
        QVERIFY(p.ask(title));
        QVERIFY(p.pending());
        if (waitForReturnedPath) {
            QTRY_VERIFY(!p.returnedPath().isEmpty());
            QCOMPARE(p.returnedPath(), PortalStandIn::calls(QStringLiteral("OpenFile")).at(0)[QStringLiteral("replied")].toString());
            QVERIFY(PortalStandIn::release());
        }
        QVERIFY(seen.wait());
        QVERIFY(settle());
        QCOMPARE(seen.total(), 1);
        QCOMPARE(seen.picked.size(), outcome == QLatin1String("picked") ? 1 : 0);
        QCOMPARE(seen.cancelled.size(), outcome == QLatin1String("cancelled") ? 1 : 0);
        QCOMPARE(seen.unavailable.size(), outcome == QLatin1String("unavailable") ? 1 : 0);
        if (!path.isEmpty())
            QCOMPARE(seen.picked.at(0).at(0).toString(), path);
        QVERIFY(!p.pending());
        QVERIFY(p.requestPath().isEmpty());
        QVERIFY(p.returnedPath().isEmpty());
        const bool failed = plan.contains(QLatin1String("error"));
        QCOMPARE(LogCollector::count(failedLine + QStringLiteral(" \"no chooser here\"")), failed ? 1 : 0);
        QCOMPARE(LogCollector::count(QStringLiteral("[folders]")), failed ? 1 : 0);
        // Nothing is closed when the portal ended the request itself.
        QCOMPARE(PortalStandIn::calls(QStringLiteral("Close")).size(), 0);
    }

    // What the portal receives: no window, the title, exactly the three options, and a token whose
    // request path the FolderPortal predicted.
    void requestAsSent()
    {
        PortalStandIn portal(json("[{'responses':[]}]"));
        QVERIFY(portal.isReady());
        FolderPortal p;
        QVERIFY(p.ask(title, nullptr));
        QTRY_COMPARE(PortalStandIn::calls(QStringLiteral("OpenFile")).size(), 1);
        const QJsonObject call = PortalStandIn::calls(QStringLiteral("OpenFile")).at(0).toObject();
        QCOMPARE(call[QStringLiteral("parent")].toString(), QString());
        QCOMPARE(call[QStringLiteral("title")].toString(), title);
        const QJsonObject options = call[QStringLiteral("options")].toObject();
        QCOMPARE(options.keys(), (QStringList{QStringLiteral("directory"), QStringLiteral("handle_token"), QStringLiteral("modal")}));
        QCOMPARE(options[QStringLiteral("directory")].toArray(), (QJsonArray{QStringLiteral("b"), true}));
        QCOMPARE(options[QStringLiteral("modal")].toArray(), (QJsonArray{QStringLiteral("b"), true}));
        QCOMPARE(options[QStringLiteral("handle_token")].toArray().at(0).toString(), QStringLiteral("s"));
        const QString token = options[QStringLiteral("handle_token")].toArray().at(1).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^velmora_[0-9a-f]{1,8}$")).match(token).hasMatch(), qPrintable(token));
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString expected = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        QCOMPARE(p.requestPath(), expected);
        QCOMPARE(call[QStringLiteral("predicted")].toString(), expected);
        QVERIFY(p.pending());
    }

    // A new ask while the first request waits: the first is closed at its path and never signals,
    // even when its reply and its answer come after the second request's answer.
    void supersededRequestStaysSilent_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<bool>("firstNamesOtherPath");
        QTest::newRow("late reply, late answer 2") << json("{'hold':'reply','code':2}") << false;
        QTest::newRow("late failing call") << json("{'hold':'reply','error':'no chooser here'}") << false;
        QTest::newRow("late reply naming another path")
            << json("{'hold':'reply','path':'other','code':0,'uris':['file:///srv/first']}") << false;
        QTest::newRow("reply at once, late answer") << json("{'hold':'response','code':0,'uris':['file:///srv/first']}")
                                                    << false;
        QTest::newRow("late answer at the path the portal named")
            << json("{'hold':'response','path':'other','code':1}") << true;
        QTest::newRow("a portal that never answers") << json("{'responses':[]}") << false;
    }

    void supersededRequestStaysSilent()
    {
        QFETCH(QString, first);
        QFETCH(bool, firstNamesOtherPath);
        PortalStandIn portal(QStringLiteral("[%1, {'code':0,'uris':['file:///srv/second']}]").arg(first).replace(QLatin1Char('\''), QLatin1Char('"')));
        QVERIFY(portal.isReady());
        FolderPortal p;
        Outcomes seen(p);
        QVERIFY(p.ask(title));
        const QString firstPath = p.requestPath();
        QTRY_COMPARE(PortalStandIn::calls(QStringLiteral("OpenFile")).size(), 1);
        if (firstNamesOtherPath)
            QTRY_VERIFY(!p.returnedPath().isEmpty());
        QVERIFY(p.ask(title));
        QVERIFY(p.requestPath() != firstPath);
        QVERIFY(seen.wait());
        QCOMPARE(seen.picked.size(), 1);
        QCOMPARE(seen.picked.at(0).at(0).toString(), QStringLiteral("/srv/second"));

        // Only the path the first request predicted is closed.
        const QJsonArray closes = PortalStandIn::calls(QStringLiteral("Close"));
        QCOMPARE(closes.size(), 1);
        QCOMPARE(closes.at(0)[QStringLiteral("path")].toString(), firstPath);

        // What the first request held back arrives now, after the second's answer.
        QVERIFY(PortalStandIn::release());
        QVERIFY(settle());
        QCOMPARE(seen.total(), 1);
        QCOMPARE(LogCollector::count(QStringLiteral("[folders]")), 0);
        QVERIFY(!p.pending());
        QVERIFY(p.returnedPath().isEmpty());
    }

    // One request answered twice gives one signal: at one path twice, or at both of its paths.
    void answeredTwice_data()
    {
        QTest::addColumn<QString>("plan");
        QTest::addColumn<bool>("namesOtherPath");
        QTest::newRow("twice at the predicted path")
            << json("[{'responses':['predicted','predicted'],'code':0,'uris':['file:///srv/music']}]") << false;
        QTest::newRow("at both paths")
            << json("[{'path':'other','responses':['predicted','other'],'hold':'response','code':0,'uris':['file:///srv/music']}]")
            << true;
        QTest::newRow("the answer before the reply that names another path")
            << json("[{'path':'other','responses':['predicted'],'responseFirst':true,'code':0,'uris':['file:///srv/music']}]")
            << false;
    }

    void answeredTwice()
    {
        QFETCH(QString, plan);
        QFETCH(bool, namesOtherPath);
        PortalStandIn portal(plan);
        QVERIFY(portal.isReady());
        FolderPortal p;
        Outcomes seen(p);
        QVERIFY(p.ask(title));
        if (namesOtherPath) {
            QTRY_VERIFY(!p.returnedPath().isEmpty());
            QVERIFY(PortalStandIn::release());
        }
        QVERIFY(seen.wait());
        QVERIFY(settle());
        QCOMPARE(seen.total(), 1);
        QCOMPARE(seen.picked.size(), 1);
        // A reply that comes after the answer starts nothing again.
        QVERIFY(!p.pending());
        QVERIFY(p.returnedPath().isEmpty());
    }

    // Without a portal that runs or that the bus can start, the answer is false at once: nothing
    // is sent, nothing logged, no signal follows.
    void noPortalAnswersFalse()
    {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")));
        FolderPortal p;
        Outcomes seen(p);
        QVERIFY(!p.ask(title, nullptr));
        QVERIFY(!p.pending());
        QVERIFY(p.requestPath().isEmpty());
        QTest::qWait(200);
        QCOMPARE(seen.total(), 0);
        QCOMPARE(LogCollector::count(QString()), 0);
    }

    // A portal that does not run but has a service file: the request itself starts it.
    void activatablePortalIsStarted()
    {
        QVERIFY(bus->makeActivatable(json("[{'code':0,'uris':['file:///srv/started']}]")));
        FolderPortal p;
        Outcomes seen(p);
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(p.ask(title));
        QVERIFY(seen.wait());
        QCOMPARE(seen.picked.size(), 1);
        QCOMPARE(seen.picked.at(0).at(0).toString(), QStringLiteral("/srv/started"));
        QCOMPARE(PortalStandIn::calls(QStringLiteral("OpenFile")).size(), 1);
        QVERIFY(PortalStandIn::quit());
        QVERIFY(bus->removeActivatable());
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")));
    }

    // On a real X display the portal is told the window's id, and the id is the real window's.
    void parentIsTheRealX11Window()
    {
        velmora::test::VirtualDisplay display;
        if (display.name().isEmpty())
            QSKIP("Xvfb did not start");
        PortalStandIn portal(json("[{'responses':[]}]"));
        QVERIFY(portal.isReady());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        WindowChild child;
        const auto endChild = qScopeGuard([&child] { endWindowChild(child); });
        QVERIFY(startWindowChild(child, env));
        QVERIFY(child.says(QStringLiteral("asked-window")));
        QVERIFY(child.says(QStringLiteral("asked-without")));
        const QString id = child.said.value(QStringLiteral("id"));
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(id).hasMatch());
        // xwd can picture only a window the X server has under that id.
        const int xwd = QProcess::execute(QStringLiteral("xwd"), {QStringLiteral("-display"), display.name(), QStringLiteral("-id"),
                                                                  QStringLiteral("0x") + id, QStringLiteral("-silent"),
                                                                  QStringLiteral("-out"), QStringLiteral("/dev/null")});
        QCOMPARE(xwd, 0);
        QTRY_COMPARE(PortalStandIn::calls(QStringLiteral("OpenFile")).size(), 2);
        const QJsonArray calls = PortalStandIn::calls(QStringLiteral("OpenFile"));
        QCOMPARE(calls.at(0)[QStringLiteral("parent")].toString(), QStringLiteral("x11:") + id);
        QCOMPARE(calls.at(1)[QStringLiteral("parent")].toString(), QString());
        endWindowChild(child);
        QCOMPARE(child.process.exitCode(), 0);
    }

    // Under a Wayland compositor: without the xdg-foreign exporter (weston) the parent is empty and
    // the chooser is asked for all the same; with it (sway) the parent is an exported handle that
    // another client can take up, revoked when the window hides and when the program quits, and
    // a new request gets a fresh one.
    void waylandParent_data()
    {
        QTest::addColumn<QString>("compositor");
        QTest::addColumn<bool>("exports");
        QTest::newRow("weston, no exporter") << "weston" << false;
        QTest::newRow("sway, with the exporter") << "sway" << true;
    }

    void waylandParent()
    {
        QFETCH(QString, compositor);
        QFETCH(bool, exports);
        const QString program = QStandardPaths::findExecutable(compositor);
        if (program.isEmpty())
            QSKIP(qPrintable(compositor + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)")));
        // sway refuses to run as root: it runs as nobody, in a folder of its own under /tmp.
        QTemporaryDir runtime(QStringLiteral("/tmp/velmora-wayland-XXXXXX"));
        QTemporaryDir childRuntime;
        QVERIFY(runtime.isValid() && childRuntime.isValid());
        QProcess server;
        QProcessEnvironment senv = QProcessEnvironment::systemEnvironment();
        senv.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        senv.insert(QStringLiteral("HOME"), runtime.path());
        senv.remove(QStringLiteral("WAYLAND_DISPLAY"));
        senv.remove(QStringLiteral("DISPLAY"));
        if (compositor == QLatin1String("weston")) {
            server.setProgram(program);
            server.setArguments({QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
                                 QStringLiteral("--socket=wayland-velmora"), QStringLiteral("--idle-time=0"), QStringLiteral("--no-config")});
        } else {
            if (::geteuid() == 0 && ::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534) != 0)
                QSKIP("the compositor's folder cannot be given to nobody");
            QFile config(runtime.filePath(QStringLiteral("sway.conf")));
            QVERIFY(config.open(QIODevice::WriteOnly));
            config.close();
            config.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther | QFileDevice::ReadGroup);
            senv.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
            senv.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
            senv.insert(QStringLiteral("WLR_HEADLESS_OUTPUTS"), QStringLiteral("1"));
            senv.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
            QStringList arguments{QStringLiteral("-c"), config.fileName()};
            if (::geteuid() == 0) {
                server.setProgram(QStringLiteral("setpriv"));
                arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                        program} + arguments;
            } else {
                server.setProgram(program);
            }
            server.setArguments(arguments);
        }
        server.setProcessEnvironment(senv);
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start();
        const auto endServer = qScopeGuard([&server] {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill();
            server.waitForFinished(2000);
        });
        QVERIFY(server.waitForStarted(10000));
        QString socket;
        const bool ended = QTest::qWaitFor([&] {
            const QStringList found = QDir(runtime.path()).entryList({QStringLiteral("wayland-*")}, QDir::System | QDir::Files);
            for (const QString &f : found) {
                if (!f.endsWith(QLatin1String(".lock")))
                    socket = runtime.filePath(f);
            }
            return !socket.isEmpty() || server.state() == QProcess::NotRunning;
        }, 20000);
        QVERIFY2(ended && !socket.isEmpty(), qPrintable(compositor + QStringLiteral(" did not start: ") + QString::fromLocal8Bit(server.readAll())));

        PortalStandIn portal(json("[{'responses':[]}]"));
        QVERIFY(portal.isReady());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), childRuntime.path());
        env.remove(QStringLiteral("DISPLAY"));
        WindowChild child;
        const auto endChild = qScopeGuard([&child] { endWindowChild(child); });
        QVERIFY2(startWindowChild(child, env), qPrintable(QStringLiteral("the child's window did not show under ") + compositor));
        QVERIFY(child.says(QStringLiteral("asked-window")));
        QVERIFY(child.says(QStringLiteral("asked-without")));
        // The child's last question may still be on the bus when it says so.
        QTRY_COMPARE_WITH_TIMEOUT(PortalStandIn::calls(QStringLiteral("OpenFile")).size(), exports ? 3 : 2, 10000);
        const QJsonArray calls = PortalStandIn::calls(QStringLiteral("OpenFile"));
        QCOMPARE(calls.last()[QStringLiteral("parent")].toString(), QString());
        const QString parent = calls.at(0)[QStringLiteral("parent")].toString();
        if (!exports) {
            QCOMPARE(parent, QString());
        } else {
            QVERIFY2(parent.startsWith(QLatin1String("wayland:")) && parent.size() > 8, qPrintable(parent));
            for (const char *step : {"export-valid", "revoked-on-hide", "shown-again", "asked-again", "fresh-handle",
                                     "second-valid", "revoked-on-quit"})
                QVERIFY2(child.says(QString::fromLatin1(step)), step);
            QCOMPARE(calls.at(1)[QStringLiteral("parent")].toString().left(8), QStringLiteral("wayland:"));
        }
        endWindowChild(child);
        QCOMPARE(child.process.exitCode(), 0);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--window-child") == 0)
        return windowChildMain(argc, argv);
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    // The cases that need a display start one of their own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestFolderPortal tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_folderportal.moc"
