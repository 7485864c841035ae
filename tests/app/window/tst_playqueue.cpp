// The play queue: which calls reach the engine for each kind of track, the gapless arming rules,
// failures and their pauses, when a track counts as heard and credited, and a real engine
// flowing through an album without a gap.
#include "app/window/playqueue.h"
#include "audio/audioengine.h"
#include "audiofixtures.h"
#include "enginedouble.h"
#include "enginewait.h"
#include "recordingsink.h"
#include "testmain.h"

#include <QtTest/QtTest>

using velmora::PlayQueue;

namespace {

using FakeEngine = velmora::test::EngineDouble;

class FakeLibrary : public QObject
{
    Q_OBJECT
public:
    QStringList played;
    QVariantMap ui;
    Q_INVOKABLE void setUiVar(const QString &k, const QVariant &v) { ui.insert(k, v); }
    Q_INVOKABLE void setListening(bool) {}
    Q_INVOKABLE void notePlayed(const QString &artist, const QString &genre, const QString &dir)
    {
        played << QStringLiteral("%1|%2|%3").arg(artist, genre, dir);
    }
};

QVariantMap track(const QString &path, qlonglong startMs = -2, qlonglong endMs = -2)
{
    QVariantMap t{{QStringLiteral("path"), path}, {QStringLiteral("title"), path.section('/', -1)}};
    if (startMs != -2)
        t.insert(QStringLiteral("startMs"), startMs);
    if (endMs != -2)
        t.insert(QStringLiteral("endMs"), endMs);
    return t;
}

QVariantMap album(const QString &dir, const QVariantList &tracks)
{
    return {{QStringLiteral("path"), dir},
            {QStringLiteral("title"), QStringLiteral("Rec ") + dir.section('/', -1)},
            {QStringLiteral("artist"), QStringLiteral("Ann")},
            {QStringLiteral("genre"), QStringLiteral("Jazz")},
            {QStringLiteral("tracklist"), tracks}};
}

// The failure pauses here, shorter than the real ones so that a case need not wait those out.
constexpr int kGoOnMs = 1000;
constexpr int kNoteClearMs = 1500;

// Whether the queue started with the real pauses; it has the short ones from now on.
bool shortenPauses(PlayQueue &q)
{
    const bool real = q.failGoOnForTest() == PlayQueue::goOnMs && q.failNoteClearForTest() == PlayQueue::noteClearMs;
    q.setFailPausesForTest(kGoOnMs, kNoteClearMs);
    return real;
}

} // namespace

class TestPlayQueue : public QObject
{
    Q_OBJECT

private slots:
    // What is armed after the first track starts, for pairs of tracks.
    void arming_data()
    {
        QTest::addColumn<QVariantMap>("cur");
        QTest::addColumn<QVariantMap>("nxt");
        QTest::addColumn<QString>("armed");
        const auto sacd = [](const QString &iso, int n) {
            return QVariantMap{{"sacd", true}, {"iso", iso}, {"path", iso}, {"track", n}, {"area", 0}};
        };
        const auto dsd = [](const QString &p) { return QVariantMap{{"dsd", true}, {"path", p}}; };
        QTest::newRow("next file") << track("/m/a.flac") << track("/m/b.flac") << "queueNext /m/b.flac 0 -1";
        QTest::newRow("cue joins within 25 ms") << track("/m/c.flac", 0, 60000) << track("/m/c.flac", 60020, -1)
                                                << "queueNext /m/c.flac 60020 -1";
        QTest::newRow("cue 30 ms apart") << track("/m/c.flac", 0, 60000) << track("/m/c.flac", 60030, 90000)
                                         << "clearQueue";
        QTest::newRow("cue after a track without end") << track("/m/c.flac", 0, -1) << track("/m/c.flac", 0, 100)
                                                       << "clearQueue";
        QTest::newRow("sacd same image") << sacd("/m/d.iso", 0) << sacd("/m/d.iso", 1) << "queueNextSacd /m/d.iso 0 1";
        QTest::newRow("sacd other image") << sacd("/m/d.iso", 0) << sacd("/m/e.iso", 0) << "clearQueue";
        QTest::newRow("dsd after dsd") << dsd("/m/a.dsf") << dsd("/m/b.dsf") << "queueNextDsd /m/b.dsf";
        QTest::newRow("dsd after plain") << track("/m/a.flac") << dsd("/m/b.dsf") << "clearQueue";
        QTest::newRow("plain after dsd") << dsd("/m/a.dsf") << track("/m/b.flac") << "queueNext /m/b.flac 0 -1";
        QTest::newRow("next without a path") << track("/m/a.flac") << track(QString()) << "clearQueue";
    }
    void arming()
    {
        QFETCH(QVariantMap, cur);
        QFETCH(QVariantMap, nxt);
        QFETCH(QString, armed);
        FakeEngine engine;
        FakeLibrary library;
        PlayQueue q(&engine, &library);
        q.playFrom({cur, nxt}, 0, QStringLiteral("/m"));
        QCOMPARE(engine.calls.size(), 2);
        QCOMPARE(engine.calls.last(), armed);
    }

    void flowsMoveTheIndexAndReArm()
    {
        FakeEngine engine;
        FakeLibrary library;
        PlayQueue q(&engine, &library);
        QSignalSpy ended(&q, &PlayQueue::queueEnded);
        q.playAlbum(album("/m/r", {track("/m/r/1.flac"), track("/m/r/2.flac"), track("/m/r/3.flac")}), 0);
        QCOMPARE(engine.calls, QStringList({"play /m/r/1.flac 0 -1", "queueNext /m/r/2.flac 0 -1"}));
        QCOMPARE(q.npKey(), QStringLiteral("/m/r"));
        QCOMPARE(library.ui.value("npKey").toString(), QStringLiteral("/m/r"));
        emit engine.segmentAdvanced();
        QCOMPARE(q.npIndex(), 1);
        QCOMPARE(engine.calls.last(), QStringLiteral("queueNext /m/r/3.flac 0 -1"));
        QCOMPARE(library.ui.value("npIndex").toInt(), 1);
        emit engine.segmentAdvanced();
        QCOMPARE(q.npIndex(), 2);
        QCOMPARE(engine.calls.last(), QStringLiteral("clearQueue"));
        // Tracks added while the last one plays become the armed next one, in order.
        q.append({track("/m/r/4.flac"), track("/m/r/5.flac")});
        QCOMPARE(engine.calls.last(), QStringLiteral("queueNext /m/r/4.flac 0 -1"));
        emit engine.trackFinished();
        QCOMPARE(q.npIndex(), 3);
        QCOMPARE(engine.calls.at(engine.calls.size() - 2), QStringLiteral("play /m/r/4.flac 0 -1"));
        q.playPrev();
        QCOMPARE(q.npIndex(), 2);
        q.playFrom(q.npList(), 4, q.npKey());
        emit engine.trackFinished();
        QCOMPARE(ended.size(), 1);
        QCOMPARE(q.npIndex(), 4); // the queue keeps its place at the end
    }

    void trackQueueFollowsTheTrack()
    {
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        QVariantMap a = track("/m/x/1.flac"), b = track("/m/y/2.flac");
        a.insert("albumTitle", "X");
        b.insert("albumTitle", "Y");
        q.playFrom({a, b}, 0, QStringLiteral("pl:mix"));
        QCOMPARE(q.npAlbum().value("title").toString(), QStringLiteral("X"));
        emit engine.segmentAdvanced();
        QCOMPARE(q.npAlbum().value("title").toString(), QStringLiteral("Y"));
        QCOMPARE(q.albumKeyAt(1), QStringLiteral("/m/y"));
    }

    void missingPathLeavesTheQueue()
    {
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        q.playAlbum(album("/m/r", {track("/m/r/1.flac"), track(QString())}), 0);
        engine.calls.clear();
        q.playNext();
        QCOMPARE(q.npIndex(), 0);
        QVERIFY(engine.calls.isEmpty());
        q.playFrom(q.npList(), 7, q.npKey());
        QCOMPARE(q.npIndex(), 0);
    }

    void sacdAreaSwitchKeepsThePlace()
    {
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        const QVariantMap t{{"sacd", true}, {"iso", "/m/d.iso"}, {"path", "/m/d.iso"}, {"track", 2}, {"area", 1},
                            {"mchChannels", 6}};
        q.playFrom({t}, 0, QStringLiteral("/m"));
        QCOMPARE(q.npActiveArea(), 1);
        engine.calls.clear();
        engine.playing = false;
        engine.paused = true;
        engine.position = 42000;
        q.playArea(0);
        QCOMPARE(engine.calls, QStringList({"playSacd /m/d.iso 0 2", "seek 42000", "pause", "clearQueue"}));
        engine.paused = false;
        engine.calls.clear();
        q.playArea(1);
        QVERIFY(engine.calls.isEmpty()); // nothing plays: only the choice changes
        QCOMPARE(q.npActiveArea(), 1);
    }

    void trackIds_data()
    {
        QTest::addColumn<QVariantMap>("a");
        QTest::addColumn<QVariantMap>("b");
        QTest::newRow("two DVD-Audio tracks of one image")
            << QVariantMap{{"dvda", true}, {"iso", "/m/d.iso"}, {"path", "/m/d.iso"}, {"track", 1}}
            << QVariantMap{{"dvda", true}, {"iso", "/m/d.iso"}, {"path", "/m/d.iso"}, {"track", 2}};
        QTest::newRow("two Blu-ray tracks of one record")
            << QVariantMap{{"bluray", true}, {"bdDisc", "/m/bd"}, {"path", "/m/bd"}, {"track", 1}}
            << QVariantMap{{"bluray", true}, {"bdDisc", "/m/bd"}, {"path", "/m/bd"}, {"track", 2}};
        QTest::newRow("two cue tracks of one file") << track("/m/c.flac", 0, 60000) << track("/m/c.flac", 60000, -1);
        QTest::newRow("SACD areas") << QVariantMap{{"sacd", true}, {"iso", "/m/s.iso"}, {"track", 0}, {"area", 0}}
                                    << QVariantMap{{"sacd", true}, {"iso", "/m/s.iso"}, {"track", 0}, {"area", 1}};
    }
    void trackIds()
    {
        QFETCH(QVariantMap, a);
        QFETCH(QVariantMap, b);
        QVERIFY(!PlayQueue::trackId(a).isEmpty());
        QVERIFY(PlayQueue::trackId(a) != PlayQueue::trackId(b));
        QCOMPARE(PlayQueue::trackId(a), PlayQueue::trackId(QVariantMap(a)));
    }

    // Rows removed from the playing playlist: the queue follows its track, or stops without it.
    void editedPlaylistFollowsThePlayingTrack()
    {
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        const QVariantList list{track("/m/a/1.flac"), track("/m/b/2.flac"), track("/m/c/3.flac"), track("/m/d/4.flac")};
        q.playFrom(list, 3, QStringLiteral("pl:mix"));
        const QString playing = q.playingId();
        q.followEditedList({list.at(2), list.at(3)}, playing);
        QCOMPARE(q.npIndex(), 1);
        QCOMPARE(q.npKey(), QStringLiteral("pl:mix"));
        q.followEditedList({list.at(2)}, q.playingId());
        QCOMPARE(q.npIndex(), -1);
        QCOMPARE(q.npKey(), QString());
        QCOMPARE(engine.calls.last(), QStringLiteral("stop"));
    }

    // The rows of a playlist selected with Ctrl and Shift: the clicks of one listener in a row.
    void playlistRowSelection_data()
    {
        QTest::addColumn<QVariantList>("selected");
        QTest::addColumn<int>("anchor");
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("row");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("ctrl adds a row at the end") << QVariantList{4, 1} << 1 << "ctrl" << 2 << QVariantList{4, 1, 2};
        QTest::newRow("ctrl on a selected row takes it out") << QVariantList{4, 1, 2} << 2 << "ctrl" << 1
                                                               << QVariantList{4, 2};
        QTest::newRow("ctrl on the only row empties") << QVariantList{3} << 3 << "ctrl" << 3 << QVariantList{};
        QTest::newRow("shift runs down from the anchor") << QVariantList{2} << 2 << "shift" << 5
                                                           << QVariantList{2, 3, 4, 5};
        QTest::newRow("shift runs up from the anchor, ascending") << QVariantList{6} << 6 << "shift" << 3
                                                                    << QVariantList{6, 3, 4, 5};
        QTest::newRow("shift keeps rows outside the range") << QVariantList{9, 0} << 2 << "shift" << 4
                                                              << QVariantList{9, 0, 2, 3, 4};
        QTest::newRow("shift never selects a row twice") << QVariantList{1, 3} << 1 << "shift" << 4
                                                           << QVariantList{1, 3, 2, 4};
        QTest::newRow("shift never narrows") << QVariantList{1, 2, 3, 4, 5} << 1 << "shift" << 2
                                               << QVariantList{1, 2, 3, 4, 5};
        QTest::newRow("shift without an anchor takes the row alone") << QVariantList{} << -1 << "shift" << 7
                                                                       << QVariantList{7};
        QTest::newRow("all of a list of three") << QVariantList{1} << 1 << "all" << 3 << QVariantList{0, 1, 2};
        QTest::newRow("all of an empty list") << QVariantList{1} << 1 << "all" << 0 << QVariantList{};
    }
    void playlistRowSelection()
    {
        QFETCH(QVariantList, selected);
        QFETCH(int, anchor);
        QFETCH(QString, click);
        QFETCH(int, row);
        QFETCH(QVariantList, expected);
        const QVariantList got = click == QLatin1String("ctrl") ? PlayQueue::rowsToggled(selected, row)
                                 : click == QLatin1String("shift") ? PlayQueue::rowsExtended(selected, anchor, row)
                                                                    : PlayQueue::allRows(row);
        QCOMPARE(got, expected);
    }

    // A failure pauses (four seconds in the program) and goes on; a second on the same record
    // passes over it.
    void failuresGoOnAndSkipARecord()
    {
        FakeEngine engine;
        FakeLibrary library;
        PlayQueue q(&engine, &library);
        QVERIFY(shortenPauses(q));
        q.playFrom({track("/m/a/1.flac"), track("/m/a/2.flac"), track("/m/a/3.flac"), track("/m/b/1.flac")}, 0,
                   QStringLiteral("pl:p"));
        engine.formatInfo = QStringLiteral("not a FLAC file");
        QElapsedTimer sinceFailure;
        sinceFailure.start();
        emit engine.trackFailed();
        QCOMPARE(q.failNote(), QStringLiteral("Couldn't play this track: not a FLAC file. Going on…"));
        QCOMPARE(q.npIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(q.npIndex(), 1, kGoOnMs + 5000);
        // Not before the pause is out (a coarse timer may fire a few per cent early).
        QVERIFY2(sinceFailure.elapsed() >= kGoOnMs * 9 / 10, qPrintable(QString::number(sinceFailure.elapsed())));
        emit engine.trackFailed();
        QCOMPARE(q.failNote(),
                 QStringLiteral("“2.flac” can't be played: not a FLAC file. Skipping it…"));
        QTRY_COMPARE_WITH_TIMEOUT(q.npIndex(), 3, kGoOnMs + 5000);
        QCOMPARE(q.failStreak(), 1);
        // Heard again: the line stays its while (six seconds in the program), then goes.
        engine.at(1600);
        QCOMPARE(q.failStreak(), 0);
        QVERIFY(!q.failNote().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(q.failNote().isEmpty(), kNoteClearMs + 5000);
    }

    // The second click of a double click on a failing track, or Play pressed again on it, is the
    // same try: the record is not passed over, and after three records stop nothing goes on.
    void theSameTrackFailingAgainIsOneTry()
    {
        FakeEngine engine;
        FakeLibrary library;
        PlayQueue q(&engine, &library);
        QVERIFY(shortenPauses(q));
        engine.formatInfo = QStringLiteral("not a FLAC file");
        const QVariantMap a = album("/m/a", {track("/m/a/1.flac"), track("/m/a/2.flac"), track("/m/a/3.flac")});
        for (int click = 0; click < 2; ++click) {
            q.playAlbum(a, 0);
            emit engine.trackFailed();
        }
        QCOMPARE(q.failNote(), QStringLiteral("Couldn't play this track: not a FLAC file. Going on…"));
        QCOMPARE(q.failStreak(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(q.npIndex(), 1, 3 * kGoOnMs + 5000);
        QCOMPARE(engine.calls.filter(QStringLiteral("play /m/a/2.flac")).size(), 1);
        // Another track of the record failing is a second failure of it: the rest is passed over.
        emit engine.trackFailed();
        QCOMPARE(q.failNote(), QStringLiteral("“Rec a” can't be played: not a FLAC file. Skipping it…"));

        // Three records in a row stop the queue; the same track pressed again stops there too.
        FakeEngine other;
        PlayQueue three(&other, nullptr);
        QVERIFY(shortenPauses(three));
        three.playFrom({track("/m/a/1.flac"), track("/m/b/1.flac"), track("/m/c/1.flac"), track("/m/d/1.flac")}, 0,
                       QStringLiteral("pl:p"));
        for (int i = 0; i < 2; ++i) {
            emit other.trackFailed();
            three.playNext();
        }
        emit other.trackFailed();
        QVERIFY(three.failNote().endsWith(QStringLiteral("Stopped.")));
        three.playFrom(three.npList(), 2, QStringLiteral("pl:p"));
        other.calls.clear();
        emit other.trackFailed();
        QVERIFY(three.failNote().endsWith(QStringLiteral("Stopped.")));
        QTest::qWait(kGoOnMs + 300);
        QVERIFY2(other.calls.isEmpty(), qPrintable(other.calls.join(QLatin1Char(','))));
        QCOMPARE(three.npIndex(), 2);
    }

    void threeRecordsInARowStop()
    {
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        QVERIFY(shortenPauses(q));
        q.playFrom({track("/m/a/1.flac"), track("/m/b/1.flac"), track("/m/c/1.flac"), track("/m/d/1.flac")}, 0,
                   QStringLiteral("pl:p"));
        for (int i = 0; i < 2; ++i) {
            emit engine.trackFailed();
            q.playNext(); // the go-on, without the wait
        }
        engine.calls.clear();
        emit engine.trackFailed();
        QCOMPARE(q.failNote(),
                 QStringLiteral("three records in a row couldn't be played. The drive may be unplugged. Stopped."));
        QTest::qWait(kGoOnMs + 300);
        QVERIFY(engine.calls.isEmpty());
        QCOMPARE(q.npIndex(), 2);
        // Nothing plays that would clear it: the line goes by itself.
        QTRY_VERIFY_WITH_TIMEOUT(q.failNote().isEmpty(), kNoteClearMs + 5000);
    }

    // A failure is about the music that failed: other music chosen takes the line away at once,
    // the same queue played again from another track keeps it.
    void otherMusicTakesTheFailureAway_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("kept");
        QTest::newRow("another record") << "/m/b" << false;
        QTest::newRow("the same record, another track") << "/m/a" << true;
    }
    void otherMusicTakesTheFailureAway()
    {
        QFETCH(QString, then);
        QFETCH(bool, kept);
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        QVERIFY(shortenPauses(q));
        q.playAlbum(album("/m/a", {track("/m/a/1.flac"), track("/m/a/2.flac")}), 0);
        emit engine.trackFailed();
        QVERIFY(!q.failNote().isEmpty());
        q.playAlbum(album(then, {track(then + "/1.flac"), track(then + "/2.flac")}), 1);
        QCOMPARE(q.failNote().isEmpty(), !kept);
    }

    void aChoiceWithinThePauseReplacesTheGoOn()
    {
        FakeEngine engine;
        PlayQueue q(&engine, nullptr);
        QVERIFY(shortenPauses(q));
        const QVariantMap a = album("/m/a", {track("/m/a/1.flac"), track("/m/a/2.flac"), track("/m/a/3.flac")});
        q.playAlbum(a, 0);
        emit engine.trackFailed();
        q.playAlbum(a, 2);
        QTest::qWait(kGoOnMs + 300);
        QCOMPARE(q.npIndex(), 2);
    }

    void heardAndCreditedOnce()
    {
        FakeEngine engine;
        FakeLibrary library;
        PlayQueue q(&engine, &library);
        q.playAlbum(album("/m/a", {track("/m/a/1.flac"), track("/m/a/2.flac")}), 0);
        engine.at(1000);
        QVERIFY(q.lastHeard().isEmpty()); // a second of sound is not heard
        engine.at(1600);
        QCOMPARE(q.lastHeard().value("dir").toString(), QStringLiteral("/m/a"));
        QCOMPARE(q.lastHeard().value("index").toInt(), 0);
        engine.at(9900);
        QVERIFY(library.played.isEmpty());
        engine.at(11000);
        engine.at(2000);
        engine.at(12000); // sought back and past ten seconds again
        QCOMPARE(library.played, QStringList({"Ann|Jazz|/m/a"}));
        engine.playing = false;
        emit engine.positionChanged();
        q.playAlbum(album("/m/a", {track("/m/a/1.flac"), track("/m/a/2.flac")}), 1);
        engine.at(10500);
        QCOMPARE(library.played.size(), 2);
        // A playlist's track with an artist of its own credits that artist only.
        QVariantMap t = track("/m/z/9.flac");
        t.insert("artist", "Bo");
        q.playFrom({t}, 0, QStringLiteral("pl:x"));
        engine.at(10500);
        QCOMPARE(library.played.last(), QStringLiteral("Bo||"));
    }

    // The real engine with a recording output: an album of three files flows as one stream.
    void realEngineFlowsGapless()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 1; i <= 3; ++i) {
            const QString f = velmora::test::makeTone(dir.path(), QStringLiteral("%1.flac").arg(i), 44100, 16, 2, 0.6,
                                                      440 + 110 * i);
            QVERIFY(!f.isEmpty());
            files << f;
        }
        QVariantList tracks;
        for (const QString &f : files)
            tracks << track(f);
        auto owned = std::make_unique<velmora::test::RecordingSink>();
        velmora::test::RecordingSink *sink = owned.get();
        AudioEngine engine(std::move(owned));
        engine.setDevice(QStringLiteral("hw:CARD=Test,DEV=0"));
        FakeLibrary library;
        PlayQueue q(&engine, &library);
        QSignalSpy ended(&q, &PlayQueue::queueEnded);
        q.playAlbum(album(dir.path(), tracks), 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended.size() == 1, 20000);
        QCOMPARE(q.npIndex(), 2);
        QCOMPARE(sink->streams().size(), 1);
        // 1.8 s of 16-bit stereo at 44.1 kHz, give or take a frame per join.
        QVERIFY2(qAbs(sink->framesWritten() - qint64(44100 * 1.8)) < 64,
                 qPrintable(QString::number(sink->framesWritten())));
    }

    // No output can sound, from the first frame or mid-track: the queue stops there and goes on to
    // nothing by itself, the bar's failure line says why in words, and the track waits cued so that
    // Play tries it again.
    void outputLostStopsAndSaysWhy_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("nowhere"); // no card and no sound server
        QTest::newRow("no device opens at all") << "default" << false << "No output device could play this (2 ch @ 44100 Hz)."
                                                << false;
        QTest::newRow("the card goes away mid-track") << "hw:CARD=Test,DEV=0" << true << "" << false;
        QTest::newRow("nowhere to play: the sentence alone says what to do")
            << "default" << false
            << "No sound output found. Connect speakers, headphones or a USB DAC, then press Play."
            << true;
    }
    void outputLostStopsAndSaysWhy()
    {
        QFETCH(QString, device);
        QFETCH(bool, opens);
        QFETCH(QString, reason);
        QFETCH(bool, nowhere);
        QTemporaryDir dir;
        const QString a = velmora::test::makeTone(dir.path(), "1.flac", 44100, 16, 2, 2.0);
        const QString b = velmora::test::makeTone(dir.path(), "2.flac", 44100, 16, 2, 2.0);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        velmora::test::RecordingSink::Script script;
        script.nowhere = nowhere;
        if (opens)
            script.vanishAfterFrames = 20000;
        else
            script.open = [](const QString &, const velmora::OutputFormat &, bool, velmora::OutputFormat &) {
                return velmora::OpenResult::Failed;
            };
        auto owned = std::make_unique<velmora::test::RecordingSink>(script);
        AudioEngine engine(std::move(owned));
        engine.setDevice(device);
        PlayQueue q(&engine, nullptr);
        QVERIFY(shortenPauses(q));
        QSignalSpy lost(&engine, &AudioEngine::outputLost);
        q.playAlbum(album(dir.path(), {track(a), track(b)}), 0);
        QVERIFY(lost.wait(10000));
        const QString why = engine.getFormatInfo();
        QVERIFY(!why.isEmpty());
        if (!reason.isEmpty())
            QCOMPARE(why, reason);
        QCOMPARE(q.failNote(), nowhere ? why : why + QStringLiteral(" Choose another output and press Play."));
        QTest::qWait(kGoOnMs + 500);
        QCOMPARE(q.npIndex(), 0);
        QVERIFY(!engine.playing());
        QVERIFY(q.npCued());
        // Nothing goes on that would clear the line: it goes by itself, and the track stays cued.
        QTRY_VERIFY_WITH_TIMEOUT(q.failNote().isEmpty(), kNoteClearMs + 5000);
        QVERIFY(q.npCued());
        QCOMPARE(q.npIndex(), 0);
    }

    // A file that vanished after it was queued fails, and the queue goes on without it.
    void vanishedFileIsSkipped()
    {
        QTemporaryDir dir;
        const QString a = velmora::test::makeTone(dir.path(), "1.flac", 44100, 16, 2, 0.4);
        const QString b = velmora::test::makeTone(dir.path(), "2.flac", 44100, 16, 2, 0.4);
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        auto owned = std::make_unique<velmora::test::RecordingSink>();
        AudioEngine engine(std::move(owned));
        engine.setDevice(QStringLiteral("hw:CARD=Test,DEV=0"));
        PlayQueue q(&engine, nullptr);
        QVERIFY(shortenPauses(q));
        QVERIFY(QFile::remove(a));
        q.playAlbum(album(dir.path(), {track(a), track(b)}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(q.failNote().startsWith(QStringLiteral("Couldn't play this track: ")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(q.npIndex(), 1, kGoOnMs + 5000);
        QVERIFY(velmora::test::waitForEnd(engine));
    }
};

VELMORA_TEST_MAIN(TestPlayQueue)
#include "tst_playqueue.moc"
