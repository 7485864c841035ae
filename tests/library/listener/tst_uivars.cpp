/*
 * Checks that interface values set through Library are answered at once and reach Settings under
 * "ui/" afterwards, and that stored text is read back as a bool or an int. Each test builds its
 * own Library and waits for its tidying before asking anything. Tests that need a stored value
 * write it to Settings before that Library exists.
 */
#include "library/library.h"
#include "library/listener/uivars.h"
#include "common/platform.h"
#include "common/settings.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>

using namespace velmora;

class TestUiVars : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void answersAtOnceWritesLater();
    void bools_data();
    void bools();
    void intsAndSwitches();

private:
    QTemporaryDir m_mounts;
};

void TestUiVars::initTestCase()
{
    // A made-up mount table with a single root entry stands in for the machine's own. The other
    // two paths are not created here.
    QFile f(m_mounts.filePath("mountinfo"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("21 1 8:1 / / rw - ext4 /dev/velmora-test-none rw\n");
    f.close();
    platform::setMountSources(f.fileName(), m_mounts.filePath("u"), m_mounts.filePath("b"));
}

void TestUiVars::answersAtOnceWritesLater()
{
    Library lib;
    lib.waitForTidy();
    lib.setUiVar("screen", "wall");
    lib.setUiVar("screen", "record");
    QCOMPARE(lib.uiVar("screen").toString(), QStringLiteral("record"));
    QVERIFY(!Settings().contains("ui/screen")); // nothing written on the window's thread
    QTRY_COMPARE(Settings().value("ui/screen").toString(), QStringLiteral("record"));
    // Set and gone at once: the value still reaches the file.
    lib.setUiVar("last", 42);
    // No event loop turn lies between this call and the read, so the write has to be finished when
    // flushNow returns.
    lib.uiVars().flushNow();
    QCOMPARE(Settings().value("ui/last").toInt(), 42);
}

void TestUiVars::bools_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("answer");
    QTest::newRow("TRUE with a blank") << " TRUE" << false << true;
    QTest::newRow("1") << "1" << false << true;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("False") << "False" << true << false;
    QTest::newRow("yes: the default") << "yes" << true << true;
    QTest::newRow("empty: the default") << "" << true << true;
}

void TestUiVars::bools()
{
    QFETCH(QString, stored);
    QFETCH(bool, def);
    QFETCH(bool, answer);
    {
        // The scope ends this Settings before the Library is built, so the value is in place when
        // it starts. The row's tag is part of the key, which keeps rows apart.
        Settings s;
        s.setValue("ui/flag-" + QString(QTest::currentDataTag()), stored);
    }
    Library lib;
    lib.waitForTidy();
    QCOMPARE(lib.uiBool("flag-" + QString(QTest::currentDataTag()), def), answer);
    QCOMPARE(lib.uiBool("never-set", def), def);
}

void TestUiVars::intsAndSwitches()
{
    {
        Settings s;
        s.setValue("ui/width", "wide");
    }
    Library lib;
    lib.waitForTidy();
    // The default stands in only for a key that is absent: "wide" is stored but is no number, so
    // it gives 0 and not 7.
    QCOMPARE(lib.uiInt("width", 7), 0);
    QCOMPARE(lib.uiInt("height", 7), 7);
    QVERIFY(lib.uiVars().showComposers());
    lib.setShowComposers(false);
    QVERIFY(!lib.uiVars().showComposers());
    // The switch and uiBool share the key "showComposers", so the stored false wins over the
    // default true.
    QCOMPARE(lib.uiBool("showComposers", true), false);
    lib.uiVars().flushNow();
    QCOMPARE(Settings().value("ui/showComposers").toInt(), 0);
}

VELMORA_TEST_MAIN(TestUiVars)
#include "tst_uivars.moc"
