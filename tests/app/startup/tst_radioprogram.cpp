// The radio through the program itself: `velmora --radiofrom FOLDER` over a generated library of
// three shelves (Jazz 1955–70, Rock 1970–85 and a shelf of Greek-titled records), playing on a
// test card sixty times faster than real time, goes on for an hour's worth of music without
// running dry, and every pick it logs is a track of the library.
#include "alsafixture.h"
#include "audiofixtures.h"
#include "childprogram.h"
#include "testmain.h"
#include "virtualdisplay.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <csignal>

namespace {

struct Pick
{
    QString artist, album, dir;
    int seconds = 0;
};

// "[radio] next: ARTIST — ALBUM · track N · DIR · pulse P · WHY", in the order logged.
QList<Pick> picksIn(const QString &log, const QMap<QString, int> &lengths)
{
    static const QRegularExpression line(QStringLiteral("^\\[radio\\] next: (.*) — (.*) · track (\\d+) · (.*) · pulse "),
                                         QRegularExpression::MultilineOption);
    QList<Pick> out;
    auto it = line.globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        Pick p{m.captured(1), m.captured(2), m.captured(4)};
        p.seconds = lengths.value(QDir(p.dir).dirName() + QLatin1Char('/') + m.captured(3), 0);
        out.append(p);
    }
    return out;
}

bool greek(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x0370 && c.unicode() <= 0x03FF)
            return true;
    return false;
}

} // namespace

class TestRadioProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void anHourOfRadio();
    void theRecordPageShowsTheStation();

private:
    bool writeSettings(const QString &extra = QString()) const;
    QTemporaryDir m_music;
    QMap<QString, int> m_lengths; // "folder/track number" → seconds
};

void TestRadioProgram::initTestCase()
{
    QVERIFY(m_music.isValid());
    struct Shelf
    {
        const char *genre;
        int firstYear, count;
        QStringList artists, titles;
    };
    const QList<Shelf> shelves{
        {"Jazz", 1955, 16, {}, {}},
        {"Rock", 1970, 16, {}, {}},
        {"Έντεχνο", 1962, 6,
         {"Μαρία Λαμπράκη", "Νίκος Ορφανός", "Ελένη Σταύρου", "Γιώργος Βέρμης", "Σοφία Καρρά", "Πέτρος Αλεξίου"},
         {"Τραγούδια της θάλασσας", "Νύχτες του νότου", "Το λιμάνι", "Φεγγάρι", "Ο δρόμος", "Βράδυ"}},
    };
    int made = 0;
    for (const Shelf &shelf : shelves) {
        for (int i = 0; i < shelf.count; ++i) {
            const QString genre = QString::fromUtf8(shelf.genre);
            const QString artist = shelf.artists.isEmpty() ? QStringLiteral("%1 Player %2").arg(genre).arg(i + 1) : shelf.artists.at(i);
            const QString album = shelf.titles.isEmpty() ? QStringLiteral("%1 Evenings %2").arg(genre).arg(i + 1) : shelf.titles.at(i);
            const int year = shelf.firstYear + i;
            const QString folder = QStringLiteral("%1 - %2 - %3").arg(year).arg(artist, album);
            QVERIFY(QDir(m_music.path()).mkpath(folder));
            for (int t = 1; t <= 2; ++t) {
                // Tones under a tremolo, each its own length and depth, at a low rate to stay small.
                // The rate is the silent input's too, so they are made at 8 kHz rather than
                // resampled down from 48.
                const int seconds = 130 + (made * 37) % 90;
                const QString file = m_music.filePath(folder + QStringLiteral("/%1.flac").arg(t, 2, 10, QLatin1Char('0')));
                QVERIFY(velmora::test::runTool("sox", {"-r", "8000", "-c", "1", "-n", "-b", "16", file, "synth",
                                                       QString::number(seconds), "sine", QString::number(220 + 40 * (made % 9)),
                                                       "tremolo", QString::number(1 + made % 5), QString::number(30 + (made * 13) % 60),
                                                       "gain", QString::number(-6 - made % 10)}));
                QVERIFY(velmora::test::runTool("metaflac", {"--set-tag=ARTIST=" + artist, "--set-tag=ALBUM=" + album,
                                                            QStringLiteral("--set-tag=TITLE=Tune %1").arg(t),
                                                            "--set-tag=GENRE=" + genre, QStringLiteral("--set-tag=DATE=%1").arg(year),
                                                            QStringLiteral("--set-tag=TRACKNUMBER=%1").arg(t), file}));
                m_lengths.insert(folder + QStringLiteral("/%1").arg(t), seconds);
                ++made;
            }
        }
    }
    // Files younger than a few minutes wait at the door as still being written.
    QVERIFY(velmora::test::runTool("find", {m_music.path(), "-exec", "touch", "-d", "2 hours ago", "{}", "+"}));
}

bool TestRadioProgram::writeSettings(const QString &extra) const
{
    if (!QDir().mkpath(velmora::test::childSettingsDir()))
        return false;
    QFile conf(velmora::test::childSettingsDir() + QStringLiteral("/Velmora.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    conf.write(QStringLiteral("[first]\ndone=true\n\n[library]\nfolders=%1\n%2").arg(m_music.path(), extra).toUtf8());
    return true;
}

// On a display, into an evening (the seed or a pick, however fast the station chooses): the record
// page shows the record of the song that sounds, whole, with the Radio button lit for stopping it,
// and the bar's line says why the song was chosen.
void TestRadioProgram::theRecordPageShowsTheStation()
{
    const QSize window(1200, 860);
    velmora::test::VirtualDisplay display(QSize(window.width(), window.height() + 40));
    if (display.name().isEmpty())
        QSKIP("Xvfb did not start");
    velmora::test::AlsaFixture alsa;
    alsa.defineCard(QStringLiteral("default"), QStringLiteral("rates \"8000,44100,48000\" speed 60"));
    QVERIFY(alsa.install());
    QVERIFY(writeSettings(QStringLiteral("\n[ui]\nwinW=1200\nwinH=860\nwinX=0\nwinY=0\nwinMax=0\n")));
    QTemporaryDir out;
    const QString png = out.filePath(QStringLiteral("radio.png"));
    const QString txt = out.filePath(QStringLiteral("radio.txt"));
    velmora::test::ChildProgram child(QStringLiteral("xcb"));
    child.environment().insert(QStringLiteral("ALSA_CONFIG_PATH"), qEnvironmentVariable("ALSA_CONFIG_PATH"));
    child.environment().insert(QStringLiteral("DISPLAY"), display.name());
    const QString seed = m_music.filePath(QStringLiteral("1958 - Jazz Player 4 - Jazz Evenings 4"));
    child.start({QStringLiteral("--radiofrom"), seed, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("--grab"), png,
                 QStringLiteral("--grabtexts"), txt, QStringLiteral("--grabafter"), QStringLiteral("14000")});
    QVERIFY2(child.finish(60000), qPrintable(child.standardError().right(3000)));
    QCOMPARE(child.exitCode(), 0);
    const QString toLookAt = QStringLiteral(VELMORA_BINARY_DIR "/tests/pictures/radio-page.png");
    QDir().mkpath(QFileInfo(toLookAt).absolutePath());
    QFile::remove(toLookAt);
    QFile::copy(png, toLookAt);
    QCOMPARE(QImage(png).size(), window);

    const QStringList texts = velmora::test::grabbedTexts(txt);
    const QString all = texts.join(QLatin1Char('|'));
    // Every record here holds two songs: both rows stand on the page, not the sounding one alone.
    QVERIFY2(texts.contains(QStringLiteral("Tune 1")) && texts.contains(QStringLiteral("Tune 2")), qPrintable(all));
    QVERIFY2(texts.contains(QStringLiteral("Radio")), qPrintable(all));
    QStringList said;
    for (const QString &t : texts)
        if (t.startsWith(QStringLiteral("◉ ")))
            said << t;
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.constFirst() != QStringLiteral("◉ radio"), qPrintable(all));
}

void TestRadioProgram::anHourOfRadio()
{
    velmora::test::AlsaFixture alsa;
    alsa.defineCard(QStringLiteral("default"), QStringLiteral("rates \"8000,44100,48000\" speed 60"));
    QVERIFY(alsa.install());
    QVERIFY(writeSettings());

    velmora::test::ChildProgram child;
    child.environment().insert(QStringLiteral("ALSA_CONFIG_PATH"), qEnvironmentVariable("ALSA_CONFIG_PATH"));
    const QString seed = m_music.filePath(QStringLiteral("1958 - Jazz Player 4 - Jazz Evenings 4"));
    // The first look places the records; the station starts two seconds later.
    child.start({QStringLiteral("--radiofrom"), seed, QStringLiteral("0"), QStringLiteral("2")});
    QVERIFY(child.waitUntilRunning());

    // An hour of music at sixty times: a minute, and room for a busy machine.
    QList<Pick> picks;
    int planned = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 240000) {
        QTest::qWait(500);
        picks = picksIn(child.standardError(), m_lengths);
        planned = 0;
        for (const Pick &p : picks)
            planned += p.seconds;
        if (planned > 3600 + 4 * 220 || !child.isRunning())
            break;
    }
    const QString log = child.standardError();
    QVERIFY2(child.isRunning(), qPrintable(log.right(3000)));
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish(20000));
    QVERIFY2(planned > 3600 + 4 * 220, qPrintable(QStringLiteral("%1 s of music in %2 picks\n%3").arg(planned).arg(picks.size()).arg(log.right(3000))));
    QVERIFY2(!log.contains(QStringLiteral("nothing else in the library goes with this")), qPrintable(log.right(3000)));
    QVERIFY2(!log.contains(QStringLiteral("that record could not be read")), qPrintable(log.right(3000)));
    QVERIFY(!log.contains(QStringLiteral("[radio] stand-in")));

    // Every pick is a track of this library, and the first ones keep to the seed's Latin-titled
    // shelves: the rules relax only once the station finds nothing (a record may then come again,
    // or an artist of the last few), which the planner's own tests hold apart.
    for (const Pick &p : picks)
        QVERIFY2(p.seconds > 0, qPrintable(p.dir));
    for (int i = 0; i < std::min<int>(4, int(picks.size())); ++i)
        QVERIFY2(!greek(picks.at(i).album), qPrintable(QStringLiteral("pick %1: %2").arg(i).arg(picks.at(i).album)));
}

VELMORA_TEST_MAIN(TestRadioProgram)
#include "tst_radioprogram.moc"
