// A comparison from end to end, on a test card that takes the samples in real time: two versions
// of a song (16/44.1, and a 24/96 copy 3 dB down and 250 ms late) prepared by the library, played
// level-matched by the session through the engine, switched A→B→A; the card must receive one
// unbroken stream in which B's samples stand where A's would, at the level mode's gains. Then a
// blind test of six rounds through the same session.
#include "app/startup/objectgraph.h"
#include "audio/audioengine.h"
#include "audio/compare/comparesession.h"
#include "audio/compare/preparation.h"
#include "audiofixtures.h"
#include "common/settings.h"
#include "enginerig.h"
#include "library/families/comparepreparation.h"
#include "library/library.h"
#include "libraryfixture.h"
#include "testmain.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

#include <cmath>

using namespace velmora;

namespace {

const QString kDevice = QStringLiteral("hw:CARD=Cmp,DEV=0");

std::vector<double> leftOf(const QByteArray &bytes, int bits)
{
    std::vector<double> out;
    if (bits == 16) {
        const auto *s = reinterpret_cast<const qint16 *>(bytes.constData());
        for (qsizetype i = 0; i + 1 < bytes.size() / 2; i += 2)
            out.push_back(s[i] / 32768.0);
    } else {
        const auto *s = reinterpret_cast<const qint32 *>(bytes.constData());
        for (qsizetype i = 0; i + 1 < bytes.size() / 4; i += 2)
            out.push_back(s[i] / 2147483648.0);
    }
    return out;
}

double rms(const std::vector<double> &v, size_t from, size_t count)
{
    double s = 0;
    for (size_t i = from; i < from + count && i < v.size(); ++i)
        s += v[i] * v[i];
    return std::sqrt(s / double(std::max<size_t>(count, 1)));
}

} // namespace

class TestCompareLive : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void switchingInStep();
    void aVersionGoesAwayWhilePlaying();

private:
    void freshStart();
    void addVersions(const QStringList &dirs);
    QTemporaryDir m_mounts, m_music;
    QString m_cd, m_hires;
    std::vector<double> m_a; // A's left channel as decoded
};

void TestCompareLive::initTestCase()
{
    test::lib::useRootOnlyMounts(m_mounts);
    QVERIFY(m_music.isValid());
    const QString root = m_music.path();
    QVERIFY(QDir(root).mkpath("cd") && QDir(root).mkpath("hires"));
    m_cd = root + "/cd";
    m_hires = root + "/hires";
    QVERIFY(test::runTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", m_cd + "/01.flac", "synth", "30", "pinknoise",
                                  "tremolo", "3", "90", "gain", "-6"}));
    QVERIFY(test::runTool("sox", {m_cd + "/01.flac", "-r", "96000", "-b", "24", m_hires + "/01.flac", "pad", "0.25", "0",
                                  "gain", "-3"}));
    const QByteArray raw = test::decodeRaw(m_cd + "/01.flac", "s16le");
    m_a = leftOf(raw, 16);
    QVERIFY(m_a.size() > 44100 * 29);
}

// No library and no settings of an earlier case; the card plays 44.1 and 96 kHz, so the CD
// family's one playable rate is 44.1.
void TestCompareLive::freshStart()
{
    Settings().clear();
    test::lib::removeLibraryFiles();
    Settings().setValue("audio/caps_" + AudioEngine::deviceKeyPart(kDevice), "v2;shared=0;ch=2;c2=p16:44100/p32:96000,44100/dsd:");
}

// One album of one 30-second song in each folder.
void TestCompareLive::addVersions(const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        const QJsonArray tracks{QJsonObject{{"title", "Lanterns"}, {"path", dir + "/01.flac"}, {"time", "0:30"}}};
        test::lib::run("INSERT INTO albums(dir, mtime, title, tracklist, track_count) VALUES(?, 7, 'Lanterns', ?, 1)",
                       {dir, QString::fromUtf8(QJsonDocument(tracks).toJson(QJsonDocument::Compact))});
    }
}

void TestCompareLive::switchingInStep()
{
    freshStart();
    test::EngineRig rig(test::realTimeScript(), kDevice);
    Library lib;
    lib.waitForTidy();
    lib.comparePreparation().setComparePreparer(&cmp::prepare);
    addVersions({m_cd, m_hires});
    CompareSession session(*rig.engine);
    connectCompareSide(lib, session);
    QSignalSpy reached(&session, &CompareSession::readyReached);
    const QVariantList picks{QVariantMap{{"dir", m_cd}, {"label", "CD"}}, QVariantMap{{"dir", m_hires}, {"label", "Hi-res"}}};
    QCOMPARE(session.start(picks, m_cd, 0, 5000, -1, "Lanterns", "desktop", "desktop", "This computer", true), QString());
    QVERIFY(reached.wait(60000));
    QVERIFY2(session.phase() == "ready", qPrintable(session.error()));
    const QVariantMap result = session.result();
    QCOMPARE(result.value("rate").toInt(), 44100);
    const QVariantMap b = result.value("versions").toList().value(1).toMap();
    QVERIFY2(b.value("aligned").toBool(), qPrintable(b.value("alignError").toString()));
    QVERIFY2(std::llabs(b.value("lag").toLongLong() - 11025) <= 1, qPrintable(b.value("lag").toString()));
    const QVariantList gains = result.value("gains").toMap().value("0").toList();
    QVERIFY2(std::fabs(gains[1].toDouble() - gains[0].toDouble() - 3.0) < 0.1, qPrintable(QStringLiteral("%1 %2").arg(gains[0].toDouble()).arg(gains[1].toDouble())));

    // A, then B, then A again, a second each, while the card takes the samples in real time.
    QTRY_VERIFY_WITH_TIMEOUT(rig.engine->comparing() && rig.engine->position() > 5600, 10000);
    QVERIFY(session.press(1));
    QTest::qWait(1000);
    QVERIFY(session.press(0));
    QTest::qWait(1000);

    // A blind test of six rounds through the same session, while it plays.
    QVERIFY(session.blindStart());
    QVERIFY(session.blindBegin());
    QSet<int> heard;
    for (int r = 0; r < 6; ++r) {
        // The two buttons stand for the two versions, in an order of the round's own.
        QVERIFY(session.blindPress(1));
        heard.insert(rig.engine->compareSelected());
        QVERIFY(session.blindPress(0));
        heard.insert(rig.engine->compareSelected());
        QVERIFY(session.blindAnswer(r, r == 5));
    }
    QVERIFY(session.blindDone());
    QVERIFY(session.blindSummary().contains("No difference: 1 round"));
    QCOMPARE(heard.size(), 2);
    QVERIFY(session.blindStop());
    QVERIFY(session.stop());

    const QList<test::RecordingSink::Stream> streams = rig.sink->streams();
    QVERIFY(!streams.isEmpty());
    // One stream for the whole comparison: no reopening between the versions.
    const test::RecordingSink::Stream &played = streams.last();
    QCOMPARE(played.format.rate, 44100);
    const std::vector<double> out = leftOf(played.bytes, played.format.bits);
    QVERIFY(out.size() > 44100 * 2);
    // Where the output stands in A: the best match of a stretch after the fade-in.
    const size_t probe = 44100 / 2;
    const double gainA = std::pow(10.0, gains[0].toDouble() / 20.0);
    long best = 0;
    double bestScore = -1;
    const long around = 5000 * 441 / 10;
    for (long k = around - 44100; k <= around + 44100; ++k) {
        if (k < 0 || size_t(k) + probe + 4096 > m_a.size())
            continue;
        double dot = 0, ea = 0;
        for (size_t i = 0; i < 4096; ++i) {
            dot += out[probe + i] * m_a[size_t(k) + i];
            ea += m_a[size_t(k) + i] * m_a[size_t(k) + i];
        }
        const double score = dot / std::sqrt(ea + 1e-12);
        if (score > bestScore) {
            bestScore = score;
            best = k;
        }
    }
    const long shift = best - long(probe); // out[i] stands at A[i + shift]
    // Every 50 ms block of what was played, A's stretch and B's alike, is A at A's gain: B was
    // lined up to the sample and brought to the same level. A block a sample off would leave a
    // residue near the music's own level.
    int blocks = 0;
    double worst = 0;
    const size_t block = 2205;
    for (size_t from = probe; from + block < out.size() && size_t(long(from) + shift) + block < m_a.size(); from += block) {
        std::vector<double> residue(block);
        for (size_t i = 0; i < block; ++i)
            residue[i] = out[from + i] - gainA * m_a[size_t(long(from + i) + shift)];
        const double level = rms(out, from, block);
        if (level < 1e-3)
            break; // the stop's fade and silence
        worst = std::max(worst, rms(residue, 0, block) / level);
        ++blocks;
    }
    QVERIFY2(blocks > 40, qPrintable(QString::number(blocks)));
    QVERIFY2(worst < 0.05, qPrintable(QStringLiteral("worst residue %1 of the level over %2 blocks").arg(worst).arg(blocks)));
}

// B's file is cut to nothing while the comparison plays (a drive pulled, a folder tidied away):
// the session ends cleanly, says so, and the engine is left playing nothing of the comparison.
void TestCompareLive::aVersionGoesAwayWhilePlaying()
{
    freshStart();
    const QString gone = m_music.path() + "/gone";
    QVERIFY(QDir(m_music.path()).mkpath("gone"));
    QFile::remove(gone + "/01.flac");
    QVERIFY(QFile::copy(m_hires + "/01.flac", gone + "/01.flac"));
    test::EngineRig rig(test::realTimeScript(), kDevice);
    Library lib;
    lib.waitForTidy();
    lib.comparePreparation().setComparePreparer(&cmp::prepare);
    addVersions({m_cd, gone});
    CompareSession session(*rig.engine);
    connectCompareSide(lib, session);
    QSignalSpy reached(&session, &CompareSession::readyReached);
    const QVariantList picks{QVariantMap{{"dir", m_cd}, {"label", "CD"}}, QVariantMap{{"dir", gone}, {"label", "Hi-res"}}};
    QCOMPARE(session.start(picks, m_cd, 0, 5000, -1, "Lanterns", "desktop", "desktop", "This computer", true), QString());
    QVERIFY(reached.wait(60000));
    QVERIFY2(session.phase() == "ready", qPrintable(session.error()));
    QTRY_VERIFY_WITH_TIMEOUT(rig.engine->comparing() && rig.engine->position() > 5600, 10000);
    {
        QFile cut(gone + "/01.flac");
        QVERIFY(cut.resize(0));
    }
    // B plays on from what was read ahead; starting the song again must open it anew.
    QVERIFY(session.press(1));
    QVERIFY(session.playAgain());
    QTRY_VERIFY_WITH_TIMEOUT(session.phase() == "ended", 10000);
    QCOMPARE(session.endWhy(), QStringLiteral("Stopped"));
    QVERIFY(!rig.engine->comparing());
    QVERIFY(rig.engine->getFormatInfo().contains("Version B could not be read"));
    QVERIFY(session.stop());
    QCOMPARE(session.phase(), QStringLiteral("idle"));
    QVERIFY(!rig.engine->comparing());
}

VELMORA_TEST_MAIN(TestCompareLive)
#include "tst_comparelive.moc"
