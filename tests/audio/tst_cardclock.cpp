// Long play on a card whose clock is off: the engine follows the card's own clock, so a card that
// runs fast never runs dry and one that runs slow is never overfilled. The test card plays in real
// time at a set clock error, sped up so that an hour of music takes half a minute.
#include "audio/alsasink.h"
#include "audio/audioengine.h"

#include "alsafixture.h"
#include "audiofixtures.h"
#include "enginewait.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

using velmora::test::AlsaFixture;
using velmora::test::LogCapture;

namespace {

constexpr int kSpeed = 120;
constexpr int kMinutes = 60;

} // namespace

class TestCardClock : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString hour;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        hour = dir.filePath(QStringLiteral("hour.flac"));
        QVERIFY(velmora::test::makeAudio(hour, kMinutes * 60.0));
    }

    void anHourOnACardOfItsOwnClock_data()
    {
        QTest::addColumn<int>("ppm");
        QTest::newRow("card clock 1000 ppm fast") << 1000;
        QTest::newRow("card clock 1000 ppm slow") << -1000;
    }
    void anHourOnACardOfItsOwnClock()
    {
        QFETCH(int, ppm);
        AlsaFixture fx;
        QVERIFY(fx.isValid());
        const QString underruns = fx.file(QStringLiteral("underruns"));
        fx.definePcm(QStringLiteral("velmora_card1_dev0 { type velmoratest clock_ppm %1 speed %2 underrun_log \"%3\" }")
                         .arg(ppm)
                         .arg(kSpeed)
                         .arg(underruns));
        QVERIFY(fx.install());

        auto sink = std::make_unique<velmora::AlsaSink>();
        // An hour in half a minute: the card's buffer, sped up as well, would hold a few
        // milliseconds of the test's time; a longer one (a quarter of a second of the test's) keeps
        // a busy machine's hiccups out of it.
        constexpr qint64 kBufferMs = 30000;
        sink->setLatencyUs(kBufferMs * 1000);
        AudioEngine engine(std::move(sink));
        engine.setDevice(QStringLiteral("hw:1,0"));
        LogCapture log;
        QSignalSpy finished(&engine, &AudioEngine::trackFinished);
        engine.play(hour);
        QTRY_VERIFY_WITH_TIMEOUT(engine.playing(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.position() > 600000, 30000);
        // The position is what the card has played, not the wall clock's minute.
        const qint64 atTen = engine.position();
        QVERIFY(velmora::test::waitForEnd(engine, (kMinutes * 60 * 1000) / kSpeed * 2 + 20000));
        QCOMPARE(finished.size(), 1);
        // The last position the engine reads off the card is taken as its last piece goes in, with
        // up to a buffer still to play: the hour has played through when it is within the buffer
        // and ten seconds of the end.
        QVERIFY2(engine.position() > kMinutes * 60 * 1000LL - kBufferMs - 10000,
                 qPrintable(QStringLiteral("ended at %1 ms, ten minutes in at %2 ms").arg(engine.position()).arg(atTen)));
        QVERIFY2(!QFile::exists(underruns),
                 qPrintable(QStringLiteral("%1 underrun(s)").arg(fx.readFile(QStringLiteral("underruns")).count('\n'))));
        QVERIFY(log.matching(QStringLiteral("ran short")).isEmpty());
        QVERIFY(log.matching(QStringLiteral("took no music")).isEmpty());
    }
};

VELMORA_TEST_MAIN(TestCardClock)
#include "tst_cardclock.moc"
