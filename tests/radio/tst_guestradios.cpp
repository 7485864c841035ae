/*
 * Exercises GuestRadios against a small library written once before the tests. Each test makes its
 * own GuestRadios, asks it for a station by share and device, and starts that station separately;
 * the results come back later through the picks signal. The stations read one shared profile, and
 * radio::profileSize() counts its holders, the cache among them. That count is not tied to one
 * GuestRadios object, so a test that left a station behind would upset the numbers of the next.
 */
#include "radio/guestradios.h"
#include "radio/profilecache.h"
#include "radio/radiostation.h"
#include "library/schema/dbutil.h"
#include "logcollector.h"
#include "radiofixture.h"
#include "testmain.h"

#include <QtTest/QSignalSpy>

using namespace velmora;
using radio::GuestRadios;

// Share guests' stations: one per share and device, twelve at most, one shared profile that goes
// when the last of them stops.
class TestGuestRadios : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QSqlDatabase db = test::radio::makeLibrary(libraryDbPath(), QStringLiteral("guests"));
        QVERIFY(db.isOpen());
        for (const test::radio::Record &r : test::radio::threeShelves())
            QVERIFY(test::radio::addRecord(db, r));
        db.close();
    }

    void placesAndPairs()
    {
        test::LogCollector log;
        GuestRadios guests;
        QVERIFY(!guests.start(QString(), QStringLiteral("d")));
        QVERIFY(!guests.find(QStringLiteral("s"), QString()));
        radio::RadioStation *first = guests.start(QStringLiteral("s0"), QStringLiteral("d0"));
        QVERIFY(first);
        // GuestRadios::start() only hands out the station. It stays off until its own start() is
        // called, as the next test does.
        QVERIFY(!first->isOn());
        QCOMPARE(guests.start(QStringLiteral("s0"), QStringLiteral("d0")), first);
        QCOMPARE(guests.find(QStringLiteral("s0"), QStringLiteral("d0")), first);
        for (int i = 1; i < 12; ++i)
            QVERIFY(guests.start(QStringLiteral("s%1").arg(i), QStringLiteral("d%1").arg(i)));
        // s0 to s11 hold the twelve places, so a new pair gets null and one log line. A pair that
        // already has a station, such as s3, is still answered while the house is full.
        QVERIFY(!guests.start(QStringLiteral("s12"), QStringLiteral("d12")));
        QCOMPARE(test::LogCollector::count(QStringLiteral("remote: guest radio refused — all 12 stations are in use")), 1);
        QCOMPARE(guests.start(QStringLiteral("s3"), QStringLiteral("d3")) != nullptr, true);
        // Stopping s3 frees a place that s12 can take: 12 - 1 + 1 = 12.
        guests.stop(QStringLiteral("s3"), QStringLiteral("d3"));
        QVERIFY(guests.start(QStringLiteral("s12"), QStringLiteral("d12")));
        QCOMPARE(guests.count(), 12);
    }

    // Two guests share one profile; it lives on in the cache until the last guest station goes.
    void sharedProfileGoesWithTheLastStation()
    {
        GuestRadios guests;
        QSignalSpy picks(&guests, &GuestRadios::picks);
        guests.start(QStringLiteral("share"), QStringLiteral("a"))->start(QStringLiteral("@1/jazz/01"), QString(), -1, 2);
        guests.start(QStringLiteral("share"), QStringLiteral("b"))->start(QStringLiteral("@1/rock/01"), QString(), -1, 2);
        guests.start(QStringLiteral("other"), QStringLiteral("c"))->start(QStringLiteral("@1/none"), QString(), -1, 2);
        QTRY_COMPARE_WITH_TIMEOUT(picks.size(), 3, 20000);
        int empty = 0;
        // The signals may come in any order, so the empty result is recognised by its share in
        // argument 0, not by its position.
        for (const QList<QVariant> &args : std::as_const(picks)) {
            if (args.at(2).toList().isEmpty()) {
                ++empty;
                QCOMPARE(args.at(0).toString(), QStringLiteral("other"));
            }
        }
        QCOMPARE(empty, 1);
        QVERIFY(guests.find(QStringLiteral("other"), QStringLiteral("c")));
        // The cache and three guest states.
        QCOMPARE(radio::profileSize(), 4);
        // Stopping a pair that was never started must leave the holders as they are.
        guests.stop(QStringLiteral("nobody"), QStringLiteral("x"));
        QCOMPARE(radio::profileSize(), 4);
        guests.stopGuest(QStringLiteral("share"));
        QCOMPARE(guests.count(), 1);
        QVERIFY(radio::profileSize() >= 1);
        guests.stopGuest(QStringLiteral("other"));
        QCOMPARE(guests.count(), 0);
        QCOMPARE(radio::profileSize(), 0);
    }

    void destructionEndsEveryStation()
    {
        auto guests = std::make_unique<GuestRadios>();
        QSignalSpy picks(guests.get(), &GuestRadios::picks);
        guests->start(QStringLiteral("s"), QStringLiteral("d"))->start(QStringLiteral("@1/jazz/04"), QString(), -1, 8);
        QVERIFY(picks.wait(20000));
        // One holder is the cache, the other the single station.
        QCOMPARE(radio::profileSize(), 2);
        guests.reset();
        QCOMPARE(radio::profileSize(), 0);
    }
};

VELMORA_TEST_MAIN(TestGuestRadios)
#include "tst_guestradios.moc"
