/*
 * Pins down which verbs a guest may use for each combination of lending, guest and radio, and that
 * the build's own switch is what guestVerbs passes on to guestVerbsWhen.
 */
#include "common/buildswitches.h"
#include "common/guestverbs.h"
#include "testmain.h"

using namespace velmora;

class TestGuestVerbs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void verbs_data();
    void verbs();
    void followsTheBuildSwitch();
};

namespace {
// The comparison covers order too, so this list has to follow the order in which the verbs are
// returned.
const QStringList readOnly = {QStringLiteral("art"),      QStringLiteral("q:albums"),
                              QStringLiteral("q:artists"), QStringLiteral("q:genres"),
                              QStringLiteral("q:tracks"), QStringLiteral("q:search")};
}

void TestGuestVerbs::verbs_data()
{
    QTest::addColumn<bool>("lending");
    QTest::addColumn<bool>("guest");
    QTest::addColumn<bool>("radio");
    QTest::addColumn<QStringList>("expected");
    // With lending off, all four combinations of the other two flags must give an empty list.
    for (bool guest : {false, true})
        for (bool radio : {false, true})
            QTest::addRow("lending off, guest %d, radio %d", guest, radio)
                << false << guest << radio << QStringList();
    QTest::newRow("not a share's guest") << true << false << false << QStringList();
    // Radio permission alone opens nothing; it matters only for a guest.
    QTest::newRow("not a share's guest, radio allowed") << true << false << true << QStringList();
    QTest::newRow("guest without radio") << true << true << false << readOnly;
    QTest::newRow("guest with radio") << true << true << true
                                      << (readOnly + QStringList{QStringLiteral("q:radio")});
}

void TestGuestVerbs::verbs()
{
    QFETCH(bool, lending);
    QFETCH(bool, guest);
    QFETCH(bool, radio);
    QFETCH(QStringList, expected);
    const QStringList got = guestVerbsWhen(lending, guest, radio);
    QCOMPARE(got, expected);
    // Holds for whatever a row expects: no command verb may reach a guest, even if someone adds
    // one to the expected list.
    for (const QString &verb : got)
        QVERIFY2(!verb.startsWith(QLatin1String("cmd:")), qPrintable(verb));
}

void TestGuestVerbs::followsTheBuildSwitch()
{
    QCOMPARE(sharingEnabled, bool(VELMORA_SHARING));
    // Passes in builds with sharing and without, as both sides use the same switch.
    for (bool guest : {false, true})
        for (bool radio : {false, true})
            QCOMPARE(guestVerbs(guest, radio), guestVerbsWhen(sharingEnabled, guest, radio));
    if (!sharingEnabled)
        QCOMPARE(guestVerbs(true, true), QStringList());
}

VELMORA_TEST_MAIN(TestGuestVerbs)
#include "tst_guestverbs.moc"
