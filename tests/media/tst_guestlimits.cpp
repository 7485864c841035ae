// A guest's request bucket and the guests' shared byte budget, on a clock the test moves.
#include "media/guestlimits.h"

#include "testmain.h"

#include <QtTest/QTest>

using velmora::media::GuestBandwidth;
using velmora::media::GuestRequestLimiter;

class TestGuestLimits : public QObject
{
    Q_OBJECT

private slots:
    // Thirty at once, then three a second; a guest may save up to sixty, never more.
    void requestBucket()
    {
        GuestRequestLimiter limiter;
        qint64 retry = -1;
        for (int i = 0; i < 30; ++i)
            QVERIFY(limiter.admit(QStringLiteral("dev"), QStringLiteral("share"), 0, &retry));
        QVERIFY(!limiter.admit(QStringLiteral("dev"), QStringLiteral("share"), 0, &retry));
        QCOMPARE(retry, qint64(334));
        // Another share of the same guest, and another guest, have buckets of their own.
        QVERIFY(limiter.admit(QStringLiteral("dev"), QStringLiteral("other"), 0, &retry));
        QVERIFY(limiter.admit(QStringLiteral("dev2"), QStringLiteral("share"), 0, &retry));
        // One request's worth comes back after a third of a second.
        QVERIFY(!limiter.admit(QStringLiteral("dev"), QStringLiteral("share"), 333, &retry));
        QCOMPARE(retry, qint64(1)); // 999 milli-tokens: one more millisecond
        QVERIFY(limiter.admit(QStringLiteral("dev"), QStringLiteral("share"), 334, &retry));
        QVERIFY(!limiter.admit(QStringLiteral("dev"), QStringLiteral("share"), 334, &retry));
        // Quiet for a minute: sixty saved, not more.
        int admitted = 0;
        while (limiter.admit(QStringLiteral("dev"), QStringLiteral("share"), 60334, &retry))
            ++admitted;
        QCOMPARE(admitted, 60);
    }

    // Steps of a millisecond (3 milli-tokens each) add up to the next request.
    void shortGapsAddUp()
    {
        GuestRequestLimiter limiter;
        qint64 retry = 0;
        for (int i = 0; i < 30; ++i)
            QVERIFY(limiter.admit(QStringLiteral("d"), QStringLiteral("s"), 0, &retry));
        bool admitted = false;
        qint64 now = 0;
        while (!admitted && now < 1000) {
            now += 1; // each step adds 3 milli-tokens, less than a request
            admitted = limiter.admit(QStringLiteral("d"), QStringLiteral("s"), now, &retry);
        }
        QVERIFY(admitted);
        QCOMPARE(now, qint64(334));
    }

    // Past 256 guests, the buckets quiet for over 40 s go.
    void oldBucketsGo()
    {
        GuestRequestLimiter limiter;
        qint64 retry = 0;
        for (int i = 0; i < 257; ++i)
            limiter.admit(QString::number(i), QStringLiteral("s"), 0, &retry);
        limiter.admit(QStringLiteral("recent"), QStringLiteral("s"), 30000, &retry);
        QCOMPARE(limiter.bucketCount(), 258);
        limiter.admit(QStringLiteral("late"), QStringLiteral("s"), 40001, &retry);
        QCOMPARE(limiter.bucketCount(), 2); // "recent" and "late"
    }

    // A tenth of the rate each refill, up to one second's worth; nothing before the first.
    void byteBudget()
    {
        GuestBandwidth budget;
        QCOMPARE(budget.take(1000), qint64(0));
        budget.refill();
        QCOMPARE(budget.budget(), GuestBandwidth::defaultRate / 10);
        QCOMPARE(budget.take(100), qint64(100));
        QCOMPARE(budget.take(GuestBandwidth::defaultRate), GuestBandwidth::defaultRate / 10 - 100);
        QCOMPARE(budget.take(1), qint64(0));
        for (int i = 0; i < 30; ++i)
            budget.refill();
        QCOMPARE(budget.budget(), GuestBandwidth::defaultRate);
        QCOMPARE(budget.take(-5), qint64(0));
    }
};

VELMORA_TEST_MAIN(TestGuestLimits)
#include "tst_guestlimits.moc"
