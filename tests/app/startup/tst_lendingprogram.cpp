// The built program lends: "--lend" makes the test share of one album, "--invite-file" writes its
// invitation link, and the tests' phone claims it as a guest, sees that album alone, lists its
// tracks and downloads its track on "/guest" with curl and ffprobe.
#include "audiofixtures.h"
#include "childprogram.h"
#include "curlclient.h"
#include "ffprobeclient.h"
#include "phonerun.h"
#include "programhome.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

using velmora::test::ChildProgram;
using velmora::test::CurlClient;
using velmora::test::FfprobeClient;
using velmora::test::PhoneEvents;
using velmora::test::PhoneRun;

class TestLendingProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    velmora::test::ProgramHome m_home;
    int m_port = 0;
    QString m_lent;
    QString m_kept;
    QString m_file;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_home.setFolder(path(QStringLiteral("home")));
        m_lent = path(QStringLiteral("music/Ann - One"));
        const QString kept = path(QStringLiteral("music/Bea - Two"));
        m_kept = kept;
        QVERIFY(QDir().mkpath(m_lent));
        QVERIFY(QDir().mkpath(kept));
        m_file = velmora::test::makeTone(m_lent, QStringLiteral("01.flac"), 44100, 16, 2, 3.0, 440);
        QVERIFY(!m_file.isEmpty());
        QVERIFY(!velmora::test::makeTone(kept, QStringLiteral("01.flac"), 44100, 16, 2, 3.0, 660).isEmpty());
        m_port = velmora::test::freeLoopbackPort();
        QVERIFY(m_port > 0);
        m_home.writeSettings(path(QStringLiteral("music")), m_port, {});
        QVERIFY(m_home.scan());
    }

    void aGuestOfTheProgramDownloads()
    {
        const QString invite = path(QStringLiteral("invite.txt"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--lend"), m_lent, QStringLiteral("--invite-file"), invite});
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(invite); }, 30000), qPrintable(child.standardError()));
        // Owner-only, and whole: written by rename.
        QCOMPARE(QFileInfo(invite).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        QFile file(invite);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString link = QString::fromUtf8(file.readAll()).trimmed();
        const QUrl url(link);
        QCOMPARE(url.path(), QStringLiteral("/j"));
        const QString certFp = QString::fromLatin1(
                QByteArray::fromBase64(QUrlQuery(url).queryItemValue("c").toLatin1(), QByteArray::Base64UrlEncoding).toBase64());
        // The program's carrier serves, so the link pins it for a friend away from this home.
        QCOMPARE(QByteArray::fromBase64(QUrlQuery(url).queryItemValue("l").toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);

        const QString in = path(QStringLiteral("in")), leave = path(QStringLiteral("leave"));
        const QJsonArray claim = QJsonArray{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Kim"}},
                                            QJsonObject{{"do", "claim"}, {"link", link}, {"name", "Kim"}},
                                            QJsonObject{{"do", "send"}, {"obj", QJsonObject{{"t", "q"}, {"q", "albums"}, {"id", "a"}}}},
                                            QJsonObject{{"do", "recv"}},
                                            QJsonObject{{"do", "mark"}, {"path", in}},
                                            QJsonObject{{"do", "listen"}, {"s", 120}, {"until", leave}}};
        PhoneRun phone(m_port, path("guest.json"), claim, certFp);
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(in); }, 30000), qPrintable(child.standardError()));
        QString token;
        QJsonArray rows;
        const QList<QJsonObject> received = phone.readUntilMessage(QStringLiteral("r")).received();
        for (const QJsonObject &m : received) {
            if (m.value("t").toString() == QLatin1String("joined"))
                token = m.value("mediaToken").toString();
            if (m.value("t").toString() == QLatin1String("r"))
                rows = m.value("rows").toArray();
        }
        QVERIFY2(!token.isEmpty() && rows.size() == 1,
                 qPrintable(QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList([&] {
                                QVariantList l;
                                for (const QJsonObject &m : received)
                                    l.append(m.toVariantMap());
                                return l;
                            }())).toJson(QJsonDocument::Compact)).left(1500)
                            + child.standardError().right(3000)));
        const QString album = rows.at(0).toObject().value("dir").toString();
        QCOMPARE(album.size(), 32);

        const CurlClient curl(m_port, token);
        QFile source(m_file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const CurlClient::Reply got = curl.get(QStringLiteral("/guest?album=%1&i=0").arg(album));
        QCOMPARE(got.status, 200);
        QVERIFY(got.bodyBytes() == source.readAll());
        QCOMPARE(got.header("content-disposition"), QByteArray("attachment; filename*=UTF-8''01.flac"));
        const velmora::test::StreamProbe probed =
                FfprobeClient(m_port, token).probe(QStringLiteral("/guest?album=%1&i=0").arg(album));
        QVERIFY2(probed.ok, qPrintable(probed.error));
        QCOMPARE(probed.codec, QStringLiteral("flac"));
        QVERIFY(qAbs(probed.duration - 3.0) < 0.05);

        QFile(leave).open(QIODevice::WriteOnly);
        QVERIFY(phone.wait(30000));

        // The guest comes back and lists the lent album's tracks, then fetches the one it names.
        const QJsonArray back = QJsonArray{
                QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Kim"}}, QJsonObject{{"do", "auth"}},
                QJsonObject{{"do", "send"}, {"obj", QJsonObject{{"t", "q"}, {"q", "tracks"}, {"dir", album}, {"id", "t"}}}},
                QJsonObject{{"do", "recv"}}};
        QJsonObject tracks;
        for (const QJsonObject &m : velmora::test::runPhone(m_port, path("guest.json"), back, certFp).received())
            if (m.value("id").toString() == QLatin1String("t"))
                tracks = m;
        const QByteArray shownTracks = QJsonDocument(tracks).toJson(QJsonDocument::Compact);
        QCOMPARE(tracks.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(tracks.value("total").toInt(), 1);
        const QJsonObject row = tracks.value("rows").toArray().at(0).toObject();
        QVERIFY2(row.value("pa").toBool() && !row.value("title").toString().isEmpty(), shownTracks.constData());
        QVERIFY2(!row.contains("path"), shownTracks.constData());
        QVERIFY2(!child.standardError().contains("held back a message to a guest"), qPrintable(child.standardError().right(2000)));
        QVERIFY(velmora::test::stopProgram(child));
        // Neither the link's secret nor the guest's token is written down.
        QVERIFY(!child.standardError().contains(token));
        QVERIFY(!child.standardError().contains(url.fragment().mid(2)));
    }

    // A later start lending other albums finds the test share and lends those instead.
    void theTestShareLendsWhatIsNamedNow()
    {
        const QString invite = path(QStringLiteral("invite2.txt"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--lend"), m_kept, QStringLiteral("--invite-file"), invite});
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(invite); }, 30000), qPrintable(child.standardError()));
        QFile file(invite);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString link = QString::fromUtf8(file.readAll()).trimmed();
        const QJsonArray steps = QJsonArray{QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Lee"}},
                                            QJsonObject{{"do", "claim"}, {"link", link}, {"name", "Lee"}},
                                            QJsonObject{{"do", "send"}, {"obj", QJsonObject{{"t", "q"}, {"q", "albums"}, {"id", "a"}}}},
                                            QJsonObject{{"do", "recv"}}};
        const PhoneEvents e = velmora::test::runPhone(m_port, path("second-guest.json"), steps);
        QJsonArray rows;
        for (const QJsonObject &m : e.received())
            if (m.value("t").toString() == QLatin1String("r"))
                rows = m.value("rows").toArray();
        QVERIFY(velmora::test::stopProgram(child));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("title").toString(), QStringLiteral("Two"));
        QVERIFY2(child.standardError().count("lends 1 folder(s)") == 1, qPrintable(child.standardError().right(2000)));
    }
};

VELMORA_TEST_MAIN(TestLendingProgram)
#include "tst_lendingprogram.moc"
