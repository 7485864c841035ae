#include "app/startup/selftest.h"
#include "library/dbutil.h"
#include "library/library.h"
#include "app/common/settings.h"
#include "testmain.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>

using namespace velmora;

namespace {
QStringList s_lines;
QtMessageHandler s_previous = nullptr;
void keep(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    s_lines << message;
    if (s_previous)
        s_previous(type, context, message);
}
} // namespace

class TestSelfTestHealth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void healthModeReportsTheRun();
    void healthModeWithoutLibrary();
};

void TestSelfTestHealth::healthModeReportsTheRun()
{
    QFile::remove(libraryDbPath());
    Settings().clear();
    Library library;
    library.waitForTidy();
    s_lines.clear();
    s_previous = qInstallMessageHandler(keep);
    int status = -1;
    const bool ran = selftest::runGroup(selftest::thirdGroup(), {"velmora", "--health"}, &library, nullptr, &status);
    qInstallMessageHandler(s_previous);
    QVERIFY(ran);
    QCOMPARE(status, selftest::passed);
    QVERIFY(!library.healthRunning());
    // Fewer than 200 records: at most one progress line, with 0 done.
    QVERIFY(s_lines.filter(QStringLiteral(" · βρέθηκαν ")).size() <= 1);
    QVERIFY(!s_lines.filter(QRegularExpression("^  ΤΕΛΟΣ: 0 δίσκοι σε \\d+\\.\\d δευτ\\. · χαλασμένοι 0$")).isEmpty());
    QVERIFY(s_lines.contains(QStringLiteral("  «Every record played through. Nothing is missing.»")));
}

void TestSelfTestHealth::healthModeWithoutLibrary()
{
    int status = -1;
    QVERIFY(selftest::runGroup(selftest::thirdGroup(), {"velmora", "--health"}, nullptr, nullptr, &status));
    QCOMPARE(status, selftest::cannotRun);
    QVERIFY(!selftest::runGroup(selftest::thirdGroup(), {"velmora", "--other"}, nullptr, nullptr, &status));
}

VELMORA_TEST_MAIN(TestSelfTestHealth)
#include "tst_selftesthealth.moc"
