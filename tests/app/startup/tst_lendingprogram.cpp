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
#include <QtCore/QSettings>
#include <QtCore/QUrlQuery>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using velmora::test::ChildProgram;
using velmora::test::CurlClient;
using velmora::test::FfprobeClient;
using velmora::test::PhoneEvents;
using velmora::test::PhoneRun;

// The slots run in the order they are declared and share one home, one port and one library. The
// first start leaves one guest behind, the second adds another, and the third expects exactly
// those two, so it fails when run alone and a new slot that claims an invitation changes its
// counts.
class TestLendingProgram : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    velmora::test::ProgramHome m_home;
    int m_port = 0;
    // Lent by the first start. The album in m_kept is there so that a guest who sees a single row
    // proves the other was withheld; the later starts lend that one instead.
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
        // The length of 3.0 is what the ffprobe check compares with later. The two albums get
        // different tones, 440 and 660, so their files are not interchangeable.
        m_file = velmora::test::makeTone(m_lent, QStringLiteral("01.flac"), 44100, 16, 2, 3.0, 440);
        QVERIFY(!m_file.isEmpty());
        QVERIFY(!velmora::test::makeTone(kept, QStringLiteral("01.flac"), 44100, 16, 2, 3.0, 660).isEmpty());
        m_port = velmora::test::freeLoopbackPort();
        QVERIFY(m_port > 0);
        // The port has to be chosen before this, because it goes into the settings that every
        // later start reads, and the phone, curl and ffprobe connect to the same number.
        m_home.writeSettings(path(QStringLiteral("music")), m_port, {});
        QVERIFY(m_home.scan());
    }

    void aGuestOfTheProgramDownloads()
    {
        const QString invite = path(QStringLiteral("invite.txt"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--lend"), m_lent, QStringLiteral("--invite-file"), invite});
        // The invitation file doubles as the ready signal. Its mere existence is enough to go on
        // and read it, which holds only while the program puts it in place complete.
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(invite); }, 30000), qPrintable(child.standardError()));
        // Owner-only, and whole: written by rename.
        QCOMPARE(QFileInfo(invite).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        QFile file(invite);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString link = QString::fromUtf8(file.readAll()).trimmed();
        const QUrl url(link);
        QCOMPARE(url.path(), QStringLiteral("/j"));
        // The link carries the fingerprint in URL-safe base64, while the phone is handed the
        // standard alphabet with padding, so it is decoded and encoded again: "-_8" becomes
        // "+/8=".
        const QString certFp = QString::fromLatin1(
                QByteArray::fromBase64(QUrlQuery(url).queryItemValue("c").toLatin1(), QByteArray::Base64UrlEncoding).toBase64());
        // The program's carrier serves, so the link pins it for a friend away from this home.
        QCOMPARE(QByteArray::fromBase64(QUrlQuery(url).queryItemValue("l").toLatin1(), QByteArray::Base64UrlEncoding).size(), 32);

        const QString in = path(QStringLiteral("in")), leave = path(QStringLiteral("leave"));
        // The claim comes before the albums query, so the answer is the one a guest gets. The mark
        // step creates the file the test waits for, and listen then keeps the phone connected
        // until the leave file appears or 120 seconds pass.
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
        // Reading stops at the albums answer, of type "r". The "joined" message with the media
        // token comes earlier in the script, so the returned list holds both.
        const QList<QJsonObject> received = phone.readUntilMessage(QStringLiteral("r")).received();
        for (const QJsonObject &m : received) {
            if (m.value("t").toString() == QLatin1String("joined"))
                token = m.value("mediaToken").toString();
            if (m.value("t").toString() == QLatin1String("r"))
                rows = m.value("rows").toArray();
        }
        // The library holds two albums, so exactly one row means the unlent one stayed hidden;
        // zero rows or two both fail.
        QVERIFY2(!token.isEmpty() && rows.size() == 1,
                 qPrintable(QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList([&] {
                                // Builds the failure text only: each message becomes a variant map
                                // because fromVariantList takes variants, and the result is cut to
                                // 1500 characters to keep the report readable.
                                QVariantList l;
                                for (const QJsonObject &m : received)
                                    l.append(m.toVariantMap());
                                return l;
                            }())).toJson(QJsonDocument::Compact)).left(1500)
                            + child.standardError().right(3000)));
        // Despite its key this is no folder path but a 32-character handle. The guest passes it
        // back as "album" in the download address and as "dir" in the tracks query.
        const QString album = rows.at(0).toObject().value("dir").toString();
        QCOMPARE(album.size(), 32);

        const CurlClient curl(m_port, token);
        QFile source(m_file);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const CurlClient::Reply got = curl.get(QStringLiteral("/guest?album=%1&i=0").arg(album));
        QCOMPARE(got.status, 200);
        // Compared byte for byte with the file on disk, so a download that was re-encoded or
        // retagged on the way would fail.
        QVERIFY(got.bodyBytes() == source.readAll());
        QCOMPARE(got.header("content-disposition"), QByteArray("attachment; filename*=UTF-8''01.flac"));
        const velmora::test::StreamProbe probed =
                FfprobeClient(m_port, token).probe(QStringLiteral("/guest?album=%1&i=0").arg(album));
        QVERIFY2(probed.ok, qPrintable(probed.error));
        QCOMPARE(probed.codec, QStringLiteral("flac"));
        // Allows for rounding in the reported length: 2.96 passes, 2.94 does not.
        QVERIFY(qAbs(probed.duration - 3.0) < 0.05);

        // Creating this empty file ends the phone's listen step. It comes after the downloads so
        // that the guest stays connected during them, and it lets the wait below finish well
        // before the 120 seconds.
        QFile(leave).open(QIODevice::WriteOnly);
        QVERIFY(phone.wait(30000));

        // The guest comes back and lists the lent album's tracks, then fetches the one it names.
        const QJsonArray back = QJsonArray{
                QJsonObject{{"do", "open"}}, QJsonObject{{"do", "hello"}, {"name", "Kim"}}, QJsonObject{{"do", "auth"}},
                QJsonObject{{"do", "send"}, {"obj", QJsonObject{{"t", "q"}, {"q", "tracks"}, {"dir", album}, {"id", "t"}}}},
                QJsonObject{{"do", "recv"}}};
        QJsonObject tracks;
        // The same guest.json as in the claim run is used, so the phone can authenticate as the
        // known guest without the link. The answer is picked by the id "t" sent with the query; if
        // none comes, tracks stays empty and the type check below fails.
        for (const QJsonObject &m : velmora::test::runPhone(m_port, path("guest.json"), back, certFp).received())
            if (m.value("id").toString() == QLatin1String("t"))
                tracks = m;
        const QByteArray shownTracks = QJsonDocument(tracks).toJson(QJsonDocument::Compact);
        QCOMPARE(tracks.value("t").toString(), QStringLiteral("r"));
        QCOMPARE(tracks.value("total").toInt(), 1);
        const QJsonObject row = tracks.value("rows").toArray().at(0).toObject();
        QVERIFY2(row.value("pa").toBool() && !row.value("title").toString().isEmpty(), shownTracks.constData());
        // A guest must not learn where the files lie on the host, so the row may not carry a path
        // at all.
        QVERIFY2(!row.contains("path"), shownTracks.constData());
        QVERIFY2(!child.standardError().contains("held back a message to a guest"), qPrintable(child.standardError().right(2000)));
        // Stopped before the two log checks below, so they also cover what the program writes
        // while shutting down.
        QVERIFY(velmora::test::stopProgram(child));
        // Neither the link's secret nor the guest's token is written down.
        QVERIFY(!child.standardError().contains(token));
        // Drops the two characters ahead of the value, as "x=abc" would give "abc". Should nothing
        // remain, contains() is true for an empty string and the check fails instead of passing
        // unnoticed.
        QVERIFY(!child.standardError().contains(url.fragment().mid(2)));
    }

    // A later start lending other albums finds the test share and lends those instead.
    void theTestShareLendsWhatIsNamedNow()
    {
        // A fresh name, since the first start's invite.txt still exists and would satisfy the wait
        // at once.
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
        // A separate identity file makes this a second guest beside the first, which the counts in
        // the next slot depend on.
        const PhoneEvents e = velmora::test::runPhone(m_port, path("second-guest.json"), steps);
        QJsonArray rows;
        for (const QJsonObject &m : e.received())
            if (m.value("t").toString() == QLatin1String("r"))
                rows = m.value("rows").toArray();
        QVERIFY(velmora::test::stopProgram(child));
        QCOMPARE(rows.size(), 1);
        // The title comes from the folder "Bea - Two". With the single row above it shows the
        // share was replaced, not extended: had "Ann - One" stayed lent, there would be two rows.
        QCOMPARE(rows.at(0).toObject().value("title").toString(), QStringLiteral("Two"));
        QVERIFY2(child.standardError().count("lends 1 folder(s)") == 1, qPrintable(child.standardError().right(2000)));
    }

    // What a kill leaves: claims the store kept whose tokens never reached the settings, the
    // settings' lock made but never filled, and a written copy of the settings never renamed
    // into place. The next start drops the half claims, giving their invitations' places back,
    // and removes the leftovers before it writes a setting.
    void aStartAfterAKillDropsTheHalves()
    {
        const QString guests = QStringLiteral("SELECT COUNT(*) FROM share_guest");
        // SUM over no rows is NULL in SQL; COALESCE turns that into 0.
        const QString used = QStringLiteral("SELECT COALESCE(SUM(used),0) FROM share_invite");
        const QString db = QFileInfo(m_home.settingsFile()).absolutePath() + QStringLiteral("/library.db");
        const auto count = [&db](const QString &sql) {
            // Stays -1 when the database cannot be opened or the query fails, so a failure is
            // never mistaken for a count of 0.
            qint64 n = -1;
            {
                // The inner block destroys the connection and its query before removeDatabase,
                // which otherwise warns that the connection is still in use. Removing it frees the
                // name "look" for the next call.
                QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
                c.setDatabaseName(db);
                if (c.open()) {
                    QSqlQuery q(c);
                    if (q.exec(sql) && q.next())
                        n = q.value(0).toLongLong();
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("look"));
            return n;
        };
        // The two guests of the earlier starts, each with its token.
        QCOMPARE(count(guests), qint64(2));
        // One place per claim, 1 + 1 = 2. The first guest's return visit authenticated rather than
        // claimed, so it took no further place.
        QCOMPARE(count(used), qint64(2));
        {
            // Lives in its own block so that its destructor writes the change to disk before the
            // file is copied below and the program starts.
            QSettings settings(m_home.settingsFile(), QSettings::IniFormat);
            QVariantList kept;
            // Keeps only tokens that name no share. Both guests' tokens go while their rows in
            // share_guest stay, which is the half-finished state this slot needs.
            for (const QVariant &token : settings.value(QStringLiteral("remote/tokensV2")).toList())
                if (token.toMap().value(QStringLiteral("share")).toString().isEmpty())
                    kept.append(token);
            settings.setValue(QStringLiteral("remote/tokensV2"), kept);
        }
        const QString lock = m_home.settingsFile() + QStringLiteral(".lock");
        const QString copy = m_home.settingsFile() + QStringLiteral(".Xq7Rt2");
        // Made only after the settings were edited above, because QSettings takes a lock under
        // this same name when it writes.
        QVERIFY(QFile(lock).open(QIODevice::WriteOnly));
        QVERIFY(QFile::copy(m_home.settingsFile(), copy));

        const QString invite = path(QStringLiteral("invite3.txt"));
        ChildProgram child;
        m_home.use(child);
        child.start({QStringLiteral("--remote"), QStringLiteral("--lend"), m_kept, QStringLiteral("--invite-file"), invite});
        QVERIFY2(QTest::qWaitFor([&] { return QFile::exists(invite); }, 60000), qPrintable(child.standardError()));
        // Waited for separately, as the invitation file may appear before the dropping is logged.
        QVERIFY2(QTest::qWaitFor([&] { return child.standardError().contains("[share] dropped 2 guest(s)"); }, 30000),
                 qPrintable(child.standardError().right(3000)));
        QVERIFY(velmora::test::stopProgram(child));
        const QString err = child.standardError();
        QVERIFY2(err.contains("[start] removed the settings lock an ended run left empty"), qPrintable(err.right(3000)));
        QVERIFY2(err.contains("[start] removed a copy of the settings an ended run never put in place: Velmora.conf.Xq7Rt2"),
                 qPrintable(err.right(3000)));
        QVERIFY(!QFile::exists(lock));
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(count(guests), qint64(0));
        // Nobody claims invite3.txt, so 2 falling to 0 can only be the places given back.
        QCOMPARE(count(used), qint64(0));
    }
};

VELMORA_TEST_MAIN(TestLendingProgram)
#include "tst_lendingprogram.moc"
