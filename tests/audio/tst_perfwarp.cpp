// Two performances lined up by their harmony: chroma of note sequences made here, and the warp
// of one performance onto another played at half the tempo, with the refusals.
#include "audio/perfwarp/perfwarp.h"
#include "audiofixtures.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <cmath>

using namespace velmora;
using namespace velmora::perfwarp;

namespace {

constexpr int kRate = 22050;

// A melody of tones with three harmonics, each note noteSeconds long.
std::vector<float> melody(double noteSeconds, int notes = 24)
{
    static const int steps[] = {0, 4, 7, 12, 2, 5, 9, 11, 7, 3, 10, 1};
    std::vector<float> out;
    for (int n = 0; n < notes; ++n) {
        const double f = 220.0 * std::pow(2.0, steps[n % 12] / 12.0);
        const size_t count = size_t(noteSeconds * kRate);
        for (size_t i = 0; i < count; ++i) {
            const double t = double(i) / kRate;
            const double fade = std::min(1.0, std::min(t, noteSeconds - t) * 50);
            out.push_back(float(0.2 * fade * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t)
                                              + 0.25 * std::sin(6 * M_PI * f * t))));
        }
    }
    return out;
}

bool writeWave(const QString &path, const std::vector<float> &mono)
{
    return test::writeStereoWave(path, mono, kRate);
}

// Frames that are unit vectors of one pitch class each, walking the classes.
Chroma synthetic(int frames)
{
    Chroma c;
    c.frames.resize(size_t(frames));
    for (int i = 0; i < frames; ++i)
        c.frames[size_t(i)][size_t((i / 7) % 12)] = 1.0f;
    return c;
}

} // namespace

class TestPerfWarp : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void chromaOfMusic();
    void withItself();
    void atHalfTheTempo();
    void refusals_data();
    void refusals();
    void silence();

private:
    QString writeMusic(const QString &name, const std::vector<float> &samples);
    QTemporaryDir m_dir;
};

void TestPerfWarp::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TestPerfWarp::writeMusic(const QString &name, const std::vector<float> &samples)
{
    const QString path = m_dir.filePath(name);
    return writeWave(path, samples) ? path : QString();
}

// A note's class leads its frames; 20 frames need 23,552 samples, one fewer makes 19; the stop
// flag stops the decoder and says so.
void TestPerfWarp::chromaOfMusic()
{
    Transcoder::Job job;
    job.path = writeMusic("a440.wav", std::vector<float>(melody(2.0, 1)));
    Chroma c;
    QCOMPARE(chroma(job, c, nullptr), QString());
    QVERIFY(c.frames.size() > 30);
    const auto &middle = c.frames[c.frames.size() / 2];
    // 220 Hz is an A: class 0 is the largest.
    QCOMPARE(int(std::max_element(middle.begin(), middle.end()) - middle.begin()), 0);
    QCOMPARE(c.hopMs, 1024.0 / 22050.0 * 1000.0);

    std::vector<float> tone = melody(2.0, 1);
    job.path = writeMusic("twenty.wav", std::vector<float>(tone.begin(), tone.begin() + 20 * 1024 + 3072));
    QCOMPARE(chroma(job, c, nullptr), QString());
    QCOMPARE(c.frames.size(), size_t(20));
    const Chroma kept = c;
    job.path = writeMusic("nineteen.wav", std::vector<float>(tone.begin(), tone.begin() + 20 * 1024 + 3071));
    QCOMPARE(chroma(job, c, nullptr), QStringLiteral("too short"));
    QCOMPARE(c.frames.size(), kept.frames.size());
    std::atomic<bool> stop{true};
    job.path = writeMusic("long.wav", melody(0.5));
    QCOMPARE(chroma(job, c, &stop), QStringLiteral("stopped"));
    job.path = m_dir.filePath("missing.wav");
    QVERIFY(!chroma(job, c, nullptr).isEmpty());
}

void TestPerfWarp::withItself()
{
    Transcoder::Job job;
    job.path = writeMusic("melody.wav", melody(0.5));
    Chroma c;
    QCOMPARE(chroma(job, c, nullptr), QString());
    const Warp w = warp(c, c);
    QCOMPARE(w.error, QString());
    QVERIFY2(std::fabs(w.cost) < 1e-6, qPrintable(QString::number(w.cost)));
    QVERIFY(w.points.size() > 10);
    // On the diagonal, but for rounding: within a steady note the neighbouring frames are as alike
    // as a frame is to itself, and a step off the diagonal may cost as little.
    for (const auto &p : w.points)
        QVERIFY2(std::fabs(p.first - p.second) <= c.hopMs + 1e-9, qPrintable(QStringLiteral("%1 %2").arg(p.first).arg(p.second)));
    // A point every 11 frames of A, about every 510.8 ms.
    QVERIFY(std::fabs(w.points[1].first - 11 * c.hopMs) < 1e-9);
}

// B plays the same notes twice as slowly: its moment of each point is about twice A's.
void TestPerfWarp::atHalfTheTempo()
{
    Transcoder::Job a, b;
    a.path = writeMusic("quick.wav", melody(0.5));
    b.path = writeMusic("slow.wav", melody(1.0));
    Chroma ca, cb;
    QCOMPARE(chroma(a, ca, nullptr), QString());
    QCOMPARE(chroma(b, cb, nullptr), QString());
    const Warp w = warp(ca, cb);
    QCOMPARE(w.error, QString());
    int checked = 0;
    for (const auto &p : w.points) {
        if (p.first < 1000 || p.first > 10000)
            continue;
        QVERIFY2(std::fabs(p.second / p.first - 2.0) < 0.15, qPrintable(QStringLiteral("%1 → %2").arg(p.first).arg(p.second)));
        ++checked;
    }
    QVERIFY(checked > 10);
    for (size_t k = 1; k < w.points.size(); ++k)
        QVERIFY(w.points[k].first > w.points[k - 1].first && w.points[k].second > w.points[k - 1].second);
}

void TestPerfWarp::refusals_data()
{
    QTest::addColumn<int>("framesA");
    QTest::addColumn<int>("framesB");
    QTest::addColumn<QString>("error");
    QTest::newRow("100 against 301") << 100 << 301 << "the two are too different in length";
    QTest::newRow("301 against 100") << 301 << 100 << "the two are too different in length";
    QTest::newRow("100 against 300") << 100 << 300 << "";
    QTest::newRow("19 frames") << 19 << 40 << "too short";
    QTest::newRow("of 40 and 19") << 40 << 19 << "too short";
}

void TestPerfWarp::refusals()
{
    QFETCH(int, framesA);
    QFETCH(int, framesB);
    QFETCH(QString, error);
    const Warp w = warp(synthetic(framesA), synthetic(framesB));
    QCOMPARE(w.error, error);
    if (!error.isEmpty()) {
        QVERIFY(w.points.empty());
        QCOMPARE(w.cost, 1.0);
    }
}

// Silence gives frames of zeros; two silent performances of one length warp at cost 1 from start
// to end (every cell costs the same, so nothing holds the path to the diagonal).
void TestPerfWarp::silence()
{
    Transcoder::Job job;
    job.path = writeMusic("silence.wav", std::vector<float>(size_t(5 * kRate), 0.0f));
    Chroma c;
    QCOMPARE(chroma(job, c, nullptr), QString());
    for (const auto &frame : c.frames)
        for (float v : frame)
            QCOMPARE(v, 0.0f);
    const Warp w = warp(c, c);
    QCOMPARE(w.error, QString());
    QVERIFY(std::fabs(w.cost - 1.0) < 1e-9);
    QCOMPARE(w.points.front(), std::make_pair(0.0, 0.0));
    const double last = double(c.frames.size() - 1) * c.hopMs;
    QCOMPARE(w.points.back(), std::make_pair(last, last));
}

VELMORA_TEST_MAIN(TestPerfWarp)
#include "tst_perfwarp.moc"
