// The home network of the mapper's tests: two network namespaces joined by a veth pair, the
// router's side 10.77.0.1 (the default gateway) and 10.77.0.2 (another machine's address, on the
// same stand-in), the computer's side 10.77.0.10 with its default route via 10.77.0.1. The whole
// test process moves into the computer's side before any thread exists, so every socket and
// every look at the route table is made there. The router is the tests' own IGD stand-in.
#pragma once
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

namespace velmora::test {

class HomeNetwork
{
public:
    static constexpr const char *gateway = "10.77.0.1";
    static constexpr const char *otherHost = "10.77.0.2";
    static constexpr const char *computer = "10.77.0.10";

    // Before QCoreApplication: threads made later inherit the namespace, earlier ones would not.
    HomeNetwork()
    {
        const std::string tag = std::to_string(getpid());
        m_router = "velm-upnp-r-" + tag;
        m_home = "velm-upnp-h-" + tag;
        const bool made = ip({"netns", "add", m_router}) && ip({"netns", "add", m_home})
                          && ip({"-n", m_home, "link", "add", "vh", "type", "veth", "peer", "name", "vr", "netns", m_router})
                          && ip({"-n", m_router, "addr", "add", "10.77.0.1/24", "dev", "vr"})
                          && ip({"-n", m_router, "addr", "add", "10.77.0.2/24", "dev", "vr"})
                          && ip({"-n", m_home, "addr", "add", "10.77.0.10/24", "dev", "vh"})
                          && ip({"-n", m_router, "link", "set", "vr", "up"}) && ip({"-n", m_home, "link", "set", "vh", "up"})
                          && ip({"-n", m_router, "link", "set", "lo", "up"}) && ip({"-n", m_home, "link", "set", "lo", "up"})
                          && ip({"-n", m_home, "route", "add", "default", "via", "10.77.0.1"});
        if (!made) {
            m_why = "network namespaces cannot be made here (ip netns needs root and a kernel that allows them)";
            return;
        }
        const int fd = open(("/var/run/netns/" + m_home).c_str(), O_RDONLY | O_CLOEXEC);
        m_entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
        if (!m_entered)
            m_why = "the computer's network namespace could not be entered";
    }
    ~HomeNetwork()
    {
        // The namespaces go with their last process; the names go now.
        if (!m_router.empty()) {
            ip({"netns", "del", m_home});
            ip({"netns", "del", m_router});
        }
    }
    bool isReady() const { return m_entered; }
    QByteArray whyNot() const { return QByteArray::fromStdString(m_why); }
    QString routerNamespace() const { return QString::fromStdString(m_router); }

private:
    // posix_spawn, not QProcess: this runs before the application exists.
    static bool ip(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "ip");
        std::vector<char *> argv;
        for (std::string &a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, "ip", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        int status = 0;
        return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::string m_router, m_home, m_why;
    bool m_entered = false;
};

// One run of tests/support/igdstandin.py in the router's namespace, and what it wrote.
class IgdRun
{
public:
    IgdRun() { QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(); }); }
    ~IgdRun() { stop(); }

    bool start(const QString &routerNamespace, const QStringList &options)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("ip"),
                        QStringList{QStringLiteral("netns"), QStringLiteral("exec"), routerNamespace,
                                    QStringLiteral("/usr/bin/python3"),
                                    QStringLiteral(VELMORA_TEST_SCRIPTS "/igdstandin.py"), QStringLiteral("--answer-from"),
                                    QString::fromLatin1(HomeNetwork::gateway), QStringLiteral("--join"),
                                    QString::fromLatin1(HomeNetwork::gateway), QStringLiteral("--foreign-host"),
                                    QString::fromLatin1(HomeNetwork::otherHost)}
                            + options);
        return QTest::qWaitFor([this] { return port() > 0 || m_process.state() == QProcess::NotRunning; }, 10000)
               && port() > 0;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    int port() const { return events(QStringLiteral("ready")).value(0).value(QLatin1String("port")).toInt(); }

    QList<QJsonObject> events(const QString &kind) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : m_events)
            if (e.value(QLatin1String("event")).toString() == kind)
                found << e;
        return found;
    }
    QList<QJsonObject> soap(const QString &action) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : events(QStringLiteral("soap")))
            if (e.value(QLatin1String("action")).toString() == action)
                found << e;
        return found;
    }
    QList<QJsonObject> gets(const QString &path) const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &e : events(QStringLiteral("get")))
            if (e.value(QLatin1String("path")).toString() == path)
                found << e;
        return found;
    }
    // Every request the stand-in received before this call is in events() when it returns true:
    // it writes each line before it answers, and this waits for its answer to a request of its own.
    bool sync()
    {
        const qsizetype before = events(QStringLiteral("mark")).size();
        QTcpSocket socket;
        socket.connectToHost(QString::fromLatin1(HomeNetwork::gateway), quint16(port()));
        if (!socket.waitForConnected(5000))
            return false;
        socket.write("GET /mark HTTP/1.0\r\n\r\n");
        socket.waitForBytesWritten(5000);
        return QTest::qWaitFor([&] { return events(QStringLiteral("mark")).size() > before; }, 10000);
    }

private:
    void take()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject event = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (!event.isEmpty())
                m_events << event;
        }
    }
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
};

} // namespace velmora::test
