// HLS from the media server as the program wires it: playlists a player reads, segments that join
// into one timeline, one session per phone that follows its seeks, and a real browser playing it.
#include "curlclient.h"
#include "curlrun.h"
#include "ffprobeclient.h"
#include "hlsbrowser.h"
#include "hlsplaylist.h"
#include "mediafixtures.h"
#include "mediarig.h"
#include "mp4fragments.h"
#include "testmain.h"

#include "library/phoneblocker.h"
#include "media/hlsendpoint.h"
#include "media/hlsformat.h"
#include "media/mediaserver.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QTest>

#include <vector>

using namespace velmora;
using namespace velmora::test;

namespace {

QString trackQuery(const MediaTrack &t)
{
    return QStringLiteral("dir=%1&i=%2").arg(QString::fromLatin1(QUrl::toPercentEncoding(t.dir)), QString::number(t.index));
}

QByteArray jsonError(const QByteArray &code, const QByteArray &msg)
{
    return "{\"code\":\"" + code + "\",\"msg\":\"" + msg + "\"}";
}

} // namespace

class TestHlsEndpoint : public QObject
{
    Q_OBJECT

    std::unique_ptr<MediaFixtures> m_fixtures;
    std::unique_ptr<MediaRig> m_rig;
    QString m_token;
    QTemporaryDir m_work;

    CurlClient curl() const { return CurlClient(m_rig->port(), m_token); }
    media::HlsSessions &sessions() { return m_rig->media().hlsSessions(); }
    QString hls(const MediaTrack &t, const QString &name) const
    {
        return QStringLiteral("/hls/") + name + QLatin1Char('?') + trackQuery(t);
    }
    int listedSegments(const MediaTrack &t)
    {
        const QVariantMap track = m_fixtures->library().tracksFor(t.dir).value(t.index).toMap();
        return hls::segmentCount(clockToMs(track.value(QStringLiteral("time")).toString()));
    }
    QByteArray get(const QString &target)
    {
        const CurlClient::Reply r = curl().get(target);
        return r.status == 200 ? r.bodyBytes() : QByteArray();
    }
    // Every session gone, and its thread with it.
    bool noSessions()
    {
        return QTest::qWaitFor(
                [&] { return sessions().sessionCount() == 0 && media::HlsSessions::retiring().load() == 0; }, 20000);
    }
    // Between cases: every session stops, as when the server goes.
    void endSessions() { sessions().stopAll(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        m_fixtures = std::make_unique<MediaFixtures>(true);
        QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->error()));
        m_rig = std::make_unique<MediaRig>();
        m_token = m_rig->startWithPhone(&m_fixtures->library());
        QVERIFY(!m_token.isEmpty());
    }

    void cleanupTestCase()
    {
        m_rig.reset();
        m_fixtures.reset();
    }

    // The playlists come from the listed length alone; every URI names the track, never the token.
    void playlists()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        const int count = listedSegments(t);
        QCOMPARE(count, 32);
        const CurlClient::Reply master = curl().get(hls(t, QStringLiteral("index.m3u8")));
        QCOMPARE(master.status, 200);
        QCOMPARE(master.header("content-type"), QByteArray("application/vnd.apple.mpegurl"));
        const HlsPlaylist both = parseHlsPlaylist(master.bodyBytes());
        QVERIFY(both.valid);
        QStringList variants;
        for (const HlsVariant &v : both.variants)
            variants << v.uri.section(QLatin1Char('?'), 0, 0);
        QCOMPARE(variants, (QStringList{"alac.m3u8", "aac.m3u8"}));
        const HlsPlaylist alacOnly = parseHlsPlaylist(get(hls(t, QStringLiteral("index.m3u8")) + QStringLiteral("&v=alac")));
        QCOMPARE(alacOnly.variants.size(), 1);
        QVERIFY(alacOnly.variants.first().uri.startsWith(QLatin1String("alac.m3u8")));
        const HlsPlaylist aacOnly = parseHlsPlaylist(get(hls(t, QStringLiteral("index.m3u8")) + QStringLiteral("&v=aac")));
        QCOMPARE(aacOnly.variants.size(), 1);
        QVERIFY(aacOnly.variants.first().uri.startsWith(QLatin1String("aac.m3u8")));

        for (const QString &name : {QStringLiteral("alac.m3u8"), QStringLiteral("aac.m3u8")}) {
            const QByteArray text = get(hls(t, name));
            const HlsPlaylist media = parseHlsPlaylist(text);
            QVERIFY2(media.valid && media.ended, text.constData());
            QCOMPARE(media.segments.size(), count);
            QVERIFY(qAbs(media.totalDuration() - t.seconds()) < 1.0);
            QCOMPARE(media.mapUri.section(QLatin1Char('?'), 0, 0),
                     name == QLatin1String("aac.m3u8") ? QStringLiteral("init-aac.mp4") : QStringLiteral("init.mp4"));
            for (const QString &uri : media.uris()) {
                QVERIFY2(uri.endsWith(QLatin1Char('?') + trackQuery(t)), qPrintable(uri));
                QVERIFY(!uri.contains(m_token));
            }
        }
        QVERIFY(!master.bodyBytes().contains(m_token.toUtf8()));
        // HEAD gives the head of the playlist, without its body.
        CurlClient::Options head;
        head.head = true;
        const CurlClient::Reply headed = curl().get(hls(t, QStringLiteral("alac.m3u8")), head);
        QCOMPARE(headed.status, 200);
        QVERIFY(headed.header("content-length").toInt() > 0);
        QVERIFY(headed.bodyBytes().isEmpty());
        // The init segments are the files' headers: no samples.
        for (const QString &name : {QStringLiteral("init.mp4"), QStringLiteral("init-aac.mp4")}) {
            const CurlClient::Reply init = curl().get(hls(t, name));
            QCOMPARE(init.status, 200);
            QCOMPARE(init.header("content-type"), QByteArray("video/mp4"));
            QList<QByteArray> types;
            for (const Mp4Box &b : mp4Boxes(init.bodyBytes()))
                types << b.type;
            QCOMPARE(types, (QList<QByteArray>{"ftyp", "moov"}));
        }
        QCOMPARE(sessions().sessionCount(), 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("head");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray noSegment = jsonError("not-found", "no such segment");
        QTest::newRow("past the last") << QStringLiteral("seg32.m4s") << false << 404 << noSegment;
        QTest::newRow("negative") << QStringLiteral("seg-1.m4s") << false << 404 << noSegment;
        QTest::newRow("no number") << QStringLiteral("segx.m4s") << false << 404 << noSegment;
        QTest::newRow("wrong suffix") << QStringLiteral("seg3.mp4") << false << 404 << noSegment;
        QTest::newRow("unknown name") << QStringLiteral("index.html") << false << 404 << noSegment;
        QTest::newRow("head of a segment") << QStringLiteral("seg31.m4s") << true << 200 << QByteArray();
    }
    void refusals()
    {
        QFETCH(QString, target);
        QFETCH(bool, head);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CurlClient::Options o;
        o.head = head;
        const CurlClient::Reply r = curl().get(hls(m_fixtures->track(MediaKind::Long), target), o);
        QCOMPARE(r.status, status);
        if (!body.isEmpty())
            QCOMPARE(r.bodyBytes(), body);
        if (head) {
            QCOMPARE(r.header("content-type"), QByteArray("video/mp4"));
            QVERIFY(r.header("content-length").isNull());
        }
        // No request here makes or touches a session.
        QCOMPARE(sessions().sessionCount(), 0);
    }

    void linkOutOfTheMusic_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"index.m3u8", "alac.m3u8", "init.mp4", "seg0.m4s"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // A track whose file is a link out of the music folder is gone for every answer, the
    // playlists that name no file included.
    void linkOutOfTheMusic()
    {
        QFETCH(QString, name);
        const CurlClient::Reply r = curl().get(hls(m_fixtures->track(MediaKind::LinkedOut), name));
        QCOMPARE(r.status, 404);
        QCOMPARE(sessions().sessionCount(), 0);
    }

    void badNames()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        QCOMPARE(curl().get(QStringLiteral("/hls/alac.m3u8?dir=a&pl=b&i=0")).status, 400);
        QCOMPARE(curl().get(QStringLiteral("/hls/alac.m3u8?dir=") + QString::fromLatin1(QUrl::toPercentEncoding(t.dir))).status,
                 400);
        QCOMPARE(CurlClient(m_rig->port(), QStringLiteral("nope")).get(hls(t, QStringLiteral("index.m3u8"))).status, 401);
    }

    // Segments made apart join into the one timeline: decoded one by one and laid end to end
    // they are the whole decode, sample for sample, and their decode times follow the grid.
    void alacSegmentsJoin()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        const int count = listedSegments(t);
        QCOMPARE(count, 32);
        const QByteArray init = get(hls(t, QStringLiteral("init.mp4")));
        QVERIFY(!init.isEmpty());
        QByteArray all = init;
        QByteArray joined;
        for (int k = 0; k < count; ++k) {
            const QByteArray seg = get(hls(t, QStringLiteral("seg%1.m4s").arg(k)));
            QVERIFY2(!seg.isEmpty(), qPrintable(QString::number(k)));
            const QList<Mp4Fragment> fragments = mp4Fragments(seg);
            QCOMPARE(fragments.size(), 1);
            QCOMPARE(fragments.first().sequence, quint32(k + 1));
            QCOMPARE(fragments.first().decodeTime, quint64(k * hls::segmentSamples + 1024));
            all += seg;
            const QString one = m_work.filePath(QStringLiteral("one.mp4"));
            QFile f(one);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(init + seg);
            f.close();
            const DecodedStream d = FfprobeClient::decodeFile(one, QStringLiteral("s32le"));
            QVERIFY2(d.ok, qPrintable(d.error));
            joined += d.pcm;
        }
        const QString whole = m_work.filePath(QStringLiteral("whole.mp4"));
        QFile f(whole);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(all);
        f.close();
        const DecodedStream d = FfprobeClient::decodeFile(whole, QStringLiteral("s32le"));
        QVERIFY2(d.ok, qPrintable(d.error));
        QCOMPARE(joined.size(), d.pcm.size());
        QVERIFY(joined == d.pcm);
        // 48 kHz, the track's own length.
        QVERIFY2(qAbs(d.frames - qint64(t.seconds() * hls::sampleRate)) <= 1, qPrintable(QString::number(d.frames)));
        endSessions();
    }

    // ffprobe reads the AAC variant through its playlist: it lasts as long as the track, to
    // within one AAC frame.
    void aacThroughItsPlaylist()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Flac16);
        const FfprobeClient probe(m_rig->port(), m_token);
        const StreamProbe p = probe.probe(hls(t, QStringLiteral("aac.m3u8")));
        QVERIFY2(p.ok, qPrintable(p.error));
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.rate, hls::sampleRate);
        const DecodedStream d = probe.decode(hls(t, QStringLiteral("aac.m3u8")), QStringLiteral("s16le"));
        QVERIFY2(d.ok, qPrintable(d.error));
        const qint64 expected = qint64(t.seconds() * hls::sampleRate);
        // The encoder's own priming is not cut by a player without an edit list.
        const qint64 extra = d.frames - expected - hls::aacDelay - hls::aacSilence;
        QVERIFY2(qAbs(extra) <= hls::aacFrame, qPrintable(QStringLiteral("%1 frames, %2 expected").arg(d.frames).arg(expected)));
        endSessions();
    }

    // A track longer than listed fills its last segment up to 66 s, and no further.
    void lastSegmentIsCut()
    {
        const MediaTrack t = m_fixtures->track(MediaKind::Overlong);
        QCOMPARE(listedSegments(t), 1);
        const QByteArray seg = get(hls(t, QStringLiteral("seg0.m4s")));
        QVERIFY(!seg.isEmpty());
        quint64 samples = 0;
        for (const Mp4Fragment &f : mp4Fragments(seg))
            samples += f.duration;
        QCOMPARE(samples, quint64(hls::lastSegmentCap));
        endSessions();
    }

    // One session a phone: it follows a near jump, restarts at a far one, turns to AAC when the
    // player does, and gives way to the phone's next track; another phone has its own.
    void sessionsFollowThePhone()
    {
        QVERIFY(noSessions());
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        QVERIFY(!get(hls(t, QStringLiteral("seg0.m4s"))).isEmpty());
        QCOMPARE(sessions().firstSegmentForTest(m_token), 0);
        QVERIFY(!get(hls(t, QStringLiteral("seg3.m4s"))).isEmpty());
        QCOMPARE(sessions().firstSegmentForTest(m_token), 0);
        QVERIFY(!get(hls(t, QStringLiteral("seg30.m4s"))).isEmpty());
        QCOMPARE(sessions().firstSegmentForTest(m_token), 30);
        QTest::ignoreMessage(QtInfoMsg, "hls: the player asked for AAC at segment 31 - restarting with both");
        const QByteArray aac = get(hls(t, QStringLiteral("aseg31.m4s")));
        QVERIFY(!aac.isEmpty());
        QCOMPARE(sessions().firstSegmentForTest(m_token), 31);
        const QList<Mp4Fragment> f = mp4Fragments(aac);
        QCOMPARE(f.size(), 1);
        QCOMPARE(f.first().decodeTime, quint64(31 * hls::segmentSamples + 1024));
        QCOMPARE(sessions().sessionCount(), 1);

        const QString other = m_rig->logIn(QStringLiteral("other"));
        QVERIFY(!other.isEmpty());
        QCOMPARE(CurlClient(m_rig->port(), other).get(hls(t, QStringLiteral("seg0.m4s"))).status, 200);
        QCOMPARE(sessions().sessionCount(), 2);
        QCOMPARE(sessions().firstSegmentForTest(m_token), 31);
        // This phone moves on to another track: its session goes, the other phone's stays.
        QVERIFY(!get(hls(m_fixtures->track(MediaKind::Flac16), QStringLiteral("seg0.m4s"))).isEmpty());
        QCOMPARE(sessions().sessionCount(), 2);
        QCOMPARE(sessions().firstSegmentForTest(m_token), 0);
        // The other phone leaves: its token is no longer accepted, so the next sweep ends it.
        m_rig->leave(QStringLiteral("other"));
        QTRY_VERIFY(!m_rig->remote().isMediaToken(other));
        QVERIFY(!get(hls(m_fixtures->track(MediaKind::Flac16), QStringLiteral("seg0.m4s"))).isEmpty());
        QCOMPARE(sessions().sessionCount(), 1);
        QCOMPARE(sessions().firstSegmentForTest(other), -1);
        endSessions();
        QVERIFY(noSessions());
    }

    // Six segment requests wait at once; the seventh is refused at once, and the six are answered
    // "busy" the moment their session goes.
    void sevenWaitingSegments()
    {
        QVERIFY(noSessions());
        const MediaTrack t = m_fixtures->track(MediaKind::Long);
        sessions().setJobDelayForTest(60000);
        const auto undelay = qScopeGuard([this] { sessions().setJobDelayForTest(0); });
        std::vector<std::unique_ptr<CurlRun>> waiting;
        // The first makes the session; the others ask for what it will reach.
        waiting.push_back(curl().start(hls(t, QStringLiteral("seg0.m4s")), CurlClient::Options()));
        QTRY_COMPARE_WITH_TIMEOUT(sessions().sessionCount(), 1, 30000);
        for (int i = 1; i < media::HlsSessions::poolThreads; ++i)
            waiting.push_back(curl().start(hls(t, QStringLiteral("seg%1.m4s").arg(i)), CurlClient::Options()));
        if (!QTest::qWaitFor([&] { return sessions().segmentWaitsForTest() == media::HlsSessions::poolThreads; }, 60000)) {
            QStringList seen;
            for (auto &w : waiting) {
                const CurlClient::Reply r = w->isRunning() ? CurlClient::Reply() : w->finish();
                seen << QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.bodyBytes().left(80)));
            }
            QFAIL(qPrintable(QStringLiteral("%1 waits; %2 sessions; answers: %3")
                                     .arg(sessions().segmentWaitsForTest())
                                     .arg(sessions().sessionCount())
                                     .arg(seen.join(QStringLiteral(" | ")))));
        }
        QCOMPARE(sessions().sessionCount(), 1);
        const CurlClient::Reply refused = curl().get(hls(t, QStringLiteral("seg0.m4s")));
        QCOMPARE(refused.status, 503);
        QCOMPARE(refused.bodyBytes(), jsonError("busy", "too many segment requests at once"));
        endSessions(); // the session stops: its waits end at once
        for (auto &w : waiting) {
            const CurlClient::Reply r = w->finish();
            QCOMPARE(r.status, 503);
            QCOMPARE(r.bodyBytes(), jsonError("busy", "this segment could not be made"));
        }
        QVERIFY(noSessions());
    }

    // A real browser plays the AAC variant to its end through hls.js.
    void browserPlaysIt()
    {
        const QString why = HlsBrowser::unavailable();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        const MediaTrack t = m_fixtures->track(MediaKind::Flac16);
        const QString url = QStringLiteral("https://127.0.0.1:%1/hls/index.m3u8?%2&v=aac").arg(m_rig->port()).arg(trackQuery(t));
        const QJsonObject result = HlsBrowser::play(url, m_token, t.seconds(), m_work.path());
        QVERIFY2(result.value("verdict").toString() == QLatin1String("pass"),
                 qPrintable(QJsonDocument(result).toJson(QJsonDocument::Compact)));
        QVERIFY(result.value("ended").toBool());
        QVERIFY(result.value("errors").toArray().isEmpty());
        endSessions();
    }
};

VELMORA_TEST_MAIN(TestHlsEndpoint)
#include "tst_hlsendpoint.moc"
