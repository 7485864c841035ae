// The shadow decoder for a phone's visualiser: paced to the phone's position, restarted by a new
// track or a jump, still while the phone pauses, and stopped at once when it goes.
#include "audio/vizshadow.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <thread>

using namespace velmora;

class TestVizShadow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pacedToThePhone();
    void restarts();
    void pausedDeliversNothing();
    void destroyedMidDecode();

private:
    QTemporaryDir m_dir;
    QString m_song, m_other;
};

void TestVizShadow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_song = test::makeTone(m_dir.path(), "song.flac", 44100, 16, 2, 60.0, 440);
    m_other = test::makeTone(m_dir.path(), "other.flac", 44100, 16, 2, 60.0, 660);
    QVERIFY(!m_song.isEmpty() && !m_other.isEmpty());
}

// Over 600 ms of the phone's playing the shadow hands on about 600 ms of audio, never more than
// 30 ms (and one block) ahead.
void TestVizShadow::pacedToThePhone()
{
    VizShadow shadow;
    shadow.tap().enabled.store(true);
    QElapsedTimer clock;
    clock.start();
    shadow.follow("album|0", m_song, {}, 0, true);
    QVERIFY(shadow.awake());
    QTest::qWait(600);
    const qint64 elapsed = clock.elapsed();
    const qint64 takenMs = shadow.tap().framesTaken() * 1000 / 48000;
    // The decoder's blocks are at most a few thousand frames: allow one block beyond the 30 ms.
    QVERIFY2(takenMs <= elapsed + 30 + 100, qPrintable(QStringLiteral("%1 ms taken in %2 ms").arg(takenMs).arg(elapsed)));
    QVERIFY2(takenMs >= 100, qPrintable(QString::number(takenMs)));
    QCOMPARE(shadow.tap().analysisRate(), 12000);
    shadow.stopFollowing();
    QVERIFY(!shadow.awake());
    // Stopping again changes nothing.
    shadow.stopFollowing();
    QVERIFY(!shadow.awake());
}

void TestVizShadow::restarts()
{
    VizShadow shadow;
    shadow.tap().enabled.store(true);
    shadow.follow("album|0", m_song, {}, 10000, true);
    QTRY_COMPARE_WITH_TIMEOUT(shadow.decodesStarted(), uint64_t(1), 5000);
    // The same track, where the phone should be: the decoding goes on.
    shadow.follow("album|0", m_song, {}, 10000 + 200, true);
    QTest::qWait(300);
    QCOMPARE(shadow.decodesStarted(), uint64_t(1));
    // A jump of more than 1.5 s, and another track: each starts anew.
    shadow.follow("album|0", m_song, {}, 40000, true);
    QTRY_COMPARE_WITH_TIMEOUT(shadow.decodesStarted(), uint64_t(2), 5000);
    shadow.follow("album|1", m_other, {}, 0, true);
    QTRY_COMPARE_WITH_TIMEOUT(shadow.decodesStarted(), uint64_t(3), 5000);
    // After a stop, the first follow starts again; a negative position starts at 0.
    shadow.stopFollowing();
    shadow.follow("album|1", m_other, {}, -500, true);
    QTRY_COMPARE_WITH_TIMEOUT(shadow.decodesStarted(), uint64_t(4), 5000);
    // A file that cannot be read leaves the shadow waiting, the tap untouched.
    shadow.follow("album|2", m_dir.filePath("gone.flac"), {}, 0, true);
    QTest::qWait(200);
    QCOMPARE(shadow.decodesStarted(), uint64_t(4));
}

void TestVizShadow::pausedDeliversNothing()
{
    VizShadow shadow;
    shadow.tap().enabled.store(true);
    shadow.follow("album|0", m_song, {}, 5000, false);
    QTest::qWait(400);
    // At most the block that waits for the phone to play.
    QVERIFY2(shadow.tap().framesTaken() <= 48000 / 10, qPrintable(QString::number(shadow.tap().framesTaken())));
    shadow.follow("album|0", m_song, {}, 5000, true);
    QTRY_VERIFY_WITH_TIMEOUT(shadow.tap().framesTaken() > 48000 / 5, 5000);
}

void TestVizShadow::destroyedMidDecode()
{
    QElapsedTimer t;
    {
        auto shadow = std::make_unique<VizShadow>();
        shadow->tap().enabled.store(true);
        shadow->follow("album|0", m_song, {}, 0, true);
        QTRY_VERIFY_WITH_TIMEOUT(shadow->tap().framesTaken() > 0, 5000);
        t.start();
    }
    // Stopped within a block or an input wait, not at the end of the minute-long track.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
}

VELMORA_TEST_MAIN(TestVizShadow)
#include "tst_vizshadow.moc"
