// The engine's own threads carry an alternate signal stack, so a crash on one of them (a stack
// overflow in a decoder, a fault inside a sound card's driver or a failing disk) is still recorded.
#include "audio/audioengine.h"
#include "audio/readahead.h"
#include "common/crashrecord.h"

#include "recordingsink.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using velmora::test::RecordingSink;

namespace {

// 1 when the calling thread has an alternate signal stack, else 0.
int altStackHere()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0)
        return 0;
    return !(current.ss_flags & SS_DISABLE) && current.ss_sp ? 1 : 0;
}

// Notes the alternate stack of the threads that call into the output.
class StackSink : public RecordingSink
{
public:
    std::thread::id testThread = std::this_thread::get_id();
    std::atomic<int> engineThread{-1};  // seen in the probe of the output at the engine's start
    std::atomic<int> listingThread{-1}; // seen in a listing that does not run on the test's thread

    velmora::DeviceCaps probe(const QString &device) override
    {
        engineThread.store(altStackHere());
        return RecordingSink::probe(device);
    }
    QList<velmora::OutputDevice> devices(const QString &current) override
    {
        if (std::this_thread::get_id() != testThread)
            listingThread.store(altStackHere());
        return RecordingSink::devices(current);
    }
};

// The signal handler's finding: 1 when it ran on an alternate stack, 0 when not, -1 before.
volatile sig_atomic_t handledOnAltStack = -1;
volatile sig_atomic_t handledBy = 0;

void noteStack(int)
{
    stack_t current{};
    sigaltstack(nullptr, &current);
    handledBy = sig_atomic_t(syscall(SYS_gettid));
    handledOnAltStack = (current.ss_flags & SS_ONSTACK) ? 1 : 0;
}

QSet<QString> taskIds()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return QSet<QString>(ids.begin(), ids.end());
}

// The state letter of one of this process's threads ("S" while it sleeps in a system call).
QByteArray taskState(const QString &tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray stat = f.readAll();
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QByteArray() : stat.mid(close + 2, 1);
}

// Sends the signal to one thread and waits for its handler; the handler's finding, or -1.
int signalThread(pid_t tid)
{
    handledOnAltStack = -1;
    handledBy = 0;
    if (syscall(SYS_tgkill, getpid(), tid, SIGUSR1) != 0)
        return -1;
    QElapsedTimer waited;
    waited.start();
    while (handledOnAltStack == -1 && waited.elapsed() < 5000)
        QThread::msleep(5);
    return handledBy == tid ? int(handledOnAltStack) : -1;
}

} // namespace

class TestEngineThreads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The crash recorder's handlers run on the alternate stack; this one does too.
        struct sigaction action{};
        action.sa_handler = noteStack;
        action.sa_flags = SA_ONSTACK | SA_RESTART;
        sigemptyset(&action.sa_mask);
        QCOMPARE(sigaction(SIGUSR1, &action, nullptr), 0);
    }

    void engineAndListingThreads()
    {
        auto owned = std::make_unique<StackSink>();
        StackSink *sink = owned.get();
        AudioEngine engine(std::move(owned));
        QTRY_VERIFY(sink->engineThread.load() != -1);
        QCOMPARE(sink->engineThread.load(), 1);

        QSignalSpy listed(&engine, &AudioEngine::devicesListed);
        engine.listDevicesLater();
        QTRY_COMPARE(listed.size(), 1);
        QCOMPARE(sink->listingThread.load(), 1);

        // A thread that did not ask for one has none, so the finding above is the engine's doing.
        // AddressSanitizer's runtime gives every thread a stack of its own, which the engine's
        // threads keep; there this comparison says nothing of the engine.
        int plain = -1;
        std::thread([&plain] { plain = altStackHere(); }).join();
#if !defined(__SANITIZE_ADDRESS__)
        QCOMPARE(plain, 0);
#endif
    }

    void readAheadFillingThread()
    {
        // The filling thread opens a pipe nobody writes to yet and sleeps in that open.
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("slow-disk"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QSet<QString> before = taskIds();
        std::unique_ptr<velmora::readahead::Reader> reader = velmora::readahead::open(fifo, {}, 0);
        QVERIFY(reader);
        QString filler;
        QTRY_VERIFY([&] {
            const QSet<QString> fresh = taskIds() - before;
            for (const QString &tid : fresh) {
                if (taskState(tid) == "S")
                    filler = tid;
            }
            return fresh.size() == 1 && !filler.isEmpty();
        }());
        QCOMPARE(signalThread(pid_t(filler.toInt())), 1);

        // The filling thread sees an empty file and the reader its end.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        QVERIFY(writer >= 0);
        ::close(writer);
        char byte = 0;
        QCOMPARE(reader->read(&byte, 1), 0);
        reader->close();

        // A sleeping thread without its own alternate stack handles the signal on its own stack.
        std::atomic<pid_t> plainTid{0};
        std::atomic<bool> release{false};
        std::thread plain([&] {
            // Sanitizer runtimes give every thread a small stack of their own: none here.
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            plainTid = pid_t(syscall(SYS_gettid));
            while (!release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        QTRY_VERIFY(plainTid.load() != 0);
        const int plainFinding = signalThread(plainTid.load());
        release = true;
        plain.join();
        QCOMPARE(plainFinding, 0);
    }
};

VELMORA_TEST_MAIN(TestEngineThreads)
#include "tst_enginethreads.moc"
