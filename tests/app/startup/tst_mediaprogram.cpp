// The built program's media server: a phone paired with the running program fetches a track's
// file, an exact FLAC of it and its HLS stream on the remote's own port, with real clients.
#include "audiofixtures.h"
#include "childprogram.h"
#include "curlclient.h"
#include "ffprobeclient.h"
#include "mediafixtures.h"
#include "phonerun.h"
#include "programhome.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

using velmora::test::ChildProgram;
using velmora::test::CurlClient;
using velmora::test::FfprobeClient;
using velmora::test::PhoneEvents;
using velmora::test::PhoneRun;

class TestMediaProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    velmora::test::ProgramHome m_home;
    int m_port = 0;
    QString m_file;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home.setFolder(path(QStringLiteral("home")));
        const QString album = path(QStringLiteral("music/Ann - One"));
        QVERIFY(QDir().mkpath(album));
        m_file = velmora::test::makeTone(album, QStringLiteral("01.flac"), 44100, 16, 2, 4.0, 440);
        QVERIFY(!m_file.isEmpty());
        m_port = velmora::test::freeLoopbackPort();
        QVERIFY(m_port > 0);
        m_home.writeSettings(path(QStringLiteral("music")), m_port, {});
        QVERIFY(m_home.scan());
    }

    void phoneFetchesFromTheProgram()
    {
        const QString pairingFile = path(QStringLiteral("pairing.json"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--pairing-file"), pairingFile});
        QVERIFY2(QTest::qWaitFor([&] { return !velmora::test::readJsonObject(pairingFile).isEmpty(); }, 30000),
                 qPrintable(child.standardError()));
        const QJsonObject pairing = velmora::test::readJsonObject(pairingFile);
        const QString certFp = pairing.value("certFp").toString();
        const PhoneEvents paired = velmora::test::pairWithProgram(m_port, path("phone.json"), pairing, certFp);
        QCOMPARE(paired.received().value(0).value("t").toString(), QStringLiteral("paired"));

        // The phone stays logged in while its player fetches.
        const QString in = path(QStringLiteral("in")), leave = path(QStringLiteral("leave"));
        PhoneRun phone(m_port, path("phone.json"),
                       velmora::test::parseSteps(QStringLiteral(
                               R"([{"do":"open"},{"do":"hello","name":"Desk phone"},{"do":"auth"},
                                   {"do":"send","obj":{"t":"q","q":"albums","id":"a","sort":"name"}},{"do":"recv"},
                                   {"do":"mark","path":"%1"},
                                   {"do":"listen","s":300,"until":"%2"},{"do":"close"}])")
                                                         .arg(in, leave)
                                                         .toUtf8()
                                                         .constData()),
                       certFp);
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(in); }, 30000));
        QString token;
        QString dir; // the album as the phone names it
        for (const QJsonObject &m : phone.readUntilMessage(QStringLiteral("r")).received()) {
            if (m.value("t").toString() == QLatin1String("welcome"))
                token = m.value("mediaToken").toString();
            if (m.value("t").toString() == QLatin1String("r"))
                dir = m.value("rows").toArray().first().toObject().value("dir").toString();
        }
        QVERIFY(!token.isEmpty());
        QVERIFY(!dir.isEmpty());
        const QString track = QStringLiteral("dir=%1&i=0").arg(QString::fromLatin1(QUrl::toPercentEncoding(dir)));
        const CurlClient curl(m_port, token);
        QFile source(m_file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const CurlClient::Reply file = curl.get(QStringLiteral("/media?") + track);
        QCOMPARE(file.status, 200);
        QVERIFY(file.bodyBytes() == source.readAll());

        const FfprobeClient probe(m_port, token);
        const QByteArray sourceMd5 = velmora::test::MediaFixtures::ffmpegMd5(m_file, QStringLiteral("pcm_s16le"));
        QVERIFY(!sourceMd5.isEmpty());
        QCOMPARE(probe.md5(QStringLiteral("/media?") + track + QStringLiteral("&fmt=flacx"), QStringLiteral("pcm_s16le")),
                 sourceMd5);

        const velmora::test::StreamProbe hls = probe.probe(QStringLiteral("/hls/alac.m3u8?") + track);
        QVERIFY2(hls.ok, qPrintable(hls.error));
        QCOMPARE(hls.codec, QStringLiteral("alac"));
        QVERIFY(qAbs(hls.duration - 4.0) < 0.05);

        QFile(leave).open(QIODevice::WriteOnly);
        QVERIFY(phone.wait(30000));
        QVERIFY(velmora::test::stopProgram(child));
        // The token is never written down.
        QVERIFY(!child.standardError().contains(token));
    }
};

VELMORA_TEST_MAIN(TestMediaProgram)
#include "tst_mediaprogram.moc"
