// The radio's side of the play queue against a station that answers when the test says: the seed
// taken from the sounding song without a restart, picks armed gaplessly and topped up, the three
// gestures, skips that tell the station, carrying on after the end of a record or asking first,
// and the stand-in station that offers no radio at all.
#include "app/window/playqueue.h"
#include "app/window/windowseams.h"
#include "enginedouble.h"
#include "testmain.h"

#include <QtTest/QtTest>

using velmora::PlayQueue;

namespace {

using FakeEngine = velmora::test::EngineDouble;

QVariantMap track(const QString &path, const QString &artist = QString())
{
    QVariantMap t{{QStringLiteral("path"), path}, {QStringLiteral("title"), path.section('/', -1)}};
    if (!artist.isEmpty())
        t.insert(QStringLiteral("artist"), artist);
    return t;
}

// Three records of three tracks: /m/a by Ann, /m/b by Bo, /m/c by ANN (the same artist, folded).
class RadioLibrary : public QObject
{
    Q_OBJECT
public:
    QVariantMap ui;
    Q_INVOKABLE void setUiVar(const QString &k, const QVariant &v) { ui.insert(k, v); }
    Q_INVOKABLE bool uiBool(const QString &k, bool def) const { return ui.contains(k) ? ui.value(k).toBool() : def; }
    Q_INVOKABLE void setListening(bool) {}
    Q_INVOKABLE void notePlayed(const QString &, const QString &, const QString &) {}
    Q_INVOKABLE QString fold(const QString &s) const { return s.toLower(); }
    Q_INVOKABLE QVariantMap albumByDir(const QString &dir) const
    {
        if (!dir.startsWith(QLatin1String("/m/")))
            return {};
        const QString artist = dir == QLatin1String("/m/a") ? "Ann" : dir == QLatin1String("/m/b") ? "Bo" : "ANN";
        return {{"path", dir}, {"title", "Rec " + dir.section('/', -1)}, {"artist", artist}, {"genre", "Jazz"}};
    }
    Q_INVOKABLE QVariantList tracksFor(const QString &dir) const
    {
        if (!dir.startsWith(QLatin1String("/m/")))
            return {};
        return {track(dir + "/1.flac"), track(dir + "/2.flac"), track(dir + "/3.flac")};
    }
    QVariantMap record(const QString &dir) const
    {
        QVariantMap a = albumByDir(dir);
        a.insert("tracklist", tracksFor(dir));
        return a;
    }
};

class FakeStation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool on MEMBER on NOTIFY onChanged)
public:
    bool on = false;
    QStringList calls;
    Q_INVOKABLE void start(const QString &dir, const QString &title, int index, int minutes)
    {
        calls << QStringLiteral("start %1|%2|%3|%4").arg(dir, title).arg(index).arg(minutes);
        on = true;
        emit onChanged();
    }
    Q_INVOKABLE void more(int count) { calls << QStringLiteral("more %1").arg(count); }
    Q_INVOKABLE void skipped(const QString &dir) { calls << QStringLiteral("skipped %1").arg(dir); }
    Q_INVOKABLE void heard(int seconds) { calls << QStringLiteral("heard %1").arg(seconds); }
    Q_INVOKABLE void stop()
    {
        calls << QStringLiteral("stop");
        on = false;
        emit onChanged();
    }
    Q_INVOKABLE void replan() { calls << QStringLiteral("replan"); }
    static QVariantMap pick(const QString &dir, int index, const QString &why = QStringLiteral("it follows"))
    {
        return {{"dir", dir}, {"trackIndex", index}, {"why", why}, {"albumTitle", "x"}, {"artist", "y"}};
    }
signals:
    void onChanged();
    void picks(const QVariantList &list);
    void dry(const QString &why);
};

class FakeRemote : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool phoneActive MEMBER phoneActive)
    Q_PROPERTY(int afterEndWanted MEMBER afterEndWanted)
public:
    bool phoneActive = false;
    int afterEndWanted = -1;
};

struct Rig
{
    FakeEngine engine;
    RadioLibrary library;
    FakeStation station;
    FakeRemote remote;
    PlayQueue q{&engine, &library};
    Rig()
    {
        q.setStation(&station);
        q.setRemote(&remote);
        q.readRadioSwitches();
    }
};

} // namespace

class TestPlayQueueRadio : public QObject
{
    Q_OBJECT

private slots:
    // The sounding song becomes the seed without a restart; Radio pressed again during the seed
    // goes back to the record as if nothing happened.
    void seedFromTheSoundingSongAndBack()
    {
        Rig r;
        r.q.playAlbum(r.library.record("/m/a"), 0);
        QCOMPARE(r.engine.calls, QStringList({"play /m/a/1.flac 0 -1", "queueNext /m/a/2.flac 0 -1"}));
        r.engine.calls.clear();
        QSignalSpy follow(&r.q, &PlayQueue::radioFollowWanted);
        r.q.startRadio("/m/a", "1.flac", 0);
        QCOMPARE(r.station.calls.first(), QStringLiteral("start /m/a|1.flac|0|8"));
        QCOMPARE(r.engine.calls, QStringList({"clearQueue"})); // no restart; the record's next disarmed
        QCOMPARE(r.q.npKey(), PlayQueue::radioKey);
        QCOMPARE(r.q.npList().size(), 1);
        QCOMPARE(r.q.radioWhy(), QStringLiteral("the track you started from"));
        QCOMPARE(follow.count(), 1);
        QVERIFY(r.q.radioCanGoBack());
        r.engine.calls.clear();
        r.q.radioStopAfterThis();
        QVERIFY(!r.q.radioOn());
        QCOMPARE(r.q.npKey(), QStringLiteral("/m/a"));
        QCOMPARE(r.q.npList().size(), 3);
        QCOMPARE(r.engine.calls, QStringList({"queueNext /m/a/2.flac 0 -1"}));
    }

    // The reason of the song now playing is announced whenever it changes, as the window reads it:
    // the seed's at the start, a pick's when the queue moves on to it, none once the radio is left.
    void eachNewReasonIsAnnounced()
    {
        Rig r;
        QStringList announced;
        connect(&r.q, &PlayQueue::radioChanged, &r.q, [&] { announced << r.q.radioWhy(); });
        r.q.startRadio("/m/a", QString(), 1);
        QCOMPARE(announced.value(announced.size() - 1), QStringLiteral("the track you started from"));
        emit r.station.picks({FakeStation::pick("/m/b", 2)});
        emit r.engine.segmentAdvanced();
        QCOMPARE(r.q.npIndex(), 1);
        QCOMPARE(announced.value(announced.size() - 1), QStringLiteral("it follows"));
        r.q.playAlbum(r.library.record("/m/c"), 0);
        QCOMPARE(announced.value(announced.size() - 1), QString());
    }

    // Picks join the queue armed for a gapless change; the queue is topped up while two or fewer
    // follow; a batch that nothing can be made of says so.
    void picksArmAndTopUp()
    {
        Rig r;
        r.q.startRadio("/m/a", QString(), 1); // nothing sounds: the seed plays from its start
        QCOMPARE(r.engine.calls.first(), QStringLiteral("play /m/a/2.flac 0 -1"));
        QVERIFY(r.q.radioUndo().isEmpty());
        r.station.calls.clear();
        r.engine.calls.clear();
        emit r.station.picks({FakeStation::pick("/m/b", 2), FakeStation::pick("/x/zzz", 0), FakeStation::pick("/m/c", 9)});
        QCOMPARE(r.q.npList().size(), 2); // picks of unknown records or tracks are dropped
        QCOMPARE(r.engine.calls, QStringList({"queueNext /m/b/3.flac 0 -1"}));
        QCOMPARE(r.q.npList().at(1).toMap().value("artist").toString(), QStringLiteral("Bo"));
        QCOMPARE(r.q.npList().at(1).toMap().value("radioTrackIndex").toInt(), 2);
        emit r.engine.segmentAdvanced();
        QCOMPARE(r.q.npIndex(), 1);
        QCOMPARE(r.q.radioWhy(), QStringLiteral("it follows"));
        QCOMPARE(r.station.calls, QStringList({"more 4"}));
        emit r.station.picks({FakeStation::pick("/m/b", 0), FakeStation::pick("/m/b", 1), FakeStation::pick("/m/c", 0)});
        r.station.calls.clear();
        r.q.radioTopUp();
        QVERIFY(r.station.calls.isEmpty()); // three follow: enough
        // The queue ran out before the station answered: it waits, then goes on with the batch.
        r.q.playFrom(r.q.npList(), r.q.npList().size() - 1, PlayQueue::radioKey);
        r.q.playNext();
        QVERIFY(r.q.radioWaiting());
        QCOMPARE(r.q.radioNote(), QStringLiteral("finding the next one…"));
        r.engine.calls.clear();
        emit r.station.picks({FakeStation::pick("/m/a", 2)});
        QVERIFY(!r.q.radioWaiting());
        QCOMPARE(r.engine.calls.first(), QStringLiteral("play /m/a/3.flac 0 -1"));
        // Dry: the station's reason shows.
        r.station.on = false;
        emit r.station.dry(QStringLiteral("nothing else in the library goes with this"));
        QCOMPARE(r.q.radioNote(), QStringLiteral("nothing else in the library goes with this"));
        QCOMPARE(r.q.npKey(), PlayQueue::radioKey); // the evening's picks stay where they are
    }

    // A station that gives nothing after its seed ends, and the record goes on as a record: the
    // seed plays on without a restart and Next takes the record's next song.
    void seedAloneHandsTheRecordBack_data()
    {
        QTest::addColumn<bool>("sounding");
        QTest::newRow("the seed started by the radio") << false;
        QTest::newRow("the song that was sounding") << true;
    }
    void seedAloneHandsTheRecordBack()
    {
        QFETCH(bool, sounding);
        Rig r;
        if (sounding)
            r.q.playAlbum(r.library.record("/m/a"), 1);
        r.q.startRadio("/m/a", QString(), 1);
        QCOMPARE(r.q.npKey(), PlayQueue::radioKey);
        QCOMPARE(r.q.npList().size(), 1);
        r.engine.calls.clear();
        const QString why = QStringLiteral("no song here lasts between 1½ and 12 minutes, the lengths the radio plays");
        r.station.on = false;
        emit r.station.onChanged();
        emit r.station.dry(why);
        QVERIFY(!r.q.radioOn());
        QCOMPARE(r.q.radioNote(), why);
        QCOMPARE(r.q.npKey(), QStringLiteral("/m/a"));
        QCOMPARE(r.q.npList().size(), 3);
        QCOMPARE(r.q.npIndex(), 1);
        QCOMPARE(r.engine.calls, QStringList({"queueNext /m/a/3.flac 0 -1"})); // armed, nothing restarted
        r.engine.calls.clear();
        r.q.skipNext();
        QCOMPARE(r.engine.calls.value(0), QStringLiteral("play /m/a/3.flac 0 -1"));
        QVERIFY(r.q.radioNote().isEmpty());
    }

    // Stop after this song keeps the coming songs aside, with any batch that arrives meanwhile;
    // carrying on puts exactly those back. Another queue stops the station.
    void stopAfterThisAndKeepOn()
    {
        Rig r;
        r.q.startRadio("/m/a", QString(), 0);
        emit r.station.picks({FakeStation::pick("/m/b", 0), FakeStation::pick("/m/b", 1)});
        emit r.engine.segmentAdvanced(); // the first pick plays: going back is over
        QVERIFY(!r.q.radioCanGoBack());
        r.engine.calls.clear();
        r.q.radioStopAfterThis();
        QVERIFY(r.q.radioEnding());
        QCOMPARE(r.q.radioNote(), QStringLiteral("the radio stops when this song ends"));
        QCOMPARE(r.q.npList().size(), 2);
        QCOMPARE(r.q.radioKept().size(), 1);
        QCOMPARE(r.engine.calls, QStringList({"clearQueue"}));
        emit r.station.picks({FakeStation::pick("/m/c", 0)});
        QCOMPARE(r.q.radioKept().size(), 2);
        r.q.radioFromNow({});
        QVERIFY(!r.q.radioEnding());
        QCOMPARE(r.q.npList().size(), 4);
        QVERIFY(r.q.radioNote().isEmpty());
        // The ending radio's last song ends: the station stops and nothing more plays.
        r.q.radioStopAfterThis();
        r.engine.calls.clear();
        r.engine.position = 30000;
        r.engine.duration = 31000;
        emit r.engine.trackFinished();
        QVERIFY(!r.q.radioOn());
        QVERIFY(r.station.calls.contains("heard 30"));
        QVERIFY(r.engine.calls.isEmpty());
        // Any other music stops a running station.
        r.q.startRadio("/m/a", QString(), 0);
        QVERIFY(r.q.radioOn());
        r.q.playAlbum(r.library.record("/m/b"), 0);
        QVERIFY(!r.q.radioOn());
        QCOMPARE(r.station.calls.last(), QStringLiteral("stop"));
    }

    // Skipping a pick tells the station and drops later songs by that artist; skipping the seed
    // tells nothing.
    void skipsTellTheStation()
    {
        Rig r;
        r.q.startRadio("/m/a", QString(), 0);
        emit r.station.picks({FakeStation::pick("/m/c", 0), FakeStation::pick("/m/b", 0), FakeStation::pick("/m/a", 2)});
        r.engine.position = 12400;
        r.station.calls.clear();
        r.q.skipNext(); // the seed
        QCOMPARE(r.station.calls.filter("skipped").size(), 0);
        QVERIFY(r.station.calls.contains("heard 12"));
        QCOMPARE(r.q.npIndex(), 1);
        r.q.skipNext(); // a pick by ANN: the later Ann goes, Bo stays
        QVERIFY(r.station.calls.contains("skipped /m/c"));
        QCOMPARE(r.q.npList().size(), 3);
        QCOMPARE(r.q.npList().at(2).toMap().value("radioDir").toString(), QStringLiteral("/m/b"));
    }

    // With the switch on (the default) the end of a record carries on, seeded by its last track.
    void carriesOnAfterTheEnd()
    {
        Rig r;
        r.q.playAlbum(r.library.record("/m/a"), 2);
        QSignalSpy follow(&r.q, &PlayQueue::radioFollowWanted);
        emit r.engine.trackFinished();
        QCOMPARE(r.station.calls.last(), QStringLiteral("start /m/a|3.flac|2|8"));
        QCOMPARE(r.q.npKey(), PlayQueue::radioKey);
        QVERIFY(r.q.npList().isEmpty());
        QCOMPARE(r.q.radioNote(), QStringLiteral("finding what follows…"));
        QCOMPARE(follow.count(), 1);
        r.engine.calls.clear();
        emit r.station.picks({FakeStation::pick("/m/b", 0)});
        QCOMPARE(r.engine.calls.first(), QStringLiteral("play /m/b/1.flac 0 -1"));
        QVERIFY(r.q.radioNote().isEmpty());
        // A device that said no stops the music at the end even with the switch on.
        Rig s;
        s.remote.afterEndWanted = 0;
        s.q.playAlbum(s.library.record("/m/a"), 2);
        emit s.engine.trackFinished();
        QVERIFY(s.station.calls.isEmpty());
    }

    // With the switch off and never asked, the bar asks; left alone it carries on after seven
    // seconds, stores the answer only when the wall was seen, and the first batch says what happened.
    void asksBeforeCarryingOn()
    {
        Rig r;
        r.library.ui = {{"radioAfterEnd", false}, {"radioAfterAsked", false}};
        r.q.readRadioSwitches();
        r.q.setProperty("windowScreen", QStringLiteral("nowplaying"));
        r.q.playAlbum(r.library.record("/m/a"), 2);
        emit r.engine.trackFinished();
        QCOMPARE(r.q.radioAskDir(), QStringLiteral("/m/a"));
        QCOMPARE(r.q.radioAskCount(), PlayQueue::radioAskSeconds);
        QCOMPARE(r.q.radioAskIndex(), 2);
        QVERIFY(r.station.calls.isEmpty());
        // Holding the pointer stands the count still.
        r.q.setRadioAskHover(true);
        QTest::qWait(1300);
        QCOMPARE(r.q.radioAskCount(), PlayQueue::radioAskSeconds);
        r.q.setRadioAskHover(false);
        QTRY_VERIFY_WITH_TIMEOUT(r.q.radioAskDir().isEmpty(), (PlayQueue::radioAskSeconds + 2) * 1000);
        QCOMPARE(r.station.calls.last(), QStringLiteral("start /m/a|3.flac|2|8"));
        QVERIFY(!r.q.radioAfterEnd()); // never on the wall: a yes for this once
        emit r.station.picks({FakeStation::pick("/m/b", 0)});
        QCOMPARE(r.q.radioNote(), QStringLiteral("the radio carried on when your music ended. The switch lives in Settings"));
        QVERIFY(r.q.radioHintShowing());

        // Asked again at the next end; No is stored and nothing plays.
        Rig s;
        s.library.ui = {{"radioAfterEnd", false}, {"radioAfterAsked", false}};
        s.q.readRadioSwitches();
        s.q.playAlbum(s.library.record("/m/a"), 2);
        emit s.engine.trackFinished();
        s.q.answerRadioAsk(false);
        QVERIFY(s.q.radioAskDir().isEmpty());
        QCOMPARE(s.library.ui.value("radioAfterAsked").toBool(), true);
        QCOMPARE(s.library.ui.value("radioAfterEnd").toBool(), false);
        QVERIFY(s.station.calls.isEmpty());
        // Music chosen while the question is open closes it and writes nothing.
        s.q.setRadioAfterAsked(false);
        s.library.ui.clear();
        s.q.playAlbum(s.library.record("/m/b"), 2);
        emit s.engine.trackFinished();
        QVERIFY(!s.q.radioAskDir().isEmpty());
        s.q.playAlbum(s.library.record("/m/a"), 0);
        QVERIFY(s.q.radioAskDir().isEmpty());
        QVERIFY(s.library.ui.isEmpty() || !s.library.ui.contains("radioAfterEnd"));
    }

    // Refusals and stops with their notes.
    void refusalsAndStops()
    {
        Rig r;
        r.remote.phoneActive = true;
        r.q.startRadio("/m/a", QString(), 0);
        QVERIFY(r.station.calls.isEmpty());
        QCOMPARE(r.q.radioNote(), QStringLiteral("the radio plays on this machine. Move the output back here first"));
        r.remote.phoneActive = false;
        r.q.radioFromNow({});
        QCOMPARE(r.q.radioNote(), QStringLiteral("play a record first, and the radio follows it"));
        r.q.radioFromNow({{"path", "/m/b"}});
        QCOMPARE(r.station.calls.first(), QStringLiteral("start /m/b||0|8"));
        r.engine.formatInfo = QStringLiteral("Output device stopped responding.");
        emit r.engine.outputLost();
        QVERIFY(!r.q.radioOn());
        QCOMPARE(r.q.radioNote(), QStringLiteral("the music stopped and cannot go on: Output device stopped responding."));
        // Changing a setting mid-evening drops the picks made under the old one.
        r.q.startRadio("/m/a", QString(), 0);
        emit r.station.picks({FakeStation::pick("/m/b", 0), FakeStation::pick("/m/b", 1)});
        r.station.calls.clear();
        r.q.radioReplan();
        QCOMPARE(r.q.npList().size(), 1);
        QCOMPARE(r.station.calls, QStringList({"replan", "more 4"}));
    }

    // The program's own stand-in offers no radio: nothing starts and a record simply ends.
    void standInOffersNoRadio()
    {
        FakeEngine engine;
        RadioLibrary library;
        velmora::StationStandIn station;
        PlayQueue q(&engine, &library);
        q.setStation(&station);
        QVERIFY(!q.radioAvailable());
        q.startRadio("/m/a", QString(), 0);
        QVERIFY(engine.calls.isEmpty());
        q.playAlbum(library.record("/m/a"), 2);
        QSignalSpy ended(&q, &PlayQueue::queueEnded);
        emit engine.trackFinished();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(q.npKey(), QStringLiteral("/m/a"));
        QVERIFY(q.radioNote().isEmpty());
    }
};

VELMORA_TEST_MAIN(TestPlayQueueRadio)
#include "tst_playqueueradio.moc"
