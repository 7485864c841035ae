// The local socket of the running program: a client's message is read as it arrives, so a client
// that connects and says nothing yet holds neither the window's thread nor a later message.
#include "app/startup/singleinstance.h"
#include "desktop/appservice.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <memory>
#include <thread>

using namespace velmora;

namespace {

class StandInWindow : public QObject
{
    Q_OBJECT

public:
    int raised = 0;
    // Counted outside the window too, where it can still be read once the window is gone.
    int *raisedOutside = nullptr;
    Q_INVOKABLE void bringBack()
    {
        ++raised;
        if (raisedOutside)
            ++*raisedOutside;
    }
};


// A client on a thread of its own that connects, waits until told, sends its message, and
// waits again until told to leave.
class SlowClient
{
public:
    SlowClient(const QString &name, const QByteArray &message)
        : m_thread([this, name, message] {
            QLocalSocket socket;
            socket.connectToServer(name);
            if (!socket.waitForConnected(10000))
                return;
            connected = true;
            while (!speak && !leave)
                std::this_thread::yield();
            if (speak && !message.isEmpty()) {
                socket.write(message);
                socket.waitForBytesWritten(10000);
                spoken = true;
            }
            while (!leave)
                std::this_thread::yield();
            socket.disconnectFromServer();
        })
    {
    }
    ~SlowClient()
    {
        leave = true;
        m_thread.join();
    }

    std::atomic<bool> connected{false};
    std::atomic<bool> speak{false};
    std::atomic<bool> spoken{false};
    std::atomic<bool> leave{false};

private:
    std::thread m_thread;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void messageReadAsItArrives_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("raisedAfterSpeaking");
        QTest::newRow("raise after a pause") << QByteArray("raise") << 1;
        QTest::newRow("raise with line feed after a pause") << QByteArray("raise\n") << 1;
        QTest::newRow("another word, known once it leaves") << QByteArray("hello") << 0;
        QTest::newRow("silent until it leaves") << QByteArray() << 0;
    }
    void messageReadAsItArrives()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, raisedAfterSpeaking);
        QLocalServer server;
        const QString name = m_dir.filePath(QStringLiteral("socket-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(server.listen(name));
        StandInWindow window;
        connectLocalSocket(server, &window, nullptr);
        QSignalSpy taken(&server, &QLocalServer::newConnection);

        SlowClient client(name, message);
        QTRY_VERIFY_WITH_TIMEOUT(client.connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 1, 10000);
        // Taken, and nothing said yet: the window is neither waited on nor raised for it.
        QCoreApplication::processEvents();
        QCOMPARE(window.raised, 0);

        client.speak = true;
        QTRY_VERIFY_WITH_TIMEOUT(client.spoken || message.isEmpty(), 10000);
        if (raisedAfterSpeaking > 0)
            QTRY_COMPARE_WITH_TIMEOUT(window.raised, raisedAfterSpeaking, 10000);
        else {
            QCoreApplication::processEvents();
            QCOMPARE(window.raised, 0);
        }

        // Leaving ends the message: what was not a whole word of ours raises the window once.
        client.leave = true;
        QTRY_COMPARE_WITH_TIMEOUT(window.raised, 1, 10000);
        QTest::qWait(50);
        QCOMPARE(window.raised, 1);
    }

    // As the program ends, the window and the service go before the server does: clients still
    // connected then, silent or leaving, or dropped with the server itself, act on nothing.
    void clientsOutliveTheWindow_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("leavesFirst");
        QTest::newRow("silent, dropped with the server") << QByteArray() << false;
        QTest::newRow("silent, leaves after the window") << QByteArray() << true;
        QTest::newRow("half a word, dropped with the server") << QByteArray("rai") << false;
        QTest::newRow("quit, after the service") << QByteArray("quit") << true;
    }
    void clientsOutliveTheWindow()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, leavesFirst);
        auto server = std::make_unique<QLocalServer>();
        const QString name = m_dir.filePath(QStringLiteral("late-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(server->listen(name));
        int raised = 0;
        auto window = std::make_unique<StandInWindow>();
        window->raisedOutside = &raised;
        auto service = std::make_unique<AppService>(false);
        connectLocalSocket(*server, window.get(), service.get());
        QSignalSpy taken(server.get(), &QLocalServer::newConnection);

        SlowClient client(name, message);
        QTRY_VERIFY_WITH_TIMEOUT(client.connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(taken.count(), 1, 10000);
        if (message == "quit") {
            client.speak = true;
            QTRY_VERIFY_WITH_TIMEOUT(client.spoken, 10000);
        }
        window.reset();
        service.reset();
        if (!message.isEmpty() && message != "quit") {
            client.speak = true;
            QTRY_VERIFY_WITH_TIMEOUT(client.spoken, 10000);
        }
        if (leavesFirst) {
            client.leave = true;
            QTest::qWait(100);
        }
        server.reset();
        QTest::qWait(50);
        QCOMPARE(raised, 0);
    }
};

VELMORA_TEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
