// The words of a name that say something about it.
#include "records/significantwords.h"
#include "../support/testmain.h"

#include <QtTest/QtTest>

using namespace velmora;

class TestSignificantWords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("stop words and short words go") << "The Dark Side of the Moon" << QStringList{"dark", "moon", "side"};
        QTest::newRow("three letters are too few") << "Abc Defg" << QStringList{"defg"};
        QTest::newRow("numbers and words with digits go") << "1999 Summer 2nd Night" << QStringList{"night", "summer"};
        QTest::newRow("the fold's stop words go") << "Live at the Hall" << QStringList{"hall"};
        QTest::newRow("case and marks are folded") << "BJÖRK Début" << QStringList{"bjork", "debut"};
        QTest::newRow("an empty name has none") << "" << QStringList{};
    }
    void words()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, words);
        QStringList got = mb::significantWords(name).values();
        got.sort();
        QCOMPARE(got, words);
    }
};

VELMORA_TEST_MAIN(TestSignificantWords)
#include "tst_significantwords.moc"
