// The same track started again on another output at the place it had reached, as the settings'
// output rows and DSD pills do it: a new output, the play request, the seek and the pause all at
// once, on test cards that play in real time.
#include "audio/alsasink.h"
#include "audio/audioengine.h"
#include "common/settings.h"

#include "alsafixture.h"
#include "audiofixtures.h"
#include "enginewait.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <csignal>

using velmora::test::useDevice;

class TestPlayAgainElsewhere : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    velmora::test::AlsaFixture alsa;
    QString tone;
    QByteArray music;

    QByteArray card(int n) const
    {
        QFile f(dir.filePath(QStringLiteral("card%1.raw").arg(n)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Where the card's first sound lies in the track, in milliseconds; -1 when it is not found.
    qint64 startOf(const QByteArray &written) const
    {
        constexpr int kProbe = 4096;
        qsizetype from = 0;
        while (from < written.size() && written.at(from) == 0)
            ++from;
        from -= from % 4;
        if (written.size() - from < kProbe)
            return -1;
        const qsizetype at = music.indexOf(written.mid(from, kProbe));
        return at < 0 ? -1 : (at / 4 - from / 4) * 1000 / 44100;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        std::signal(SIGPIPE, SIG_IGN);
        QVERIFY(alsa.isValid());
        for (int n : {5, 6})
            alsa.definePcm(QStringLiteral("velmora_card%1_dev0 { type velmoratest file \"%2/card%1.raw\" clock_ppm 0 "
                                          "formats \"S16_LE\" }")
                               .arg(n)
                               .arg(dir.path()));
        QVERIFY(alsa.install());
        // Noise under the tone makes every stretch of it unlike any other, so a card's first
        // frames say where in the track it began.
        tone = velmora::test::makeTone(dir.path(), "long.flac", 44100, 16, 2, 90.0);
        QVERIFY(!tone.isEmpty());
        music = velmora::test::decodeRaw(tone, "s16le");
        QCOMPARE(music.size(), qsizetype(90) * 44100 * 4);
    }

    void init() { velmora::Settings().clear(); }

    void trackStartsAgainOnAnotherOutput_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("paused 83 s in: waits there") << true;
        QTest::newRow("playing 83 s in: goes on from there") << false;
    }
    void trackStartsAgainOnAnotherOutput()
    {
        QFETCH(bool, paused);
        AudioEngine engine;
        // Both cards known already, as a listener's own outputs are.
        QVERIFY(useDevice(engine, QStringLiteral("hw:6,0")));
        QVERIFY(useDevice(engine, QStringLiteral("hw:5,0")));
        engine.play(tone);
        engine.seek(83000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.playing() && engine.position() > 83300, 10000);
        QVERIFY2(engine.getFormatInfo().contains(QStringLiteral("hw:5,0")), qPrintable(engine.getFormatInfo()));
        if (paused) {
            engine.pause();
            QTRY_VERIFY_WITH_TIMEOUT(engine.paused(), 5000);
        }
        const qint64 at = engine.position();

        QSignalSpy failed(&engine, &AudioEngine::trackFailed);
        engine.setDevice(QStringLiteral("hw:6,0"));
        engine.play(tone);
        engine.seek(at);
        if (paused)
            engine.pause();
        QCOMPARE(engine.paused(), paused);
        QCOMPARE(engine.position(), at);

        if (paused) {
            // Long enough for the engine thread to take the request and open what it opens.
            QTest::qWait(1500);
            QVERIFY(engine.paused());
            QVERIFY2(qAbs(engine.position() - at) <= 50,
                     qPrintable(QStringLiteral("waited at %1 ms, paused at %2 ms").arg(engine.position()).arg(at)));
            engine.resume();
        }
        QTRY_VERIFY_WITH_TIMEOUT(engine.playing() && engine.position() > at + 600, 10000);
        QVERIFY2(engine.getFormatInfo().contains(QStringLiteral("hw:6,0")), qPrintable(engine.getFormatInfo()));
        engine.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!engine.playing(), 5000);
        QVERIFY(failed.isEmpty());
        // The new card heard the track from the place it had reached, not from its start.
        const qint64 heard = startOf(card(6));
        QVERIFY2(heard >= at - 100 && heard <= at + 100,
                 qPrintable(QStringLiteral("card 6 began at %1 ms, the track was at %2 ms").arg(heard).arg(at)));
    }
};

VELMORA_TEST_MAIN(TestPlayAgainElsewhere)
#include "tst_playagainelsewhere.moc"
