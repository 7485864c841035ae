// The crash record: real faults in child processes (this program run again with a case name),
// the rotation at the next start, the offering of the previous record and the alternate stacks.
#include "common/crashrecord.h"
#include "testfiles.h"
#include "testmain.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program. statusOfCase copies it to build
// the child's environment.
extern char **environ;

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, while Clang answers through __has_feature.
// That test sits in an #if of its own, because a preprocessor without __has_feature could not
// parse the call.
#define VELMORA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_TEST_ASAN 1
#endif
#endif
#ifndef VELMORA_TEST_ASAN
// The macro ends up defined in every build, as 1 or 0, so an ordinary if can read it.
#define VELMORA_TEST_ASAN 0
#endif

using namespace velmora;
using test::modeOf;
using test::readAll;
using test::writeFile;

namespace {

// ---- The child's side: each case installs the recorder and then fails as its name says. ----

int *volatile nothing = nullptr;
using Call = void (*)();
// These values are volatile so that the compiler has to load them at run time. Otherwise it could
// see the null call or the division by zero and drop or replace the fault.
volatile Call noFunction = nullptr;
volatile int zero = 0;
volatile int numerator = 7;

// Kept out of line so that the faulting read stays a function of its own in this program's module.
__attribute__((noinline)) int readThroughNull()
{
    return *nothing;
}

// The volatile read gives the recursion an exit that the compiler has to respect, so it cannot
// treat the function as one that never returns.
volatile int deepestDepth = -1; // never reached: the stack ends first

__attribute__((noinline)) int overflow(int depth)
{
    if (depth == deepestDepth)
        return 0;
    // Makes each level take more than 4 KiB, so an 8 MiB stack ends after fewer than 2048 calls.
    volatile char pad[4096];
    pad[0] = char(depth);
    // Used after the call, so the call cannot become a jump.
    return overflow(depth + 1) + pad[0];
}

// Each thread counts itself in and then spins until both have arrived. Spinning instead of
// sleeping keeps the two faults as close together as possible.
void faultAtOnce(std::atomic<int> *ready)
{
    ++*ready;
    while (ready->load() < 2) {
    }
    readThroughNull();
}

// Ends by a signal in the failing cases. Exit code 0 belongs to "install", 3 to a link that could
// not be made and 2 to an unknown name or a case that survived its fault, so tests that expect a
// signal fail on any of these.
int runCase(const char *name, const char *folder)
{
    // These crashes are deliberate, so the child asks for no core dumps.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The variable lets a test pass its own banner, as the one with 600 bytes does.
    const QByteArray banner = qEnvironmentVariableIsSet("CRASH_CASE_BANNER") ? qgetenv("CRASH_CASE_BANNER")
                                                                             : QByteArrayLiteral("Velmora test · crash case");
    // Runs ahead of every case, so the tidying of older records happens here too. The "install"
    // case stops right after it and thus stands for an ordinary next start.
    installCrashRecorder(QFile::decodeName(folder), banner);
    const QByteArray which(name);
    if (which == "install") {
        return 0;
    } else if (which == "null-read") {
        return readThroughNull();
    } else if (which == "null-call-worker") {
        std::thread([] {
            // Alternate signal stacks belong to a thread, so the worker has to ask for one itself.
            platform::ensureAltSignalStack();
            // The jump goes to address 0, where there is no code. That is why the test expects no
            // instruction block for this case.
            noFunction();
        }).join();
    } else if (which == "abort") {
        std::abort();
    } else if (which == "divide-by-zero") {
#if defined(__x86_64__) || defined(__i386__)
        // Integer division by zero traps on x86. Other processors may simply yield a value, so
        // there the signal is raised directly.
        return numerator / zero;
#else
        raise(SIGFPE);
#endif
    } else if (which == "illegal-instruction") {
#if defined(__x86_64__) || defined(__i386__)
        // On x86 this is an undefined instruction and ends in SIGILL. Elsewhere the trap may
        // arrive as another signal, hence the raise below.
        __builtin_trap();
#else
        raise(SIGILL);
#endif
    } else if (which == "overflow-worker") {
        std::thread([] {
            platform::ensureAltSignalStack();
            overflow(0);
        }).join();
    } else if (which == "overflow-worker-without-stack") {
        std::thread([] { overflow(0); }).join();
    } else if (which == "two-threads") {
        // The counter lives on this stack frame, which outlasts both threads: the joins block
        // until the signal ends the whole process.
        std::atomic<int> ready{0};
        std::thread a(faultAtOnce, &ready);
        std::thread b(faultAtOnce, &ready);
        a.join();
        b.join();
    } else if (which == "full-disk") {
        // Going past the file size limit raises SIGXFSZ, which by default would kill the child
        // with the wrong signal. When it is ignored, the write fails with an error, much as on a
        // full disk.
        signal(SIGXFSZ, SIG_IGN);
        // Set after the recorder is installed, so the limit of 120 bytes meets the record being
        // written and not the setup.
        rlimit small{120, 120};
        setrlimit(RLIMIT_FSIZE, &small);
        return readThroughNull();
    } else if (which == "link-planted") {
        // The link has to be planted after the install, because the install removes a leftover
        // work file of this name.
        const QByteArray work = QByteArray(folder) + "/crash.txt.tmp";
        if (symlink(qgetenv("CRASH_CASE_LINK_TARGET").constData(), work.constData()) != 0)
            return 3;
        return readThroughNull();
    }
    // Reached by an unknown name, or by a case whose fault did not end the process.
    return 2;
}

// ---- The test's side. ----

// Runs this program with a case, waits for it and returns its wait status, or -1 after 20 s.
int statusOfCase(const QString &name, const QString &folder, const QByteArrayList &extraEnvironment = {})
{
    // These byte arrays are named variables because argv holds bare pointers into them. They have
    // to live until the child is spawned.
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray caseName = name.toUtf8();
    const QByteArray caseFolder = QFile::encodeName(folder);
    // Four arguments, matching the argc check in main. The casts are there because posix_spawn
    // takes pointers to non-const char.
    char *argv[] = {const_cast<char *>(self.constData()), const_cast<char *>("--crash-case"),
                    const_cast<char *>(caseName.constData()), const_cast<char *>(caseFolder.constData()), nullptr};
    QByteArrayList environment;
    for (char **e = environ; *e; ++e)
        environment.append(QByteArray(*e));
    // A sanitizer's own handlers must not stand in the recorder's way.
    environment.append("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigfpe=0:handle_sigill=0:"
                       "use_sigaltstack=0:detect_leaks=0");
    environment += extraEnvironment;
    // Filled after the last append to the list. The pointers lead into its entries, so changing
    // the list from here on could leave them dangling.
    QList<char *> envp;
    for (QByteArray &entry : environment)
        envp.append(entry.data());
    envp.append(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.constData(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    // Polls every 10 ms, 2000 times at most. With WNOHANG, waitpid returns 0 while the child still
    // runs, so a match with pid means that it ended and status is filled in.
    for (int waited = 0; waited < 20000; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return status;
        usleep(10000);
    }
    // A child that hangs is killed and then waited for without a limit, so that it leaves no
    // zombie. A failed spawn also returns -1, so the caller cannot tell the two apart.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Sets a file's modification time to noon, daysBack days before today.
bool setDaysBack(const QString &path, int daysBack)
{
    // Noon is well away from both midnights, so the file falls on the intended local date whatever
    // the hour of the run.
    const QDateTime when(QDate::currentDate().addDays(-daysBack), QTime(12, 0));
    // The pair is access time and modification time. Both get the same value.
    timeval times[2] = {{time_t(when.toSecsSinceEpoch()), 0}, {time_t(when.toSecsSinceEpoch()), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// The file name of the module that holds the recorder: the record names it without symbols.
QString ownModuleName()
{
    // dladdr finds the loaded module that contains the function's address. That is the program
    // itself or a shared library, depending on how the recorder was linked.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&installCrashRecorder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).fileName();
}

// Accepts two spaces and then either a module name with a hex offset, optionally followed by a
// space and more text, or a bare hex address. "  x+0x1" matches; a module given with its folder
// does not, because slashes are excluded.
const QRegularExpression frameLine(QStringLiteral("^  (?:[^ /\\\\]+\\+0x[0-9a-f]+(?: \\S.*)?|0x[0-9a-f]+)$"));

// 1 when the calling thread has an alternate signal stack, with its size and area.
struct AltStackHere
{
    bool present = false;
    size_t size = 0;
    void *area = nullptr;
};
AltStackHere altStackHere()
{
    stack_t current{};
    // A thread without an alternate stack reports SS_DISABLE. That case and a failed query both
    // return the defaults, with present false.
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE))
        return {};
    return {true, current.ss_size, current.ss_sp};
}

// The type that a signal handler may write portably. -1 means that the handler has not run, so it
// cannot be mistaken for 0, a run on the normal stack.
volatile sig_atomic_t handledOnAltStack = -1;
void noteStack(int)
{
    stack_t current{};
    sigaltstack(nullptr, &current);
    // The kernel sets SS_ONSTACK in the answer while the caller is running on its alternate stack.
    handledOnAltStack = (current.ss_flags & SS_ONSTACK) ? 1 : 0;
}

} // namespace

class TestCrashRecord : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees files left
    // by another.
    void init();

    void recordOfARealFault_data();
    void recordOfARealFault();
    void overflowWithoutAltStackLeavesNoRecord();
    void twoThreadsLeaveOneRecord();
    void bannerIsCutAt510Bytes();
    void tooLongPathInstallsNothing();
    void fullDiskLeavesOnlyTheWorkFile();
    void plantedLinkIsNotWrittenThrough();

    void rotationAtStart();
    void previousKeptForSevenDays_data();
    void previousKeptForSevenDays();
    void leftoverWorkFileIsRemoved();

    void previousOfferedForTwoDays_data();
    void previousOfferedForTwoDays();
    void previousCutShortIsNotOffered();
    void previousReadUpTo64KiB();

    void altStackGivenOnce();
    void existingAltStackIsKept_data();
    void existingAltStackIsKept();

private:
    // init does not create this folder. Tests that plant files make it first; the others leave it
    // to the recorder in the child.
    QString logs() const { return m_dir->path() + QStringLiteral("/logs"); }
    QString record() const { return logs() + QStringLiteral("/crash.txt"); }
    QString previous() const { return logs() + QStringLiteral("/crash.previous.txt"); }
    QString work() const { return logs() + QStringLiteral("/crash.txt.tmp"); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCrashRecord::init()
{
    // The new folder is made first. The assignment then destroys the previous QTemporaryDir, which
    // deletes its folder with all contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCrashRecord::recordOfARealFault_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("closedLine");  // the second line, a trailing "*" for any address
    QTest::addColumn<bool>("instruction");    // an instruction block follows it
    QTest::addColumn<bool>("ownInstruction"); // that instruction lies in this program's own code
    QTest::newRow("a null read in the program's own code")
        << "null-read" << SIGSEGV << "closed by itself: SIGSEGV at 0x0" << true << true;
    QTest::newRow("a call through a null pointer on a worker: no instruction")
        << "null-call-worker" << SIGSEGV << "closed by itself: SIGSEGV at 0x0" << false << false;
    QTest::newRow("abort: no address, no instruction")
        << "abort" << SIGABRT << "closed by itself: SIGABRT (abort)" << false << false;
#if defined(__x86_64__) || defined(__i386__)
    QTest::newRow("division by zero: no address")
        << "divide-by-zero" << SIGFPE << "closed by itself: SIGFPE" << true << true;
    QTest::newRow("an illegal instruction: no address")
        << "illegal-instruction" << SIGILL << "closed by itself: SIGILL" << true << true;
#endif
    // The address depends on where the worker's stack was placed, hence the trailing "*".
    QTest::newRow("a stack overflow on a worker with its alternate stack")
        << "overflow-worker" << SIGSEGV << "closed by itself: SIGSEGV at *" << true << true;
}

void TestCrashRecord::recordOfARealFault()
{
    QFETCH(QString, name);
    QFETCH(int, signal);
    QFETCH(QString, closedLine);
    QFETCH(bool, instruction);
    QFETCH(bool, ownInstruction);

    // The folder does not exist yet, so the mode 0700 checked below is the one the recorder gave
    // it.
    const int status = statusOfCase(name, logs());
    QVERIFY2(status != -1, "the child did not end");
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), signal);

    QCOMPARE(modeOf(logs()), 0700);
    // A finished record leaves no work file behind.
    QVERIFY(!QFile::exists(work()));
    QCOMPARE(modeOf(record()), 0600);
    const QByteArray bytes = readAll(record());
    QVERIFY(bytes.size() <= crashRecordMaxBytes);
    QVERIFY(bytes.endsWith('\n'));
    // The final newline is cut off first, or the split would add an empty last line that fails the
    // frame check.
    const QStringList lines = QString::fromUtf8(bytes.chopped(1)).split(QLatin1Char('\n'));
    // The shortest record has the banner, the closing line, the thread heading and one frame.
    QVERIFY(lines.size() >= 4);
    QCOMPARE(lines.at(0), QStringLiteral("Velmora test · crash case"));
    if (closedLine.endsWith(QLatin1Char('*'))) {
        QVERIFY2(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(closedLine.chopped(1))
                                    + QStringLiteral("0x[0-9a-f]+$"))
                     .match(lines.at(1))
                     .hasMatch(),
                 qPrintable(lines.at(1)));
    } else {
        QCOMPARE(lines.at(1), closedLine);
    }
    // Index of the thread heading. The instruction block takes two lines, its heading and one
    // frame, which moves it from 2 to 4.
    int next = 2;
    if (instruction) {
        QCOMPARE(lines.at(2), QStringLiteral("the instruction:"));
        QVERIFY2(frameLine.match(lines.at(3)).hasMatch(), qPrintable(lines.at(3)));
        // Applies when the recorder is linked into the test program. If it sits in a shared
        // library, the names differ and this check is left out.
        if (ownInstruction && ownModuleName() == QFileInfo(QCoreApplication::applicationFilePath()).fileName()) {
            // The program's own code is named by file and offset, never by a symbol.
            const QRegularExpression own(QStringLiteral("^  ") + QRegularExpression::escape(ownModuleName())
                                         + QStringLiteral("\\+0x[0-9a-f]+$"));
            QVERIFY2(own.match(lines.at(3)).hasMatch(), qPrintable(lines.at(3)));
        }
        next = 4;
    }
    QCOMPARE(lines.at(next), QStringLiteral("the thread that stopped:"));
    QVERIFY(lines.size() > next + 1);
    // Counts the lines after the heading: at most 64 frames.
    QVERIFY(lines.size() - next - 1 <= 64);
    for (int i = next + 1; i < lines.size(); ++i)
        QVERIFY2(frameLine.match(lines.at(i)).hasMatch(), qPrintable(lines.at(i)));
    // The handler's own frame comes first, and it lives in the recorder's module.
    QVERIFY2(lines.at(next + 1).startsWith(QStringLiteral("  ") + ownModuleName() + QStringLiteral("+0x")),
             qPrintable(lines.at(next + 1)));

    // Offered at the next start, for a report.
    QCOMPARE(statusOfCase(QStringLiteral("install"), logs()), 0);
    QVERIFY(!QFile::exists(record()));
    const QString offered = previousCrashText(logs(), 2);
    QVERIFY(offered.startsWith(QStringLiteral("When: ")));
    // Apart from the added "When: " line, the text has to match the bytes the crashed child wrote.
    QVERIFY(offered.endsWith(QString::fromUtf8(bytes)));
}

void TestCrashRecord::overflowWithoutAltStackLeavesNoRecord()
{
    if (VELMORA_TEST_ASAN)
        QSKIP("the address sanitizer gives every thread an alternate stack of its own");
    // The same overflow as above, on a thread that never asked for its stack: the kernel has
    // nowhere to run the handler, so nothing is written. This is what the stacks are for.
    const int status = statusOfCase(QStringLiteral("overflow-worker-without-stack"), logs());
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QVERIFY(!QFile::exists(record()));
}

void TestCrashRecord::twoThreadsLeaveOneRecord()
{
    // The second thread waits in the handler while the first writes: one whole record each time.
    for (int round = 0; round < 5; ++round) {
        // Removed first, so that a record found after the run is known to come from this round.
        QFile::remove(record());
        const int status = statusOfCase(QStringLiteral("two-threads"), logs());
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), SIGSEGV);
        QVERIFY(!QFile::exists(work()));
        const QString text = QString::fromUtf8(readAll(record()));
        // A count of 2 would mean that both threads wrote, and 0 that the text was damaged.
        QCOMPARE(text.count(QStringLiteral("Velmora test · crash case")), 1);
        QCOMPARE(text.count(QStringLiteral("closed by itself: SIGSEGV at 0x0\n")), 1);
        QCOMPARE(text.count(QStringLiteral("the thread that stopped:\n")), 1);
        QVERIFY(text.size() <= crashRecordMaxBytes);
    }
}

void TestCrashRecord::bannerIsCutAt510Bytes()
{
    const QByteArray banner(600, 'b');
    const int status = statusOfCase(QStringLiteral("abort"), logs(), {"CRASH_CASE_BANNER=" + banner});
    QCOMPARE(WTERMSIG(status), SIGABRT);
    const QByteArray bytes = readAll(record());
    // The 90 bytes over the limit are gone, yet the newline still follows the 510th byte, so the
    // closing line keeps its own place.
    QVERIFY(bytes.startsWith(QByteArray(510, 'b') + "\nclosed by itself: SIGABRT (abort)\nthe thread that stopped:\n"));
}

void TestCrashRecord::tooLongPathInstallsNothing()
{
    // A folder of 4090 bytes, which the system still takes: "/crash.txt" makes it 4100.
    QString folder = m_dir->path();
    // Each pass adds 201 characters, a slash and a name of 200. It stops with 2 to 202 left, so
    // the last name below gets 1 to 201 characters and stays under the usual limit of 255 for one
    // name.
    while (4090 - folder.size() > 202)
        folder += QLatin1Char('/') + QString(200, QLatin1Char('a'));
    folder += QLatin1Char('/') + QString(4090 - folder.size() - 1, QLatin1Char('b'));
    // Counts characters, which equal bytes as long as the temporary folder's path is plain ASCII.
    QCOMPARE(folder.size(), 4090);
    QVERIFY(QDir().mkpath(folder));
    const int status = statusOfCase(QStringLiteral("null-read"), folder);
    // The child still has to die from its own fault: a recorder that cannot work must not hide the
    // crash.
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    // Hidden and system entries are listed too, so a dot file or a broken link would also show.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

void TestCrashRecord::fullDiskLeavesOnlyTheWorkFile()
{
    const int status = statusOfCase(QStringLiteral("full-disk"), logs());
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    QVERIFY(!QFile::exists(record()));
    QVERIFY(QFile::exists(work()));
    // The work file stops exactly at the child's limit, which shows that the recorder started
    // writing and was cut off.
    QCOMPARE(QFileInfo(work()).size(), 120);

    // The next start removes the broken record and goes on; it is never offered.
    QCOMPARE(statusOfCase(QStringLiteral("install"), logs()), 0);
    QVERIFY(!QFile::exists(work()));
    // The unfinished work file is discarded and not turned into a previous record.
    QVERIFY(!QFile::exists(previous()));
    QCOMPARE(previousCrashText(logs(), 2), QString());
}

void TestCrashRecord::plantedLinkIsNotWrittenThrough()
{
    const QString target = m_dir->path() + QStringLiteral("/someone-elses-file");
    QVERIFY(writeFile(target, "kept"));
    const int status = statusOfCase(QStringLiteral("link-planted"), logs(), {"CRASH_CASE_LINK_TARGET=" + QFile::encodeName(target)});
    QVERIFY(WIFSIGNALED(status));
    QCOMPARE(WTERMSIG(status), SIGSEGV);
    // The child was stopped by its fault after the link was in place, so unchanged content shows
    // that the recorder did not write through it.
    QCOMPARE(readAll(target), QByteArray("kept"));
    QVERIFY(!QFile::exists(record()));
}

void TestCrashRecord::rotationAtStart()
{
    QVERIFY(QDir().mkpath(logs()));
    QVERIFY(writeFile(record(), "newer\nthe thread that stopped:\n  x+0x1\n"));
    QVERIFY(writeFile(previous(), "older\nthe thread that stopped:\n"));
    // Others may read the record before the start. The mode 0600 checked below therefore shows
    // that rotation narrows the permissions instead of carrying them over.
    QVERIFY(QFile::setPermissions(record(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther));
    QCOMPARE(statusOfCase(QStringLiteral("install"), logs()), 0);
    QVERIFY(!QFile::exists(record()));
    // The newer record replaces the older one; the two are not joined.
    QCOMPARE(readAll(previous()), QByteArray("newer\nthe thread that stopped:\n  x+0x1\n"));
    QCOMPARE(modeOf(previous()), 0600);
    QCOMPARE(modeOf(logs()), 0700);
}

void TestCrashRecord::previousKeptForSevenDays_data()
{
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<bool>("kept");
    QTest::newRow("today") << 0 << true;
    // Age goes by calendar date, not by hours. In a run at 13:00 this file is 7 * 24 + 1 = 169
    // hours old and still kept.
    QTest::newRow("seven midnights ago") << 7 << true;
    QTest::newRow("eight midnights ago") << 8 << false;
}

void TestCrashRecord::previousKeptForSevenDays()
{
    QFETCH(int, daysBack);
    QFETCH(bool, kept);
    QVERIFY(QDir().mkpath(logs()));
    QVERIFY(writeFile(previous(), "older\nthe thread that stopped:\n"));
    QVERIFY(setDaysBack(previous(), daysBack));
    QCOMPARE(statusOfCase(QStringLiteral("install"), logs()), 0);
    QCOMPARE(QFile::exists(previous()), kept);
}

void TestCrashRecord::leftoverWorkFileIsRemoved()
{
    QVERIFY(QDir().mkpath(logs()));
    // The text contains the thread heading and would pass for a whole record. It still has to go,
    // because the work file's name alone marks it as unfinished.
    QVERIFY(writeFile(work(), "cut short\nthe thread that stopped:\n"));
    QCOMPARE(statusOfCase(QStringLiteral("install"), logs()), 0);
    QVERIFY(!QFile::exists(work()));
    QVERIFY(!QFile::exists(record()));
    QCOMPARE(previousCrashText(logs(), 2), QString());
}

void TestCrashRecord::previousOfferedForTwoDays_data()
{
    QTest::addColumn<int>("daysBack");
    QTest::addColumn<bool>("offered");
    QTest::newRow("today") << 0 << true;
    QTest::newRow("yesterday") << 1 << true;
    // The last day inside the limit of 2 that the test passes to previousCrashText.
    QTest::newRow("the day before yesterday") << 2 << true;
    QTest::newRow("three days back") << 3 << false;
}

void TestCrashRecord::previousOfferedForTwoDays()
{
    QFETCH(int, daysBack);
    QFETCH(bool, offered);
    QVERIFY(QDir().mkpath(logs()));
    const QByteArray text = "Velmora 1\nclosed by itself: SIGSEGV at 0x0\nthe thread that stopped:\n  a+0x10\n";
    QVERIFY(writeFile(previous(), text));
    QVERIFY(setDaysBack(previous(), daysBack));
    // The expected time is the file's modification time in local time, without a zone, so each row
    // ends in T12:00:00.
    const QString when = QDateTime(QDate::currentDate().addDays(-daysBack), QTime(12, 0))
                             .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QCOMPARE(previousCrashText(logs(), 2),
             offered ? QStringLiteral("When: ") + when + QLatin1Char('\n') + QString::fromUtf8(text) : QString());
}

void TestCrashRecord::previousCutShortIsNotOffered()
{
    QVERIFY(QDir().mkpath(logs()));
    // The heading "the thread that stopped:" is missing, which marks the record as cut short. The
    // other tests' records contain it and are offered.
    QVERIFY(writeFile(previous(), "Velmora 1\nclosed by itself: SIGSEGV at 0x0\n"));
    QCOMPARE(previousCrashText(logs(), 2), QString());
    // A missing file gives the same empty text as a cut one.
    QVERIFY(QFile::remove(previous()));
    QCOMPARE(previousCrashText(logs(), 2), QString());
}

void TestCrashRecord::previousReadUpTo64KiB()
{
    QVERIFY(QDir().mkpath(logs()));
    const QByteArray head = "Velmora 1\nthe thread that stopped:\n";
    // The head has 35 bytes, so the file has 70035 and the last 4499 are left out of the offered
    // text.
    QVERIFY(writeFile(previous(), head + QByteArray(70000, 'f')));
    const QString text = previousCrashText(logs(), 2);
    // Skips the "When: " line, which comes on top of the 64 KiB. The rest is ASCII, so characters
    // and bytes count the same.
    const QString after = text.mid(text.indexOf(QLatin1Char('\n')) + 1);
    QCOMPARE(after.size(), 65536);
    QVERIFY(after.startsWith(QString::fromUtf8(head)));
}

void TestCrashRecord::altStackGivenOnce()
{
    struct sigaction action{};
    action.sa_handler = noteStack;
    // Without SA_ONSTACK the handler would run on the normal stack even when the thread has an
    // alternate one.
    action.sa_flags = SA_ONSTACK;
    struct sigaction before{};
    sigaction(SIGUSR1, &action, &before);
    AltStackHere first, second;
    bool handledOnIt = false;
    // Results are copied out and checked after the join, because a failing QVERIFY in here would
    // return from the lambda and not from the test.
    std::thread([&] {
        // A sanitizer's runtime gives every thread a stack of its own: none here.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        platform::ensureAltSignalStack();
        first = altStackHere();
        platform::ensureAltSignalStack();
        second = altStackHere();
        handledOnAltStack = -1;
        // raise signals the calling thread and returns after the handler has run, so the next line
        // reads a finished answer.
        raise(SIGUSR1);
        handledOnIt = handledOnAltStack == 1;
    }).join();
    sigaction(SIGUSR1, &before, nullptr);
    QVERIFY(first.present);
    QCOMPARE(first.size, size_t(altSignalStackBytes));
    // The second call has to keep the first area. A new address would mean another stack was set
    // up for the same thread.
    QCOMPARE(second.area, first.area);
    QVERIFY(handledOnIt);
}

void TestCrashRecord::existingAltStackIsKept_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::newRow("16 KiB") << 16;
    QTest::newRow("128 KiB") << 128;
}

void TestCrashRecord::existingAltStackIsKept()
{
    QFETCH(int, kilobytes);
    AltStackHere given, after;
    std::thread([&] {
        // Mapped and left so: the area stays its maker's, as a sanitizer runtime's does.
        stack_t stack{};
        stack.ss_size = size_t(kilobytes) * 1024;
        stack.ss_sp = mmap(nullptr, stack.ss_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (stack.ss_sp == MAP_FAILED)
            return;
        sigaltstack(&stack, nullptr);
        given = altStackHere();
        platform::ensureAltSignalStack();
        after = altStackHere();
    }).join();
    QVERIFY(given.present);
    // Same address and same size: the call must neither replace nor resize a stack that the thread
    // already has.
    QCOMPARE(after.area, given.area);
    QCOMPARE(after.size, given.size);
}

int main(int argc, char **argv)
{
    // Checked ahead of everything else, so the child runs its case without a test home or an
    // application object. Other arguments go on to Qt Test.
    if (argc == 4 && std::strcmp(argv[1], "--crash-case") == 0)
        return runCase(argv[2], argv[3]);
    // Set up before the application object and kept until the tests have ended, since it is
    // declared first and destroyed last.
    velmora::test::IsolatedHome home;
    if (!home.isValid())
        return 2;
    QCoreApplication app(argc, argv);
    TestCrashRecord tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_crashrecord.moc"
