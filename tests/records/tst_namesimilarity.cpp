// How alike two names are: spelling, word order, a name standing whole inside a longer one, and
// other scripts written in Latin letters.
#include "records/namesimilarity.h"
#include "testmain.h"

#include <QtTest/QtTest>

using namespace velmora;

class TestNameSimilarity : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void similarity_data();
    void similarity();
    void matchingCharacters_data();
    void matchingCharacters();
};

void TestNameSimilarity::similarity_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<double>("expected");
    QTest::newRow("equal after folding") << "Björk" << "BJORK" << 1.0;
    QTest::newRow("an empty name") << "" << "Björk" << 0.0;
    // Word view: the same words in another order.
    QTest::newRow("word order") << "Davis Miles" << "Miles Davis" << 1.0;
    // Containment: the name stands whole inside the longer text.
    QTest::newRow("a name inside an ensemble's") << "Berlin Philharmonic Karajan" << "Karajan"
                                                 << 0.55 + 0.45 * 7.0 / 27.0;
    // Character view: "coltr" and "ne" match, 7 characters of 8 and 7.
    QTest::newRow("a letter left out") << "coltrane" << "coltrne" << 2.0 * 7 / 15;
}

void TestNameSimilarity::similarity()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(double, expected);
    QVERIFY2(qAbs(mb::nameSimilarity(a, b) - expected) < 1e-9, qPrintable(QString::number(mb::nameSimilarity(a, b))));
}

void TestNameSimilarity::matchingCharacters_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("nothing in common") << "abc" << "xyz" << 0;
    QTest::newRow("the longest run, then both sides of it") << "wikimedia" << "wikimania" << 7;
    QTest::newRow("empty") << "" << "abc" << 0;
}

void TestNameSimilarity::matchingCharacters()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(mb::matchingCharacters(a.constData(), int(a.size()), b.constData(), int(b.size())), expected);
}

VELMORA_TEST_MAIN(TestNameSimilarity)
#include "tst_namesimilarity.moc"
