/*
 * Runs the --health mode through runGroup() in this process, once on a library emptied beforehand
 * and once with no library at all. runGroup() answers two things: its return value says whether a
 * mode took the arguments, and status how that mode ended, so both tests look at the two.
 */
#include "app/startup/selftest.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "common/settings.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>

using namespace velmora;

class TestSelfTestHealth : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void healthModeReportsTheRun();
    void healthModeWithoutLibrary();
};

void TestSelfTestHealth::healthModeReportsTheRun()
{
    // Cleared before the Library is constructed, so that it starts without records and the closing
    // line can count 0.
    QFile::remove(libraryDbPath());
    Settings().clear();
    Library library;
    library.waitForTidy();
    int status = -1;
    bool ran = false;
    QStringList lines;
    {
        test::LogCollector log;
        ran = selftest::runGroup(selftest::thirdGroup(), {"velmora", "--health"}, &library, nullptr, &status);
        lines = test::LogCollector::lines(QString());
    }
    QVERIFY(ran);
    QCOMPARE(status, selftest::passed);
    QVERIFY(!library.healthRunning());
    // Fewer than 200 records: at most one progress line, with 0 done.
    QVERIFY(lines.filter(QStringLiteral(" · βρέθηκαν ")).size() <= 1);
    QVERIFY(!lines.filter(QRegularExpression("^  ΤΕΛΟΣ: 0 δίσκοι σε \\d+\\.\\d δευτ\\. · χαλασμένοι 0$")).isEmpty());
    QVERIFY(lines.contains(QStringLiteral("  «Every record played through. Nothing is missing.»")));
}

void TestSelfTestHealth::healthModeWithoutLibrary()
{
    int status = -1;
    QVERIFY(selftest::runGroup(selftest::thirdGroup(), {"velmora", "--health"}, nullptr, nullptr, &status));
    QCOMPARE(status, selftest::cannotRun);
    // An option outside the group is not reported through a status: runGroup() just returns false.
    QVERIFY(!selftest::runGroup(selftest::thirdGroup(), {"velmora", "--other"}, nullptr, nullptr, &status));
}

VELMORA_TEST_MAIN(TestSelfTestHealth)
#include "tst_selftesthealth.moc"
