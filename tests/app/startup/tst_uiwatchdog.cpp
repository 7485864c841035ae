// A held window thread: a short hold is noted in the log when the thread comes back, a long one
// also makes the thread write where it is to standard error, once per hold.
#include "testmain.h"

#include "common/runlog.h"
#include "app/startup/uiwatchdog.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryFile>
#include <QtCore/QThread>

#include <unistd.h>

namespace {
const QByteArray banner = "[ui] held for more than 1.5 s - the window's thread is here:\n";
const QString heldLine = QStringLiteral("[ui] the window was held for ~");

// Holds the calling (GUI) thread for ms milliseconds, signals or not.
void holdFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QThread::msleep(10);
}

// Standard error goes to a file while the object lives.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(2);
        ::dup2(m_file.handle(), 2);
    }
    ~CapturedStderr() { restore(); }
    void restore()
    {
        if (m_saved < 0)
            return;
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
    }
    QByteArray text()
    {
        QFile f(m_file.fileName());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
};
} // namespace

class TestUiWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shortHoldIsLoggedWithoutBacktrace();
    void longHoldsReportedOnceEach();
};

void TestUiWatchdog::initTestCase()
{
    velmora::installLogHandler();
    velmora::setupUiWatchdog(*QCoreApplication::instance());
    QTest::qWait(600);
}

void TestUiWatchdog::shortHoldIsLoggedWithoutBacktrace()
{
    CapturedStderr err;
    const qsizetype before = velmora::sessionLogText().count(heldLine);
    holdFor(700);
    QTest::qWait(600);
    err.restore();
    QCOMPARE(velmora::sessionLogText().count(heldLine), before + 1);
    QVERIFY(!err.text().contains(banner));
}

void TestUiWatchdog::longHoldsReportedOnceEach()
{
    CapturedStderr err;
    holdFor(3500);
    QTest::qWait(600);
    holdFor(3500);
    QTest::qWait(600);
    err.restore();
    const QByteArray text = err.text();
    QCOMPARE(text.count(banner), 2);
    // The backtrace follows the banner: at least this test's frames.
    QVERIFY(text.size() > 2 * banner.size() + 40);
    // The log names the amount beyond the 200 ms period.
    const QString log = velmora::sessionLogText();
    const qsizetype at = log.lastIndexOf(heldLine);
    QVERIFY(at >= 0);
    const int ms = log.mid(at + heldLine.size()).section(QLatin1Char(' '), 0, 0).toInt();
    QVERIFY2(ms >= 3000, qPrintable(QString::number(ms)));
}

VELMORA_TEST_MAIN(TestUiWatchdog)
#include "tst_uiwatchdog.moc"
