#include "app/common/runlog.h"
#include "testmain.h"

using namespace velmora;

class TestRunLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clean_data();
    void clean();
};

void TestRunLog::clean_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("cr replaced, lf kept") << QStringLiteral("a\r\nb") << QStringLiteral("a\uFFFD\nb");
}

void TestRunLog::clean()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(cleanLogText(in), out);
}

VELMORA_TEST_MAIN(TestRunLog)
#include "tst_runlog.moc"
