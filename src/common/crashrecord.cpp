#include "crashrecord.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

namespace velmora {
namespace {

// Everything the handler touches is here, sized and filled before any crash can happen.
char recordBuffer[crashRecordMaxBytes];
int recordFill = 0;                      // the thread that won `recording` only
char bannerBuffer[crashBannerMaxBytes + 2];
char recordPath[crashPathMaxBytes];
char workPath[crashPathMaxBytes + 14];
std::uintptr_t ownBase = 0;              // written at installation, before the handlers exist
bool ownBaseKnown = false;
alignas(16) char guiAltStack[altSignalStackBytes];
std::atomic<int> recording{0};           // set by the first fatal signal, never cleared

const int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// How long a handler may run before the process is ended for it: dladdr and backtrace may wait
// on the dynamic loader's lock when the fault happened inside the loader, and a hung process
// never restarts.
constexpr unsigned handlerSecondsAtMost = 5;

void recordAppend(const char *text, std::size_t length)
{
    const std::size_t room = std::size_t(crashRecordMaxBytes - recordFill);
    const std::size_t n = length < room ? length : room;
    std::memcpy(recordBuffer + recordFill, text, n);
    recordFill += int(n);
}

void recordAppend(const char *text)
{
    std::size_t n = 0;
    while (text[n])
        ++n;
    recordAppend(text, n);
}

void recordHex(std::uintptr_t value)
{
    static const char digits[] = "0123456789abcdef";
    char out[2 + 2 * sizeof value];
    int n = 0;
    out[n++] = '0';
    out[n++] = 'x';
    bool started = false;
    for (int shift = int(8 * sizeof value) - 4; shift >= 0; shift -= 4) {
        const unsigned d = unsigned(value >> shift) & 0xfu;
        if (d == 0 && !started && shift > 0)
            continue;
        started = true;
        out[n++] = digits[d];
    }
    recordAppend(out, std::size_t(n));
}

void recordDecimal(int value)
{
    char out[12];
    int n = 0;
    // In unsigned arithmetic, so that the smallest int has its digits too.
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    char reversed[10];
    int r = 0;
    do {
        reversed[r++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0)
        out[n++] = '-';
    while (r)
        out[n++] = reversed[--r];
    recordAppend(out, std::size_t(n));
}

// The frame line of one code address.
void crashWrite(void *address)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(address);
    recordAppend("  ");
    Dl_info info{};
    if (dladdr(address, &info) != 0 && info.dli_fname && info.dli_fname[0]) {
        const char *name = info.dli_fname;
        for (const char *c = info.dli_fname; *c; ++c) {
            if (*c == '/' || *c == '\\')
                name = c + 1;
        }
        recordAppend(name);
        recordAppend("+");
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        recordHex(at - base);
        // The program's own symbols are not exported; the linker would name the nearest exported
        // one instead, which misleads.
        const bool own = ownBaseKnown && base == ownBase;
        if (!own && info.dli_sname && info.dli_sname[0]) {
            recordAppend(" ");
            recordAppend(info.dli_sname);
        }
    } else {
        recordHex(at);
    }
    recordAppend("\n");
}

std::uintptr_t faultInstructionPointer(void *context)
{
    if (!context)
        return 0;
    const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return std::uintptr_t(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(uc->uc_mcontext.pc);
#elif defined(__arm__)
    return std::uintptr_t(uc->uc_mcontext.arm_pc);
#elif defined(__riscv)
    return std::uintptr_t(uc->uc_mcontext.__gregs[REG_PC]);
#else
    (void)uc;
    return 0;
#endif
}

void recordSignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: recordAppend("SIGSEGV"); break;
    case SIGBUS: recordAppend("SIGBUS"); break;
    case SIGFPE: recordAppend("SIGFPE"); break;
    case SIGILL: recordAppend("SIGILL"); break;
    case SIGABRT: recordAppend("SIGABRT (abort)"); break;
    default:
        recordAppend("signal ");
        recordDecimal(sig);
        break;
    }
}

void onFatalSignal(int sig, siginfo_t *info, void *context)
{
    // First, whatever follows: the alarm's default action ends the process should the rest hang.
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGALRM, &plain, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(handlerSecondsAtMost);

    if (recording.exchange(1) != 0) {
        // Another thread is writing the record: it ends the process once the record is in place,
        // or the alarm does. Raising here would end it before the record is complete.
        for (;;)
            pause();
    }
    {
        recordFill = 0;
        recordAppend(bannerBuffer);
        recordAppend("closed by itself: ");
        recordSignalName(sig);
        if ((sig == SIGSEGV || sig == SIGBUS) && info) {
            recordAppend(" at ");
            recordHex(reinterpret_cast<std::uintptr_t>(info->si_addr));
        }
        recordAppend("\n");
        if (sig != SIGABRT) {
            const std::uintptr_t ip = faultInstructionPointer(context);
            if (ip != 0) {
                recordAppend("the instruction:\n");
                crashWrite(reinterpret_cast<void *>(ip));
            }
        }
        recordAppend("the thread that stopped:\n");
        void *frames[64];
        const int count = backtrace(frames, 64);
        for (int i = 0; i < count; ++i)
            crashWrite(frames[i]);

        // No link planted under the work file's name is written through.
        const int fd = open(workPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd >= 0) {
            fchmod(fd, 0600);
            int written = 0;
            while (written < recordFill) {
                const ssize_t n = write(fd, recordBuffer + written, std::size_t(recordFill - written));
                if (n <= 0)
                    break;
                written += int(n);
            }
            close(fd);
            if (written == recordFill)
                rename(workPath, recordPath);
        }
    }
    // The default action ends the process once this returns: the raised signal waits until then,
    // and a fault of the program's own comes back at its instruction.
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(sig, &standard, nullptr);
    raise(sig);
}

int crashMidnightsSince(const QDateTime &when)
{
    return int(when.date().daysTo(QDate::currentDate()));
}

struct ThreadAltStack
{
    bool done = false;
    void *memory = nullptr; // the stack this thread allocated, or none
    ~ThreadAltStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
thread_local ThreadAltStack threadAltStack;

} // namespace

void installCrashRecorder(const QString &logsFolder, const QByteArray &banner)
{
    if (logsFolder.isEmpty())
        return;
    if (!QDir().mkpath(logsFolder))
        return;
    const QByteArray folder = QFile::encodeName(QDir(logsFolder).absolutePath());
    ::chmod(folder.constData(), 0700);

    const QByteArray record = folder + "/crash.txt";
    const QByteArray previous = folder + "/crash.previous.txt";
    const QByteArray work = record + ".tmp";
    struct stat st{};
    if (::lstat(record.constData(), &st) == 0) {
        ::unlink(previous.constData());
        if (::rename(record.constData(), previous.constData()) != 0)
            ::unlink(record.constData());
        else
            ::chmod(previous.constData(), 0600);
    } else {
        const QDateTime modified = QFileInfo(QFile::decodeName(previous)).lastModified();
        if (modified.isValid() && crashMidnightsSince(modified) > 7)
            ::unlink(previous.constData());
    }
    ::unlink(work.constData());

    std::memset(bannerBuffer, 0, sizeof bannerBuffer);
    const int bannerBytes = int(qMin<qsizetype>(banner.size(), crashBannerMaxBytes));
    std::memcpy(bannerBuffer, banner.constData(), std::size_t(bannerBytes));
    bannerBuffer[bannerBytes] = '\n';

    if (record.size() >= crashPathMaxBytes)
        return;
    std::memcpy(recordPath, record.constData(), std::size_t(record.size()) + 1);
    std::memcpy(workPath, work.constData(), std::size_t(work.size()) + 1);

    // The unwinder is loaded now, not inside the handler.
    void *warm[4];
    backtrace(warm, 4);

    Dl_info own{};
    if (dladdr(reinterpret_cast<void *>(&installCrashRecorder), &own) != 0) {
        ownBase = reinterpret_cast<std::uintptr_t>(own.dli_fbase);
        ownBaseKnown = true;
    }

    stack_t stack{};
    stack.ss_sp = guiAltStack;
    stack.ss_size = sizeof guiAltStack;
    sigaltstack(&stack, nullptr);

    struct sigaction action{};
    action.sa_sigaction = onFatalSignal;
    // Not reset on entry: a second thread that faults meanwhile waits in the handler instead of
    // ending the process under the record being written. A fault inside the handler itself ends
    // the process at once, its signal being blocked there.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // Every signal waits while the record is written, except the alarm that bounds the handler.
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, SIGALRM);
    for (const int sig : fatalSignals)
        sigaction(sig, &action, nullptr);
}

QString previousCrashText(const QString &logsFolder, int maxDays)
{
    const QString path = logsFolder + QStringLiteral("/crash.previous.txt");
    const QDateTime modified = QFileInfo(path).lastModified();
    if (!modified.isValid() || crashMidnightsSince(modified) > maxDays)
        return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.read(65536));
    if (!text.contains(QLatin1String("the thread that stopped:")))
        return QString();
    return QStringLiteral("When: ") + modified.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('\n')
           + text;
}

namespace platform {

void ensureAltSignalStack()
{
    ThreadAltStack &mine = threadAltStack;
    if (mine.done)
        return;
    stack_t current{};
    const bool none = sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) || !current.ss_sp;
    if (none) {
        if (void *memory = std::malloc(altSignalStackBytes)) {
            stack_t stack{};
            stack.ss_sp = memory;
            stack.ss_size = altSignalStackBytes;
            if (sigaltstack(&stack, nullptr) == 0)
                mine.memory = memory;
            else
                std::free(memory);
        }
    }
    mine.done = true;
}

} // namespace platform
} // namespace velmora
